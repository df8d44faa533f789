#include "two_electron/setup/overlap_screening.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "records/units.hpp"
#include "setup_job.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using fixture::s_shell;
using fixture::shell;

class OverlapScreening : public testing::OutputTest {
 protected:
  /// Two close atoms and a third far away; contracted s, p, sp and d blocks.
  void SetUp() override {
    OutputTest::SetUp();
    atoms_ = {{{0.1, -0.2, 0.3}, {s_shell({3.0, 0.6}, {0.4, 0.7}), shell(3, {0.9}, {1.0})}},
              {{1.2, 0.9, -0.4}, {s_shell({1.5, 0.3}, {0.5, 0.6}), {4, {2.0, 0.5}, {0.6, 0.5}, {0.4, 0.7}}}},
              {{30.0, 2.0, -1.0}, {s_shell({0.8}, {1.0}), shell(6, {0.7}, {1.0})}}};
    job_ = fixture::setup_job(atoms_, {1, 6, 8});
  }
  /// The overlap of two contracted s blocks, |sum c_p c_q <p|q>| over normalised primitives.
  double s_overlap(int i, int b, int j, int c) const {
    const auto& p = atoms_[to_size(i - 1)].shells[to_size(b - 1)];
    const auto& q = atoms_[to_size(j - 1)].shells[to_size(c - 1)];
    double r2 = 0;
    for (int d = 0; d < 3; ++d) {
      const double x =
          atoms_[to_size(i - 1)].position[to_size(d)] - atoms_[to_size(j - 1)].position[to_size(d)];
      r2 += x * x;
    }
    double s = 0;
    for (std::size_t u = 0; u < p.exponents.size(); ++u)
      for (std::size_t v = 0; v < q.exponents.size(); ++v) {
        const double a = p.exponents[u], e = q.exponents[v];
        s += p.coefficients[u] * q.coefficients[v] * std::pow(4 * a * e / ((a + e) * (a + e)), 0.75) *
             std::exp(-a * e / (a + e) * r2);
      }
    return std::abs(s);
  }
  std::vector<fixture::AtomInput> atoms_;
};

TEST_F(OverlapScreening, SBlocksGiveTheAbsoluteOverlap) {
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(SUDOLAP(*job_, i, 1, j, 1), s_overlap(i, 1, j, 1),
                  1e-14 * std::max(1.0, s_overlap(i, 1, j, 1)))
          << i << " " << j;
}

// On one atom the exponential is 1 whatever the exponents (also where a e / (a + e) R^2 would be
// large), and from an exponent of 70 on it is exactly 0.
TEST_F(OverlapScreening, ExponentialCutOffs) {
  job_->atom_pair_table.atom_pair_r2(1, 1) = 1e6;
  EXPECT_NEAR(SUDOLAP(*job_, 1, 1, 1, 1), s_overlap(1, 1, 1, 1), 1e-14);
  // Atoms 1 and 2 with s exponents 0.6 and 0.3: x = 0.2 R^2; x = 70 exactly gives 0.
  auto one = fixture::setup_job({{{0, 0, 0}, {s_shell({0.6}, {1.0})}}, {{1, 2, 3}, {s_shell({0.3}, {1.0})}}},
                                {1, 1});
  one->atom_pair_table.atom_pair_r2(1, 2) = 350.0;
  EXPECT_EQ(SUDOLAP(*one, 1, 1, 2, 1), 0.0);
  one->atom_pair_table.atom_pair_r2(1, 2) = 349.9;
  EXPECT_GT(SUDOLAP(*one, 1, 1, 2, 1), 0.0);
}

// The file written by PSDOLAP, read back atom by atom, gives the in-memory estimates, with the
// far atom's pairs dropped (all at or below 1e-6) and its second record absent.
TEST_F(OverlapScreening, ScreeningFileReadsBackAsTheMemoryTable) {
  const BuildBlocks blocks(*job_);
  const PairOverlaps memory = PSDOLAPMEM(*job_, blocks);
  PSDOLAP(*job_, blocks);
  unit(pair_screening_unit).rewind();
  for (int i = 1; i <= 3; ++i) {
    const PairOverlapRow row = RDSUDO(blocks, i);
    for (int j = 1; j <= 3; ++j) {
      const bool dropped = (i == 3) != (j == 3);
      for (int b = 1; b <= blocks.blocks(i); ++b)
        for (int c = 1; c <= blocks.blocks(j); ++c)
          EXPECT_EQ(row(b, j, c), dropped ? 0.0 : memory(b, c, i, j)) << i << b << j << c;
    }
  }
  // Atom 3 keeps only itself: record 1 then 2 x 2 reals; atoms 1 and 2 keep 2 x (2 x 2) reals.
  close_unit(pair_screening_unit);
  const std::string bytes = read_file("fort.87");
  std::vector<std::uint32_t> sizes;
  for (std::size_t at = 0; at < bytes.size();) {
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data() + at, 4);
    sizes.push_back(n);
    at += 8 + n;
  }
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{804, 64, 804, 64, 804, 32}));
  EXPECT_LE(memory(1, 1, 1, 3), 1e-6);
}

TEST_F(OverlapScreening, AnAtomWithoutPartnersWritesNoValues) {
  auto lone = fixture::setup_job({{{0, 0, 0}, {s_shell({1e-9}, {1e-12})}}}, {1});  // estimate 1e-24
  const BuildBlocks blocks(*lone);
  PSDOLAP(*lone, blocks);
  close_unit(pair_screening_unit);
  EXPECT_EQ(read_file("fort.87").size(), 812U);  // record 1 alone, n = 0
  EXPECT_EQ(RDSUDO(blocks, 1)(1, 1, 1), 0.0);
  EXPECT_THROW(RDSUDO(blocks, 1), ProcessExit);  // nothing more to read
}

// With the heavy-atom rule a heavy row atom forces 10 everywhere, a heavy column atom only above
// 1e-4: the table is not symmetric.
TEST_F(OverlapScreening, HeavyAtomRule) {
  job_->atom_geometry.atomic_number(3) = 14;
  job_->int_options[IntOption::heavy_atom_pairs] = 1;
  const BuildBlocks blocks(*job_);
  const PairOverlaps x = PSDOLAPMEM(*job_, blocks);
  EXPECT_EQ(x(1, 1, 3, 1), 10.0);
  EXPECT_LT(x(1, 1, 1, 3), 1e-4);
  EXPECT_EQ(x(1, 1, 3, 3), 10.0);
  EXPECT_EQ(x(1, 1, 1, 2), SUDOLAP(*job_, 1, 1, 2, 1));
}

TEST_F(OverlapScreening, DerivativeBlocksUseTheirParentsAndPrint) {
  job_->shell_table.nsbl1(1) = 3;
  job_->shell_table.nblkf(1, 3) = 6;
  job_->shell_table.mama(1, 3) = 2;
  job_->print_levels[PrintLevel::pair_overlaps] = 2;
  const BuildBlocks blocks(*job_);
  EXPECT_EQ(ICBMAX(blocks), 3);
  EXPECT_EQ(pair_overlap_estimate(*job_, blocks, 1, 3, 2, 2), SUDOLAP(*job_, 1, 2, 2, 2));
  EXPECT_NE(printed().find(" psol     1    3   17    2    2   17"), std::string::npos);
}

TEST_F(OverlapScreening, SuperblocksSplitTheGridBlocks) {
  job_->sizes.nbf = 100;
  job_->sizes.density_count = 1;
  // 128 x (13 + 200 + 600) = 104064 words a block: 36 blocks in 3,750,000 words.
  Superblocks s = SUPERBLOK(*job_, 100);
  EXPECT_EQ(s.size, 36);
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.last, 28);
  s = SUPERBLOK(*job_, 72);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.last, 0);
  job_->int_options[IntOption::superblock_budget] = 303;
  EXPECT_EQ(SUPERBLOK(*job_, 100).size, 72);
  s = SUPERBLOK(*job_, 0);
  EXPECT_EQ(s.size, 1);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.last, 0);
}

}  // namespace
}  // namespace torvex
