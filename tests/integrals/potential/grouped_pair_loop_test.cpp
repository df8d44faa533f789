#include "integrals/potential/grouped_pair_loop.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "potential_fixture.hpp"

namespace torvex::test {
namespace {

/// An atom with the basis blocks s, p, sp and d and the derivative set that DERIV1 makes of them:
/// s -> p; p -> s, d; sp -> sp, d; d -> p, f, each with its source's exponents (coefficients
/// 2a c for l + 1 and -c for l - 1).
TestAtom atom_with_derivatives(int index, std::array<double, 3> centre) {
  const std::vector<double> s_exp = {5.2, 1.3, 0.31}, p_exp = {2.4, 0.45}, sp_exp = {3.1, 0.8, 0.22},
                            d_exp = {1.7, 0.5};
  const auto up = [](const std::vector<double>& exponents, const std::vector<double>& c) {
    std::vector<double> raised;
    for (std::size_t k = 0; k < c.size(); ++k) raised.push_back(2 * exponents[k] * c[k]);
    return raised;
  };
  const auto down = [](std::vector<double> c) {
    for (double& x : c) x = -x;
    return c;
  };
  const std::vector<double> s_c = {0.15, 0.55, 0.45}, p_c = {0.4, 0.7}, sp_s = {-0.1, 0.6, 0.5},
                            sp_p = {0.3, 0.5, 0.35}, d_c = {0.6, 0.5};
  TestAtom a =
      make_atom(index, centre,
                {make_block(0, s_exp, s_c), make_block(1, p_exp, p_c), make_block(0, sp_exp, sp_s, sp_p),
                 make_block(2, d_exp, d_c),
                 // the derivative set
                 make_block(1, s_exp, up(s_exp, s_c)), make_block(0, p_exp, down(p_c)),
                 make_block(2, p_exp, up(p_exp, p_c)), make_block(0, sp_exp, down(sp_p), up(sp_exp, sp_s)),
                 make_block(2, sp_exp, up(sp_exp, sp_p)), make_block(1, d_exp, down(d_c)),
                 make_block(3, d_exp, up(d_exp, d_c))});
  return a;
}

constexpr int basis_blocks = 4;

TEST(ExponentGroups, BlocksWithTheSameExponentsFormOneGroupInBlockOrder) {
  const TestAtom a = atom_with_derivatives(0, {0, 0, 0});
  const ExponentGroups groups = exponent_groups(a.blocks);
  EXPECT_EQ(groups.blocks, (std::vector<int>{0, 4, 1, 5, 6, 2, 7, 8, 3, 9, 10}));
  EXPECT_EQ(groups.begin, (std::vector<int>{0, 2, 5, 8, 11}));
}

/// An atom with the basis blocks s, s' (the exponents of s, other coefficients, as a general
/// contraction gives), p, sp, d and f, the one-primitive s, sp, p and d of a split-valence basis
/// with polarisation, and the derivative set made of them in DERIV1's order, the lower l first:
/// s -> p; p -> s, d; sp -> sp, d; d -> p, f; f -> d, g (coefficients 2a c for l + 1, -c for
/// l - 1; the sp block's derivative sp has -c_p for its s part, 2a c_s for its p).
TestAtom atom_up_to_f(int index, std::array<double, 3> centre) {
  struct Raw {
    int l;
    std::vector<double> exponents, c, c_p;
  };
  const std::vector<Raw> basis = {{0, {5.2, 1.3, 0.31}, {0.15, 0.55, 0.45}, {}},
                                  {0, {5.2, 1.3, 0.31}, {-0.3, 0.2, 0.9}, {}},
                                  {1, {2.4, 0.45}, {0.4, 0.7}, {}},
                                  {0, {3.1, 0.8, 0.22}, {-0.1, 0.6, 0.5}, {0.3, 0.5, 0.35}},
                                  {2, {1.7, 0.5}, {0.6, 0.5}, {}},
                                  {3, {1.1, 0.35}, {0.7, 0.4}, {}},
                                  {0, {0.16}, {0.19}, {}},
                                  {0, {0.27}, {0.36}, {0.28}},
                                  {1, {1.1}, {1.4}, {}},
                                  {2, {0.8}, {1.1}, {}}};
  const auto up = [](const Raw& r, const std::vector<double>& c) {
    std::vector<double> raised;
    for (std::size_t k = 0; k < c.size(); ++k) raised.push_back(2 * r.exponents[k] * c[k]);
    return raised;
  };
  const auto down = [](std::vector<double> c) {
    for (double& x : c) x = -x;
    return c;
  };
  std::vector<OwnedBlock> blocks;
  for (const Raw& r : basis) blocks.push_back(make_block(r.l, r.exponents, r.c, r.c_p));
  for (const Raw& r : basis) {
    if (!r.c_p.empty()) {
      blocks.push_back(make_block(0, r.exponents, down(r.c_p), up(r, r.c)));
      blocks.push_back(make_block(2, r.exponents, up(r, r.c_p)));
      continue;
    }
    if (r.l > 0) blocks.push_back(make_block(r.l - 1, r.exponents, down(r.c)));
    blocks.push_back(make_block(r.l + 1, r.exponents, up(r, r.c)));
  }
  return make_atom(index, centre, std::move(blocks));
}

constexpr int basis_up_to_f = 10;

// The grouped loop computes the block pairs of the ordinary loop, no others, with the same
// integrals: every l up to f with their derivative blocks (up to g), sp included, on one centre and
// two, with the point runs of the grid (mode 0) over points near the atoms and far from them (the
// far-range Boys form, and a cloud where every pair takes it at every point), with a screen that
// leaves pairs out and one that cuts the primitive-pair lists of one exponent pair differently,
// block pair by block pair (the density weighted pair scale), so that one group holds several
// lists; lists of one primitive pair and of several, over 101 points, so that the point loops end
// on partial stretches. The weights come in after the recursion instead of before it: the sums
// differ by rounding alone, a few ulp of the largest term, far below 1e-12 of the block pair's
// largest integral.
TEST(GroupedPairs, GiveTheOrdinaryLoopsIntegrals) {
  const TestAtom a = atom_up_to_f(0, {0.1, -0.2, 0.3});
  const TestAtom b = atom_up_to_f(1, {1.1, 0.7, -0.9});
  PotentialRig rig{{&a, &b}};
  AtomShells i = a.shells(), j = b.shells();
  i.basis_blocks = j.basis_blocks = basis_up_to_f;
  const int blocks = i.block_count(), derivatives = blocks - basis_up_to_f;
  const double r2 = std::pow(a.centre[0] - b.centre[0], 2) + std::pow(a.centre[1] - b.centre[1], 2) +
                    std::pow(a.centre[2] - b.centre[2], 2);
  const ExponentGroups groups_i = exponent_groups(a.blocks), groups_j = exponent_groups(b.blocks);
  // Density maxima of 1e-3 to 1e3 over the block pairs, for the density-weighted pair scale.
  std::vector<double> density(std::size_t{max_blocks_per_atom} * max_blocks_per_atom);
  for (std::size_t k = 0; k < density.size(); ++k)
    density[k] = std::pow(10.0, static_cast<double>(k % 7) - 3.0);
  rig.grid.density_max = density;
  struct Screen {
    const char* name;
    double pair_cutoff;
    int pair_scale_mode;
  };
  // Points around the atoms and on them, and a cloud 24 to 36 bohr away, where every primitive
  // pair (p >= 0.32) lies in the far range at every point.
  struct Cloud {
    const char* name;
    double spread, shift;
  };
  const Cloud clouds[] = {{"near", 3.0, 0.0}, {"wide", 25.0, 0.0}, {"far", 6.0, 30.0}};
  SharedList shared;
  for (const Screen screen :
       {Screen{"every pair", 1e-14, 0}, Screen{"loose", 3.0, 0}, Screen{"density weighted", 1e-3, 1}})
    for (const Cloud cloud : clouds)
      for (const bool one_centre : {false, true}) {
        SCOPED_TRACE(std::string(screen.name) + (one_centre ? ", one centre, " : ", two centres, ") +
                     cloud.name);
        rig.settings.pair_cutoff = screen.pair_cutoff;
        rig.grid.pair_scale_mode = screen.pair_scale_mode;
        auto points = scattered_points(101, cloud.spread, 11);
        for (auto& point : points) point[0] += cloud.shift;
        if (cloud.shift == 0.0) {
          points[0] = a.centre;
          points[1] = b.centre;
        }
        const PointBatch batch = make_batch(points, 8);
        rig.distances = batch_distances(batch, std::vector<Point>{a.centre, b.centre});
        const AtomShells& second = one_centre ? i : j;
        if (one_centre)
          NAIAT(i, rig.call(batch, 0));
        else
          NAIMF(i, j, r2, rig.call(batch, 0));
        const BlockPairColumns plain = rig.scratch->columns;
        const std::vector<double> plain_ints = rig.ints;
        std::fill(rig.ints.begin(), rig.ints.end(), std::nan(""));
        if (one_centre) {
          OneCentreScreening screening;
          grouped_pairs<true>(i, i, 0.0, rig.call(batch, 0), screening, groups_i, groups_i, shared);
        } else {
          MolecularFrameScreening screening;
          grouped_pairs<false>(i, j, r2, rig.call(batch, 0), screening, groups_i, groups_j, shared);
        }
        int compared = 0;
        for (int bi = 0; bi < blocks; ++bi)
          for (int bj = 0; bj < second.block_count(); ++bj) {
            const int column = rig.scratch->columns(bi, bj);
            if (plain(bi, bj) == BlockPairColumns::not_computed) {
              EXPECT_EQ(column, BlockPairColumns::not_computed) << bi << "," << bj;
              continue;
            }
            ASSERT_NE(column, BlockPairColumns::not_computed) << bi << "," << bj;
            const int n = i.blocks[bi].type * second.blocks[bj].type;
            auto at = [&](const std::vector<double>& ints, int first, int c, int k) {
              return ints[static_cast<std::size_t>(batch_points * (first + c) + k)];
            };
            double largest = 0.0;
            for (int c = 0; c < n; ++c)
              for (int k = 0; k < batch.count; ++k)
                largest = std::max(largest, std::abs(at(plain_ints, plain(bi, bj), c, k)));
            for (int c = 0; c < n; ++c)
              for (int k = 0; k < batch.count; ++k)
                ASSERT_NEAR(at(rig.ints, column, c, k), at(plain_ints, plain(bi, bj), c, k), 1e-12 * largest)
                    << "blocks " << bi << "," << bj << " column " << c << " point " << k;
            ++compared;
          }
        // Every pair but two derivative blocks, the lower triangle at one centre (which takes
        // every primitive pair); at two centres the loose cut-off leaves some out.
        if (one_centre)
          EXPECT_EQ(compared, basis_up_to_f * (basis_up_to_f + 1) / 2 + derivatives * basis_up_to_f);
        else if (screen.pair_cutoff < 1e-10)
          EXPECT_EQ(compared, blocks * blocks - derivatives * derivatives);
        else
          EXPECT_LT(compared, blocks * blocks - derivatives * derivatives);
      }
}

}  // namespace
}  // namespace torvex::test
