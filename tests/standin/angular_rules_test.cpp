// The sphere rules of the molecular grid against the closed-form integrals of monomials over the
// sphere, and the radial shells against Gaussian moments.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "standin/angular_rules.hpp"
#include "standin/molecular_grid.hpp"

namespace torvex::standin {
namespace {

// int x^a y^b z^c dOmega: 0 unless every power is even, else
// 2 Gamma((a+1)/2) Gamma((b+1)/2) Gamma((c+1)/2) / Gamma((a+b+c+3)/2).
double sphere_monomial(int a, int b, int c) {
  if (a % 2 != 0 || b % 2 != 0 || c % 2 != 0) return 0;
  return 2 * std::tgamma((a + 1) / 2.0) * std::tgamma((b + 1) / 2.0) * std::tgamma((c + 1) / 2.0) /
         std::tgamma((a + b + c + 3) / 2.0);
}

// The largest miss of the rule over every monomial of degree up to `degree`. Every harmonic of a
// degree is a combination of the monomials of that degree, so this is the harmonics' test too.
double largest_miss(const AngularRule& rule, int degree) {
  double largest = 0;
  for (int a = 0; a <= degree; ++a)
    for (int b = 0; a + b <= degree; ++b)
      for (int c = 0; a + b + c <= degree; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < rule.weights.size(); ++k) {
          const auto& d = rule.directions[k];
          sum += rule.weights[k] * std::pow(d[0], a) * std::pow(d[1], b) * std::pow(d[2], c);
        }
        largest = std::max(largest, std::abs(sum - sphere_monomial(a, b, c)));
      }
  return largest;
}

TEST(AngularRules, OctahedralRulesIntegrateEveryHarmonicOfTheirDegree) {
  ASSERT_FALSE(octahedral_degrees().empty());
  for (int degree : octahedral_degrees()) {
    const AngularRule& rule = angular_rule(degree);
    EXPECT_EQ(rule.degree, degree);
    EXPECT_LT(largest_miss(rule, degree), 1e-13) << degree;
    // Not one degree more: the harmonics of the next even degree are missed.
    EXPECT_GT(largest_miss(rule, degree + 1 + degree % 2), 1e-10) << degree;
    for (std::size_t k = 0; k < rule.weights.size(); ++k) {
      EXPECT_GT(rule.weights[k], 0.0);
      const auto& d = rule.directions[k];
      EXPECT_NEAR(std::hypot(d[0], d[1], d[2]), 1.0, 1e-15);
    }
    // Fewer points than the product rule of the same degree, about (L + 1)^2 / 3 of them.
    EXPECT_LT(rule.weights.size(), product_rule(degree).weights.size()) << degree;
  }
}

TEST(AngularRules, ProductRulesServeTheDegreesBeyond) {
  const int beyond = octahedral_degrees().back() + 2;
  for (int degree : {3, 8, beyond}) {
    const AngularRule rule = product_rule(degree);
    EXPECT_LT(largest_miss(rule, degree), 1e-13) << degree;
  }
  EXPECT_EQ(angular_rule(beyond).weights.size(), product_rule(beyond).weights.size());
  // A degree between two octahedral rules takes the higher one.
  EXPECT_EQ(angular_rule(octahedral_degrees()[1] - 1).degree, octahedral_degrees()[1]);
}

TEST(AngularRules, AnUnsolvableStartIsRefused) {
  // At degree 13 these orbits solve the equations only with a negative weight.
  EXPECT_THROW(solve_octahedral_rule({.degree = 13, .edges = true, .diagonal = {0.28}, .planar = {0.4}}),
               std::runtime_error);
  // An orbit off the sphere.
  EXPECT_THROW(solve_octahedral_rule({.degree = 11, .edges = true, .diagonal = {0.9}}), std::runtime_error);
}

TEST(RadialShells, IntegrateGaussianMomentsFromTheCoreToTheTail) {
  // The valence exponents to the inner shells' (the tightest core functions have their own
  // corrections in the build).
  // int_0^inf r^(2+k) exp(-a r^2) dr = Gamma((3 + k) / 2) / (2 a^((3 + k) / 2)).
  const std::vector<RadialShell> shells = radial_shells(40, 1.0);
  ASSERT_EQ(shells.size(), 40U);
  for (std::size_t i = 1; i < shells.size(); ++i) EXPECT_GT(shells[i].r, shells[i - 1].r);
  for (double a : {0.1, 0.5, 3.0, 20.0, 300.0})
    for (int k : {0, 2}) {
      double sum = 0;
      for (const RadialShell& s : shells) sum += s.weight * std::pow(s.r, k) * std::exp(-a * s.r * s.r);
      const double exact = std::tgamma((3 + k) / 2.0) / (2 * std::pow(a, (3 + k) / 2.0));
      EXPECT_NEAR(sum / exact, 1.0, 1e-5) << a << " " << k;
    }
}

}  // namespace
}  // namespace torvex::standin
