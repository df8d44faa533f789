// The stand-in's molecular grid: its quadrature against closed-form Gaussian integrals, its blocks
// and the grid block file's record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "standin/molecular_grid.hpp"

namespace torvex::standin {
namespace {

// Water off the axes (bohr).
const std::vector<GridAtom> water{{8, {0.1, -0.2, 0.3}}, {1, {1.55, 1.02, 0.41}}, {1, {-1.62, 1.13, -0.24}}};

// The grid sum of exp(-a |r - A|^2) exp(-b |r - B|^2).
double grid_product(const std::vector<GridBlock>& blocks, double a, const std::array<double, 3>& A, double b,
                    const std::array<double, 3>& B) {
  double sum = 0;
  for (const GridBlock& block : blocks) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(block.npts); ++k) {
      const double ra =
          std::pow(block.x[k] - A[0], 2) + std::pow(block.y[k] - A[1], 2) + std::pow(block.z[k] - A[2], 2);
      const double rb =
          std::pow(block.x[k] - B[0], 2) + std::pow(block.y[k] - B[1], 2) + std::pow(block.z[k] - B[2], 2);
      sum += block.w[k] * std::exp(-a * ra - b * rb);
    }
  }
  return sum;
}

double exact_product(double a, const std::array<double, 3>& A, double b, const std::array<double, 3>& B) {
  const double r2 = std::pow(A[0] - B[0], 2) + std::pow(A[1] - B[1], 2) + std::pow(A[2] - B[2], 2);
  return std::pow(std::numbers::pi / (a + b), 1.5) * std::exp(-a * b / (a + b) * r2);
}

TEST(MolecularGrid, IntegratesGaussianProductsOnAndBetweenTheAtoms) {
  // One- and two-centre products of tight, valence and diffuse exponents; the relative error
  // shrinks with the quality.
  struct Case {
    GridQuality quality;
    double tolerance;
  };
  for (const Case c :
       {Case{GridQuality::coarse, 1e-3}, Case{GridQuality::medium, 1e-4}, Case{GridQuality::fine, 1e-5}}) {
    const std::vector<GridBlock> blocks = molecular_grid(water, c.quality);
    for (const auto& [i, j] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{0, 1}, std::pair{1, 2}}) {
      for (const auto& [a, b] : {std::pair{0.3, 0.3}, std::pair{1.0, 0.5}, std::pair{8.0, 0.8}}) {
        const auto& A = water[static_cast<std::size_t>(i)].r;
        const auto& B = water[static_cast<std::size_t>(j)].r;
        const double exact = exact_product(a, A, b, B);
        EXPECT_NEAR(grid_product(blocks, a, A, b, B) / exact, 1.0, c.tolerance)
            << static_cast<int>(c.quality) << " atoms " << i << j << " exponents " << a << " " << b;
      }
    }
  }
}

TEST(MolecularGrid, BlocksHoldAtMost128PointsOfOneAtomAsOneGroup) {
  const std::vector<GridBlock> blocks = molecular_grid(water, GridQuality::coarse);
  ASSERT_FALSE(blocks.empty());
  int previous_atom = 1;
  for (const GridBlock& block : blocks) {
    EXPECT_GE(block.npts, 1);
    EXPECT_LE(block.npts, grid_block_points);
    EXPECT_EQ(block.ngroup, 1);
    EXPECT_EQ(block.last[0], block.npts);
    EXPECT_GE(block.atom[0], previous_atom);  // atom by atom
    previous_atom = block.atom[0];
    for (std::size_t k = 0; k < static_cast<std::size_t>(block.npts); ++k) EXPECT_GT(block.w[k], 0.0);
  }
  EXPECT_EQ(previous_atom, 3);
}

TEST(MolecularGrid, RecordHoldsTheFieldsInFileOrder) {
  GridBlock block;
  block.npts = 2;
  block.x[0] = 1.5;
  block.w[1] = 0.25;
  block.ngroup = 1;
  block.last[0] = 2;
  block.atom[0] = 3;
  const std::vector<std::byte> record = grid_block_record(block);
  ASSERT_EQ(record.size(), 4344U);
  auto int_at = [&](std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, record.data() + at, 4);
    return value;
  };
  auto real_at = [&](std::size_t at) {
    double value = 0;
    std::memcpy(&value, record.data() + at, 8);
    return value;
  };
  EXPECT_EQ(int_at(0), 2);
  EXPECT_EQ(real_at(4), 1.5);                   // x(1)
  EXPECT_EQ(real_at(4 + 8 * (384 + 1)), 0.25);  // w(2)
  EXPECT_EQ(int_at(4 + 4096), 1);               // ngroup
  EXPECT_EQ(int_at(4 + 4096 + 4), 2);           // last(1)
  EXPECT_EQ(int_at(4 + 4096 + 4 + 120), 3);     // atom(1)
}

}  // namespace
}  // namespace torvex::standin
