// The density products of one grid block of a stand-in water job: through the occupied orbitals
// (R C) C^T and block pair by block pair from D = C C^T give the same columns.

#include "pseudospectral/scf_side/block_products.hpp"

#include "pseudospectral/grid_block_file.hpp"
#include "standin/grid_job_fixture.hpp"

namespace torvex::standin {
namespace {

TEST(QdPath, TheOrbitalPathOnlyWhereItsProductRuns) {
  const QdSwitches small{.densities = 1, .nbf = 799};
  EXPECT_TRUE(qd_orbital_path(small));
  struct Case {
    const char* name;
    QdSwitches switches;
  };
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
  const BuiltJob built = build_job(testing::case_request(testing::read_case("water")));
  const auto occupied = to_size(built.state->ham_shell_counts.electron_count / 2);
  std::vector<double> D(n * n, 0.0);
  for (std::size_t o = 0; o < occupied; ++o)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t a = 0; a < n; ++a)
        D[a + n * b] += solved.scf.orbitals[a + n * o] * solved.scf.orbitals[b + n * o];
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
    BlockMemory memory(64, static_cast<int>(basis.atoms.size()), 2);
    memory.IGENT0();
    const QdSwitches one{.densities = 1, .nbf = static_cast<int>(n)};
    const QdSwitches two{.densities = 2, .nbf = static_cast<int>(n)};
    // Kind 3 through the orbitals; kind 4 from D, as the second of two densities with the same
    // switches otherwise would take it.
    QD(basis, r, ConstMatrixView(D.data(), n, n), C, one, 0, block.npts, memory);
    QD(basis, r, ConstMatrixView(D.data(), n, n), C, two, 1, block.npts, memory);
    double largest = 0;
    for (std::size_t a = 0; a < basis.atoms.size(); ++a)
      for (std::size_t b = 0; b < basis.atoms[a].shells.size(); ++b) {
        const int nf = basis.atoms[a].shells[b].block.functions();
        const int ia = static_cast<int>(a) + 1, ib = static_cast<int>(b) + 1;
        ASSERT_TRUE(memory.has(ia, ib, 3) && memory.has(ia, ib, 4));
        const MatrixView orbital = memory.find(ia, ib, 3, nf, block.npts);
        const MatrixView pairwise = memory.find(ia, ib, 4, nf, block.npts);
        for (std::size_t k = 0; k < to_size(nf); ++k)
          for (std::size_t g = 0; g < to_size(block.npts); ++g) {
            largest = std::max(largest, std::abs(pairwise(g, k)));
            EXPECT_NEAR(orbital(g, k), pairwise(g, k), 1e-12) << a << " " << b;
          }
      }
    EXPECT_GT(largest, 1e-3);
  });
}

}  // namespace
}  // namespace torvex::standin
