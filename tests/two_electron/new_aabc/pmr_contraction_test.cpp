#include "two_electron/new_aabc/pmr_contraction.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "support/random_values.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"
#include "two_electron/new_aabc/hermite_routes.hpp"
#include "two_electron/new_aabc/ket_steps.hpp"

namespace torvex {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Random P - A, positive zero-order values and scaled densities over `rows` products, with the
// (r, m) table and the Hermite integrals of the plain recursion as the independent side.
struct ContractionFixture {
  int rows, lmax, H;
  std::vector<double> pa, zero, u, values, R;
  std::vector<std::int32_t> markers;
  RmTable table;
  ContractionFixture(int n, int highest, int ket_width)
      : rows(n),
        lmax(highest),
        H(RmTable::components_for(highest)),
        pa(testing::random_values(3 * static_cast<std::size_t>(n), 5)),
        zero(testing::random_values(static_cast<std::size_t>(n * (highest + 1)), 6)),
        u(testing::random_values(static_cast<std::size_t>(n * ket_width), 7)),
        values(static_cast<std::size_t>(n * H * RmTable::slots_for(highest)), nan),
        R(static_cast<std::size_t>(n * H)),
        markers(static_cast<std::size_t>(highest * H)) {
    for (double& z : zero) z += 1.5;
    table = {n, highest, RmTable::slots_for(highest), values, markers};
    CALPMR(ConstMatrixView(pa.data(), static_cast<std::size_t>(n), 3), table);
    CALCR(highest, ConstMatrixView(pa.data(), static_cast<std::size_t>(n), 3), F(),
          MatrixView(R.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(H)));
  }
  ConstMatrixView F() const {
    return {zero.data(), static_cast<std::size_t>(rows), static_cast<std::size_t>(lmax + 1)};
  }
  ConstMatrixView U(int width) const {
    return {u.data(), static_cast<std::size_t>(rows), static_cast<std::size_t>(width)};
  }
  double hermite(int n, int r) const {
    return r < 0 ? zero[static_cast<std::size_t>(n)] : R[static_cast<std::size_t>(n + rows * r)];
  }
  // sum over the ket components of u times the bra component's combined integral
  double direct(const ComponentPairing& p, int n, int a) const {
    double sum = 0;
    for (int c = 0; c < p.ket_count(); ++c)
      sum += u[static_cast<std::size_t>(n + rows * c)] * hermite(n, p.combined(a, c));
    return sum;
  }
};

// Orders listed out of order (2, 0, 1) and a dp ket: Lmax = 2 + 3.
TEST(PmrContraction, BraCoefficientsGiveTheIntegralsWithTheWholeKet) {
  const std::vector<int> orders{2, 0, 1};
  const ComponentPairing pairing(orders, 4);
  ASSERT_EQ(pairing.bra_count(), 10);
  ASSERT_EQ(pairing.ket_count(), 34);
  ASSERT_EQ(pairing.highest_order(), 5);
  EXPECT_EQ(pairing.bra_offset(0), 6);
  const int rows = 9;
  ContractionFixture f(rows, 5, 34);
  std::vector<double> out(static_cast<std::size_t>(rows * 6 * 10), nan);
  std::vector<OrderRange> ranges(10);
  const std::vector<int> flags(15, 1);
  PMRBYUQK(pairing, flags, f.table, f.U(34), 0, rows, {MatrixView(out.data(), rows, 60), ranges});
  for (int a = 0; a < 10; ++a) {
    // The orders of the component's range are written, the others left as they were.
    const OrderRange range = ranges[static_cast<std::size_t>(a)];
    for (int n = 0; n < rows; ++n) {
      double sum = 0;
      for (int m = 0; m <= 5; ++m) {
        const double v = out[static_cast<std::size_t>(n + rows * (m + 6 * a))];
        EXPECT_EQ(std::isnan(v), m < range.low || m > range.high) << a << " " << m << " " << n;
        if (m >= range.low && m <= range.high) sum += v * f.zero[static_cast<std::size_t>(n + rows * m)];
      }
      const double want = f.direct(pairing, n, a);
      EXPECT_NEAR(sum, want, 1e-12 * std::max(1.0, std::abs(want))) << a << " " << n;
    }
    // The orders 1..(bra order + 3) occur, order 0 only through the level-0 ket terms.
    EXPECT_EQ(ranges[static_cast<std::size_t>(a)].high, pairing.bra_order(a) + 3);
  }
}

// An unflagged order is skipped without shifting the numbering of the orders after it, and only
// the rows asked for (and the orders of each component's range) are written: the far rows of a
// cell keep what they held.
TEST(PmrContraction, FlagsAndNearRows) {
  const std::vector<int> orders{2, 0};
  const ComponentPairing pairing(orders, 1);
  const int N = 3, ndeg = 4, kcl = 1, rows = N * ndeg;
  ContractionFixture f(rows, 3, 4);
  std::vector<double> out(static_cast<std::size_t>(rows * 4 * 7), nan);
  std::vector<OrderRange> ranges(7, {-5, -5});
  std::vector<int> flags(15, 1);
  flags[2] = 0;
  PMRBYUQK(pairing, flags, f.table, f.U(4), N * kcl, rows - N * kcl,
           {MatrixView(out.data(), rows, 28), ranges});
  for (int a = 0; a < 7; ++a)
    for (int m = 0; m <= 3; ++m)
      for (int n = 0; n < rows; ++n) {
        const double v = out[static_cast<std::size_t>(n + rows * (m + 4 * a))];
        EXPECT_EQ(std::isnan(v), a < 6 || n < N * kcl || m > 1) << a << " " << m << " " << n;
      }
  EXPECT_EQ(ranges[0].low, -5);
  EXPECT_EQ(ranges[6].low, 0);  // the s bra with the ps ket's level-0 term
  EXPECT_EQ(ranges[6].high, 1);
  for (int n = N * kcl; n < rows; ++n) {
    double sum = 0;
    for (int m = 0; m <= 1; ++m)
      sum += out[static_cast<std::size_t>(n + rows * (m + 4 * 6))] *
             f.zero[static_cast<std::size_t>(n + rows * m)];
    EXPECT_NEAR(sum, f.direct(pairing, n, 6), 1e-13);
  }
}

// The classical side: Hermite integrals from given far zero-order values, then their projection
// summed over the far products of each entry.
TEST(PmrContraction, ClassicalProjection) {
  const std::vector<int> orders{0, 1, 2};
  const ComponentPairing pairing(orders, 2);
  const int N = 4, kcl = 2, far_rows = N * kcl, H = RmTable::components_for(4);
  ContractionFixture f(far_rows, 4, 14);
  std::vector<double> far_r(static_cast<std::size_t>(far_rows * (H + 1)), nan);
  PMRZEROCL(f.table, f.F(), MatrixView(far_r.data(), far_rows, static_cast<std::size_t>(H + 1)));
  for (int n = 0; n < far_rows; ++n)
    for (int r = -1; r < H; ++r)
      EXPECT_NEAR(far_r[static_cast<std::size_t>(n + far_rows * (r + 1))], f.hermite(n, r), 1e-12);
  std::vector<double> classic(static_cast<std::size_t>(N * 10), nan);
  CLASPROJ(pairing, ConstMatrixView(far_r.data(), far_rows, static_cast<std::size_t>(H + 1)), f.U(14), N,
           MatrixView(classic.data(), N, 10));
  for (int a = 0; a < 10; ++a)
    for (int i = 0; i < N; ++i) {
      const double want = f.direct(pairing, i, a) + f.direct(pairing, i + N, a);
      EXPECT_NEAR(classic[static_cast<std::size_t>(i + N * a)], want, 1e-12 * std::max(1.0, std::abs(want)));
    }
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

// The routines that no program calls: a plain product sum added to what C holds, and the orders
// of two lists.
TEST(PmrContraction, ProductSumsAndHighestOrders) {
  const std::size_t n = 2, ld = 3, np = 2, na = 2;
  const std::vector<double> A = testing::random_values(n * ld * na, 41),
                            B = testing::random_values(n * np * 2, 42);
  std::vector<double> C(n * 2 * na, 1.0);
  PZEROS(n, ld, np, 1, na, A, B, C);
  for (std::size_t a = 0; a < na; ++a)
    for (std::size_t m = 0; m < 2; ++m)
      for (std::size_t i = 0; i < n; ++i) {
        double want = 1.0;
        for (std::size_t j = 0; j < np; ++j) want += A[i + n * (j + ld * a)] * B[i + n * (j + np * m)];
        EXPECT_NEAR(C[i + n * (m + 2 * a)], want, 1e-15);
      }
  EXPECT_EQ(LMXFIND(one_centre_terms(5), two_centre_terms(4)), 4 + 3);
  EXPECT_EQ(LMXFIND({}, two_centre_terms(0)), 0);
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

// The finishing variants that no program calls agree with the ones the builders use: a block with
// one bc product gives BRAFIN1A's bra result (for a density on the first ket term); UKPDUMP gathers.
TEST(PmrContraction, UncalledFinishingVariants) {
  const std::vector<int> orders{0, 2, 1};
  const ComponentPairing pairing(orders, 2);                         // pp ket
  const std::span<const TermTuple> bra_terms = one_centre_terms(2);  // pp bra: (2,0,0,0), (0,0,0,1)
  const int L = 4, hA = pair_hermite_1c_count[2], W = pairing.ket_count();
  const std::size_t nb = 3, columns = combined_columns(L, bra_terms.size(), two_centre_terms(2).size());
  const std::vector<double> C = testing::random_values(nb * columns, 51),
                            gamma = testing::random_values(nb * W, 52);
  std::vector<double> a(nb * hA), b(nb * hA);
  BRAFIN1A(pairing, bra_terms, 2, L, ConstMatrixView(C.data(), nb, columns),
           ConstMatrixView(gamma.data(), nb, W), MatrixView(a.data(), nb, hA), false);
  // With one product the bc-indexed block is C itself, but its columns run over the bra terms only:
  // (d, t, a) for the first ket term's slab.
  const std::size_t H1 = static_cast<std::size_t>(RmTable::components_for(L)) + 1;
  std::vector<double> in(nb * H1 * bra_terms.size());
  for (std::size_t col = 0; col < H1 * bra_terms.size(); ++col)
    for (std::size_t j = 0; j < nb; ++j) in[j + nb * col] = C[j + nb * col];
  // Restricted to the ket columns of the first term, both must agree; zero the others' density.
  std::vector<double> first_term_gamma = gamma;
  for (std::size_t c = static_cast<std::size_t>(hermite_component_count(two_centre_terms(2)[0].t));
       c < static_cast<std::size_t>(W); ++c)
    for (std::size_t j = 0; j < nb; ++j) first_term_gamma[j + nb * c] = 0.0;
  BRAFIN1A(pairing, bra_terms, 2, L, ConstMatrixView(C.data(), nb, columns),
           ConstMatrixView(first_term_gamma.data(), nb, W), MatrixView(a.data(), nb, hA), false);
  BRAFINKCL(pairing, bra_terms, L, 1, ConstMatrixView(in.data(), nb, in.size() / nb),
            ConstMatrixView(first_term_gamma.data(), nb, W), MatrixView(b.data(), nb, hA), false);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-14);

  std::vector<double> x{1, 2, 3, 4, 5, 6}, out(2 * 2 * 3);
  UKPDUMP(std::vector<int>{1, 0}, 2, ConstMatrixView(x.data(), 3, 2), MatrixView(out.data(), 2, 6));
  EXPECT_EQ(out[0 + 2 * (1 + 2 * 2)], 6);  // entry 0 takes column 1, row u = 2, copy 1
  EXPECT_EQ(out[1 + 2 * (0 + 2 * 0)], 1);
}

// The far products reduced with the term coefficients, every column against its sum; and with
// only the columns the classical ket finish reads (the others NaN), the finish is unchanged, for a
// plain ket and for a derivative's marks.
TEST(PmrContraction, ReducedFarProductsAndTheColumnsTheClassicalFinishReads) {
  const std::vector<int> orders{2, 0, 1, 3};
  const int type = 4, N = 5, kcl = 2, lmax = 3 + 3;
  const std::size_t hermite = static_cast<std::size_t>(RmTable::components_for(lmax)) + 1;
  const ComponentPairing pairing(orders, type);
  const std::size_t TB = two_centre_terms(type).size(), W = static_cast<std::size_t>(pairing.ket_count()),
                    NA = static_cast<std::size_t>(pairing.bra_count());
  const std::size_t far_rows = N * kcl;
  const std::vector<double> far_r = testing::random_values(far_rows * hermite, 71),
                            q = testing::random_values(far_rows * TB, 72),
                            classic = testing::random_values(N * NA, 73);
  const BatchRows batch{N, 1, 3, 0, kcl};
  const std::size_t nb = 3;
  const ConstMatrixView R(far_r.data(), far_rows, hermite), Q(q.data(), far_rows, TB);
  std::vector<double> full(nb * hermite * TB, nan);
  MKDELRQ(R, Q, batch, kcl, MatrixView(full.data(), nb, hermite * TB));
  for (std::size_t b = 0; b < TB; ++b)
    for (std::size_t u = 0; u < hermite; ++u)
      for (std::size_t j = 0; j < nb; ++j) {
        double want = 0;
        for (std::size_t d = 0; d < kcl; ++d)
          want += q[1 + j + N * d + far_rows * b] * far_r[1 + j + N * d + far_rows * u];
        EXPECT_NEAR(full[j + nb * (u + hermite * b)], want, 1e-14);
      }
  for (const std::vector<int>& marks : {std::vector<int>{}, std::vector<int>{0, 0, 0, 1}}) {
    const std::vector<char> wanted = classical_ket_columns(pairing, type, hermite, marks);
    std::vector<double> some(nb * hermite * TB, nan);
    MKDELRQ(R, Q, batch, kcl, MatrixView(some.data(), nb, hermite * TB), wanted);
    std::size_t formed = 0;
    for (std::size_t i = 0; i < some.size(); ++i) {
      EXPECT_EQ(std::isnan(some[i]), wanted[i / nb] == 0) << i;
      if (wanted[i / nb] != 0) ++formed;
    }
    EXPECT_LT(formed, some.size());
    std::vector<double> from_full(nb * W), from_some(nb * W);
    const ConstMatrixView C(classic.data(), static_cast<std::size_t>(N), NA);
    KETFINCL(pairing, type, ConstMatrixView(full.data(), nb, hermite * TB), C, batch,
             MatrixView(from_full.data(), nb, W), false, marks);
    KETFINCL(pairing, type, ConstMatrixView(some.data(), nb, hermite * TB), C, batch,
             MatrixView(from_some.data(), nb, W), false, marks);
    for (std::size_t i = 0; i < from_full.size(); ++i) EXPECT_EQ(from_some[i], from_full[i]) << i;
  }
}

// The exact ket finish of two kets that share one work area, a pp and a dp ket (whose columns
// repeat Hermite components across their terms), on increments work(m, g) = [0]^(m) s(g): each
// column is sum_d q(j, d, b) sum_g s(j, d, g) R_(g + c)(j, d) with R from the plain recursion. A
// batch of entries 1 and 2 of 4, three products; finishing again with `add` doubles the blocks.
TEST(PmrContraction, KetFinishOfKetsSharingTheirHermiteComponents) {
  const std::vector<int> orders{2, 0, 1};
  const int N = 4, degree = 3, rows = N * degree, lmax = 2 + 3;
  const ContractionFixture f(rows, lmax, 1);
  const std::array<int, 2> types{2, 4};
  const std::vector<ComponentPairing> pairings{{orders, types[0]}, {orders, types[1]}};
  const auto NA = static_cast<std::size_t>(pairings[0].bra_count()), M = static_cast<std::size_t>(lmax) + 1;
  const std::vector<double> s = testing::random_values(static_cast<std::size_t>(rows) * NA, 61);
  std::vector<double> work(static_cast<std::size_t>(rows) * M * NA);
  for (std::size_t g = 0; g < NA; ++g)
    for (std::size_t m = 0; m < M; ++m)
      for (std::size_t n = 0; n < static_cast<std::size_t>(rows); ++n)
        work[n + static_cast<std::size_t>(rows) * (m + M * g)] =
            f.zero[n + static_cast<std::size_t>(rows) * m] * s[n + static_cast<std::size_t>(rows) * g];
  const BatchRows batch{N, 1, 2, 0, degree};
  const auto nb = static_cast<std::size_t>(batch.batch);
  std::vector<std::vector<double>> q, blocks;
  std::vector<KetFinish> kets;
  for (std::size_t k = 0; k < 2; ++k) {
    const std::size_t TB = two_centre_terms(types[k]).size(),
                      W = static_cast<std::size_t>(pairings[k].ket_count());
    q.push_back(testing::random_values(static_cast<std::size_t>(rows) * TB, 62 + static_cast<unsigned>(k)));
    blocks.emplace_back(nb * W, nan);
  }
  for (std::size_t k = 0; k < 2; ++k)
    kets.push_back(
        {pairings[k], types[k],
         ConstMatrixView(q[k].data(), static_cast<std::size_t>(rows), two_centre_terms(types[k]).size()),
         MatrixView(blocks[k].data(), nb, static_cast<std::size_t>(pairings[k].ket_count()))});
  const ConstMatrixView increments(work.data(), static_cast<std::size_t>(rows), M * NA);
  for (const bool add : {false, true}) {
    KETFIN(kets, f.table, increments, batch, add);
    for (std::size_t k = 0; k < 2; ++k) {
      std::size_t c = 0;
      const std::span<const TermTuple> terms = two_centre_terms(types[k]);
      for (std::size_t b = 0; b < terms.size(); ++b)
        for (int i = 0; i < hermite_component_count(terms[b].t); ++i, ++c)
          for (int j = 0; j < batch.batch; ++j) {
            double want = 0;
            for (int d = 0; d < degree; ++d) {
              const std::size_t n = batch.row(j, d);
              double inner = 0;
              for (std::size_t g = 0; g < NA; ++g)
                inner += s[n + static_cast<std::size_t>(rows) * g] *
                         f.hermite(static_cast<int>(n),
                                   pairings[k].combined(static_cast<int>(g), static_cast<int>(c)));
              want += q[k][n + static_cast<std::size_t>(rows) * b] * inner;
            }
            if (add) want *= 2;
            EXPECT_NEAR(blocks[k][static_cast<std::size_t>(j) + nb * c], want,
                        1e-12 * std::max(1.0, std::abs(want)))
                << k << " " << c << " " << j;
          }
    }
  }
}

}  // namespace
}  // namespace torvex
