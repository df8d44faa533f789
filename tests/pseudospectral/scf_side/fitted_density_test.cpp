// The fitted density of a grid block of a stand-in water job on a grid of two classes, and the
// superblock forms of the SCF side's products, against the plain sums over R, Q and D.

#include "pseudospectral/scf_side/fitted_density.hpp"

#include <cmath>
#include <map>
#include <memory>

#include "pseudospectral/grid_block_file.hpp"
#include "pseudospectral/scf_side/superblock_products.hpp"
#include "standin/grid_job_fixture.hpp"

namespace torvex::standin {
namespace {

/// One block image of the water job: R, a Q that is not w R, their maxima, and class levels
/// with the last block of every atom in the second class.
struct Image {
  // Declared ahead of r and q because members are initialised in this order and both of those take
  // their size from basis.blocks_per_atom().
  GridBasisSet basis;
  GridBlockColumns r, q;
  std::vector<std::vector<int>> levels;
  std::vector<std::vector<bool>> high;
  int npts = 0;
  // Needs a job whose grid block unit is already written: the unit is rewound and its first record
  // read, so two images of the same job hold the same points. R is evaluated at those points, and
  // Q, the maxima and the class levels are then built from it.
  explicit Image(JobState& job)
      : basis(grid_basis_set(job, ShellSet::basis)), r(basis.blocks_per_atom()), q(basis.blocks_per_atom()) {
    std::vector<std::array<double, 3>> centres;
    for (const torvex::GridAtom& a : basis.atoms) centres.push_back(a.centre);
    unit(grid_block_unit_base + 1).rewind();
    const GridBlockRecord block = read_grid_block(grid_block_unit_base + 1, centres);
    const GridPointSet points = block.points();
    npts = block.npts;
    ZSETRMAT(basis, GridPoints{points.x, points.y, points.z}, 0.0, r);
    for (std::size_t a = 0; a < basis.atoms.size(); ++a) {
      levels.emplace_back(basis.atoms[a].shells.size(), 1);
      high.emplace_back(basis.atoms[a].shells.size(), false);
      // With one shell on an atom, front and back are the same block, which is then both second
      // class and high angular. An atom without shells would make back() and front() undefined.
      levels[a].back() = 2;
      high[a].front() = true;
      for (std::size_t b = 0; b < basis.atoms[a].shells.size(); ++b) {
        const int ia = static_cast<int>(a), ib = static_cast<int>(b);
        // Q is created only where R exists, so q.has(a, b) implies r.has(a, b). The sums below use
        // this when they test one of the two.
        if (!r.has(ia, ib)) continue;
        const int nf = basis.atoms[a].shells[b].block.functions();
        const MatrixView qb = q.create(ia, ib, nf);
        for (std::size_t k = 0; k < to_size(nf); ++k)
          for (std::size_t g = 0; g < to_size(npts); ++g) {
            // The factor lies between 0.8 and 1.2 and varies with both point and function. Q
            // therefore keeps the sign of w R but is no multiple of it, and a product formed with
            // w R in place of Q would miss the expected sums.
            qb(g, k) = points.w[g] * r.get(ia, ib)(g, k) * (1.0 + 0.2 * std::sin(3.0 * points.x[g] + k));
            r.maximum(ia, ib) = std::max(r.maximum(ia, ib), std::abs(r.get(ia, ib)(g, k)));
            q.maximum(ia, ib) = std::max(q.maximum(ia, ib), std::abs(qb(g, k)));
          }
      }
    }
  }
  const Block& block(std::size_t a, std::size_t b) const { return basis.atoms[a].shells[b].block; }
  /// The overlap estimate: spread over both thresholds.
  static double overlap(int a, int ba, int c, int bc) {
    // The exponent runs from 0 to 6. Blocks (0,0) and (1,1) give 7 % 7 = 0, an estimate of 1,
    // above both thresholds; (1,0) and (0,0) give 1e-3, between them; (0,1) and (1,0) give 1e-6,
    // below both. The formula is not symmetric, so the Q block has to come first and the R block
    // second.
    return std::pow(10.0, -((3 * a + ba + 5 * c + 2 * bc) % 7));
  }
  // The screen is zero because the plain sums in qd and levels_of leave out no pair for being
  // small; a positive screen could drop terms that they keep. levels_of reads the two pair
  // thresholds from here, so both sides sort pairs by the same limits.
  FittedDensityImage view() const {
    return {.basis = basis,
            .r = r,
            .q = q,
            .levels = levels,
            .high_angular = high,
            .overlap = overlap,
            .screen = 0.0,
            .first_pair = 1e-5,
            .second_pair = 1e-2,
            .class_word = 2,
            .coulomb_level = 5,
            .npts = npts};
  }
  /// (QD)_nu(g) = f_nu sum over the first-class mu of Q_mu(g) D_mu,nu, nu of block (a, b).
  std::vector<double> qd(const std::vector<double>& D, std::size_t n, std::size_t a, std::size_t b) const {
    const Block& target = block(a, b);
    std::vector<double> out(to_size(target.functions()) * to_size(npts), 0.0);
    // A source in the second class is skipped below, so a mixed pair enters once, with Q on its
    // first-class block. The factor 2 makes up for the mirrored pair, which relies on D being
    // symmetric. Pairs with both blocks in the second class do not enter at all.
    const double f = levels[a][b] == 2 ? 2.0 : 1.0;
    for (std::size_t c = 0; c < basis.atoms.size(); ++c)
      for (std::size_t e = 0; e < basis.atoms[c].shells.size(); ++e) {
        if (levels[c][e] != 1 || !q.has(static_cast<int>(c), static_cast<int>(e))) continue;
        const Block& source = block(c, e);
        for (int v = 0; v < target.functions(); ++v)
          for (int m = 0; m < source.functions(); ++m)
            for (std::size_t g = 0; g < to_size(npts); ++g)
              out[to_size(v) * to_size(npts) + g] +=
                  f * q.get(static_cast<int>(c), static_cast<int>(e))(g, to_size(m)) *
                  D[to_size(source.first_function + m) + n * to_size(target.first_function + v)];
      }
    return out;
  }
  /// The five levels 51..55 by their definition, pair by pair.
  std::array<std::vector<double>, 5> levels_of(const std::vector<double>& D, std::size_t n) const {
    // The other four are copies of rho taken while it is still all zero, so each sum starts from
    // zero.
    std::vector<double> rho(to_size(npts), 0.0), plain_self(rho), self(rho), large(rho), middle(rho);
    const FittedDensityImage v = view();
    for (std::size_t a = 0; a < basis.atoms.size(); ++a)
      for (std::size_t i = 0; i < basis.atoms[a].shells.size(); ++i) {
        // The same rule as in qd: Q runs over first-class blocks only, and a second-class R block
        // carries the factor 2.
        if (levels[a][i] != 1 || !q.has(static_cast<int>(a), static_cast<int>(i))) continue;
        for (std::size_t b = 0; b < basis.atoms.size(); ++b)
          for (std::size_t j = 0; j < basis.atoms[b].shells.size(); ++j) {
            if (!r.has(static_cast<int>(b), static_cast<int>(j))) continue;
            const Block &qs = block(a, i), &rs = block(b, j);
            const double f = levels[b][j] == 2 ? 2.0 : 1.0;
            std::vector<double> p(to_size(npts), 0.0);
            for (int m = 0; m < qs.functions(); ++m)
              for (int u = 0; u < rs.functions(); ++u)
                for (std::size_t g = 0; g < to_size(npts); ++g)
                  p[g] += f * D[to_size(qs.first_function + m) + n * to_size(rs.first_function + u)] *
                          q.get(static_cast<int>(a), static_cast<int>(i))(g, to_size(m)) *
                          r.get(static_cast<int>(b), static_cast<int>(j))(g, to_size(u));
            // Q's block goes first, R's second, the order in which the estimate is defined above.
            const double x =
                overlap(static_cast<int>(a), static_cast<int>(i), static_cast<int>(b), static_cast<int>(j));
            for (std::size_t g = 0; g < to_size(npts); ++g) {
              rho[g] += p[g];
              // Pairs on one atom are sorted by atom alone, whatever their estimate. For two
              // different atoms the larger threshold has to be tested first, since an estimate
              // above second_pair is above first_pair too. A pair below both goes into rho only
              // and so stays in all five levels.
              if (a == b) {
                self[g] += p[g];
                // A pair with a high block on either side is kept out of plain_self, so it
                // survives in level 52 although level 53 drops it with the rest of its atom's
                // pairs.
                if (!high[a][i] && !high[b][j]) plain_self[g] += p[g];
              } else if (x >= v.second_pair) {
                large[g] += p[g];
              } else if (x >= v.first_pair) {
                middle[g] += p[g];
              }
            }
          }
      }
    std::array<std::vector<double>, 5> out;
    for (auto& level : out) level.resize(to_size(npts));
    // Each level is what remains after a subtraction. A two-atom pair with estimate 1 counts in
    // 51, 52 and 53; with 1e-3 it counts in 51, 52, 53 and 55; with 1e-6 in all five. Entry 4 is
    // formed before entry 3 because 54 is 55 less the middle pairs.
    for (std::size_t g = 0; g < to_size(npts); ++g) {
      out[0][g] = rho[g];
      out[1][g] = rho[g] - plain_self[g];
      out[2][g] = rho[g] - self[g];
      out[4][g] = out[2][g] - large[g];   // kind 55
      out[3][g] = out[4][g] - middle[g];  // kind 54
    }
    return out;
  }
};

class FittedDensity : public GridJkJob {
 protected:
  void SetUp() override {
    GridJkJob::SetUp();
    JobRequest request = testing::case_request(testing::read_case("water"));
    request.grid = "coarse";
    dir_ = folder_ / "job";
    create_job(dir_.string(), request);
    const testing::CaseResult solved = testing::solve_case("water");
    n_ = to_size(solved.nbf);
    orbitals_ = solved.scf.orbitals;
    density_.assign(n_ * n_, 0.0);
    // The sum of c c^T over the first five orbitals, without an occupation factor of 2. The scale
    // has no effect on the comparisons, as the expected sums use the same matrix. Storage is by
    // columns, element (a, b) at a + n b.
    for (std::size_t o = 0; o < 5; ++o)
      for (std::size_t b = 0; b < n_; ++b)
        for (std::size_t a = 0; a < n_; ++a)
          density_[a + n_ * b] += orbitals_[a + n_ * o] * orbitals_[b + n_ * o];
    // The one-orbital density of orbital 5.
    orbital_density_.assign(n_ * n_, 0.0);
    // Column 4 counted from zero is orbital 5 counted from one, the numbering OrbitalSlots uses
    // with nfirst = 4 and norb = 5.
    for (std::size_t b = 0; b < n_; ++b)
      for (std::size_t a = 0; a < n_; ++a)
        orbital_density_[a + n_ * b] = orbitals_[a + n_ * 4] * orbitals_[b + n_ * 4];
  }
  ConstMatrixView view(const std::vector<double>& m) const { return {m.data(), n_, n_}; }
  std::filesystem::path dir_;
  std::size_t n_ = 0;
  std::vector<double> orbitals_, density_, orbital_density_;
};

/// A level against its definition. The levels are the whole fitted density less parts of it, so
/// their rounding is that of the whole: the tolerance is relative to `whole`'s largest value.
void expect_column(std::span<const double> column, const std::vector<double>& expected,
                   const std::vector<double>& whole, const char* what) {
  // The sizes must agree before the loop indexes both. A failed ASSERT leaves only this function,
  // so the caller goes on to its next level.
  ASSERT_EQ(column.size(), expected.size()) << what;
  double scale = 0;
  for (double x : whole) scale = std::max(scale, std::abs(x));
  // Without this bound a density that is zero everywhere would match a column that was never
  // filled.
  ASSERT_GT(scale, 1e-8) << what;
  for (std::size_t g = 0; g < expected.size(); ++g)
    EXPECT_NEAR(column[g], expected[g], 1e-12 * scale) << what << " point " << g;
}

// QDR from the Q D products and pair by pair, QDROP for two densities, the orbital slot of QDR
// (c c^T by the orbital's coefficients), and the superblock forms in grid block 2 of 3.
TEST_F(FittedDensity, EveryFormGivesTheFiveLevelsOfTheirDefinition) {
  with_job(dir_, [&](JobState& job) {
    const Image image(job);
    const FittedDensityImage v = image.view();
    const auto expected = image.levels_of(density_, n_);
    const auto expected_orbital = image.levels_of(orbital_density_, n_);
    // Makes a source of Q D products for one density. A block's product is computed at its first
    // request and kept, so later requests return a view of the same storage.
    const auto products = [&](const std::vector<double>& D) {
      // Shared ownership lets copies of the returned function use one cache and keeps it alive
      // with them. Map entries do not move when others are inserted, so views handed out earlier
      // stay valid.
      auto store = std::make_shared<std::map<std::pair<int, int>, std::vector<double>>>();
      // D is captured by value and the image by reference, so the function must not be called
      // after the image is gone.
      return [&, D, store](int a, int b) {
        auto& x = (*store)[{a, b}];
        if (x.empty()) x = image.qd(D, n_, to_size(a), to_size(b));
        return ConstMatrixView(x.data(), to_size(image.npts),
                               to_size(image.block(to_size(a), to_size(b)).functions()), to_size(image.npts));
      };
    };
    // An empty second member means no ready products, which leaves the pair-by-pair path. Running
    // the same density through both slots holds the two paths to one set of expected levels.
    const FittedDensitySlot pairwise{view(density_), {}};
    const FittedDensitySlot from_products{view(density_), products(density_)};
    const FittedDensitySlot orbital_pairwise{view(orbital_density_), {}};
    const OrbitalSlots slots{.nfirst = 4, .norb = 5};
    OrbitalAtomMaxima cmax(1, static_cast<int>(image.basis.atoms.size()));
    const BuildBlocks blocks(job);
    const std::vector<int> every(image.basis.atoms.size(), 1);
    const ConstMatrixView C(orbitals_.data(), n_, 5, n_);
    // The maxima must be filled before the QDR calls, because both orbital requests below carry
    // only a pointer to cmax.
    CMAXI(blocks, every, C, slots, cmax);
    const FittedOrbitalSlots orbital{.C = C, .slots = slots, .cmax = &cmax};
    const FittedOrbitalSlots undone{
        .C = C, .slots = slots, .cmax = &cmax, .previous = C, .previous_cmax = &cmax};
    const char* names[] = {"51", "52", "53", "54", "55"};

    for (const FittedDensitySlot* slot : {&pairwise, &from_products}) {
      // New storage for each pass, so that values left by the first path cannot pass for those of
      // the second.
      BlockMemory memory(64, 3, 2);
      memory.IGENT0();
      PagedFittedColumns columns(memory, image.npts);
      QDR(v, *slot, &orbital, columns, 0);
      for (int k = 0; k < 5; ++k) {
        expect_column(columns.find(1, 51 + k), expected[to_size(k)], expected[0], names[k]);
        // Slot 2 was computed from the coefficients of orbital 5, yet it is compared with the
        // levels of the explicit matrix c c^T.
        expect_column(columns.find(2, 51 + k), expected_orbital[to_size(k)], expected_orbital[0], names[k]);
      }
    }
    {
      // The previous orbitals equal to the current: every orbital level is zero.
      BlockMemory memory(64, 3, 2);
      memory.IGENT0();
      PagedFittedColumns columns(memory, image.npts);
      QDR(v, pairwise, &undone, columns, 0);
      for (int k = 0; k < 5; ++k)
        for (double x : columns.find(2, 51 + k)) EXPECT_NEAR(x, 0.0, 1e-14);
    }
    {
      BlockMemory memory(64, 3, 2);
      memory.IGENT0();
      PagedFittedColumns columns(memory, image.npts);
      // One density comes with products and the other without, so a single call takes both paths
      // and has to keep their results in separate slots.
      QDROP(v, from_products, orbital_pairwise, columns, 0);
      for (int k = 0; k < 5; ++k) {
        expect_column(columns.find(1, 51 + k), expected[to_size(k)], expected[0], names[k]);
        expect_column(columns.find(2, 51 + k), expected_orbital[to_size(k)], expected_orbital[0], names[k]);
      }
    }
    // Superblock storage: words 7..11 of grid block 2; the other blocks untouched.
    SuperblockVectors densities(2, 3), orbitals(1, 3);
    const std::array<FittedDensitySlot, 2> both = {from_products, orbital_pairwise};
    const int natoms = static_cast<int>(image.basis.atoms.size());
    // One call handles one atom c, counted from zero; the levels are compared only after c has run
    // over all of them.
    for (int c = 0; c < natoms; ++c) QDRBIGHF(v, c, natoms, 2, both, densities);
    QDRBIG(v, 2, orbital, orbitals);
    for (int k = 0; k < 5; ++k) {
      // Word 7 + k holds what kind 51 + k holds in paged storage. The column may be longer than
      // this block's points, hence the cut to npts before the sizes are compared.
      expect_column(densities.column(1, 7 + k, 2).first(to_size(image.npts)), expected[to_size(k)],
                    expected[0], names[k]);
      expect_column(densities.column(2, 7 + k, 2).first(to_size(image.npts)), expected_orbital[to_size(k)],
                    expected_orbital[0], names[k]);
      // The orbital is the only entry of this store and sits in slot 1, where the paged form had
      // it in slot 2 behind the density.
      expect_column(orbitals.column(1, 7 + k, 2).first(to_size(image.npts)), expected_orbital[to_size(k)],
                    expected_orbital[0], names[k]);
      for (int i : {1, 3}) EXPECT_EQ(densities.table(1, 7 + k, i), 0);
    }
  });
}

// QDBIG: the whole R D of every block in the others' table, its second-class part, the own
// atom's part and Q D, against the plain sums; RCQCBIG: the orbital's values as RCQC gives them.
TEST_F(FittedDensity, SuperblockProductsAreThoseOfOneImage) {
  with_job(dir_, [&](JobState& job) {
    const Image image(job);
    const FittedDensityImage v = image.view();
    SuperblockProducts products(image.basis, 2);
    const std::array<ConstMatrixView, 1> densities = {view(density_)};
    const int natoms = static_cast<int>(image.basis.atoms.size());
    // The products are read only after every atom has had its call, since a block's R D sums over
    // sources on all atoms.
    for (int c = 0; c < natoms; ++c) QDBIG(v, c, 2, densities, 0.0, products);
    using T = SuperblockProducts;
    for (std::size_t a = 0; a < image.basis.atoms.size(); ++a)
      for (std::size_t b = 0; b < image.basis.atoms[a].shells.size(); ++b) {
        const Block& target = image.block(a, b);
        const std::vector<double> qd = image.qd(density_, n_, a, b);
        for (int f = 0; f < target.functions(); ++f)
          for (std::size_t g = 0; g < to_size(image.npts); ++g) {
            double whole = 0, second = 0, own = 0;
            for (std::size_t c = 0; c < image.basis.atoms.size(); ++c)
              for (std::size_t e = 0; e < image.basis.atoms[c].shells.size(); ++e) {
                if (!image.r.has(static_cast<int>(c), static_cast<int>(e))) continue;
                const Block& source = image.block(c, e);
                for (int m = 0; m < source.functions(); ++m) {
                  const double x =
                      image.r.get(static_cast<int>(c), static_cast<int>(e))(g, to_size(m)) *
                      density_[to_size(source.first_function + m) + n_ * to_size(target.first_function + f)];
                  whole += x;
                  // Both the source and the target must be second class. For a first-class target
                  // this sum stays zero, and the table need not hold such a block.
                  if (image.levels[c][e] == 2 && image.levels[a][b] == 2) second += x;
                  // The own-atom terms are counted in `whole` as well, so the table named others
                  // is expected to include them.
                  if (c == a) own += x;
                }
              }
            const int ia = static_cast<int>(a), ib = static_cast<int>(b);
            EXPECT_NEAR(products.columns(T::others, ia, ib, 2, 1, image.npts)(g, to_size(f)), whole, 1e-12);
            EXPECT_NEAR(products.columns(T::own, ia, ib, 2, 1, image.npts)(g, to_size(f)), own, 1e-12);
            // A missing block is accepted only where the expected value is exactly zero; if the
            // block is stored, its values are compared even when they should be zero.
            if (second != 0.0 || products.has(T::others, ia, ib, 2, 3)) {
              EXPECT_NEAR(products.columns(T::others, ia, ib, 2, 3, image.npts)(g, to_size(f)), second,
                          1e-12);
            }
            // The expected values come from qd, so for a second-class target the stored product
            // must already carry the factor 2.
            EXPECT_NEAR(products.columns(T::others, ia, ib, 2, 5, image.npts)(g, to_size(f)),
                        qd[to_size(f) * to_size(image.npts) + g], 1e-12);
          }
        // The calls above named grid block 2, so block 1 must still be empty.
        EXPECT_FALSE(products.has(T::others, static_cast<int>(a), static_cast<int>(b), 1, 1));
      }

    const OrbitalSlots slots{.nfirst = 3, .norb = 5};
    const ConstMatrixView C(orbitals_.data(), n_, 5, n_);
    OrbitalAtomMaxima cmax(2, natoms);
    const BuildBlocks blocks(job);
    // Both forms receive these maxima, so they are filled first. With nfirst = 3 and norb = 5 the
    // two slots are orbitals 4 and 5.
    CMAXI(blocks, std::vector<int>(image.basis.atoms.size(), 1), C, slots, cmax);
    const OrbitalSource rs{image.basis, image.r, image.levels}, qs{image.basis, image.q, image.levels};
    BlockMemory memory(64, 3, 1);
    memory.IGENT0();
    RCQC(rs, qs, -1, orbital_kinds, C, slots, cmax, 0.0, image.npts, memory);
    // The same coefficients are used again as the previous orbitals, matching the second C that
    // RCQCBIG is given below.
    RCQC(rs, qs, -1, previous_orbital_kinds, C, slots, cmax, 0.0, image.npts, memory);
    SuperblockVectors values(2, 2);
    RCQCBIG(rs, qs, 1, C, slots, cmax, C, &cmax, 0.0, image.npts, values);
    for (int k = 1; k <= 2; ++k) {
      // Position w - 1 gives the paged kind that belongs to word w: word 3 is compared with kind
      // 25 and word 6 with kind 26.
      const int kinds[] = {21, 22, 25, 23, 24, 26};
      for (int w = 1; w <= 6; ++w) {
        if (w == 2 || w == 5) continue;  // the second-class values, added into words 1 and 4
        const MatrixView paged = memory.find(k, 1, kinds[w - 1], 1, image.npts);
        const std::span<const double> big = values.column(k, w, 1);
        for (std::size_t g = 0; g < to_size(image.npts); ++g)
          EXPECT_NEAR(big[g], paged(g, 0), 1e-13) << k << w;
      }
    }
  });
}

// The superblock and one-density members write what their paged member writes, into their own
// columns.
TEST_F(FittedDensity, PairProductsLandInTheirSlotsAndSuperblockWords) {
  with_job(dir_, [&](JobState& job) {
    const Image image(job);
    const FittedDensityImage v = image.view();
    BlockMemory memory(64, 3, 2);
    memory.IGENT0();
    PagedFittedColumns paged(memory, image.npts);
    SuperblockVectors vectors(2, 3);
    SuperblockFittedColumns big(vectors, 2, image.npts);
    const int natoms = static_cast<int>(image.basis.atoms.size());
    for (int a = 0; a < natoms; ++a)
      for (int b = 0; b < natoms; ++b) {
        // The three calls get the same pair and density and differ only in where they write: paged
        // slot 1, paged slot 2, and slot 2 of grid block 2 in the superblock store.
        QDRAT(v, a, b, 1, 54, 55, view(density_), 1, paged);
        QDRATOP(v, a, b, 1, 54, 55, view(density_), 2, paged);
        QDRATB(v, a, b, 1, 54, 55, view(density_), 2, big);
      }
    bool any = false;
    for (int kind : {54, 55}) {
      const std::span<const double> one = paged.find(1, kind), two = paged.find(2, kind);
      // Kind 54 is read from word 10 and kind 55 from word 11, the same layout as words 7 to 11 in
      // the test of the five levels.
      const std::span<const double> word = vectors.column(2, kind - 44, 2);  // kind 50 + t in word 6 + t
      ASSERT_EQ(one.size(), two.size());
      for (std::size_t g = 0; g < one.size(); ++g) {
        // Exact equality is meant: the members have to do the same arithmetic in the same order,
        // not merely agree to rounding.
        EXPECT_EQ(two[g], one[g]);
        EXPECT_EQ(word[g], one[g]);
        any = any || one[g] != 0.0;
      }
    }
    // Equal columns of zeros would satisfy the loop above, so at least one value must differ from
    // zero.
    EXPECT_TRUE(any);
  });
}

}  // namespace
}  // namespace torvex::standin
