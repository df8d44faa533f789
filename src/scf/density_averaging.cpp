/*
 * Replaces the new orbitals in U with the natural orbitals of a blend of two density matrices, one
 * built from U and one from the orbitals stored before. Each of the three entry points copies the
 * occupied columns of U to T, overwrites U with their density, reloads T with the stored orbitals
 * and forms Dold from them. The blend is then negated in U and handed to natural_orbitals. The
 * entry points differ in orbital weights and in how the old share is chosen.
 */
#include "scf/density_averaging.hpp"

#include <algorithm>
#include <cmath>

#include "basis/basis_bookkeeping.hpp"
#include "numerics/blas.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "numerics/single_precision.hpp"
#include "runtime/output.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {
namespace {

/// D = X X^T over the first m columns of X (beta 0), or D += X X^T.
void outer(ConstMatrixView X, int m, MatrixView D, double beta) {
  const int n = static_cast<int>(D.rows());
  if (m <= 0) {
    // With no columns, beta 0 must still clear D, since DAVGDFTAB adds to it next when there are
    // no core orbitals; with beta 1, D stays as it is.
    if (beta == 0.0) zero(D);
    return;
  }
  SGEMM('n', 't', n, n, m, 1.0, X.data(), leading(X), X.data(), leading(X), beta, D.data(), leading(D));
}

void read_previous_orbitals(const JobState& job, MatrixView T) {
  const int nocc = job.orbital_counts.occupied;
  if (nocc > 0)
    RDSTRIP(job, job.sizes.nbf, nocc, strip::orthogonal_orbitals, 0,
            std::span(T.data(), T.rows() * to_size(nocc)));
}

// Has to run before outer writes the density into U, which destroys the orbitals there.
void copy_occupied(const JobState& job, ConstMatrixView U, MatrixView T) {
  for (int k = 0; k < job.orbital_counts.occupied; ++k)
    std::copy_n(&U(0, to_size(k)), U.rows(), &T(0, to_size(k)));
}

/// The eighth root of the shell's occupation factor, by three square roots.
void weight_by_shell(const JobState& job, MatrixView T) {
  for (int k = 1; k <= job.orbital_counts.occupied; ++k) {
    const double f = job.shell_coupling.f(to_size(job.gvb_shell_tables.orbital_shell(to_size(k))));
    // The outer product applies the weight twice, so the density carries f^(1/4): f = 1/256 gives
    // w = 0.5 and a factor of 0.25.
    const double w = std::sqrt(std::sqrt(std::sqrt(f)));
    SSCAL(static_cast<int>(T.rows()), w, &T(0, to_size(k - 1)), 1);
  }
}

/// The natural orbitals of the negated mixture in U: removed functions get their own diagonal
/// i + 20000, so that they end with the lowest occupations.
void natural_orbitals(const JobState& job, MatrixView U, std::span<double> occ,
                      std::span<std::int32_t> types) {
  const std::vector<std::int32_t> kept =
      kept_function_types(job, job.keycut_settings[KeycutSetting::small_eigenvalue]);
  std::copy(kept.begin(), kept.end(), types.begin());
  // Occupations are negated eigenvalues, so the first function, if removed, gets 20001 here and
  // ends up with occupation -20001, below the real ones.
  for (std::size_t i = 0; i < U.rows(); ++i)
    if (types[i] < 0) U(i, i) = static_cast<double>(i + 1) + 20000.0;
  ZDIABLK(0, 2, U, occ.first(U.rows()), types.first(U.rows()), eigen_solver_options(job));
  // Undoes the negation of the mixture: an eigenvalue of -0.98 is an occupation of 0.98.
  for (std::size_t i = 0; i < U.rows(); ++i) occ[i] = -occ[i];
  if (job.print_levels[PrintLevel::scf_steps] > 8) {
    out().list(" Eigenvalue of Den_new+Den_old");
    out().format("(6F12.6)",
                 occ.first(to_size(std::min<int>(job.orbital_counts.total, static_cast<int>(U.rows())))));
  }
}

bool heavy_element(int z) {
  return (z >= 21 && z <= 30) || (z >= 39 && z <= 48) || (z >= 57 && z <= 80) || z >= 89;
}

/// U = -((1 - w) U + w Dold) with the weight of the old density from the DIIS error.
void mix_by_error(const JobState& job, const ScfRun& run, MatrixView U, ConstMatrixView Dold) {
  // The largest difference is only printed; the weight below comes from the DIIS error.
  double largest = 0;
  for (std::size_t j = 0; j < U.columns(); ++j)
    for (std::size_t i = 0; i < U.rows(); ++i) largest = std::max(largest, std::abs(Dold(i, j) - U(i, j)));
  const bool verbose = job.print_levels[PrintLevel::scf_steps] > 1;
  if (verbose) out().list(" Max(Abs(Dold-Dnew)) ", largest);
  bool heavy = false;
  // One such atom is enough to switch the whole job to the stronger damping.
  for (int a = 1; a <= job.sizes.natoms; ++a)
    heavy = heavy || heavy_element(job.atom_geometry.atomic_number(to_size(a)));
  const double error = run.iteration.current_error;
  double w = std::sqrt(error);
  double limit = widened(0.7f);
  if (heavy) {
    w = std::sqrt(w);
    limit = widened(0.6f);
  }
  // An error of 0.04 gives w = 0.2, or about 0.447 with a heavy atom. An error of 0.64 would give
  // 0.8 and is held to 0.7, so the new density keeps at least 0.3.
  w = std::min(w, limit);
  if (verbose) out().list(" Scaling for Dnew    ", 1.0 - w);
  for (std::size_t j = 0; j < U.columns(); ++j)
    for (std::size_t i = 0; i < U.rows(); ++i) U(i, j) = -((1.0 - w) * U(i, j) + w * Dold(i, j));
}

}  // namespace

std::vector<std::int32_t> kept_function_types(const JobState& job, double threshold) {
  const auto n = to_size(job.sizes.nbf);
  return SMALLE(threshold, std::span(job.orbital_symmetry_tables.isosy.values).first(n),
                std::span(job.orthogonalisation_state.overlap_eigenvalues.values).first(n),
                job.print_levels[PrintLevel::small_eigenvalues]);
}

void DAVGHF(const JobState& job, MatrixView U, MatrixView Dold, MatrixView T, std::span<double> occ,
            std::span<std::int32_t> types, int iter) {
  // Later iterations return with U, occ and types untouched.
  if (iter > 1) return;
  const int nocc = job.orbital_counts.occupied;
  copy_occupied(job, U, T);
  weight_by_shell(job, T);
  outer(T, nocc, U, 0.0);
  read_previous_orbitals(job, T);
  weight_by_shell(job, T);
  outer(T, nocc, Dold, 0.0);
  for (std::size_t j = 0; j < U.columns(); ++j)
    for (std::size_t i = 0; i < U.rows(); ++i) U(i, j) = -(U(i, j) + Dold(i, j)) * 0.5;
  natural_orbitals(job, U, occ, types);
}

void DAVGDFT(const JobState& job, const ScfRun& run, MatrixView U, MatrixView Dold, MatrixView T,
             std::span<double> occ, std::span<std::int32_t> types) {
  const int nocc = job.orbital_counts.occupied;
  copy_occupied(job, U, T);
  outer(T, nocc, U, 0.0);
  read_previous_orbitals(job, T);
  outer(T, nocc, Dold, 0.0);
  mix_by_error(job, run, U, Dold);
  natural_orbitals(job, U, occ, types);
}

void DAVGDFTAB(const JobState& job, const ScfRun& run, MatrixView U, MatrixView Dold, MatrixView T,
               std::span<double> occ, std::span<std::int32_t> types) {
  const int nocc = job.orbital_counts.occupied, ncore = job.orbital_counts.core;
  copy_occupied(job, U, T);
  // The core columns come first in T and are counted again in the second call: with ncore 3 and
  // nocc 5, columns 1 to 3 enter with factor 2, columns 4 and 5 with factor 1. The first call
  // needs beta 0 to discard the orbitals still in U.
  outer(T, ncore, U, 0.0);
  outer(T, nocc, U, 1.0);
  read_previous_orbitals(job, T);
  outer(T, ncore, Dold, 0.0);
  outer(T, nocc, Dold, 1.0);
  mix_by_error(job, run, U, Dold);
  natural_orbitals(job, U, occ, types);
}

}  // namespace torvex
