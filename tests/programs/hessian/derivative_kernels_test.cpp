#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "programs/hessian/hessian_assembly.hpp"

namespace torvex {
namespace {

// The kernels are built from one rule; these are the instances worked out by hand.

struct Blocks {
  std::vector<double> x, d;
  Blocks(std::size_t nx, std::size_t nd, unsigned seed) : x(nx), d(nd) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& v : x) v = u(gen);
    for (double& v : d) v = u(gen);
  }
};

// Block (0, 0) after one call of the second-derivative kernel (ptype, dtype) over one column.
BlockSums second(int ptype, int dtype, const Blocks& b) {
  const SecondDerivativeKernel* k = second_derivative_kernel(ptype, dtype);
  EXPECT_NE(k, nullptr);
  return second_derivative_sums(*k, 1, ConstMatrixView(b.x.data(), b.x.size(), 1),
                                ConstMatrixView(b.d.data(), b.d.size(), 1));
}

constexpr int xx = 0, yy = 4, zz = 8, xy = 3, xz = 6, yz = 7;  // places of BlockSums
const double c = std::sqrt(3.0);

TEST(SecondDerivativeKernels, WorkedInstances) {
  {  // PFROMP2ND
    const Blocks b(3, 3, 1);
    const BlockSums s = second(3, 3, b);
    EXPECT_DOUBLE_EQ(s[xx], 3 * b.d[0] * b.x[0] + b.d[1] * b.x[1] + b.d[2] * b.x[2]);
    EXPECT_DOUBLE_EQ(s[xy], b.d[0] * b.x[1] + b.d[1] * b.x[0]);
  }
  {  // FFROMP2ND, element xy
    const Blocks b(10, 3, 2);
    const BlockSums s = second(3, 10, b);
    EXPECT_NEAR(s[xy],
                b.d[0] * b.x[4] / std::sqrt(5.0) + b.d[1] * b.x[3] / std::sqrt(5.0) +
                    b.d[2] * b.x[9] / std::sqrt(15.0),
                1e-15);
  }
  {  // DFROMD2ND
    const Blocks b(6, 6, 3);
    const BlockSums s = second(6, 6, b);
    const auto& d = b.d;
    const auto& x = b.x;
    EXPECT_NEAR(s[xx],
                5 * d[0] * x[0] + d[1] * x[1] + d[2] * x[2] + 3 * d[3] * x[3] + 3 * d[4] * x[4] + d[5] * x[5],
                1e-14);
    EXPECT_NEAR(s[xy], 2 / c * (d[0] + d[1]) * x[3] + c * d[3] * (x[0] + x[1]) + d[4] * x[5] + d[5] * x[4],
                1e-14);
  }
  {  // GFROMD2ND, element xx
    const Blocks b(15, 6, 4);
    const BlockSums s = second(6, 15, b);
    const auto& d = b.d;
    const auto& x = b.x;
    EXPECT_NEAR(s[xx],
                d[0] * x[14] + std::sqrt(3.0 / 35) * (d[1] * x[11] + d[2] * x[9] + d[5] * x[10]) +
                    std::sqrt(3.0 / 7) * (d[3] * x[13] + d[4] * x[12]),
                1e-14);
  }
  {  // SFROMD2ND: the l-2 block with its halved integers
    const Blocks b(1, 6, 5);
    const BlockSums s = second(6, 1, b);
    EXPECT_NEAR(s[yy], b.d[1] * b.x[0], 1e-15);
    EXPECT_NEAR(s[xz], c / 2 * b.d[4] * b.x[0], 1e-15);
  }
  {  // an s parent: the s block adds the same to xx, yy, zz and nothing off the diagonal
    const Blocks b(1, 1, 6);
    const BlockSums s = second(1, 1, b);
    EXPECT_EQ(s[xx], s[yy]);
    EXPECT_EQ(s[zz], b.d[0] * b.x[0]);
    EXPECT_EQ(s[xy], 0.0);
    const Blocks bd(6, 1, 7);
    const BlockSums sd = second(1, 6, bd);
    EXPECT_DOUBLE_EQ(sd[yz], bd.d[0] * bd.x[5] / c);
  }
}

TEST(SecondDerivativeKernels, SelectionByParentAndBlock) {
  // Within a known parent an unlisted block type takes the l+2 kernel; other parents have none.
  EXPECT_EQ(second_derivative_kernel(1, 99)->name, "DFROMS2ND");
  EXPECT_EQ(second_derivative_kernel(4, 1)->name, "SFROMS2ND");
  EXPECT_EQ(second_derivative_kernel(4, 6)->name, "DFROMS2ND");
  EXPECT_EQ(second_derivative_kernel(4, 10)->name, "FFROMP2ND");
  EXPECT_EQ(second_derivative_kernel(6, 15)->name, "GFROMD2ND");
  EXPECT_EQ(second_derivative_kernel(10, 15), nullptr);
  // An sp parent: the d block reads only the s row of the density, the f block only the p rows.
  for (const SecondDerivativeTerm& t : second_derivative_kernel(4, 6)->terms) EXPECT_EQ(t.parent, 0);
  for (const SecondDerivativeTerm& t : second_derivative_kernel(4, 10)->terms) EXPECT_GE(t.parent, 1);
}

BlockSums mixed(int pa, int da, int pb, int db, const Blocks& b, int ra) {
  const FirstDerivativeSide* a = first_derivative_side(pa, da);
  const FirstDerivativeSide* s = first_derivative_side(pb, db);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(s, nullptr);
  return mixed_derivative_sums(*a, *s,
                               ConstMatrixView(b.x.data(), static_cast<std::size_t>(ra), b.x.size() / ra),
                               ConstMatrixView(b.d.data(), static_cast<std::size_t>(pa == 4 ? 4 : pa),
                                               b.d.size() / (pa == 4 ? 4 : pa)));
}

TEST(MixedDerivativeKernels, WorkedInstances) {
  {  // PPFROMSD1: A s -> p, B d -> p; XB 3 x 3, DB 1 x 6
    const Blocks b(9, 6, 8);
    const BlockSums s = mixed(1, 3, 6, 3, b, 3);
    auto X = [&](int i, int j) { return b.x[static_cast<std::size_t>(i + 3 * j)]; };
    const auto& D = b.d;
    EXPECT_NEAR(s[xx], 2 * D[0] * X(0, 0) + c * D[3] * X(0, 1) + c * D[4] * X(0, 2), 1e-14);
    EXPECT_NEAR(s[xy], 2 * D[1] * X(0, 1) + c * D[3] * X(0, 0) + c * D[5] * X(0, 2), 1e-14);
  }
  {  // SPSPFROMSPSP1, element xx
    const Blocks b(16, 16, 9);
    const BlockSums s = mixed(4, 4, 4, 4, b, 4);
    auto X = [&](int i, int j) { return b.x[static_cast<std::size_t>(i + 4 * j)]; };
    auto D = [&](int i, int j) { return b.d[static_cast<std::size_t>(i + 4 * j)]; };
    EXPECT_NEAR(s[xx], D(0, 0) * X(1, 1) + D(0, 1) * X(1, 0) + D(1, 0) * X(0, 1) + D(1, 1) * X(0, 0), 1e-14);
  }
  {  // SSFROMPP1: (u, v) takes DB(u, v) XB(1, 1); the lower density elements are never read
    Blocks b(1, 9, 10);
    const BlockSums s = mixed(3, 1, 3, 1, b, 1);
    b.d[1] = b.d[2] = b.d[5] = 1e300;  // (y, x), (z, x), (z, y)
    const BlockSums again = mixed(3, 1, 3, 1, b, 1);
    EXPECT_EQ(s, again);
    EXPECT_DOUBLE_EQ(s[yz], b.d[7] * b.x[0]);
    EXPECT_EQ(s[1] + s[2] + s[5], 0.0);  // yx, zx, zy of the block are never written
  }
}

TEST(MixedDerivativeKernels, SidesByParentAndBlock) {
  EXPECT_EQ(first_derivative_side(1, 77)->block_letters, "P");  // an s parent: any block is p
  EXPECT_EQ(first_derivative_side(4, 1)->parent_letters, "P");  // split sp: s from the p part
  EXPECT_EQ(first_derivative_side(4, 3)->parent_letters, "S");
  EXPECT_EQ(first_derivative_side(6, 99)->block_letters, "F");
  EXPECT_EQ(first_derivative_side(10, 15), nullptr);
  for (const FirstDerivativeTerm& t : first_derivative_side(4, 3)->terms) EXPECT_EQ(t.parent, 0);
  for (const FirstDerivativeTerm& t : first_derivative_side(4, 6)->terms) EXPECT_GE(t.parent, 1);
}

}  // namespace
}  // namespace torvex
