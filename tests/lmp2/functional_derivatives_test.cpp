#include <gtest/gtest.h>

#include "lmp2/pair_density.hpp"
#include "lmp2/projected_response.hpp"
#include "lmp2/weighted_densities.hpp"
#include "lmp2_job.hpp"

namespace torvex {
namespace {

// The algebra against the functional E_F of fixed amplitudes, on random matrices: its Fock
// density contracted with F gives E_F (E_F is linear in F), label 58 is its derivative by the
// occupied orbitals H_o(U) = H_o + H U, and sym(W_F - W_3 + label 55) its derivative by the
// overlap, both by five-point differences, with c0 = 0 and c0 > 0. The localised orbitals move with
// the occupied space, C_a(U) = C_a + H U_a H_a^T S C_a (U_a, H_a the columns c0 + 1 .. o); for
// S-orthonormal H that is C_a = H_a L^T at fixed L. Orbitals that are not S-orthonormal make the
// C_o^T S Pv terms count, which consistent input never shows.
class FunctionalDerivatives : public testing::Lmp2Job,
                              public ::testing::WithParamInterface<testing::Lmp2Shape> {
 protected:
  void SetUp() override {
    Lmp2Job::SetUp();
    prepare_lmp2(GetParam());
    LMPIOLMP2G(shape_.record_length);
    pairs_ = std::make_unique<PairFile>(*tables_);
    ZFOCKBOY(*job_);
    MKNIK(*job_, *tables_, *pairs_);
  }

  std::unique_ptr<PairFile> pairs_;
};

TEST_P(FunctionalDerivatives, FockDensityGivesTheFunctional) {
  lmp2::Matrix d = A2FROMF1(*job_, *pairs_);
  lmp2::add(d, A2FROMF2(*job_, *tables_), -1.0);
  const double energy = functional();
  EXPECT_GT(std::abs(energy), 1e-3);
  EXPECT_NEAR(lmp2::dot(d, fock_), energy, 1e-12);
}

TEST_P(FunctionalDerivatives, Label58IsTheOrbitalDerivative) {
  BUIFRVB(*job_, *tables_, *pairs_);
  const int o = shape_.occupied;
  const lmp2::Matrix y = torvex::stored(*job_, 58, n_, o);
  const lmp2::Matrix h_o = occupied_of(canonical_);
  const lmp2::Matrix ca = correlated();
  const int c0 = shape_.offset;
  // Row i - c0 of H_a^T S C_a: how C_a follows column i of H_o.
  const lmp2::Matrix follow =
      lmp2::product(lmp2::product(lmp2::column_block(h_o, c0, o - c0), lmp2::T, overlap_, lmp2::N), ca);
  double largest = 0.0;
  for (int i = 0; i < o; ++i)
    for (int p = 0; p < n_; ++p) {
      const double derivative = five_point(
          [&](double h) {
            lmp2::Matrix moved = h_o;
            lmp2::Matrix moved_ca = ca;
            for (int r = 0; r < n_; ++r) moved(r, i) += h * canonical_(r, p);
            if (i >= c0)
              for (int a = 0; a < nc(); ++a)
                for (int r = 0; r < n_; ++r) moved_ca(r, a) += h * canonical_(r, p) * follow(i - c0, a);
            return functional(overlap_, fock_, moved, moved_ca);
          },
          1e-3);
      EXPECT_NEAR(y(p, i), derivative, 1e-9) << "row " << p << " column " << i;
      largest = std::max(largest, std::abs(derivative));
    }
  EXPECT_GT(largest, 1e-2);
}

TEST_P(FunctionalDerivatives, EnergyWeightedPiecesAreTheOverlapDerivative) {
  BUIFRVB(*job_, *tables_, *pairs_);
  lmp2::Matrix w = A2FROMS1(*job_, *pairs_);
  lmp2::add(w, A2FROMS23(*job_, *tables_, *pairs_), -1.0);
  lmp2::add(w, torvex::stored(*job_, 55, n_, n_));
  lmp2::symmetrise(w);
  const lmp2::Matrix h_o = occupied_of(canonical_);
  const lmp2::Matrix ca = correlated();
  for (int q = 0; q < n_; ++q)
    for (int p = 0; p <= q; ++p) {
      const double derivative = five_point(
          [&](double h) {
            lmp2::Matrix s = overlap_;
            s(p, q) += h;
            if (p != q) s(q, p) += h;
            return functional(s, fock_, h_o, ca);
          },
          1e-3);
      EXPECT_NEAR(p == q ? w(p, p) : 2.0 * w(p, q), derivative, 1e-9) << p << " " << q;
    }
}

INSTANTIATE_TEST_SUITE_P(Domains, FunctionalDerivatives,
                         ::testing::Values(testing::full_shape(), testing::offset_shape(),
                                           testing::skewed(testing::full_shape()),
                                           testing::skewed(testing::offset_shape())));

}  // namespace
}  // namespace torvex
