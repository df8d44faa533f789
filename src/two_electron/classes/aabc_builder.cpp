/*
 * Cuts one group of three-centre items into batches and turns each into finished Cartesian
 * integrals for a consumer. The route follows from how many primitive pairs are far on each side,
 * and it selects both the sizer that plans the batch length and the builder that fills the Hermite
 * result. Within a batch the order is fixed: first functions and ket vectors, route result,
 * transfer to products, consumer. The batches share one trunk and one AabcQuartets buffer, so each
 * batch overwrites what the one before it left there.
 */
#include "two_electron/classes/aabc_builder.hpp"

#include <algorithm>

#include "runtime/fatal.hpp"
#include "two_electron/classes/pair_orientation.hpp"
#include "two_electron/classes/trunk_arena.hpp"
#include "two_electron/kernels/hermite_transfer.hpp"
#include "two_electron/transfer/step_tables.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"

namespace torvex {

namespace {

// The list must not be empty, since std::max dereferences its first element.
std::int64_t max_of(std::initializer_list<std::int64_t> values) {
  return std::max(values);
}

/// The counts that every sizer reads.
struct GroupSizes {
  std::int64_t L, U, S, H, B, K, W4;
  std::int64_t n, q, r, x, e, i;
  std::int64_t powers;  // PREP's power columns per value: 7 up to d, more for f and g shells

  explicit GroupSizes(const AabcGroup& g) {
    const auto t = [](int type) { return static_cast<std::size_t>(type); };
    L = g.L();
    // The number of R-integrals of degrees 1 to L; the minus one drops degree 0, which the
    // auxiliary values supply. For L = 2 that is 3 + 6 = 9, and for L = 0 nothing is left.
    U = hermite_cumulative_count(g.L() + 1) - 1;
    const std::span<const TermTuple> bra = one_centre_terms(g.bra_type), ket = two_centre_terms(g.ket_type);
    S = static_cast<std::int64_t>(
        bra_block_columns(bra, ket_degrees(ket_degree_runs(pair_angular[t(g.ket_type)].L()).all)));
    H = hermite_component_count(g.L());
    W4 = pair_transfer_work_count[t(g.bra_type)];
    // The larger of the Hermite block count and the transfer's work count, so one figure covers
    // the area in both uses.
    B = std::max(pair_hermite_1c_count[t(g.bra_type)], pair_transfer_work_count[t(g.bra_type)]);
    K = std::max(pair_hermite_2c_count[t(g.ket_type)], pair_transfer_work_count[t(g.ket_type)]);
    n = g.bra_prims, q = g.ket_prims, r = g.far_ket_prims, x = g.near_ket_prims();
    e = g.exact_bra_prims(), i = g.far_bra_prims;
    // The limits are taken over both term lists, so one column count serves bra and ket. Powers of
    // each single exponent count one column less than the highest power, and the clamp keeps a
    // highest power of 0 from taking a column away from the others. Limits of 4, 4 and 3 give 3 +
    // 3 + 3 = 9 columns, while 3, 3 and 3 give the floor of 7.
    const TermPowerLimits pb = term_power_limits(bra), pk = term_power_limits(ket);
    const auto columns = [](int c) { return std::max(c, 0); };
    powers =
        std::max<std::int64_t>(7, columns(std::max(pb.first, pk.first) - 1) +
                                      columns(std::max(pb.second, pk.second) - 1) + std::max(pb.sum, pk.sum));
  }
};

// The sizers' one rule, with the class's text when not one quartet fits.
constexpr std::string_view no_quartet_fits = " no aabc quartet fits in the trunk.";

// A negative free count is raised to 0 before the conversion to size_t; unclamped, it would wrap
// to a huge number and plan a batch that the trunk cannot hold.
int batch_length(std::int64_t words, std::int64_t free_words) {
  return plan_batch_length(BatchWords().per_quartet(static_cast<std::size_t>(words)),
                           static_cast<std::size_t>(std::max<std::int64_t>(free_words, 0)), no_quartet_fits);
}

// The words per quartet of the three sizers. The terms in `powers` are PREP's work (2 + 2 + 3 for
// shells to d); the mixed sizer's last scratch holds max(nx, er, r) words, the classical ket step's
// need included.
std::int64_t classic_words(const AabcGroup& g) {
  const GroupSizes s(g);
  const std::int64_t P = s.powers, r = s.r;
  // L = 0 must be tested first, because such a group also has bra type 0 and would otherwise take
  // the next formula. With r = 10 and P = 7 this gives 70 + 10 + 4 = 84 words.
  if (s.L == 0) return P * r + std::max<std::int64_t>(r, 3) + 4;
  if (g.bra_type == 0) return (P + 1) * r + (s.U + P) * r + std::max(s.K, s.S * r) + s.K + 7;
  if (g.ket_type == 0) return std::max((s.S + s.U + P) * r, s.B) + s.B + 4;
  return std::max((s.S + s.U + P + 8) * r, s.K * s.B) + s.K * s.B + 3 * s.W4 + 7;
}

std::int64_t exact_words(const AabcGroup& g) {
  const GroupSizes s(g);
  const std::int64_t n = s.n, q = s.q, nq = n * q, P = s.powers, mx = std::max(n, q);
  if (s.L == 0) return 4 * nq + 4;
  const std::int64_t common = 2 * q + 2 * n + (s.U + 1) * nq;
  if (g.bra_type == 0) return common + std::max((s.S + n) * q + P * mx + s.H + s.K, (s.L + 6) * nq) + 7;
  if (g.ket_type == 0) return common + std::max((s.S + n) * q + P * mx + s.H + s.B, (s.L + 6) * nq) + 4;
  return common +
         max_of({2 * s.K * s.B + 3 * s.W4, (s.S + n) * q + P * mx + s.H + s.K * s.B, (s.L + 6) * nq}) + 7;
}

std::int64_t mixed_words(const AabcGroup& g) {
  const GroupSizes s(g);
  const std::int64_t n = s.n, r = s.r, x = s.x, e = s.e, P = s.powers;
  // nx and er count the primitive quartets of the two exact blocks of the mixed route: all bra
  // pairs with the near ket pairs, and the exact bra pairs with the far ones. With n = 6, x = 2, e
  // = 2 and r = 5 they are 12 and 10, so `widest` is 12.
  const std::int64_t mx = max_of({n, r, x}), nx = n * x, er = e * r, KB = s.K * s.B;
  const std::int64_t widest = max_of({nx, er, r});
  if (s.L == 0) return std::max(6 * r, 3 * std::max(er, nx)) + std::max(er, nx) + 5;
  if (g.bra_type == 0) {
    const std::int64_t Z =
        std::max(std::max(P * mx + widest + (s.U + 5) * r, 6 * nx) + s.S * std::max(r, x) + s.H, 6 * nx);
    return Z + 2 * (r + x) + std::max((s.L + 1 + s.U) * std::max(nx, er) + 6 * er, KB) + KB + 7;
  }
  if (g.ket_type == 0)
    return std::max((s.U + 5) * r, P * mx + 3 * nx + widest) + s.S * std::max(r, x) + s.S * s.H +
           (s.L + s.U + 1) * std::max(nx, er) + KB + 6 * er + 2 * (n + x + e + r) + 3 * nx + 4;
  return P * mx +
         std::max(std::max(s.S * std::max(r, x) + s.H, 6 * nx) +
                      std::max((s.U + 5) * r, (s.L + 1 + s.U) * std::max(nx, er)) + 2 * (e + n) + 6 * er,
                  KB) +
         2 * (r + x) + KB + widest + 3 * s.W4 + 7;
}

/// Words of one quartet's route result and integrals areas: the Hermite-by-Hermite result and
/// whatever the transfers of the two pairs need of each buffer.
struct TransferWords {
  std::size_t result = 0;
  std::size_t integrals = 0;
};

// Starts from the plain Hermite result and grows each area to what the transfers in to_products
// ask of it. The two must change together: a_blocks sizes the buffer passed first to TRNSFM,
// b_blocks the one passed second.
TransferWords transfer_words(const AabcGroup& g) {
  const auto t = [](int type) { return static_cast<std::size_t>(type); };
  const auto h1 = static_cast<std::size_t>(pair_hermite_1c_count[t(g.bra_type)]);
  const auto h2 = static_cast<std::size_t>(pair_hermite_2c_count[t(g.ket_type)]);
  const auto bra_products = static_cast<std::size_t>(pair_cart_count[t(g.bra_type)]);
  TransferWords w{h1 * h2, h1 * h2};
  // Bra types 0 and 1 never go through the one-centre TRNSFM, so the Hermite size already covers
  // them.
  if (g.bra_type > 1) {
    const TransferRoom room = transfer_room(g.bra_type, PairCentres::one);
    w.result = std::max(w.result, static_cast<std::size_t>(room.a_blocks) * h2);
    w.integrals = std::max(w.integrals, static_cast<std::size_t>(room.b_blocks) * h2);
  }
  // The ket transfer runs after the bra's, so its blocks are multiplied by bra products and no
  // longer by bra Hermite blocks.
  if (g.ket_type > 0) {
    const TransferRoom room = transfer_room(g.ket_type, PairCentres::two);
    w.result = std::max(w.result, bra_products * static_cast<std::size_t>(room.a_blocks));
    w.integrals = std::max(w.integrals, bra_products * static_cast<std::size_t>(room.b_blocks));
  }
  return w;
}

// The checks that must come before any table is read: the Boys orders of the class and, for the
// multipole form, the powers of the bra's weight sums.
void check_group(const AabcGroup& g, const BoysTable& boys) {
  // Orders 0 to L are needed, which is L + 1 of them: a class with L = 4 needs a table of at least
  // 5 orders.
  if (g.L() > 15 || g.L() + 1 > boys.orders())
    fatal(" the aabc class needs Boys orders to ", g.L(), ", beyond the table: pair types ", g.bra_type,
          g.ket_type);
  // The classical block carries four weight sums, S_1 to S_4, whose powers run from 0 to 3. The
  // exact route reads none of them and is exempt.
  if (aabc_route(g) != AabcRoute::exact && term_power_limits(one_centre_terms(g.bra_type)).sum > 3)
    fatal(" the aabc multipole form needs a weight-sum power above 3: bra pair type ", g.bra_type);
}

/// Turns the route result (n, ket Hermite block, bra Hermite block) into I(n, bra product, ket
/// product); returns where the integrals are.
std::span<double> to_products(const AabcGroup& g, int count, std::span<double> result,
                              std::span<double> integrals, const AabcQuartets& quartets, TrunkArena& work) {
  // The returned span lies in `result` or `integrals`, which the caller took, so it outlives the
  // scratch taken under this scope.
  const TrunkArena::Scope scope(work);
  const auto N = static_cast<std::size_t>(count);
  const auto t = [](int type) { return static_cast<std::size_t>(type); };
  const auto h2 = static_cast<std::size_t>(pair_hermite_2c_count[t(g.ket_type)]);
  const auto bra_products = static_cast<std::size_t>(pair_cart_count[t(g.bra_type)]);
  // Gives a transfer the whole area by deriving the columns from its size: 120 words at 20 rows
  // become 6 columns. The row count changes from step to step while the words stay where they are.
  const auto view = [](std::span<double> words, std::size_t rows) {
    return MatrixView(words.data(), rows, words.size() / rows);
  };
  const ConstMatrixView ket_vector(quartets.ket_vector.data(), N, 3);
  // For these types the Hermite blocks already are the Cartesian products, so the route result is
  // returned untouched.
  if (g.L() == 0 || (g.ket_type == 0 && g.bra_type <= 1)) return result;
  if (g.bra_type == 0) {
    TRNSFM(view(result, N), view(integrals, N), g.ket_type, PairCentres::two, ket_vector);
    return integrals;
  }
  if (g.ket_type == 0) {
    TRNSFM(view(result, N), view(integrals, N), g.bra_type, PairCentres::one, {});
    return integrals;
  }
  // Both branches must leave the data in `result`, ordered (n, bra product, ket Hermite block),
  // because the ket transfer below reads it from there. For bra type 1 only the block order
  // changes, and as TRNSPS writes into the other area, the words are copied back.
  if (g.bra_type == 1) {
    TRNSPS(ConstMatrixView(result.data(), N, h2 * 3), h2, 3, MatrixView(integrals.data(), N, h2 * 3));
    std::copy_n(integrals.begin(), N * h2 * 3, result.begin());
  } else {
    // Quartet and ket block together act as the row index here, so the bra transfer works on every
    // ket block at once.
    TRNSFM(view(result, N * h2), view(integrals, N * h2), g.bra_type, PairCentres::one, {});
    TRNSPS(ConstMatrixView(integrals.data(), N, h2 * bra_products), h2, bra_products,
           MatrixView(result.data(), N, h2 * bra_products));
  }
  // The ket vector of each quartet, repeated for every bra product (one row each).
  const MatrixView replicated(work.take(3 * N * bra_products).data(), N * bra_products, 3);
  // The ket transfer treats each pair of quartet and bra product as a row of its own and needs a
  // vector for each: 2 quartets with 3 bra products make 6 rows. The batch loop reserves these 3 *
  // bra_products words per quartet.
  DUPDMC(ket_vector, bra_products, std::span<double>(replicated.data(), 3 * N * bra_products));
  TRNSFM(view(result, N * bra_products), view(integrals, N * bra_products), g.ket_type, PairCentres::two,
         replicated);
  return integrals;
}

}  // namespace

int AabcGroup::L() const {
  return pair_angular[static_cast<std::size_t>(bra_type)].L() +
         pair_angular[static_cast<std::size_t>(ket_type)].L();
}

// The order of the tests matters: classic needs both sides entirely far, and exact is chosen as
// soon as either side has no far pairs. With 6 bra pairs of which 4 are far, and all 4 ket pairs
// far, neither test holds and the route is mixed, although no near ket pair exists.
AabcRoute aabc_route(const AabcGroup& group) {
  if (group.exact_bra_prims() == 0 && group.near_ket_prims() == 0) return AabcRoute::classic;
  if (group.far_ket_prims == 0 || group.far_bra_prims == 0) return AabcRoute::exact;
  return AabcRoute::mixed;
}

std::int64_t aabc_words_per_quartet(const AabcGroup& group) {
  switch (aabc_route(group)) {
    case AabcRoute::classic:
      return classic_words(group);
    case AabcRoute::exact:
      return exact_words(group);
    case AabcRoute::mixed:
      return mixed_words(group);
  }
  return 0;
}

// This and the two sizers below do not check that the group belongs to their route; the caller
// chooses. Their signature must stay that of AabcRouteFamily::Plan.
int GTOF4(const AabcGroup& group, std::int64_t free_words) {
  return batch_length(classic_words(group), free_words);
}
int GTOF5(const AabcGroup& group, std::int64_t free_words) {
  return batch_length(exact_words(group), free_words);
}
int GTOF6(const AabcGroup& group, std::int64_t free_words) {
  return batch_length(mixed_words(group), free_words);
}

// `count` must not exceed max_batch_quartets, the fixed length of the arrays filled here. The item
// lists have leading dimension M, but the ket vector is packed with leading dimension `count`, so
// to_products must be given the same count. With M = 100, item 7 has its second ket shell at 107;
// with count = 32, quartet 3 has its y component at 35.
void NOIR(const AabcGroup& group, const AabcItems& items, const AabcBra& bra, int first_item, int count,
          AabcQuartets& quartets) {
  const auto M = static_cast<std::size_t>(items.count);
  const auto pair = static_cast<std::size_t>(group.block_pair);
  for (int j = 0; j < count; ++j) {
    const std::size_t item = to_size(first_item) + to_size(j);
    const auto atom = static_cast<std::size_t>(items.bra_atom[item]);
    const std::array<int, 2>& bra_first = bra.kind.atom_pair_first_function[atom][pair];
    const auto q = static_cast<std::size_t>(j);
    quartets.first[0][q] = bra_first[0];
    quartets.first[1][q] = bra_first[1];
    quartets.first[2][q] = items.ket_first[item];
    quartets.first[3][q] = items.ket_first[item + M];
    // For ket type 0 the vector keeps its earlier contents, which is harmless because no transfer
    // reads it for that type.
    if (group.ket_type != 0)
      for (std::size_t c = 0; c < 3; ++c)
        quartets.ket_vector[q + static_cast<std::size_t>(count) * c] = items.ket_vector[item + M * c];
  }
}

void MKAABC(const AabcGroup& group, const AabcItems& items, const AabcBra& bra, const BoysTable& boys,
            std::span<double> trunk, const AabcConsumer& consumer) {
  // The family is filled by position: the three plans, then the three builders, each in the order
  // classic, exact, mixed.
  build_aabc_batches(group, items, bra, boys, trunk, consumer,
                     {GTOF4, GTOF5, GTOF6, CLASSIC, AVANT, GOULASH});
}

void build_aabc_batches(const AabcGroup& group, const AabcItems& items, const AabcBra& bra,
                        const BoysTable& boys, std::span<double> trunk, const AabcConsumer& consumer,
                        const AabcRouteFamily& family) {
  // An empty group returns before any check or plan, and the consumer is not called.
  if (group.items <= 0) return;
  check_group(group, boys);
  const AabcRoute route = aabc_route(group);
  const auto free_words = static_cast<std::int64_t>(trunk.size());
  const int planned = route == AabcRoute::classic ? family.classic_plan(group, free_words)
                      : route == AabcRoute::exact ? family.exact_plan(group, free_words)
                                                  : family.mixed_plan(group, free_words);
  // The areas here are disjoint and sized by their use; a batch that they cannot hold at the
  // planned length is made shorter.
  const TransferWords words = transfer_words(group);
  const auto bra_products =
      static_cast<std::size_t>(pair_cart_count[static_cast<std::size_t>(group.bra_type)]);
  // The larger of the two scratch needs is enough, not their sum, because the route gives its
  // scratch back before to_products takes the replicated vectors. With areas of 18 and 18, route
  // scratch of 500 and 6 bra products, a quartet takes 18 + 18 + 500 = 536 words, and a trunk of
  // 10000 holds 18 quartets.
  const std::size_t per_quartet =
      words.result + words.integrals + std::max(aabc_route_words(group, 1), 3 * bra_products);
  const int nb = std::min(
      planned, plan_batch_length(BatchWords().per_quartet(per_quartet), trunk.size(), no_quartet_fits));
  // A template for one quartet with the component counts of the four shells; each batch copies it
  // and sets its own quartet count.
  const QuartetShape one = {
      1,
      {hermite_component_count(pair_angular[static_cast<std::size_t>(group.bra_type)].la),
       hermite_component_count(pair_angular[static_cast<std::size_t>(group.bra_type)].lb),
       hermite_component_count(pair_angular[static_cast<std::size_t>(group.ket_type)].la),
       hermite_component_count(pair_angular[static_cast<std::size_t>(group.ket_type)].lb)}};

  AabcQuartets quartets;
  for (int start = 0; start < group.items; start += nb) {
    // The last batch takes the remainder: 300 items at nb = 128 run as 128, 128 and 44.
    const int count = std::min(nb, group.items - start);
    const int first_item = group.first_item + start;
    NOIR(group, items, bra, first_item, count, quartets);

    TrunkArena arena(trunk);
    const auto N = static_cast<std::size_t>(count);
    const std::span<double> result = arena.take(N * words.result);
    const std::span<double> integrals_area = arena.take(N * words.integrals);
    const AabcRouteBatch batch{group, items, bra, boys, first_item, count};
    const auto h1 = static_cast<std::size_t>(pair_hermite_1c_count[static_cast<std::size_t>(group.bra_type)]);
    const auto h2 = static_cast<std::size_t>(pair_hermite_2c_count[static_cast<std::size_t>(group.ket_type)]);
    // The builder sees just the h1 * h2 Hermite columns; whatever the area holds beyond them is
    // room for the transfers.
    const MatrixView route_result(result.data(), N, h1 * h2);
    switch (route) {
      case AabcRoute::classic:
        family.classic(batch, route_result, arena);
        break;
      case AabcRoute::exact:
        family.exact(batch, route_result, arena);
        break;
      case AabcRoute::mixed:
        family.mixed(batch, route_result, arena);
        break;
    }
    const std::span<double> integrals = to_products(group, count, result, integrals_area, quartets, arena);

    IntegralBatch out;
    out.shape = one;
    out.shape.quartets = count;
    out.bra_type = group.bra_type;
    out.ket_type = group.ket_type;
    // The transfer areas can be larger than the finished integrals, so the span is cut to the
    // exact count.
    out.integrals = integrals.first(out.shape.integral_count());
    for (std::size_t s = 0; s < 4; ++s)
      out.first[s] = std::span<const std::int32_t>(quartets.first[s].data(), N);
    // The consumer must finish with the batch before it returns: the integrals lie in the trunk
    // and the first functions in `quartets`, and the next batch overwrites both. Its second
    // argument is a writable view of the same words as out.integrals, so a change made through one
    // shows in the other.
    consumer(out, integrals.first(out.shape.integral_count()), group.code);
  }
}

}  // namespace torvex
