#include <gtest/gtest.h>

#include <cmath>

#include "hessian_fixture.hpp"
#include "programs/hessian/der2nda.hpp"
#include "runtime/work_array.hpp"
#include "storage/work_files.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using hessian_testing::case_job;
using hessian_testing::densities;
using hessian_testing::ExactEnergy;
using hessian_testing::made_up_orbitals;

using Der2ndaTest = testing::OutputTest;

// Water in 6-31G** (s, sp, d on O; s, p on H) moved off its symmetry, an open-shell state of four
// doubly and one singly occupied orbitals with a made-up Lagrangian: the Hessian is that of
// tr P (T + V) - tr W S by differences of exact energies at fixed P and W.
TEST_F(Der2ndaTest, OpenShellHessianMatchesDifferencesOfExactIntegrals) {
  auto job = case_job("water");
  job->atom_geometry.xyz(2, 1) += 0.11;
  job->atom_geometry.xyz(2, 2) -= 0.07;
  job->atom_geometry.xyz(3, 3) += 0.13;
  const int nbf = job->sizes.nbf, nocc = 5, natoms = job->sizes.natoms;
  job->orbital_counts.occupied = nocc;
  job->zmatrix_state.deriv_shell_count = 2;
  for (int k = 1; k <= nocc; ++k) job->zmatrix_state.deriv_shell_tables(k) = k < nocc ? 1 : 2;
  job->shell_coupling.f(1) = 1.0;
  job->shell_coupling.f(2) = 0.5;
  const auto c = made_up_orbitals(nbf, nocc, 7);
  std::vector<double> l(nocc * nocc);
  for (int i = 0; i < nocc; ++i)
    for (int j = 0; j <= i; ++j)
      l[i + nocc * j] = l[j + nocc * i] = -1.0 / (1 + i + j) + (i == j ? -0.3 * i : 0.0);
  const std::vector<double> f{1, 1, 1, 1, 0.5};
  const ExactEnergy energy(*job, densities(nbf, nocc, c, f, l));

  const auto h =
      one_electron_hessian(*job, ConstMatrixView(c.data(), nbf, nocc), ConstMatrixView(l.data(), nocc, nocc));
  for (int i = 0; i < 3 * natoms; ++i)
    for (int j = 0; j <= i; ++j) {
      const double expected = energy.second_derivative(i, j, 4e-4);
      EXPECT_NEAR((*h)(i, j), expected, 4e-6 * std::max(1.0, std::abs(expected))) << i << ", " << j;
      EXPECT_EQ((*h)(i, j), (*h)(j, i));
    }
  EXPECT_EQ(live_work_arrays(), 0);
}

// At fixed densities the energy does not change when the whole molecule moves: every row of the
// one-electron Hessian sums to zero over the atoms, direction by direction.
TEST_F(Der2ndaTest, ClosedShellHessianIsTranslationallyInvariant) {
  auto job = case_job("formaldehyde");
  job->atom_geometry.xyz(3, 2) += 0.2;
  const int nbf = job->sizes.nbf, nocc = 8, natoms = job->sizes.natoms;
  job->orbital_counts.occupied = nocc;
  for (int k = 1; k <= nocc; ++k) job->orbital_energies.values(k) = -2.0 + 0.2 * k;
  const auto c = made_up_orbitals(nbf, nocc, 11);
  const auto h = one_electron_hessian(*job, ConstMatrixView(c.data(), nbf, nocc));
  double largest = 0;
  for (int i = 0; i < 3 * natoms; ++i) {
    for (int v = 0; v < 3; ++v) {
      double sum = 0;
      for (int b = 0; b < natoms; ++b) sum += (*h)(i, 3 * b + v);
      EXPECT_NEAR(sum, 0.0, 1e-6) << "row " << i << " direction " << v;
    }
    largest = std::max(largest, std::abs((*h)(i, i)));
  }
  EXPECT_GT(largest, 1.0);
  // What the run leaves in the job: the potential cut-off at the single-precision 1e-20, the
  // fully-analytic flag off, the second shell set's block counts back at the basis counts.
  EXPECT_EQ(job->keycut_settings(4), static_cast<double>(1.0e-20F));
  EXPECT_EQ(job->jk_mode.fully_analytic, 0);
  EXPECT_EQ(job->shell_table.nsbl2(1), job->shell_table.nsbl(1));
  for (int i = 3 * natoms; i < hessian_dimension; i += 97) EXPECT_EQ((*h)(i, 0), 0.0);
}

// Without the overlap and kinetic integrals only the attraction is left: tr P V by differences.
TEST_F(Der2ndaTest, ZeroIntegralsModeLeavesOutTheOverlapAndKineticTerm) {
  auto job = case_job("water");
  job->atom_geometry.xyz(3, 1) += 0.1;
  const int nbf = job->sizes.nbf, nocc = 3;
  job->orbital_counts.occupied = nocc;
  for (int k = 1; k <= nocc; ++k) job->orbital_energies.values(k) = -1.0 * k;
  job->zero_integrals_mode = 1;
  const auto c = made_up_orbitals(nbf, nocc, 13);
  const auto h = one_electron_hessian(*job, ConstMatrixView(c.data(), nbf, nocc));
  const std::vector<double> l(static_cast<std::size_t>(nocc * nocc), 0.0);
  const ExactEnergy attraction(*job, densities(nbf, nocc, c, {1, 1, 1}, l),
                               hessian_testing::EnergyTerms::attraction_only);
  for (int i = 0; i < 9; i += 2)
    for (int j = 0; j <= i; j += 3) {
      const double expected = attraction.second_derivative(i, j, 4e-4);
      EXPECT_NEAR((*h)(i, j), expected, 4e-6 * std::max(1.0, std::abs(expected))) << i << ", " << j;
    }
}

TEST_F(Der2ndaTest, FShellStopsInTheSecondDerivativeSet) {
  auto job = case_job("hydrogen_sulfide");
  const int nbf = job->sizes.nbf;
  job->orbital_counts.occupied = 1;
  std::vector<double> c(nbf, 0.1);
  const std::string text =
      fatal_output([&] { one_electron_hessian(*job, ConstMatrixView(c.data(), nbf, 1)); });
  EXPECT_NE(text.find(" bad angular momentum in deriv2, mi= "), std::string::npos) << text;
  EXPECT_NE(text.find(" 10"), std::string::npos) << text;
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

TEST_F(Der2ndaTest, TermsArePrintedInOrderAtGradientPrintLevelTwo) {
  const std::vector<std::string> titles{"G(olke )", "G(nai1 )", "G(nai2 )", "G(nai  )"};
  for (int level : {1, 2}) {
    auto job = case_job("water");
    job->print_levels[PrintLevel::gradient] = level;
    const int nbf = job->sizes.nbf, nocc = 2;
    job->orbital_counts.occupied = nocc;
    const auto c = made_up_orbitals(nbf, nocc, 3);
    one_electron_hessian(*job, ConstMatrixView(c.data(), nbf, nocc));
    const std::string text = printed();
    std::size_t at = 0;
    for (const std::string& title : titles) {
      const std::size_t found = text.find(title, at);
      if (level < 2) {
        EXPECT_EQ(text.find(title), std::string::npos) << title;
      } else {
        ASSERT_NE(found, std::string::npos) << title << "\n" << text;
        at = found;
      }
    }
  }
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

// An open-shell run takes its Lagrangian from record 1 of unit 75, as der2a leaves it.
TEST_F(Der2ndaTest, OpenShellReadsTheLagrangianOfUnit75) {
  auto job = case_job("water");
  const int nbf = job->sizes.nbf, nocc = 3;
  job->orbital_counts.occupied = nocc;
  job->zmatrix_state.deriv_shell_count = 2;
  for (int k = 1; k <= nocc; ++k) job->zmatrix_state.deriv_shell_tables(k) = k < nocc ? 1 : 2;
  job->shell_coupling.f(1) = 1.0;
  job->shell_coupling.f(2) = 0.5;
  const auto c = made_up_orbitals(nbf, nocc, 5);
  const std::vector<double> l{-1.0, 0.2, 0.1, 0.2, -0.7, 0.05, 0.1, 0.05, -0.3};
  IOEPSILON(nocc * nocc);
  WRVECD(75, l, 1);
  const auto given =
      one_electron_hessian(*job, ConstMatrixView(c.data(), nbf, nocc), ConstMatrixView(l.data(), nocc, nocc));
  const auto read = one_electron_hessian(*job, ConstMatrixView(c.data(), nbf, nocc));
  EXPECT_EQ(given->values, read->values);
  // With the Lagrangian diagonal and equal to the orbital energies, one SCF shell of occupation 1
  // gives the same Hessian as the closed-shell forms.
  std::vector<double> diagonal(9, 0.0);
  for (int k = 0; k < nocc; ++k)
    diagonal[static_cast<std::size_t>(k * 4)] = job->orbital_energies.values(k + 1) = -0.5 * (k + 1);
  job->shell_coupling.f(2) = 1.0;
  const auto open = one_electron_hessian(*job, ConstMatrixView(c.data(), nbf, nocc),
                                         ConstMatrixView(diagonal.data(), nocc, nocc));
  job->zmatrix_state.deriv_shell_count = 1;
  const auto closed = one_electron_hessian(*job, ConstMatrixView(c.data(), nbf, nocc));
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) EXPECT_NEAR((*open)(i, j), (*closed)(i, j), 1e-10);
}

}  // namespace
}  // namespace torvex
