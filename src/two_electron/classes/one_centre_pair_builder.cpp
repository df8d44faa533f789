// The builders and the sizer of the (aa|aa) and (aa|bb) classes.

#include <algorithm>
#include <array>
#include <cstdint>

#include "numerics/blas.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/classes/one_centre_pair_classes.hpp"
#include "two_electron/classes/term_offsets.hpp"
#include "two_electron/kernels/auxiliary_values.hpp"
#include "two_electron/kernels/contraction.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"
#include "two_electron/kernels/hermite_transfer.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"

namespace torvex {
namespace {

/// Whether the pair centres of a quartet coincide (the aaaa class) or not (aabb).
enum class PairCentreDistance { zero, finite };

/// The sizes of one class's arrays, per quartet of the batch.
struct ClassSizes {
  int L = 0;
  std::size_t bra_pairs = 0, ket_pairs = 0;  // kab, kcd
  std::size_t primitive_quartets = 0;        // kab kcd
  std::size_t r_columns = 0;                 // R-integrals of degrees 1..L
  std::size_t bra_hermite = 0, ket_hermite = 0;
  std::size_t bra_products = 0, ket_products = 0;
  std::size_t bra_blocks = 0, ket_blocks = 0;  // room of either side's transform
  std::span<const TermTuple> bra_terms, ket_terms;
  std::span<const int> ket_run;  // Hermite degrees of the ket's parity

  explicit ClassSizes(const QuartetClass& c)
      : L(c.total_l()),
        bra_pairs(static_cast<std::size_t>(c.bra_degree)),
        ket_pairs(static_cast<std::size_t>(c.ket_degree)),
        primitive_quartets(bra_pairs * ket_pairs),
        r_columns(static_cast<std::size_t>(std::max(hermite_cumulative_count(L + 1) - 1, 0))),
        bra_hermite(static_cast<std::size_t>(pair_hermite_1c_count[c.bra_type])),
        ket_hermite(static_cast<std::size_t>(pair_hermite_1c_count[c.ket_type])),
        bra_products(static_cast<std::size_t>(pair_cart_count[c.bra_type])),
        ket_products(static_cast<std::size_t>(pair_cart_count[c.ket_type])),
        bra_blocks(transform_blocks(c.bra_type)),
        ket_blocks(transform_blocks(c.ket_type)),
        bra_terms(one_centre_terms(c.bra_type)),
        ket_terms(one_centre_terms(c.ket_type)),
        ket_run(ket_degrees(ket_degree_runs(pair_angular[c.ket_type].L()).same_parity)) {}

  static std::size_t transform_blocks(int type) {
    const TransferRoom room = type > 1 ? transfer_room(type, PairCentres::one) : TransferRoom{};
    return static_cast<std::size_t>(
        std::max({room.a_blocks, room.b_blocks, pair_hermite_1c_count[type], pair_cart_count[type]}));
  }
  std::size_t bra_steps(std::size_t n) const {
    return rtopqbc_work_size(BraStep{n, bra_pairs, ket_pairs, bra_terms, ket_run, {}, {}, {}});
  }
  std::size_t ket_steps(std::size_t n) const {
    return rtopqkc_work_size(KetStep{n, ket_pairs, bra_terms, ket_run, ket_terms, {}, {}, {}});
  }
  std::size_t transform_words() const { return bra_blocks * ket_blocks; }

  /// Every area of the builder for a batch, as BatchWords.
  BatchWords areas() const {
    BatchWords words;
    words.per_quartet(primitive_quartets * (3 + 3 + static_cast<std::size_t>(L + 1) + r_columns))
        .per_quartet(2 * bra_pairs + 2 * ket_pairs)
        .per_quartet(ket_pairs * bra_block_columns(bra_terms, ket_run))
        .per_quartet(std::max(bra_steps(1), ket_steps(1)))
        .per_quartet(3 * transform_words())
        .per_quartet(L == 0 ? ket_pairs + 1 : 0);
    return words;
  }
};

/// The primitive-quartet quantities of a batch, rows (quartet, ket pair, bra pair), quartet fastest:
/// W = 1/(1/(2p) + 1/(2q)), T = W |R|^2 / 2, prefactor s K_bra K_ket, R = C - A.
struct PrimitiveQuartets {
  std::span<double> W, T, prefactor;
  MatrixView vector;
};

PrimitiveQuartets primitive_quartets(const OneCentrePairData& data, const PairQuartetBatch& batch,
                                     const ClassSizes& sizes, bool halve_diagonal, TrunkArena& arena) {
  const std::size_t n = batch.quartets.size(), rows = n * sizes.primitive_quartets;
  PrimitiveQuartets out{arena.take(rows), arena.take(rows), arena.take(rows), arena.take_matrix(rows, 3)};
  for (std::size_t q = 0; q < n; ++q) {
    const PairQuartet& quartet = batch.quartets[q];
    const KindPairs& bra_kind = data.lists.kinds[static_cast<std::size_t>(quartet.bra_kind)];
    const KindPairs& ket_kind = data.lists.kinds[static_cast<std::size_t>(quartet.ket_kind)];
    const BlockPair& bra = bra_kind.pairs[static_cast<std::size_t>(quartet.bra_pair)];
    const BlockPair& ket = ket_kind.pairs[static_cast<std::size_t>(quartet.ket_pair)];
    const auto bra_h = bra_kind.half_inverses(bra), ket_h = ket_kind.half_inverses(ket);
    const auto bra_K = bra_kind.weights(bra), ket_K = ket_kind.weights(ket);
    double scale = halve_diagonal && quartet.first_function[0] == quartet.first_function[2] &&
                           quartet.first_function[1] == quartet.first_function[3]
                       ? 0.5
                       : 1.0;
    if (data.symmetry.active) scale *= data.symmetry.weight(quartet.bra_atom, quartet.ket_atom);
    std::array<double, 3> R{};
    double r2 = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      R[c] = data.coordinates[static_cast<std::size_t>(quartet.ket_atom)][c] -
             data.coordinates[static_cast<std::size_t>(quartet.bra_atom)][c];
      r2 += R[c] * R[c];
    }
    for (std::size_t j = 0; j < sizes.bra_pairs; ++j)
      for (std::size_t k = 0; k < sizes.ket_pairs; ++k) {
        const std::size_t row = q + n * (k + sizes.ket_pairs * j);
        out.W[row] = 1.0 / (bra_h[j] + ket_h[k]);
        out.T[row] = out.W[row] * r2 * 0.5;
        out.prefactor[row] = scale * bra_K[j] * ket_K[k];
        for (std::size_t c = 0; c < 3; ++c) out.vector(row, c) = R[c];
      }
  }
  return out;
}

/// The two exponents of every primitive pair of one side: a(n, pair) and b(n, pair).
struct SideExponents {
  std::span<double> a, b;
};

SideExponents side_exponents(const OneCentrePairData& data, const PairQuartetBatch& batch, bool ket,
                             std::size_t pairs, TrunkArena& arena) {
  const std::size_t n = batch.quartets.size();
  SideExponents out{arena.take(n * pairs), arena.take(n * pairs)};
  for (std::size_t q = 0; q < n; ++q) {
    const PairQuartet& quartet = batch.quartets[q];
    const KindPairs& kind =
        data.lists.kinds[static_cast<std::size_t>(ket ? quartet.ket_kind : quartet.bra_kind)];
    const BlockPair& pair = kind.pairs[static_cast<std::size_t>(ket ? quartet.ket_pair : quartet.bra_pair)];
    const auto first = kind.first_exponents(pair), second = kind.second_exponents(pair);
    for (std::size_t p = 0; p < pairs; ++p) {
      out.a[q + n * p] = first[p];
      out.b[q + n * p] = second[p];
    }
  }
  return out;
}

/// The one-centre transform of one side in place of its Hermite blocks: `in` holds the blocks as
/// columns of `rows` rows and has the room of the type; the products come back in `out`.
MatrixView side_products(int type, std::size_t rows, std::size_t blocks, std::span<double> in,
                         std::span<double> out) {
  if (type <= 1) return MatrixView(in.data(), rows, static_cast<std::size_t>(pair_cart_count[type]));
  TRNSFM(MatrixView(in.data(), rows, blocks), MatrixView(out.data(), rows, blocks), type, PairCentres::one,
         ConstMatrixView());
  return MatrixView(out.data(), rows, static_cast<std::size_t>(pair_cart_count[type]));
}

/// The one-centre bra and ket transfer of a bra term list over the batch: Q(n, ket block, bra block).
void one_centre_transfer(std::size_t n, const ClassSizes& sizes, std::span<const TermTuple> bra_terms,
                         ConstMatrixView aux, ConstMatrixView R, const SideExponents& bra,
                         const SideExponents& ket, MatrixView bc, MatrixView q, TrunkArena& arena) {
  const BraStep bra_step{n, sizes.bra_pairs, sizes.ket_pairs, bra_terms, sizes.ket_run, bra.a, bra.b, {}};
  {
    TrunkArena::Scope work(arena);
    RTOPQBC(bra_step, {aux.column(0), R}, bc, arena.take(rtopqbc_work_size(bra_step)));
  }
  const KetStep ket_step{n, sizes.ket_pairs, bra_terms, sizes.ket_run, sizes.ket_terms, ket.a, ket.b, {}};
  TrunkArena::Scope work(arena);
  RTOPQKC(ket_step, bc, Placement::store, q, arena.take(rtopqkc_work_size(ket_step)));
}

/// The batch as the consumers take it: the undifferentiated shape, the pair types and the first
/// functions of the four shells per quartet (in `first`, which the caller keeps alive).
IntegralBatch batch_record(const QuartetClass& c, const PairQuartetBatch& batch,
                           std::array<std::array<std::int32_t, max_batch_quartets>, 4>& first) {
  const std::size_t n = batch.quartets.size();
  for (std::size_t q = 0; q < n; ++q)
    for (std::size_t s = 0; s < 4; ++s) first[s][q] = batch.quartets[q].first_function[s];
  IntegralBatch out;
  out.shape = QuartetShape{
      static_cast<int>(n),
      {cartesian_count(pair_angular[c.bra_type].la), cartesian_count(pair_angular[c.bra_type].lb),
       cartesian_count(pair_angular[c.ket_type].la), cartesian_count(pair_angular[c.ket_type].lb)}};
  out.bra_type = c.bra_type;
  out.ket_type = c.ket_type;
  for (std::size_t s = 0; s < 4; ++s) out.first[s] = std::span<const std::int32_t>(first[s].data(), n);
  return out;
}

/// Builds one batch of one-centre-pair quartets and hands it to the consumer.
void build_batch(const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& arena,
                 const IntegralConsumer& consume, PairCentreDistance distance) {
  const QuartetClass& c = batch.quartet_class;
  const ClassSizes sizes(c);
  check_boys_orders(sizes.L + 1, data.boys);
  const std::size_t n = batch.quartets.size(), rows = n * sizes.primitive_quartets;
  if (n == 0) return;
  TrunkArena::Scope scope(arena);
  const bool one_atom = distance == PairCentreDistance::zero;
  const PrimitiveQuartets pq = primitive_quartets(data, batch, sizes, one_atom, arena);

  // The auxiliary values [0]^(m), m = 0..L.
  const MatrixView aux = arena.take_matrix(rows, to_size(sizes.L) + 1);
  if (one_atom)
    CALC0M1C(pq.prefactor, pq.W, data.boys, aux);
  else
    CALC0M(pq.T, pq.prefactor, pq.W, data.boys, aux);

  const std::size_t transform_words = n * sizes.transform_words();
  std::array<std::span<double>, 3> buffers{arena.take(transform_words), arena.take(transform_words),
                                           arena.take(transform_words)};
  MatrixView integrals;
  if (sizes.L == 0) {
    // (ss|ss): the sums over the bra's and then the ket's primitive pairs.
    const MatrixView over_bra = arena.take_matrix(n * sizes.ket_pairs, 1);
    BALIWE(ConstMatrixView(aux.data(), n * sizes.ket_pairs, sizes.bra_pairs), sizes.bra_pairs, 1.0, over_bra);
    integrals = arena.take_matrix(n, 1);
    BALIWE(ConstMatrixView(over_bra.data(), n, sizes.ket_pairs), sizes.ket_pairs, 1.0, integrals);
  } else {
    const MatrixView R = arena.take_matrix(rows, sizes.r_columns);
    if (one_atom)
      CALCR1C(sizes.L, aux, R);
    else
      CALCR(sizes.L, pq.vector, aux, R);
    const SideExponents bra = side_exponents(data, batch, false, sizes.bra_pairs, arena);
    const SideExponents ket = side_exponents(data, batch, true, sizes.ket_pairs, arena);

    // Bra and ket transfer: Q(n, ket Hermite block, bra Hermite block).
    const MatrixView bc =
        arena.take_matrix(n * sizes.ket_pairs, bra_block_columns(sizes.bra_terms, sizes.ket_run));
    one_centre_transfer(n, sizes, sizes.bra_terms, aux, R, bra, ket, bc,
                        MatrixView(buffers[0].data(), n, sizes.bra_hermite * sizes.ket_hermite), arena);

    // Cartesian products: the bra over rows (n, ket block), then the ket over rows (n, bra product).
    const MatrixView bra_side =
        side_products(c.bra_type, n * sizes.ket_hermite,
                      sizes.bra_blocks * sizes.ket_blocks / sizes.ket_hermite, buffers[0], buffers[1]);
    TRNSPS(ConstMatrixView(bra_side.data(), n, sizes.ket_hermite * sizes.bra_products), sizes.ket_hermite,
           sizes.bra_products, MatrixView(buffers[2].data(), n, sizes.ket_hermite * sizes.bra_products));
    const std::span<double> spare = bra_side.data() == buffers[0].data() ? buffers[1] : buffers[0];
    integrals = side_products(c.ket_type, n * sizes.bra_products,
                              sizes.bra_blocks * sizes.ket_blocks / sizes.bra_products, buffers[2], spare);
  }

  std::array<std::array<std::int32_t, max_batch_quartets>, 4> first{};
  IntegralBatch out = batch_record(c, batch, first);
  const std::span<double> values(integrals.data(), out.shape.integral_count());
  out.integrals = values;
  consume(out, values);
}

/// The sizes of a derivative (aa|bb) class: orders to L + 1, the bra raised and lowered.
struct DerivativeSizes {
  ClassSizes raised;  // the class with the raised bra type
  int lowered_type = -1;
  std::size_t lowered_products = 0;
  std::size_t bra_columns = 0;  // raised and lowered products, or the derivative columns

  explicit DerivativeSizes(const QuartetClass& c) : raised(raised_class(c)) {
    const std::size_t products = static_cast<std::size_t>(pair_cart_count[c.bra_type]);
    if (c.bra_type > 0) {
      lowered_type = std::abs(pair_lower_type[static_cast<std::size_t>(c.bra_type)]);
      lowered_products = static_cast<std::size_t>(pair_cart_count[lowered_type]);
    }
    bra_columns = std::max({raised.bra_blocks + lowered_products, 3 * products});
  }
  static QuartetClass raised_class(QuartetClass c) {
    if (c.bra_type > 5) fatal("invalid type ", c.bra_type, " in dassem.");
    c.bra_type = pair_raise_type[static_cast<std::size_t>(c.bra_type)];
    return c;
  }
  std::size_t buffer_words() const { return bra_columns * raised.ket_blocks; }
  BatchWords areas() const {
    const ClassSizes& r = raised;
    BatchWords words;
    words.per_quartet(r.primitive_quartets * (3 + 3 + static_cast<std::size_t>(r.L + 1) + r.r_columns))
        .per_quartet(2 * r.bra_pairs + 2 * r.ket_pairs)
        .per_quartet(r.ket_pairs * bra_block_columns(r.bra_terms, r.ket_run))
        .per_quartet(std::max(r.bra_steps(1), r.ket_steps(1)))
        .per_quartet(3 * buffer_words());
    return words;
  }
};

}  // namespace

int GTDAABB(const QuartetClass& quartet_class, const BoysTable& boys, std::size_t available) {
  const DerivativeSizes sizes(quartet_class);
  check_boys_orders(sizes.raised.L + 1, boys);
  return plan_batch_length(sizes.areas(), available, "egads.");
}

void MKDAABB(const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& arena,
             const OneAtomPairAssembly& assemble, const DerivativeIntegralConsumer& consume) {
  const QuartetClass& c = batch.quartet_class;
  const DerivativeSizes sizes(c);
  const ClassSizes& r = sizes.raised;
  check_boys_orders(r.L + 1, data.boys);
  const std::size_t n = batch.quartets.size(), rows = n * r.primitive_quartets;
  if (n == 0) return;
  TrunkArena::Scope scope(arena);
  const PrimitiveQuartets pq = primitive_quartets(data, batch, r, false, arena);
  const MatrixView aux = arena.take_matrix(rows, to_size(r.L) + 1);
  CALC0M(pq.T, pq.prefactor, pq.W, data.boys, aux);
  const MatrixView R = arena.take_matrix(rows, r.r_columns);
  CALCR(r.L, pq.vector, aux, R);
  const SideExponents bra = side_exponents(data, batch, false, r.bra_pairs, arena);
  const SideExponents ket = side_exponents(data, batch, true, r.ket_pairs, arena);
  const MatrixView bc = arena.take_matrix(n * r.ket_pairs, bra_block_columns(r.bra_terms, r.ket_run));
  const std::size_t words = n * sizes.buffer_words();
  const std::array<std::span<double>, 3> buffers{arena.take(words), arena.take(words), arena.take(words)};
  const int ab = c.bra_type, rab = pair_raise_type[static_cast<std::size_t>(ab)];
  const std::size_t hk = r.ket_hermite, bra_rows = n * hk;  // bra-side rows: (quartet, ket block)
  const auto raised_products = static_cast<std::size_t>(pair_cart_count[rab]);
  const auto products = static_cast<std::size_t>(pair_cart_count[ab]);
  const auto columns_of = [&](std::span<double> b, std::size_t rows_) { return b.size() / rows_; };

  // The raised bra: Q(n, ket block, bra block), then its products.
  one_centre_transfer(n, r, r.bra_terms, aux, R, bra, ket, bc,
                      MatrixView(buffers[0].data(), n, r.bra_hermite * hk), arena);
  MatrixView derivatives(buffers[0].data(), bra_rows, 3);  // ss: the raised ps block is the derivative
  if (ab > 0) {
    const MatrixView blocks(buffers[1].data(), bra_rows, sizes.bra_columns);
    TRNSFM(MatrixView(buffers[0].data(), bra_rows, columns_of(buffers[0], bra_rows)), blocks, rab,
           PairCentres::one, ConstMatrixView());
    // The lowered bra, its terms one power of 2p up, behind the raised products.
    const int lab = sizes.lowered_type;
    // The lowered pair's prefactor is one power of 1/(2p) short of what the pair data hold.
    const ShiftedTerms lowered_terms = SETPNB(one_centre_terms(lab), {0, 0, 1});
    const auto lowered_hermite = static_cast<std::size_t>(pair_hermite_1c_count[lab]);
    one_centre_transfer(n, r, lowered_terms.terms(), aux, R, bra, ket, bc,
                        MatrixView(buffers[0].data(), n, lowered_hermite * hk), arena);
    const MatrixView lowered =
        side_products(lab, bra_rows, columns_of(buffers[2], bra_rows), buffers[0], buffers[2]);
    for (std::size_t col = 0; col < sizes.lowered_products; ++col)
      SCOPY(static_cast<int>(bra_rows), lowered.column(col).data(), 1,
            blocks.column(raised_products + col).data(), 1);
    derivatives = MatrixView(buffers[0].data(), bra_rows, 3 * products);
    assemble(ConstMatrixView(blocks.data(), bra_rows, raised_products + sizes.lowered_products), derivatives,
             ab);
  }

  // The ket side: (n, 3 bra products, ket block), then the ket's products.
  const std::size_t bra_columns = 3 * products;
  TRNSPS(ConstMatrixView(derivatives.data(), n, hk * bra_columns), hk, bra_columns,
         MatrixView(buffers[1].data(), n, hk * bra_columns));
  const MatrixView result = side_products(c.ket_type, n * bra_columns,
                                          columns_of(buffers[1], n * bra_columns), buffers[1], buffers[2]);

  std::array<std::array<std::int32_t, max_batch_quartets>, 4> first{};
  IntegralBatch out = batch_record(c, batch, first);
  out.integrals = std::span<const double>(result.data(), 3 * out.shape.integral_count());
  consume(out);
}

BatchWords one_centre_pair_areas(const QuartetClass& quartet_class) {
  return ClassSizes(quartet_class).areas();
}

int GTAABB(const QuartetClass& quartet_class, const BoysTable& boys, std::size_t available) {
  const ClassSizes sizes(quartet_class);
  check_boys_orders(sizes.L + 1, boys);
  return plan_batch_length(sizes.areas(), available, "egads.");
}

void MKAABB(const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& arena,
            const IntegralConsumer& consume) {
  build_batch(data, batch, arena, consume, PairCentreDistance::finite);
}

void MKAAAA(const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& arena,
            const IntegralConsumer& consume) {
  build_batch(data, batch, arena, consume, PairCentreDistance::zero);
}

}  // namespace torvex
