#include "two_electron/kernels/hermite_transfer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace torvex {
namespace {

std::vector<double> random_values(std::size_t count, unsigned seed, double low = -1, double high = 1) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> value(low, high);
  std::vector<double> v(count);
  for (double& x : v) x = value(engine);
  return v;
}

// One case of the two steps: bra and ket term lists and the ket degrees the bra step forms.
struct Case {
  std::span<const TermTuple> bra;
  std::span<const TermTuple> ket;
  std::span<const int> degrees;
  bool extra;
};

// The ket step in the other order, the bra components fastest, stored and then added once more,
// holds the same words as Q and Q2 of the ket-fastest order.
void check_bra_fastest(const KetStep& ket, ConstMatrixView bc, const std::vector<double>& q,
                       const std::vector<double>& q2) {
  const std::size_t n = ket.quartets, p = term_components(ket.ket_terms),
                    columns = term_components(ket.bra_terms);
  std::vector<double> work(rtopqkc_work_size(ket)), q_bra(q.size(), -3.0);
  RTOPQKC(ket, bc, Placement::store, MatrixView(q_bra.data(), n, p * columns), work,
          HermiteOrder::bra_fastest);
  std::vector<double> q2_bra = q_bra;
  RTOPQKC(ket, bc, Placement::add, MatrixView(q2_bra.data(), n, p * columns), work,
          HermiteOrder::bra_fastest);
  for (std::size_t row = 0; row < p; ++row)
    for (std::size_t column = 0; column < columns; ++column)
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(q_bra[(row * columns + column) * n + i], q[(column * p + row) * n + i]);
        EXPECT_EQ(q2_bra[(row * columns + column) * n + i], q2[(column * p + row) * n + i]);
      }
}

// The plain sums: Q(n; a of u, b of t) = (-1)^deg(u) sum_jk w_u(n, j) w_t(n, k) H_(a+b)(n, j, k).
void check_case(const Case& c, unsigned seed, std::size_t n = 3) {
  const std::size_t k = 2, j = 3, rows = n * j * k;
  int top = 0;
  for (const TermTuple& t : c.bra)
    for (const TermTuple& u : c.ket) top = std::max(top, t.t + u.t);
  const std::size_t r_columns = static_cast<std::size_t>(hermite_cumulative_count(top + 1) - 1);
  const std::vector<double> f0 = random_values(rows, seed), r = random_values(rows * r_columns, seed + 1);
  const std::vector<double> bra_a = random_values(n * k, seed + 2, 0.1, 2),
                            bra_b = random_values(n * k, seed + 3, 0.1, 2);
  const std::vector<double> ket_a = random_values(n * j, seed + 4, 0.1, 2),
                            ket_b = random_values(n * j, seed + 5, 0.1, 2);
  const std::vector<double> bra_x = random_values(n * k * 2, seed + 6),
                            ket_x = random_values(n * j * 2, seed + 7);
  const ExtraFactor bra_extra =
      c.extra ? ExtraFactor{ConstMatrixView(bra_x.data(), n * k, 2), 1} : ExtraFactor{};
  const ExtraFactor ket_extra =
      c.extra ? ExtraFactor{ConstMatrixView(ket_x.data(), n * j, 2), 0} : ExtraFactor{};

  const BraStep bra{n, k, j, c.bra, c.degrees, bra_a, bra_b, bra_extra};
  std::vector<double> bc(n * j * bra_block_columns(c.bra, c.degrees), -5.0);
  std::vector<double> work(rtopqbc_work_size(bra));
  const QuartetHermite hermite{f0, ConstMatrixView(r.data(), rows, r_columns)};
  RTOPQBC(bra, hermite, MatrixView(bc.data(), n * j, bc.size() / (n * j)), work);

  const KetStep ket{n, j, c.bra, c.degrees, c.ket, ket_a, ket_b, ket_extra};
  const std::size_t p = term_components(c.ket), columns = term_components(c.bra);
  std::vector<double> q(n * p * columns, 0.25), work2(rtopqkc_work_size(ket));
  RTOPQKC(ket, ConstMatrixView(bc.data(), n * j, bc.size() / (n * j)), Placement::store,
          MatrixView(q.data(), n, p * columns), work2);
  std::vector<double> q2 = q;
  RTOPQKC(ket, ConstMatrixView(bc.data(), n * j, bc.size() / (n * j)), Placement::add,
          MatrixView(q2.data(), n, p * columns), work2);
  check_bra_fastest(ket, ConstMatrixView(bc.data(), n * j, bc.size() / (n * j)), q, q2);

  const auto weight = [](const TermTuple& t, double a, double b, double x) {
    return std::pow(2 * a, t.nb) * std::pow(2 * b, t.na) * std::pow(2 * (a + b), t.k) * x;
  };
  std::size_t column = 0;
  for (const TermTuple& t : c.bra) {
    std::size_t row = 0;
    for (const TermTuple& u : c.ket) {
      const int L = t.t + u.t;
      for (int ib = 0; ib < hermite_component_count(t.t); ++ib)
        for (int ia = 0; ia < hermite_component_count(u.t); ++ia) {
          const CartesianPowers bp = standard_component(t.t, ib), ap = standard_component(u.t, ia);
          const int sum = standard_position({bp.x + ap.x, bp.y + ap.y, bp.z + ap.z});
          for (std::size_t i = 0; i < n; ++i) {
            double expected = 0;
            for (std::size_t jj = 0; jj < j; ++jj)
              for (std::size_t kk = 0; kk < k; ++kk) {
                const std::size_t at = kk * n * j + jj * n + i;
                const double h =
                    L == 0 ? f0[at]
                           : r[(static_cast<std::size_t>(hermite_cumulative_count(L) - 1 + sum)) * rows + at];
                const double wt = weight(t, bra_a[kk * n + i], bra_b[kk * n + i],
                                         c.extra ? bra_x[n * k + kk * n + i] : 1.0);
                const double wu =
                    weight(u, ket_a[jj * n + i], ket_b[jj * n + i], c.extra ? ket_x[jj * n + i] : 1.0);
                expected += wt * wu * h;
              }
            if (u.t % 2 == 1) expected = -expected;
            const std::size_t at =
                ((column + static_cast<std::size_t>(ib)) * p + row + static_cast<std::size_t>(ia)) * n + i;
            EXPECT_NEAR(q[at], expected, 1e-13 * std::max(1.0, std::abs(expected)));
            EXPECT_NEAR(q2[at], 2 * expected, 2e-13 * std::max(1.0, std::abs(expected)));
          }
        }
      row += static_cast<std::size_t>(hermite_component_count(u.t));
    }
    column += static_cast<std::size_t>(hermite_component_count(t.t));
  }
}

TEST(Rtopq, TwoCentrePairsAgainstPlainSums) {
  const auto degrees = ket_degrees(ket_degree_runs(2).all);
  check_case({two_centre_terms(2), two_centre_terms(3), degrees, false}, 1u);  // pp with ds
  check_case({two_centre_terms(4), two_centre_terms(2), degrees, true}, 2u);   // dp with pp, extra factor
  const auto ss = ket_degrees(ket_degree_runs(0).all);
  check_case({two_centre_terms(0), two_centre_terms(0), ss, false}, 3u);  // ss with ss reads [0]^(0) only
}

TEST(Rtopq, WholeRunsOfQuartetsAgainstPlainSums) {
  // Batches long enough to fill the contractions' runs of elements (summed in registers), one of
  // them with elements after its last run; the cases above have too few quartets to fill a run.
  const auto degrees = ket_degrees(ket_degree_runs(2).all);
  check_case({two_centre_terms(4), two_centre_terms(2), degrees, true}, 6u, 32);   // dp with pp, extra factor
  check_case({two_centre_terms(5), two_centre_terms(3), degrees, false}, 7u, 21);  // dd with ds
}

TEST(Rtopq, OneCentrePairsAgainstPlainSums) {
  // A bra of degree 2 on one atom with a ket of degree 3 on one atom: same-parity degrees 1, 3.
  check_case({degree_terms(2), degree_terms(3), ket_degrees(ket_degree_runs(3).same_parity), false}, 4u);
  check_case({degree_terms(4), two_centre_terms(1), ket_degrees(ket_degree_runs(1).all), true}, 5u);
}

// SMEAR stores the term pair's sub-block of Q and nothing else, SANDWICH adds into it: a bra term
// of degree 1 with a ket term of degree 2, whose sub-block starts at row 1 and column 1 of a Q of
// 8 rows and 5 columns. Component (a, b) takes the contracted component of the letters of both.
TEST(Rtopq, ScatterFillsOnlyItsTermPair) {
  const std::vector<std::string> degree1 = {"x", "y", "z"}, degree2 = {"xx", "xy", "xz", "yy", "yz", "zz"},
                                 degree3 = {"xxx", "xxy", "xxz", "xyy", "xyz",
                                            "xzz", "yyy", "yyz", "yzz", "zzz"};
  const std::size_t n = 2, rows = 8, columns = 5;
  const std::vector<double> in = random_values(n * 10, 13u);
  std::vector<double> q(n * rows * columns, -9.0);
  const MatrixView sub(q.data() + (rows + 1) * n, n, rows * columns - rows - 1);
  SMEAR(1, 2, rows, ConstMatrixView(in.data(), n, 10), sub);
  std::vector<double> q2 = q;
  SANDWICH(1, 2, rows, ConstMatrixView(in.data(), n, 10),
           MatrixView(q2.data() + (rows + 1) * n, n, rows * columns - rows - 1));
  for (std::size_t column = 0; column < columns; ++column)
    for (std::size_t row = 0; row < rows; ++row)
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = (column * rows + row) * n + i;
        const bool inside = row >= 1 && row <= 6 && column >= 1 && column <= 3;
        if (!inside) {
          EXPECT_EQ(q[at], -9.0);
          EXPECT_EQ(q2[at], -9.0);
          continue;
        }
        std::string letters = degree2[row - 1] + degree1[column - 1];
        std::ranges::sort(letters);
        const auto c = static_cast<std::size_t>(std::ranges::find(degree3, letters) - degree3.begin());
        EXPECT_EQ(q[at], in[c * n + i]) << letters;
        EXPECT_EQ(q2[at], 2 * in[c * n + i]) << letters;
      }
}

// The named factor products and the powers of two of the term weights.
TEST(Rtopq, FactorProductsAndPowersOfTwo) {
  const std::vector<double> f1 = {2, -1}, f2 = {3, 0.5}, f3 = {-4, 8}, f4 = {0.25, 2};
  std::vector<double> out(2);
  ONEFAC(1.5, f1.data(), out);
  EXPECT_EQ(out, (std::vector<double>{3, -1.5}));
  TWOFAC(1.5, f1.data(), f2.data(), out);
  EXPECT_EQ(out, (std::vector<double>{9, -0.75}));
  THRFAC(-1.0, f1.data(), f2.data(), f3.data(), out);
  EXPECT_EQ(out, (std::vector<double>{24, 4}));
  IVFAC(2.0, f1.data(), f2.data(), f3.data(), f4.data(), out);
  EXPECT_EQ(out, (std::vector<double>{-12, -16}));
  for (std::size_t e = 1; e <= 10; ++e) EXPECT_EQ(powers_of_two[e - 1], std::ldexp(1.0, static_cast<int>(e)));
  // COEFS of the term (t, 3, 4, 3) reaches 2^10: 1024 a^3 b^4 s^3.
  const TermTuple term{0, 3, 4, 3};
  const std::vector<double> a = {0.5}, b = {1.5};
  std::vector<double> work(prep_work_size(1, term_power_limits({&term, 1}))), coefficient(2);
  const FactorPowers powers = PREP(term_power_limits({&term, 1}), a, b, work);
  COEFS(term, 1.0, {}, powers, MatrixView(coefficient.data(), 1, 2));
  EXPECT_DOUBLE_EQ(coefficient[0], 1024 * 0.125 * std::pow(1.5, 4) * 8);
  EXPECT_EQ(coefficient[1], coefficient[0]);
}

TEST(Rtopq, TransposeAndMultipoleStep) {
  // TRNSPS with one of the two counts 1 copies in order.
  const std::vector<double> in = random_values(2 * 6, 9u);
  std::vector<double> out(12), back(12);
  TRNSPS(ConstMatrixView(in.data(), 2, 6), 1, 6, MatrixView(out.data(), 2, 6));
  EXPECT_EQ(out, in);
  TRNSPS(ConstMatrixView(in.data(), 2, 6), 2, 3, MatrixView(out.data(), 2, 6));
  TRNSPS(ConstMatrixView(out.data(), 2, 6), 3, 2, MatrixView(back.data(), 2, 6));
  EXPECT_EQ(back, in);
  EXPECT_EQ(out[(1 + 3 * 0) * 2], in[(0 + 2 * 1) * 2]);  // OUT(., e=1, d=0) = IN(., d=0, e=1)
  // RTOPQBCL: term (2, 0, 0, 1) with ket degree 1 is V(., 1) times the degree-3 R block.
  const std::size_t rows = 4;
  const std::vector<double> r = random_values(rows * 19, 10u), f0 = random_values(rows, 11u),
                            v = random_values(rows * 2, 12u);
  const TermTuple terms[] = {{2, 0, 0, 1}};
  const int degrees[] = {0, 1};
  std::vector<double> bc(rows * 16);
  RTOPQBCL(terms, degrees, {f0, ConstMatrixView(r.data(), rows, 19)}, ConstMatrixView(v.data(), rows, 2),
           MatrixView(bc.data(), rows, 16));
  for (std::size_t c = 0; c < 10; ++c)
    for (std::size_t i = 0; i < rows; ++i)
      EXPECT_DOUBLE_EQ(bc[(6 + c) * rows + i], v[rows + i] * r[(9 + c) * rows + i]);
}

}  // namespace
}  // namespace torvex
