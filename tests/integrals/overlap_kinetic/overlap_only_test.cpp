#include "integrals/overlap_kinetic/overlap_only.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/output_capture.hpp"
#include "support/overlap_kinetic_reference.hpp"

namespace torvex {
namespace {

struct ShellSpec {
  int l;
  std::vector<double> exponents;
  std::vector<double> coefficients;  // of normalised primitives
};

// Three atoms off the axes with s, p, an sp pair, d, f and (optionally) g blocks, contracted
// differently on each atom; the same blocks on both sides.
struct Fixture {
  std::vector<std::array<double, 3>> coordinates{{0.1, -0.2, 0.3}, {1.0, 0.7, -0.9}, {-0.8, 1.3, 0.5}};
  ComponentTables components = standard_component_tables();
  OverlapShellList list;
  std::vector<reference::Shell> shells;  // in function order
  int nbf = 0;

  explicit Fixture(bool with_g) {
    list.a.reset(3);
    for (int atom = 0; atom < 3; ++atom) {
      const double s = 1.0 + 0.3 * atom;
      std::vector<ShellSpec> requests{
          {0, {18.7 * s, 2.8 * s, 0.61 * s}, {0.15, 0.53, 0.44}},
          {1, {4.1 * s, 0.9 * s}, {0.38, 0.72}},
          {0, {1.7 * s, 0.35 * s}, {-0.2, 1.05}},
          {1, {1.7 * s, 0.35 * s}, {0.4, 0.7}},
          {2, {2.2 * s, 0.55 * s}, {0.6, 0.5}},
          {3, {1.1 * s}, {1.0}},
      };
      if (with_g) requests.push_back({4, {0.8 * s}, {1.0}});
      int slot = 0;
      for (const ShellSpec& request : requests) {
        list.a.blocks[atom].push_back(
            {slot, slot + static_cast<int>(request.exponents.size()) - 1, request.l, nbf});
        reference::Shell shell;
        shell.centre = coordinates[static_cast<std::size_t>(atom)];
        const ComponentClass& cc = components[static_cast<std::size_t>(request.l)];
        for (int c = 0; c < cc.count; ++c) shell.components.push_back(cc.powers[static_cast<std::size_t>(c)]);
        for (std::size_t p = 0; p < request.exponents.size(); ++p) {
          const double coefficient =
              request.coefficients[p] * reference::primitive_norm(request.l, request.exponents[p]);
          list.a.exponents[atom][static_cast<std::size_t>(slot)] = request.exponents[p];
          list.a.coefficients[atom][static_cast<std::size_t>(slot)] = coefficient;
          shell.exponents.push_back(request.exponents[p]);
          shell.coefficients.push_back(coefficient);
          ++slot;
        }
        shells.push_back(shell);
        nbf += cc.count;
      }
    }
    list.b = list.a;
  }

  OverlapKineticInput input(std::int64_t memory_words) const {
    OverlapKineticSettings settings;
    settings.memory_words = memory_words;
    return {list, coordinates, components, settings};
  }
};

double max_deviation(const std::vector<double>& got, const std::vector<double>& want) {
  double worst = 0;
  for (std::size_t k = 0; k < got.size(); ++k) worst = std::max(worst, std::abs(got[k] - want[k]));
  return worst;
}

// The overlap-only path gives S of the plain formulas for every pair of s..g blocks on one and two
// centres, at the smallest batch, a middling and a large one; and S of OLKE.
TEST(OverlapOnly, EqualsTheOverlapMatrix) {
  const Fixture f(true);
  const reference::Matrices want = reference::contracted_matrices(f.shells);
  const int n = f.nbf;
  std::vector<double> olke_s(static_cast<std::size_t>(n * n), 0.0), olke_t = olke_s;
  OLKE(f.input(20'000), MatrixView(olke_s.data(), n, n), MatrixView(olke_t.data(), n, n), {0, 2}, {0, 2},
       false);
  for (std::int64_t memory : {std::int64_t{1}, std::int64_t{20'000}, std::int64_t{5'000'000}}) {
    SCOPED_TRACE(memory);
    std::vector<double> s(static_cast<std::size_t>(n * n), 0.0);
    OLONLY(f.input(memory), MatrixView(s.data(), n, n), {0, 2}, {0, 2});
    EXPECT_LT(max_deviation(s, want.overlap), 1e-12);
    EXPECT_LT(max_deviation(s, olke_s), 1e-13);
  }
}

// Rows of one atom against the columns of the same or another atom: only that block of S is
// assigned.
TEST(OverlapOnly, AtomRangesSelectTheBlock) {
  const Fixture f(true);
  const reference::Matrices want = reference::contracted_matrices(f.shells);
  const int n = f.nbf, per_atom = n / 3;
  for (int columns_atom : {0, 1}) {
    std::vector<double> s(static_cast<std::size_t>(n * n), -7.0);
    OLONLY(f.input(20'000), MatrixView(s.data(), n, n), {1, 1}, {columns_atom, columns_atom});
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const bool inside = i / per_atom == 1 && j / per_atom == columns_atom;
        const double got = s[static_cast<std::size_t>(i + n * j)];
        const double reference = want.overlap[static_cast<std::size_t>(i + n * j)];
        // One-centre class pairs of odd parity vanish and are not computed: they keep the caller's value.
        if (!inside) {
          ASSERT_EQ(got, -7.0) << i << ", " << j;
        } else if (!(got == -7.0 && columns_atom == 1 && std::abs(reference) < 1e-15)) {
          ASSERT_NEAR(got, reference, 1e-12) << i << ", " << j;
        }
      }
    }
  }
}

// The plain sum over primitive pairs adds the same S into the matrix (up to f on side b).
TEST(OverlapOnly, PlainSumAddsTheOverlap) {
  const Fixture f(false);
  const reference::Matrices want = reference::contracted_matrices(f.shells);
  const int n = f.nbf;
  std::vector<double> s(static_cast<std::size_t>(n * n), 1.0);
  TESTOL(f.input(1), MatrixView(s.data(), n, n));
  for (double& x : s) x -= 1.0;
  EXPECT_LT(max_deviation(s, want.overlap), 1e-12);
}

class OneDimensionalOverlap : public torvex::testing::OutputTest {
 protected:
  void SetUp() override {
    close_all_units();  // the output may still be open where an earlier test printed a stop
    OutputTest::SetUp();
  }
};

// The factor against a direct sum over the expansion of (x-A)^la (x-B)^lb about P, and the stop
// outside la 0..5, lb 0..3.
TEST_F(OneDimensionalOverlap, FactorAndItsLimits) {
  const double pa = 0.37, pb = -0.81, s = 0.29;
  EXPECT_NEAR(CVLPX(2, 0, pa, pb, s), pa * pa + s / 2, 1e-15);
  EXPECT_NEAR(CVLPX(0, 2, pa, pb, s), pb * pb + s / 2, 1e-15);
  EXPECT_NEAR(CVLPX(1, 1, pa, pb, s), pa * pb + s / 2, 1e-15);
  // <x^4> of a Gaussian about its centre: 3 (s/2)^2.
  EXPECT_NEAR(CVLPX(4, 0, 0.0, 0.0, s), 3 * s * s / 4, 1e-15);
  EXPECT_NEAR(CVLPX(5, 3, 0.0, 0.0, s), 105 * std::pow(s / 2, 4), 1e-15);
  const std::string text = fatal_output([&] { CVLPX(2, 4, pa, pb, s); });
  EXPECT_NE(text.find("    2    4        0.3700000       -0.8100000        0.2900000 ERROR IN OVLAP"),
            std::string::npos)
      << text;
}

TEST(OverlapOnly, HalfInverses) {
  std::vector<double> a{2.0, 0.25}, b{4.0, 1.0};
  OVERZ(a, b);
  EXPECT_EQ(a, (std::vector<double>{0.25, 2.0}));
  EXPECT_EQ(b, (std::vector<double>{0.125, 0.5}));
}

}  // namespace
}  // namespace torvex
