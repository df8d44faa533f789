#include "two_electron/setup/density_vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "records/units.hpp"
#include "setup_job.hpp"
#include "storage/job_state_file.hpp"
#include "storage/vector_records.hpp"
#include "storage/work_files.hpp"
#include "support/strip_store_job.hpp"
#include "two_electron/setup/overlap_screening.hpp"

namespace torvex {
namespace {

using fixture::s_shell;
using fixture::shell;

class DensityVectors : public testing::StripStoreJob {
 protected:
  /// Three atoms: (s, p, d), (sp, s) and (s, p), 10 + 5 + 4 functions.
  void make(const std::vector<fixture::AtomInput>& atoms) {
    std::vector<int> z(atoms.size(), 6);
    job_ = fixture::setup_job(atoms, z);
    const int nbf = job_->sizes.nbf;
    job_->strips.mtrip = nbf;
    job_->strips.nstrip = 1;
    job_->strips.strip_columns(1) = nbf;
    job_->strips.indnxn.values.fill(-1);
    job_->nxn_directory.record_of.values.fill(-1);
    INITIO(WorkFileSizes{.nbf = nbf, .mtrip = nbf});
    blocks_ = std::make_unique<BuildBlocks>(*job_);
  }
  void make() {
    make({{{0.1, 0.2, -0.3}, {s_shell({1.0}, {1.0}), shell(3, {0.8}, {1.0}), shell(6, {0.6}, {1.0})}},
          {{1.4, -0.5, 0.9}, {{4, {1.2}, {1.0}, {1.0}}, s_shell({0.4}, {1.0})}},
          {{-0.7, 1.6, 1.1}, {s_shell({0.9}, {1.0}), shell(3, {0.5}, {1.0})}}});
  }
  /// A random symmetric density with the elements of atom 3 with atom 1's d block set to 0.
  std::vector<double> density() {
    const int n = job_->sizes.nbf;
    std::vector<double> d = random_matrix(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) d[to_size(i + n * j)] = d[to_size(j + n * i)];
    if (n == 19)
      for (int r = 4; r < 10; ++r)
        for (int s = 15; s < 19; ++s) d[to_size(r + n * s)] = d[to_size(s + n * r)] = 0.0;
    return d;
  }
  ConstMatrixView view(const std::vector<double>& d) const {
    return {d.data(), to_size(job_->sizes.nbf), to_size(job_->sizes.nbf)};
  }
  std::unique_ptr<BuildBlocks> blocks_;
};

// Every stored block of the pair file, read back with RDDENV, is f times the density it came
// from; the blocks of zeros, and the upper blocks of an atom with itself, are not stored; "inden"
// holds each index under both orders.
TEST_F(DensityVectors, PairFileGivesBackTheDensity) {
  make();
  job_->keycut_settings[KeycutSetting::density_cutoff] = 1e-12;
  const std::vector<double> d = density();
  const DensityIndex inden = DVECTORM(*job_, *blocks_, PotentialFrame::molecular, view(d));
  unit(density_pair_unit).rewind();
  const BuildBlocks& B = *blocks_;
  int stored = 0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= i; ++j) {
      const PairDensity pair = RDDENV(B, i, j);
      for (int b = 1; b <= B.basis_blocks(i); ++b)
        for (int c = 1; c <= B.basis_blocks(j); ++c) {
          const int ni = B.functions(i, b), nj = B.functions(j, c);
          const bool zero = (i == 3 && j == 1 && c == 3);
          const bool expected = !zero && !(i == j && c > b);
          ASSERT_EQ(pair.at(b, c) != 0, expected) << i << b << j << c;
          if (i == j && c > b) continue;  // the mirror of (c, b)
          EXPECT_EQ(inden(b, c, i, j), pair.at(b, c));
          EXPECT_EQ(inden(c, b, j, i), pair.at(b, c));
          if (!expected) continue;
          ++stored;
          const std::span<const double> block = pair.block(b, c, ni * nj);
          const double f = pair_block_factor(i, j, b, c);
          for (int s = 0; s < nj; ++s)
            for (int r = 0; r < ni; ++r) {
              const int fi = B.first_function(i) + B.block_offset(i, b) + r;
              const int fj = B.first_function(j) + B.block_offset(j, c) + s;
              EXPECT_EQ(block[to_size(r + ni * s)], f * d[to_size(fi + job_->sizes.nbf * fj)]);
            }
        }
    }
  EXPECT_EQ(stored, 6 + 6 + 3 + 6 + 4 + 3 - 2);  // pairs 11, 21, 22, 31, 32, 33 less the zero blocks
  EXPECT_THROW(RDDENV(B, 1, 1), ProcessExit);    // the file holds nothing more
}

// The cut-off applies to the doubled value: an off-diagonal element of half the cut-off is not
// above it. A pair with nothing above it writes (0, 0) alone; a skipped pair writes nothing.
TEST_F(DensityVectors, CutOffSkippedPairsAndEmptyGroups) {
  make({{{0, 0, 0}, {s_shell({1.0}, {1.0})}},
        {{1, 1, 1}, {s_shell({1.0}, {1.0})}},
        {{2, 0, 1}, {s_shell({1.0}, {1.0})}}});
  job_->keycut_settings[KeycutSetting::density_cutoff] = 0.5;
  const std::vector<double> d = {0.6, 0.25, 0.3, 0.25, 0.4, 0.9, 0.3, 0.9, 2.0};
  job_->rcut_table.pair_skip_flags(3, 2) = 1;
  DVECTORM(*job_, *blocks_, PotentialFrame::molecular, view(d));
  close_unit(density_pair_unit);
  unit(density_pair_unit);
  // Pairs 11 (0.6 kept), 21 (2 x 0.25 = 0.5 not above), 22 (0.4 no), 31 (0.6 kept), 33 (2.0 kept).
  EXPECT_EQ(RDDENV(*blocks_, 1, 1).values, std::vector<double>{0.6});
  const PairDensity empty = RDDENV(*blocks_, 2, 1);
  EXPECT_TRUE(empty.values.empty());
  EXPECT_EQ(empty.at(1, 1), 0);
  EXPECT_TRUE(RDDENV(*blocks_, 2, 2).values.empty());
  EXPECT_EQ(RDDENV(*blocks_, 3, 1).values, std::vector<double>{0.6});
  EXPECT_EQ(RDDENV(*blocks_, 3, 3).values, std::vector<double>{2.0});
}

// An atom with more functions than the package's fixed pair buffer held (7 f blocks, 70 functions):
// the pairs of two such atoms (4900 values) are stored and read back whole.
TEST_F(DensityVectors, LargeAtomsFit) {
  std::vector<fixture::ShellSpec> f7;
  f7.reserve(7);
  for (int k = 0; k < 7; ++k) f7.push_back(shell(10, {0.3 + 0.2 * k}, {1.0}));
  make({{{0, 0, 0}, f7}, {{1.5, 0.5, -0.2}, f7}});
  job_->keycut_settings[KeycutSetting::density_cutoff] = 1e-12;
  const int n = job_->sizes.nbf;
  ASSERT_EQ(n, 140);
  std::vector<double> d = random_matrix(n, n);
  const DensityIndex inden = DVECTORM(*job_, *blocks_, PotentialFrame::molecular, view(d));
  unit(density_pair_unit).rewind();
  EXPECT_EQ(RDDENV(*blocks_, 1, 1).values.size(), 2800U);
  const PairDensity pair = RDDENV(*blocks_, 2, 1);
  ASSERT_EQ(pair.values.size(), 4900U);
  EXPECT_EQ(pair.values.back(), 2.0 * d[to_size(139 + n * 69)]);
  EXPECT_EQ(inden(7, 7, 2, 1), 4801);
}

// In the bond frame the off-diagonal blocks are stored rotated, p a p^T for a p-p block.
TEST_F(DensityVectors, BondFrameRotatesThePairBlocks) {
  make({{{0, 0, 0}, {shell(3, {1.0}, {1.0})}}, {{1, 2, 3}, {shell(3, {0.7}, {1.0})}}});
  job_->keycut_settings[KeycutSetting::density_cutoff] = 1e-12;
  const double c = std::cos(0.3), s = std::sin(0.3);
  const std::array<double, 9> R = {c, -s, 0, s, c, 0, 0, 0, 1};  // by columns
  OpenOptions direct;
  direct.form = FileForm::unformatted;
  direct.access = FileAccess::direct;
  direct.record_length = pair_rotation_record_length;
  open_unit(61, direct);
  std::vector<double> record(373, 0.0);
  std::copy(R.begin(), R.end(), record.begin() + 3);
  unit(61).write_direct(1 + (2 - 1) * 2, std::as_bytes(std::span<const double>(record)));  // pair (2, 1)
  const std::vector<double> d = density();
  DVECTORM(*job_, *blocks_, PotentialFrame::diatomic, view(d));
  unit(density_pair_unit).rewind();
  const PairDensity self = RDDENV(*blocks_, 1, 1);
  EXPECT_EQ(self.values[0], d[0]);  // one atom: not rotated
  const PairDensity pair = RDDENV(*blocks_, 2, 1);
  for (int r = 0; r < 3; ++r)
    for (int q = 0; q < 3; ++q) {
      double expected = 0;
      for (int u = 0; u < 3; ++u)
        for (int v = 0; v < 3; ++v)
          expected += R[to_size(r + 3 * u)] * 2.0 * d[to_size(3 + u + 6 * v)] * R[to_size(q + 3 * v)];
      EXPECT_NEAR(pair.values[to_size(r + 3 * q)], expected, 1e-14);
    }
}

// The density rows hold every sub-block of the density after its mean absolute value, in memory at
// the atom's offset and row, and on unit 80 atom by atom.
TEST_F(DensityVectors, DensityRowsHoldTheDensity) {
  make();
  const std::vector<double> d = density();
  const BuildBlocks& B = *blocks_;
  const JkHamPointers p = HAMPOINT(B, 2, false);
  std::vector<double> rows(to_size(p.total_length), -7.0);
  DVECTOR2B(B, view(d), {rows, p.all_ham_offset, 2, 0, false});
  auto check = [&](int A, std::span<const double> row) {
    const AtomRow layout = BLIND(B, A);
    for (int k = 1; k <= 3; ++k)
      for (int c = 1; c <= B.basis_blocks(k); ++c)
        for (int b = 1; b <= B.basis_blocks(A); ++b) {
          const int ni = B.functions(A, b), nj = B.functions(k, c);
          const std::size_t at = to_size(layout.offset(b, c, k) - 1);
          double sum = 0;
          for (int s = 0; s < nj; ++s)
            for (int r = 0; r < ni; ++r) {
              const double v = d[to_size(B.first_function(A) + B.block_offset(A, b) + r +
                                         job_->sizes.nbf * (B.first_function(k) + B.block_offset(k, c) + s))];
              EXPECT_EQ(row[at + 1 + to_size(r + ni * s)], v);
              sum += std::abs(v);
            }
          EXPECT_DOUBLE_EQ(row[at], sum / (ni * nj));
        }
  };
  for (int A = 1; A <= 3; ++A) {
    const int L = BLIND(B, A).length();
    const std::size_t first = to_size(p.all_ham_offset[to_size(A - 1)]);
    check(A, std::span<const double>(rows).subspan(first + to_size(L), to_size(L)));
    EXPECT_EQ(rows[first], -7.0);  // row 1 untouched
  }
}

TEST_F(DensityVectors, DensityRowsOnDisk) {
  make();
  const std::vector<double> d = density();
  store(9, job_->sizes.nbf, d);
  const JkHamPointers p = HAMPOINT(*blocks_, 1, true);
  INITIO2(p.largest_row);
  std::vector<double> area(to_size(p.largest_row));
  ZDVECTOR2B(*job_, *blocks_, 9, {area, {}, 1, 2, true});
  std::vector<double> memory(to_size(HAMPOINT(*blocks_, 1, false).total_length));
  const JkHamPointers q = HAMPOINT(*blocks_, 1, false);
  DVECTOR2B(*blocks_, view(d), {memory, q.one_ham_offset, 1, 0, false});
  for (int A = 1; A <= 3; ++A) {
    const int L = BLIND(*blocks_, A).length();
    std::vector<double> row(to_size(L));
    RDVECD(80, row, 2 * 3 + A);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), memory.begin() + q.one_ham_offset[to_size(A - 1)]));
  }
}

// The second density's file (unit 92) has the layout of the first and reads back through RDDENVO;
// its index is the first's. DVECTOR2 puts row h of atom A at (A - 1) maxL nh + (h - 1) L(A).
TEST_F(DensityVectors, SecondDensityFileAndFixedStrideRows) {
  make();
  job_->keycut_settings[KeycutSetting::density_cutoff] = 1e-12;
  const std::vector<double> d = density();
  store(17, job_->sizes.nbf, d);
  const DensityIndex first = DVECTORM(*job_, *blocks_, PotentialFrame::molecular, view(d));
  const DensityIndex second =
      ZDVECTORO(*job_, *blocks_, PotentialFrame::molecular, 17, second_density_pair_unit);
  unit(density_pair_unit).rewind();
  unit(second_density_pair_unit).rewind();
  const BuildBlocks& B = *blocks_;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= i; ++j) {
      const PairDensity a = RDDENV(B, i, j), b = RDDENVO(B, i, j);
      EXPECT_EQ(a.values, b.values) << i << j;
      EXPECT_EQ(a.index, b.index) << i << j;
      for (int p = 1; p <= B.blocks(i); ++p)
        for (int q = 1; q <= B.blocks(j); ++q) EXPECT_EQ(first(p, q, i, j), second(p, q, i, j));
    }
  EXPECT_THROW(RDDENVO(B, 1, 1), ProcessExit);

  const JkHamPointers one = HAMPOINT(B, 1, false);
  std::vector<double> reference(to_size(one.total_length));
  DVECTOR2B(B, view(d), {reference, one.one_ham_offset, 1, 0, false});
  const int nh = 2;
  std::vector<double> rows(to_size(3 * one.largest_row * nh), -7.0);
  ZDVECTOR2(*job_, B, 17, rows, nh, 2, 0, false);
  for (int A = 1; A <= 3; ++A) {
    const int L = BLIND(B, A).length();
    const auto at = rows.begin() + (A - 1) * one.largest_row * nh;
    EXPECT_EQ(*at, -7.0);  // row 1 untouched
    EXPECT_TRUE(std::equal(at + L, at + 2 * L, reference.begin() + one.one_ham_offset[to_size(A - 1)])) << A;
  }
}

TEST_F(DensityVectors, BlockMaximaFromThePairFile) {
  make();
  job_->keycut_settings[KeycutSetting::density_cutoff] = 1e-12;
  // A derivative block on atom 3 (a d block from its p block).
  job_->shell_table.nsbl1(3) = 3;
  job_->shell_table.nblkf(3, 3) = 6;
  job_->shell_table.mama(3, 3) = 2;
  blocks_ = std::make_unique<BuildBlocks>(*job_);
  const std::vector<double> d = density();
  const DensityIndex inden = DVECTORM(*job_, *blocks_, PotentialFrame::molecular, view(d));
  EXPECT_EQ(inden(3, 1, 3, 1), 0);  // derivative blocks are never stored
  unit(density_pair_unit).rewind();
  RDDENV(*blocks_, 1, 1);
  RDDENV(*blocks_, 2, 1);
  RDDENV(*blocks_, 2, 2);
  const PairDensity pair = RDDENV(*blocks_, 3, 1);
  const BlockDensityMax m = DENMAX(*job_, *blocks_, pair);
  double largest = 0;  // block (p of atom 3, s of atom 1): rows 16..18, column 0, doubled
  for (int r = 16; r < 19; ++r) largest = std::max(largest, 2.0 * std::abs(d[to_size(r)]));
  EXPECT_EQ(m(2, 1), largest);
  EXPECT_EQ(m(3, 1), largest);
  EXPECT_EQ(m(1, 3), 0.0);  // the zero block
  job_->int_options[IntOption::density_max_override] = 301;
  EXPECT_EQ(DENMAX(*job_, *blocks_, pair)(1, 3), 0.0);
  job_->int_options[IntOption::density_max_override] = 302;
  EXPECT_EQ(DENMAX(*job_, *blocks_, pair)(1, 3), static_cast<double>(1.0e25F));

  const PairDensityMaxima all = DENMAXMEM(*job_, *blocks_);
  EXPECT_EQ(all(2, 1, 3 * 2 / 2 + 1), largest);
  EXPECT_EQ(all(3, 1, 4), largest);
  EXPECT_EQ(DENMAXO(*blocks_, pair, pair)(2, 1), largest);
}

TEST_F(DensityVectors, DensityOfTheOrbitals) {
  make();
  const int n = job_->sizes.nbf;
  job_->orbital_counts.core = 2;
  job_->orbital_counts.occupied = 3;
  const std::vector<double> C = random_matrix(n, 3), Cold = random_matrix(n, 3);
  int rows = n, columns = 3;
  WRSTRIP(*job_, rows, columns, 6, 0, C);
  WRSTRIP(*job_, rows, columns, 21, 0, Cold);
  auto expected = [&](int m, bool difference) {
    std::vector<double> D(to_size(n * n), 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < m; ++k)
          D[to_size(i + n * j)] += C[to_size(i + n * k)] * C[to_size(j + n * k)] -
                                   (difference ? Cold[to_size(i + n * k)] * Cold[to_size(j + n * k)] : 0.0);
    return D;
  };
  auto near = [&](const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-14);
  };
  ZDENSET(*job_, {});
  near(stored(5, n), expected(2, false));
  ZDENSET(*job_, {0, 0, 1});
  near(stored(5, n), expected(2, true));
  job_->hamiltonian_switches.iurohf = 1;
  ZDENSET(*job_, {});
  near(stored(5, n), expected(3, false));
  near(stored(3010, n), expected(2, false));
}

TEST(HfSave, HfreadGivesBackWhatHfsaveKept) {
  auto job = make_job_state();
  job->orbital_energies.values(17) = -0.5;
  job->orbital_counts = {1, 2, 3, 4, 5, 6, 7};
  job->sizes.density_count = 2;
  job->scf_energies.term4 = 1.25;
  HFSAVE(*job);
  auto restored = make_job_state();
  restored->hf_saved_state = job->hf_saved_state;
  HFREAD(*restored);
  EXPECT_EQ(restored->orbital_energies.values(17), -0.5);
  EXPECT_EQ(restored->orbital_counts.kept_orbitals, 7);
  EXPECT_EQ(restored->sizes.density_count, 2);
  EXPECT_EQ(restored->scf_energies.term4, 1.25);
}

TEST(Iaihlog, MembershipAndPreferredValue) {
  HamiltonianMembership t;
  t.member.assign(150 * 4, 0);
  t.switches = {0, 1};
  t.preferred = {0, 3};
  for (int k : {1, 2})
    for (int h : {1, 2, 3}) t.member[to_size(k - 1 + 150 * (h - 1))] = 1;
  EXPECT_TRUE(IAIHLOG(t, 1, 1, 2));
  EXPECT_FALSE(IAIHLOG(t, 1, 1, 4));
  EXPECT_FALSE(IAIHLOG(t, 2, 1, 2));
  EXPECT_TRUE(IAIHLOG(t, 2, 1, 3));
}

}  // namespace
}  // namespace torvex
