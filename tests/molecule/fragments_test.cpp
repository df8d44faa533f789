/*
 * Checks how atoms are grouped into fragments, which bonds count as heteroatomic, how core
 * orbitals are counted, how pair orbitals are rotated, and how screening blocks are read from a
 * file. The screening tests share unit 87: records are written as a header followed by its values,
 * the unit is rewound, and the reader then runs forward through them.
 */
#include "molecule/fragments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "records/record_packing.hpp"
#include "runtime/capture.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

TEST(Fragments, ConnectedAtomsShareANumberAndLeftOutAtomsHaveNone) {
  // Atoms 0-2-4 bonded, 1-3 bonded, 5 left out.
  const int n = 6;
  std::vector<std::int32_t> bond(n * n, 0);
  auto link = [&](int a, int b) { bond[a + n * b] = bond[b + n * a] = 1; };
  link(4, 2);
  link(2, 0);
  link(1, 3);
  // Atom 5 is bonded to atom 3 but has flag 0, so the bond must neither give it a number nor
  // change the fragment of atoms 1 and 3.
  link(3, 5);
  const Fragments f = FRAG(std::vector<std::int32_t>{1, 1, 1, 1, 1, 0}, {bond.data(), n, n});
  EXPECT_EQ(f.count, 2);
  EXPECT_EQ(f.fragment, (std::vector<int>{1, 2, 1, 2, 1, -1}));
}

TEST(Fragments, HeteroatomicBondRules) {
  EXPECT_EQ(ISHETERO(6, 1), 0);
  EXPECT_EQ(ISHETERO(1, 6), 0);
  EXPECT_EQ(ISHETERO(6, 6), 0);
  EXPECT_EQ(ISHETERO(7, 6), 1);
  // A 6-6 pair counts with third argument 2 and fourth 0, but not once the fourth is 4. The 6-8
  // pair counts already at 1, while the pair with hydrogen does not count even at 5.
  EXPECT_EQ(GMPHETERO(6, 6, 1, 0), 0);
  EXPECT_EQ(GMPHETERO(6, 6, 2, 0), 1);
  EXPECT_EQ(GMPHETERO(6, 6, 2, 4), 0);
  EXPECT_EQ(GMPHETERO(6, 8, 1, 0), 1);
  EXPECT_EQ(GMPHETERO(1, 6, 5, 0), 0);
}

TEST(Fragments, CoreCountsLessTheEffectiveCorePotential) {
  // Iodine with a 46-electron potential, carbon, a left-out oxygen, and a 5-electron core rounded.
  const std::vector<std::int32_t> z{53, 6, 8, 11}, flags{1, 1, 0, 1}, ecp{46, 0, 0, 5};
  // An electron count is halved to give orbitals, and the last argument sets the rounding. For the
  // last atom, 5 / 2 goes down to 2, leaving 3 of 5 core orbitals; rounded up to 3 it leaves 2,
  // hence the totals 4 and 3.
  const CoreCounts down = COUNTCOR2(z, flags, ecp, false);
  EXPECT_EQ(down.core, (std::vector<int>{0, 1, 0, 3}));
  EXPECT_EQ(down.minimal, (std::vector<int>{4, 5, 0, 4}));
  EXPECT_EQ(down.core_total, 4);
  EXPECT_EQ(down.minimal_total, 13);
  const CoreCounts up = COUNTCOR(z, flags, ecp, true);
  EXPECT_EQ(up.core_total, 3);
  EXPECT_EQ(FREZMP(2, up.core_total), 3);
  EXPECT_EQ(FREZMP(1, up.core_total), 0);
}

TEST(Fragments, GvbPairOrbitalsFromNaturalOrbitals) {
  const double c1 = 0.98, c2 = -0.2;
  std::vector<double> c{1, 0, 0, 0, 0, 1};  // 2 x 3: the pair in columns 0 and 2, column 1 untouched
  GVBORBS(std::vector<GvbPair>{{c1, c2, 0, 2}}, MatrixView(c.data(), 2, 3));
  // Here g = 0.5 * 0.78 / 1.18, about 0.331, so p = sqrt(0.5 + g) is about 0.911 and q = sqrt(0.5
  // - g) about 0.412. The pair becomes (p, q) and (p, -q), whose overlap p^2 - q^2 is 2g.
  const double g = 0.5 * (c1 + c2) / (c1 - c2);
  EXPECT_DOUBLE_EQ(c[0], std::sqrt(0.5 + g));
  EXPECT_DOUBLE_EQ(c[5], -std::sqrt(0.5 - g));
  EXPECT_DOUBLE_EQ(c[4], std::sqrt(0.5 + g));
  // The pair orbitals are normalised (p^2 + q^2 = 1) and overlap by 2g.
  EXPECT_NEAR(c[0] * c[4] + c[1] * c[5], 2 * g, 1e-15);
  EXPECT_EQ(c[2], 0.0);
}

class Screening : public ::testing::Test {
 protected:
  // The positions and the value count share one record and the values follow in a second, so the
  // two writes must stay in this order.
  void write(const std::vector<std::int32_t>& position, std::int32_t n, const std::vector<double>& values) {
    RecordWriter header;
    header.put(position);
    header.put(n);
    unit(87).write_record(header.bytes());
    RecordWriter body;
    body.put(values);
    unit(87).write_record(body.bytes());
  }
  void SetUp() override {
    OpenOptions options;
    options.file = (captured_.folder() / "screening").string();
    options.form = FileForm::unformatted;
    open_unit(87, options);
  }
  // Supplies the folder that holds the unit's file and collects the output lines in which the read
  // errors are counted.
  testing::CapturedOutput captured_;
};

TEST_F(Screening, BlocksOfEveryAtomAndTheirTranspose) {
  const std::vector<std::int32_t> blocks{2, 3, 1};
  std::vector<std::int32_t> position(200, 0);
  position[0] = 1;  // atom 0: 2 x 2 values from 1; atom 1 has none; atom 2: 2 x 1 from 5
  position[2] = 5;
  write(position, 6, {1, 2, 3, 4, 5, 6});
  unit(87).rewind();
  PseudoOverlap overlap;
  // A value planted in the block of atom 1, which has position 0, must be cleared by the read
  // rather than survive from earlier use.
  overlap.s(0, 0, 1) = 99.0;
  RDSUDO(unit(87), 0, blocks, overlap);
  // The second index runs fastest in the file: values 1, 2, 3, 4 become s(0,0), s(0,1), s(1,0),
  // s(1,1), and t holds the same block with its indices exchanged.
  EXPECT_EQ(overlap.s(0, 1, 0), 2.0);
  EXPECT_EQ(overlap.s(1, 0, 0), 3.0);
  EXPECT_EQ(overlap.t(0, 1, 0), 3.0);
  EXPECT_EQ(overlap.s(0, 0, 1), 0.0);
  EXPECT_EQ(overlap.s(1, 0, 2), 6.0);
  EXPECT_EQ(overlap.t(0, 1, 2), 6.0);
}

TEST_F(Screening, BadLengthsPositionsAndMissingRecordsAreReadErrors) {
  const std::vector<std::int32_t> blocks{2, 3};
  std::vector<std::int32_t> position(200, 0);
  position[1] = 5;  // 2 x 3 values from 5 need 10 of the 6 there are
  write(position, 6, {1, 2, 3, 4, 5, 6});
  position[1] = 1;
  // The second header carries a negative value count, which must be refused as a length.
  write(position, -3, {});
  // The unit is rewound only once, so the three reads below continue through the file instead of
  // meeting the same header again.
  unit(87).rewind();
  PseudoOverlap overlap;
  EXPECT_FATAL(RDSUDO(unit(87), 0, blocks, overlap));
  EXPECT_FATAL(RDSUDO(unit(87), 0, blocks, overlap));
  EXPECT_FATAL(RDSUDO(unit(87), 0, blocks, overlap));  // end of file
  const auto lines = captured_.output();
  int reports = 0;
  for (const auto& line : lines) reports += line == " Error reading from unit 87 in subr rdsudo";
  EXPECT_EQ(reports, 3);
}

}  // namespace
}  // namespace torvex
