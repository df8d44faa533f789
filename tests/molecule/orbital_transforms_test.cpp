/*
 * Checks the change of orbitals between the function basis and the orthogonal basis against
 * products formed in memory. The fixture stores X, S and the transpose of X under labels 1, 2 and
 * 3, and each test adds its orbitals under label 6 before it calls a transform. The results are
 * read back from the store.
 */
#include "molecule/orbital_transforms.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/strip_store_job.hpp"

namespace torvex {
namespace {

using testing::product;

class OrbitalTransforms : public testing::StripStoreJob {
 protected:
  static constexpr int nbf = 4;
  void SetUp() override {
    StripStoreJob::SetUp();
    prepare(nbf);
    S_ = random_matrix(nbf, nbf), X_ = random_matrix(nbf, nbf), C_ = random_matrix(nbf, nbf);
    Xt_ = X_;
    // The transpose is stored as a matrix of its own, matching the left factor of the expected
    // product X^T S C.
    for (int i = 0; i < nbf; ++i)
      for (int j = 0; j < nbf; ++j) Xt_[i + nbf * j] = X_[j + nbf * i];
    store(1, nbf, X_);
    store(2, nbf, S_);
    store(3, nbf, Xt_);
  }
  void expect_near(const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-13) << i;
  }
  std::vector<double> S_, X_, Xt_, C_;
};

TEST_F(OrbitalTransforms, CoefficientsInTheOrthogonalBasis) {
  job_->orbital_counts.occupied = nbf;
  job_->orbital_counts.kept_orbitals = nbf - 1;
  store(6, nbf, C_);
  const auto expected = product(nbf, Xt_, false, product(nbf, S_, false, C_, false), false);
  ZGETTCO(*job_);
  expect_near(stored(23, nbf), expected);
  ZSETTCO(*job_);  // strip by strip: not every orbital kept
  expect_near(stored(23, nbf), expected);

  // All orbitals kept, fewer orbitals than functions: in memory, nbf x no.
  const int no = 3;
  job_->orbital_counts.occupied = no;
  job_->orbital_counts.kept_orbitals = no;
  const std::vector<double> C3(C_.begin(), C_.begin() + nbf * no);
  store(6, no, C3);
  ZSETTCO(*job_);
  // The product acts on each column of C separately, so three orbitals must give the first three
  // columns, the leading 12 values, of the full result.
  const std::vector<double> narrow(expected.begin(), expected.begin() + nbf * no);
  expect_near(stored(23, no), narrow);
}

TEST_F(OrbitalTransforms, OverlapOfTheOrbitalsWithTheOrthogonalBasis) {
  job_->orbital_counts.occupied = nbf;
  job_->print_levels(118) = 2;
  store(6, nbf, C_);
  std::vector<double> A(nbf * nbf), W(strip_buffer()), R(strip_buffer());
  std::string title;
  MO2CO(*job_, 40, MatrixView(A.data(), nbf, nbf), W, R,
        [&](ConstMatrixView, std::string_view t) { title = t; });
  expect_near(stored(40, nbf), product(nbf, C_, true, product(nbf, S_, false, X_, false), false));
  // The title starts out empty, so this match also proves that the print callback ran.
  EXPECT_EQ(title, " Tco,mo   ");
}

}  // namespace
}  // namespace torvex
