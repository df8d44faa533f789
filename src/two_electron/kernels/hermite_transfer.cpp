/*
 * Contracts R-integrals over primitive quartets into a block Q of ket and bra Hermite components,
 * summing over the bra pairs into BC and then over the ket pairs into Q. Both steps share one
 * pattern: PREP fills the front of the caller's work array with factor powers, COEFS turns a term
 * into weights, and CONTRA, or BALIWE for a term without weight, does the sum. RTOPQBC runs before
 * RTOPQKC with the same bra terms and ket degrees in the same order, because the ket step finds
 * its blocks by recounting their widths. RTOPQBCL fills BC in that block order by a pointwise
 * product instead.
 */
#include "two_electron/kernels/hermite_transfer.hpp"

#include <algorithm>
#include <array>

namespace torvex {

namespace {

// A power limit of 0 arrives here as -1; the clamp keeps the cast from wrapping it to a huge
// unsigned count.
constexpr std::size_t columns(int count) {
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::size_t c(int degree) {
  return static_cast<std::size_t>(hermite_component_count(degree));
}

// The block of degree L of the quartets' Hermite values as `rows` rows by pairs x C(L) columns
// (element (row, pair, component)): [0]^(0) for L = 0, else the R columns of degree L.
ConstMatrixView hermite_degree(const QuartetHermite& hermite, std::size_t rows, std::size_t pairs, int L) {
  // R starts at degree 1, so degree 0 comes from f0, one component of `pairs` columns.
  if (L == 0) return {hermite.f0.data(), rows, pairs};
  const ConstMatrixView block =
      hermite.r.block(0, static_cast<std::size_t>(hermite_cumulative_count(L) - 1), rows * pairs, c(L));
  // Same values, new shape: pair p of component m, a stretch of `rows` values inside R's column m,
  // becomes column m pairs + p. This needs R to have exactly rows x pairs rows, with its columns
  // directly one after another.
  return {block.data(), rows, pairs * c(L)};
}

// Without powers or an extra factor the weight is 1 for every pair, so callers skip COEFS. The
// same test has to choose between CONTRA and BALIWE, otherwise CONTRA would read weights left by
// an earlier term.
bool has_weight(const TermTuple& term, const ExtraFactor& extra) {
  return term.nb + term.na + term.k > 0 || extra.present();
}

// Q(n, a, b) (=|+=) IN(n, position of a + b) for the ket components a and bra components b of one
// term pair, Q's column of (a, b) being a ket_step + b bra_step from `q`'s first.
template <Placement placement>
void scatter(int bra_degree, int ket_degree, std::size_t ket_step, std::size_t bra_step, ConstMatrixView in,
             MatrixView q) {
  const std::size_t n = q.rows();
  for (int b = 0; b < hermite_component_count(bra_degree); ++b) {
    const CartesianPowers bra = standard_component(bra_degree, b);
    for (int a = 0; a < hermite_component_count(ket_degree); ++a) {
      const CartesianPowers ket = standard_component(ket_degree, a);
      // The column is found by adding exponents: bra (1,0,0) with ket (0,1,0) reads component
      // (1,1,0), and so does bra (0,1,0) with ket (1,0,0).
      const int sum = standard_position({bra.x + ket.x, bra.y + ket.y, bra.z + ket.z});
      const double* from = in.column(static_cast<std::size_t>(sum)).data();
      double* to =
          q.column(static_cast<std::size_t>(b) * bra_step + static_cast<std::size_t>(a) * ket_step).data();
      for (std::size_t i = 0; i < n; ++i) to[i] = placement == Placement::store ? from[i] : to[i] + from[i];
    }
  }
}

// Components of the highest Hermite degree a term pair reaches (two gg pairs: 16).
constexpr std::size_t most_sum_components = 153;

// The stored form of one term pair: each component c of degree bra + ket contracted over the ket
// pairs straight into the column of Q of its first product (a, b), the later products of the same
// sum copied from it, where a contraction into a scratch block and a copy of every product would
// write each twice. Q's columns are those of `scatter`; IN holds the ket pairs of component c in
// its columns c J .. c J + J - 1, weighted per element (CONTRA) or by the sign alone (BALIWE).
void store_term_pair(int bra_degree, int ket_degree, std::size_t ket_step, std::size_t bra_step,
                     bool weighted, ConstMatrixView weights, double sign, ConstMatrixView in,
                     std::size_t pairs, MatrixView q) {
  const std::size_t n = q.rows();
  std::array<const double*, most_sum_components> formed;
  // The array starts uninitialised, so the entries this degree can reach are cleared. For degrees
  // 1 and 1, nine products share six sums: six columns are contracted and three copied.
  std::fill_n(formed.begin(), c(bra_degree + ket_degree), nullptr);
  for (int b = 0; b < hermite_component_count(bra_degree); ++b) {
    const CartesianPowers bra = standard_component(bra_degree, b);
    for (int a = 0; a < hermite_component_count(ket_degree); ++a) {
      const CartesianPowers ket = standard_component(ket_degree, a);
      const auto sum =
          static_cast<std::size_t>(standard_position({bra.x + ket.x, bra.y + ket.y, bra.z + ket.z}));
      double* to =
          q.column(static_cast<std::size_t>(b) * bra_step + static_cast<std::size_t>(a) * ket_step).data();
      if (formed[sum] != nullptr) {
        // The source is a finished column of Q; it stays intact because each product (a, b) has a
        // column of its own.
        std::copy_n(formed[sum], n, to);
        continue;
      }
      const ConstMatrixView component = in.block(0, sum * pairs, n, pairs);
      const MatrixView out(to, n, 1);
      // `sign` acts on the unweighted path only; the weights must already contain it.
      if (weighted)
        CONTRA(weights, component, out);
      else
        BALIWE(component, pairs, sign, out);
      formed[sum] = to;
    }
  }
}

}  // namespace

// The first powers of a and b are the inputs themselves, so a limit of 3 takes two columns (square
// and cube). The sum s has to be formed, so its first power takes a column too.
std::size_t prep_work_size(std::size_t values, const TermPowerLimits& limits) {
  return values * (columns(limits.first - 1) + columns(limits.second - 1) + columns(limits.sum));
}

// The result only refers to `a`, `b` and `work`, so all three must outlive it. The powers lie at
// the start of `work` in the order a, b, s, and the two steps put their weights directly behind
// them.
FactorPowers PREP(const TermPowerLimits& limits, std::span<const double> a, std::span<const double> b,
                  std::span<double> work) {
  const std::size_t m = a.size();
  FactorPowers powers{a, b, {}, {}, {}};
  MatrixView a_powers(work.data(), m, columns(limits.first - 1));
  MatrixView b_powers(work.data() + m * a_powers.columns(), m, columns(limits.second - 1));
  MatrixView sum_powers(b_powers.data() + m * b_powers.columns(), m, columns(limits.sum));
  // Each column is the previous one times x. Starting from x itself, column 0 becomes x^2 and
  // column 1 x^3.
  const auto chain = [m](MatrixView out, std::span<const double> x, const double* first) {
    for (std::size_t col = 0; col < out.columns(); ++col) {
      double* p = out.column(col).data();
      const double* previous = col == 0 ? first : out.column(col - 1).data();
      for (std::size_t i = 0; i < m; ++i) p[i] = previous[i] * x[i];
    }
  };
  chain(a_powers, a, a.data());
  chain(b_powers, b, b.data());
  // The first column here is a sum, not a product, so `chain` does not fit; without a power of s
  // there is no column 0 to write.
  if (sum_powers.columns() > 0) {
    double* s = sum_powers.column(0).data();
    for (std::size_t i = 0; i < m; ++i) s[i] = a[i] + b[i];
    for (std::size_t col = 1; col < sum_powers.columns(); ++col) {
      double* p = sum_powers.column(col).data();
      const double* previous = sum_powers.column(col - 1).data();
      for (std::size_t i = 0; i < m; ++i) p[i] = previous[i] * s[i];
    }
  }
  powers.a_powers = a_powers;
  powers.b_powers = b_powers;
  powers.sum_powers = sum_powers;
  return powers;
}

// Power p >= 2 of a or b sits in column p - 2, power k of s in column k - 1. With nb = 3, na = 1,
// k = 2 this appends column 1 of a_powers, b itself and column 1 of sum_powers, and the count
// grows by 3. At most three are added, which leaves one slot for the extra factor.
std::size_t append_term_factors(const TermTuple& term, const FactorPowers& powers,
                                std::array<const double*, 4>& factors, std::size_t count) {
  const auto power_of = [&](std::span<const double> x, ConstMatrixView higher, int p) {
    if (p == 1) factors[count++] = x.data();
    if (p >= 2) factors[count++] = higher.column(static_cast<std::size_t>(p - 2)).data();
  };
  power_of(powers.a, powers.a_powers, term.nb);
  power_of(powers.b, powers.b_powers, term.na);
  if (term.k >= 1) factors[count++] = powers.sum_powers.column(static_cast<std::size_t>(term.k - 1)).data();
  return count;
}

void scaled_factor_product(double scale, const std::array<const double*, 4>& factors, std::size_t count,
                           std::span<double> out) {
  switch (count) {
    case 0:
      std::ranges::fill(out, scale);
      break;
    case 1:
      ONEFAC(scale, factors[0], out);
      break;
    case 2:
      TWOFAC(scale, factors[0], factors[1], out);
      break;
    case 3:
      THRFAC(scale, factors[0], factors[1], factors[2], out);
      break;
    default:
      IVFAC(scale, factors[0], factors[1], factors[2], factors[3], out);
      break;
  }
}

void COEFS(const TermTuple& term, double scale, const ExtraFactor& extra, const FactorPowers& powers,
           MatrixView coefficients) {
  std::array<const double*, 4> factors{};
  std::size_t count = 0;
  if (extra.present()) factors[count++] = extra.columns.column(static_cast<std::size_t>(extra.column)).data();
  count = append_term_factors(term, powers, factors, count);
  const int s = term.nb + term.na + term.k;
  // Each power brings a factor 2: nb = 1, na = 0, k = 2 gives s = 3, index 2 and a factor 8. The
  // case s = 0 is taken apart because s - 1 would wrap as an index.
  const double weight = s == 0 ? scale : scale * powers_of_two[static_cast<std::size_t>(s - 1)];
  const std::span<double> first = coefficients.column(0);
  scaled_factor_product(weight, factors, count, first);
  for (std::size_t col = 1; col < coefficients.columns(); ++col)
    std::ranges::copy(first, coefficients.column(col).begin());
}

// The loops mirror those of RTOPQBC, so the total is where its column counter ends. Bra degrees 0
// and 1 with ket degrees 0 and 1 give 1 + 3 + 3 + 6 = 13 columns.
std::size_t bra_block_columns(std::span<const TermTuple> bra_terms, std::span<const int> ket_degrees) {
  std::size_t total = 0;
  for (const TermTuple& term : bra_terms)
    for (int d : ket_degrees) total += c(term.t + d);
  return total;
}

std::size_t term_components(std::span<const TermTuple> terms) {
  std::size_t total = 0;
  for (const TermTuple& term : terms) total += c(term.t);
  return total;
}

// Room for the factor powers over N K values, then for the weights over N J K values.
std::size_t rtopqbc_work_size(const BraStep& step) {
  const std::size_t m = step.quartets * step.bra_pairs;
  return prep_work_size(m, term_power_limits(step.bra_terms)) + m * step.ket_pairs;
}

void RTOPQBC(const BraStep& step, const QuartetHermite& hermite, MatrixView bc, std::span<double> work) {
  const std::size_t n = step.quartets, k = step.bra_pairs, j = step.ket_pairs;
  const std::size_t nk = n * k, nj = n * j;
  if (nk == 0 || nj == 0) return;
  const TermPowerLimits limits = term_power_limits(step.bra_terms);
  const FactorPowers powers = PREP(limits, step.a, step.b, work);
  // The weight over (n, j, k): column k J + j of an N-row matrix, the same for every j; read as
  // N J rows by K columns by CONTRA.
  MatrixView coefficients(work.data() + prep_work_size(nk, limits), n, j * k);
  const ConstMatrixView weights(coefficients.data(), nj, k);
  std::size_t block = 0;
  for (const TermTuple& term : step.bra_terms) {
    const bool weighted = has_weight(term, step.extra);
    if (weighted) {
      // COEFS over the bra pairs, spread over the ket pairs.
      for (std::size_t pair = 0; pair < k; ++pair) {
        // The powers were formed once over all bra pairs; each pair takes its window of n rows
        // from row pair n. The factors, their powers and the extra column must be cut at the same
        // rows to describe the same quartets.
        const FactorPowers at_pair{step.a.subspan(pair * n, n), step.b.subspan(pair * n, n),
                                   powers.a_powers.block(pair * n, 0, n, powers.a_powers.columns()),
                                   powers.b_powers.block(pair * n, 0, n, powers.b_powers.columns()),
                                   powers.sum_powers.block(pair * n, 0, n, powers.sum_powers.columns())};
        const ExtraFactor extra =
            step.extra.present()
                ? ExtraFactor{step.extra.columns.block(pair * n, 0, n, step.extra.columns.columns()),
                              step.extra.column}
                : ExtraFactor{};
        // Each bra pair fills J equal columns. With N = 2 and J = 3, pair 1 starts at value 6,
        // which is column 1 of the N J row view that CONTRA reads.
        COEFS(term, 1.0, extra, at_pair, MatrixView(coefficients.data() + pair * nj, n, j));
      }
    }
    for (int d : step.ket_degrees) {
      const int L = term.t + d;
      const ConstMatrixView input = hermite_degree(hermite, nj, k, L);
      MatrixView out = bc.block(0, block, nj, c(L));
      if (weighted)
        CONTRA(weights, input, out);
      else
        BALIWE(input, k, 1.0, out);
      block += c(L);
    }
  }
}

// Room for the powers, one weight per quartet and ket pair, and a scratch block for the term pair
// of highest degree, which is used when adding.
std::size_t rtopqkc_work_size(const KetStep& step) {
  const std::size_t nj = step.quartets * step.ket_pairs;
  int largest = 0;
  for (const TermTuple& bra : step.bra_terms)
    for (const TermTuple& ket : step.ket_terms) largest = std::max(largest, bra.t + ket.t);
  return prep_work_size(nj, term_power_limits(step.ket_terms)) + nj + step.quartets * c(largest);
}

void RTOPQKC(const KetStep& step, ConstMatrixView bc, Placement placement, MatrixView q,
             std::span<double> work, HermiteOrder order) {
  const std::size_t n = step.quartets, j = step.ket_pairs, nj = n * j;
  if (nj == 0) return;
  const TermPowerLimits limits = term_power_limits(step.ket_terms);
  const FactorPowers powers = PREP(limits, step.a, step.b, work);
  double* after_powers = work.data() + prep_work_size(nj, limits);
  MatrixView coefficients(after_powers, nj, 1);
  const ConstMatrixView weights(after_powers, n, j);
  double* contracted = after_powers + nj;
  const std::size_t rows = term_components(step.ket_terms);
  const std::size_t bra_columns = term_components(step.bra_terms);
  // Column steps of Q from one ket component (row) and from one bra component (column).
  const bool ket_fastest = order == HermiteOrder::ket_fastest;
  const std::size_t ket_step = ket_fastest ? 1 : bra_columns, bra_step = ket_fastest ? rows : 1;
  std::size_t row = 0;
  for (const TermTuple& ket : step.ket_terms) {
    // The sign (-1)^deg(u) enters once: through the scale of COEFS for a weighted term, through
    // BALIWE's scalar otherwise.
    const double sign = ket.t % 2 == 1 ? -1.0 : 1.0;
    const bool weighted = has_weight(ket, step.extra);
    if (weighted) COEFS(ket, sign, step.extra, powers, coefficients);
    std::size_t column = 0;
    std::size_t block = 0;
    for (const TermTuple& bra : step.bra_terms) {
      // The bra term's block of degree bra + ket among its ket degrees.
      std::size_t at = block;
      // The loop goes on after a match, since `block` must end at the next bra term's first
      // column. The ket term's degree has to be among `ket_degrees`. For bra degree 1 and ket
      // degrees 0 and 1 the blocks have 3 and 6 columns, so ket degree 1 starts 3 columns in.
      for (int d : step.ket_degrees) {
        if (d == ket.t) at = block;
        block += c(bra.t + d);
      }
      const int L = bra.t + ket.t;
      // BC's N J rows are read as N rows with J columns per component, so that the ket pair
      // becomes the contracted index.
      const ConstMatrixView input(bc.column(at).data(), n, j * c(L));
      // With four ket rows, four bra columns, and row = column = 1, the pair starts at column 5 in
      // either order. Its components a = 1, b = 2 then lie at 5 + 2 * 4 + 1 = 14 when the ket is
      // fastest and at 5 + 2 + 4 = 11 when the bra is.
      const std::size_t first = column * bra_step + row * ket_step;
      MatrixView target = q.block(0, first, n, q.columns() - first);
      column += c(bra.t);
      if (placement == Placement::store) {
        store_term_pair(bra.t, ket.t, ket_step, bra_step, weighted, weights, sign, input, j, target);
        continue;
      }
      // Adding contracts each sum once into scratch and then spreads it over its products. The
      // contraction stores, so the scratch needs no clearing between term pairs.
      MatrixView tmp(contracted, n, c(L));
      if (weighted)
        CONTRA(weights, input, tmp);
      else
        BALIWE(input, j, sign, tmp);
      scatter<Placement::add>(bra.t, ket.t, ket_step, bra_step, tmp, target);
    }
    row += c(ket.t);
  }
}

// The ket component moves by one column and the bra component by `rows_per_column`, which is the
// ket_fastest order of RTOPQKC.
void SMEAR(int bra_degree, int ket_degree, std::size_t rows_per_column, ConstMatrixView in, MatrixView q) {
  scatter<Placement::store>(bra_degree, ket_degree, 1, rows_per_column, in, q);
}

void SANDWICH(int bra_degree, int ket_degree, std::size_t rows_per_column, ConstMatrixView in, MatrixView q) {
  scatter<Placement::add>(bra_degree, ket_degree, 1, rows_per_column, in, q);
}

void IRAN(ConstMatrixView in, std::span<const double> v, MatrixView out) {
  for (std::size_t col = 0; col < in.columns(); ++col) {
    const double* x = in.column(col).data();
    double* y = out.column(col).data();
    for (std::size_t i = 0; i < in.rows(); ++i) y[i] = v[i] * x[i];
  }
}

// With a pair count of 1 each component is a single column. The blocks follow the order of
// RTOPQBC, so RTOPQKC can read the result.
void RTOPQBCL(std::span<const TermTuple> terms, std::span<const int> ket_degrees,
              const QuartetHermite& hermite, ConstMatrixView v, MatrixView bc) {
  const std::size_t rows = bc.rows();
  if (rows == 0) return;
  std::size_t block = 0;
  for (const TermTuple& term : terms)
    for (int d : ket_degrees) {
      const int L = term.t + d;
      IRAN(hermite_degree(hermite, rows, 1, L), v.column(static_cast<std::size_t>(term.k)),
           bc.block(0, block, rows, c(L)));
      block += c(L);
    }
}

// For n1 = 2 and n2 = 3, input column 1 (d = 1, e = 0) goes to output column 3. The two matrices
// must not overlap, as a copy could overwrite a column that is still to be read.
void TRNSPS(ConstMatrixView in, std::size_t n1, std::size_t n2, MatrixView out) {
  for (std::size_t e = 0; e < n2; ++e)
    for (std::size_t d = 0; d < n1; ++d)
      std::ranges::copy(in.column(d + n1 * e), out.column(e + n2 * d).begin());
}

}  // namespace torvex
