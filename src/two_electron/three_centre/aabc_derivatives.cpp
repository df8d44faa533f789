#include "two_electron/three_centre/aabc_derivatives.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/classes/pair_orientation.hpp"
#include "two_electron/classes/term_offsets.hpp"
#include "two_electron/classes/trunk_arena.hpp"
#include "two_electron/kernels/auxiliary_values.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"
#include "two_electron/kernels/hermite_transfer.hpp"
#include "two_electron/pairs/atom_pairs.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"

namespace torvex {

namespace {

constexpr std::string_view plan_overflow = "Need to much in gtof5";
constexpr int highest_assembled_type = 5;  // dd

std::size_t sz(int v) {
  return static_cast<std::size_t>(v);
}

/// The old builder's stop on a route it does not have: the line on the standard output of the
/// process, then the end of the run with status 1 (not the normal end, as the run is incomplete).
[[noreturn]] void stop_on_route(std::string_view line) {
  console().list(line);
  SPLAT();
}

void check_types(int bra_type, int ket_type) {
  for (const int t : {bra_type, ket_type})
    if (t > highest_assembled_type) fatal("invalid type ", t, " in dassem.");
}

/// Bra-step output columns per quartet and primitive pair of a one-centre type against a ket type.
std::int64_t bra_step_width(int bra_type, int ket_type) {
  return static_cast<std::int64_t>(bra_block_columns(
      one_centre_terms(bra_type), ket_degrees(ket_degree_runs(pair_angular[sz(ket_type)].L()).all)));
}

/// The symbols of the three plans.
struct PlanSymbols {
  std::int64_t np, ndeg, kcl, nn, i, L;
  std::int64_t Nh;     // R-integrals of degrees 1..L + 1
  std::int64_t hx;     // the raised bra's Hermite or product blocks
  std::int64_t hy;     // the raised kets' product or Hermite blocks
  std::int64_t w;      // bra-step columns of the raised bra against either raised ket
  std::int64_t mx;     // max(np, ndeg)
  std::int64_t ca;     // products of the raised and the lowered bra
  std::int64_t comps;  // Cartesian components of degree L + 1

  explicit PlanSymbols(const DerivativePlanCounts& c) {
    check_types(c.bra_type, c.ket_type);
    const DerivativePairTypes& bra = derivative_pair_types[sz(c.bra_type)];
    const DerivativePairTypes& ket = derivative_pair_types[sz(c.ket_type)];
    const int rX = bra.raise_first, rY1 = ket.raise_first, rY2 = std::abs(ket.raise_second);
    np = c.bra_prims, ndeg = c.ket_prims, kcl = c.far_ket_prims, nn = c.near_ket_prims();
    i = c.classic_bra_prims, L = c.L();
    Nh = hermite_cumulative_count(c.L() + 2) - 1;
    hx = std::max(pair_hermite_1c_count[sz(rX)], pair_cart_count[sz(rX)]);
    hy = std::max({pair_cart_count[sz(rY1)], pair_cart_count[sz(rY2)], pair_hermite_2c_count[sz(rY2)],
                   pair_hermite_2c_count[sz(rY1)]});
    w = std::max(bra_step_width(rX, rY1), bra_step_width(rX, rY2));
    mx = std::max(np, ndeg);
    ca = pair_cart_count[sz(rX)] +
         (bra.lower_first != DerivativePairTypes::none ? pair_cart_count[sz(std::abs(bra.lower_first))] : 0);
    comps = hermite_component_count(c.L() + 1);
  }
  /// The regions after the Boys block: Hermite target, ket scratch, power tables, coefficient
  /// buffer, bra output, transfer target, replicated displacement.
  std::int64_t transfer_chain() const {
    return 3 * hx * hy + comps + 11 * mx + ndeg * np + w * ndeg + 3 * hx * hy + 3 * ca;
  }
};

int batch_length(std::int64_t words, std::int64_t free_words) {
  return plan_batch_length(BatchWords().per_quartet(static_cast<std::size_t>(words)),
                           static_cast<std::size_t>(std::max<std::int64_t>(free_words, 0)), plan_overflow);
}

}  // namespace

int DerivativePlanCounts::L() const {
  return pair_angular[sz(bra_type)].L() + pair_angular[sz(ket_type)].L();
}

std::int64_t exact_derivative_words(const DerivativePlanCounts& counts) {
  const PlanSymbols s(counts);
  const std::int64_t quartets = s.ndeg * s.np;
  // Gather indices, the bra's power bases, the ket exponents, the displacement, then per primitive
  // quartet the R-integrals, the Boys block, P - A, two reserved regions and the prefactors.
  const std::int64_t boys_block = 4 + 2 * s.np + 2 * s.ndeg + 3 + s.Nh * quartets;
  const std::int64_t first_chain = boys_block + (s.L + 2 + 3 + 2 + 1) * quartets;
  // The transfer regions keep the order-0 slab of the Boys block and overwrite the rest.
  return std::max(first_chain, boys_block + quartets + s.transfer_chain());
}

std::int64_t classic_derivative_words(const DerivativePlanCounts& counts) {
  const PlanSymbols s(counts);
  return 5 + 4 * s.kcl + 2 * s.kcl + 3 + s.Nh * s.kcl + s.kcl + s.transfer_chain();
}

std::int64_t mixed_derivative_words(const DerivativePlanCounts& counts) {
  const PlanSymbols s(counts);
  const std::int64_t exact_bra = s.np - s.i;
  const std::int64_t near_quartets = s.nn * s.np, far_quartets = s.kcl * exact_bra;
  const std::int64_t far_boys_block = 4 + 4 * s.kcl + 2 * s.np + 2 * exact_bra + 2 * s.nn + 2 * s.kcl + 3 +
                                      s.Nh * (near_quartets + far_quartets + s.kcl) + s.kcl +
                                      (s.L + 2) * near_quartets;
  const std::int64_t first_chain = far_boys_block + (s.L + 2) * far_quartets +
                                   3 * (near_quartets + far_quartets) + near_quartets + s.ndeg * s.np;
  return std::max(first_chain, far_boys_block + s.ndeg * s.np + s.transfer_chain());
}

int GTDOF55(const DerivativePlanCounts& counts, std::int64_t free_words) {
  return batch_length(exact_derivative_words(counts), free_words);
}
int GTDOF44(const DerivativePlanCounts& counts, std::int64_t free_words) {
  return batch_length(classic_derivative_words(counts), free_words);
}
int GTDOF66(const DerivativePlanCounts& counts, std::int64_t free_words) {
  return batch_length(mixed_derivative_words(counts), free_words);
}
int GTDOF5(const DerivativePlanCounts& counts, std::int64_t free_words) {
  return GTDOF55(counts, free_words);
}

AabcDerivativeConsumer aabc_gradient(const JkBuildContext& context, GradientParts& parts) {
  return [&context, &parts](const DerivativeBatch& batch, QuartetShell centre, int code) {
    GRAABC(batch, centre, code, context, parts);
  };
}

AabcDerivativeConsumer aabc_exchange_gradient(const JkBuildContext& context, GradientParts& parts) {
  return [&context, &parts](const DerivativeBatch& batch, QuartetShell centre, int code) {
    GRAABCK(batch, centre, code, context, parts);
  };
}

namespace {

/// A run of primitive pairs: the first and how many.
struct PrimitiveRun {
  int first = 0;
  int count = 0;
};

/// What one step of the derivative asks of the Hermite passes: Q(n, ket Hermite block, bra Hermite
/// block) for a bra term list, a ket term list and the ket's degrees, the ket's exponents taken in
/// the order of its (possibly swapped) shells.
struct StepTerms {
  std::span<const TermTuple> bra;
  std::span<const TermTuple> ket;
  std::span<const int> ket_degrees;
  bool ket_swapped = false;
};

/// The Hermite passes of a route: the sum of its exact and multipole blocks into Q.
using HermitePasses = std::function<void(const StepTerms& terms, MatrixView q, TrunkArena& work)>;

/// The item arrays of one batch: quartet n is item first_item + n.
struct BatchItems {
  const AabcGroup& group;
  const AabcItems& items;
  const AabcBra& bra;
  int first_item = 0;
  int count = 0;

  std::size_t N() const { return sz(count); }
  std::size_t M() const { return sz(items.count); }
  std::size_t item(std::size_t n) const { return sz(first_item) + n; }
  double per_pair(std::span<const double> v, std::size_t n, int k) const { return v[item(n) + M() * sz(k)]; }
  /// Q - a of ket primitive pair k (0-based over all, far first), direction c.
  double offset(std::size_t n, int k, std::size_t c) const {
    const int far = group.far_ket_prims;
    if (k < far) return items.far_offsets[item(n) + M() * (sz(k) + sz(far) * c)];
    return items.near_offsets[item(n) + M() * (sz(k - far) + sz(group.near_ket_prims()) * c)];
  }
  /// The exponent of the ket's first (0) or second (1) shell for a run of ket pairs (N x J).
  std::span<double> ket_exponents(PrimitiveRun kset, int shell, TrunkArena& work) const {
    const std::span<double> out = work.take(N() * sz(kset.count));
    const auto q = sz(group.ket_prims);
    for (std::size_t k = 0; k < sz(kset.count); ++k)
      for (std::size_t n = 0; n < N(); ++n)
        out[n + N() * k] = items.ket_factors[item(n) + M() * (sz(kset.first) + k + q * sz(shell))];
    return out;
  }
  /// The bra's first or second exponents of a run of bra pairs, for every quartet (N x K).
  std::span<double> bra_exponents(PrimitiveRun bset, int shell, TrunkArena& work) const {
    const std::span<const double> e =
        shell == 0 ? bra.kind.first_exponents(bra.pair) : bra.kind.second_exponents(bra.pair);
    const std::span<double> out = work.take(N() * sz(bset.count));
    for (std::size_t j = 0; j < sz(bset.count); ++j)
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(N() * j), N(), e[sz(bset.first) + j]);
    return out;
  }
};

/// The primitive quartets of an exact block, rows (quartet, ket pair, bra pair) with the quartet
/// fastest: their auxiliary values of orders 0..L + 1 and R-integrals of degrees 1..L + 1, the bra
/// and the ket exponents.
struct ExactQuartets {
  PrimitiveRun bset, kset;
  MatrixView auxiliary;
  MatrixView R;
  std::array<std::span<double>, 2> bra_exponents;
  std::array<std::span<double>, 2> ket_exponents;
};

/// P - a of the exact block's quartets (the same for every bra pair): rows as ExactQuartets.
MatrixView block_displacements(const BatchItems& b, PrimitiveRun bset, PrimitiveRun kset, TrunkArena& work) {
  const std::size_t N = b.N(), J = sz(kset.count), K = sz(bset.count);
  const MatrixView d = work.take_matrix(N * J * K, 3);
  for (std::size_t c = 0; c < 3; ++c) {
    double* column = d.column(c).data();
    for (std::size_t k = 0; k < J; ++k)
      for (std::size_t n = 0; n < N; ++n)
        column[n + N * k] = b.offset(n, kset.first + static_cast<int>(k), c);
    for (std::size_t j = 1; j < K; ++j) std::copy_n(column, N * J, column + N * J * j);
  }
  return d;
}

/// The exact block's R-integrals from its auxiliary values (already in `q.auxiliary`), and its
/// exponents.
void finish_exact_quartets(const BatchItems& b, ExactQuartets& q, TrunkArena& work) {
  const int L = b.group.L() + 1;
  const TrunkArena::Scope scope(work);
  const MatrixView displacement = block_displacements(b, q.bset, q.kset, work);
  CALCR(L, displacement, q.auxiliary, q.R);
}

ExactQuartets take_exact_quartets(const BatchItems& b, PrimitiveRun bset, PrimitiveRun kset,
                                  TrunkArena& arena) {
  const std::size_t rows = b.N() * sz(kset.count) * sz(bset.count);
  const int L = b.group.L() + 1;
  ExactQuartets q{bset,
                  kset,
                  arena.take_matrix(rows, sz(L + 1)),
                  arena.take_matrix(rows, sz(hermite_cumulative_count(L + 1) - 1)),
                  {b.bra_exponents(bset, 0, arena), b.bra_exponents(bset, 1, arena)},
                  {b.ket_exponents(kset, 0, arena), b.ket_exponents(kset, 1, arena)}};
  return q;
}

/// The exact block's auxiliary values from the pair data: W = 1/(1/(2p) + 1/(2q)), T = W |Q - a|^2
/// / 2 and the product of the two pairs' weights (CALC0M).
void own_auxiliary_values(const BatchItems& b, ExactQuartets& q, const BoysTable& boys, TrunkArena& work) {
  const TrunkArena::Scope scope(work);
  const std::size_t N = b.N(), J = sz(q.kset.count), K = sz(q.bset.count), rows = N * J * K;
  const std::span<const double> weight = b.bra.kind.weights(b.bra.pair);
  const std::span<const double> half_inverse = b.bra.kind.half_inverses(b.bra.pair);
  const std::span<double> W = work.take(rows), T = work.take(rows), prefactor = work.take(rows);
  for (std::size_t j = 0; j < K; ++j)
    for (std::size_t k = 0; k < J; ++k)
      for (std::size_t n = 0; n < N; ++n) {
        const int kk = q.kset.first + static_cast<int>(k);
        const std::size_t at = n + N * (k + J * j), bj = sz(q.bset.first) + j;
        W[at] = 1.0 / (half_inverse[bj] + b.per_pair(b.items.ket_half_inverses, n, kk));
        T[at] = 0.5 * W[at] * b.per_pair(b.items.distance_squares, n, kk);
        prefactor[at] = weight[bj] * b.per_pair(b.items.ket_weights, n, kk);
      }
  CALC0M(T, prefactor, W, boys, q.auxiliary);
}

/// The exact block's auxiliary values from the caller's (unweighted) values, times the product of
/// the two pairs' weights (SCALE0M). `given` has rows (group item, ket pair of the run, bra pair of
/// the run), group item fastest.
void given_auxiliary_values(const BatchItems& b, ExactQuartets& q, ConstMatrixView given, TrunkArena& work) {
  const TrunkArena::Scope scope(work);
  const std::size_t N = b.N(), J = sz(q.kset.count), K = sz(q.bset.count), rows = N * J * K;
  const std::size_t m = sz(b.group.items), offset = sz(b.first_item - b.group.first_item);
  if (given.rows() != m * J * K || given.columns() < q.auxiliary.columns())
    fatal(" aabc derivative auxiliary values of the wrong shape: ", static_cast<std::int64_t>(given.rows()),
          " rows, ", static_cast<std::int64_t>(m * J * K), " wanted");
  for (std::size_t o = 0; o < q.auxiliary.columns(); ++o)
    for (std::size_t j = 0; j < K; ++j)
      for (std::size_t k = 0; k < J; ++k)
        for (std::size_t n = 0; n < N; ++n)
          q.auxiliary(n + N * (k + J * j), o) = given(offset + n + m * (k + J * j), o);
  const std::span<const double> weight = b.bra.kind.weights(b.bra.pair);
  const std::span<double> prefactor = work.take(rows);
  for (std::size_t j = 0; j < K; ++j)
    for (std::size_t k = 0; k < J; ++k)
      for (std::size_t n = 0; n < N; ++n)
        prefactor[n + N * (k + J * j)] =
            weight[sz(q.bset.first) + j] *
            b.per_pair(b.items.ket_weights, n, q.kset.first + static_cast<int>(k));
  SCALE0M(prefactor, q.auxiliary);
}

/// One exact pass: the bra and the ket step of the block's quartets into Q, stored or added.
void exact_pass(const ExactQuartets& q, std::size_t N, const StepTerms& terms, Placement placement,
                MatrixView result, TrunkArena& work) {
  const TrunkArena::Scope scope(work);
  const std::size_t J = sz(q.kset.count), K = sz(q.bset.count);
  const BraStep bra{N, K, J, terms.bra, terms.ket_degrees, q.bra_exponents[0], q.bra_exponents[1], {}};
  const MatrixView bc = work.take_matrix(N * J, bra_block_columns(terms.bra, terms.ket_degrees));
  {
    const TrunkArena::Scope step(work);
    RTOPQBC(bra, {q.auxiliary.column(0), q.R}, bc, work.take(rtopqbc_work_size(bra)));
  }
  const std::size_t first = terms.ket_swapped ? 1 : 0;
  const KetStep ket{
      N, J, terms.bra, terms.ket_degrees, terms.ket, q.ket_exponents[first], q.ket_exponents[1 - first], {}};
  RTOPQKC(ket, bc, placement, result, work.take(rtopqkc_work_size(ket)));
}

/// The far ket primitive pairs against the bra pairs 0..i-1 as point multipoles at a: their
/// order-0 values and R-integrals, the bra's weight sums S_0..S_3 at position np - i, the exponents.
struct ClassicQuartets {
  std::span<double> f0;
  MatrixView R;
  MatrixView sums;
  std::array<std::span<double>, 2> ket_exponents;
};

ClassicQuartets take_classic_quartets(const BatchItems& b, TrunkArena& arena) {
  const AabcGroup& g = b.group;
  const std::size_t N = b.N(), J = sz(g.far_ket_prims), rows = N * J, M = b.M();
  const auto U = sz(hermite_cumulative_count(g.L() + 2) - 1);
  if (b.items.far_r.size() < M * J * U || b.items.far_auxiliary.size() < M * J)
    fatal(" aabc derivative multipole data do not reach degree ", g.L() + 1);
  ClassicQuartets c{
      arena.take(rows),
      arena.take_matrix(rows, U),
      arena.take_matrix(rows, 4),
      {b.ket_exponents({0, g.far_ket_prims}, 0, arena), b.ket_exponents({0, g.far_ket_prims}, 1, arena)}};
  for (std::size_t k = 0; k < J; ++k)
    for (std::size_t n = 0; n < N; ++n) {
      c.f0[n + N * k] = b.items.far_auxiliary[b.item(n) + M * k];
      for (std::size_t t = 0; t < U; ++t) c.R(n + N * k, t) = b.items.far_r[b.item(n) + M * (k + J * t)];
    }
  const auto position = sz(g.bra_prims - g.far_bra_prims);
  for (std::size_t m = 0; m < 4; ++m)
    std::fill_n(c.sums.column(m).begin(), rows,
                b.bra.kind.weight_sums(b.bra.pair, static_cast<int>(m))[position]);
  return c;
}

void classic_pass(const ClassicQuartets& c, std::size_t N, const StepTerms& terms, Placement placement,
                  MatrixView result, TrunkArena& work) {
  if (term_power_limits(terms.bra).sum > 3)
    fatal(" the aabc multipole form needs a weight-sum power above 3 in a derivative");
  const TrunkArena::Scope scope(work);
  const std::size_t J = c.ket_exponents[0].size() / std::max<std::size_t>(N, 1);
  const MatrixView bc = work.take_matrix(N * J, bra_block_columns(terms.bra, terms.ket_degrees));
  RTOPQBCL(terms.bra, terms.ket_degrees, {c.f0, c.R}, c.sums, bc);
  const std::size_t first = terms.ket_swapped ? 1 : 0;
  const KetStep ket{
      N, J, terms.bra, terms.ket_degrees, terms.ket, c.ket_exponents[first], c.ket_exponents[1 - first], {}};
  RTOPQKC(ket, bc, placement, result, work.take(rtopqkc_work_size(ket)));
}

/// Blocks a pair type's transfer needs of its rows, on one atom or on two.
std::size_t transfer_blocks(int type, PairCentres centres) {
  const bool one = centres == PairCentres::one;
  const int hermite = one ? pair_hermite_1c_count[sz(type)] : pair_hermite_2c_count[sz(type)];
  const bool transferred = one ? type > 1 : type > 0;
  const TransferRoom room = transferred ? transfer_room(type, centres) : TransferRoom{};
  return sz(std::max({room.a_blocks, room.b_blocks, hermite, pair_cart_count[sz(type)]}));
}

/// The pair type of two shells' angular momenta, in either order.
int type_of_shells(std::array<int, 2> l) {
  return pair_type_of(std::max(l[0], l[1]), std::min(l[0], l[1]));
}

/// The words per quartet of each of the three buffers of the derivative steps, and of the
/// replicated ket vectors: the largest area any step writes into one buffer.
struct DerivativeAreas {
  std::size_t buffer_words = 0;
  std::size_t replicated_words = 0;

  explicit DerivativeAreas(const AabcGroup& g) {
    const int X = g.bra_type, Y = g.ket_type;
    const DerivativePairTypes& bra = derivative_pair_types[sz(X)];
    const auto cart = [](int t) { return sz(pair_cart_count[sz(t)]); };
    const int rX = bra.raise_first;
    const bool lowered = bra.lower_first != DerivativePairTypes::none;
    const int lX = lowered ? std::abs(bra.lower_first) : 0;
    const auto h1 = sz(pair_hermite_1c_count[sz(X)]), h2 = sz(pair_hermite_2c_count[sz(Y)]);
    const std::size_t derivative_columns = 3 * cart(X);
    // The aa atom: rows (quartet, ket block) of the raised and lowered bra, then rows (quartet,
    // derivative column) of the ket.
    std::size_t most =
        h2 * std::max({transfer_blocks(rX, PairCentres::one), cart(rX) + (lowered ? cart(lX) : 0),
                       lowered ? transfer_blocks(lX, PairCentres::one) : 0, derivative_columns});
    most = std::max(most, derivative_columns * transfer_blocks(Y, PairCentres::two));
    // Atoms b and c: rows (quartet, bra block) of each shifted ket, then rows (quartet, column) of
    // the bra, then the assembly.
    const PairAngular ket = pair_angular[sz(Y)];
    for (int shell = 0; shell < 2; ++shell) {
      std::size_t columns = 0;
      for (const int by : {1, -1}) {
        std::array<int, 2> l{ket.la, ket.lb};
        l[sz(shell)] += by;
        if (l[sz(shell)] < 0) continue;
        const int type = type_of_shells(l);
        most = std::max(most, h1 * std::max(transfer_blocks(type, PairCentres::two), h2_of(type)));
        columns += cart(type);
      }
      most = std::max(
          {most, h1 * columns, columns * transfer_blocks(X, PairCentres::one), cart(X) * 3 * cart(Y)});
    }
    buffer_words = most;
    replicated_words = 3 * std::max(derivative_columns, h1);
  }

 private:
  static std::size_t h2_of(int type) { return sz(pair_hermite_2c_count[sz(type)]); }
};

/// The derivative steps of one batch: the Hermite passes of the route, three buffers, the ket
/// vectors (which ORDERLL turns with the ket), and where the results go.
class DerivativeSteps {
 public:
  DerivativeSteps(const AabcGroup& group, int count, const HermitePasses& passes, const ComponentNorms& norms,
                  const DerivativeAreas& areas, MatrixView vectors, TrunkArena& arena)
      : g_(group), N_(sz(count)), passes_(passes), norms_(norms), vectors_(vectors), arena_(arena) {
    for (std::span<double>& b : buffers_) b = arena.take(N_ * areas.buffer_words);
    replicated_ = arena.take(N_ * areas.replicated_words);
  }

  /// d/da of the batch: DI(n, x, b, a, d, c).
  std::span<const double> aa_atom() {
    const int X = g_.bra_type, Y = g_.ket_type;
    const int rX = derivative_pair_types[sz(X)].raise_first;
    const auto h2 = sz(pair_hermite_2c_count[sz(Y)]);
    const std::size_t rows = N_ * h2;  // (quartet, ket Hermite block)
    const ShiftedTerms ket_terms = SETPNB(two_centre_terms(Y), {0, 0, 1});
    const std::span<const int> run = ket_degrees(ket_degree_runs(pair_angular[sz(Y)].L()).all);

    // The raised bra's products (transferred into `blocks`: rX is at least pp when X is not ss),
    // then the lowered bra's behind them.
    passes_({one_centre_terms(rX), ket_terms.terms(), run, false}, q_view(h2 * hermite_1c(rX)), arena_);
    const MatrixView blocks(buffers_[1].data(), rows, columns(buffers_[1], rows));
    const MatrixView raised = bra_products(rX, rows, buffers_[0], blocks);
    MatrixView derivative = raised;
    if (X > 0) {
      const int lX = std::abs(derivative_pair_types[sz(X)].lower_first);
      const ShiftedTerms lowered_terms = SETPNB(one_centre_terms(lX), {0, 0, 1});
      passes_({lowered_terms.terms(), ket_terms.terms(), run, false}, q_view(h2 * hermite_1c(lX)), arena_);
      const MatrixView lowered = bra_products(
          lX, rows, buffers_[0], MatrixView(buffers_[2].data(), rows, columns(buffers_[2], rows)));
      for (std::size_t c = 0; c < lowered.columns(); ++c)
        std::copy_n(lowered.column(c).data(), rows, blocks.column(raised.columns() + c).data());
      derivative = MatrixView(buffers_[0].data(), rows, 3 * cart(X));
      DASSEM(ConstMatrixView(blocks.data(), rows, raised.columns() + lowered.columns()), derivative, X,
             PairDerivative::one_atom(), norms_);
    }
    // The ket over rows (quartet, derivative column).
    const std::size_t C = 3 * cart(X);
    const std::span<double> spare = spare_of(derivative.data());
    TRNSPS(ConstMatrixView(derivative.data(), N_, h2 * C), h2, C, MatrixView(spare.data(), N_, C * h2));
    return ket_products(Y, C, spare, vectors_);
  }

  /// d/db (shell 0) or d/dc (shell 1) of the batch: DI(n, b, a, x, d, c).
  std::span<const double> ket_atom(int shell) {
    const int X = g_.bra_type, Y = g_.ket_type;
    const auto h1 = sz(hermite_1c(X));
    const std::array<int, 2> l{pair_angular[sz(Y)].la, pair_angular[sz(Y)].lb};
    const std::size_t rows = N_ * h1;  // (quartet, bra Hermite block)
    const MatrixView blocks(buffers_[1].data(), rows, columns(buffers_[1], rows));
    std::size_t filled = 0;
    for (const int by : {1, -1}) {
      std::array<int, 2> shifted = l;
      shifted[sz(shell)] += by;
      if (shifted[sz(shell)] < 0) continue;
      const PairOrder order = ORDERLL(shifted, swapped_, vectors_);
      const int type = order.pair_type;
      // A raised shell gains a power of twice its exponent; a lowered ket two powers of 2q.
      const bool shell_first = order.positions[0] == shell;
      const TermOffsets offsets =
          by > 0 ? (shell_first ? TermOffsets{1, 0, 0} : TermOffsets{0, 1, 0}) : TermOffsets{0, 0, 2};
      const ShiftedTerms ket_terms = SETPNB(two_centre_terms(type), offsets);
      const std::span<const int> run = ket_degrees(ket_degree_runs(pair_angular[sz(type)].L()).all);
      const auto h2 = sz(pair_hermite_2c_count[sz(type)]);
      passes_({one_centre_terms(X), ket_terms.terms(), run, order.swapped()}, q_view(h2 * h1), arena_);
      // The ket's blocks as columns over rows (quartet, bra Hermite block), then its products.
      TRNSPS(ConstMatrixView(buffers_[0].data(), N_, h2 * h1), h2, h1,
             MatrixView(buffers_[2].data(), N_, h1 * h2));
      const std::span<const double> products = ket_products(type, h1, buffers_[2], vectors_);
      const auto count = sz(pair_cart_count[sz(type)]);
      std::copy_n(products.data(), rows * count, blocks.column(filled).data());
      filled += count;
    }
    ORDERLL(l, swapped_, vectors_);  // the pair's own order and vectors again

    // The bra over rows (quartet, column), then rows (quartet, bra product).
    TRNSPS(ConstMatrixView(blocks.data(), N_, h1 * filled), h1, filled,
           MatrixView(buffers_[0].data(), N_, filled * h1));
    const std::size_t bra_rows = N_ * filled;
    const MatrixView products = bra_products(
        X, bra_rows, buffers_[0], MatrixView(buffers_[2].data(), bra_rows, columns(buffers_[2], bra_rows)));
    const std::size_t nX = cart(X);
    const std::span<double> by_bra = spare_of(products.data());
    TRNSPS(ConstMatrixView(products.data(), N_, filled * nX), filled, nX,
           MatrixView(by_bra.data(), N_, nX * filled));
    if (l[sz(shell)] == 0) return by_bra.first(N_ * nX * filled);  // an s shell: the raised block is all
    const std::span<double> out = spare_of(by_bra.data());
    DASSEM(ConstMatrixView(by_bra.data(), N_ * nX, filled), MatrixView(out.data(), N_ * nX, 3 * cart(Y)), Y,
           shell == 0 ? PairDerivative::first_atom() : PairDerivative::second_atom(), norms_);
    return out.first(N_ * nX * 3 * cart(Y));
  }

 private:
  static int hermite_1c(int type) { return pair_hermite_1c_count[sz(type)]; }
  static std::size_t cart(int type) { return sz(pair_cart_count[sz(type)]); }
  static std::size_t columns(std::span<double> words, std::size_t rows) {
    return rows == 0 ? 0 : words.size() / rows;
  }
  MatrixView q_view(std::size_t columns) { return MatrixView(buffers_[0].data(), N_, columns); }
  /// A buffer that does not hold `used`.
  std::span<double> spare_of(const double* used) {
    for (std::span<double> b : buffers_)
      if (b.data() != used) return b;
    return buffers_[0];
  }

  /// The one-centre products of a bra type whose Hermite blocks are the columns of `hermite` over
  /// `rows` rows: in place for ss and ps, else by the transfer into `room`.
  MatrixView bra_products(int type, std::size_t rows, std::span<double> hermite, MatrixView room) {
    if (type <= 1) return MatrixView(hermite.data(), rows, cart(type));
    TRNSFM(MatrixView(hermite.data(), rows, columns(hermite, rows)), room, type, PairCentres::one,
           ConstMatrixView());
    return MatrixView(room.data(), rows, cart(type));
  }

  /// The two-centre products of a ket type whose Hermite blocks are the columns of `hermite` over
  /// rows (quartet, other index) with `others` values of the other index.
  std::span<const double> ket_products(int type, std::size_t others, std::span<double> hermite,
                                       MatrixView vectors) {
    const std::size_t rows = N_ * others;
    if (type == 0) return hermite.first(rows);
    DUPDMC(vectors, others, replicated_);
    const std::span<double> out = spare_of(hermite.data());
    TRNSFM(MatrixView(hermite.data(), rows, columns(hermite, rows)),
           MatrixView(out.data(), rows, columns(out, rows)), type, PairCentres::two,
           ConstMatrixView(replicated_.data(), rows, 3));
    return out.first(rows * cart(type));
  }

  const AabcGroup& g_;
  std::size_t N_;
  const HermitePasses& passes_;
  ComponentNorms norms_;
  MatrixView vectors_;
  TrunkArena& arena_;
  std::array<std::span<double>, 3> buffers_;
  std::span<double> replicated_;
  bool swapped_ = false;
};

/// The batch's first functions (NOIR) and its ket vectors (second atom minus first, N x 3).
struct BatchQuartets {
  AabcQuartets quartets;
  std::array<double, std::size_t{3} * max_batch_quartets> vectors{};
};

void gather_batch(const BatchItems& b, BatchQuartets& out) {
  NOIR(b.group, b.items, b.bra, b.first_item, b.count, out.quartets);
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t n = 0; n < b.N(); ++n)
      out.vectors[n + b.N() * c] = b.items.ket_vector[b.item(n) + b.M() * c];
}

/// Every batch of a group through the derivative steps, the route's passes made per batch by
/// `make_passes`.
using PassMaker = std::function<HermitePasses(const BatchItems& batch, TrunkArena& arena)>;

void differentiate_group(const AabcGroup& group, const AabcItems& items, const AabcBra& bra, int planned,
                         const ComponentNorms& norms, std::span<double> trunk, const PassMaker& make_passes,
                         const AabcDerivativeConsumer& consumer) {
  const DerivativeAreas areas(group);
  const QuartetShape one{1,
                         {cartesian_count(pair_angular[sz(group.bra_type)].la),
                          cartesian_count(pair_angular[sz(group.bra_type)].lb),
                          cartesian_count(pair_angular[sz(group.ket_type)].la),
                          cartesian_count(pair_angular[sz(group.ket_type)].lb)}};
  BatchQuartets gathered;
  for (int start = 0; start < group.items;) {
    int count = std::min(planned, group.items - start);
    // The areas here are sized by their use: a batch they cannot hold at the planned length is
    // made shorter.
    TrunkArena arena(trunk);
    const BatchItems batch{group, items, bra, group.first_item + start, count};
    gather_batch(batch, gathered);
    const HermitePasses passes = make_passes(batch, arena);
    const MatrixView vectors(gathered.vectors.data(), sz(count), 3);
    DerivativeSteps steps(group, count, passes, norms, areas, vectors, arena);

    DerivativeBatch out;
    out.shape = one;
    out.shape.quartets = count;
    out.bra_type = group.bra_type;
    out.ket_type = group.ket_type;
    for (std::size_t s = 0; s < 4; ++s)
      out.first[s] = std::span<const std::int32_t>(gathered.quartets.first[s].data(), sz(count));
    out.layout = DerivativeLayout::bra;
    out.integrals = steps.aa_atom();
    consumer(out, QuartetShell::i, group.code);
    out.layout = DerivativeLayout::ket;
    for (int shell = 0; shell < 2; ++shell) {
      out.integrals = steps.ket_atom(shell);
      consumer(out, shell == 0 ? QuartetShell::k : QuartetShell::l, group.code);
    }
    start += count;
  }
}

DerivativePlanCounts plan_counts(const AabcGroup& g) {
  return {g.bra_type, g.ket_type, g.bra_prims, g.ket_prims, g.far_ket_prims, g.far_bra_prims};
}

void check_boys(const AabcGroup& g, const BoysTable* boys) {
  if (g.L() + 1 > 15 || (boys != nullptr && g.L() + 2 > boys->orders()))
    fatal(" the aabc derivatives need Boys orders to ", g.L() + 1, ", beyond the table: pair types ",
          g.bra_type, g.ket_type);
}

/// Words per quartet of the largest Hermite pass of the derivative steps: the bra step's output and
/// the larger of the two steps' work, over every term list the steps use.
std::size_t pass_words(const AabcGroup& g) {
  const auto J = sz(g.ket_prims), K = sz(g.bra_prims);
  std::size_t most = 0;
  const auto visit = [&](std::span<const TermTuple> bra, std::span<const TermTuple> ket, int ket_type) {
    const std::span<const int> run = ket_degrees(ket_degree_runs(pair_angular[sz(ket_type)].L()).all);
    const BraStep bra_step{1, K, J, bra, run, {}, {}, {}};
    const KetStep ket_step{1, J, bra, run, ket, {}, {}, {}};
    most = std::max(most, J * bra_block_columns(bra, run) +
                              std::max(rtopqbc_work_size(bra_step), rtopqkc_work_size(ket_step)));
  };
  const int X = g.bra_type, Y = g.ket_type;
  const DerivativePairTypes& t = derivative_pair_types[sz(X)];
  const ShiftedTerms ket = SETPNB(two_centre_terms(Y), {0, 0, 1});
  visit(one_centre_terms(t.raise_first), ket.terms(), Y);
  if (t.lower_first != DerivativePairTypes::none)
    visit(SETPNB(one_centre_terms(std::abs(t.lower_first)), {0, 0, 1}).terms(), ket.terms(), Y);
  const std::array<int, 2> l{pair_angular[sz(Y)].la, pair_angular[sz(Y)].lb};
  for (int shell = 0; shell < 2; ++shell)
    for (const int by : {1, -1}) {
      std::array<int, 2> shifted = l;
      shifted[sz(shell)] += by;
      if (shifted[sz(shell)] < 0) continue;
      const int type = type_of_shells(shifted);
      for (const TermOffsets offsets : {TermOffsets{1, 0, 0}, TermOffsets{0, 1, 0}, TermOffsets{0, 0, 2}})
        visit(one_centre_terms(X), SETPNB(two_centre_terms(type), offsets).terms(), type);
    }
  return most;
}

/// Words per quartet of a route's areas, to bound the planned batch length: the primitive
/// quartets' auxiliary values, R-integrals, exponents and their scratch, the multipole data, the
/// largest pass and the three buffers.
std::size_t route_words(const AabcGroup& g, const DerivativeAreas& areas) {
  const std::size_t orders = sz(g.L() + 2), quartets = sz(g.bra_prims) * sz(g.ket_prims);
  const std::size_t U = sz(hermite_cumulative_count(g.L() + 2) - 1);
  const std::size_t multipole = sz(g.far_ket_prims) * (U + 7);
  return quartets * (orders + U + 6) + 2 * sz(g.bra_prims + g.ket_prims) + multipole + pass_words(g) +
         3 * areas.buffer_words + areas.replicated_words;
}

int fitting_length(int planned, std::size_t words, std::size_t free_words) {
  return std::min(planned, plan_batch_length(BatchWords().per_quartet(words), free_words, plan_overflow));
}

/// The passes of a batch: the exact blocks and the multipole block that it has, summed into Q
/// (the first stores, the others add).
HermitePasses summed_passes(std::size_t N, std::shared_ptr<ExactQuartets> near_block,
                            std::shared_ptr<ExactQuartets> far_block,
                            std::shared_ptr<ClassicQuartets> classic_block) {
  return [=](const StepTerms& terms, MatrixView result, TrunkArena& work) {
    Placement placement = Placement::store;
    for (const std::shared_ptr<ExactQuartets>& block : {near_block, far_block})
      if (block) {
        exact_pass(*block, N, terms, placement, result, work);
        placement = Placement::add;
      }
    if (classic_block) classic_pass(*classic_block, N, terms, placement, result, work);
  };
}

/// An exact block of the batch over the bra pairs `bset` and ket pairs `kset`, its auxiliary values
/// from the caller's `given` (SCALE0M by the pair weights) and its R-integrals.
std::shared_ptr<ExactQuartets> given_exact_block(const BatchItems& batch, PrimitiveRun bset,
                                                 PrimitiveRun kset, ConstMatrixView given,
                                                 TrunkArena& arena) {
  auto block = std::make_shared<ExactQuartets>(take_exact_quartets(batch, bset, kset, arena));
  given_auxiliary_values(batch, *block, given, arena);
  finish_exact_quartets(batch, *block, arena);
  return block;
}

/// AVANTD, the old builder's batch: every primitive quartet exact, its auxiliary values made here
/// from the pair data (CALC0M), one exact pass per step.
HermitePasses AVANTD(const BatchItems& batch, const BoysTable& boys, TrunkArena& arena) {
  const AabcGroup& g = batch.group;
  auto block =
      std::make_shared<ExactQuartets>(take_exact_quartets(batch, {0, g.bra_prims}, {0, g.ket_prims}, arena));
  own_auxiliary_values(batch, *block, boys, arena);
  finish_exact_quartets(batch, *block, arena);
  return summed_passes(batch.N(), block, nullptr, nullptr);
}

/// AVANTDD, the exact route of the exchange builder: every primitive quartet exact, from the
/// caller's auxiliary values of every (item, ket pair, bra pair).
HermitePasses AVANTDD(const BatchItems& batch, ConstMatrixView near, TrunkArena& arena) {
  const AabcGroup& g = batch.group;
  return summed_passes(batch.N(), given_exact_block(batch, {0, g.bra_prims}, {0, g.ket_prims}, near, arena),
                       nullptr, nullptr);
}

/// CLASSICD, the classic route: every ket pair far and every bra pair in the multipole form, one
/// multipole pass per step.
HermitePasses CLASSICD(const BatchItems& batch, TrunkArena& arena) {
  return summed_passes(batch.N(), nullptr, nullptr,
                       std::make_shared<ClassicQuartets>(take_classic_quartets(batch, arena)));
}

/// GOULASHD, the mixed route: the near ket pairs with every bra pair and the far ones with the
/// exact bra pairs i+1..np, exactly, and the far ones with the bra pairs 1..i in the multipole form.
HermitePasses GOULASHD(const BatchItems& batch, const AabcDerivativeAuxiliary& auxiliary, TrunkArena& arena) {
  const AabcGroup& g = batch.group;
  const int far = g.far_ket_prims, near = g.near_ket_prims();
  const int classic = g.far_bra_prims, exact_bra = g.exact_bra_prims();
  std::shared_ptr<ExactQuartets> near_block, far_block;
  std::shared_ptr<ClassicQuartets> classic_block;
  if (near > 0) near_block = given_exact_block(batch, {0, g.bra_prims}, {far, near}, auxiliary.near, arena);
  if (far > 0 && exact_bra > 0)
    far_block = given_exact_block(batch, {classic, exact_bra}, {0, far}, auxiliary.far, arena);
  if (classic > 0) classic_block = std::make_shared<ClassicQuartets>(take_classic_quartets(batch, arena));
  return summed_passes(batch.N(), near_block, far_block, classic_block);
}

}  // namespace

void MKDAABC(const AabcGroup& group, const AabcItems& items, const AabcBra& bra, const BoysTable& boys,
             const ComponentNorms& norms, std::span<double> trunk, const AabcDerivativeConsumer& consumer) {
  check_types(group.bra_type, group.ket_type);
  switch (aabc_route(group)) {
    case AabcRoute::classic:
      stop_on_route("gtof4!?!?  We shouldnt be here.");
    case AabcRoute::mixed:
      stop_on_route("gtof6!?!?  We shouldnt be here.");
    case AabcRoute::exact:
      break;
  }
  if (group.items <= 0) return;
  check_boys(group, &boys);
  const auto free_words = static_cast<std::int64_t>(trunk.size());
  const int planned = fitting_length(GTDOF5(plan_counts(group), free_words),
                                     route_words(group, DerivativeAreas(group)), trunk.size());
  const PassMaker exact = [&](const BatchItems& batch, TrunkArena& arena) {
    return AVANTD(batch, boys, arena);
  };
  differentiate_group(group, items, bra, planned, norms, trunk, exact, consumer);
}

void MKDAABCKO(const AabcGroup& group, const AabcItems& items, const AabcBra& bra,
               const AabcDerivativeAuxiliary& auxiliary, const ComponentNorms& norms, std::span<double> trunk,
               const AabcDerivativeConsumer& consumer) {
  check_types(group.bra_type, group.ket_type);
  if (group.items <= 0) return;
  check_boys(group, nullptr);
  const DerivativePlanCounts counts = plan_counts(group);
  const auto free_words = static_cast<std::int64_t>(trunk.size());
  const AabcRoute route = aabc_route(group);
  const int plan = route == AabcRoute::classic ? GTDOF44(counts, free_words)
                   : route == AabcRoute::exact ? GTDOF55(counts, free_words)
                                               : GTDOF66(counts, free_words);
  const DerivativeAreas areas(group);
  const int planned = fitting_length(plan, route_words(group, areas), trunk.size());
  const PassMaker passes = [&](const BatchItems& batch, TrunkArena& arena) {
    switch (route) {
      case AabcRoute::exact:
        return AVANTDD(batch, auxiliary.near, arena);
      case AabcRoute::classic:
        return CLASSICD(batch, arena);
      case AabcRoute::mixed:
        break;
    }
    return GOULASHD(batch, auxiliary, arena);
  };
  differentiate_group(group, items, bra, planned, norms, trunk, passes, consumer);
}

}  // namespace torvex
