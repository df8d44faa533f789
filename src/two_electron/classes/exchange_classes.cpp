#include "two_electron/classes/exchange_classes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "numerics/blas.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/classes/pair_orientation.hpp"
#include "two_electron/kernels/auxiliary_values.hpp"
#include "two_electron/kernels/contraction.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"
#include "two_electron/kernels/hermite_transfer.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"

namespace torvex {
namespace {

int l_of(ShellKind k) {
  return shell_kind_l[static_cast<std::size_t>(k)];
}

/// Blocks that either side's two-centre transform needs of its rows.
std::size_t transform_blocks(int type) {
  const TransferRoom room = type > 0 ? transfer_room(type, PairCentres::two) : TransferRoom{};
  return static_cast<std::size_t>(
      std::max({room.a_blocks, room.b_blocks, pair_hermite_2c_count[type], pair_cart_count[type]}));
}

/// The sizes of a class of exchange quartets with every sp shell as its p part: every s/p variant
/// of the batch fits in them.
struct ExchangeSizes {
  int L = 0;
  int bra_type = 0, ket_type = 0;
  std::size_t bra_pairs = 0, ket_pairs = 0, primitive_quartets = 0, r_columns = 0;
  std::size_t bra_blocks = 0, ket_blocks = 0;
  std::span<const TermTuple> bra_terms, ket_terms;
  std::span<const int> ket_run;

  explicit ExchangeSizes(const ExchangeClass& c)
      : L(l_of(c.bra.kinds[0]) + l_of(c.bra.kinds[1]) + l_of(c.ket.kinds[0]) + l_of(c.ket.kinds[1])),
        bra_type(pair_type_of(l_of(c.bra.kinds[0]), l_of(c.bra.kinds[1]))),
        ket_type(pair_type_of(l_of(c.ket.kinds[0]), l_of(c.ket.kinds[1]))),
        bra_pairs(static_cast<std::size_t>(c.bra_class)),
        ket_pairs(static_cast<std::size_t>(c.ket_class)),
        primitive_quartets(bra_pairs * ket_pairs),
        r_columns(static_cast<std::size_t>(std::max(hermite_cumulative_count(L + 1) - 1, 0))),
        bra_blocks(transform_blocks(bra_type)),
        ket_blocks(transform_blocks(ket_type)),
        bra_terms(two_centre_terms(bra_type)),
        ket_terms(two_centre_terms(ket_type)),
        ket_run(ket_degrees(ket_degree_runs(pair_angular[ket_type].L()).all)) {}

  std::size_t buffer_words() const { return bra_blocks * ket_blocks; }
  BatchWords areas() const {
    const std::size_t bra_steps =
        rtopqbc_work_size(BraStep{1, bra_pairs, ket_pairs, bra_terms, ket_run, {}, {}, {}});
    const std::size_t ket_steps =
        rtopqkc_work_size(KetStep{1, ket_pairs, bra_terms, ket_run, ket_terms, {}, {}, {}});
    BatchWords words;
    words.per_quartet(primitive_quartets * (6 + static_cast<std::size_t>(L + 1) + r_columns))
        .per_quartet(3 * bra_pairs + 3 * ket_pairs + 12)
        .per_quartet(ket_pairs * bra_block_columns(bra_terms, ket_run) + std::max(bra_steps, ket_steps))
        .per_quartet(3 * buffer_words() + 3 * std::max(bra_blocks, ket_blocks))
        .per_quartet(ket_pairs + 1);
    return words;
  }
};

void check_boys_orders(int orders, const BoysTable& boys) {
  if (orders > boys.orders())
    fatal(" class needs Boys order ", orders - 1, " above the table's ", boys.orders() - 1);
}

/// The primitive-quartet quantities, rows (quartet, ket pair, bra pair) with the quartet fastest:
/// Q - P, W = 1/(1/(2p) + 1/(2q)), T = W |Q - P|^2 / 2 and the product of the prefactors.
struct PrimitiveQuartets {
  std::span<double> W, T, prefactor;
  MatrixView vector;
};

PrimitiveQuartets primitive_quartets(const ExchangeBatch& batch, const ExchangeSizes& sizes,
                                     TrunkArena& arena) {
  const KindPairUnit &bra = batch.quartet_class.bra, &ket = batch.quartet_class.ket;
  const std::size_t n = batch.quartets.size(), rows = n * sizes.primitive_quartets;
  PrimitiveQuartets out{arena.take(rows), arena.take(rows), arena.take(rows), arena.take_matrix(rows, 3)};
  // The halving of a quartet that meets its own shell pair, then the rows a quartet at a time
  // within each primitive quartet, so that every row run is written in order.
  std::array<double, max_batch_quartets> scale{};
  for (std::size_t q = 0; q < n; ++q) {
    const ExchangeQuartet& quartet = batch.quartets[q];
    const bool same_shells =
        batch.halve_same_shells && bra.functions[static_cast<std::size_t>(quartet.bra_shell_pair)] ==
                                       ket.functions[static_cast<std::size_t>(quartet.ket_shell_pair)];
    scale[q] = same_shells ? 0.5 : 1.0;
  }
  const std::array<double*, 3> vector{out.vector.column(0).data(), out.vector.column(1).data(),
                                      out.vector.column(2).data()};
  for (std::size_t a = 0; a < sizes.bra_pairs; ++a)
    for (std::size_t b = 0; b < sizes.ket_pairs; ++b) {
      const std::size_t first = n * (b + sizes.ket_pairs * a);
      for (std::size_t q = 0; q < n; ++q) {
        const ExchangeQuartet& quartet = batch.quartets[q];
        const std::size_t ra = static_cast<std::size_t>(quartet.bra_prim_offset) + a;
        const std::size_t rk = static_cast<std::size_t>(quartet.ket_prim_offset) + b;
        const std::size_t row = first + q;
        double r2 = 0;
        for (std::size_t c = 0; c < 3; ++c) {
          const double d = ket.centre[rk][c] - bra.centre[ra][c];
          vector[c][row] = d;
          r2 += d * d;
        }
        out.W[row] = 1.0 / (bra.half_inverse[ra] + ket.half_inverse[rk]);
        out.T[row] = 0.5 * r2 * out.W[row];
        out.prefactor[row] = scale[q] * bra.prefactor[ra] * ket.prefactor[rk];
      }
    }
  return out;
}

/// One side of the batch as the transfers read it: per (quartet, primitive pair) the two exponents
/// and the sp factors of the unit, and per quartet its shell pair's vector and first functions.
struct BatchSide {
  std::size_t pairs = 0;
  std::array<std::span<double>, 2> exponents;   // of the unit's first and second shell
  std::array<std::span<double>, 2> sp_factors;  // empty for a shell that is not sp
  MatrixView vectors;                           // n x 3, second atom minus first
  std::array<std::array<std::int32_t, max_batch_quartets>, 2> functions{};
  std::array<int, 2> l{};  // angular momenta, an sp shell as p
  std::array<bool, 2> sp{};
};

BatchSide batch_side(const ExchangeBatch& batch, bool ket, std::size_t pairs, TrunkArena& arena) {
  const KindPairUnit& unit = ket ? batch.quartet_class.ket : batch.quartet_class.bra;
  const std::size_t n = batch.quartets.size();
  BatchSide side;
  side.pairs = pairs;
  side.exponents = {arena.take(n * pairs), arena.take(n * pairs)};
  side.vectors = arena.take_matrix(n, 3);
  for (std::size_t s = 0; s < 2; ++s) {
    side.l[s] = l_of(unit.kinds[s]);
    side.sp[s] = unit.kinds[s] == ShellKind::sp;
    if (side.sp[s]) side.sp_factors[s] = arena.take(n * pairs);
  }
  for (std::size_t q = 0; q < n; ++q) {
    const ExchangeQuartet& quartet = batch.quartets[q];
    const auto shell_pair = static_cast<std::size_t>(ket ? quartet.ket_shell_pair : quartet.bra_shell_pair);
    for (std::size_t c = 0; c < 3; ++c) side.vectors(q, c) = unit.vectors[shell_pair][c];
    side.functions[0][q] = unit.functions[shell_pair][0];
    side.functions[1][q] = unit.functions[shell_pair][1];
  }
  // The primitive pairs' values a pair at a time, the quartets in order within each.
  std::array<std::size_t, max_batch_quartets> offsets{};
  for (std::size_t q = 0; q < n; ++q)
    offsets[q] =
        static_cast<std::size_t>(ket ? batch.quartets[q].ket_prim_offset : batch.quartets[q].bra_prim_offset);
  const auto fill = [&](std::span<double> to, std::span<const double> from) {
    for (std::size_t p = 0; p < pairs; ++p)
      for (std::size_t q = 0; q < n; ++q) to[q + n * p] = from[offsets[q] + p];
  };
  fill(side.exponents[0], unit.a);
  fill(side.exponents[1], unit.b);
  if (side.sp[0]) fill(side.sp_factors[0], unit.first_sp_factor);
  if (side.sp[1]) fill(side.sp_factors[1], unit.second_sp_factor);
  return side;
}

/// Which shells of a side are taken as their s part: the variants of its sp shells in the order of
/// the consumer calls (one sp shell: p, s; two: pp, sp, ss, ps).
std::span<const std::array<bool, 2>> sp_variants(const BatchSide& side) {
  static constexpr std::array<std::array<bool, 2>, 4> both{
      {{false, false}, {true, false}, {true, true}, {false, true}}};
  static constexpr std::array<std::array<bool, 2>, 2> first{{{false, false}, {true, false}}};
  static constexpr std::array<std::array<bool, 2>, 2> second{{{false, false}, {false, true}}};
  if (side.sp[0] && side.sp[1]) return both;
  if (side.sp[0]) return first;
  if (side.sp[1]) return second;
  return {both.data(), 1};
}

/// One variant of a side: its pair order and type, exponents in that order, the factor that takes
/// its s parts (the product of their 2p s/p columns, or none) and its first functions.
struct SideVariant {
  PairOrder order;
  std::array<int, 2> l{};
  std::span<const double> a, b;
  ExtraFactor extra;
  std::array<std::span<const std::int32_t>, 2> functions;
};

SideVariant side_variant(BatchSide& side, std::array<bool, 2> s_part, bool& swapped, std::size_t n,
                         std::span<double> factor,
                         std::array<std::array<std::int32_t, max_batch_quartets>, 2>& functions) {
  SideVariant v;
  for (std::size_t s = 0; s < 2; ++s) v.l[s] = s_part[s] ? 0 : side.l[s];
  v.order = ORDERLL(v.l, swapped, side.vectors);
  const auto first = static_cast<std::size_t>(v.order.positions[0]),
             second = static_cast<std::size_t>(v.order.positions[1]);
  v.a = side.exponents[first];
  v.b = side.exponents[second];
  const std::size_t rows = n * side.pairs;
  bool any = false;
  for (std::size_t s = 0; s < 2; ++s) {
    if (!s_part[s]) continue;
    for (std::size_t r = 0; r < rows; ++r) factor[r] = (any ? factor[r] : 1.0) * side.sp_factors[s][r];
    any = true;
  }
  if (any) v.extra = ExtraFactor{ConstMatrixView(factor.data(), rows, 1), 0};
  // The s function of an sp shell is the one before its first p function.
  for (std::size_t s = 0; s < 2; ++s) {
    const std::size_t from = s == 0 ? first : second;
    for (std::size_t q = 0; q < n; ++q) functions[s][q] = side.functions[from][q] - (s_part[from] ? 1 : 0);
    v.functions[s] = std::span<const std::int32_t>(functions[s].data(), n);
  }
  return v;
}

/// The two-centre transforms of both pairs of Q(n, ket Hermite block, bra Hermite block) into
/// I(n, bra product, ket product).
MatrixView cartesian_integrals(std::size_t n, int bra_type, int ket_type, const BatchSide& bra,
                               const BatchSide& ket, std::array<std::span<double>, 3> buffers,
                               std::span<double> replicated) {
  const auto hk = static_cast<std::size_t>(pair_hermite_2c_count[ket_type]);
  const auto nb = static_cast<std::size_t>(pair_cart_count[bra_type]);
  const auto nk = static_cast<std::size_t>(pair_cart_count[ket_type]);
  const auto blocks = [&](std::size_t rows, std::span<double> b) { return b.size() / rows; };
  std::span<double> q = buffers[0];
  if (bra_type == 0 && ket_type == 0) return MatrixView(q.data(), n, 1);
  if (bra_type == 0 || ket_type == 0) {
    const int type = bra_type == 0 ? ket_type : bra_type;
    const BatchSide& side = bra_type == 0 ? ket : bra;
    TRNSFM(MatrixView(q.data(), n, blocks(n, q)), MatrixView(buffers[1].data(), n, blocks(n, buffers[1])),
           type, PairCentres::two, side.vectors);
    return MatrixView(buffers[1].data(), n, nb * nk);
  }
  DUPDMC(bra.vectors, hk, replicated);
  TRNSFM(MatrixView(q.data(), n * hk, blocks(n * hk, q)),
         MatrixView(buffers[1].data(), n * hk, blocks(n * hk, buffers[1])), bra_type, PairCentres::two,
         ConstMatrixView(replicated.data(), n * hk, 3));
  TRNSPS(ConstMatrixView(buffers[1].data(), n, hk * nb), hk, nb, MatrixView(buffers[2].data(), n, hk * nb));
  DUPDMC(ket.vectors, nb, replicated);
  TRNSFM(MatrixView(buffers[2].data(), n * nb, blocks(n * nb, buffers[2])),
         MatrixView(buffers[0].data(), n * nb, blocks(n * nb, buffers[0])), ket_type, PairCentres::two,
         ConstMatrixView(replicated.data(), n * nb, 3));
  return MatrixView(buffers[0].data(), n, nb * nk);
}

QuartetShape shape_of_types(std::size_t n, int bra_type, int ket_type) {
  return QuartetShape{
      static_cast<int>(n),
      {cartesian_count(pair_angular[bra_type].la), cartesian_count(pair_angular[bra_type].lb),
       cartesian_count(pair_angular[ket_type].la), cartesian_count(pair_angular[ket_type].lb)}};
}

void hand_over(std::size_t n, int bra_type, int ket_type, const SideVariant& bra, const SideVariant& ket,
               MatrixView integrals, const IntegralConsumer& consume) {
  IntegralBatch out;
  out.shape = shape_of_types(n, bra_type, ket_type);
  out.bra_type = bra_type;
  out.ket_type = ket_type;
  const std::span<double> values(integrals.data(), out.shape.integral_count());
  out.integrals = values;
  out.first = {bra.functions[0], bra.functions[1], ket.functions[0], ket.functions[1]};
  consume(out, values);
}

/// Where one side of a variant lands in the batch's whole block: for each of the variant's two
/// shells, the place of its shell in the whole pair (0 or 1) and the first component it fills
/// (1 for the p part of an sp shell, after its s component; else 0).
struct WholePlaces {
  std::array<std::size_t, 2> slot{0, 1};
  std::array<std::size_t, 2> first_component{0, 0};
};

WholePlaces whole_places(const BatchSide& side, const PairOrder& whole, const PairOrder& variant,
                         std::array<bool, 2> s_part) {
  WholePlaces places;
  for (std::size_t x = 0; x < 2; ++x) {
    const int shell = variant.positions[x];
    places.slot[x] = whole.positions[0] == shell ? 0 : 1;
    const auto u = static_cast<std::size_t>(shell);
    places.first_component[x] = side.sp[u] && !s_part[u] ? 1 : 0;
  }
  return places;
}

/// The component counts of a side's two shells in the whole order, an sp shell counting four.
std::array<int, 2> whole_sizes(const BatchSide& side, const PairOrder& whole) {
  std::array<int, 2> sizes{};
  for (std::size_t x = 0; x < 2; ++x) {
    const auto u = static_cast<std::size_t>(whole.positions[x]);
    sizes[x] = side.sp[u] ? 4 : cartesian_count(side.l[u]);
  }
  return sizes;
}

/// The batch with its sp shells whole: I(n, b, a, d, c) over the shells in the order of the
/// variant that takes every sp shell as p, an sp shell's s component before its three p.
struct WholeBlock {
  QuartetShape shape;
  std::span<double> values;
  PairOrder bra_order, ket_order;
  std::array<std::array<std::int32_t, max_batch_quartets>, 4> first{};
};

/// Copies the integrals of one variant, I_v(n, b, a, d, c) in the variant's own pair order, into
/// their places in the whole block, a run of n words at a time.
void place_variant(WholeBlock& whole, const QuartetShape& variant, ConstMatrixView integrals,
                   const WholePlaces& bra, const WholePlaces& ket) {
  const auto N = static_cast<std::size_t>(whole.shape.quartets);
  const auto at = [](const QuartetShape& s, QuartetShell shell) {
    return static_cast<std::size_t>(s.size(shell));
  };
  const std::size_t vi = at(variant, QuartetShell::i), vj = at(variant, QuartetShell::j),
                    vk = at(variant, QuartetShell::k), vl = at(variant, QuartetShell::l);
  const std::size_t wi = at(whole.shape, QuartetShell::i), wj = at(whole.shape, QuartetShell::j),
                    wl = at(whole.shape, QuartetShell::l);
  const double* from = integrals.data();
  std::array<std::size_t, 4> w{};  // the whole block's components of shells i, j, k, l
  for (std::size_t c = 0; c < vk; ++c)
    for (std::size_t d = 0; d < vl; ++d)
      for (std::size_t a = 0; a < vi; ++a)
        for (std::size_t b = 0; b < vj; ++b, from += N) {
          w[bra.slot[0]] = a + bra.first_component[0];
          w[bra.slot[1]] = b + bra.first_component[1];
          w[2 + ket.slot[0]] = c + ket.first_component[0];
          w[2 + ket.slot[1]] = d + ket.first_component[1];
          std::copy_n(from, N, whole.values.data() + N * (w[1] + wj * (w[0] + wi * (w[3] + wl * w[2]))));
        }
}

/// The whole block of a batch that holds an sp shell, when the trunk has room for it beyond the
/// batch's planned areas (`room`, the words free when the batch began); else none, and the batch
/// goes to the consumer by parts. `bra` and `ket` are the variants that take every sp shell as p.
std::optional<WholeBlock> whole_block(std::size_t n, std::size_t room, const ExchangeSizes& sizes,
                                      const BatchSide& bra_side, const SideVariant& bra,
                                      const BatchSide& ket_side, const SideVariant& ket, TrunkArena& arena) {
  const std::array<int, 2> b = whole_sizes(bra_side, bra.order), k = whole_sizes(ket_side, ket.order);
  WholeBlock whole;
  whole.shape = QuartetShape{static_cast<int>(n), {b[0], b[1], k[0], k[1]}};
  const std::size_t words = whole.shape.integral_count();
  if (room < sizes.areas().words(n) + words) return std::nullopt;
  whole.values = arena.take(words);
  whole.bra_order = bra.order;
  whole.ket_order = ket.order;
  // An sp shell's first function is its s function, the one before its first p function.
  const std::array<const SideVariant*, 2> variants{&bra, &ket};
  const std::array<const BatchSide*, 2> sides{&bra_side, &ket_side};
  for (std::size_t shell = 0; shell < 4; ++shell) {
    const SideVariant& v = *variants[shell / 2];
    const bool sp = sides[shell / 2]->sp[static_cast<std::size_t>(v.order.positions[shell % 2])];
    for (std::size_t q = 0; q < n; ++q) whole.first[shell][q] = v.functions[shell % 2][q] - (sp ? 1 : 0);
  }
  return whole;
}

void hand_over_whole(const WholeBlock& whole, const IntegralConsumer& consume) {
  const auto n = static_cast<std::size_t>(whole.shape.quartets);
  IntegralBatch out;
  out.shape = whole.shape;
  out.bra_type = whole.bra_order.pair_type;
  out.ket_type = whole.ket_order.pair_type;
  out.integrals = whole.values;
  for (std::size_t shell = 0; shell < 4; ++shell)
    out.first[shell] = std::span<const std::int32_t>(whole.first[shell].data(), n);
  consume(out, whole.values);
}
}  // namespace

int GTABAB(const ExchangeClass& quartet_class, const BoysTable& boys, std::size_t available) {
  const ExchangeSizes sizes(quartet_class);
  check_boys_orders(sizes.L + 1, boys);
  return plan_batch_length(sizes.areas(), available, " no quartet of the exchange class fits in the trunk.");
}

namespace {

// (ss|ss): the auxiliary values summed over the bra's and then the ket's primitive pairs.
void ssss_batch(std::size_t n, const ExchangeSizes& sizes, ConstMatrixView aux, BatchSide& bra,
                BatchSide& ket, TrunkArena& arena, const IntegralConsumer& consume) {
  const MatrixView over_bra = arena.take_matrix(n * sizes.ket_pairs, 1);
  BALIWE(ConstMatrixView(aux.data(), n * sizes.ket_pairs, sizes.bra_pairs), sizes.bra_pairs, 1.0, over_bra);
  const MatrixView integrals = arena.take_matrix(n, 1);
  BALIWE(ConstMatrixView(over_bra.data(), n, sizes.ket_pairs), sizes.ket_pairs, 1.0, integrals);
  std::array<std::array<std::int32_t, max_batch_quartets>, 2> bra_functions{}, ket_functions{};
  bool bra_swapped = false, ket_swapped = false;
  const SideVariant b = side_variant(bra, {false, false}, bra_swapped, n, {}, bra_functions);
  const SideVariant k = side_variant(ket, {false, false}, ket_swapped, n, {}, ket_functions);
  hand_over(n, 0, 0, b, k, integrals, consume);
}

}  // namespace

namespace {

/// The areas that the s/p variants of a batch share: the Hermite integrals R, the sp factors of
/// either side, the bra transfer's BC, the transform buffers and the replicated pair vectors.
struct VariantAreas {
  MatrixView R;
  std::span<double> bra_factor, ket_factor;
  MatrixView bc;
  std::array<std::span<double>, 3> buffers;
  std::span<double> replicated;
};

VariantAreas variant_areas(std::size_t n, const ExchangeSizes& sizes, TrunkArena& arena) {
  VariantAreas areas;
  areas.R = arena.take_matrix(n * sizes.primitive_quartets, sizes.r_columns);
  areas.bra_factor = arena.take(n * sizes.bra_pairs);
  areas.ket_factor = arena.take(n * sizes.ket_pairs);
  areas.bc = arena.take_matrix(n * sizes.ket_pairs, bra_block_columns(sizes.bra_terms, sizes.ket_run));
  const std::size_t buffer = n * sizes.buffer_words();
  areas.buffers = {arena.take(buffer), arena.take(buffer), arena.take(buffer)};
  areas.replicated = arena.take(3 * n * std::max(sizes.bra_blocks, sizes.ket_blocks));
  return areas;
}

/// The s/p variants of one batch: each bra variant's transfer, then each ket variant's transfer
/// and the two transforms. The integrals go to the consumer variant by variant, or, when the batch
/// goes whole, into its whole block, handed over at the end.
class VariantWalk {
 public:
  /// `vector` holds Q - P of the primitive quartets, `aux` their auxiliary values.
  VariantWalk(std::size_t n, const ExchangeSizes& sizes, ConstMatrixView aux, ConstMatrixView vector,
              BatchSide& bra, BatchSide& ket, TrunkArena& arena)
      : n_(n),
        sizes_(sizes),
        aux_(aux),
        bra_(bra),
        ket_(ket),
        arena_(arena),
        areas_(variant_areas(n, sizes, arena)),
        ket_variants_(sp_variants(ket)) {
    CALCR(sizes.L, vector, aux, areas_.R);
  }

  /// Every variant; `room` is the words that were free when the batch began.
  void run(SpHanding handing, std::size_t room, const IntegralConsumer& consume) {
    const auto bra_variants = sp_variants(bra_);
    going_whole_ = handing == SpHanding::whole && (bra_variants.size() > 1 || ket_variants_.size() > 1);
    room_ = room;
    for (const auto& bra_part : bra_variants) bra_variant(bra_part, consume);
    if (whole_) hand_over_whole(*whole_, consume);
  }

 private:
  // One bra variant's transfer, then the ket variants, the ket going on through them from where
  // the previous bra variant left it.
  void bra_variant(std::array<bool, 2> bra_part, const IntegralConsumer& consume) {
    const SideVariant b = side_variant(bra_, bra_part, bra_swapped_, n_, areas_.bra_factor, bra_functions_);
    const std::span<const TermTuple> bra_terms = two_centre_terms(b.order.pair_type);
    const BraStep bra_step{n_,  sizes_.bra_pairs, sizes_.ket_pairs, bra_terms, sizes_.ket_run, b.a,
                           b.b, b.extra};
    {
      TrunkArena::Scope work(arena_);
      RTOPQBC(bra_step, {aux_.column(0), areas_.R}, areas_.bc, arena_.take(rtopqbc_work_size(bra_step)));
    }
    for (std::size_t w = 0; w < ket_variants_.size(); ++w) {
      if (w > 0) ket_state_ = (ket_state_ + 1) % ket_variants_.size();
      ket_variant(bra_part, b, bra_terms, consume);
    }
  }

  // One ket variant against the bra variant whose transfer BC holds: its transfer, the two
  // transforms, and the integrals to the consumer or into the whole block.
  void ket_variant(std::array<bool, 2> bra_part, const SideVariant& b, std::span<const TermTuple> bra_terms,
                   const IntegralConsumer& consume) {
    const std::array<bool, 2> ket_part = ket_variants_[ket_state_];
    const SideVariant k = side_variant(ket_, ket_part, ket_swapped_, n_, areas_.ket_factor, ket_functions_);
    const std::span<const TermTuple> ket_terms = two_centre_terms(k.order.pair_type);
    const KetStep ket_step{n_, sizes_.ket_pairs, bra_terms, sizes_.ket_run, ket_terms, k.a, k.b, k.extra};
    const MatrixView q(areas_.buffers[0].data(), n_, term_components(bra_terms) * term_components(ket_terms));
    {
      TrunkArena::Scope work(arena_);
      RTOPQKC(ket_step, areas_.bc, Placement::store, q, arena_.take(rtopqkc_work_size(ket_step)));
    }
    const MatrixView integrals = cartesian_integrals(n_, b.order.pair_type, k.order.pair_type, bra_, ket_,
                                                     areas_.buffers, areas_.replicated);
    // The first variant takes every sp shell as p: it fixes the order of the whole block.
    if (first_variant_ && going_whole_) whole_ = whole_block(n_, room_, sizes_, bra_, b, ket_, k, arena_);
    first_variant_ = false;
    if (!whole_) {
      hand_over(n_, b.order.pair_type, k.order.pair_type, b, k, integrals, consume);
      return;
    }
    place_variant(*whole_, shape_of_types(n_, b.order.pair_type, k.order.pair_type), integrals,
                  whole_places(bra_, whole_->bra_order, b.order, bra_part),
                  whole_places(ket_, whole_->ket_order, k.order, ket_part));
  }

  std::size_t n_;
  const ExchangeSizes& sizes_;
  ConstMatrixView aux_;
  BatchSide& bra_;
  BatchSide& ket_;
  TrunkArena& arena_;
  VariantAreas areas_;
  std::span<const std::array<bool, 2>> ket_variants_;
  std::array<std::array<std::int32_t, max_batch_quartets>, 2> bra_functions_{}, ket_functions_{};
  bool bra_swapped_ = false, ket_swapped_ = false;
  std::size_t ket_state_ = 0;
  bool going_whole_ = false, first_variant_ = true;
  std::size_t room_ = 0;
  std::optional<WholeBlock> whole_;
};

}  // namespace

void MKABAB(const ExchangeBatch& batch, const BoysTable& boys, TrunkArena& arena,
            const IntegralConsumer& consume, SpHanding handing) {
  const ExchangeSizes sizes(batch.quartet_class);
  check_boys_orders(sizes.L + 1, boys);
  const std::size_t n = batch.quartets.size(), rows = n * sizes.primitive_quartets;
  if (n == 0) return;
  const std::size_t room = arena.available();
  TrunkArena::Scope scope(arena);
  const PrimitiveQuartets pq = primitive_quartets(batch, sizes, arena);
  const MatrixView aux = arena.take_matrix(rows, static_cast<std::size_t>(sizes.L) + 1);
  CALC0M(pq.T, pq.prefactor, pq.W, boys, aux);
  BatchSide bra = batch_side(batch, false, sizes.bra_pairs, arena);
  BatchSide ket = batch_side(batch, true, sizes.ket_pairs, arena);
  if (sizes.L == 0) return ssss_batch(n, sizes, aux, bra, ket, arena, consume);
  VariantWalk walk(n, sizes, aux, pq.vector, bra, ket, arena);
  walk.run(handing, room, consume);
}

namespace {

/// One side of a derivative batch with its shells of angular momenta l: its pair order and type, and its
/// exponents in that order (ORDERLL keeps the side's vectors in step).
struct OrientedSide {
  PairOrder order;
  std::span<const double> a, b;
};

OrientedSide oriented(BatchSide& side, std::array<int, 2> l, bool& swapped) {
  OrientedSide o;
  o.order = ORDERLL(l, swapped, side.vectors);
  o.a = side.exponents[static_cast<std::size_t>(o.order.positions[0])];
  o.b = side.exponents[static_cast<std::size_t>(o.order.positions[1])];
  return o;
}

/// The pair types of a side with shell `shell` raised or lowered by one, in pair-type order.
int shifted_type(std::array<int, 2> l, int shell, int by) {
  l[static_cast<std::size_t>(shell)] += by;
  return pair_type_of(std::max(l[0], l[1]), std::min(l[0], l[1]));
}

/// Columns a side's blocks take at most in a derivative batch: the raised and lowered products of
/// either shell, or the three derivative components.
std::size_t derivative_side_blocks(std::array<int, 2> l) {
  std::size_t most = 3 * static_cast<std::size_t>(pair_cart_count[pair_type_of(l[0], l[1])]);
  for (int shell = 0; shell < 2; ++shell) {
    const std::size_t lowered = l[static_cast<std::size_t>(shell)] > 0
                                    ? static_cast<std::size_t>(pair_cart_count[shifted_type(l, shell, -1)])
                                    : 0;
    most = std::max(most, transform_blocks(shifted_type(l, shell, 1)) + lowered);
  }
  return most;
}

/// Visits the (bra terms, ket degrees, ket terms) of every step of a derivative batch.
template <class Visit>
void for_each_derivative_step(std::array<int, 2> bra, std::array<int, 2> ket, Visit&& visit) {
  const int tb = pair_type_of(bra[0], bra[1]), tk = pair_type_of(ket[0], ket[1]);
  for (int shell = 0; shell < 2; ++shell)
    for (int by : {1, -1}) {
      if (by < 0 && bra[static_cast<std::size_t>(shell)] == 0) continue;
      visit(shifted_type(bra, shell, by), tk);
    }
  for (int shell = 0; shell < 2; ++shell)
    for (int by : {1, -1}) {
      if (by < 0 && ket[static_cast<std::size_t>(shell)] == 0) continue;
      visit(tb, shifted_type(ket, shell, by));
    }
}

/// The terms of a pair's derivative with respect to its own centre of charge P: d/dP_x of H_t is
/// 2p H_(t + 1_x), so each term goes one Hermite degree up with one more power of 2p (which also
/// takes up the derivative-mode prefactor's extra power of 1/(2p)). No shell is raised or lowered.
class TranslationTerms {
 public:
  explicit TranslationTerms(int pair_type) {
    const std::span<const TermTuple> plain = two_centre_terms(pair_type);
    if (plain.size() > terms_.size()) fatal(" term list longer than ", terms_.size());
    count_ = plain.size();
    std::transform(plain.begin(), plain.end(), terms_.begin(), [](TermTuple t) {
      return TermTuple{t.t + 1, t.nb, t.na, t.k + 1};
    });
  }
  std::span<const TermTuple> terms() const { return {terms_.data(), count_}; }

 private:
  std::array<TermTuple, ShiftedTerms::capacity> terms_{};
  std::size_t count_ = 0;
};

struct DerivativeExchangeSizes {
  ExchangeSizes plain;
  std::array<int, 2> bra_l{}, ket_l{};
  std::size_t bra_columns = 0, ket_columns = 0, bc_columns = 0, step_work = 0;
  std::size_t translation_work = 0;  // the ket step of the ket pair's translation, per quartet

  explicit DerivativeExchangeSizes(const ExchangeClass& c) : plain(c) {
    for (std::size_t s = 0; s < 2; ++s) {
      bra_l[s] = l_of(c.bra.kinds[s]);
      ket_l[s] = l_of(c.ket.kinds[s]);
    }
    for (int type : {plain.bra_type, plain.ket_type})
      if (type > 5) fatal("invalid type ", type, " in dassem.");
    bra_columns = derivative_side_blocks(bra_l);
    ket_columns = derivative_side_blocks(ket_l);
    for_each_derivative_step(bra_l, ket_l, [&](int tb, int tk) {
      const auto bra_terms = two_centre_terms(tb), ket_terms = two_centre_terms(tk);
      const auto run = ket_degrees(ket_degree_runs(pair_angular[tk].L()).all);
      bc_columns = std::max(bc_columns, bra_block_columns(bra_terms, run));
      step_work = std::max(
          {step_work,
           rtopqbc_work_size(BraStep{1, plain.bra_pairs, plain.ket_pairs, bra_terms, run, {}, {}, {}}),
           rtopqkc_work_size(KetStep{1, plain.ket_pairs, bra_terms, run, ket_terms, {}, {}, {}})});
    });
    // The ket pair's translation reads the blocks of the raised ket's degrees, as its shifts do.
    const TranslationTerms translation(plain.ket_type);
    const auto run = ket_degrees(ket_degree_runs(pair_angular[plain.ket_type].L() + 1).all);
    translation_work =
        rtopqkc_work_size(KetStep{1, plain.ket_pairs, plain.bra_terms, run, translation.terms(), {}, {}, {}});
  }
  int L() const { return plain.L + 1; }
  std::size_t r_columns() const { return static_cast<std::size_t>(hermite_cumulative_count(L() + 1) - 1); }
  std::size_t buffer_words() const { return bra_columns * ket_columns; }
  /// Words per quartet that the ket pair's translation needs beyond the planned step work.
  std::size_t translation_beyond_plan() const {
    return translation_work > step_work ? translation_work - step_work : 0;
  }
  BatchWords areas() const {
    BatchWords words;
    words.per_quartet(plain.primitive_quartets * (6 + static_cast<std::size_t>(L() + 1) + r_columns()))
        .per_quartet(2 * plain.bra_pairs + 2 * plain.ket_pairs + 12)
        .per_quartet(plain.ket_pairs * bc_columns + step_work)
        .per_quartet(3 * buffer_words() + 3 * std::max(bra_columns, ket_columns));
    return words;
  }
};

/// The two-centre transform of the blocks of one side: `in` holds Hermite blocks of `type` as
/// columns of `rows` rows (other index times quartet, quartet fastest); the products go to `out`.
MatrixView side_transform(int type, std::size_t n, std::size_t others, const MatrixView& vectors,
                          std::span<double> in, std::span<double> out, std::span<double> replicated) {
  const std::size_t rows = n * others;
  if (type == 0) return MatrixView(in.data(), rows, 1);
  DUPDMC(vectors, others, replicated);
  TRNSFM(MatrixView(in.data(), rows, in.size() / rows), MatrixView(out.data(), rows, out.size() / rows), type,
         PairCentres::two, ConstMatrixView(replicated.data(), rows, 3));
  return MatrixView(out.data(), rows, static_cast<std::size_t>(pair_cart_count[type]));
}

/// What the derivative steps of one batch share.
struct DerivativeWork {
  std::size_t n = 0;
  const DerivativeExchangeSizes& sizes;
  ConstMatrixView aux, R;
  std::array<std::span<double>, 3> buffers;
  std::span<double> replicated;
  TrunkArena& arena;
  std::array<BatchSide*, 2> sides;  // bra, ket
  std::array<bool, 2> swapped{};
  MatrixView bc;                   // N J rows: the bra transfer of the current step
  bool bc_for_ket_shifts = false;  // bc holds the bra blocks that every ket shift reads
};

/// The terms, ket degrees and orientations of one derivative step.
struct DerivativeStep {
  std::span<const TermTuple> bra_terms, ket_terms;
  std::span<const int> run;
  const OrientedSide& bra;
  const OrientedSide& ket;
};

/// The bra transfer of a step into the batch's BC.
void bra_transfer(DerivativeWork& w, const DerivativeStep& step) {
  const ExchangeSizes& plain = w.sizes.plain;
  const BraStep bra_step{w.n,      plain.bra_pairs, plain.ket_pairs, step.bra_terms,
                         step.run, step.bra.a,      step.bra.b,      {}};
  TrunkArena::Scope work(w.arena);
  RTOPQBC(bra_step, {w.aux.column(0), w.R}, w.bc, w.arena.take(rtopqbc_work_size(bra_step)));
}

/// The ket transfer of a step from the batch's BC into Q, in the order `order`.
void ket_transfer(DerivativeWork& w, const DerivativeStep& step, MatrixView q, HermiteOrder order) {
  const KetStep ket_step{
      w.n, w.sizes.plain.ket_pairs, step.bra_terms, step.run, step.ket_terms, step.ket.a, step.ket.b, {}};
  TrunkArena::Scope work(w.arena);
  RTOPQKC(ket_step, w.bc, Placement::store, q, w.arena.take(rtopqkc_work_size(ket_step)), order);
}

/// The shifted products of one side, as differentiate_shell leaves them: `columns` columns of
/// rows (quartet, Hermite block of the other side).
struct ShiftedBlocks {
  MatrixView blocks;
  std::size_t columns = 0;
};

/// The other side's transform of the shifted products and their assembly into the derivatives
/// with respect to the centre of shell `shell` of side `d`: D(n, x, b, a, d, c) for the bra,
/// D(n, b, a, x, d, c) for the ket.
std::span<double> finish_derivatives(DerivativeWork& w, int d, int shell, const ShiftedBlocks& shifted,
                                     const TwoAtomPairAssembly& assemble) {
  const BatchSide& D = *w.sides[static_cast<std::size_t>(d)];
  const BatchSide& O = *w.sides[static_cast<std::size_t>(1 - d)];
  const std::size_t n = w.n, columns = shifted.columns;
  const int tD = pair_type_of(D.l[0], D.l[1]), tO = pair_type_of(O.l[0], O.l[1]);
  const auto hO = static_cast<std::size_t>(pair_hermite_2c_count[tO]);
  const auto nD = static_cast<std::size_t>(pair_cart_count[tD]),
             nO = static_cast<std::size_t>(pair_cart_count[tO]);
  const MatrixView& blocks = shifted.blocks;
  // The other side's transform a column at a time: column c of the blocks is the n x hO matrix of
  // the other side's Hermite blocks, its products the n x nO matrix at (n, ., c); so the result
  // has rows (quartet, other product), as the assembly reads them, with no transpose.
  double* result = blocks.data();
  if (tO > 0) {
    for (std::size_t c = 0; c < columns; ++c)
      TRNSFM(MatrixView(blocks.column(c).data(), n, hO), MatrixView(w.buffers[0].data() + n * nO * c, n, nO),
             tO, PairCentres::two, O.vectors);
    result = w.buffers[0].data();
  }
  // The assembly, or for an s shell its raised block, which is its derivative already. The bra's
  // derivatives are wanted with the bra fastest, (n, x b a, d c): the assembly writes them so one
  // other product at a time, reading its rows out of (n, d c, columns).
  double* const derivatives = tO > 0 ? w.buffers[1].data() : w.buffers[0].data();
  const bool assembled = D.l[static_cast<std::size_t>(shell)] > 0;
  if (assembled && d == 1) {
    assemble(ConstMatrixView(result, n * nO, columns), MatrixView(derivatives, n * nO, 3 * nD), tD, shell);
    result = derivatives;
  } else if (assembled) {
    for (std::size_t o = 0; o < nO; ++o)
      assemble(ConstMatrixView(result + n * o, n, columns, n * nO),
               MatrixView(derivatives + n * 3 * nD * o, n, 3 * nD), tD, shell);
    result = derivatives;
  } else if (d == 0) {
    TRNSPS(ConstMatrixView(result, n, nO * 3 * nD), nO, 3 * nD,
           MatrixView(w.buffers[2].data(), n, nO * 3 * nD));
    result = w.buffers[2].data();
  }
  return {result, n * 3 * nD * nO};
}

/// The derivatives with respect to the centre of shell `shell` (0, 1) of side `d` (0 bra, 1 ket):
/// that shell raised and, unless it is s, lowered, each as the side's products over rows (quartet,
/// Hermite block of the other side), with the other side's terms one power of 2p up; then the
/// other side's transform and the assembly. The result is D(n, x, b, a, d, c) for the bra and
/// D(n, b, a, x, d, c) for the ket.
std::span<double> differentiate_shell(DerivativeWork& w, int d, int shell,
                                      const TwoAtomPairAssembly& assemble) {
  const auto side = static_cast<std::size_t>(d), other_side = static_cast<std::size_t>(1 - d);
  BatchSide& D = *w.sides[side];
  BatchSide& O = *w.sides[other_side];
  const std::size_t n = w.n;
  const int tD = pair_type_of(D.l[0], D.l[1]), tO = pair_type_of(O.l[0], O.l[1]);
  const auto hO = static_cast<std::size_t>(pair_hermite_2c_count[tO]);
  const OrientedSide other = oriented(O, O.l, w.swapped[other_side]);
  const ShiftedTerms other_terms = SETPNB(two_centre_terms(tO), {0, 0, 1});
  const MatrixView blocks(w.buffers[1].data(), n * hO, d == 0 ? w.sizes.bra_columns : w.sizes.ket_columns);
  std::size_t columns = 0;
  for (int by : {1, -1}) {
    std::array<int, 2> l = D.l;
    l[static_cast<std::size_t>(shell)] += by;
    if (l[static_cast<std::size_t>(shell)] < 0) continue;
    const OrientedSide shifted = oriented(D, l, w.swapped[side]);
    const int type = shifted.order.pair_type;
    // A raised shell gains a power of twice its exponent, a lowered one two powers of 2p.
    const bool shell_first = shifted.order.positions[0] == shell;
    const TermOffsets offsets =
        by > 0 ? (shell_first ? TermOffsets{1, 0, 0} : TermOffsets{0, 1, 0}) : TermOffsets{0, 0, 2};
    const ShiftedTerms terms = SETPNB(two_centre_terms(type), offsets);
    const auto hD = static_cast<std::size_t>(pair_hermite_2c_count[type]);
    // Q with the other side's blocks fastest: its columns are the shifted side's blocks over rows
    // (quartet, Hermite block of the other side), as the transform below reads them.
    const MatrixView q(w.buffers[0].data(), n, hO * hD);
    if (d == 0) {
      const auto run = ket_degrees(ket_degree_runs(pair_angular[tO].L()).all);
      const DerivativeStep step{terms.terms(), other_terms.terms(), run, shifted, other};
      bra_transfer(w, step);
      w.bc_for_ket_shifts = false;
      ket_transfer(w, step, q, HermiteOrder::ket_fastest);
    } else {
      // The bra is the same for every ket shift: its blocks are formed once, for the degrees of
      // the raised ket, whose run starts with those of the lowered one.
      const auto run = ket_degrees(ket_degree_runs(pair_angular[tD].L() + 1).all);
      const DerivativeStep step{other_terms.terms(), terms.terms(), run, other, shifted};
      if (!w.bc_for_ket_shifts) bra_transfer(w, step);
      w.bc_for_ket_shifts = true;
      ket_transfer(w, step, q, HermiteOrder::bra_fastest);
    }
    const std::span<double> hermite = w.buffers[0], spare = w.buffers[2];
    // The transform writes its products straight behind the blocks so far when its room fits there.
    const std::size_t rows = n * hO;
    const std::span<double> behind(blocks.column(columns).data(), rows * (blocks.columns() - columns));
    const bool in_place =
        type > 0 &&
        static_cast<std::size_t>(transfer_room(type, PairCentres::two).b_blocks) * rows <= behind.size();
    const MatrixView products =
        side_transform(type, n, hO, D.vectors, hermite, in_place ? behind : spare, w.replicated);
    if (!in_place)
      for (std::size_t col = 0; col < products.columns(); ++col)
        SCOPY(static_cast<int>(rows), products.column(col).data(), 1, blocks.column(columns + col).data(), 1);
    columns += products.columns();
  }
  oriented(D, D.l, w.swapped[side]);  // back to the pair's own order and vectors

  return finish_derivatives(w, d, shell, ShiftedBlocks{blocks, columns}, assemble);
}

/// The derivatives with respect to the ket pair's translation, d/dC + d/dD, written to `out` in the
/// bra's order D(n, x, b, a, d, c). The ket's Hermite index goes up once in each direction
/// (TranslationTerms) and no shell is shifted: the ket step gives Q(n, raised ket component, bra
/// component) from the blocks that the ket's shifts read; the bra's transform runs once over all
/// of its rows; then for each bra product and direction x the ket's blocks (u, c) are gathered from
/// the raised components c + 1_x of their terms, and the ket's own transform takes them all.
void ket_translation(DerivativeWork& w, std::span<double> out) {
  BatchSide& bra = *w.sides[0];
  BatchSide& ket = *w.sides[1];
  const std::size_t n = w.n;
  const int tb = pair_type_of(bra.l[0], bra.l[1]), tk = pair_type_of(ket.l[0], ket.l[1]);
  const OrientedSide bra_order = oriented(bra, bra.l, w.swapped[0]);
  const OrientedSide ket_order = oriented(ket, ket.l, w.swapped[1]);
  const ShiftedTerms bra_terms = SETPNB(two_centre_terms(tb), {0, 0, 1});
  const TranslationTerms raised(tk);
  const auto run = ket_degrees(ket_degree_runs(pair_angular[tk].L() + 1).all);
  const DerivativeStep step{bra_terms.terms(), raised.terms(), run, bra_order, ket_order};
  if (!w.bc_for_ket_shifts) bra_transfer(w, step);
  w.bc_for_ket_shifts = true;
  const std::size_t raised_rows = term_components(raised.terms());
  const auto hb = static_cast<std::size_t>(pair_hermite_2c_count[tb]),
             hk = static_cast<std::size_t>(pair_hermite_2c_count[tk]);
  const auto nb = static_cast<std::size_t>(pair_cart_count[tb]),
             nk = static_cast<std::size_t>(pair_cart_count[tk]);
  ket_transfer(w, step, MatrixView(w.buffers[0].data(), n, raised_rows * hb), HermiteOrder::ket_fastest);
  const MatrixView bra_products =
      side_transform(tb, n, raised_rows, bra.vectors, w.buffers[0], w.buffers[1], w.replicated);

  // Where block (term u, component c) of direction x sits among the raised components.
  // (A pair beyond dd has been refused; dd has the most blocks.)
  std::array<std::array<std::size_t, pair_hermite_2c_count[5]>, 3> from{};
  std::size_t block = 0, raised_block = 0;
  for (const TermTuple& term : two_centre_terms(tk)) {
    for (int c = 0; c < hermite_component_count(term.t); ++c, ++block)
      for (int x = 0; x < 3; ++x)
        from[static_cast<std::size_t>(x)][block] =
            raised_block +
            static_cast<std::size_t>(standard_position(standard_component(term.t, c).shifted(x, 1)));
    raised_block += static_cast<std::size_t>(hermite_component_count(term.t + 1));
  }
  // The gathered blocks have rows (quartet, direction, bra product), so that the ket's transform,
  // one pass over them all, writes D(n, x, b, a, d, c) as it stands.
  const std::size_t rows = 3 * n * nb;
  const MatrixView gathered =
      tk > 0 ? MatrixView(w.buffers[2].data(), rows, hk) : MatrixView(out.data(), rows, 1);
  for (std::size_t k = 0; k < hk; ++k)
    for (std::size_t b = 0; b < nb; ++b)
      for (std::size_t x = 0; x < 3; ++x)
        std::copy_n(bra_products.column(b).data() + n * from[x][k], n,
                    gathered.column(k).data() + n * (x + 3 * b));
  if (tk == 0) return;
  DUPDMC(ket.vectors, 3 * nb, w.replicated);
  TRNSFM(gathered, MatrixView(out.data(), rows, nk), tk, PairCentres::two,
         ConstMatrixView(w.replicated.data(), rows, 3));
}

/// The sum of the derivatives with respect to the centres of shells j, k and l, in the bra's order
/// D(n, x, b, a, d, c): the ket pair's translation (k and l), written first, then j's added; minus
/// it is the derivative with respect to the centre of shell i. Inactive when not given room.
class InvarianceSum {
 public:
  static std::size_t words(const QuartetShape& shape) { return 3 * shape.integral_count(); }

  InvarianceSum(const QuartetShape& shape, bool active, TrunkArena& arena)
      : shape_(shape), sum_(active ? arena.take(words(shape)) : std::span<double>{}) {}

  bool active() const { return !sum_.empty(); }

  /// Adds the derivatives of shell j, D(n, x, b, a, d, c).
  void add_bra_second(std::span<const double> derivatives) const {
    for (std::size_t e = 0; e < sum_.size(); ++e) sum_[e] += derivatives[e];
  }

  /// The sum's words, for the ket pair's translation to be written into.
  std::span<double> values() const { return sum_; }

  /// With the sum holding the ket pair's translation, d/dC + d/dD: turns the derivatives of the
  /// ket's second shell, D(n, b, a, x, d, c), into those of its first (the translation less them).
  void ket_partner(std::span<double> derivatives) const {
    const auto N = static_cast<std::size_t>(shape_.quartets);
    const auto bra = static_cast<std::size_t>(shape_.bra()), ket = static_cast<std::size_t>(shape_.ket());
    double* to = derivatives.data();
    for (std::size_t dc = 0; dc < ket; ++dc)
      for (std::size_t x = 0; x < 3; ++x)
        for (std::size_t ba = 0; ba < bra; ++ba, to += N) {
          const double* __restrict from = sum_.data() + N * (x + 3 * (ba + bra * dc));
          for (std::size_t q = 0; q < N; ++q) to[q] = from[q] - to[q];
        }
  }

  /// Minus the sum, in place: the derivatives with respect to the centre of shell i.
  std::span<const double> first_shell_derivatives() const {
    for (double& value : sum_) value = -value;
    return sum_;
  }

 private:
  QuartetShape shape_;
  std::span<double> sum_;
};

}  // namespace

int GTDABAB(const ExchangeClass& quartet_class, const BoysTable& boys, std::size_t available) {
  const DerivativeExchangeSizes sizes(quartet_class);
  check_boys_orders(sizes.L() + 1, boys);
  return plan_batch_length(sizes.areas(), available, " no quartet of the exchange class fits in the trunk.");
}

void MKDABAB(const ExchangeBatch& batch, const BoysTable& boys, TrunkArena& arena,
             const TwoAtomPairAssembly& assemble, const CentreDerivativeConsumer& consume) {
  const DerivativeExchangeSizes sizes(batch.quartet_class);
  const ExchangeSizes& plain = sizes.plain;
  check_boys_orders(sizes.L() + 1, boys);
  const std::size_t n = batch.quartets.size(), rows = n * plain.primitive_quartets;
  if (n == 0) return;
  const std::size_t room = arena.available();
  TrunkArena::Scope scope(arena);
  const PrimitiveQuartets pq = primitive_quartets(batch, plain, arena);
  const MatrixView aux = arena.take_matrix(rows, static_cast<std::size_t>(sizes.L()) + 1);
  CALC0M(pq.T, pq.prefactor, pq.W, boys, aux);
  const MatrixView R = arena.take_matrix(rows, sizes.r_columns());
  CALCR(sizes.L(), pq.vector, aux, R);
  BatchSide bra = batch_side(batch, false, plain.bra_pairs, arena);
  BatchSide ket = batch_side(batch, true, plain.ket_pairs, arena);
  const std::size_t words = n * sizes.buffer_words();
  const std::array<std::span<double>, 3> buffers{arena.take(words), arena.take(words), arena.take(words)};
  const std::span<double> replicated = arena.take(3 * n * std::max(sizes.bra_columns, sizes.ket_columns));
  const int tb = plain.bra_type, tk = plain.ket_type;

  IntegralBatch out;
  out.shape = QuartetShape{static_cast<int>(n),
                           {cartesian_count(pair_angular[tb].la), cartesian_count(pair_angular[tb].lb),
                            cartesian_count(pair_angular[tk].la), cartesian_count(pair_angular[tk].lb)}};
  out.bra_type = tb;
  out.ket_type = tk;
  for (std::size_t s = 0; s < 2; ++s) {
    out.first[s] = std::span<const std::int32_t>(bra.functions[s].data(), n);
    out.first[2 + s] = std::span<const std::int32_t>(ket.functions[s].data(), n);
  }
  const MatrixView bc = arena.take_matrix(n * plain.ket_pairs, sizes.bc_columns);
  // The four centres' derivatives of every integral sum to zero (it depends on differences of the
  // centres only): the first shell's, the dearest to raise and lower, is minus the sum of the other
  // three, and the ket's first shell's comes from the ket pair's translation, when the trunk has
  // room for that sum (and the translation's ket step) beyond the batch's planned areas.
  const InvarianceSum sum(
      out.shape,
      room >= sizes.areas().words(n) + InvarianceSum::words(out.shape) + n * sizes.translation_beyond_plan(),
      arena);
  DerivativeWork work{n, sizes, aux, R, buffers, replicated, arena, {&bra, &ket}, {}, bc};
  const auto hand_over = [&](std::span<const double> derivatives, QuartetShell centre) {
    out.integrals = derivatives;
    consume(out, centre);
    out.same_quartets = true;
  };
  if (!sum.active()) {
    for (int d = 0; d < 2; ++d)
      for (int shell = 0; shell < 2; ++shell)
        hand_over(differentiate_shell(work, d, shell, assemble), static_cast<QuartetShell>(2 * d + shell));
    return;
  }
  // The ket pair's translation goes into the sum; the ket's second shell is raised and lowered and
  // its first has the rest of the translation; the bra's second shell is raised and lowered, and
  // the first shell's derivatives are minus the sum of the bra's second and the ket's translation.
  ket_translation(work, sum.values());
  const std::span<double> ket_second = differentiate_shell(work, 1, 1, assemble);
  hand_over(ket_second, QuartetShell::l);
  sum.ket_partner(ket_second);
  hand_over(ket_second, QuartetShell::k);
  const std::span<const double> bra_second = differentiate_shell(work, 0, 1, assemble);
  hand_over(bra_second, QuartetShell::j);
  sum.add_bra_second(bra_second);
  hand_over(sum.first_shell_derivatives(), QuartetShell::i);
}

namespace {

/// Collects quartets and hands each full batch, and the remainder at the end, to the builder.
class ExchangeCollector {
 public:
  ExchangeCollector(const ExchangeClass& c, int batch_length, bool flag, const ExchangeBuilder& builder)
      : class_(c), list_(checked_length(batch_length)), flag_(flag), builder_(builder) {}
  ExchangeCollector(const ExchangeCollector&) = delete;
  ExchangeCollector& operator=(const ExchangeCollector&) = delete;
  ~ExchangeCollector() = default;

  void add(const ExchangeQuartet& q) {
    if (list_.push(q)) flush();
  }
  void flush() {
    if (list_.empty()) return;
    builder_(ExchangeBatch{class_, list_.entries(), flag_});
    list_.clear();
  }

 private:
  static int checked_length(int length) {
    if (length < 1) fatal(" exchange batch length below 1: ", length);
    return std::min(length, max_batch_quartets);
  }
  const ExchangeClass& class_;
  QuartetList<ExchangeQuartet> list_;
  bool flag_;
  const ExchangeBuilder& builder_;
};

int first_shell_pair(const KindPairUnit& u, int c) {
  return u.class_first_shell_pair[static_cast<std::size_t>(c)];
}
int prim_offset(const KindPairUnit& u, int c) {
  return u.class_prim_offset[static_cast<std::size_t>(c)];
}
bool has_shell_pairs(const KindPairUnit& u, int c) {
  return u.class_shell_pairs[static_cast<std::size_t>(c)] > 0;
}

}  // namespace

namespace {

/// The quartets a batcher met and those it formed, added to the screen's counts at its end.
class ScreenTally {
 public:
  explicit ScreenTally(const ClassScreen* screen)
      : counts_(screen == nullptr ? nullptr : screen->screen.counts) {}
  ScreenTally(const ScreenTally&) = delete;
  ScreenTally& operator=(const ScreenTally&) = delete;
  ~ScreenTally() {
    if (counts_ == nullptr) return;
    counts_->kept += kept_;
    counts_->skipped += skipped_;
  }
  void keep() { ++kept_; }
  void skip(std::int64_t quartets) { skipped_ += quartets; }

 private:
  QuartetScreenCounts* counts_;
  std::int64_t kept_ = 0, skipped_ = 0;
};

}  // namespace

void KEMU(const ExchangeClass& c, int batch_length, bool triangle, const ExchangeBuilder& builder,
          const ClassScreen* screen) {
  const int X = c.bra_class, Y = c.ket_class;
  ExchangeCollector batches(c, batch_length, triangle, builder);
  ScreenTally tally(screen);
  int s1 = first_shell_pair(c.bra, X), p1 = prim_offset(c.bra, X);
  int s3 = first_shell_pair(c.ket, Y), p3 = prim_offset(c.ket, Y);
  for (int a = 0; a < c.bra.atom_pairs; ++a) {
    for (int position = 1; position <= c.bra.count(a, X); ++position) {
      const int m = triangle ? position : c.ket.count(a, Y);
      if (screen != nullptr && !screen->bra_may_keep(c, s1)) {
        tally.skip(m);
      } else {
        for (int t = 0; t < m; ++t) {
          if (screen != nullptr) {
            if (!screen->keeps(s1, s3 + t)) {
              tally.skip(1);
              continue;
            }
            tally.keep();
          }
          batches.add({s1, s3 + t, p1, p3 + Y * t});
        }
      }
      ++s1;
      p1 += X;
    }
    const int count = c.ket.count(a, Y);
    s3 += count;
    p3 += Y * count;
  }
  batches.flush();
}

void ABU(const ExchangeClass& c, int batch_length, bool earlier_pairs, const ExchangeBuilder& builder,
         const ClassScreen* screen) {
  const int X = c.bra_class, Y = c.ket_class;
  ExchangeCollector batches(c, batch_length, false, builder);
  ScreenTally tally(screen);
  int s1 = first_shell_pair(c.bra, X), p1 = prim_offset(c.bra, X);
  int ket_shell_pairs = 0;  // in the ket atom pairs that the bra atom pair meets
  if (!earlier_pairs)
    for (int b = 0; b < c.ket.atom_pairs; ++b) ket_shell_pairs += c.ket.count(b, Y);
  for (int a = 0; a < c.bra.atom_pairs; ++a) {
    const int ket_pairs = earlier_pairs ? a : c.ket.atom_pairs;
    if (earlier_pairs && a > 0) ket_shell_pairs += c.ket.count(a - 1, Y);
    for (int m = 0; m < c.bra.count(a, X); ++m) {
      if (screen != nullptr && !screen->bra_may_keep(c, s1)) {
        tally.skip(ket_shell_pairs);
        ++s1;
        p1 += X;
        continue;
      }
      int s3 = first_shell_pair(c.ket, Y), p3 = prim_offset(c.ket, Y);
      for (int b = 0; b < ket_pairs; ++b)
        for (int t = 0; t < c.ket.count(b, Y); ++t) {
          if (screen == nullptr || screen->keeps(s1, s3)) {
            batches.add({s1, s3, p1, p3});
            tally.keep();
          } else {
            tally.skip(1);
          }
          ++s3;
          p3 += Y;
        }
      ++s1;
      p1 += X;
    }
  }
  batches.flush();
}

namespace {

/// Every (bra class, ket class) of two units with shell pairs on both sides, the ket's classes up to
/// `last_ket_class`.
template <class Last, class Visit>
void for_each_class_pair(const KindPairUnit& bra, const KindPairUnit& ket, Last&& last_ket_class,
                         Visit&& visit) {
  for (int cb = bra.smallest_class; cb <= bra.largest_class; ++cb) {
    if (!has_shell_pairs(bra, cb)) continue;
    for (int ck = ket.smallest_class; ck <= std::min(ket.largest_class, last_ket_class(cb)); ++ck)
      if (has_shell_pairs(ket, ck)) visit(cb, ck);
  }
}

/// Kind pairs (i, j), j <= i, in the order (0,0), (1,0), (1,1), (2,0), ...
template <class Visit>
void for_each_kind_pair(const ExchangeSetup& setup, Visit&& visit) {
  const int kinds = static_cast<int>(setup.present.size());
  for (int i = 0; i < kinds; ++i)
    for (int j = 0; j <= i; ++j) visit(i, j);
}

}  // namespace

UnitBounds unit_bounds(const KindPairUnit& unit, bool derivative_data, const QuartetScreen& screen,
                       const BoysTable& boys, TrunkArena& arena) {
  UnitBounds bounds;
  const auto pairs = static_cast<std::size_t>(unit.shell_pairs());
  bounds.schwarz.assign(pairs, 0.0);
  bounds.shells.resize(pairs);
  for (std::size_t s = 0; s < pairs; ++s)
    bounds.shells[s] = {screen.shell_of(unit.functions[s][0]), screen.shell_of(unit.functions[s][1])};
  if (pairs == 0) return bounds;

  // Derivative data carry (1/(2p))^(e+1): the integrals (ab|ab) themselves take (1/(2p))^e.
  KindPairUnit own;
  if (derivative_data) {
    own = unit;
    for (std::size_t i = 0; i < own.prefactor.size(); ++i) own.prefactor[i] /= own.half_inverse[i];
  }
  const KindPairUnit& data = derivative_data ? own : unit;

  // The largest element of each quartet (ab|ab) of a batch, whichever part of its sp shells the
  // builder hands over.
  std::span<const ExchangeQuartet> current;
  const IntegralConsumer largest = [&](const IntegralBatch& batch, std::span<double>) {
    const auto n = static_cast<std::size_t>(batch.shape.quartets);
    const std::size_t elements = batch.shape.integral_count() / n;
    for (std::size_t q = 0; q < n; ++q) {
      double& value = bounds.schwarz[static_cast<std::size_t>(current[q].bra_shell_pair)];
      for (std::size_t e = 0; e < elements; ++e)
        value = std::max(value, std::abs(batch.integrals[q + n * e]));
    }
  };
  for (int cb = data.smallest_class; cb <= data.largest_class; ++cb) {
    if (!has_shell_pairs(data, cb)) continue;
    const ExchangeClass diagonal{data, data, cb, cb};
    const int length = std::min(GTABAB(diagonal, boys, arena.available()), max_batch_quartets);
    std::vector<ExchangeQuartet> quartets;
    const int first = first_shell_pair(data, cb), offset = prim_offset(data, cb);
    for (int k = 0; k < data.class_shell_pairs[static_cast<std::size_t>(cb)]; ++k)
      quartets.push_back({first + k, first + k, offset + cb * k, offset + cb * k});
    for (std::size_t start = 0; start < quartets.size(); start += static_cast<std::size_t>(length)) {
      current = std::span(quartets).subspan(
          start, std::min(static_cast<std::size_t>(length), quartets.size() - start));
      MKABAB(ExchangeBatch{diagonal, current, false}, boys, arena, largest, SpHanding::whole);
    }
  }
  for (std::size_t s = 0; s < pairs; ++s) bounds.schwarz[s] = std::sqrt(bounds.schwarz[s]);
  for (int cb = unit.smallest_class; cb <= unit.largest_class; ++cb) {
    const int first = first_shell_pair(unit, cb);
    for (int k = 0; k < unit.class_shell_pairs[static_cast<std::size_t>(cb)]; ++k)
      bounds.class_largest[static_cast<std::size_t>(cb)] =
          std::max(bounds.class_largest[static_cast<std::size_t>(cb)],
                   bounds.schwarz[static_cast<std::size_t>(first + k)]);
  }
  return bounds;
}

void pair_schwarz_table(const ExchangeClassInput& input, QuartetScreen& screen, TrunkArena& arena) {
  ExchangeClassInput plain = input;
  plain.symmetry = {};
  const ExchangeSetup setup = exchange_setup(plain, PairListing::every_pair);
  for_each_kind_pair(setup, [&](int i, int j) {
    for (const PairChunk& chunk : setup.chunks) {
      const KindPairUnit unit = kind_pair_unit(plain, setup, chunk, i, j);
      const UnitBounds bounds = unit_bounds(unit, plain.derivative_mode, screen, plain.boys, arena);
      for (std::size_t s = 0; s < bounds.schwarz.size(); ++s)
        screen.set_pair_schwarz(bounds.shells[s][0], bounds.shells[s][1], bounds.schwarz[s]);
    }
  });
}

namespace {

/// How the four-centre class pairs the shell pairs of a class pair.
enum class Pairing { cross_units, earlier_atom_pairs, same_atom_pair, same_atom_pair_triangle };

/// The quartets of a class pair under `pairing`, as ABU and KEMU would list them.
std::int64_t class_quartets(const ExchangeClass& c, Pairing pairing) {
  const int X = c.bra_class, Y = c.ket_class;
  std::int64_t total = 0, earlier = 0;
  for (int a = 0; a < c.bra.atom_pairs; ++a) {
    const std::int64_t bra = c.bra.count(a, X);
    switch (pairing) {
      case Pairing::cross_units:
        total += bra;
        break;
      case Pairing::earlier_atom_pairs:
        total += bra * earlier;
        earlier += c.ket.count(a, Y);
        break;
      case Pairing::same_atom_pair:
        total += bra * c.ket.count(a, Y);
        break;
      case Pairing::same_atom_pair_triangle:
        total += bra * (bra + 1) / 2;
        break;
    }
  }
  if (pairing == Pairing::cross_units) total *= c.ket.class_shell_pairs[static_cast<std::size_t>(Y)];
  return total;
}

/// The four-centre class's bound on its class pairs: a class pair whose largest Schwarz product is
/// below the bound at every density never reaches the sizer.
class FourCentreScreen {
 public:
  FourCentreScreen(const ExchangeClassInput& input, TrunkArena& arena) : input_(input), arena_(arena) {}

  bool on() const { return input_.screen != nullptr; }
  /// The bounds of a new unit (none without a screen).
  UnitBounds bounds(const KindPairUnit& unit) const {
    return on() ? unit_bounds(unit, input_.derivative_mode, *input_.screen, input_.boys, arena_)
                : UnitBounds{};
  }
  /// The class pair's screen, or none when it runs unscreened.
  std::optional<ClassScreen> of(const UnitBounds& bra, const UnitBounds& ket) const {
    if (!on()) return std::nullopt;
    return ClassScreen{*input_.screen, bra, ket};
  }
  /// Whether a class pair is left out whole (its quartets counted as skipped).
  bool drops(const std::optional<ClassScreen>& screen, const ExchangeClass& c, Pairing pairing) const {
    if (!screen || screen->screen.may_keep(screen->class_product(c))) return false;
    if (screen->screen.counts != nullptr) screen->screen.counts->skipped += class_quartets(c, pairing);
    return true;
  }

 private:
  const ExchangeClassInput& input_;
  TrunkArena& arena_;
};

const ClassScreen* pointer(const std::optional<ClassScreen>& screen) {
  return screen ? &*screen : nullptr;
}

}  // namespace

void ABAB(const ExchangeClassInput& input, const ExchangeSizer& sizer, const ExchangeBuilder& builder,
          TrunkArena& arena) {
  const ExchangeSetup setup = exchange_setup(input, PairListing::strip_near_pairs);
  const auto any = [](int) { return max_contraction_class; };
  const int kinds = static_cast<int>(setup.present.size());
  const FourCentreScreen screening(input, arena);
  for (const PairChunk& chunk : setup.chunks) {
    // The kind pairs of the chunk made so far wait on the scratch file; their headers and bounds
    // stay here.
    std::vector<KindPairUnit> earlier;
    std::vector<UnitBounds> earlier_bounds;
    for_each_kind_pair(setup, [&](int i, int j) {
      const KindPairUnit bra = kind_pair_unit(input, setup, chunk, i, j);
      const UnitBounds bounds = screening.bounds(bra);
      if (unit(atom_pair_scratch_unit).is_open()) unit(atom_pair_scratch_unit).rewind();
      for (std::size_t e = 0; e < earlier.size(); ++e) {
        KindPairUnit ket = earlier[e];
        RDAB(ket);
        const std::optional<ClassScreen> screen =
            screening.of(bounds, screening.on() ? earlier_bounds[e] : bounds);
        for_each_class_pair(bra, ket, any, [&](int cb, int ck) {
          const ExchangeClass c{bra, ket, cb, ck};
          if (screening.drops(screen, c, Pairing::same_atom_pair)) return;
          KEMU(c, sizer(c, input.boys, arena.available()), false, builder, pointer(screen));
        });
      }
      if (i != kinds - 1 || j != kinds - 1) {
        WRTAB(bra);
        earlier.push_back(unit_header(bra));
        if (screening.on()) earlier_bounds.push_back(bounds);
      }
      const std::optional<ClassScreen> screen = screening.of(bounds, bounds);
      for_each_class_pair(
          bra, bra, [](int cb) { return cb; },
          [&](int cb, int ck) {
            const ExchangeClass c{bra, bra, cb, ck};
            if (screening.drops(screen, c,
                                ck == cb ? Pairing::same_atom_pair_triangle : Pairing::same_atom_pair))
              return;
            KEMU(c, sizer(c, input.boys, arena.available()), ck == cb, builder, pointer(screen));
          });
    });
  }
}

void ABCD(const ExchangeClassInput& input, const ExchangeSizer& sizer, const ExchangeBuilder& builder,
          TrunkArena& arena) {
  ExchangeClassInput plain = input;
  plain.symmetry = {};
  const ExchangeSetup setup = exchange_setup(plain, PairListing::every_pair);
  const auto any = [](int) { return max_contraction_class; };
  const FourCentreScreen screening(plain, arena);
  // Every unit made so far waits on the scratch file behind its header record: each new one
  // reads them all back, meets them and then itself, and is stored behind them. Their bounds stay
  // here, in the same order.
  int stored = 0;
  std::vector<UnitBounds> stored_bounds;
  KindPairTables tables, ket_tables;
  for_each_kind_pair(setup, [&](int i, int j) {
    for (const PairChunk& chunk : setup.chunks) {
      const KindPairUnit unit = kind_pair_unit(plain, setup, chunk, i, j);
      tables.record(unit);
      const UnitBounds bounds = screening.bounds(unit);
      if (torvex::unit(atom_pair_scratch_unit).is_open()) torvex::unit(atom_pair_scratch_unit).rewind();
      for (int s = 0; s < stored; ++s) {
        KindPairUnit ket = read_chunk_header_record(ket_tables, setup.present);
        RDAB(ket);
        const std::optional<ClassScreen> screen =
            screening.of(bounds, screening.on() ? stored_bounds[static_cast<std::size_t>(s)] : bounds);
        for_each_class_pair(unit, ket, any, [&](int cb, int ck) {
          const ExchangeClass c{unit, ket, cb, ck};
          if (screening.drops(screen, c, Pairing::cross_units)) return;
          ABU(c, sizer(c, plain.boys, arena.available()), false, builder, pointer(screen));
        });
      }
      // The unit against itself: other atom pairs of the chunk, then the same atom pair.
      const std::optional<ClassScreen> screen = screening.of(bounds, bounds);
      for (int cb = unit.smallest_class; cb <= unit.largest_class; ++cb) {
        if (!has_shell_pairs(unit, cb)) continue;
        for (int ck = unit.smallest_class; ck <= unit.largest_class; ++ck)
          if (has_shell_pairs(unit, ck)) {
            const ExchangeClass c{unit, unit, cb, ck};
            if (screening.drops(screen, c, Pairing::earlier_atom_pairs)) continue;
            ABU(c, sizer(c, plain.boys, arena.available()), true, builder, pointer(screen));
          }
        for (int ck = unit.smallest_class; ck <= cb; ++ck)
          if (has_shell_pairs(unit, ck)) {
            const ExchangeClass c{unit, unit, cb, ck};
            if (screening.drops(screen, c,
                                ck == cb ? Pairing::same_atom_pair_triangle : Pairing::same_atom_pair))
              continue;
            KEMU(c, sizer(c, plain.boys, arena.available()), ck == cb, builder, pointer(screen));
          }
      }
      write_chunk_header_record(unit, tables);
      WRTAB(unit);
      ++stored;
      if (screening.on()) stored_bounds.push_back(bounds);
    }
  });
}

}  // namespace torvex
