/*
 * Runs the same grid blocks and densities through a reference build and six pair loops, then
 * compares their J and K element by element. Densities owns the inputs and the four result
 * matrices and hands them to a build as slots, so a run's results appear in its own object. The
 * reference takes add_block; a loop goes either through run_image or through explicit steps from
 * begin_task to end_task, with the pair loop between the density products and the final products.
 * A separate test checks that two exchange drivers stop the run when asked to merge a Coulomb
 * potential.
 */
#include "pseudospectral/scf_side/atom_pair_loops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "integrals/potential/potential_fixture.hpp"
#include "pseudospectral/grid_test_molecule.hpp"
#include "pseudospectral/pair_potentials.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "support/random_values.hpp"

// The atom-by-atom pair loops against the live loop of the same build, on arbitrary points,
// weights and a Q that is not w R: each atom visited against every atom, its exchange
// intermediates finished and contracted before the next atom, must give the J and K of every
// density that one pass over the atom pairs gives, also where the corrected quartets' share is
// left out. A one-orbital density c c^T taking its exchange from the orbital's values must agree
// with the same density taken by its density products.
namespace torvex {
namespace {

using test::DistortedQ;
using testing::random_values;
using Molecule = test::GridTestMolecule;

/// The densities of a run: a symmetric one and the one-orbital density c c^T, with J and K of
/// each (K where asked).
struct Densities {
  static constexpr std::size_t n = Molecule::functions;
  std::vector<double> d1, orbital, d2;
  // In order: J and K of d1, then J and K of d2. A K that was not asked for is never handed to a
  // build, so it stays zero in both runs and the comparison still holds.
  std::vector<std::vector<double>> out = std::vector<std::vector<double>>(4, std::vector<double>(n* n, 0.0));
  // The fixed seeds give separate objects the same numbers, which is what lets the results of two
  // runs be compared.
  Densities() : d1(random_values(n * n, 5)), orbital(random_values(n, 7)), d2(n * n) {
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) {
        d2[i + n * j] = orbital[i] * orbital[j];
        // Copies the lower triangle onto the upper one. The entries read have a row index above
        // their column index and are never written here.
        if (i < j) d1[i + n * j] = d1[j + n * i];
      }
  }
  // The views point into this object's vectors, so it must outlive the build that uses them. An
  // empty exchange view means no K for that density.
  std::vector<GridJkSlot> slots(bool first_exchange, bool second_exchange) {
    const auto view = [](std::vector<double>& v) { return MatrixView(v.data(), n, n); };
    std::vector<GridJkSlot> s(2);
    s[0] = {.density = ConstMatrixView(d1.data(), n, n),
            .hamiltonian = 1,
            .kind_offset = 0,
            .coulomb = view(out[0]),
            .exchange = first_exchange ? view(out[1]) : MatrixView(),
            .coulomb_weights = {},
            .coulomb_gradient = nullptr,
            .exchange_weights = {},
            .exchange_gradient = nullptr};
    s[1] = s[0];
    s[1].density = ConstMatrixView(d2.data(), n, n);
    s[1].hamiltonian = 2;
    s[1].kind_offset = 1;
    s[1].coulomb = view(out[2]);
    s[1].exchange = second_exchange ? view(out[3]) : MatrixView();
    return s;
  }
};

TEST(AtomPairLoops, EveryLoopGivesTheJAndKOfTheLiveLoop) {
  const test::GridTestSetup setup;
  const std::vector<AtomShells>& shells = setup.shells;
  const test::PotentialRig& rig = setup.rig;
  const GridBasisSet& basis = setup.basis;
  const std::vector<GridBlockRecord> blocks = test::random_grid_blocks(43, false);
  constexpr int natoms = 3;

  GridCorrectionSets corrected = test::spread_correction_sets();
  struct Case {
    const char* name;
    JkLevels levels;
    std::vector<std::vector<int>> block_sets;
    bool first_exchange, second_exchange;
  };
  const std::vector<Case> cases = {
      {"levels (0, 0)", {0, 0, 0}, {{0, 0, 0}, {0, 0}, {0, 0}}, true, true},
      {"levels (0, 0), sets mixed within atoms", {0, 0, 0}, {{2, 0, 1}, {1, 0}, {0, 2}}, true, true},
      {"levels (1, 1), the first density without K", {1, 1, 0}, {{0, 0, 0}, {1, 1}, {0, 0}}, false, true},
      {"levels (5, 2), sets mixed within atoms", {5, 2, 0}, {{2, 0, 1}, {1, 0}, {0, 2}}, true, true},
      {"levels (5, 2), J alone", {5, 2, 0}, {{0, 0, 0}, {0, 0}, {0, 0}}, false, false},
  };
  enum class Loop { vorna1, vorna1big, vornaop, vornaopbig, vorna2, vorna2big_densities };
  const struct {
    const char* name;
    Loop loop;
  } loops[] = {{"each pair once by its drivers, the Coulomb terms density by density", Loop::vorna1},
               {"VORNA1BIG", Loop::vorna1big},
               {"VORNAOP", Loop::vornaop},
               {"VORNAOPBIG", Loop::vornaopbig},
               {"VORNA2, the second density by its orbital", Loop::vorna2},
               {"VORNA2BIG, both by their density products", Loop::vorna2big_densities}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridCorrectionSets sets = corrected;
    sets.levels = c.levels;
    // Makes the potentials, Q and the build anew for each run, so that none of their state passes
    // from one loop to the next.
    const auto build_run = [&](Densities& run, const auto& step) {
      PointSetPairPotentials potentials(shells, rig.settings);
      DistortedQ q;
      GridJkBuild build(basis, 0.0, GridBlockLayout::basis_only(c.block_sets), q, potentials, 40, 2);
      build.set_corrections(sets);
      const std::vector<GridJkSlot> slots = run.slots(c.first_exchange, c.second_exchange);
      for (const GridBlockRecord& b : blocks) step(build, b, slots);
    };
    Densities live;
    build_run(live, [](GridJkBuild& build, const GridBlockRecord& b, std::span<const GridJkSlot> slots) {
      build.add_block(b, slots);
    });
    double scale = 0;
    for (const std::vector<double>& v : live.out)
      for (double x : v) scale = std::max(scale, std::abs(x));
    // The tolerance below is relative to this scale, so builds that gave next to nothing must not
    // count as agreement.
    ASSERT_GT(scale, 1e-3);
    for (const auto& l : loops) {
      SCOPED_TRACE(l.name);
      Densities run;
      // One entry per slot, in slot order: the empty span leaves the first density to its
      // products, and the second brings its orbital. VORNA2 is the one loop here that receives
      // them.
      const std::vector<std::span<const double>> orbitals = {{}, run.orbital};
      build_run(run, [&](GridJkBuild& build, const GridBlockRecord& b, std::span<const GridJkSlot> slots) {
        // The steps around a pair loop of the test's own order.
        const auto steps = [&](const auto& pair_loop) {
          GridTask task = build.begin_task(b, slots);
          build.values(task);
          build.density_products(task);
          pair_loop(task);
          build.products(task);
          build.end_task(task);
        };
        switch (l.loop) {
          case Loop::vorna1:
            steps([&](GridTask& task) {
              // For three atoms this visits the pairs (1,0), (2,0) and (2,1), with an atom's self
              // terms after its pairs.
              for (int i = 0; i < natoms; ++i) {
                for (int j = 0; j < i; ++j) {
                  for (int h : {1, 2}) JPAIROP(build, task, i, j, h);
                  // Pair (1,0) goes to KPAIRDF and (2,0) to KPAIRMF, while (2,1) takes KPAIR2 once
                  // in each order, so one pass runs all three drivers.
                  if (j == 0) {
                    (i % 2 == 0 ? KPAIRMF : KPAIRDF)(build, task, i, j);
                  } else {
                    KPAIR2(build, task, i, j);
                    KPAIR2(build, task, j, i);
                  }
                }
                for (int h : {1, 2}) JSELFOP(build, task, i, h);
                KSELF(build, task, i, std::numeric_limits<std::size_t>::max());
              }
              // The exchange products wait until all pairs are done, because an atom also takes
              // part in the pairs of later atoms: atom 0 is in those visited at i = 1 and i = 2.
              for (int i = 0; i < natoms; ++i) build.atom_exchange_products(task, i);
            });
            break;
          case Loop::vorna1big:
            run_image(build, b, slots, GridLoopOrder::by_atom);
            break;
          case Loop::vornaop:
            run_image(build, b, slots, GridLoopOrder::open_shell);
            break;
          case Loop::vornaopbig:
            steps([&](GridTask& task) {
              for (int i = natoms - 1; i >= 0; --i) VORNAOPBIG(build, task, i, natoms);  // any atom order
            });
            break;
          case Loop::vorna2:
            run_image(build, b, slots, GridLoopOrder::second, orbitals);
            break;
          case Loop::vorna2big_densities:
            run_image(build, b, slots, GridLoopOrder::second_by_atom);
            break;
        }
      });
      // The scale is the largest element of all four matrices, so a small K is held to the same
      // absolute error as a large J. The first mismatch ends the whole test, later loops and cases
      // included.
      for (std::size_t m4 = 0; m4 < 4; ++m4)
        for (std::size_t e = 0; e < run.out[m4].size(); ++e)
          ASSERT_NEAR(run.out[m4][e], live.out[m4][e], 1e-11 * scale) << m4 << " " << e;
    }
  }
}

class OneDensityExchange : public testing::OutputTest {};

TEST_F(OneDensityExchange, RefusesToMergeANearPairsCoulombPotential) {
  const test::GridTestSetup setup;
  PointSetPairPotentials potentials(setup.shells, setup.rig.settings);
  DistortedQ q;
  GridJkBuild build(setup.basis, 0.0, GridBlockLayout::basis_only({{0, 0, 0}, {0, 0}, {0, 0}}), q, potentials,
                    40, 2);
  GridTask task;  // the refusal comes before any step
  for (const bool both : {true, false}) {
    // The refusal ends the process, so the call runs under exit_status_of, which hands back the
    // status for checking.
    const int status = testing::exit_status_of([&] {
      if (both) {
        KPAIRMFOP(build, task, 1, 0, 2, true);
      } else {
        KPAIRMF2OP(build, task, 1, 0, 1, true);
      }
    });
    EXPECT_EQ(status, 1);
    const std::string text = printed();
    // With position 0, rfind can match only at the start of the text, so output ahead of the
    // message would fail the check.
    EXPECT_EQ(text.rfind(" jkflag 1 in kapirop\n", 0), 0u) << text;  // the first line
    EXPECT_EQ(text.find("fatal error"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace torvex
