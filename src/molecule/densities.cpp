/*
 * Forms density matrices from the molecular orbitals and assembles Fock matrices from stored
 * strips. DENTAL and DENTALB read the orbitals into the caller's C and pass them to
 * density_matrix, while DENTALA needs a C that is already filled and forms one atom's rows.
 * GETFOCK sums strips with the factors chosen by fock_recipe, and DIANERG takes orbital
 * expectation values of a stored matrix. Result and scratch matrices come from the caller and are
 * overwritten.
 */
#include "molecule/densities.hpp"

#include "numerics/blas.hpp"
#include "runtime/fatal.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

std::span<double> whole(MatrixView A, int rows, int columns) {
  // The last column counts only its rows, so the span ends at the last element in use: leading
  // dimension 10, 7 rows and 3 columns give 10 * 2 + 7 = 27.
  return {A.data(), static_cast<std::size_t>(A.leading_dimension()) * (columns - 1) + rows};
}

}  // namespace

void density_matrix(double scale, ConstMatrixView C, int nc, std::span<const double> open_weights,
                    MatrixView D) {
  const int nbf = static_cast<int>(C.rows());
  // The zero beta discards what D held, so with nc = 0 the open orbitals are added to zeros.
  SGEMM("n", "t", nbf, nbf, nc, 1.0, C.data(), static_cast<int>(C.leading_dimension()), C.data(),
        static_cast<int>(C.leading_dimension()), 0.0, D.data(), static_cast<int>(D.leading_dimension()));
  for (std::size_t o = 0; o < open_weights.size(); ++o) {
    const int k = nc + static_cast<int>(o);
    for (int i = 0; i < nbf; ++i) {
      const double t = open_weights[o] * C(i, k);
      for (int j = 0; j < nbf; ++j) D(j, i) += t * C(j, k);
    }
  }
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < nbf; ++j) D(j, i) *= scale;
}

void atom_density_rows(double scale, ConstMatrixView C, int nc, std::span<const double> open_weights,
                       int offset, MatrixView Da) {
  const int nbf = static_cast<int>(C.rows());
  const int na = static_cast<int>(Da.rows());
  const int ldc = static_cast<int>(C.leading_dimension());
  // Only the left factor starts at row offset, so Da(i, j) is element (offset + i, j) of the
  // density_matrix result, without the full matrix being formed.
  SGEMM("n", "t", na, nbf, nc, 1.0, C.data() + offset, ldc, C.data(), ldc, 0.0, Da.data(),
        static_cast<int>(Da.leading_dimension()));
  for (std::size_t o = 0; o < open_weights.size(); ++o) {
    const int k = nc + static_cast<int>(o);
    for (int i = 0; i < na; ++i) {
      const double t = open_weights[o] * C(offset + i, k);
      for (int j = 0; j < nbf; ++j) Da(i, j) += t * C(j, k);
    }
  }
  for (int j = 0; j < nbf; ++j)
    for (int i = 0; i < na; ++i) Da(i, j) *= scale;
}

std::vector<double> open_orbital_weights(const JobState& job) {
  const int nc = job.orbital_counts.core, no = job.orbital_counts.occupied;
  std::vector<double> w;
  // k counts from 1: with 3 core and 5 occupied orbitals the weights belong to orbitals 4 and 5,
  // which density_matrix reads as columns 3 and 4.
  for (int k = nc + 1; k <= no; ++k) {
    const int shell = job.gvb_shell_tables.orbital_shell(static_cast<std::size_t>(k));
    w.push_back(job.shell_coupling.f(static_cast<std::size_t>(shell)));
  }
  return w;
}

void DENTAL(const JobState& job, double scale, MatrixView D, MatrixView C) {
  const int nbf = job.sizes.nbf, no = job.orbital_counts.occupied;
  RDSTRIP(job, nbf, no, strip::orbitals, 0, whole(C, nbf, no));
  density_matrix(scale, C.block(0, 0, nbf, no), job.orbital_counts.core, open_orbital_weights(job), D);
}

void DENTALB(const JobState& job, MatrixView Da, MatrixView Db, MatrixView C) {
  const int nbf = job.sizes.nbf, nc = job.orbital_counts.core, no = job.orbital_counts.occupied;
  RDSTRIP(job, nbf, no, strip::orbitals, 0, whole(C, nbf, no));
  // Da takes the core orbitals alone and Db adds each open orbital with weight 1, so Db - Da is
  // the density of the open orbitals.
  density_matrix(1.0, C.block(0, 0, nbf, no), nc, {}, Da);
  const std::vector<double> ones(static_cast<std::size_t>(no - nc), 1.0);
  density_matrix(1.0, C.block(0, 0, nbf, no), nc, ones, Db);
}

void DENTALA(const JobState& job, int atom, double scale, MatrixView Da, ConstMatrixView C) {
  const auto slot = static_cast<std::size_t>(atom);
  const int count = job.basis_indices.naf(slot), offset = job.basis_indices.nast(slot);
  // The block limits the work to this atom's functions; further rows of Da keep their values.
  atom_density_rows(scale, C.block(0, 0, job.sizes.nbf, job.orbital_counts.occupied), job.orbital_counts.core,
                    open_orbital_weights(job), offset, Da.block(0, 0, count, job.sizes.nbf));
}

FockRecipe fock_recipe(const JobState& job, int ish, int hs, std::span<const int> density_shells) {
  const int nh = job.sizes.density_count;
  const auto& coupling = job.shell_coupling;
  FockRecipe recipe;
  if (hs == 0 && ish > 0) {
    // ish counts from 1 here, so ish = 1 selects density_shells[0]. Each density then adds two
    // coefficients, in the order GETFOCK reads the strips.
    const auto s = static_cast<std::size_t>(density_shells[ish - 1]);
    recipe.core_factor = coupling.f(s);
    for (int h = 0; h < nh; ++h) {
      const auto t = static_cast<std::size_t>(density_shells[h]);
      recipe.coefficients.push_back(coupling.a(s, t));
      recipe.coefficients.push_back(coupling.b(s, t));
    }
  } else if (hs == 0 && ish == 0) {
    for (int h = 0; h < nh; ++h) {
      const double x = coupling.f(static_cast<std::size_t>(density_shells[h]));
      recipe.coefficients.push_back(2 * x);
      recipe.coefficients.push_back(-x);
    }
  } else if (hs > 0 && ish >= 0 && ish <= 3) {
    // Two pairs for two densities: with ish = 2 the second density enters through its first strip
    // only, with ish = 3 the first density does. density_shells is not read here.
    if (ish <= 1) recipe.coefficients = {1.0, -0.5, 1.0, -0.5};
    if (ish == 2) recipe.coefficients = {1.0, -1.0, 1.0, 0.0};
    if (ish == 3) recipe.coefficients = {1.0, 0.0, 1.0, -1.0};
  } else {
    GIVEUP();
    out().list(" Unrecognized flag to getfock ");
    out().list(ish, hs);
    SPLAT();
  }
  return recipe;
}

void GETFOCK(const JobState& job, int ish, std::span<const int> density_shells, MatrixView F, MatrixView W) {
  const int nbf = job.sizes.nbf;
  const FockRecipe recipe = fock_recipe(job, ish, job.hamiltonian_switches.iurohf, density_shells);
  RDSTRIP(job, nbf, nbf, strip::core_hamiltonian, 0, whole(F, nbf, nbf));
  // Scaled before the strips are added, so core_factor applies to the core Hamiltonian alone.
  for (int j = 0; j < nbf; ++j)
    for (int i = 0; i < nbf; ++i) F(i, j) *= recipe.core_factor;
  const int q = job.fock_counts.jk_label_base;
  for (std::size_t m = 0; m < recipe.coefficients.size(); ++m) {
    // Coefficient m belongs to label q + 1 + m: a base of 100 and two densities read labels 101 to
    // 104. W is refilled on each pass.
    RDSTRIP(job, nbf, nbf, q + 1 + static_cast<int>(m), 0, whole(W, nbf, nbf));
    for (int j = 0; j < nbf; ++j)
      for (int i = 0; i < nbf; ++i) F(i, j) += recipe.coefficients[m] * W(i, j);
  }
}

void DIANERG(const JobState& job, int label, std::span<double> e, MatrixView W, MatrixView X,
             ConstMatrixView C) {
  const int nbf = job.sizes.nbf;
  const int n = static_cast<int>(e.size());
  RDSTRIP(job, nbf, nbf, label, 0, whole(W, nbf, nbf));
  SGEMM("n", "n", nbf, n, nbf, 1.0, W.data(), static_cast<int>(W.leading_dimension()), C.data(),
        static_cast<int>(C.leading_dimension()), 0.0, X.data(), static_cast<int>(X.leading_dimension()));
  // Only the diagonal of C^T W C is wanted, so each column of C is dotted with the same column of
  // X = W C and the n x n product is not formed.
  for (int k = 0; k < n; ++k) {
    double s = 0.0;
    for (int i = 0; i < nbf; ++i) s += C(i, k) * X(i, k);
    e[k] = s;
  }
}

}  // namespace torvex
