/*
 * Gives tests a job with a small strip store and moves whole matrices in and out of it. Call
 * prepare before store or stored, because both take the row count from the nbf it sets. The free
 * product multiplies matrices with plain loops and touches no job.
 */
#pragma once

#include <random>
#include <vector>

#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "support/output_capture.hpp"

namespace torvex::testing {

/// A job of nbf functions whose strip store holds two columns a strip, in a folder of its own.
class StripStoreJob : public OutputTest {
 protected:
  void prepare(int nbf) {
    JobState& job = *job_;
    job.sizes.nbf = nbf;
    job.strips.mtrip = 2;
    job.strips.nstrip = (nbf + 1) / 2;
    // An odd nbf leaves one column for the last strip: nbf = 5 gives three strips of 2, 2 and 1
    // columns.
    for (int s = 1; s <= job.strips.nstrip; ++s) job.strips.strip_columns(s) = s * 2 <= nbf ? 2 : 1;
    job.strips.indnxn.values.fill(-1);
    job.nxn_directory.record_of.values.fill(-1);
    INITIO(WorkFileSizes{.nbf = nbf, .mtrip = 2});
  }

  std::vector<double> random_matrix(int rows, int columns) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(static_cast<std::size_t>(rows) * columns);
    for (double& x : a) x = u(random_);
    return a;
  }
  void store(int label, int ncol, const std::vector<double>& a) {
    int nrow = job_->sizes.nbf;
    WRSTRIP(*job_, nrow, ncol, label, 0, a);
  }
  std::vector<double> stored(int label, int ncol) {
    std::vector<double> a(static_cast<std::size_t>(job_->sizes.nbf) * ncol);
    RDSTRIP(*job_, job_->sizes.nbf, ncol, label, 0, a);
    return a;
  }
  std::size_t strip_buffer() const { return static_cast<std::size_t>(job_->sizes.nbf) * job_->strips.mtrip; }

  std::mt19937 random_{41};
};

/// C = op(A) op(B) for n x n column-major matrices.
inline std::vector<double> product(int n, const std::vector<double>& a, bool ta, const std::vector<double>& b,
                                   bool tb) {
  // Starts at zero because the loops add into it; a transposed factor is read with its indices
  // swapped, not copied.
  std::vector<double> c(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        c[i + n * j] += (ta ? a[k + n * i] : a[i + n * k]) * (tb ? b[j + n * k] : b[k + n * j]);
  return c;
}

}  // namespace torvex::testing
