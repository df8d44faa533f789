/*
 * Checks the derivative integrals of same-atom-pair quartets against a reference, then the sizer's
 * refusal of f shells and the offsets of shifted term lists. In the main test ABAB hands batches
 * to a callback, MKDABAB builds them with the plain assembly defined here, and a consumer receives
 * the integrals of one centre at a time and compares them with quartet_derivatives. The same
 * comparison runs twice, with ample and with scarce trunk, since the two take different routes to
 * the same numbers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "records/units.hpp"
#include "support/expect_fatal.hpp"
#include "two_electron/classes/class_fixture.hpp"
#include "two_electron/classes/exchange_classes.hpp"

namespace torvex {
namespace {

using testing::ClassMolecule;

// The test's own assembly of two-centre derivatives: for the differentiated shell with component
// c, d/dX_x = (2 alpha) (c + 1_x) - c_x (c - 1_x), applied to the bare products (a block holds each
// product times its two components' norm ratios; the raised block carries 2 alpha already).
using testing::ratio;
using testing::shifted;

// Column of product (first, second) in a block of the pair (l first, l second), stored with the
// larger l slowest (on equal l the given order).
std::size_t product_column(CartesianPowers first, CartesianPowers second) {
  // A p component at position 2 with a d component at position 4 lands in column 4 * 3 + 2 = 14,
  // whichever of the two is named first.
  const int l1 = first.degree(), l2 = second.degree();
  if (l1 >= l2)
    return static_cast<std::size_t>(standard_position(first) * cartesian_count(l2) +
                                    standard_position(second));
  return static_cast<std::size_t>(standard_position(second) * cartesian_count(l1) + standard_position(first));
}

// Rows are independent of each other. For every product of the undifferentiated pair the three
// directions are formed from one raised and, where it exists, one lowered product; shell 0
// differentiates the first shell, any other value the second.
void plain_two_atom_assembly(ConstMatrixView blocks, MatrixView derivatives, int pair_type, int shell) {
  const int la = pair_angular[pair_type].la, lb = pair_angular[pair_type].lb;
  const int nb = cartesian_count(lb);
  // The lowered products follow the raised ones in the same row, so this count is their first
  // column. For a p-p pair with shell 0 it is 6 * 3 = 18.
  const int raised_products =
      shell == 0 ? cartesian_count(la + 1) * nb : cartesian_count(la) * cartesian_count(lb + 1);
  for (int ia = 0; ia < cartesian_count(la); ++ia)
    for (int ib = 0; ib < nb; ++ib) {
      const CartesianPowers a = standard_component(la, ia), b = standard_component(lb, ib);
      for (int x = 0; x < 3; ++x) {
        const CartesianPowers ra = shell == 0 ? shifted(a, x, 1) : a, rb = shell == 1 ? shifted(b, x, 1) : b;
        // The stored ratios belong to the raised components, not to a and b, so they are divided
        // out here and those of a and b are multiplied in only at the end.
        double value_factor = 1.0 / (ratio(ra) * ratio(rb));
        const int m = shell == 0 ? a[x] : b[x];
        for (std::size_t row = 0; row < blocks.rows(); ++row) {
          double value = blocks(row, product_column(ra, rb)) * value_factor;
          // With power zero there is no lowered component, and an s shell has no lowered block to
          // read. For xx differentiated along x, m is 2 and twice the bare x product is
          // subtracted.
          if (m > 0) {
            const CartesianPowers la_ = shell == 0 ? shifted(a, x, -1) : a,
                                  lb_ = shell == 1 ? shifted(b, x, -1) : b;
            value -= m * blocks(row, static_cast<std::size_t>(raised_products) + product_column(la_, lb_)) /
                     (ratio(la_) * ratio(lb_));
          }
          // Direction runs fastest, then the second shell, then the first: for p-p with ia 1, ib 2
          // and x 1 the column is 3 * (1 * 3 + 2) + 1 = 16.
          derivatives(row, static_cast<std::size_t>(3 * (ia * nb + ib) + x)) = value * ratio(a) * ratio(b);
        }
      }
    }
}

class ExchangeDerivatives : public testing::PairScratchUnitTest {};

TEST_F(ExchangeDerivatives, EveryCentreAgainstTheReference) {
  ClassMolecule m;
  for (int atom = 0; atom < 3; ++atom) {
    m.basis.add(atom, 0, {3.0, 0.6}, {0.5, 0.6});
    m.basis.add(atom, 1, {1.2, 0.4}, {0.6, 0.5});
    if (atom != 1) m.basis.add(atom, 2, {0.7}, {1.0});
  }
  m.centres = {{0.2, 0.1, -0.3}, {1.1, -0.9, 0.8}, {-0.8, 1.3, 0.4}};
  // Atoms 0 and 2 share a kind and therefore get identical shells above; atom 1, of the other
  // kind, goes without the d shell. Keep the two in step when changing either.
  m.kinds = {0, 1, 0};
  const std::vector<int> elements{6, 1, 7};
  const std::vector<ExchangeAtom> atoms =
      exchange_atoms(m.basis.blocks(), elements, m.kinds, m.centres, true);
  // One huge value in all 400 entries takes the cutoffs out of play; a primitive pair dropped here
  // would show up as a mismatch with the reference.
  PrimitivePairCutoffs cutoffs(2, 10);
  for (int e = 0; e < 2; ++e)
    for (int l = 0; l < 2; ++l)
      for (int u = 0; u < 10; ++u)
        for (int v = 0; v < 10; ++v) cutoffs(e, u, l, v) = 1e30;
  const ExchangeClassInput input{atoms, cutoffs, nullptr, {},       testing::table_boys(), 5.568327996831708,
                                 0,     2,       true,    3'000'000};
  const auto shells = m.shells();
  // Batches name a shell by its first function, so this maps back to the shell's index. Shells s,
  // p, d in a row give the keys 0, 1 and 4; at() throws on an index that starts no shell.
  std::map<int, std::size_t> shell_of_function;
  int function = 0;
  for (std::size_t shell = 0; shell < shells.size(); ++shell) {
    shell_of_function[function] = shell;
    function += shells[shell].functions();
  }
  // The length equals the last entry of input; change both together.
  std::vector<double> trunk(3'000'000);
  TrunkArena arena(trunk);
  int checked = 0;
  const CentreDerivativeConsumer check = [&](const IntegralBatch& b, QuartetShell centre) {
    const int ni = b.shape.sizes[0], nj = b.shape.sizes[1], nk = b.shape.sizes[2], nl = b.shape.sizes[3];
    const auto c = static_cast<std::size_t>(centre);
    const auto N = static_cast<std::size_t>(b.shape.quartets);
    for (std::size_t q = 0; q < N; ++q) {
      std::array<std::size_t, 4> s{};
      for (std::size_t x = 0; x < 4; ++x) s[x] = shell_of_function.at(b.first[x][q]);
      const auto d = reference::quartet_derivatives(shells[s[0]], shells[s[1]], shells[s[2]], shells[s[3]],
                                                    reference::table_boys(testing::table_boys()));
      const double weight = s[0] == s[2] && s[1] == s[3] ? 0.5 : 1.0;  // a triangle batch's own quartet
      // The tolerance scales with the quartet's largest derivative over all centres, so small
      // components are not held to their own size; the added 1e-14 covers quartets whose
      // derivatives all vanish.
      double largest = 0;
      for (const auto& v : d)
        for (double e : v) largest = std::max(largest, std::abs(e));
      for (int ia = 0; ia < ni; ++ia)
        for (int ib = 0; ib < nj; ++ib)
          for (int ic = 0; ic < nk; ++ic)
            for (int id = 0; id < nl; ++id)
              for (int x = 0; x < 3; ++x) {
                // The reference runs its first shell fastest, while the batch runs the second
                // shell fastest within each pair, hence separate indices for the two.
                const std::size_t ref = static_cast<std::size_t>(ia + ni * (ib + nj * (ic + nk * id)));
                const std::size_t bra = static_cast<std::size_t>(ib + nj * ia),
                                  ket = static_cast<std::size_t>(id + nl * ic);
                // Quartets run fastest. The direction sits inside the pair that is differentiated:
                // with N 1, 3 by 3 bra products, bra 4, ket 2 and x 2, a bra centre reads 2 + 12 +
                // 54 = 68 and a ket centre 4 + 9 * 8 = 76.
                const std::size_t at = c < 2 ? q + N * (static_cast<std::size_t>(x) + 3 * bra +
                                                        3 * static_cast<std::size_t>(ni * nj) * ket)
                                             : q + N * (bra + static_cast<std::size_t>(ni * nj) *
                                                                  (static_cast<std::size_t>(x) + 3 * ket));
                // A failure returns from this lambda only, so later batches are still compared,
                // but the failing quartet is not counted.
                ASSERT_NEAR(b.integrals[at], weight * d[3 * c + static_cast<std::size_t>(x)][ref],
                            1e-11 * largest + 1e-14)
                    << "types " << b.bra_type << " " << b.ket_type << " centre " << c << " x " << x;
              }
      ++checked;
    }
  };
  // With room for the sum of three centres' derivatives the ket's second shell comes first, its
  // first shell from the ket pair's translation, and the first shell's last, by translational
  // invariance; in a trunk one word short of that room every centre is raised and lowered, in order.
  for (bool tight : {false, true}) {
    SCOPED_TRACE(tight ? "every centre raised and lowered" : "shell i by translational invariance");
    checked = 0;
    std::vector<QuartetShell> order;
    const CentreDerivativeConsumer record = [&](const IntegralBatch& b, QuartetShell centre) {
      // Only the first four calls are kept, which the expected lists below take as the four
      // centres of the first batch.
      if (order.size() < 4) order.push_back(centre);
      check(b, centre);
    };
    ABAB(
        input, GTDABAB,
        [&](const ExchangeBatch& b) {
          if (!tight) return MKDABAB(b, input.boys, arena, plain_two_atom_assembly, record);
          // The batch is first built in a full-sized arena with a consumer that ignores the
          // results, just to learn its peak. The real run then gets one word less.
          std::vector<double> words(trunk.size());
          TrunkArena measure(words);
          MKDABAB(b, input.boys, measure, plain_two_atom_assembly, [](const IntegralBatch&, QuartetShell) {});
          // Must come before short_of_room is made, which takes its size from words; measure is
          // not used again afterwards.
          words.resize(measure.peak() - 1);
          TrunkArena short_of_room(words);
          MKDABAB(b, input.boys, short_of_room, plain_two_atom_assembly, record);
        },
        arena);
    using enum QuartetShell;
    EXPECT_EQ(order,
              tight ? (std::vector<QuartetShell>{i, j, k, l}) : (std::vector<QuartetShell>{l, k, j, i}));
    // Guards against a traversal that visits nothing and so passes without a comparison.
    EXPECT_GT(checked, 100);
    EXPECT_EQ(arena.used(), 0u);
  }
}

TEST(ExchangeDerivativeSizer, PairsWithAnFShellAreRefused) {
  KindPairUnit f;
  // A single f shell beside an s shell must be enough for the refusal, which has to come from the
  // sizer itself, before anything is built.
  f.kinds = {ShellKind::f, ShellKind::s};
  f.atom_pairs = 1;
  EXPECT_FATAL(GTDABAB(ExchangeClass{f, f, 1, 1}, testing::table_boys(), 3'000'000));
}

TEST(ShiftedTermLists, EveryTermAndTheHeaderMoveByTheOffsets) {
  const std::span<const TermTuple> ps = two_centre_terms(1);
  // The offsets apply to nb, na and k in that order, so here na must stay as it was.
  const ShiftedTerms raised = SETPNB(ps, {1, 0, 2});
  ASSERT_EQ(raised.size(), ps.size());
  for (std::size_t k = 0; k < ps.size(); ++k)
    EXPECT_EQ(raised[k], (TermTuple{ps[k].t, ps[k].nb + 1, ps[k].na, ps[k].k + 2})) << k;
  const TermPowerLimits own = term_power_limits(ps);
  EXPECT_EQ(raised.header().first, own.first + 1);
  EXPECT_EQ(raised.header().second, own.second);
  // The sum limit follows the third offset alone: it grows by 2, not by the 1 + 0 of the other
  // two.
  EXPECT_EQ(raised.header().sum, own.sum + 2);
  // An empty list moves only the header it was given.
  const ShiftedTerms empty = SETPNB({}, TermPowerLimits{0, 0, 3}, {0, 1, 1});
  // Without terms there is nothing to derive limits from, so they come from the argument: 0 + 0, 0
  // + 1 and 3 + 1.
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.header().first, 0);
  EXPECT_EQ(empty.header().second, 1);
  EXPECT_EQ(empty.header().sum, 4);
}

}  // namespace
}  // namespace torvex
