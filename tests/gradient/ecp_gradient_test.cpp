#include "gradient/ecp_gradient.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "basis/basis_view.hpp"
#include "gradient/derivative_basis.hpp"
#include "gradient/first_derivative_terms.hpp"
#include "integrals/ecp/ecp_job.hpp"
#include "integrals/ecp/ecp_matrix.hpp"
#include "records/process_exit.hpp"
#include "state/fixed_table.hpp"
#include "support/derivative_basis_fixture.hpp"

namespace torvex {
namespace {

double odd_factorial(int n) {  // (2n-1)!!
  double v = 1;
  for (int k = 2 * n - 1; k > 1; k -= 2) v *= k;
  return v;
}

// A potential with a local part and s, p projectors, powers 0..2 in every block.
EcpAtomPotential potential() {
  EcpAtomPotential p;
  p.local_l = 2;
  p.core_electrons = 10;
  p.block_terms = {3, 3, 3};
  p.powers = {0, 1, 2, 0, 1, 2, 0, 1, 2};
  p.exponents = {4.1, 1.3, 0.7, 3.2, 1.1, 0.55, 4.2, 1.4, 0.6};
  p.coefficients = {-1.2, -6.5, -0.9, 2.5, 14.0, -3.1, 1.5, 15.0, -2.6};
  return p;
}

// The ECP centre carries s, p and d blocks; its neighbours an sp and a d block, and an s and a p
// block. The derivative set reaches f (from d) and the p-from-d and p-from-s kernels.
struct EcpGradientCase {
  std::unique_ptr<JobState> job;
  std::vector<double> density;
  int nbf = 0, natoms = 3;

  EcpGradientCase() {
    job = fixture::make_basis_job(
        {{{0.1, -0.2, 0.3}, {{1, {2.1, 0.5}, {0.6, 0.5}, {}}, {3, {0.9}, {1.0}, {}}, {6, {0.8}, {1.0}, {}}}},
         {{1.2, 0.7, -0.9}, {{4, {1.3, 0.35}, {0.4, 0.7}, {0.5, 0.6}}, {6, {0.6}, {1.0}, {}}}},
         {{-0.8, 1.1, 0.6}, {{1, {0.9}, {1.0}, {}}, {3, {0.45}, {1.0}, {}}}}});
    for (int code = 1; code <= 4; ++code) {
      const auto c = fixture::components(code - 1);
      for (std::size_t i = 0; i < c.size(); ++i) {
        for (std::size_t d = 0; d < 3; ++d)
          job->angular_tables.cart_exponents(i + 1 + 153 * to_size(code - 1), d + 1) = c[i][d] + 1;
        job->angular_tables.cart_norm(i + 1, to_size(code)) =
            std::sqrt(odd_factorial(code - 1) /
                      (odd_factorial(c[i][0]) * odd_factorial(c[i][1]) * odd_factorial(c[i][2])));
      }
    }
    DERIV1(*job, {});
    nbf = job->sizes.nbf;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1, 1);
    density.assign(to_size(nbf * nbf), 0.0);
    for (int i = 0; i < nbf; ++i)
      for (int j = 0; j <= i; ++j)
        density[to_size(i + nbf * j)] = density[to_size(j + nbf * i)] = value(random);
  }

  // sum D V of the ECP matrix with the atoms at `xyz` and the potential on atom 0.
  double energy(const std::vector<std::array<double, 3>>& xyz, const EcpTables& tables) const {
    const BasisView view(*job);
    std::vector<std::vector<Block>> blocks;
    blocks.reserve(to_size(natoms));
    for (int a = 0; a < natoms; ++a) blocks.push_back(view.blocks(a));
    EcpSystem s;
    s.nbf = nbf;
    s.component_norm = ecp_component_norms(*job);
    for (int a = 0; a < natoms; ++a) {
      s.atoms.push_back({xyz[to_size(a)], blocks[to_size(a)], atom_max_l(blocks[to_size(a)])});
      s.potentials.push_back(a == 0 ? potential() : EcpAtomPotential{});
    }
    std::vector<double> h(to_size(nbf * nbf));
    GETECP00(tables, s, 0, MatrixView(h.data(), to_size(nbf), to_size(nbf)));
    double e = 0;
    for (std::size_t i = 0; i < h.size(); ++i) e += h[i] * density[i];
    return e;
  }
};

// Basis-centre terms (the derivative-set matrix through GASSEM) plus the operator-centre terms of
// ECPK2 against central differences of the ECP matrix contracted with a fixed symmetric density.
// The assembly contracts each atom's own rows only, sum over mu on the atom of D(mu,nu) times
// <d mu|V|nu>: half the derivative of the full sum D V.
TEST(EcpGradient, AgainstDifferencesOfTheMatrix) {
  EcpGradientCase c;
  const JobState& job = *c.job;
  const EcpTables tables = PREECP(job);
  const EcpCentreTerms terms = SETVEFF(potential(), 1);
  Gradient g, operator_only;
  for (int iat = 0; iat < c.natoms; ++iat) {
    const int rows = job.basis_indices.naf1(to_size(iat + 1));
    const int own = job.basis_indices.naf(to_size(iat + 1));
    const int first = basis_function_offset(job, iat);
    std::vector<double> b(to_size(own * c.nbf));
    for (int r = 0; r < own; ++r)
      for (int j = 0; j < c.nbf; ++j) b[to_size(r + own * j)] = c.density[to_size(first + r + c.nbf * j)];
    const ConstMatrixView bv(b.data(), to_size(own), to_size(c.nbf));
    std::vector<double> m(to_size(rows * c.nbf), 0.0);
    for (int jat = 0; jat < c.natoms; ++jat)
      ECPK2(job, tables, terms, 0, iat, jat, MatrixView(m.data(), to_size(rows), to_size(c.nbf)), bv,
            operator_only);
    GASSEM(job, iat, MatrixView(m.data(), to_size(rows), to_size(c.nbf)), g, bv);
  }
  std::vector<std::array<double, 3>> xyz(to_size(c.natoms));
  for (int a = 0; a < c.natoms; ++a)
    for (int d = 0; d < 3; ++d)
      xyz[to_size(a)][to_size(d)] = job.atom_geometry.xyz(to_size(a + 1), to_size(d + 1));
  const double step = 1e-4;
  double largest = 0;
  for (int a = 0; a < c.natoms; ++a)
    for (int d = 0; d < 3; ++d) {
      auto plus = xyz, minus = xyz;
      plus[to_size(a)][to_size(d)] += step;
      minus[to_size(a)][to_size(d)] -= step;
      const double difference = (c.energy(plus, tables) - c.energy(minus, tables)) / (2 * step);
      const double analytic = 2 * (g(a, d) + operator_only(a, d));
      EXPECT_NEAR(analytic, difference, 1e-6) << "atom " << a << " direction " << d;
      largest = std::max(largest, std::fabs(difference));
      if (a != 0) {
        EXPECT_EQ(operator_only(a, d), 0.0);
      }
    }
  EXPECT_GT(largest, 1e-2);
}

// An f block's derivative set holds a g block, which the ECP integrals do not cover: the run stops
// with status 1 rather than giving a partial gradient.
TEST(EcpGradient, DerivativeBlockBeyondFStops) {
  auto job = fixture::make_basis_job(
      {{{0.0, 0.0, 0.0}, {{1, {1.0}, {1.0}, {}}}}, {{0.9, -0.4, 0.5}, {{10, {0.8}, {1.0}, {}}}}});
  DERIV1(*job, {});
  const EcpTables tables = PREECP();
  const EcpCentreTerms terms = SETVEFF(potential(), 1);
  const int nbf = job->sizes.nbf, rows = job->basis_indices.naf1(2);
  std::vector<double> m(to_size(rows * nbf)), b(to_size(10 * nbf), 0.5);
  Gradient g;
  int status = -1;
  try {
    ECPK2(*job, tables, terms, 0, 1, 0, MatrixView(m.data(), to_size(rows), to_size(nbf)),
          ConstMatrixView(b.data(), 10, to_size(nbf)), g);
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace torvex
