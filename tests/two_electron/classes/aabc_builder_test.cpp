// The old-path aabc builder against the plain reference integrals: the bra block pairs of one atom
// kind (built by the shell-pair lists) against ket shell pairs on two other atoms, by each route.
// The ket's primitive-pair data and its multipole values are what the batch driver prepares; the
// test makes them here from their formulas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "support/two_electron_reference.hpp"
#include "support/two_electron_shells.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"
#include "two_electron/kernels/hermite_transfer.hpp"
#include "two_electron/pairs/pair_fixture.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/step_tables.hpp"

namespace torvex {
namespace {

using reference::Point;
using reference::TwoElectronShell;

const BoysTable& boys() {
  static const BoysTable table = FNU();
  return table;
}

// A contracted shell: exponents and coefficients that already hold the primitive normalisation
// (as a block holds them), in the integrals' component order.
struct Shell {
  int l = 0;
  Point centre{};
  std::vector<double> exponents, coefficients;
  int first_function = 0;

  TwoElectronShell reference() const {
    TwoElectronShell s;
    s.centre = centre;
    s.l = l;
    s.exponents = exponents;
    s.coefficients = coefficients;
    for (int p = 0; p < hermite_component_count(l); ++p) {
      const CartesianPowers c = standard_component(l, p);
      s.components.push_back({c.x, c.y, c.z});
    }
    return s;
  }
};

double norm(double exponent, int l) {
  // (2a/pi)^(3/4) (4a)^(l/2) / sqrt((2l-1)!!): x^l exp(-a r^2) of norm 1.
  double odd = 1;
  for (int k = 3; k <= 2 * l - 1; k += 2) odd *= k;
  return std::pow(2 * exponent / std::numbers::pi, 0.75) * std::pow(4 * exponent, 0.5 * l) / std::sqrt(odd);
}

Shell make_shell(int l, const Point& centre, std::vector<double> exponents, std::vector<double> raw) {
  Shell s{l, centre, std::move(exponents), {}, 0};
  for (std::size_t k = 0; k < raw.size(); ++k) s.coefficients.push_back(raw[k] * norm(s.exponents[k], l));
  return s;
}

double distance_squared(const Point& a, const Point& b) {
  double d = 0;
  for (std::size_t c = 0; c < 3; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
  return d;
}

// One ket primitive pair as the batch driver describes it.
struct KetPrimitive {
  Point Q{};
  double weight = 0, half_inverse = 0, first_exponent = 0, second_exponent = 0;
};

std::vector<KetPrimitive> ket_primitives(const Shell& c, const Shell& d) {
  std::vector<KetPrimitive> out;
  const double cd2 = distance_squared(c.centre, d.centre);
  for (std::size_t i = 0; i < c.exponents.size(); ++i)
    for (std::size_t j = 0; j < d.exponents.size(); ++j) {
      const double a = c.exponents[i], b = d.exponents[j], q = a + b;
      KetPrimitive k;
      for (std::size_t x = 0; x < 3; ++x) k.Q[x] = (a * c.centre[x] + b * d.centre[x]) / q;
      // c c sqrt(8) pi^(3/2) (1/(2q))^(l + 3/2) exp(-ab/q |CD|^2), as the pair data hold it.
      k.weight = c.coefficients[i] * d.coefficients[j] * std::sqrt(8.0) * std::pow(std::numbers::pi, 1.5) *
                 std::pow(0.5 / q, c.l + d.l + 1.5) * std::exp(-a * b / q * cd2);
      k.half_inverse = 0.5 / q;
      k.first_exponent = a;
      k.second_exponent = b;
      out.push_back(k);
    }
  return out;
}

// One item: a bra atom of the kind (its position in the kind and its centre) and a ket pair.
struct Item {
  int bra_atom = 0;
  Point bra_centre{};
  Shell ket_first, ket_second;
};

// The item arrays of a list, the far ket primitive pairs (the first `far` of each item's list in
// the order given) with their multipole [0]^(m) and R.
struct ItemArrays {
  std::vector<std::int32_t> bra_atom, ket_first;
  std::vector<double> ket_vector, far_offsets, near_offsets, distances, weights, half_inverses, factors,
      far_auxiliary, far_r;
  AabcItems view;

  ItemArrays(const std::vector<Item>& items, int far, int L) {
    const std::size_t M = items.size();
    const std::size_t q = ket_primitives(items[0].ket_first, items[0].ket_second).size();
    const auto r = static_cast<std::size_t>(far), x = q - r;
    const auto U = static_cast<std::size_t>(hermite_cumulative_count(L + 1) - 1);
    bra_atom.resize(M), ket_first.resize(2 * M), ket_vector.resize(3 * M);
    far_offsets.resize(M * r * 3), near_offsets.resize(M * x * 3);
    distances.resize(M * q), weights.resize(M * q), half_inverses.resize(M * q), factors.resize(M * q * 2);
    far_auxiliary.resize(M * r * static_cast<std::size_t>(L + 1)), far_r.resize(M * r * U);
    for (std::size_t m = 0; m < M; ++m) {
      const Item& item = items[m];
      bra_atom[m] = item.bra_atom;
      ket_first[m] = item.ket_first.first_function;
      ket_first[m + M] = item.ket_second.first_function;
      for (std::size_t c = 0; c < 3; ++c)
        ket_vector[m + M * c] = item.ket_second.centre[c] - item.ket_first.centre[c];
      const std::vector<KetPrimitive> prims = ket_primitives(item.ket_first, item.ket_second);
      for (std::size_t k = 0; k < q; ++k) {
        const KetPrimitive& p = prims[k];
        distances[m + M * k] = distance_squared(p.Q, item.bra_centre);
        weights[m + M * k] = p.weight;
        half_inverses[m + M * k] = p.half_inverse;
        factors[m + M * k] = p.first_exponent;
        factors[m + M * (k + q)] = p.second_exponent;
        for (std::size_t c = 0; c < 3; ++c) {
          const double offset = p.Q[c] - item.bra_centre[c];
          if (k < r)
            far_offsets[m + M * (k + r * c)] = offset;
          else
            near_offsets[m + M * (k - r + x * c)] = offset;
        }
      }
      // The multipole values of a far pair: W^(m+1/2) F_m(T) at large T times sqrt(2/pi) is
      // (2m-1)!!/d^(2m+1), whatever the bra's exponents; then its R-integrals over Q - a.
      for (std::size_t k = 0; k < r; ++k) {
        const double d = std::sqrt(distances[m + M * k]);
        std::vector<double> aux(static_cast<std::size_t>(L + 1)), vector(3), R(std::max<std::size_t>(U, 1));
        double odd = 1;
        for (int o = 0; o <= L; ++o) {
          aux[static_cast<std::size_t>(o)] = weights[m + M * k] * odd / std::pow(d, 2 * o + 1);
          odd *= 2 * o + 1;
        }
        for (std::size_t c = 0; c < 3; ++c) vector[c] = far_offsets[m + M * (k + r * c)];
        CALCR(L, ConstMatrixView(vector.data(), 1, 3), ConstMatrixView(aux.data(), 1, aux.size()),
              MatrixView(R.data(), 1, U));
        for (int o = 0; o <= L; ++o)
          far_auxiliary[m + M * (k + r * static_cast<std::size_t>(o))] = aux[static_cast<std::size_t>(o)];
        for (std::size_t t = 0; t < U; ++t) far_r[m + M * (k + r * t)] = R[t];
      }
    }
    view = {static_cast<int>(M), bra_atom, ket_first,     ket_vector, far_offsets,   near_offsets,
            distances,           weights,  half_inverses, factors,    far_auxiliary, far_r};
  }
};

// The bra atom kind: atoms 0 and 3 carry an s, a p and two d blocks; the block pairs come from the
// shell-pair lists.
struct AabcFixture {
  testing::PairBasisFixture fixture;
  std::vector<Point> centres{{0.21, -0.37, 0.12}, {8.3, 6.1, -5.2}, {9.4, 5.2, -7.1}, {-0.8, 0.55, 1.1}};
  std::vector<std::vector<double>> exponents{{3.2, 0.45}, {2.1, 0.38}, {1.6, 0.31}, {0.9}};
  std::vector<int> ls{0, 1, 2, 2};
  std::vector<std::vector<double>> raw{{0.45, 0.7}, {0.5, 0.65}, {0.55, 0.6}, {1.0}};
  AtomPairLists lists;

  AabcFixture() {
    for (int atom : {0, 1, 2, 3}) {
      if (atom == 1 || atom == 2) {
        fixture.add(atom, 0, {1.0}, {1.0});
        continue;
      }
      for (std::size_t b = 0; b < ls.size(); ++b) {
        const Shell s = make_shell(ls[b], centres[static_cast<std::size_t>(atom)], exponents[b], raw[b]);
        fixture.add(atom, ls[b], s.exponents, s.coefficients);
      }
    }
    lists = ATPR(fixture.basis({0, 1, 2, 0}));
  }

  const KindPairs& kind() const { return lists.kinds[0]; }
  /// The bra block pair of blocks (first, second).
  int block_pair(int first, int second) const {
    for (std::size_t p = 0; p < kind().pairs.size(); ++p)
      if (kind().pairs[p].first_block == first && kind().pairs[p].second_block == second)
        return static_cast<int>(p);
    return -1;
  }
  Shell bra_shell(int block, int atom) const {
    return make_shell(ls[static_cast<std::size_t>(block)], centres[static_cast<std::size_t>(atom)],
                      exponents[static_cast<std::size_t>(block)], raw[static_cast<std::size_t>(block)]);
  }
};

struct Collected {
  std::vector<IntegralBatch> batches;
  std::vector<std::vector<double>> integrals;
  std::vector<std::array<std::vector<std::int32_t>, 4>> first;
};

// Builds the group and checks every quartet against the reference, within `tolerance` of the
// largest integral.
void check_group(const AabcFixture& f, int first_block, int second_block, const std::vector<Item>& items,
                 AabcGroup group, double tolerance, const reference::BoysOrders& reference_boys,
                 std::size_t trunk_words = 3'000'000) {
  const int ip = f.block_pair(first_block, second_block);
  ASSERT_GE(ip, 0);
  const BlockPair& pair = f.kind().pairs[static_cast<std::size_t>(ip)];
  group.block_pair = ip;
  group.bra_type = pair.type;
  group.ket_type = pair_type_of(items[0].ket_first.l, items[0].ket_second.l);
  group.bra_prims = pair.degree;
  group.ket_prims =
      static_cast<int>(items[0].ket_first.exponents.size() * items[0].ket_second.exponents.size());
  if (group.items == 0) group.items = static_cast<int>(items.size());
  const ItemArrays arrays(items, group.far_ket_prims, group.L());
  std::vector<double> trunk(trunk_words);
  Collected seen;
  MKAABC(group, arrays.view, {f.kind(), pair}, boys(), trunk,
         [&](const IntegralBatch& batch, std::span<double> integrals, int code) {
           EXPECT_EQ(code, group.code);
           seen.batches.push_back(batch);
           seen.integrals.emplace_back(integrals.begin(), integrals.end());
           std::array<std::vector<std::int32_t>, 4> first;
           for (std::size_t s = 0; s < 4; ++s) first[s].assign(batch.first[s].begin(), batch.first[s].end());
           seen.first.push_back(first);
         });
  // A block paired with itself carries the weight 1/2.
  const double pair_weight = first_block == second_block ? 0.5 : 1.0;
  int item = group.first_item;
  double largest = 0, error = 0;
  for (std::size_t b = 0; b < seen.batches.size(); ++b) {
    const QuartetShape& s = seen.batches[b].shape;
    const int N = s.quartets, ni = s.sizes[0], nj = s.sizes[1], nk = s.sizes[2], nl = s.sizes[3];
    for (int n = 0; n < N; ++n, ++item) {
      const Item& it = items[static_cast<std::size_t>(item)];
      const Shell a = f.bra_shell(first_block, it.bra_atom == 0 ? 0 : 3);
      const Shell bshell = f.bra_shell(second_block, it.bra_atom == 0 ? 0 : 3);
      const std::array<int, 2> bra_first =
          f.kind().atom_pair_first_function[static_cast<std::size_t>(it.bra_atom)]
                                           [static_cast<std::size_t>(group.block_pair)];
      EXPECT_EQ(seen.first[b][0][static_cast<std::size_t>(n)], bra_first[0]);
      EXPECT_EQ(seen.first[b][1][static_cast<std::size_t>(n)], bra_first[1]);
      EXPECT_EQ(seen.first[b][2][static_cast<std::size_t>(n)], it.ket_first.first_function);
      EXPECT_EQ(seen.first[b][3][static_cast<std::size_t>(n)], it.ket_second.first_function);
      const std::vector<double> expected =
          reference::quartet(a.reference(), bshell.reference(), it.ket_first.reference(),
                             it.ket_second.reference(), reference_boys);
      for (int ia = 0; ia < ni; ++ia)
        for (int ib = 0; ib < nj; ++ib)
          for (int ic = 0; ic < nk; ++ic)
            for (int id = 0; id < nl; ++id) {
              const double want =
                  pair_weight * expected[static_cast<std::size_t>(ia + ni * (ib + nj * (ic + nk * id)))];
              const double got =
                  seen.integrals[b][static_cast<std::size_t>(n + N * (ib + nj * (ia + ni * (id + nl * ic))))];
              largest = std::max(largest, std::abs(want));
              error = std::max(error, std::abs(got - want));
            }
    }
  }
  EXPECT_EQ(item, group.first_item + group.items);
  EXPECT_GT(largest, 1e-8);
  EXPECT_LE(error, tolerance * largest) << "bra type " << group.bra_type << " ket type " << group.ket_type;
}

Item near_item(int bra_atom, const AabcFixture& f, int l1, int l2) {
  const Point bra = f.centres[bra_atom == 0 ? 0 : 3];
  Shell c = make_shell(l1, {1.3, 0.6, -0.4}, {1.4, 0.42}, {0.6, 0.55});
  Shell d = make_shell(l2, {-0.7, 1.2, 0.9}, {1.1, 0.35}, {0.5, 0.7});
  c.first_function = 40, d.first_function = 52;
  return {bra_atom, bra, c, d};
}

// Every bra block pair of the kind against kets of several types, by the exact route (no far
// pairing); the same Boys table on both sides, so only rounding separates them.
TEST(Mkaabc, ExactRouteForEveryBraPairAgainstTheReference) {
  const AabcFixture f;
  const reference::BoysOrders table = reference::table_boys(boys());
  const std::vector<std::pair<int, int>> bra_pairs = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {3, 2}};
  const std::vector<std::pair<int, int>> kets = {{0, 0}, {1, 0}, {2, 1}, {3, 0}};
  for (auto [b1, b2] : bra_pairs)
    for (auto [k1, k2] : kets) {
      // The third item is (aa|ab): the ket's second shell sits on the bra atom.
      Item on_bra = near_item(1, f, k1, k2);
      on_bra.ket_second.centre = on_bra.bra_centre;
      const std::vector<Item> items = {near_item(0, f, k1, k2), near_item(1, f, k1, k2), on_bra};
      AabcGroup group;
      group.code = 2;
      check_group(f, b1, b2, items, group, 1e-11, table);
    }
}

// More than 128 quartets: batches of 128 and the rest, a group that starts inside the list, and a
// trunk small enough to force short batches.
TEST(Mkaabc, BatchesOfAGroup) {
  const AabcFixture f;
  const reference::BoysOrders table = reference::table_boys(boys());
  std::vector<Item> items;
  items.reserve(133);
  for (int m = 0; m < 133; ++m) items.push_back(near_item(m % 2, f, 2, 1));
  AabcGroup group;
  group.first_item = 2;
  group.items = 131;
  check_group(f, 2, 1, items, group, 1e-11, table);
  check_group(f, 2, 1, items, group, 1e-11, table, 60'000);
}

// A ket pair far from the bra atom: its compact primitive pairs are far, one diffuse pair is near.
Item far_item(int bra_atom, const AabcFixture& f, int l1, int l2, bool all_far) {
  const Point bra = f.centres[bra_atom == 0 ? 0 : 3];
  const double diffuse = all_far ? 0.9 : 0.04;
  Shell c = make_shell(l1, {9.1, 7.2, -6.5}, {1.7, diffuse}, {0.6, 0.5});
  Shell d = make_shell(l2, {10.4, 6.3, -8.0}, {1.3, all_far ? 0.8 : 0.03}, {0.55, 0.6});
  c.first_function = 60, d.first_function = 70;
  return {bra_atom, bra, c, d};
}

// The multipole form and the mixed route against the reference: the far combinations have
// T = rho |Q - a|^2 above 40, where the large-T form of the Boys function is exact to e^(-T)
// relative. CLASSIC reads no Boys table and is checked against the exact function; the mixed
// route's exact parts read the interpolated table (good to some 1e-9 near T = 10, where the near
// diffuse ket pair lies), so the reference reads the same table there.
TEST(Mkaabc, ClassicalAndMixedRoutesAgainstTheReference) {
  const AabcFixture f;
  const reference::BoysOrders exact = reference::exact_boys(), table = reference::table_boys(boys());
  for (auto [k1, k2] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}}) {
    for (auto [b1, b2] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{2, 2}}) {
      const int n = f.kind().pairs[static_cast<std::size_t>(f.block_pair(b1, b2))].degree;
      // CLASSIC: every primitive pair on both sides far.
      {
        SCOPED_TRACE("classic");
        const std::vector<Item> items = {far_item(0, f, k1, k2, true), far_item(1, f, k1, k2, true)};
        AabcGroup group;
        group.far_ket_prims = 4;
        group.far_bra_prims = n;
        group.bra_prims = n, group.ket_prims = 4;
        ASSERT_EQ(aabc_route(group), AabcRoute::classic);
        check_group(f, b1, b2, items, group, 1e-11, exact);
      }
      // GOULASH: the near ket pair (the two diffuse primitives) exactly; the three far ones exactly
      // with the diffuse bra pairs and classically with the compact half.
      {
        SCOPED_TRACE("mixed");
        const std::vector<Item> items = {far_item(0, f, k1, k2, false), far_item(1, f, k1, k2, false)};
        AabcGroup group;
        group.far_ket_prims = 3;
        group.far_bra_prims = std::max(1, n / 2);
        group.bra_prims = n, group.ket_prims = 4;
        ASSERT_EQ(aabc_route(group), AabcRoute::mixed);
        check_group(f, b1, b2, items, group, 1e-11, table);
        // Every bra pair compact (e = 0): the exact far part is skipped, the classical part adds onto
        // the near part.
        group.far_bra_prims = n;
        ASSERT_EQ(aabc_route(group), AabcRoute::mixed);
        check_group(f, b1, b2, items, group, 1e-11, table);
      }
      // GOULASH with every ket pair far and the diffuse bra pairs exact: the exact far part sets.
      if (n > 1) {
        SCOPED_TRACE("mixed, every ket pair far");
        const std::vector<Item> items = {far_item(0, f, k1, k2, true)};
        AabcGroup group;
        group.far_ket_prims = 4;
        group.far_bra_prims = 1;
        check_group(f, b1, b2, items, group, 1e-11, exact);
      }
    }
  }
}

TEST(Mkaabc, SizersAndRoutes) {
  // (ss|ss) groups: the three sizers' words per quartet and the batch lengths they give.
  AabcGroup g;
  g.bra_prims = 3, g.ket_prims = 4;
  EXPECT_EQ(aabc_route(g), AabcRoute::exact);
  EXPECT_EQ(aabc_words_per_quartet(g), 4 * 12 + 4);
  EXPECT_EQ(GTOF5(g, 3'000'000), 128);
  EXPECT_EQ(GTOF5(g, 52 * 5 + 51), 5);
  g.far_ket_prims = 4, g.far_bra_prims = 3;  // every pair far: 7r + max(r, 3) + 4
  EXPECT_EQ(aabc_route(g), AabcRoute::classic);
  EXPECT_EQ(aabc_words_per_quartet(g), 7 * 4 + 4 + 4);
  g.far_ket_prims = 1, g.far_bra_prims = 2;  // r 1, x 3, e 1: max(6r, 3 max(er, nx)) + max(er, nx) + 5
  EXPECT_EQ(aabc_route(g), AabcRoute::mixed);
  EXPECT_EQ(aabc_words_per_quartet(g), 27 + 9 + 5);
  g.far_bra_prims = 0;
  EXPECT_EQ(aabc_route(g), AabcRoute::exact);
}

// The words per quartet of the three sizers for groups with angular momentum, written out from
// their formulas (7 the transfer scratch of shells to d): a ket or a bra pair of s shells and the
// general case of each. S is the bra-step's block width, B and K the per-quartet words of the two
// transfers, W4 the bra's transfer work.
TEST(Mkaabc, SizerWordsOfGroupsWithAngularMomentum) {
  const auto at = [](int type) { return static_cast<std::size_t>(type); };
  for (auto [bra, ket] : {std::pair{0, 2}, std::pair{3, 0}, std::pair{3, 4}}) {
    AabcGroup g;
    g.bra_type = bra, g.ket_type = ket;
    const std::int64_t L = g.L(), U = (L + 1) * (L + 2) * (L + 3) / 6 - 1, H = (L + 1) * (L + 2) / 2;
    const std::int64_t S = static_cast<std::int64_t>(bra_block_columns(
        one_centre_terms(bra), ket_degrees(ket_degree_runs(pair_angular[at(ket)].L()).all)));
    const std::int64_t W4 = pair_transfer_work_count[at(bra)];
    const std::int64_t B = std::max<std::int64_t>(pair_hermite_1c_count[at(bra)], W4);
    const std::int64_t K =
        std::max<std::int64_t>(pair_hermite_2c_count[at(ket)], pair_transfer_work_count[at(ket)]);
    const std::int64_t KB = K * B;
    SCOPED_TRACE(::testing::Message() << "pair types " << bra << ", " << ket);

    // Every pair far: r = kcl = q.
    const std::int64_t r4 = 4;
    g.bra_prims = 3, g.ket_prims = 4, g.far_ket_prims = 4, g.far_bra_prims = 3;
    ASSERT_EQ(aabc_route(g), AabcRoute::classic);
    const std::int64_t classic = bra == 0   ? 8 * r4 + (U + 7) * r4 + std::max(K, S * r4) + K + 7
                                 : ket == 0 ? std::max((S + U + 7) * r4, B) + B + 4
                                            : std::max((S + U + 15) * r4, KB) + KB + 3 * W4 + 7;
    EXPECT_EQ(aabc_words_per_quartet(g), classic);

    // No far pairing: n = 3, q = 4.
    const std::int64_t n = 3, q = 4, nq = n * q;
    g.far_ket_prims = 0, g.far_bra_prims = 0;
    ASSERT_EQ(aabc_route(g), AabcRoute::exact);
    const std::int64_t tail = (U + 1) * nq, head = 2 * q + 2 * n,
                       spread = (S + n) * q + 7 * std::max(n, q) + H;
    const std::int64_t exact = bra == 0 ? head + std::max(spread + K, (L + 6) * nq) + tail + 7
                               : ket == 0
                                   ? head + std::max(spread + B, (L + 6) * nq) + tail + 4
                                   : head + std::max({2 * KB + 3 * W4, spread + KB, (L + 6) * nq}) + tail + 7;
    EXPECT_EQ(aabc_words_per_quartet(g), exact);

    // Mixed: r = kcl = 2 far and x = 2 near ket pairs, i = 1 classical and e = 2 exact bra pairs.
    const std::int64_t r = 2, x = 2, e = 2, nx = n * x, er = e * r, mx = 3, wide = std::max(nx, er);
    g.far_ket_prims = 2, g.far_bra_prims = 1;
    ASSERT_EQ(aabc_route(g), AabcRoute::mixed);
    std::int64_t mixed = 0;
    if (bra == 0) {
      const std::int64_t Z = std::max(
          std::max(7 * mx + std::max({er, r, nx}) + (U + 5) * r, 6 * nx) + S * std::max(r, x) + H, 6 * nx);
      mixed = Z + 2 * (r + x) + std::max((L + 1 + U) * wide + 6 * er, KB) + KB + 7;
    } else if (ket == 0) {
      mixed = std::max((U + 5) * r, 7 * mx + 3 * nx + std::max({er, r, nx})) + S * std::max(r, x) + S * H +
              (L + U + 1) * wide + KB + 6 * er + 2 * (n + x + e + r) + 3 * nx + 4;
    } else {
      mixed = 7 * mx +
              std::max(std::max(S * std::max(r, x) + H, 6 * nx) + std::max((U + 5) * r, (L + 1 + U) * wide) +
                           2 * (e + n) + 6 * er,
                       KB) +
              2 * (r + x) + KB + wide + 3 * W4 + 7;
    }
    EXPECT_EQ(aabc_words_per_quartet(g), mixed);
    EXPECT_EQ(GTOF6(g, 50 * mixed + mixed - 1), 50);
  }
}

using MkaabcFailure = testing::OutputTest;

TEST_F(MkaabcFailure, NoQuartetFitsAndBoysOrdersBeyondTheTable) {
  AabcGroup g;
  g.bra_type = 4, g.ket_type = 4, g.bra_prims = 4, g.ket_prims = 4;
  EXPECT_FATAL(GTOF5(g, 100));
  EXPECT_NE(printed().find(" no aabc quartet fits in the trunk."), std::string::npos);
  // (gg|gg) asks for 17 orders of a 16-order table.
  g.bra_type = 14, g.ket_type = 14, g.items = 1;
  const AabcFixture f;
  const AabcItems items{};
  EXPECT_FATAL(MKAABC(g, items, {f.kind(), f.kind().pairs[0]}, boys(), {},
                      [](const IntegralBatch&, std::span<double>, int) {}));
  EXPECT_NE(printed().find("Boys orders"), std::string::npos);
}

}  // namespace
}  // namespace torvex
