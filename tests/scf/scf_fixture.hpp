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
