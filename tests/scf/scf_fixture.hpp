#pragma once

#include <random>
#include <vector>

#include "scf/scf_run.hpp"
#include "support/strip_store_job.hpp"

namespace torvex::testing {

/// A job of nbf functions with its strip store and NxN file open, and an SCF run beside it.
class ScfJob : public StripStoreJob {
 protected:
  void prepare_scf(int nbf, int nmax = 8) {
    prepare(nbf);
    job_->nxn_directory.nxn_length = nbf * (nbf + 1) / 2;
    job_->diis_settings.max_vectors = nmax;
  }

  std::vector<double> random_symmetric(int n) {
    std::vector<double> a = random_matrix(n, n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i) a[i + n * j] = a[j + n * i];
    return a;
  }
  std::vector<double> random_antisymmetric(int n, double scale) {
    std::vector<double> a = random_matrix(n, n);
    for (int j = 0; j < n; ++j) {
      a[j + n * j] = 0;
      for (int i = 0; i < j; ++i) {
        a[i + n * j] *= scale;
        a[j + n * i] = -a[i + n * j];
      }
    }
    return a;
  }
  /// A random orthogonal n x n matrix (Gram-Schmidt of random columns).
  std::vector<double> random_orthogonal(int n) {
    std::vector<double> q = random_matrix(n, n);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < j; ++i) {
        double d = 0;
        for (int k = 0; k < n; ++k) d += q[k + n * i] * q[k + n * j];
        for (int k = 0; k < n; ++k) q[k + n * j] -= d * q[k + n * i];
      }
      double s = 0;
      for (int k = 0; k < n; ++k) s += q[k + n * j] * q[k + n * j];
      for (int k = 0; k < n; ++k) q[k + n * j] /= std::sqrt(s);
    }
    return q;
  }

  ScfRun run_;
};

}  // namespace torvex::testing

namespace torvex::testing {

/// A closed-shell job in an orthogonal basis X (label 1; X^T S X = 1 with S = X^-T X^-1 left
/// implicit), one symmetry type, no removed functions.
class OrthogonalBasisJob : public ScfJob {
 protected:
  void prepare_orthogonal(int nbf, int nocc) {
    prepare_scf(nbf);
    JobState& job = *job_;
    job.orbital_counts = {.core = nocc,
                          .open_shell = 0,
                          .gvb = 0,
                          .occupied = nocc,
                          .virtual_count = nbf - nocc,
                          .total = nbf,
                          .kept_orbitals = nbf};
    job.sizes.density_count = 1;
    job.fock_counts.jk_label_base = 1000;
    job.fock_counts.diis_label_base = 2000;
    job.fock_counts.jk_sum_record_base = 100;
    job.keycut_settings(20) = 1e-6;
    job.point_group_tables.nsytyp = 1;
    job.keycut_settings(10) = 1e-6;
    job.gvb_shell_tables.nshells = 1;
    job.shell_coupling.f(1) = 1.0;
    job.point_group_tables.nsytyp = 1;  // one symmetry type, as a job without symmetry has
    for (int k = 1; k <= nbf; ++k) {
      job.orbital_symmetry_tables.isosy(k) = 1;
      job.orbital_symmetry_tables.imosy(k) = 1;
      job.orthogonalisation_state.overlap_eigenvalues(k) = 1.0;
      job.gvb_shell_tables.orbital_shell(k) = k <= nocc ? 1 : 0;
      job.orbital_occupations.occupations(k) = k <= nocc ? 1.0 : 0.0;
    }
    X_ = random_matrix(nbf, nbf);
    for (int k = 0; k < nbf; ++k) X_[k + nbf * k] += 3.0;
    store(1, nbf, X_);
  }

  std::vector<double> X_;
};

}  // namespace torvex::testing
