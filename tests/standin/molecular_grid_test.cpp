// The stand-in's molecular grid: its quadrature against closed-form Gaussian integrals, its blocks
// and the grid block file's record.

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(MolecularGrid, BlocksAreFullCompactAndGroupedByAtom) {
  // Eight waters: blocks of up to 128 points and 30 groups, each group one atom's points, and no
  // atom twice in a block.
  std::vector<GridAtom> cluster;
  for (int k = 0; k < 8; ++k) {
    const double x = 5.4 * (k % 2) + 0.1 * k, y = 5.6 * ((k / 2) % 2), z = 5.5 * (k / 4);
    for (const GridAtom& a : water)
      cluster.push_back({a.atomic_number, {a.r[0] + x, a.r[1] + y, a.r[2] + z}});
  }
  const std::vector<GridBlock> blocks = molecular_grid(cluster, GridQuality::medium);
  std::size_t points = 0, full = 0;
  std::vector<double> extents;
  for (const GridBlock& block : blocks) {
    ASSERT_GE(block.npts, 1);
    ASSERT_LE(block.npts, grid_block_points);
    ASSERT_GE(block.ngroup, 1);
    ASSERT_LE(block.ngroup, grid_block_groups);
    EXPECT_EQ(block.last[static_cast<std::size_t>(block.ngroup - 1)], block.npts);
    for (std::size_t d = 0; d < static_cast<std::size_t>(block.ngroup); ++d) {
      EXPECT_GE(block.atom[d], 1);
      EXPECT_LE(block.atom[d], static_cast<int>(cluster.size()));
      if (d > 0) {
        EXPECT_GT(block.last[d], block.last[d - 1]);
        EXPECT_GT(block.atom[d], block.atom[d - 1]);
      }
    }
    double extent = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(block.npts); ++k) {
      EXPECT_GT(block.w[k], 0.0);
      for (std::size_t l = 0; l < k; ++l)
        extent = std::max(
            extent, std::hypot(block.x[k] - block.x[l], block.y[k] - block.y[l], block.z[k] - block.z[l]));
    }
    extents.push_back(extent);
    points += static_cast<std::size_t>(block.npts);
    full += block.npts == grid_block_points;
  }
  // Halving at multiples of 128 leaves at most one short block per cut.
  EXPECT_GE(full, 3 * blocks.size() / 4);
  const double per_atom = static_cast<double>(points) / static_cast<double>(cluster.size());
  EXPECT_LE(per_atom, 3800);  // the pruned medium grid: about 3,640 an atom
  // Compact: half of the blocks span less than 3 bohr at 2,870 points an atom, and a block's span
  // grows as the cube root of the volume that one point stands for.
  std::nth_element(extents.begin(), extents.begin() + static_cast<std::ptrdiff_t>(extents.size() / 2),
                   extents.end());
  EXPECT_LT(extents[extents.size() / 2], 3.0 * std::cbrt(2870 / per_atom));
}

TEST(MolecularGrid, EverySphereHasOutwardRegionsToInfinityOfDegreesThatHaveRules) {
  // Hydrogen, oxygen and sulfur stand for the three element rows of the size tables.
  for (GridQuality quality : {GridQuality::coarse, GridQuality::medium, GridQuality::fine}) {
    for (int z : {1, 8, 16}) {
      const SphereRule rule = sphere_rule(quality, z);
      EXPECT_GE(rule.radial, 20);
      double end = 0;
      std::size_t used = 0;
      while (used < rule.regions.size() && rule.regions[used].degree > 0) {
        const AngularRegion& region = rule.regions[used++];
        EXPECT_GT(region.end, end) << static_cast<int>(quality) << " Z " << z;
        end = region.end;
        // The degree is that of a rule the grid has, not one it rounds up.
        const std::span<const int> octahedral = octahedral_degrees();
        EXPECT_TRUE(region.degree > octahedral.back() ||
                    std::find(octahedral.begin(), octahedral.end(), region.degree) != octahedral.end())
            << region.degree;
        EXPECT_EQ(rule.degree_at(std::nextafter(end, 0.0)), region.degree);
      }
      EXPECT_EQ(end, HUGE_VAL) << static_cast<int>(quality) << " Z " << z;
    }
  }
  // A shell on a boundary belongs to the region outside it.
  const SphereRule oxygen = sphere_rule(GridQuality::medium, 8);
  EXPECT_EQ(oxygen.degree_at(oxygen.regions[0].end), oxygen.regions[1].degree);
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
