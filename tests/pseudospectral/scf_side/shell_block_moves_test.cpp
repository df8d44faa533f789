#include "pseudospectral/scf_side/shell_block_moves.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "grid_kernels/column_operations.hpp"
#include "support/random_values.hpp"

namespace torvex {
namespace {

// One atom of three shells: an s shell on level 1, a p and an sp shell on level 2; kind 16 holds
// a source block for the s and the sp shell only.
class ShellBlockMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_.IGENT0();
    for (int s : {0, 2}) {
      const int nf = functions_[to_size(s)];
      const MatrixView b = memory_.NEWBLK(key_, s + 1, source_, nf, npts_, false);
      const std::vector<double> v = testing::random_values(to_size(npts_ * nf), 11 + s);
      for (int k = 0; k < nf; ++k)
        for (int g = 0; g < npts_; ++g) b(to_size(g), to_size(k)) = v[to_size(g + npts_ * k)];
    }
    // A turn about an axis off the coordinate axes: rows are the bond axes.
    const double c = std::cos(0.7), s = std::sin(0.7);
    const std::array<double, 9> by_rows = {c, s, 0.0, -s * 0.6, c * 0.6, 0.8, s * 0.8, -c * 0.8, 0.6};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) rotation_.p[to_size(r + 3 * k)] = by_rows[to_size(3 * r + k)];
  }
  double at(int s, int kind, int g, int k) const {
    return memory_.find(key_, s + 1, kind, functions_[to_size(s)], npts_)(to_size(g), to_size(k));
  }
  ShellPass pass(int c) const { return {levels_, functions_, c, false}; }

  BlockMemory memory_{64, 3, 2};
  const int key_ = 2, npts_ = 7, source_ = 16, target_ = 17;
  const std::array<int, 3> levels_{1, 2, 2}, functions_{1, 3, 4};
  PairRotation rotation_;
};

TEST_F(ShellBlockMoves, CopiesThenAddsThePassingShellsThatHaveASource) {
  CNTONI(memory_, key_, pass(2), npts_, source_, target_);
  EXPECT_FALSE(memory_.has(key_, 1, target_));  // level 1 below the pass
  EXPECT_FALSE(memory_.has(key_, 2, target_));  // no source
  CNTONI(memory_, key_, pass(2), npts_, source_, target_);
  for (int k = 0; k < 4; ++k)
    for (int g = 0; g < npts_; ++g) EXPECT_EQ(at(2, target_, g, k), 2.0 * at(2, source_, g, k));
}

TEST_F(ShellBlockMoves, AFreshCopyReplacesAnOlderTarget) {
  GXBZ(memory_.NEWBLK(key_, 1, target_, 1, npts_, true));
  CNTODI(memory_, key_, pass(1), npts_, target_, source_);
  CNTODI(memory_, key_, pass(1), npts_, target_, source_);
  for (int s : {0, 2})
    for (int k = 0; k < functions_[to_size(s)]; ++k)
      for (int g = 0; g < npts_; ++g) EXPECT_EQ(at(s, target_, g, k), at(s, source_, g, k));
}

// Turned into the bond frame and back, the columns are what they were; a second turn back adds.
TEST_F(ShellBlockMoves, TheBondFrameTurnAndItsReturnGiveTheColumnsBack) {
  TNTODI(memory_, key_, pass(1), npts_, target_, source_, rotation_);
  // The s component of the sp shell stays, its p components turn: x' = R x, row by row.
  for (int g = 0; g < npts_; ++g) {
    EXPECT_EQ(at(0, target_, g, 0), at(0, source_, g, 0));
    EXPECT_NEAR(at(2, target_, g, 0), at(2, source_, g, 0), 1e-15);
    for (int r = 0; r < 3; ++r) {
      double turned = 0;
      for (int k = 0; k < 3; ++k) turned += rotation_.p[to_size(r + 3 * k)] * at(2, source_, g, 1 + k);
      EXPECT_NEAR(at(2, target_, g, 1 + r), turned, 1e-14);
    }
  }
  const int back = 18;
  for (int times = 1; times <= 2; ++times) {
    TDITON(memory_, key_, pass(1), npts_, target_, back, rotation_);
    for (int s : {0, 2})
      for (int k = 0; k < functions_[to_size(s)]; ++k)
        for (int g = 0; g < npts_; ++g) EXPECT_NEAR(at(s, back, g, k), times * at(s, source_, g, k), 1e-14);
  }
}

TEST_F(ShellBlockMoves, ForgettingLeavesOtherKindsAndKeys) {
  struct Case {
    int layout, a, h, key;
  };
  for (const Case c : {Case{1, 2, 2, 2}, Case{2, 3, 2, 2}}) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(exchange_block_key(c.layout, c.a, c.h), c.key);
  }
  EXPECT_EQ(exchange_block_key(1, 2, 2, 3, true), 5);
  IGEN0T(memory_, target_, key_, 3);
  EXPECT_TRUE(memory_.has(key_, 1, source_));
  IGEN0TX(memory_, source_, 2, 3, key_, 3);  // layout 2: the key is the density
  EXPECT_FALSE(memory_.has(key_, 1, source_));
  EXPECT_FALSE(memory_.has(key_, 3, source_));
  IGEN0T(memory_, source_, 1, 0);  // no shells: nothing
}

}  // namespace
}  // namespace torvex
