#include <gtest/gtest.h>

#include "lmp2/jk_densities.hpp"
#include "lmp2/pair_density.hpp"
#include "lmp2/projected_response.hpp"
#include "lmp2/weighted_densities.hpp"
#include "lmp2/zvector.hpp"
#include "lmp2_job.hpp"

namespace torvex {
namespace {

using lmp2::Matrix;

// A closed-shell model whose orbitals relax: F = h + 2J[D] - K[D], D = H_o H_o^T, F H = S H eps,
// with the factorised integrals as the J/K build. At fixed amplitudes, E_F(h, S) with the orbitals
// of the converged model and the localised orbitals carried along, C_a = H_o polar(H_o^T S C_a0),
// has the relaxed density (label 52) as its derivative by h and the energy-weighted density
// (label 51, started from zero) as its derivative by S: the Z vector must make up for every
// orbital response.
class RelaxedDensities : public testing::Lmp2Job {
 protected:
  void SetUp() override {
    Lmp2Job::SetUp();
    prepare_lmp2(testing::full_shape());
    integrals_ = std::make_unique<testing::FactorisedIntegrals>(n_, 3, random_, 0.25);
    core_ = testing::random_symmetric(n_, random_, 0.2);
    for (int i = 0; i < n_; ++i) core_(i, i) += i < shape_.occupied ? -2.0 : 1.0 + 0.3 * i;
    const Model model = converge(core_, overlap_);
    canonical_ = model.orbitals;
    fock_ = model.fock;
    for (int k = 0; k < n_; ++k)
      job_->hf_saved_state.orbital_energies(to_size(k + 1)) = model.energies[to_size(k)];
    store_matrices();
    correlated0_ = correlated();
    LMPIOLMP2G(shape_.record_length);
    pairs_ = std::make_unique<PairFile>(*tables_);
    torvex::store(*job_, 30, Matrix(n_, shape_.occupied));
    torvex::store(*job_, 51, Matrix(n_, n_));
    job_->int_options(445) = 100000;
    const JkBuilder jk = integrals_->builder();
    ZFOCKBOY(*job_);
    YMIFRBD123(*job_, jk, *tables_, *pairs_);
    BUIFRVB(*job_, *tables_, *pairs_);
    HFVIBYMIADD(*job_);
    ZZVECTOR(*job_, jk, 2);
    TOTWDENFORS(*job_, jk, *tables_, *pairs_);
    TOTWDENFORKENAI(*job_, *tables_, *pairs_);
  }

  struct Model {
    Matrix orbitals;
    Matrix fock;
    std::vector<double> energies;
  };

  // F H = S H eps by Loewdin orthogonalisation.
  Model diagonalise(const Matrix& f, const Matrix& s) const {
    Matrix vectors = s;
    std::vector<double> values(to_size(n_));
    std::vector<double> work(to_size(10 * n_));
    int info = 0;
    SSYEV('v', 'u', n_, vectors.data(), n_, values.data(), work.data(), 10 * n_, info);
    Matrix half(n_, n_);  // S^-1/2
    for (int k = 0; k < n_; ++k)
      for (int j = 0; j < n_; ++j)
        for (int i = 0; i < n_; ++i)
          half(i, j) += vectors(i, k) * vectors(j, k) / std::sqrt(values[to_size(k)]);
    Matrix orthogonal = lmp2::product(lmp2::product(half, f), half);
    SSYEV('v', 'u', n_, orthogonal.data(), n_, values.data(), work.data(), 10 * n_, info);
    return {lmp2::product(half, orthogonal), f, values};
  }

  Model converge(const Matrix& h, const Matrix& s) const {
    Model model = diagonalise(h, s);
    for (int iteration = 0; iteration < 200; ++iteration) {
      const Matrix occupied = occupied_of(model.orbitals);
      const Matrix d = lmp2::product(occupied, lmp2::N, occupied, lmp2::T);
      Matrix f = h;
      lmp2::add(f, two_j_minus_k((*integrals_)(d)));
      Model next = diagonalise(f, s);
      const Matrix next_occupied = occupied_of(next.orbitals);
      const double change =
          testing::largest_difference(d, lmp2::product(next_occupied, lmp2::N, next_occupied, lmp2::T));
      model = next;
      if (change < 1e-15) break;
    }
    return model;
  }

  // E_F of the model converged at h and S.
  double relaxed_functional(const Matrix& h, const Matrix& s) const {
    const Model model = converge(h, s);
    const Matrix occupied = occupied_of(model.orbitals);
    // C_a = H_o polar(H_o^T S C_a0): the localised orbitals that the new occupied space holds.
    const Matrix m = lmp2::product(lmp2::product(occupied, lmp2::T, s, lmp2::N), correlated0_);
    Matrix mtm = lmp2::product(m, lmp2::T, m, lmp2::N);
    const int k = mtm.columns();
    std::vector<double> values(to_size(k));
    std::vector<double> work(to_size(10 * k + 10));
    int info = 0;
    SSYEV('v', 'u', k, mtm.data(), k, values.data(), work.data(), 10 * k + 10, info);
    Matrix inverse_root(k, k);
    for (int c = 0; c < k; ++c)
      for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i)
          inverse_root(i, j) += mtm(i, c) * mtm(j, c) / std::sqrt(values[to_size(c)]);
    const Matrix ca = lmp2::product(occupied, lmp2::product(m, inverse_root));
    return functional(s, model.fock, occupied, ca);
  }

  std::unique_ptr<testing::FactorisedIntegrals> integrals_;
  std::unique_ptr<PairFile> pairs_;
  Matrix core_;
  Matrix correlated0_;
};

TEST_F(RelaxedDensities, Label52IsTheDerivativeByTheCoreHamiltonian) {
  const Matrix d = torvex::stored(*job_, 52, n_, n_);
  for (int q = 0; q < n_; ++q)
    for (int p = 0; p <= q; ++p) {
      const double derivative = five_point(
          [&](double step) {
            Matrix h = core_;
            h(p, q) += step;
            if (p != q) h(q, p) += step;
            return relaxed_functional(h, overlap_);
          },
          1e-3);
      EXPECT_NEAR(p == q ? d(p, p) : 2.0 * d(p, q), derivative, 1e-8) << p << " " << q;
    }
}

TEST_F(RelaxedDensities, Label51IsTheDerivativeByTheOverlap) {
  const Matrix w = torvex::stored(*job_, 51, n_, n_);
  for (int q = 0; q < n_; ++q)
    for (int p = 0; p <= q; ++p) {
      const double derivative = five_point(
          [&](double step) {
            Matrix s = overlap_;
            s(p, q) += step;
            if (p != q) s(q, p) += step;
            return relaxed_functional(core_, s);
          },
          1e-3);
      EXPECT_NEAR(p == q ? w(p, p) : 2.0 * w(p, q), derivative, 1e-8) << p << " " << q;
    }
}

}  // namespace
}  // namespace torvex
