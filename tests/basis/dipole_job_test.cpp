/*
 * Fills a job's basis tables by hand, runs DIPOLE on them, and compares the stored matrices with
 * those DINTS gives for the same basis written out directly. This tests the passage from job
 * tables to arguments and on to the store; it does not test the integrals themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "basis/dipole.hpp"
#include "support/strip_store_job.hpp"

namespace torvex {
namespace {

class DipoleJob : public testing::StripStoreJob {};

// The job's basis tables reach DINTS as they are stored, and the three matrices land under 26-28.
TEST_F(DipoleJob, StoresTheMatricesOfTheJobsBasis) {
  // Four functions in all: one s and three p.
  prepare(4);
  JobState& job = *job_;
  job.sizes.natoms = 2;
  job.math_constants.norm_const = std::pow(std::numbers::pi, 1.5);
  job.shell_size_tables.component_count(1) = 1;
  job.shell_size_tables.component_count(2) = 3;
  // Angular tables: s, then p as x, y, z; powers stored plus one.
  auto power = [&](int c, int L, int d, int value) {
    // One-based component and shell type, zero-based direction: 153 components by 17 types make
    // the 2601 places of one direction.
    job.angular_tables.cart_exponents(c + 153 * (L - 1) + 2601 * d) = value + 1;
  };
  for (int d = 0; d < 3; ++d) {
    power(1, 1, d, 0);
    for (int c = 1; c <= 3; ++c) power(c, 2, d, c - 1 == d ? 1 : 0);
  }
  job.angular_tables.cart_norm(1) = 1.0;
  for (int c = 1; c <= 3; ++c) job.angular_tables.cart_norm(c + 153) = 1.0;
  // Atom 1: an s (function 0); atom 2: a p (functions 1-3).
  job.basis_indices.nash(1) = 1;
  job.basis_indices.nash(2) = 1;
  job.contraction_tables.l(1, 1) = 1, job.contraction_tables.z(1, 1) = 0.8,
                              job.basis_shell_data.rcoef(1, 1) = 0.9;
  job.contraction_tables.l(1, 2) = 2, job.contraction_tables.z(1, 2) = 1.1,
                              job.basis_shell_data.rcoef(1, 2) = 1.3;
  // The p block starts after the single s function.
  job.basis_shell_data.nfsh(1, 2) = 1;
  const double xyz[2][3] = {{0.1, 0.2, -0.3}, {0.7, -0.4, 0.5}};
  // Coordinates are stored by direction, 200 atoms apart.
  for (int a = 0; a < 2; ++a)
    for (int d = 0; d < 3; ++d) job.atom_geometry.xyz(a + 1 + 200 * d) = xyz[a][d];
  DIPOLE(job);

  // Fields are type, first function, exponent and coefficient, the same numbers as in the tables
  // above.
  const std::vector<PrimitiveShell> s{{1, 0, 0.8, 0.9}}, p{{2, 1, 1.1, 1.3}};
  const std::vector<AtomPrimitives> atoms{{{0.1, 0.2, -0.3}, s}, {{0.7, -0.4, 0.5}, p}};
  const std::vector<std::array<int, 3>> s_powers{{0, 0, 0}}, p_powers{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::vector<double> one{1.0}, ones{1.0, 1.0, 1.0};
  const std::vector<ShellComponents> types{{s_powers, one}, {p_powers, ones}};
  const DipoleMatrices d = DINTS(4, atoms, types, job.math_constants.norm_const);
  // Equality is exact because both sides should come from the same arithmetic on the same input.
  EXPECT_EQ(stored(26, 4), d.x);
  EXPECT_EQ(stored(27, 4), d.y);
  EXPECT_EQ(stored(28, 4), d.z);
  // Element 1 couples the s with the x component of the p; without this check, matrices of zeros
  // on both sides would pass.
  EXPECT_NE(d.x[1], 0.0);
}

}  // namespace
}  // namespace torvex
