// The old path's derivative builder through the class driver: the sum of the calls with X and Y
// exchanged is 1/2 d/dR of the Coulomb and exchange sums over the (aa|bc) quartets, in both pair
// orders, and each part's forces sum to zero.

#include "two_electron/three_centre/aabc_derivatives.hpp"

#include <gtest/gtest.h>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/kernels/auxiliary_values.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/three_centre/aabc_class.hpp"
#include "two_electron/three_centre/classical_values.hpp"
#include "two_electron/three_centre/derivative_fixture.hpp"

namespace torvex {
namespace {

using namespace testing;

// Both builders under test get these same norms, so their exchange parts can be held to one
// reference.
const ComponentNorms norms{std::sqrt(3.0), std::sqrt(5.0)};

// Picks the quartets in which exactly one pair sits on a single atom. (0 0|1 2) and (0 0|0 1) pass
// by the first clause and (1 2|0 0) by the second, while (0 0|1 1) and (0 1|0 2) fail both.
bool three_centre(int a, int b, int c, int d) {
  return (a == b && c != d) || (c == d && a != b);
}

struct Molecule {
  const char* name;
  int atoms;  // two: every (aa|bc) quartet is an (aa|ab) one
  int highest_l;
};

// Atoms 0 and 2 share kind 0 and therefore must carry the same shells. Atom 1 is kind 1 and is
// denied the d shell, so the kinds really differ once highest_l is 2.
ClassMolecule molecule(const Molecule& shape) {
  ClassMolecule m;
  const std::vector<std::array<double, 3>> centres{
      {0.21, -0.13, 0.34}, {1.31, 0.72, -0.45}, {-0.64, 1.18, 0.57}};
  for (int atom = 0; atom < shape.atoms; ++atom) {
    m.basis.add(atom, 0, {2.9, 0.55}, {0.5, 0.6});
    if (shape.highest_l >= 1) m.basis.add(atom, 1, {1.3, 0.35}, {0.6, 0.5});
    if (shape.highest_l >= 2 && atom != 1) m.basis.add(atom, 2, {0.8}, {1.0});
    m.centres.push_back(centres[static_cast<std::size_t>(atom)]);
    m.kinds.push_back(atom == 1 ? 1 : 0);
  }
  return m;
}

// Runs the class driver once with (X, Y) and once with (Y, X), adding both into one GradientParts,
// because only the sum of the two calls equals the reference. The result holds Coulomb first and
// exchange second, the order in which the tests read it.
std::array<Gradient, 2> class_gradient(const ClassMolecule& m, const std::vector<double>& X,
                                       const std::vector<double>& Y, std::size_t trunk_words = 3'000'000) {
  const PairBasis basis = m.basis.basis(m.kinds, true);
  const AtomPairLists lists = ATPR(basis);
  // The steps build on each other: the cutoffs need the basis, and EQUIVAP needs both the cutoffs
  // and the pair lists from ATPR.
  PrimitivePairCutoffs cutoffs = SETAPCUT(0.0, basis);
  EQUIVAP(cutoffs, basis, lists);
  std::vector<int> elements(static_cast<std::size_t>(m.atoms()), 6);
  std::vector<double> trunk(trunk_words);
  GradientParts parts;
  for (const auto& [x, y] : {std::pair{&X, &Y}, std::pair{&Y, &X}}) {
    // Each density order gets its own call object. The driver input takes its near table and the
    // consumer its context, so it has to live until AABC returns.
    DerivativeCall call(m, *x, *y, {5, 2, 0});
    const AabcClassInput input{basis,     lists,
                               m.centres, elements,
                               cutoffs,   call.assembly.near,
                               {},        {},
                               {5, 2, 0}, AteiMode::derivative,
                               0,         m.atoms() - 1};
    const AabcDerivativeConsumer gradient = aabc_gradient(call.assembly.context, parts);
    AABC(
        input,
        [&](const AabcGroup& group, const AabcItems& items, const AabcBra& bra, std::span<double> free) {
          // The builder works in the storage that the driver hands over as free and passes its
          // derivatives to the consumer, which was made with parts and is the only route by which
          // results get there.
          MKDAABC(group, items, bra, table_boys(), norms, free, gradient);
        },
        trunk);
  }
  return {parts[GradientPart::aabc_coulomb], parts[GradientPart::aabc_exchange]};
}

TEST(AabcDerivatives, ClassGradientAgainstTheReference) {
  for (const Molecule shape : {Molecule{"aa|ab s", 2, 0}, Molecule{"aa|ab sp d", 2, 2}, Molecule{"s p", 3, 1},
                               Molecule{"s p d", 3, 2}}) {
    SCOPED_TRACE(shape.name);
    const ClassMolecule m = molecule(shape);
    const int n = m.basis.functions();
    // Two seeds give unlike densities. With X equal to Y the two driver passes would be identical,
    // and a mix-up of their roles would go unseen.
    const std::vector<double> X = symmetric_density(n, 41), Y = symmetric_density(n, 42);
    expect_gradient(class_gradient(m, X, Y), restricted_gradient(m.shells(), X, Y, three_centre, m.atoms()),
                    m.atoms());
  }
}

// A trunk that holds a few quartets at a time cuts the groups into several batches.
TEST(AabcDerivatives, ShortBatchesGiveTheSameGradient) {
  const ClassMolecule m = molecule({"s p d", 3, 2});
  const int n = m.basis.functions();
  const std::vector<double> X = symmetric_density(n, 45), Y = symmetric_density(n, 46);
  const std::array<Gradient, 2> whole = class_gradient(m, X, Y),
                                short_batches = class_gradient(m, X, Y, 400'000);
  // The bound is absolute for small elements and relative for large ones: about 1e-12 for an
  // element near zero, 5.1e-11 for one of 50.
  for (std::size_t t = 0; t < 2; ++t)
    for (std::size_t e = 0; e < whole[t].values.size(); ++e)
      EXPECT_NEAR(short_batches[t].values[e], whole[t].values[e], 1e-12 * (1 + std::abs(whole[t].values[e])));
}

// The exchange builder takes its auxiliary values from the caller. Its exact route, fed the plain
// values of every primitive quartet, gives the old builder's exchange part; its classic and mixed
// routes, with a bra atom far from a ket pair (where the multipole form is exact to rounding), the
// same.

/// Items picked from a group's list, their ket primitive pairs all near or all far.
struct PickedItems {
  // The arrays are packed with the item running fastest, then the ket primitive pair, then the
  // component. With 2 items and 3 ket pairs, item 1, pair 2, component 1 of offsets sits at 1 + 2
  // * (2 + 3 * 1) = 11.
  int count = 0;
  std::vector<std::int32_t> bra_atom, ket_first;
  std::vector<double> ket_vector, offsets, distances, weights, half_inverses, factors, far_auxiliary, far_r;
  bool far = false;

  PickedItems(const AabcItems& in, const AabcGroup& g, std::span<const int> picks, bool all_far)
      : count(static_cast<int>(picks.size())), far(all_far) {
    // M is the stride of the source arrays and counts the items of the whole list, not those of
    // the group; m is the stride of the packed copy. Mixing them up would read other items' data.
    const std::size_t M = static_cast<std::size_t>(in.count), m = picks.size(),
                      q = static_cast<std::size_t>(g.ket_prims);
    bra_atom.resize(m), ket_first.resize(2 * m), ket_vector.resize(3 * m);
    offsets.resize(3 * m * q), distances.resize(m * q), weights.resize(m * q), half_inverses.resize(m * q);
    factors.resize(2 * m * q);
    for (std::size_t t = 0; t < m; ++t) {
      // Picks count from the start of the group. With first_item 4, pick 2 reads source row 6.
      const auto i = static_cast<std::size_t>(picks[t]) + static_cast<std::size_t>(g.first_item);
      bra_atom[t] = in.bra_atom[i];
      for (std::size_t s = 0; s < 2; ++s) ket_first[t + m * s] = in.ket_first[i + M * s];
      for (std::size_t x = 0; x < 3; ++x) ket_vector[t + m * x] = in.ket_vector[i + M * x];
      for (std::size_t k = 0; k < q; ++k) {
        for (std::size_t x = 0; x < 3; ++x)
          offsets[t + m * (k + q * x)] = in.near_offsets[i + M * (k + q * x)];
        distances[t + m * k] = in.distance_squares[i + M * k];
        weights[t + m * k] = in.ket_weights[i + M * k];
        half_inverses[t + m * k] = in.ket_half_inverses[i + M * k];
        for (std::size_t s = 0; s < 2; ++s)
          factors[t + m * (k + q * s)] = in.ket_factors[i + M * (k + q * s)];
      }
    }
    // Near items need no multipole data, so far_auxiliary and far_r stay empty for them.
    if (!all_far) return;
    // The multipole data to degree L + 1: [0]^(m) of the ket pairs' weights at |Q - a|, R over Q - a.
    const int L = g.L() + 1;
    const std::size_t rows = m * q, U = static_cast<std::size_t>(hermite_cumulative_count(L + 1) - 1);
    // The local L is already one above the group's, for the derivative. A group with g.L() = 2
    // gets four columns here, orders 0 to 3.
    far_auxiliary.resize(rows * static_cast<std::size_t>(L + 1));
    far_r.resize(rows * U);
    const MatrixView aux(far_auxiliary.data(), rows, static_cast<std::size_t>(L + 1));
    // CLC0MCL3 must come first: it fills aux, which CALCR then takes as input.
    CLC0MCL3(weights, distances, aux, L);
    CALCR(L, ConstMatrixView(offsets.data(), rows, 3), aux, MatrixView(far_r.data(), rows, U));
  }
  // Hands the offsets over in one of two slots and leaves the other empty, according to far. That
  // field is a span into this object's vector, so the picked items must outlive the view.
  AabcItems view() const {
    const std::span<const double> none;
    return {count,     bra_atom, ket_first,     ket_vector, far ? offsets : none, far ? none : offsets,
            distances, weights,  half_inverses, factors,    far_auxiliary,        far_r};
  }
};

/// Unweighted [0]^(m), m = 0..L + 1, of the items' quartets over a run of ket and of bra pairs, rows
/// (item, ket pair, bra pair) with the item fastest.
std::vector<double> plain_auxiliary(const PickedItems& items, const AabcGroup& g, const AabcBra& bra,
                                    std::array<int, 2> kets, std::array<int, 2> bras) {
  // Each of kets and bras is a run given as {first, count}, not as {first, last}.
  const auto m = static_cast<std::size_t>(items.count);
  const auto J = static_cast<std::size_t>(kets[1]), K = static_cast<std::size_t>(bras[1]);
  const std::size_t rows = m * J * K;
  std::vector<double> W(rows), T(rows), unit(rows, 1.0), out(rows * static_cast<std::size_t>(g.L() + 2));
  const std::span<const double> h = bra.kind.half_inverses(bra.pair);
  for (std::size_t j = 0; j < K; ++j)
    for (std::size_t k = 0; k < J; ++k)
      for (std::size_t t = 0; t < m; ++t) {
        // Rows are numbered within the run, but the input is addressed from the start of the full
        // list, hence the added kets[0] here and bras[0] below. For a bra run starting at 2, the
        // rows with j = 0 read h[2].
        const std::size_t row = t + m * (k + J * j), ket = t + m * (static_cast<std::size_t>(kets[0]) + k);
        // With half inverses 1/(2p) and 1/(2q), W is 2pq/(p+q) and T is pq/(p+q) times the squared
        // distance, the usual Boys argument. For p = q = 2 and a squared distance of 3: W =
        // 1/(0.25 + 0.25) = 2 and T = 3.
        W[row] = 1.0 / (h[static_cast<std::size_t>(bras[0]) + j] + items.half_inverses[ket]);
        T[row] = 0.5 * W[row] * items.distances[ket];
      }
  // Unit weights keep the contraction factors out of the values; they travel separately in the
  // items.
  CALC0M(T, unit, W, table_boys(), MatrixView(out.data(), rows, static_cast<std::size_t>(g.L() + 2)));
  return out;
}

// Wraps the exchange builder so that each group from the driver is split into near and far items
// and rebuilt by a route of the test's choosing. Every item is still handled once per density
// order, so the summed gradient must match the reference whatever the mix of routes.
TEST(AabcExchangeDerivatives, EveryRouteGivesTheExchangePart) {
  // Atom 0, a kind of its own, lies far from the ket pairs of atoms 1 and 2.
  ClassMolecule m;
  // Atom 0 is about 27 away from atom 1, while atoms 1 and 2 are only about 1.7 apart.
  m.centres = {{21.3, -14.2, 9.7}, {0.31, -0.22, 0.13}, {1.42, 0.81, -0.55}};
  // The shells are alike on all three atoms. The separate kind is what lets the builder below
  // recognise a bra on atom 0 from group.kind alone.
  m.kinds = {0, 1, 1};
  for (int atom = 0; atom < 3; ++atom) {
    m.basis.add(atom, 0, {2.9, 0.55}, {0.5, 0.6});
    m.basis.add(atom, 1, {1.3, 0.35}, {0.6, 0.5});
    m.basis.add(atom, 2, {0.8, 0.3}, {0.6, 0.5});
  }
  const int n = m.basis.functions();
  const std::vector<double> X = symmetric_density(n, 43), Y = symmetric_density(n, 44);
  const PairBasis basis = m.basis.basis(m.kinds, true);
  const AtomPairLists lists = ATPR(basis);
  PrimitivePairCutoffs cutoffs = SETAPCUT(0.0, basis);
  EQUIVAP(cutoffs, basis, lists);
  const std::vector<int> elements{8, 6, 6};
  std::vector<double> trunk(3'000'000);
  GradientParts parts;
  std::array<int, 3> routes{};  // exact, classic, mixed calls
  for (const auto& [x, y] : {std::pair{&X, &Y}, std::pair{&Y, &X}}) {
    DerivativeCall call(m, *x, *y, {5, 2, 0});
    const std::vector<std::int32_t>& atom_of = call.assembly.function_atom;
    const AabcClassInput input{basis,     lists,
                               m.centres, elements,
                               cutoffs,   call.assembly.near,
                               {},        {},
                               {5, 2, 0}, AteiMode::derivative,
                               0,         2};
    const AabcDerivativeConsumer gradient = aabc_exchange_gradient(call.assembly.context, parts);
    // Counts the far selections to alternate their routes, starting again from 0 for each density
    // order.
    int groups = 0;
    const AabcBuilder builder = [&](const AabcGroup& group, const AabcItems& items, const AabcBra& bra,
                                    std::span<double> free) {
      const auto M = static_cast<std::size_t>(items.count);
      std::array<std::vector<int>, 2> picks;  // near, far
      for (int t = 0; t < group.items; ++t) {
        const auto i = static_cast<std::size_t>(group.first_item + t);
        // Far takes a bra of kind 0 and a ket pair with neither shell on the atom that
        // function_atom numbers 1. The multipole form would not hold for a ket pair that reaches
        // the bra atom itself.
        const bool far = group.kind == 0 && atom_of[static_cast<std::size_t>(items.ket_first[i])] != 1 &&
                         atom_of[static_cast<std::size_t>(items.ket_first[i + M])] != 1;
        picks[far ? 1 : 0].push_back(t);
      }
      for (std::size_t f = 0; f < 2; ++f) {
        if (picks[f].empty()) continue;
        const PickedItems picked(items, group, picks[f], f == 1);
        // The copy is adjusted because PickedItems has repacked the chosen items from row 0; the
        // old first_item would point past them.
        AabcGroup g = group;
        g.items = picked.count;
        g.first_item = 0;
        std::vector<double> near_values, far_values;
        if (f == 0) {
          near_values = plain_auxiliary(picked, g, bra, {0, g.ket_prims}, {0, g.bra_prims});
        } else {
          g.far_ket_prims = g.ket_prims;
          // The counter advances before bra_prims is tested, so a group with a single bra
          // primitive pair still uses up its turn. Such a group cannot be split and goes wholly
          // far.
          const bool mixed = ++groups % 2 == 0 && g.bra_prims > 1;
          // A mixed group with 5 bra pairs has 2 far ones, and plain values are then computed for
          // the exact run that begins at index 2. A wholly far group leaves far_values empty.
          g.far_bra_prims = mixed ? g.bra_prims / 2 : g.bra_prims;
          if (mixed)
            far_values =
                plain_auxiliary(picked, g, bra, {0, g.ket_prims}, {g.far_bra_prims, g.exact_bra_prims()});
        }
        const AabcRoute route = aabc_route(g);
        ++routes[route == AabcRoute::exact ? 0 : route == AabcRoute::classic ? 1 : 2];
        const std::size_t orders = static_cast<std::size_t>(g.L() + 2);
        // Row counts are recovered from the vector lengths, so an empty vector becomes a view of 0
        // rows.
        const AabcDerivativeAuxiliary aux{
            ConstMatrixView(near_values.data(), near_values.size() / orders, orders),
            ConstMatrixView(far_values.data(), far_values.size() / orders, orders)};
        MKDAABCKO(g, picked.view(), bra, aux, norms, free, gradient);
      }
    };
    AABC(input, builder, trunk);
  }
  // The comparison below would also pass if some route had never been taken, so each must have
  // been called at least once.
  EXPECT_GT(routes[0], 0);
  EXPECT_GT(routes[1], 0);
  EXPECT_GT(routes[2], 0);
  const auto expected = restricted_gradient(m.shells(), X, Y, three_centre, 3);
  expect_part(parts[GradientPart::aabc_exchange], expected[1], 3, "exchange");
  // The comparison is exact: the exchange consumer must never write to the Coulomb part, not even
  // rounding noise.
  for (double v : parts[GradientPart::aabc_coulomb].values) EXPECT_EQ(v, 0.0);
}

using DerivativeStops = OutputTest;

// Drives the builder into each of its stops by setting counts and shell types that it has to
// reject, then checks the limits of the batch plans.
TEST_F(DerivativeStops, MultipoleGroupsShellsBeyondDAndAFullTrunkAreFatal) {
  // These objects are default-made and carry no integral data, so every stop has to be reached
  // before the builder would read them.
  const KindPairs kind;
  const BlockPair pair;
  const AabcBra bra{kind, pair};
  const AabcItems items;
  std::vector<double> trunk(1000);
  const AabcDerivativeConsumer ignore = [](const DerivativeBatch&, QuartetShell, int) {};
  AabcGroup g;
  g.items = 1, g.ket_prims = 2, g.bra_prims = 2;
  struct Stop {
    int far_ket, far_bra, bra_type, ket_type;
    const char* text;
  };
  for (const Stop& s : {Stop{2, 2, 0, 0, "gtof4!?!?  We shouldnt be here."},
                        Stop{1, 1, 2, 1, "gtof6!?!?  We shouldnt be here."},
                        Stop{0, 0, 6, 0, " 6 in dassem."}, Stop{0, 0, 0, 9, " 9 in dassem."}}) {
    // The group is reused between rounds, so all four varying fields are set each time. With 2 ket
    // and 2 bra pairs, {2, 2} makes everything far, {1, 1} splits the pairs, and {0, 0} leaves
    // none far so that the type is what stops the run.
    g.far_ket_prims = s.far_ket, g.far_bra_prims = s.far_bra, g.bra_type = s.bra_type,
    g.ket_type = s.ket_type;
    ::testing::internal::CaptureStdout();
    // The texts are matched as substrings, so the builder's messages must keep this exact
    // spelling.
    EXPECT_FATAL(MKDAABC(g, items, bra, table_boys(), norms, trunk, ignore));
    const std::string console = ::testing::internal::GetCapturedStdout();
    const std::string text = printed();
    // The route stops write their line to the standard output, the type stops to the output file.
    const bool route_stop = s.bra_type <= 5 && s.ket_type <= 5;
    EXPECT_NE((route_stop ? console : text).find(s.text), std::string::npos) << s.text;
    if (route_stop) {
      EXPECT_EQ(text.find(s.text), std::string::npos) << s.text;
    }
    if (s.bra_type > 5 || s.ket_type > 5) {
      EXPECT_NE(text.find("invalid type "), std::string::npos);
    }
  }
  // Each plan gives min(128, free / words) and stops when not one quartet fits.
  const DerivativePlanCounts counts{4, 2, 3, 4, 2, 1};
  const std::int64_t exact = exact_derivative_words(counts), classic = classic_derivative_words(counts),
                     mixed = mixed_derivative_words(counts);
  // Room for three and a half quartets rounds down to 3, room for 200 classic ones is held at 128,
  // and room for exactly one mixed quartet is enough.
  EXPECT_EQ(GTDOF55(counts, 3 * exact + exact / 2), 3);
  EXPECT_EQ(GTDOF5(counts, 3 * exact), 3);
  EXPECT_EQ(GTDOF44(counts, 200 * classic), 128);
  EXPECT_EQ(GTDOF66(counts, mixed), 1);
  for (const auto& plan : {GTDOF55, GTDOF44, GTDOF66}) {
    // 10 words are less than one quartet needs under any of the three plans.
    EXPECT_FATAL(plan(counts, 10));
    EXPECT_NE(printed().find("Need to much in gtof5"), std::string::npos);
  }
}

}  // namespace
}  // namespace torvex
