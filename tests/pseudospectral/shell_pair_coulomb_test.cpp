/*
 * Checks the steps of the Coulomb work on a pair of shells: the pair density from orbital
 * coefficients, the adding of a projected block into a packed row, and the loop that joins both
 * directions on the grid. In that loop, densities times integrals build potential columns, while
 * fitted-density columns times the same integrals give the projected blocks passed to the store
 * callback. The callbacks serve made-up closed formulas, so the expected sums can be written out
 * directly. JGUTS and its one-density form JGUTSOP get the same inputs and must agree exactly.
 */
#include "pseudospectral/shell_pair_coulomb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace torvex {
namespace {

TEST(ShellPairCoulomb, PairDensityOfOneOrbitalCarriesTheOffDiagonalFactor) {
  const std::vector<double> ca{0.5, -0.25, 0.125}, cb{2.0, -1.0};
  const OrbitalShellPair now{ca, cb, 0.5, 2.0};
  // The 7.0 is a marker: an element that FLYDEN failed to write would keep it.
  std::vector<double> d(6, 7.0);
  EXPECT_FALSE(FLYDEN(false, 3, 2, now, nullptr, 1e-6, d));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(d[x + 3 * y], 2.0 * ca[x] * cb[y]);

  EXPECT_FALSE(FLYDEN(true, 3, 2, now, nullptr, 1e-6, d));
  // Element 4 is x = 1, y = 1 in column order (1 + 3 * 1). Its value is now 0.25, where the call
  // before gave 0.5.
  EXPECT_EQ(d[4], ca[1] * cb[1]);  // the diagonal shell pair of an atom: factor 1

  // Below the screen the block is left as it was and reported negligible.
  std::vector<double> untouched(6, 7.0);
  // The last two members of the pair are the sizes used for screening: 1e-4 * 1e-3 = 1e-7 lies
  // under the cut-off 1e-6, although the coefficients themselves are large.
  EXPECT_TRUE(FLYDEN(false, 3, 2, {ca, cb, 1e-4, 1e-3}, nullptr, 1e-6, untouched));
  EXPECT_EQ(untouched, std::vector<double>(6, 7.0));

  // Written but every element at most the cut-off: negligible.
  const std::vector<double> tiny_a{1e-4, 1e-4, 1e-4}, tiny_b{1e-3, 1e-3};
  // The sizes given here are larger than the coefficients, so the product 1e-3 * 1e-3 does not
  // stop the block at the screen. The elements come out as 1e-4 * 1e-3 = 1e-7, and the result is
  // judged negligible only after it has been written.
  EXPECT_TRUE(FLYDEN(true, 3, 2, {tiny_a, tiny_b, 1e-3, 1e-3}, nullptr, 1e-6, d));
  EXPECT_DOUBLE_EQ(d[0], 1e-7);

  // Incremental: the difference of the two orbital sets, screened by either; equal sets cancel.
  const OrbitalShellPair below{ca, cb, 1e-4, 1e-3};
  // The current pair alone would be screened out at 1e-7, but the older one has 0.5 * 2.0 = 1, so
  // the block is formed. The zeros prove that it was written, since d held 1e-7 before.
  EXPECT_TRUE(FLYDEN(false, 3, 2, below, &now, 1e-6, d));
  EXPECT_EQ(d, std::vector<double>(6, 0.0));
  const std::vector<double> old_a{0.5, -0.25, 0.0};
  const OrbitalShellPair old{old_a, cb, 0.5, 2.0};
  // Only the third coefficient of a differs from the old set, so only row x = 2 survives: d[2] = 2
  // * 0.125 * 2.0 = 0.5.
  EXPECT_FALSE(FLYDEN(false, 3, 2, now, &old, 1e-6, d));
  EXPECT_EQ(d[2], 2.0 * ca[2] * cb[0]);
  EXPECT_EQ(d[0], 0.0);
}

TEST(ShellPairCoulomb, ProjectedBlockEntersTheRowOnceOrTwice) {
  struct Case {
    int sb_s, sb_t;
    bool diagonal;
    double times;
  };
  const std::vector<double> x{1.0, -2.0, 0.5};
  // The block counts twice when sb_s equals sb_t off the diagonal, and once otherwise. The row
  // starts at 1.0 so that adding can be told from overwriting: for x = -2 the element becomes -3
  // when doubled and -1 when not.
  for (const Case& c : {Case{0, 0, false, 2}, Case{0, 0, true, 1}, Case{1, 0, false, 1}, Case{0, 1, false, 1},
                        Case{2, 2, false, 2}}) {
    std::vector<double> row(8, 1.0);
    JCOPY(row, 3, c.sb_s, c.sb_t, c.diagonal, x);
    EXPECT_EQ(row[3], 1.0) << "the leading word";
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(row[4 + k], 1.0 + c.times * x[k]) << c.sb_s << c.sb_t;
    // The word just past the block must stay as it was, which catches a copy that runs one element
    // too far.
    EXPECT_EQ(row[7], 1.0);
  }
}

// The Coulomb pair loop against its sums written out, on two atoms a (an s and a p block) and b
// (two s blocks), with integrals, densities and fitted-density columns that are made up.
TEST(ShellPairCoulomb, PairLoopFormsPotentialsByNearFieldLevelAndProjectsAbovePass) {
  constexpr int npts = 6;
  // Every block has level 2. Pass 1 therefore expects projected blocks and pass 2 expects none,
  // while the potentials are expected in both.
  const std::vector<int> functions_a{1, 3}, functions_b{1, 1}, levels{2, 2}, no_flags{0, 0};
  const auto integral = [](int s, int t, std::size_t g, std::size_t k) {
    return std::cos(0.3 * g + 0.7 * k + s - 0.5 * t);
  };
  const auto density = [](int s, int t, std::size_t k) { return 0.25 * s - 0.5 * t + 0.125 * k; };
  const auto fitted = [](int kind, std::size_t g) { return std::sin(0.4 * g + kind); };
  // Set against the limits 0.1 and 0.3 used below, 0.5 gives level 2, 0.2 gives level 1 and 0.05
  // gives level 0. The cases with jcor 0 see the same overlaps and still expect level 0 for every
  // pair.
  const std::map<std::pair<int, int>, double> overlaps{
      {{1, 1}, 0.5}, {{1, 2}, 0.2}, {{2, 1}, 0.05}, {{2, 2}, 0.2}};

  struct Case {
    const char* name;
    int jcor, pass;
    bool gradient;
    // expected near-field level of (s, t), and whether the pair is projected
    std::map<std::pair<int, int>, int> sel;
    bool projected;
  };
  const std::map<std::pair<int, int>, int> plain{{{1, 1}, 0}, {{1, 2}, 0}, {{2, 1}, 0}, {{2, 2}, 0}};
  for (const Case& c : {Case{"jcor 0, pass 1", 0, 1, false, plain, true},
                        Case{"jcor 0, pass 2: no projection", 0, 2, false, plain, false},
                        Case{"jcor 4: levels by overlap",
                             4,
                             1,
                             false,
                             {{{1, 1}, 2}, {{1, 2}, 1}, {{2, 1}, 0}, {{2, 2}, 1}},
                             true},
                        Case{"gradient: basis pairs not projected", 0, 1, true, plain, false}}) {
    SCOPED_TRACE(c.name);
    BlockMemory memory(64, 2, 2), one_density(64, 2, 2);
    constexpr int kJ = 41, kD = 51;
    // Each level has its own fitted column with different values, so a pair projected with the
    // wrong level's column gives a wrong block. The second memory holds density 2 only.
    for (int sel = 0; sel <= 2; ++sel)
      for (auto [m, ih] : {std::pair{&memory, 1}, std::pair{&one_density, 2}}) {
        const MatrixView w = m->NEWBLK(ih, 1, kD + sel, 1, npts, false);
        for (std::size_t g = 0; g < npts; ++g) w(g, 0) = fitted(kD + sel, g);
      }
    // The store callback captures this by reference, so changing it before the JGUTSOP calls also
    // changes the density number that the callback expects.
    int density_slot = 1;
    // These keep every returned block alive for the whole case. When the outer vector grows it
    // moves the inner vectors without moving their buffers, so views and spans handed out earlier
    // stay valid.
    std::vector<std::vector<double>> integrals, densities;
    std::map<std::pair<int, int>, std::vector<double>> stored;
    int rotations = 0;
    CoulombPairInputs in{
        .a = {1, functions_a, levels, 2},
        .b = {2, functions_b, levels, 2},
        .potentials =
            [&](int s, int t) {
              // The functions of a alone set the size, because each block of b has a single
              // function.
              const std::size_t n = to_size(functions_a[to_size(s - 1)]);
              integrals.emplace_back(block_rows * n);
              for (std::size_t k = 0; k < n; ++k)
                for (std::size_t g = 0; g < npts; ++g)
                  integrals.back()[g + block_rows * k] = integral(s, t, g, k);
              return ConstMatrixView(integrals.back().data(), npts, n, block_rows);
            },
        .pair_density =
            [&](int s, int t) {
              densities.emplace_back(to_size(functions_a[to_size(s - 1)]));
              for (std::size_t k = 0; k < densities.back().size(); ++k)
                densities.back()[k] = density(s, t, k);
              return std::span<const double>(densities.back());
            },
        .orbital_density = {},
        .overlap =
            [&](int s, int t) {
              return overlaps.at({s, t});
            },
        .angular_a = no_flags,
        .angular_b = no_flags,
        .to_molecular_frame = [&](MatrixView) { ++rotations; },
        .store =
            [&](int ih, int s, int t, std::span<const double> x) {
              EXPECT_EQ(ih, density_slot);
              // Assigning replaces the block of the earlier run, so the projected blocks are
              // compared with a single sum, unlike the potentials, which carry a factor of 2 for
              // the two runs.
              stored[{s, t}].assign(x.begin(), x.end());
            },
    };
    const CoulombPairSettings settings{.nham = 1,
                                       .jcor = c.jcor,
                                       .gvb = false,
                                       .gradient = c.gradient,
                                       .first_pair = 0.1,
                                       .second_pair = 0.3};
    JGUTS(memory, in, settings, c.pass, npts, kJ, kD);
    JGUTS(memory, in, settings, c.pass, npts, kJ, kD);  // twice: the potential columns accumulate

    // The one-density form: density 2 alone, the GVB switch not looked at.
    density_slot = 2;
    // The map is copied and emptied so that the comparison below sees only what JGUTSOP stores,
    // not blocks left over from JGUTS.
    const auto stored_by_both = stored;
    stored.clear();
    CoulombPairSettings one = settings;
    one.gvb = true;
    JGUTSOP(one_density, in, one, c.pass, npts, kJ, kD, 2);
    JGUTSOP(one_density, in, one, c.pass, npts, kJ, kD, 2);
    EXPECT_EQ(stored, stored_by_both);
    for (int sel = 0; sel <= 2; ++sel) {
      const ConstMatrixView both = memory.find(1, 1, kJ + sel, 1, npts);
      const ConstMatrixView alone = one_density.find(2, 1, kJ + sel, 1, npts);
      ASSERT_EQ(alone.columns(), both.columns());
      for (std::size_t g = 0; g < alone.columns() * npts; ++g) EXPECT_EQ(alone(g, 0), both(g, 0));
      EXPECT_FALSE(one_density.has(1, 1, kJ + sel));
    }

    for (int sel = 0; sel <= 2; ++sel) {
      std::vector<double> u(npts, 0.0);
      bool any = false;
      for (const auto& [pair, level] : c.sel) {
        if (level != sel) continue;
        any = true;
        for (std::size_t g = 0; g < npts; ++g)
          for (std::size_t k = 0; k < to_size(functions_a[to_size(pair.first - 1)]); ++k)
            u[g] += 2.0 * density(pair.first, pair.second, k) * integral(pair.first, pair.second, g, k);
      }
      const ConstMatrixView column = memory.find(1, 1, kJ + sel, 1, npts);
      // A level that no pair falls on must have no potential column at all, rather than a column
      // of zeros. With jcor 0 only level 0 has one.
      ASSERT_EQ(column.columns() > 0, any) << sel;
      for (std::size_t g = 0; any && g < npts; ++g) EXPECT_NEAR(column(g, 0), u[g], 1e-13) << sel;
    }
    ASSERT_EQ(stored.size(), c.projected ? 4u : 0u);
    EXPECT_EQ(rotations, c.projected ? 16 : 0);  // every pair is on two atoms; two runs of each form
    for (const auto& [pair, x] : stored)
      for (std::size_t k = 0; k < x.size(); ++k) {
        double expected = 0;
        for (std::size_t g = 0; g < npts; ++g)
          expected += fitted(kD + c.sel.at(pair), g) * integral(pair.first, pair.second, g, k);
        EXPECT_NEAR(x[k], expected, 1e-13);
      }
  }
}

}  // namespace
}  // namespace torvex
