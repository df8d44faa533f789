#include "integrals/potential/frame_rotation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "diatomic_fixture.hpp"
#include "runtime/capture.hpp"
#include "support/expect_fatal.hpp"

namespace torvex::test {
namespace {

using Vector = std::array<double, 3>;

const CartesianComponents& components() {
  static const CartesianComponents c = package_components();
  return c;
}

constexpr int block_types[] = {1, 3, 4, 6, 10, 15};

/// The functions of a block type at a point without their radial factor: N_c x^a y^b z^c for
/// each component (an sp block: 1, x, y, z).
std::vector<double> functions(int type, const Vector& r) {
  if (type == 4) return {1.0, r[0], r[1], r[2]};
  const int l = type == 1 ? 0 : type == 3 ? 1 : type == 6 ? 2 : type == 10 ? 3 : 4;
  std::vector<double> v;
  for (int c = 0; c < cartesian_count(l); ++c) {
    const auto& e = components().exponents[l][c];
    v.push_back(components().norm[l][c] * std::pow(r[0], e[0]) * std::pow(r[1], e[1]) * std::pow(r[2], e[2]));
  }
  return v;
}

/// x' = R x.
Vector to_bond(const std::array<double, 9>& R, const Vector& x) {
  Vector y{};
  for (int k = 0; k < 3; ++k)
    for (int d = 0; d < 3; ++d) y[k] += R[k + 3 * d] * x[d];
  return y;
}

std::vector<double> outer(const std::vector<double>& u, const std::vector<double>& v) {
  std::vector<double> a(u.size() * v.size());
  for (std::size_t k = 0; k < v.size(); ++k)
    for (std::size_t h = 0; h < u.size(); ++h) a[h + u.size() * k] = u[h] * v[k];
  return a;
}

std::vector<double> random_values(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

class FrameRotation : public ::testing::Test {
 protected:
  Vector from{0.3, -0.4, 0.9}, to{1.4, 0.6, -0.5};
  PairRotation rotation = bond_rotation(from, to, components());
};

// A product of bond-frame functions at two points, f'(r1) f'(r2)^T, must come back as the product
// of the molecular-frame functions: the integral rotation of every pair of s, p, sp, d, f and g
// blocks (the d, f and g matrices are the inverse transpose of the function transform).
TEST_F(FrameRotation, BondFrameProductsComeBackToTheMolecularFrame) {
  const Vector r1{0.7, -1.1, 0.4}, r2{-0.3, 0.5, 1.6};
  for (int mi : block_types) {
    for (int mj : block_types) {
      std::vector<double> a =
          outer(functions(mi, to_bond(rotation.p, r1)), functions(mj, to_bond(rotation.p, r2)));
      DF2MFBL(mi, mj, a, rotation);
      const std::vector<double> expected = outer(functions(mi, r1), functions(mj, r2));
      for (std::size_t e = 0; e < a.size(); ++e)
        ASSERT_NEAR(a[e], expected[e], 1e-12 * (1.0 + std::abs(expected[e]))) << mi << "," << mj << " " << e;
    }
  }
}

// A density taken to the bond frame pairs with the bond-frame integrals as the molecular density
// with the rotated integrals: sum D' a' = sum D (DF2MFBL a'). For p and sp blocks the two
// rotations are inverse to each other.
TEST_F(FrameRotation, DensityRotationPairsWithTheIntegralRotation) {
  std::mt19937 rng(5);
  for (int mi : block_types) {
    for (int mj : block_types) {
      const std::size_t n = static_cast<std::size_t>(mi) * mj;
      const std::vector<double> density = random_values(n, rng), bond_integrals = random_values(n, rng);
      std::vector<double> d = density, a = bond_integrals;
      MF2DFBL(mi, mj, d, rotation);
      DF2MFBL(mi, mj, a, rotation);
      double bond = 0.0, molecular = 0.0;
      for (std::size_t e = 0; e < n; ++e) {
        bond += d[e] * bond_integrals[e];
        molecular += density[e] * a[e];
      }
      EXPECT_NEAR(bond, molecular, 1e-12 * n) << mi << "," << mj;
      if ((mi == 3 || mi == 4) && (mj == 3 || mj == 4)) {
        DF2MFBL(mi, mj, d, rotation);
        for (std::size_t e = 0; e < n; ++e) EXPECT_NEAR(d[e], density[e], 1e-14) << mi << "," << mj;
      }
    }
  }
  // s with s passes through, and the s column of an sp block is not rotated.
  std::vector<double> ss{0.37};
  DF2MFBL(1, 1, ss, rotation);
  EXPECT_EQ(ss[0], 0.37);
  std::vector<double> psp = random_values(12, rng), expected(12, 0.0);
  for (int k = 0; k < 4; ++k)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) expected[a + 3 * k] += rotation.p[b + 3 * a] * psp[b + 3 * k];  // R^T a
  for (int a = 0; a < 3; ++a) {
    std::array<double, 3> row{expected[a + 3], expected[a + 6], expected[a + 9]};
    for (int k = 0; k < 3; ++k) {
      expected[a + 3 * (k + 1)] = 0.0;
      for (int b = 0; b < 3; ++b) expected[a + 3 * (k + 1)] += row[b] * rotation.p[b + 3 * k];  // . R
    }
  }
  DF2MFBL(3, 4, psp, rotation);
  for (int e = 0; e < 12; ++e) EXPECT_NEAR(psp[e], expected[e], 1e-14) << e;
}

// The row and vector forms apply the same transforms as a block of one row: GXBTM and GXBTMI as
// DF2MFBL(1, mi), GXBTD and VXBTD as MF2DFBL(1, mi). Rows beyond n are not touched.
TEST_F(FrameRotation, RowAndVectorFormsMatchTheBlockForm) {
  std::mt19937 rng(9);
  constexpr int n = 3, ld = 5;
  for (int mi : block_types) {
    const std::vector<double> in = random_values(static_cast<std::size_t>(ld) * mi, rng);
    const std::vector<double> start = random_values(static_cast<std::size_t>(ld) * mi, rng);
    std::vector<double> bond = start, molecular = start, added = start;
    const ConstMatrixView iv(in.data(), n, mi, ld);
    GXBTD(mi, iv, MatrixView(bond.data(), n, mi, ld), rotation);
    GXBTM(mi, iv, MatrixView(molecular.data(), n, mi, ld), rotation);
    GXBTMI(mi, iv, MatrixView(added.data(), n, mi, ld), rotation);
    for (int r = 0; r < ld; ++r) {
      std::vector<double> row(mi), to_bond_row(mi), to_molecular_row(mi);
      for (int c = 0; c < mi; ++c) row[c] = in[r + ld * c];
      to_bond_row = to_molecular_row = row;
      MF2DFBL(1, mi, to_bond_row, rotation);
      DF2MFBL(1, mi, to_molecular_row, rotation);
      std::vector<double> v(mi);
      VXBTD(mi, v, row, rotation);
      for (int c = 0; c < mi; ++c) {
        const std::size_t e = r + ld * c;
        EXPECT_NEAR(v[c], to_bond_row[c], 1e-14);
        if (r < n) {
          EXPECT_NEAR(bond[e], to_bond_row[c], 1e-14) << mi;
          EXPECT_NEAR(molecular[e], to_molecular_row[c], 1e-14) << mi;
          EXPECT_NEAR(added[e], start[e] + to_molecular_row[c], 1e-14) << mi;
        } else {
          EXPECT_EQ(bond[e], start[e]);
          EXPECT_EQ(molecular[e], start[e]);
          EXPECT_EQ(added[e], start[e]);
        }
      }
    }
  }
  // p rows to the bond frame and back are unchanged.
  const std::vector<double> p = random_values(9, rng);
  std::vector<double> there(9), back(9);
  GXBTD(3, ConstMatrixView(p.data(), 3, 3), MatrixView(there.data(), 3, 3), rotation);
  GXBTM(3, ConstMatrixView(there.data(), 3, 3), MatrixView(back.data(), 3, 3), rotation);
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(back[e], p[e], 1e-15);
}

// R from the bond vector: the axes and the two cases of a bond along z; any bond vector gives a
// proper rotation with the bond as third row and no z in the second.
TEST(BondRotation, FollowsTheBondVector) {
  const double h = 1.0 / std::sqrt(2.0);
  struct Case {
    Vector v;
    std::array<double, 9> rows;  // row by row
  };
  const Case cases[] = {
      {{0.0, 0.0, 2.5}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {{0.0, 0.0, -0.5}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
      {{1.0, 1.0, 0.0}, {0, 0, -1, -h, h, 0, h, h, 0}},
  };
  for (const Case& c : cases) {
    const auto R = SETPROT1(c.v, 0);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(R[r + 3 * k], c.rows[3 * r + k], 1e-15) << r << "," << k;
  }
  const Vector v{-0.7, 1.3, 0.4};
  const auto R = SETPROT1(v, 0);
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int d = 0; d < 3; ++d) EXPECT_NEAR(R[2 + 3 * d], v[d] / length, 1e-15);
  EXPECT_EQ(R[1 + 3 * 2], 0.0);
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      double dot = 0.0;
      for (int d = 0; d < 3; ++d) dot += R[a + 3 * d] * R[b + 3 * d];
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-15);
    }
  }
  const double det = R[0] * (R[4] * R[8] - R[7] * R[5]) - R[3] * (R[1] * R[8] - R[7] * R[2]) +
                     R[6] * (R[1] * R[5] - R[4] * R[2]);
  EXPECT_NEAR(det, 1.0, 1e-15);
}

TEST(BondRotation, PrintsAndRefusesTheZeroVector) {
  testing::CapturedOutput captured;
  SETPROT1({1.0, 1.0, 0.0}, 2);
  EXPECT_FATAL(SETPROT1({0.0, 0.0, 0.0}, 0));
  const auto lines = captured.output();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "  transformation for p shell ");
  EXPECT_EQ(lines[1], "   1 0.0000 0.0000-1.0000");
  EXPECT_EQ(lines[3], "   3 0.7071 0.7071 0.0000");
  bool found = false;
  for (const auto& line : lines) found = found || line == "  bummer setprot1 ";
  EXPECT_TRUE(found);
}

// A block type outside s, p, sp, d, f and g stops each routine with its own line on standard
// output.
TEST_F(FrameRotation, UnknownBlockTypesStop) {
  std::vector<double> block(64, 0.0), v(8, 0.0);
  const ConstMatrixView in(block.data(), 2, 5, 2);
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {" bad angular momentum in df2mfbl, mi= ", [&] { DF2MFBL(5, 3, block, rotation); }},
      {" bad angular momentum in df2mfbl, mj= ", [&] { DF2MFBL(3, 5, block, rotation); }},
      {" bad angular momentum in mf2dfbl, mi= ", [&] { MF2DFBL(5, 1, block, rotation); }},
      {" bad angular momentum in mf2dfbl, mj= ", [&] { MF2DFBL(1, 5, block, rotation); }},
      {" bad angular momentum in gxbtd, mi= ",
       [&] { GXBTD(5, in, MatrixView(v.data(), 1, 5, 1), rotation); }},
      {" bad angular momentum in gxbtm, mi= ",
       [&] { GXBTM(5, in, MatrixView(v.data(), 1, 5, 1), rotation); }},
      {" bad angular momentum in gxbtmi, mi= ",
       [&] { GXBTMI(5, in, MatrixView(v.data(), 1, 5, 1), rotation); }},
      {" bad angular momentum in vxbtd, mi= ", [&] { VXBTD(5, v, block, rotation); }},
  };
  for (const auto& [text, call] : cases) {
    testing::CapturedOutput captured;
    EXPECT_FATAL(call());
    const std::string expected = " " + text + "           5";  // list-directed: a blank first
    bool found = false;
    for (const auto& line : captured.output()) found = found || line == expected;
    EXPECT_TRUE(found) << expected;
  }
}

}  // namespace
}  // namespace torvex::test
