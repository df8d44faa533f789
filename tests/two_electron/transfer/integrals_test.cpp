// One batch of integrals from the kernels (auxiliary values, Hermite recursion, bra and ket
// transfer to Hermite blocks, Cartesian transfer of both pairs), contracted with a density, against
// the plain reference J and K over the same interpolated Boys table. The little builder below is
// the test's own: for each shell quartet one batch of one quartet over all primitive quartets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "numerics/boys.hpp"
#include "support/two_electron_reference.hpp"
#include "support/two_electron_shells.hpp"
#include "two_electron/kernels/auxiliary_values.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"
#include "two_electron/kernels/hermite_transfer.hpp"
#include "two_electron/tables/component_orders.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"

namespace torvex {
namespace {

using reference::TwoElectronShell;

const BoysTable& boys() {
  static const BoysTable table = FNU();
  return table;
}

// One plain shell of the kernels' side: an sp shell of the reference is its s and its p part.
struct KernelShell {
  int l = 0;
  int atom = 0;
  std::array<double, 3> centre{};
  std::vector<double> exponents, coefficients;
  int first_function = 0;
};

std::vector<KernelShell> kernel_shells(const std::vector<TwoElectronShell>& shells) {
  std::vector<KernelShell> out;
  int first = 0;
  for (const TwoElectronShell& s : shells) {
    if (s.is_sp()) {
      out.push_back({0, s.atom, s.centre, s.exponents, s.coefficients, first});
      out.push_back({1, s.atom, s.centre, s.exponents, s.p_coefficients, first + 1});
    } else {
      out.push_back({s.l, s.atom, s.centre, s.exponents, s.coefficients, first});
    }
    first += s.functions();
  }
  return out;
}

// The primitive pairs of one shell pair, first shell of the larger l.
struct PairData {
  const KernelShell* first;
  const KernelShell* second;
  int type;
  bool one_centre;
  bool swapped;                    // first is the caller's second shell
  std::vector<double> a, b, p, K;  // exponents of the two shells, their sum, prefactor
  std::vector<std::array<double, 3>> P;
};

PairData pair_data(const KernelShell& x, const KernelShell& y) {
  const bool swap = x.l < y.l;
  PairData d{swap ? &y : &x,
             swap ? &x : &y,
             pair_type_of(std::max(x.l, y.l), std::min(x.l, y.l)),
             x.atom == y.atom,
             swap,
             {},
             {},
             {},
             {},
             {}};
  const KernelShell& A = *d.first;
  const KernelShell& B = *d.second;
  double ab2 = 0;
  for (int c = 0; c < 3; ++c) ab2 += (A.centre[c] - B.centre[c]) * (A.centre[c] - B.centre[c]);
  for (std::size_t i = 0; i < A.exponents.size(); ++i)
    for (std::size_t j = 0; j < B.exponents.size(); ++j) {
      const double alpha = A.exponents[i], beta = B.exponents[j], p = alpha + beta;
      d.a.push_back(alpha), d.b.push_back(beta), d.p.push_back(p);
      // (pi/p)^(3/2) times the coefficients and the Gaussian product's exponential.
      d.K.push_back(std::pow(std::numbers::pi / p, 1.5) * A.coefficients[i] * B.coefficients[j] *
                    std::exp(-alpha * beta / p * ab2));
      std::array<double, 3> P{};
      for (int c = 0; c < 3; ++c) P[c] = (alpha * A.centre[c] + beta * B.centre[c]) / p;
      d.P.push_back(P);
    }
  return d;
}

std::span<const TermTuple> pair_terms(const PairData& d) {
  return d.one_centre ? degree_terms(pair_angular[d.type].L()) : two_centre_terms(d.type);
}

// Transfers the pair's Hermite blocks (columns of `rows` rows) to its products.
std::vector<double> transfer_pair(const PairData& d, std::vector<double> blocks, std::size_t rows) {
  const int products = pair_cart_count[d.type];
  if (d.type == 0 || (d.type == 1 && d.one_centre)) return blocks;  // nothing to transfer
  const PairCentres centres = d.one_centre ? PairCentres::one : PairCentres::two;
  const TransferRoom room = transfer_room(d.type, centres);
  blocks.resize(rows * static_cast<std::size_t>(std::max(room.a_blocks, room.b_blocks)));
  std::vector<double> out(rows * static_cast<std::size_t>(std::max(room.b_blocks, products)));
  std::vector<double> v(rows * 3);
  for (int c = 0; c < 3; ++c)
    std::fill_n(v.begin() + c * static_cast<std::ptrdiff_t>(rows), rows,
                d.second->centre[c] - d.first->centre[c]);
  TRNSFM(MatrixView(blocks.data(), rows, blocks.size() / rows),
         MatrixView(out.data(), rows, out.size() / rows), d.type, centres,
         ConstMatrixView(v.data(), rows, 3));
  out.resize(rows * static_cast<std::size_t>(products));
  return out;
}

// All (ij|kl) of one shell quartet into the full tensor (function order of the reference).
void quartet_integrals(const KernelShell& s1, const KernelShell& s2, const KernelShell& s3,
                       const KernelShell& s4, int n, std::vector<double>& eri) {
  const PairData bra = pair_data(s1, s2), ket = pair_data(s3, s4);
  const int Lbra = pair_angular[bra.type].L(), Lket = pair_angular[ket.type].L(), L = Lbra + Lket;
  const std::size_t K = bra.a.size(), J = ket.a.size(), rows = J * K;
  // Primitive quartets (j, k), j fastest: the auxiliary values and R-integrals.
  std::vector<double> T(rows), pref(rows), W(rows), vector(rows * 3);
  for (std::size_t k = 0; k < K; ++k)
    for (std::size_t j = 0; j < J; ++j) {
      const std::size_t at = k * J + j;
      const double p = bra.p[k], q = ket.p[j], rho = p * q / (p + q);
      double r2 = 0;
      for (std::size_t c = 0; c < 3; ++c) {
        vector[c * rows + at] = ket.P[j][c] - bra.P[k][c];
        r2 += vector[c * rows + at] * vector[c * rows + at];
      }
      T[at] = rho * r2;
      W[at] = 2 * rho;
      // The transfer leaves each pair's products times (2p)^L; the prefactor takes it back.
      pref[at] = bra.K[k] * ket.K[j] / (std::pow(2 * p, Lbra) * std::pow(2 * q, Lket));
    }
  std::vector<double> aux(rows * static_cast<std::size_t>(L + 1));
  CALC0M(T, pref, W, boys(), MatrixView(aux.data(), rows, static_cast<std::size_t>(L + 1)));
  const std::size_t r_columns = static_cast<std::size_t>(std::max(hermite_cumulative_count(L + 1) - 1, 1));
  std::vector<double> R(rows * r_columns);
  CALCR(L, ConstMatrixView(vector.data(), rows, 3),
        ConstMatrixView(aux.data(), rows, static_cast<std::size_t>(L + 1)),
        MatrixView(R.data(), rows, r_columns));

  const std::span<const TermTuple> bra_terms = pair_terms(bra), ket_terms = pair_terms(ket);
  const KetDegreeRuns runs = ket_degree_runs(Lket);
  const std::span<const int> degrees = ket_degrees(ket.one_centre ? runs.same_parity : runs.all);
  const BraStep bra_step{1, K, J, bra_terms, degrees, bra.a, bra.b, {}};
  std::vector<double> bc(J * bra_block_columns(bra_terms, degrees)), work(rtopqbc_work_size(bra_step));
  RTOPQBC(bra_step, {std::span<const double>(aux.data(), rows), ConstMatrixView(R.data(), rows, r_columns)},
          MatrixView(bc.data(), J, bc.size() / J), work);
  const KetStep ket_step{1, J, bra_terms, degrees, ket_terms, ket.a, ket.b, {}};
  const std::size_t P = term_components(ket_terms), bra_blocks = term_components(bra_terms);
  std::vector<double> q(P * bra_blocks), work2(rtopqkc_work_size(ket_step));
  RTOPQKC(ket_step, ConstMatrixView(bc.data(), J, bc.size() / J), Placement::store,
          MatrixView(q.data(), 1, P * bra_blocks), work2);

  // The bra's blocks are the columns of P rows; then the ket's blocks, rows of bra products.
  const std::vector<double> bra_products = transfer_pair(bra, q, P);
  const std::size_t nbra = static_cast<std::size_t>(pair_cart_count[bra.type]);
  std::vector<double> ket_blocks(P * nbra);
  TRNSPS(ConstMatrixView(bra_products.data(), 1, P * nbra), P, nbra,
         MatrixView(ket_blocks.data(), 1, P * nbra));
  const std::vector<double> all = transfer_pair(ket, ket_blocks, nbra);

  const int nb1 = hermite_component_count(pair_angular[bra.type].lb);
  const int nb2 = hermite_component_count(pair_angular[ket.type].lb);
  for (std::size_t kp = 0; kp < static_cast<std::size_t>(pair_cart_count[ket.type]); ++kp)
    for (std::size_t bp = 0; bp < nbra; ++bp) {
      const int f1 =
          bra.first->first_function + to_job_order(bra.first->l, {static_cast<int>(bp) / nb1}).index;
      const int f2 =
          bra.second->first_function + to_job_order(bra.second->l, {static_cast<int>(bp) % nb1}).index;
      const int f3 =
          ket.first->first_function + to_job_order(ket.first->l, {static_cast<int>(kp) / nb2}).index;
      const int f4 =
          ket.second->first_function + to_job_order(ket.second->l, {static_cast<int>(kp) % nb2}).index;
      const int i = bra.swapped ? f2 : f1, j = bra.swapped ? f1 : f2;
      const int k = ket.swapped ? f4 : f3, l = ket.swapped ? f3 : f4;
      eri[static_cast<std::size_t>(i + n * (j + n * (k + n * l)))] = all[kp * nbra + bp];
    }
}

void check_against_reference(const std::vector<TwoElectronShell>& shells) {
  const int n = reference::function_count(shells);
  const std::vector<KernelShell> kernel = kernel_shells(shells);
  std::vector<double> eri(static_cast<std::size_t>(n) * n * n * n, std::nan(""));
  for (const KernelShell& a : kernel)
    for (const KernelShell& b : kernel)
      for (const KernelShell& c : kernel)
        for (const KernelShell& d : kernel) quartet_integrals(a, b, c, d, n, eri);
  // A random symmetric density.
  std::mt19937 engine(23);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> density(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) density[i + n * j] = density[j + n * i] = value(engine);
  std::vector<double> J(static_cast<std::size_t>(n) * n, 0.0), K(J.size(), 0.0);
  for (int l = 0; l < n; ++l)
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const double v = eri[static_cast<std::size_t>(i + n * (j + n * (k + n * l)))];
          J[i + n * j] += v * density[k + n * l];
          K[i + n * k] += v * density[j + n * l];
        }
  const reference::CoulombExchange expected =
      reference::coulomb_exchange(shells, density, reference::table_boys(boys()));
  double largest = 0;
  for (double x : expected.coulomb) largest = std::max(largest, std::abs(x));
  for (double x : expected.exchange) largest = std::max(largest, std::abs(x));
  // The same table on both sides: the two recursions differ only in rounding.
  for (std::size_t i = 0; i < J.size(); ++i) {
    EXPECT_NEAR(J[i], expected.coulomb[i], 1e-11 * largest) << "J element " << i;
    EXPECT_NEAR(K[i], expected.exchange[i], 1e-11 * largest) << "K element " << i;
  }
}

TEST(KernelIntegrals, OneCentreShellsAgainstTheReference) {
  const reference::Point centre = {0.1, -0.2, 0.3};
  check_against_reference({reference::package_shell(0, centre, 0, {3.1, 0.6}, {0.4, 0.7}),
                           reference::package_shell(0, centre, 1, {1.9, 0.4}, {0.5, 0.6}, {0.3, 0.8}),
                           reference::package_shell(0, centre, 2, {0.9}, {1.0}),
                           reference::package_shell(0, centre, 3, {0.7}, {1.0})});
}

TEST(KernelIntegrals, TwoCentreShellsAgainstTheReference) {
  const reference::Point a = {0.1, -0.2, 0.3}, b = {1.2, 0.5, -0.6};
  check_against_reference({reference::package_shell(0, a, 0, {2.1, 0.5}, {0.4, 0.7}),
                           reference::package_shell(0, a, 1, {1.3, 0.3}, {0.5, 0.6}, {0.3, 0.8}),
                           reference::package_shell(1, b, 1, {1.1}, {1.0}),
                           reference::package_shell(1, b, 2, {0.8, 0.25}, {0.6, 0.5}),
                           reference::package_shell(0, a, 3, {0.6}, {1.0}),
                           reference::package_shell(1, b, 3, {0.5}, {1.0})});
}

}  // namespace
}  // namespace torvex
