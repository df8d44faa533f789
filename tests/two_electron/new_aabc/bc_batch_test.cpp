#include "two_electron/new_aabc/bc_batch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/new_aabc/new_aabc_fixture.hpp"

namespace torvex {
namespace {

// The primitive-pair data of one pair by their definitions, and a degree that does not match.
TEST(BcBatch, PrimitivePairsOfABatch) {
  const testing::NewAabcMolecule m;
  const BcPairSource source = m.source();
  const std::vector<KetPair> batch{{1, 2, 1, 0, 1}};
  const BcPrimitivePairs pairs = bc_primitive_pairs(source, batch, 4, 3);
  const auto& B = m.molecule.centres[1];
  const auto& C = m.molecule.centres[2];
  double r2 = 0;
  for (int x = 0; x < 3; ++x) r2 += (B[x] - C[x]) * (B[x] - C[x]);
  // b's primitives outer: k = 1 is (1.1, 0.42).
  const double a = 1.1, b = 0.42, p = a + b;
  const std::size_t at = BcPrimitivePairs::at(0, 1);
  EXPECT_DOUBLE_EQ(pairs.alpha[at], a);
  EXPECT_DOUBLE_EQ(pairs.beta[at], b);
  EXPECT_NEAR(pairs.radius_squared[at], 2 * m.tcut[3] / p, 1e-14);
  EXPECT_NEAR(pairs.centre[1][at], (a * B[1] + b * C[1]) / p, 1e-15);
  EXPECT_NEAR(pairs.prefactor[at], std::sqrt(8.0) * 5.568327996831708 * std::exp(-a * b / p * r2), 1e-14);
  EXPECT_NEAR(pairs.half_inverse[at], 0.5 / p, 1e-16);
  EXPECT_FATAL(bc_primitive_pairs(source, batch, 3, 3));
}

// The expansion of sp blocks, the ordering rule for equal codes and the 128-entry limit.
TEST(BcBatch, CategoriesOfABatch) {
  // Block 0 of every atom is the s part of an sp block (its p part is block 1), block 2 a plain s.
  const auto sp_flag = [](int, int block) { return block == 0 ? 1 : 0; };
  const std::vector<KetPair> ordered{{2, 1, 0, 2, 0}}, reversed{{1, 2, 0, 2, 0}};
  const std::vector<BcCategory> both = SORTBC(0, 0, ordered, sp_flag);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].pair_type, 0);
  EXPECT_EQ(both[1].pair_type, 1);
  EXPECT_EQ(both[1].entries[0].block_b, 1);
  const std::vector<BcCategory> one = SORTBC(0, 0, reversed, sp_flag);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].pair_type, 1);
  // Plain shells of equal code with c > b: nothing.
  EXPECT_TRUE(SORTBC(1, 1, std::vector<KetPair>{{1, 2, 2, 2, 0}}, [](int, int) { return 0; }).empty());
  // Two sp shells expand to ss, ps and pp; 43 such pairs pass 128 entries.
  const std::vector<KetPair> sp_pair{{2, 1, 0, 0, 0}};
  const std::vector<BcCategory> three = SORTBC(0, 0, sp_pair, [](int, int) { return 1; });
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[2].pair_type, 2);
  const std::vector<KetPair> many(43, sp_pair[0]);
  EXPECT_FATAL(SORTBC(0, 0, many, [](int, int) { return 1; }));
}

TEST(BcBatch, CellLimits) {
  // ndeg 4, Lmax 3: 8 ndeg + 6 = 38 words per entry, ntuv(3) + 3 = 23 per far pair.
  const std::vector<int> limits = cell_batch_limits(4, 3, 3 * 1000, 0);
  ASSERT_EQ(limits.size(), 5u);
  EXPECT_EQ(limits[0], 1000 / 38);
  EXPECT_EQ(limits[2], 1000 / (38 + 2 * 23));
  EXPECT_EQ(cell_batch_limits(4, 3, 3'000'000, 0)[4], 128);
  EXPECT_EQ(cell_batch_limits(4, 3, 3'000'000, 50)[0], 50);
  // Option 345 above 128 or negative would overrun a cell: taken as 128.
  for (int option : {129, 500, -3}) EXPECT_EQ(cell_batch_limits(4, 3, 3'000'000, option)[0], 128) << option;
}

// Modes, far counts and the flush order; a full cell goes at once; option 450 keeps every pair
// exact.
TEST(BcBatch, CellsOfAKind) {
  const testing::NewAabcMolecule far_away(7.0);
  const BcPairSource source = far_away.source();
  const std::vector<KetPair> batch{{1, 2, 0, 0, 1}, {2, 1, 0, 0, 2}};
  const BcPrimitivePairs pairs = bc_primitive_pairs(source, batch, 4, 4);
  NearPairFlags near(3);
  const std::vector<int> roomy(5, 128), tight(5, 1);
  struct Seen {
    int mode, far, count;
    double nearest;
  };
  const auto run = [&](std::span<const int> limits, bool exact) {
    std::vector<Seen> seen;
    sort_into_cells(source, batch, pairs, 0, {{4, 0, 0}, near, exact, limits}, [&](const BcCell& cell) {
      seen.push_back(
          {cell.mode, cell.far, static_cast<int>(cell.entries.size()), cell.entries[0].nearest_far});
    });
    return seen;
  };
  // jcor 4: mode 2 x the size class; atom 0 lies far from both bc atoms.
  const std::vector<Seen> cells = run(roomy, false);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].mode, 2);
  EXPECT_EQ(cells[1].mode, 4);
  for (const Seen& c : cells) {
    EXPECT_GT(c.far, 0);
    EXPECT_LT(c.nearest, no_far_distance);
  }
  const std::vector<Seen> exact = run(roomy, true);
  for (const Seen& c : exact) {
    EXPECT_EQ(c.far, 0);
    EXPECT_EQ(c.nearest, no_far_distance);
  }
  EXPECT_EQ(run(tight, false).size(), 2u);
  // No correction asked: no cell.
  int flushed = 0;
  sort_into_cells(source, batch, pairs, 0, {{0, 0, 0}, near, false, roomy},
                  [&](const BcCell&) { ++flushed; });
  EXPECT_EQ(flushed, 0);
}

// The bc factors of a sub-list: K c_b c_c (1/(2p))^e for the entries of the category's pairs.
TEST(BcBatch, SubListFactors) {
  const testing::NewAabcMolecule m;
  const std::vector<KetPair> batch{{1, 2, 2, 1, 1}, {2, 1, 2, 1, 1}};
  const BcPrimitivePairs pairs = bc_primitive_pairs(m.source(), batch, 4, 3);
  const BcCategory category{4, {{1, 2, 2, 1, 0}, {2, 1, 2, 1, 1}}};
  const std::vector<CellEntry> cell_entries{{1, 0, 2.5}};
  const BcSubList sub = LOADIPART(m.source(), category, {2, 1, 0, cell_entries}, pairs, 4.5);
  ASSERT_EQ(sub.entries.size(), 1u);
  EXPECT_EQ(sub.entries[0].category_position, 1);
  EXPECT_EQ(sub.entries[0].nearest_far, 2.5);
  for (int k = 0; k < 4; ++k) {
    const std::size_t at = BcPrimitivePairs::at(1, k);
    EXPECT_NEAR(sub.factor(0, k),
                pairs.prefactor[at] * pairs.coefficient_product[at] * std::pow(pairs.half_inverse[at], 4.5),
                1e-15);
  }
}

// The exponents enumerated again, the factor layout of a category, and the ket extent of terms.
TEST(BcBatch, ExponentsLayoutAndTermExtent) {
  const testing::NewAabcMolecule m;
  const BcPairSource source = m.source();
  const std::vector<KetPair> batch{{1, 2, 1, 0, 1}, {2, 1, 1, 2, 1}};
  const BcPrimitivePairs pairs = bc_primitive_pairs(source, batch, 4, 3);
  const BcExponents exponents = GETALPBET(source, batch, 4);
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(exponents.alpha[static_cast<std::size_t>(j + 2 * k)],
                pairs.alpha[BcPrimitivePairs::at(j, k)]);
      EXPECT_EQ(exponents.beta[static_cast<std::size_t>(j + 2 * k)], pairs.beta[BcPrimitivePairs::at(j, k)]);
    }
  // nherm 34, 9 terms, 3 entries of 2 primitive pairs (nc = 6), from word 100.
  const BcFactorLayout layout = GETUPOINT(100, 34, 9, 3, 2);
  EXPECT_EQ(layout.scaled_density, 100u);
  EXPECT_EQ(layout.scaled_size, 204u);
  EXPECT_EQ(layout.term_coefficients, 304u);
  EXPECT_EQ(layout.power_tables, (std::array<std::size_t, 3>{358, 376, 394}));
  EXPECT_EQ(layout.alpha, 424u);
  EXPECT_EQ(layout.beta, 430u);
  EXPECT_EQ(layout.next, 358u);
  const BcFactorLayout shifted = GETUPOINTD(10, 3, 2, 5);
  EXPECT_EQ(shifted.term_coefficients, 10u);
  EXPECT_EQ(shifted.next, 40u);
  // Degree h reaches word 1 + 3 H(h) + (h + 1)(h + 2)/2: 2 for ss, 7 for degree 1, 41 for 3.
  EXPECT_EQ(QVECMAX(0, two_centre_terms(0)), 2);
  EXPECT_EQ(QVECMAX(0, two_centre_terms(1)), 7);
  EXPECT_EQ(QVECMAX(0, two_centre_terms(4)), 1 + 3 * 10 + 10);
  EXPECT_EQ(QVECMAX(99, two_centre_terms(4)), 99);
}

// The batch driver's stops that go to the log: the expansion past 128 entries, a sub-list past
// 128, and a pair whose significant primitive pairs no longer match the degree.
class BcBatchStops : public testing::OutputTest {
 protected:
  std::string logged() {
    close_all_units();
    const std::string text = std::filesystem::exists("fort.0") ? read_file("fort.0") : "";
    std::filesystem::remove("fort.0");
    return text;
  }
};

TEST_F(BcBatchStops, ReportedOnTheLog) {
  const std::vector<KetPair> many(43, KetPair{2, 1, 0, 0, 0});
  fatal_output([&] { SORTBC(0, 0, many, [](int, int) { return 1; }); });
  EXPECT_EQ(logged(), " Nbcf too large\n");

  const testing::NewAabcMolecule m;
  const std::vector<KetPair> batch{{1, 2, 2, 1, 1}};
  BcPrimitivePairs pairs = bc_primitive_pairs(m.source(), batch, 4, 3);
  const BcCategory category{4, {{1, 2, 2, 1, 0}}};
  const std::vector<CellEntry> crowded(129, CellEntry{0, 0, 1.0});
  fatal_output([&] { LOADIPART(m.source(), category, {2, 0, 0, crowded}, pairs, 4.5); });
  const std::string crowd = logged();
  EXPECT_NE(crowd.find(" ndo too large"), std::string::npos) << crowd;
  EXPECT_NE(crowd.find("129"), std::string::npos) << crowd;

  // The batch's own recount goes to the output, after the fatal notice.
  const std::string mismatch = fatal_output([&] { bc_primitive_pairs(m.source(), batch, 3, 3); });
  const std::size_t line = mismatch.find(" procbc: contraction degree mismatch.");
  ASSERT_NE(line, std::string::npos) << mismatch;
  EXPECT_LT(mismatch.find("fatal error"), line);
  EXPECT_NE(mismatch.find("4", line), std::string::npos);
  EXPECT_NE(logged().find("ERROR: fatal error"), std::string::npos);  // GIVEUP's line on the log

  pairs.degree = 3;
  const std::vector<CellEntry> one{{0, 0, 1.0}};
  fatal_output([&] { LOADIPART(m.source(), category, {2, 0, 0, one}, pairs, 4.5); });
  const std::string bad = logged();
  EXPECT_EQ(bad.rfind(" Kket bad in loadi", 0), 0u) << bad;
  EXPECT_NE(bad.find("\n ibat icat rbc"), std::string::npos) << bad;
}

}  // namespace
}  // namespace torvex
