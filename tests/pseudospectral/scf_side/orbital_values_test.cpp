// The orbital values of the open-shell slots at the points of one grid block of a stand-in water
// job, against the plain sums over the basis values.

#include "pseudospectral/scf_side/orbital_values.hpp"

#include "pseudospectral/grid_block_file.hpp"
#include "standin/grid_job_fixture.hpp"

namespace torvex::standin {
namespace {

TEST_F(GridJkJob, OrbitalSlotsTakeTheirValuesAndMaximaFromTheBasisValues) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const testing::CaseResult solved = testing::solve_case("water");
  const auto n = to_size(solved.nbf);
  const OrbitalSlots slots{.nfirst = 3, .norb = 5};  // orbitals 4 and 5
  const ConstMatrixView C(solved.scf.orbitals.data(), n, 5, n);

  with_job(dir, [&](JobState& job) {
    const BuildBlocks blocks(job);
    const GridBasisSet basis = grid_basis_set(job, ShellSet::basis);
    std::vector<std::array<double, 3>> centres;
    for (const torvex::GridAtom& a : basis.atoms) centres.push_back(a.centre);
    unit(grid_block_unit_base + 1).rewind();
    const GridBlockRecord block = read_grid_block(grid_block_unit_base + 1, centres);
    const GridPointSet points = block.points();
    const auto npts = to_size(block.npts);
    GridBlockColumns r(basis.blocks_per_atom()), q(basis.blocks_per_atom());
    ZSETRMAT(basis, GridPoints{points.x, points.y, points.z}, job.keycut_settings(7), r);
    // Q = w R, and every block's maximum; the last block of the first atom on class level 2.
    std::vector<std::vector<int>> levels;
    for (std::size_t a = 0; a < basis.atoms.size(); ++a) {
      levels.emplace_back(basis.atoms[a].shells.size(), 1);
      for (std::size_t b = 0; b < basis.atoms[a].shells.size(); ++b) {
        const int ia = static_cast<int>(a), ib = static_cast<int>(b);
        if (!r.has(ia, ib)) continue;
        const int nf = basis.atoms[a].shells[b].block.functions();
        const MatrixView qb = q.create(ia, ib, nf);
        for (std::size_t k = 0; k < to_size(nf); ++k)
          for (std::size_t g = 0; g < npts; ++g) {
            qb(g, k) = points.w[g] * r.get(ia, ib)(g, k);
            r.maximum(ia, ib) = std::max(r.maximum(ia, ib), std::abs(r.get(ia, ib)(g, k)));
            q.maximum(ia, ib) = std::max(q.maximum(ia, ib), std::abs(qb(g, k)));
          }
      }
    }
    levels[0].back() = 2;

    // CMAXI over the atoms whose word is set; atom 3's entries stay as they were.
    OrbitalAtomMaxima cmax(slots.count(), 3);
    cmax(1, 3) = cmax(2, 3) = -7.0;
    const std::vector<int> include = {1, 1, 0};
    CMAXI(blocks, include, C, slots, cmax);
    for (int k = 1; k <= 2; ++k) {
      for (int a = 1; a <= 2; ++a) {
        double most = 0;
        for (int f = 0; f < blocks.atom_functions(a); ++f)
          most = std::max(most, std::abs(C(to_size(blocks.first_function(a) + f), to_size(2 + k))));
        EXPECT_EQ(cmax(k, a), most);
      }
      EXPECT_EQ(cmax(k, 3), -7.0);
    }
    cmax(1, 3) = cmax(2, 3) = 1.0;

    // RCQC: kind 21 the orbital's value (levels 1 and 2 together), kind 25 the Q sum over level 1;
    // RCQCAT: the same over the first atom's blocks only.
    BlockMemory memory(64, 3, 1);
    memory.IGENT0();
    const OrbitalSource rs{basis, r, levels}, qs{basis, q, levels};
    RCQC(rs, qs, -1, orbital_kinds, C, slots, cmax, 0.0, block.npts, memory);
    RCQC(rs, qs, 0, atom_orbital_kinds, C, slots, cmax, 0.0, block.npts, memory);
    for (int k = 1; k <= 2; ++k)
      for (std::size_t g = 0; g < npts; ++g) {
        double value = 0, qsum = 0, own = 0;
        for (std::size_t a = 0; a < basis.atoms.size(); ++a)
          for (std::size_t b = 0; b < basis.atoms[a].shells.size(); ++b) {
            const int ia = static_cast<int>(a), ib = static_cast<int>(b);
            if (!r.has(ia, ib)) continue;
            const Block& bl = basis.atoms[a].shells[b].block;
            for (int f = 0; f < bl.functions(); ++f) {
              const double c = C(to_size(bl.first_function + f), to_size(2 + k));
              value += r.get(ia, ib)(g, to_size(f)) * c;
              if (a == 0) own += r.get(ia, ib)(g, to_size(f)) * c;
              if (levels[a][b] == 1) qsum += q.get(ia, ib)(g, to_size(f)) * c;
            }
          }
        EXPECT_NEAR(memory.find(k, 1, 21, 1, block.npts)(g, 0), value, 1e-13);
        EXPECT_NEAR(memory.find(k, 1, 25, 1, block.npts)(g, 0), qsum, 1e-13);
        EXPECT_NEAR(memory.find(k, 1, 31, 1, block.npts)(g, 0), own, 1e-13);
      }

    // EQEVEC: the atom's coefficients and block maxima; DIEVEC zeroes a slot that has none there.
    AtomOrbitalCoefficients e = EQEVEC(blocks, 1, C, slots);
    cmax(2, 1) = 0.0;
    AtomOrbitalCoefficients d = DIEVEC(blocks, 1, C, slots, cmax, nullptr);
    for (int b = 1; b <= blocks.basis_blocks(1); ++b) {
      double most = 0;
      for (int f = 0; f < blocks.functions(1, b); ++f)
        most = std::max(most, std::abs(C(to_size(blocks.block_offset(1, b) + f), 3)));
      EXPECT_EQ(e.m(b, 1), most);
      EXPECT_EQ(d.m(b, 1), most);
      EXPECT_EQ(d.m(b, 2), 0.0);
    }
    for (int f = 0; f < blocks.atom_functions(1); ++f) {
      EXPECT_EQ(d.x(f, 1), C(to_size(f), 3));
      EXPECT_EQ(d.x(f, 2), 0.0);
    }
  });
}

}  // namespace
}  // namespace torvex::standin
