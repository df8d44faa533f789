// The density products of one grid block of a stand-in water job: through the occupied orbitals
// (R C) C^T and block pair by block pair from D = C C^T, both against the sums written out.

#include "pseudospectral/scf_side/block_products.hpp"

#include "pseudospectral/grid_block_file.hpp"
#include "standin/grid_job_fixture.hpp"

namespace torvex::standin {
namespace {

TEST(QdPath, TheOrbitalPathOnlyWhereItsProductRuns) {
  // 799 is the last size that takes the orbital path; the first case below adds one function and
  // loses it.
  const QdSwitches small{.densities = 1, .nbf = 799};
  EXPECT_TRUE(qd_orbital_path(small));
  struct Case {
    const char* name;
    QdSwitches switches;
  };
  // Apart from the first case the size is 25, far below the limit, so a refusal there must come
  // from the one switch that differs.
  const Case cases[] = {
      {"800 functions", {.densities = 1, .nbf = 800}},
      {"two densities", {.densities = 2, .nbf = 25}},
      {"density word 1", {.densities = 1, .density_word_is_one = true, .nbf = 25}},
      {"incremental", {.densities = 1, .incremental = true, .nbf = 25}},
      {"Hamiltonian switch", {.densities = 1, .hamiltonian_switch = 1, .nbf = 25}},
      {"kcor -1", {.densities = 1, .exchange_level = -1, .nbf = 25}},
  };
  for (const Case& c : cases) EXPECT_FALSE(qd_orbital_path(c.switches)) << c.name;
}

TEST_F(GridJkJob, OrbitalAndDensityProductsAgreeAndTwoDensitiesStillGetTheirProducts) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const testing::CaseResult solved = testing::solve_case("water");
  const auto n = to_size(solved.nbf);
  // Built just for its electron count. Two electrons fill an orbital, so ten give five occupied
  // columns.
  const BuiltJob built = build_job(testing::case_request(testing::read_case("water")));
  const auto occupied = to_size(built.state->ham_shell_counts.electron_count / 2);
  // D = C C^T over the occupied orbitals, without a factor 2 for double occupation, since (R C)
  // C^T has to equal R D.
  std::vector<double> D(n * n, 0.0);
  for (std::size_t o = 0; o < occupied; ++o)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t a = 0; a < n; ++a)
        D[a + n * b] += solved.scf.orbitals[a + n * o] * solved.scf.orbitals[b + n * o];
  // Orbitals are stored column by column, so the first n * occupied values are the occupied ones.
  // The view refers to the data in solved, which must stay alive.
  const ConstMatrixView C(solved.scf.orbitals.data(), n, occupied, n);

  with_job(dir, [&](JobState& job) {
    const GridBasisSet basis = grid_basis_set(job, ShellSet::basis);
    std::vector<std::array<double, 3>> centres;
    for (const torvex::GridAtom& a : basis.atoms) centres.push_back(a.centre);
    unit(grid_block_unit_base + 1).rewind();
    const GridBlockRecord block = read_grid_block(grid_block_unit_base + 1, centres);
    const GridPointSet points = block.points();
    GridBlockColumns r(basis.blocks_per_atom());
    ZSETRMAT(basis, GridPoints{points.x, points.y, points.z}, job.keycut_settings(7), r);
    // One entry per atom and block. Level 1 everywhere puts all blocks in one class, which is why
    // part 4 must be absent below.
    std::vector<std::vector<int>> functions, first, levels;
    for (const torvex::GridAtom& a : basis.atoms) {
      functions.emplace_back();
      first.emplace_back();
      for (const auto& shell : a.shells) {
        functions.back().push_back(shell.block.functions());
        first.back().push_back(shell.block.first_function);
      }
      levels.emplace_back(a.shells.size(), 1);
    }
    const GridBlockColumns q(basis.blocks_per_atom());
    const DensityProductImage image{r, q, functions, first, levels, 1};
    const int natoms = static_cast<int>(basis.atoms.size());
    const ConstMatrixView density(D.data(), n, n);
    // Through the orbitals; block pair by block pair (the density word 1), the second density
    // (twice the first) under atom + natom beside it; the second density left out by int_options(412).
    BlockMemory orbital(64, natoms, 2), pairwise(64, natoms, 2), without(64, natoms, 2);
    // Twice the first density, so that a product made from the wrong one would be off by a factor
    // of two.
    std::vector<double> doubled(D);
    for (double& v : doubled) v *= 2.0;
    const QdSwitches small{.densities = 1, .nbf = static_cast<int>(n)};
    // Two densities keep QD off the orbital path, although C is passed along as well.
    const QdSwitches open{.densities = 2, .hamiltonian_switch = 1, .nbf = static_cast<int>(n)};
    QdSwitches off = open;
    off.second_density_off = true;
    for (BlockMemory* m : {&orbital, &pairwise, &without}) m->IGENT0();
    QD(image, basis, density, {}, C, small, 0.0, block.npts, orbital);
    QD(image, basis, density, ConstMatrixView(doubled.data(), n, n), C, open, 0.0, block.npts, pairwise);
    QD(image, basis, density, ConstMatrixView(doubled.data(), n, n), C, off, 0.0, block.npts, without);
    double largest = 0;
    for (int a = 0; a < natoms; ++a)
      for (std::size_t b = 0; b < basis.atoms[to_size(a)].shells.size(); ++b) {
        const Block& target = basis.atoms[to_size(a)].shells[b].block;
        // The stores count atoms and blocks from 1, r and basis from 0. The second density's atoms
        // follow the first's, so with three atoms its first atom is found under 4.
        const int nf = target.functions(), ia = a + 1, ib = static_cast<int>(b) + 1;
        ASSERT_TRUE(orbital.has(ia, ib, 3) && pairwise.has(ia, ib, 3) && pairwise.has(ia + natoms, ib, 3));
        EXPECT_FALSE(orbital.has(ia, ib, 4));  // one class: no level-2 part
        EXPECT_FALSE(without.has(ia + natoms, ib, 3));
        const MatrixView through = orbital.find(ia, ib, 3, nf, block.npts);
        const MatrixView merged = pairwise.find(ia, ib, 3, nf, block.npts);
        const MatrixView second = pairwise.find(ia + natoms, ib, 3, nf, block.npts);
        // Part 6 holds the share that comes from atom a's own blocks, part 3 the sum over all
        // atoms.
        const MatrixView own = orbital.find(ia, ib, 6, nf, block.npts);
        for (std::size_t k = 0; k < to_size(nf); ++k)
          for (std::size_t g = 0; g < to_size(block.npts); ++g) {
            // Y_nu(g) = sum_mu R_mu(g) D_mu,nu over every block, and over atom a's own blocks.
            double whole = 0, on_atom = 0;
            for (int c = 0; c < natoms; ++c)
              for (std::size_t e = 0; e < basis.atoms[to_size(c)].shells.size(); ++e) {
                // A block screened out of R has no values to read and adds nothing to the sums; QD
                // works from the same r.
                if (!r.has(c, static_cast<int>(e))) continue;
                const Block& source = basis.atoms[to_size(c)].shells[e].block;
                for (int m = 0; m < source.functions(); ++m) {
                  // D is stored by columns: the row is the source function mu, the column the
                  // target function nu.
                  const double t =
                      r.get(c, static_cast<int>(e))(g, to_size(m)) *
                      D[to_size(source.first_function + m) + n * (to_size(target.first_function) + k)];
                  whole += t;
                  if (c == a) on_atom += t;
                }
              }
            largest = std::max(largest, std::abs(whole));
            EXPECT_NEAR(through(g, k), whole, 1e-12) << a << " " << b;
            EXPECT_NEAR(merged(g, k), whole, 1e-12) << a << " " << b;
            // The values are twice as large, and so is the tolerance.
            EXPECT_NEAR(second(g, k), 2.0 * whole, 2e-12) << a << " " << b;
            EXPECT_NEAR(own(g, k), on_atom, 1e-12) << a << " " << b;
          }
      }
    // The tolerances are absolute, so without a value well above them products that are all zero
    // would pass.
    EXPECT_GT(largest, 1e-3);
  });
}

}  // namespace
}  // namespace torvex::standin
