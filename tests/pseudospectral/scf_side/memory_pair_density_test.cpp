#include "pseudospectral/scf_side/memory_pair_density.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "records/units.hpp"
#include "storage/vector_records.hpp"
#include "storage/work_files.hpp"
#include "support/random_values.hpp"
#include "support/strip_store_job.hpp"
#include "two_electron/setup/setup_job.hpp"

namespace torvex {
namespace {

using fixture::s_shell;
using fixture::shell;

// The pair densities taken from the density rows must be what the density pair file holds for
// the same density: the same index and the same values, in both frames.
class MemoryPairDensity : public testing::StripStoreJob {
 protected:
  void make(const std::vector<fixture::AtomInput>& atoms) {
    job_ = fixture::setup_job(atoms, std::vector<int>(atoms.size(), 6));
    const int nbf = job_->sizes.nbf;
    job_->strips.mtrip = nbf;
    job_->strips.nstrip = 1;
    job_->strips.strip_columns(1) = nbf;
    job_->strips.indnxn.values.fill(-1);
    job_->nxn_directory.record_of.values.fill(-1);
    job_->keycut_settings[KeycutSetting::density_cutoff] = 1e-12;
    INITIO(WorkFileSizes{.nbf = nbf, .mtrip = nbf});
    blocks_ = std::make_unique<BuildBlocks>(*job_);
    const int n = nbf;
    density_ = testing::random_values(to_size(n * n), 19);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) density_[to_size(i + n * j)] = density_[to_size(j + n * i)];
  }
  ConstMatrixView view() const {
    return {density_.data(), to_size(job_->sizes.nbf), to_size(job_->sizes.nbf)};
  }
  std::vector<double> rows(JkHamPointers& pointers) const {
    pointers = HAMPOINT(*blocks_, 1, false);
    std::vector<double> r(to_size(pointers.one_ham_length));
    DVECTOR2B(*blocks_, view(), {r, pointers.one_ham_offset, 1, 0, false});
    return r;
  }
  /// Every stored block of the pair equals the file's.
  void expect_file_pair(const PairDensity& from_rows, const PairDensity& from_file, int i, int j) const {
    for (int b = 1; b <= blocks_->basis_blocks(i); ++b)
      for (int c = 1; c <= (i == j ? b : blocks_->basis_blocks(j)); ++c) {
        ASSERT_EQ(from_rows.at(b, c), from_file.at(b, c)) << i << j << b << c;
        const int size = blocks_->functions(i, b) * blocks_->functions(j, c);
        const auto mine = from_rows.block(b, c, size), theirs = from_file.block(b, c, size);
        for (std::size_t t = 0; t < mine.size(); ++t)
          EXPECT_NEAR(mine[t], theirs[t], 1e-14) << i << j << b << c;
      }
  }
  std::vector<double> density_;
  std::unique_ptr<BuildBlocks> blocks_;
};

// One atom with s, sp and d blocks: the index names (b, c) and (c, b) alike, so a copy of both
// orientations would overwrite the stored block with its transpose's values.
TEST_F(MemoryPairDensity, RowsGiveTheFilesPairsInTheMolecularFrame) {
  make({{{0.1, 0.2, -0.3}, {s_shell({1.0}, {1.0}), {4, {1.2}, {1.0}, {1.0}}, shell(6, {0.6}, {1.0})}},
        {{1.4, -0.5, 0.9}, {shell(3, {0.8}, {1.0}), s_shell({0.4}, {1.0})}}});
  const DensityIndex inden = DVECTORM(*job_, *blocks_, PotentialFrame::molecular, view());
  const DensityIndex memory = memory_density_index(*job_, *blocks_, view());
  JkHamPointers p;
  const std::vector<double> r = rows(p);
  unit(density_pair_unit).rewind();
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= i; ++j) {
      const PairDensity file = RDDENV(*blocks_, i, j);
      const auto row = std::span<const double>(r).subspan(to_size(p.one_ham_offset[to_size(i - 1)]));
      expect_file_pair(row_pair_density(*blocks_, PotentialFrame::molecular, i, j, row, inden), file, i, j);
      for (int b = 1; b <= blocks_->basis_blocks(i); ++b)
        for (int c = 1; c <= blocks_->basis_blocks(j); ++c) EXPECT_EQ(memory(b, c, i, j), inden(b, c, i, j));
    }
}

// In the bond frame the pair blocks from the rows are turned as the file's are.
TEST_F(MemoryPairDensity, RowsAreTurnedIntoTheBondFrame) {
  make({{{0, 0, 0}, {shell(3, {1.0}, {1.0})}}, {{1, 2, 3}, {shell(3, {0.7}, {1.0}), s_shell({0.5}, {1.0})}}});
  const double c = std::cos(0.3), s = std::sin(0.3);
  const std::array<double, 9> R = {c, -s, 0, s, c, 0, 0, 0, 1};
  OpenOptions direct;
  direct.form = FileForm::unformatted;
  direct.access = FileAccess::direct;
  direct.record_length = pair_rotation_record_length;
  open_unit(61, direct);
  std::vector<double> record(373, 0.0);
  std::copy(R.begin(), R.end(), record.begin() + 3);
  unit(61).write_direct(1 + (2 - 1) * 2, std::as_bytes(std::span<const double>(record)));  // pair (2, 1)
  const DensityIndex inden = DVECTORM(*job_, *blocks_, PotentialFrame::diatomic, view());
  JkHamPointers p;
  const std::vector<double> r = rows(p);
  unit(density_pair_unit).rewind();
  RDDENV(*blocks_, 1, 1);
  const PairDensity file = RDDENV(*blocks_, 2, 1);
  const auto row = std::span<const double>(r).subspan(to_size(p.one_ham_offset[1]));
  const PairDensity turned = row_pair_density(*blocks_, PotentialFrame::diatomic, 2, 1, row, inden);
  expect_file_pair(turned, file, 2, 1);
  EXPECT_GT(std::abs(turned.values[1] - 2.0 * density_[to_size(4 + 1 * job_->sizes.nbf)]), 1e-6);
}

}  // namespace
}  // namespace torvex
