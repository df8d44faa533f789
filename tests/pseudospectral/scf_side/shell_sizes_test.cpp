#include "pseudospectral/scf_side/shell_sizes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "support/random_values.hpp"

namespace torvex {
namespace {

// Three shells of 1, 3 and 6 functions on class levels 1, 2, 2; shell 2 has no block.
class ShellSizes : public ::testing::Test {
 protected:
  void fill(int npts) {
    memory_.IGENT0();
    for (int s : {0, 2}) {
      const MatrixView b = memory_.NEWBLK(key_, s + 1, kind_, functions_[to_size(s)], npts, false);
      const std::vector<double> v = testing::random_values(to_size(npts * functions_[to_size(s)]), 3 + s);
      for (int k = 0; k < functions_[to_size(s)]; ++k)
        for (int g = 0; g < npts; ++g)
          b(to_size(g), to_size(k)) = v[to_size(g + npts * k)] * (s == 2 ? 1e-14 : 1.0);
    }
  }
  /// The size by its definition: w times the sum of |values| at points 0, w, 2w, ... over nf.
  double plain(int s, int npts) const {
    const int w = npts > 2 ? 5 : 1, nf = functions_[to_size(s)];
    const MatrixView b = memory_.find(key_, s + 1, kind_, nf, npts);
    double sum = 0;
    for (int k = 0; k < nf; ++k)
      for (int g = 0; g < npts; g += w) sum += std::abs(b(to_size(g), to_size(k)));
    return w * sum / nf;
  }
  BlockMemory memory_{64, 3, 1};
  const int key_ = 2, kind_ = 16;
  const std::array<int, 3> levels_{1, 2, 2}, functions_{1, 3, 6};
};

TEST_F(ShellSizes, EveryFifthPointFromThreePointsOnAndTheFlagAboveTheThreshold) {
  for (int npts : {1, 2, 3, 7, 128}) {
    SCOPED_TRACE(npts);
    fill(npts);
    std::array<double, 3> size{-1, -1, -1};
    EXPECT_TRUE(SUMMIT(memory_, key_, {levels_, functions_, 1, false}, npts, kind_, size));
    EXPECT_DOUBLE_EQ(size[0], plain(0, npts));
    EXPECT_EQ(size[1], 0.0);  // no block
    EXPECT_DOUBLE_EQ(size[2], plain(2, npts));
    if (npts == 3) {  // point 1 alone, times 5
      const MatrixView b = memory_.find(key_, 1, kind_, 1, npts);
      EXPECT_DOUBLE_EQ(size[0], 5 * std::abs(b(0, 0)));
    }
    // The second half of pass 1 visits levels above 1 only: shell 1 keeps its size, and shell 3
    // alone is below the threshold.
    size = {-1, -1, -1};
    EXPECT_FALSE(SUMMIT(memory_, key_, {levels_, functions_, 1, true}, npts, kind_, size));
    EXPECT_EQ(size[0], -1.0);
    EXPECT_EQ(size[1], 0.0);
    EXPECT_LT(size[2], negligible_shell_size);
  }
}

}  // namespace
}  // namespace torvex
