#include "two_electron/pairs/one_centre_density.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/output_capture.hpp"
#include "support/random_values.hpp"
#include "two_electron/pairs/pair_fixture.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"

namespace torvex {
namespace {

using testing::PairBasisFixture;

using testing::random_values;

// The Cartesian products of a one-centre pair from its Hermite blocks H, by the transfer itself
// (ss and ps have nothing to transfer: the products are the blocks).
std::vector<double> forward(int type, const std::vector<double>& H) {
  if (type <= 1) return H;
  std::vector<double> a(H), b(225, 0.0);
  const std::vector<double> v(3, 0.0);
  TRNSFM(MatrixView(a.data(), 1, a.size()), MatrixView(b.data(), 1, b.size()), type, PairCentres::one,
         ConstMatrixView(v.data(), 1, 3));
  b.resize(static_cast<std::size_t>(pair_cart_count[static_cast<std::size_t>(type)]));
  return b;
}

// For any Hermite blocks H of a pair: sum_t rho_t H_t = 2 sum over the products of D times the
// transferred products, the density block as stored (not symmetrised).
TEST(OneCentreDensity, TransposeOfTheTransferOnEveryAtom) {
  PairBasisFixture fx;
  for (int atom = 0; atom < 2; ++atom) {
    fx.add(atom, 0, {3.0, 0.5}, {0.4, 0.6});
    fx.add(atom, 1, {1.0}, {1.0});
    fx.add(atom, 2, {0.8}, {1.0});
  }
  const PairBasis basis = fx.basis({0, 0});
  const AtomPairLists lists = ATPR(basis);
  const int m = 10;
  const std::vector<double> blocks = random_values(static_cast<std::size_t>(m * m * 2), 5);
  const std::vector<std::int32_t> offsets{0, 10};
  const std::vector<double> rho = ZTRNSFMAA(lists, basis, {blocks, m, offsets});
  ASSERT_EQ(rho.size(), static_cast<std::size_t>(lists.pair_hermite_total));
  const KindPairs& k = lists.kinds[0];
  unsigned seed = 40;
  for (std::size_t atom = 0; atom < 2; ++atom)
    for (std::size_t ip = 0; ip < k.pairs.size(); ++ip) {
      const int type = k.pairs[ip].type;
      const auto h = static_cast<std::size_t>(pair_hermite_1c_count[static_cast<std::size_t>(type)]);
      const std::vector<double> H = random_values(h, seed++);
      const std::vector<double> products = forward(type, H);
      const int nb = cartesian_count(pair_angular[static_cast<std::size_t>(type)].lb);
      const int r0 = k.atom_pair_first_function[atom][ip][0] - offsets[atom];
      const int c0 = k.atom_pair_first_function[atom][ip][1] - offsets[atom];
      double through_products = 0, through_rho = 0;
      for (std::size_t p = 0; p < products.size(); ++p) {
        const int a = static_cast<int>(p) / nb, b = static_cast<int>(p) % nb;
        through_products +=
            2 * products[p] * blocks[static_cast<std::size_t>(r0 + a + m * (c0 + b)) + 100 * atom];
      }
      for (std::size_t t = 0; t < h; ++t)
        through_rho += H[t] * rho[static_cast<std::size_t>(k.atom_pair_hermite_offset[atom][ip]) + t];
      EXPECT_NEAR(through_rho, through_products, 1e-13 * std::max(1.0, std::abs(through_products)))
          << "atom " << atom << " pair " << ip << " type " << type;
    }
  // An ss pair: the single component 2 D(r0, c0).
  EXPECT_EQ(rho[static_cast<std::size_t>(k.atom_pair_hermite_offset[1][0])], 2 * blocks[100]);
}

// Two kinds that share some pair types: every word of the array is written, each block pair of
// each atom with the fold of its own atom block.
TEST(OneCentreDensity, EveryBlockPairOfEveryKindIsFolded) {
  PairBasisFixture fx;
  for (int atom : {0, 2}) {  // kind 0: s, p, d
    fx.add(atom, 0, {2.0}, {1.0});
    fx.add(atom, 1, {1.0}, {1.0});
    fx.add(atom, 2, {0.8}, {1.0});
  }
  fx.add(1, 0, {1.5}, {1.0});  // kind 1: s, d
  fx.add(1, 2, {0.6}, {1.0});
  const PairBasis basis = fx.basis({0, 1, 0});
  const AtomPairLists lists = ATPR(basis);
  const int m = 10;
  const std::vector<double> blocks = random_values(static_cast<std::size_t>(m * m * 3), 9);
  const std::vector<std::int32_t> offsets{0, 10, 17};
  std::vector<double> rho(static_cast<std::size_t>(lists.pair_hermite_total), std::nan(""));
  TRNSFMAADEN(lists, basis, {blocks, m, offsets}, rho);
  for (std::size_t w = 0; w < rho.size(); ++w) EXPECT_FALSE(std::isnan(rho[w])) << "word " << w;
  for (std::size_t kind = 0; kind < 2; ++kind) {
    const KindPairs& k = lists.kinds[kind];
    for (std::size_t i = 0; i < basis.kinds[kind].atoms.size(); ++i) {
      const int atom = basis.kinds[kind].atoms[i];
      const int offset = offsets[static_cast<std::size_t>(atom)];
      for (std::size_t ip = 0; ip < k.pairs.size(); ++ip) {
        const int type = k.pairs[ip].type;
        std::vector<double> expected(
            static_cast<std::size_t>(pair_hermite_1c_count[static_cast<std::size_t>(type)]));
        FOLDAA(TRNSAA(type), type, k.atom_pair_first_function[i][ip][0] - offset,
               k.atom_pair_first_function[i][ip][1] - offset,
               blocks.data() + static_cast<std::size_t>(m * m * atom), m, expected);
        for (std::size_t t = 0; t < expected.size(); ++t)
          EXPECT_EQ(rho[static_cast<std::size_t>(k.atom_pair_hermite_offset[i][ip]) + t], expected[t])
              << "atom " << atom << " pair " << ip;
      }
    }
  }
  EXPECT_EQ(ZTRNSFMAA(lists, basis, {blocks, m, offsets}), rho);
}

class OneCentreDensityFailures : public testing::OutputTest {};

TEST_F(OneCentreDensityFailures, PairTypesBeyondDdAreRefused) {
  EXPECT_NE(fatal_output([] { TRNSAA(6); }).find("Code in llb >2 in recur"), std::string::npos);
}

// A map entry without a product is refused before any density element is read.
TEST_F(OneCentreDensityFailures, AnEntryWithoutAProductIsRefusedOnTheLog) {
  OneCentreDensityMap map = TRNSAA(2);
  map.product[1] = 0;  // the second component's first entry
  const std::vector<double> block(9, 1.0);
  std::vector<double> result(7);
  fatal_output([&] { FOLDAA(map, 2, 0, 0, block.data(), 3, result); });
  EXPECT_NE(read_file("fort.0").find("ZERO IBCO IN FOLDAA"), std::string::npos);
}

}  // namespace
}  // namespace torvex
