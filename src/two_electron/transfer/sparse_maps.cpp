/*
 * Lists, for pair types 1 to 5, which products each Hermite block feeds and with what coefficient,
 * and writes those lists into storage the caller owns. Two builders turn the one-centre and
 * two-centre expansions into entries grouped by block, each entry pointing at a run of coefficient
 * terms. The builders run during compilation and their results are frozen into static arrays,
 * which a switch on the pair type selects at run time. The public functions then only spread the
 * entries over the caller's strided layout, and the two-centre one also evaluates each entry's
 * polynomial in V for every row.
 */
#include "two_electron/transfer/sparse_maps.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "two_electron/transfer/cartesian_expansion.hpp"

namespace torvex {

namespace {

// Bounds the pair types that map_counts accepts; find_map needs a case for each type up to it.
constexpr int max_map_type = 5;

// One entry of a map: its block, product number and the span of its V monomials.
struct MapEntry {
  // Counted from 0, unlike the product number; it indexes the block counts directly.
  int block = 0;
  int product = 0;  // from 1
  // Index into the term list of the same map, so entries and terms are only meaningful together.
  int first_term = 0;
  int terms = 0;
};
struct MapTerm {
  double coefficient = 0;  // F c, as sign(c) sqrt(c^2 F^2): 3, sqrt 12 and sqrt 27 exactly rounded
  // Powers of the V components; left at the default in one-centre maps, whose coefficients are
  // constants.
  CartesianPowers v;
};

// The root is taken once, over the whole product: c = -3 with a squared factor of 3 gives
// -sqrt(27), where 3 times a rounded sqrt(3) would round twice. The sign is put back afterwards
// because squaring c loses it.
constexpr double signed_root(int c, double factor_squared) {
  const double magnitude = rounded_sqrt(static_cast<double>(c) * c * factor_squared);
  return c < 0 ? -magnitude : magnitude;
}

constexpr double factor_squared(int la, int ia, int lb, int ib) {
  return cart_norm_ratio_squared(standard_component(la, ia)) *
         cart_norm_ratio_squared(standard_component(lb, ib));
}

// The entry orders that the one-centre dp and dd maps fix (block: product numbers); the other
// blocks are ascending.
struct FixedOrder {
  int block;
  // Shorter lists are padded with zeros, which match nothing because product numbers start at 1.
  std::array<int, 12> products;
};
constexpr FixedOrder dp_orders[] = {{3, {10, 5}},  {4, {13, 6, 8}},         {5, {16, 9}},
                                    {8, {17, 15}}, {10, {1, 10, 5, 16, 9}}, {11, {2, 4, 11, 17, 15}}};
constexpr FixedOrder dd_orders[] = {{5, {15, 31, 6}},
                                    {7, {11, 26, 21, 16}},
                                    {8, {12, 32, 27, 17}},
                                    {11, {28, 23}},
                                    {12, {24, 34, 29}},
                                    {13, {35, 30}},
                                    {15, {1, 4, 8, 19, 15, 31, 6}},
                                    {16, {2, 7, 10, 20, 12, 32, 27, 17}},
                                    {17, {3, 13, 18, 33, 11, 26, 21, 16}},
                                    {18, {22, 4, 8, 19, 24, 34, 29}},
                                    {19, {5, 9, 14, 25, 28, 23, 35, 30}},
                                    {20, {36, 15, 31, 6, 24, 34, 29}},
                                    {21, {1, 22, 36, 4, 8, 19, 15, 31, 6, 24, 34, 29}}};

// Sort key of a product inside its block: its place in the fixed list if there is one, else its
// own number. In dp block 3, product 10 gets 0 and product 5 gets 1, so 10 comes first. A list has
// to name every product of its block, since an unlisted one would have its number compared with
// the others' ranks.
constexpr int order_rank(int pair_type, int block, int product) {
  const std::span<const FixedOrder> orders = pair_type == 4   ? std::span<const FixedOrder>(dp_orders)
                                             : pair_type == 5 ? std::span<const FixedOrder>(dd_orders)
                                                              : std::span<const FixedOrder>();
  for (const FixedOrder& order : orders)
    if (order.block == block)
      for (int r = 0; r < 12; ++r)
        if (order.products[r] == product) return r;
  return product;
}

struct BuiltMap {
  std::vector<MapEntry> entries;  // by block, then in entry order
  std::vector<MapTerm> terms;
  std::vector<std::int32_t> counts;
};

constexpr BuiltMap build_one_centre_map(int pair_type) {
  const auto [la, lb] = pair_angular[pair_type];
  const int nb = hermite_component_count(lb);
  BuiltMap map;
  // Sized by the number of blocks and zeroed, so a block that feeds no product still has a count.
  map.counts.assign(static_cast<std::size_t>(pair_hermite_1c_count[pair_type]), 0);
  std::vector<std::array<int, 3>> raw;  // block, product, coefficient
  if (pair_type == 1) {
    // The ps transfer on one atom has nothing to do: the identity.
    for (int j = 0; j < 3; ++j) raw.push_back({j, j + 1, 1});
  } else {
    const std::vector<OneCentreTerm> monomials = one_centre_expansion(la + lb);
    for (int ia = 0; ia < hermite_component_count(la); ++ia)
      for (int ib = 0; ib < nb; ++ib) {
        const CartesianPowers a = standard_component(la, ia), b = standard_component(lb, ib);
        // With both shells on one centre the product of two components depends only on the summed
        // powers: (1,1,0) and (1,0,0) give (2,1,0). Different products can therefore share a
        // monomial and take the same expansion terms.
        const int monomial = standard_position({a.x + b.x, a.y + b.y, a.z + b.z});
        for (const OneCentreTerm& t : monomials)
          if (t.output == monomial) raw.push_back({t.block, ia * nb + ib + 1, t.coefficient});
      }
  }
  std::sort(raw.begin(), raw.end(), [pair_type](const std::array<int, 3>& p, const std::array<int, 3>& q) {
    if (p[0] != q[0]) return p[0] < q[0];
    return order_rank(pair_type, p[0], p[1]) < order_rank(pair_type, q[0], q[1]);
  });
  for (const auto& [block, product, c] : raw) {
    // Inverts the product number: with nb = 6, product 17 gives ia = 16 / 6 = 2 and ib = 16 % 6 =
    // 4.
    const int ia = (product - 1) / nb, ib = (product - 1) % nb;
    // The entry records the current length of the term list as its start, so it must be added
    // before its term.
    map.entries.push_back({block, product, static_cast<int>(map.terms.size()), 1});
    map.terms.push_back({signed_root(c, factor_squared(la, ia, lb, ib)), {}});
    ++map.counts[static_cast<std::size_t>(block)];
  }
  return map;
}

constexpr BuiltMap build_two_centre_map(int pair_type) {
  const auto [la, lb] = pair_angular[pair_type];
  const int nb = hermite_component_count(lb);
  std::vector<TwoCentreTerm> expansion = two_centre_expansion(pair_type);
  std::sort(expansion.begin(), expansion.end(), [](const TwoCentreTerm& p, const TwoCentreTerm& q) {
    if (p.block != q.block) return p.block < q.block;
    if (p.output != q.output) return p.output < q.output;
    // Lower degrees in V come first, then standard position; the weight 100 keeps degrees apart
    // because positions at these degrees stay far below it. This order is also the order of
    // summation in two_centre_map, so changing it can change the last bits of a coefficient.
    return standard_position(p.v) + 100 * p.v.degree() < standard_position(q.v) + 100 * q.v.degree();
  });
  BuiltMap map;
  map.counts.assign(static_cast<std::size_t>(pair_hermite_2c_count[pair_type]), 0);
  for (std::size_t t = 0; t < expansion.size(); ++t) {
    const TwoCentreTerm& term = expansion[t];
    // A new entry opens when the block or the output changes. This relies on the sort above:
    // without it, terms of one product would be split over several entries and counted more than
    // once.
    if (t == 0 || term.block != expansion[t - 1].block || term.output != expansion[t - 1].output) {
      map.entries.push_back({term.block, term.output + 1, static_cast<int>(map.terms.size()), 0});
      ++map.counts[static_cast<std::size_t>(term.block)];
    }
    // The entry opened with zero terms, so its first term is counted here as well.
    ++map.entries.back().terms;
    map.terms.push_back(
        {signed_root(term.coefficient, factor_squared(la, term.output / nb, lb, term.output % nb)), term.v});
  }
  return map;
}

constexpr BuiltMap build_map(int pair_type, bool two_centres) {
  if (two_centres) return build_two_centre_map(pair_type);
  return build_one_centre_map(pair_type);
}

// The maps as compile-time arrays (each size from a map built and dropped inside one function).
constexpr std::array<std::size_t, 3> map_sizes(int pair_type, bool two_centres) {
  // A vector built in constant evaluation cannot outlive it, so only the three lengths leave this
  // function; MapTable builds the map again to fill arrays of those lengths.
  const BuiltMap map = build_map(pair_type, two_centres);
  return {map.entries.size(), map.terms.size(), map.counts.size()};
}

template <int pair_type, bool two_centres>
struct MapTable {
  static constexpr std::array<std::size_t, 3> sizes = map_sizes(pair_type, two_centres);
  static constexpr auto entries = [] {
    const BuiltMap map = build_map(pair_type, two_centres);
    std::array<MapEntry, sizes[0]> out{};
    std::copy(map.entries.begin(), map.entries.end(), out.begin());
    return out;
  }();
  static constexpr auto terms = [] {
    const BuiltMap map = build_map(pair_type, two_centres);
    std::array<MapTerm, sizes[1]> out{};
    std::copy(map.terms.begin(), map.terms.end(), out.begin());
    return out;
  }();
  static constexpr auto counts = [] {
    const BuiltMap map = build_map(pair_type, two_centres);
    std::array<std::int32_t, sizes[2]> out{};
    std::copy(map.counts.begin(), map.counts.end(), out.begin());
    return out;
  }();
};

struct MapData {
  std::span<const MapEntry> entries;
  std::span<const MapTerm> terms;
  std::span<const std::int32_t> counts;
};

template <int pair_type, bool two_centres>
MapData map_data() {
  using T = MapTable<pair_type, two_centres>;
  // The spans point at static arrays and so stay valid for the whole run.
  return {T::entries, T::terms, T::counts};
}

MapData find_map(int pair_type, bool two_centres) {
  switch (pair_type) {
    case 1:
      return two_centres ? map_data<1, true>() : map_data<1, false>();
    case 2:
      return two_centres ? map_data<2, true>() : map_data<2, false>();
    case 3:
      return two_centres ? map_data<3, true>() : map_data<3, false>();
    case 4:
      return two_centres ? map_data<4, true>() : map_data<4, false>();
    case 5:
      return two_centres ? map_data<5, true>() : map_data<5, false>();
    default:
      // An unknown pair type gives empty spans, for which the map functions write nothing.
      return {};
  }
}

}  // namespace

std::span<const std::int32_t> map_counts(int pair_type, int centres) {
  // Any value of centres other than 1 selects the two-centre counts.
  if (pair_type < 1 || pair_type > max_map_type) return {};
  return find_map(pair_type, centres != 1).counts;
}

void one_centre_map(int pair_type, const OneCentreMapStorage& storage) {
  const MapData map = find_map(pair_type, false);
  std::ranges::copy(map.counts, storage.count.begin());
  // Entries already placed in each block, which is the e of the storage rule.
  std::vector<int> next(map.counts.size(), 0);
  const std::size_t ld = static_cast<std::size_t>(storage.leading_dimension);
  for (const MapEntry& entry : map.entries) {
    // With a leading dimension of 10, the second entry of block 3 goes to 1 * 10 + 3 = 13. The
    // leading dimension must be at least the number of blocks, or entries of different blocks
    // would land on the same place.
    const std::size_t at = static_cast<std::size_t>(next[static_cast<std::size_t>(entry.block)]++) * ld +
                           static_cast<std::size_t>(entry.block);
    storage.index[at] = entry.product;
    // One-centre entries hold exactly one term, so the first is the whole coefficient.
    storage.coefficients[at] = map.terms[static_cast<std::size_t>(entry.first_term)].coefficient;
  }
}

void two_centre_map(int pair_type, ConstMatrixView v, const TwoCentreMapStorage& storage) {
  const MapData map = find_map(pair_type, true);
  std::ranges::copy(map.counts, storage.count.begin());
  const std::size_t blocks = map.counts.size();
  const std::size_t n = v.rows();
  // With no rows the column pointers stay null; the loop below leaves before it reads them.
  const double* vx = n > 0 ? v.column(0).data() : nullptr;
  const double* vy = n > 0 ? v.column(1).data() : nullptr;
  const double* vz = n > 0 ? v.column(2).data() : nullptr;
  std::vector<int> next(blocks, 0);
  for (const MapEntry& entry : map.entries) {
    const std::size_t at = static_cast<std::size_t>(next[static_cast<std::size_t>(entry.block)]++) * blocks +
                           static_cast<std::size_t>(entry.block);
    storage.index[at] = entry.product;
    // The test follows the index write, so an empty V still yields complete counts and product
    // numbers.
    if (n == 0) continue;
    double* c = storage.coefficients.column(at).data();
    const auto terms =
        map.terms.subspan(static_cast<std::size_t>(entry.first_term), static_cast<std::size_t>(entry.terms));
    for (std::size_t i = 0; i < n; ++i) {
      double sum = 0;
      for (const MapTerm& term : terms) {
        // A term with powers (2,0,1) becomes coefficient * x * x * z; one with zero powers skips
        // the three loops and adds its constant.
        double value = term.coefficient;
        for (int p = 0; p < term.v.x; ++p) value *= vx[i];
        for (int p = 0; p < term.v.y; ++p) value *= vy[i];
        for (int p = 0; p < term.v.z; ++p) value *= vz[i];
        sum += value;
      }
      c[i] = sum;
    }
  }
}

}  // namespace torvex
