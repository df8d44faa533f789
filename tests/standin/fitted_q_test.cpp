// The least-squares Q of the stand-in's fit sets against Q = w R: on the same grid it gives J and K
// closer to the exact ones, and the Q file written from the fit gives what the fit on the fly gives.

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "grid_job_fixture.hpp"
#include "support/files.hpp"

#include "gradient/derivative_basis.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "standin/cutoff_levels.hpp"
#include "standin/grid_fit_sets.hpp"

namespace torvex::standin {
namespace {

constexpr int q_unit = q_file_unit_base + 1;

void open_q_file() {
  open_unit(q_unit, {.file = "fort.31", .form = FileForm::unformatted, .status = FileStatus::replace});
}

// Water and methane at their converged densities and the job's levels, on the coarse and the
// medium grid: the fitted Q (on the fly, Q mode 0) misses the exact J and K by less than Q = w R
// does, and the energy sum too. Methane's hydrogens, 3.36 bohr apart, must be in one another's
// fit: with the bonded neighbours alone (3 bohr) its K on the medium grid missed by 3.5e-6 where
// w R misses by 2.7e-6 (4.0e-7 with them). The Q file of Q mode 1 written from the same fit gives
// the same J.
TEST_F(GridJkJob, TheFittedQComesCloserToTheExactCoulombAndExchangeThanWeightedValues) {
  for (const auto& [molecule, quality] : {std::pair{"water", "coarse"}, std::pair{"water", "medium"},
                                          std::pair{"methane", "coarse"}, std::pair{"methane", "medium"}}) {
    SCOPED_TRACE(std::string(molecule) + ", " + quality);
    const std::vector<double> d = converged_density(molecule);
    JobRequest request = testing::case_request(testing::read_case(molecule));
    request.grid = quality;
    const std::filesystem::path dir = folder_ / (std::string(molecule) + "-" + quality);
    const BuiltJob built = build_job(request);
    write_job(dir.string(), built);
    const std::vector<FitSetRecord> sets = grid_fit_sets(*built.state, built.grid);
    with_job(dir, [&](JobState& job) {
      use_weighted_values(job);
      const GridError weighted = grid_error(job, d);
      open_q_file();
      store_fit_sets(job, q_unit, sets);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 0;
      const GridError fitted = grid_error(job, d);
      std::printf("  %-7s %-6s  w R: max |dJ| %.2e  max |dK| %.2e  |dE| %.2e   fitted: %.2e  %.2e  %.2e\n",
                  molecule, quality, weighted.coulomb, weighted.exchange, weighted.energy, fitted.coulomb,
                  fitted.exchange, fitted.energy);
      EXPECT_LT(fitted.coulomb, weighted.coulomb);
      EXPECT_LT(fitted.exchange, weighted.exchange);
      EXPECT_LT(fitted.energy, weighted.energy);

      open_q_file();
      write_fitted_q_file(job, built.grid, FitDesign{}, q_unit, 0.0);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 1;
      const std::vector<double> from_file = grid_coulomb_exchange(job, d).coulomb;
      double scale = 0;
      for (double v : fitted.grid_coulomb) scale = std::max(scale, std::abs(v));
      for (std::size_t x = 0; x < d.size(); ++x)
        EXPECT_NEAR(from_file[x], fitted.grid_coulomb[x], 1e-12 * scale) << x;
    });
  }
}

// The grid part of the two-electron gradient of water (6-31G**, levels (0, 0), the converged
// density) against the exact d/dR sum D D (2 (ab|cd) - (ac|bd)) of the reference integrals: with
// the Q file of the fit, whose derivative blocks are fitted over the atom's fit shells and its
// own derivative shells, the largest error is below that of Q = w R on the coarse grid, where the
// fit is what carries it (measured: 2.9e-3 against 4.2e-3 hartree/bohr), and of its size on the
// default grid, whose 35 shells on the heavier atoms bring w R closer (2.2e-4 against 1.9e-4; with
// 30 shells the fit was the closer). Without the derivative shells in their fit the derivative
// blocks' Q tends to that of their projection on the basis, and the error was 2. The fit sets of
// the job with its derivative blocks give the same gradient on the fly.
TEST_F(GridJkJob, TheFittedQGivesACloserTwoElectronGradientThanWeightedValues) {
  for (const char* quality : {"coarse", "medium"}) {
    SCOPED_TRACE(quality);
    JobRequest request = testing::case_request(testing::read_case("water"));
    request.basis = "6-31g**";
    request.grid = quality;
    const std::filesystem::path dir = folder_ / quality;
    const BuiltJob built = build_job(request);
    write_job(dir.string(), built);
    const std::vector<double> d = converged_density("water");
    with_job(dir, [&](JobState& job) {
      const auto n = to_size(job.sizes.nbf);
      ASSERT_EQ(d.size(), n * n);
      const auto [coulomb, exchange] = reference_gradient(job, d);
      DERIV1(job, {});
      for (const CutoffSetInteger level : {CutoffSetInteger::jcor, CutoffSetInteger::kcor})
        job.cutoff_set_table.set_integers(static_cast<std::size_t>(level), cutoff_set_in_force(job)) = 0;
      const ConstMatrixView D(d.data(), n, n);
      const auto largest_error = [&](const GridGradientTerms& grid) {
        double worst = 0;
        for (int a = 0; a < job.sizes.natoms; ++a)
          for (int x = 0; x < 3; ++x) {
            const double exact = 4 * coulomb[to_size(3 * a + x)] - 2 * exchange[to_size(3 * a + x)];
            worst = std::max(worst, std::abs(grid.coulomb(a, x) + grid.exchange(a, x) - exact));
          }
        return worst;
      };
      use_weighted_values(job);
      const double weighted = largest_error(grid_jk_gradient(job, D, D));
      open_q_file();
      write_fitted_q_file(job, built.grid, FitDesign{}, q_unit, 0.0);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 1;
      const GridGradientTerms from_file = grid_jk_gradient(job, D, D);
      const double fitted = largest_error(from_file);
      std::printf("  %-6s  largest gradient error: w R %.2e, fitted %.2e hartree/bohr\n", quality, weighted,
                  fitted);
      if (std::string_view(quality) == "coarse")
        EXPECT_LT(fitted, weighted);
      else
        EXPECT_LT(fitted, 1e-3);  // a fit without the derivative shells gives 2

      // The fit sets of the job with its derivative blocks, on the fly: the same gradient.
      const std::vector<FitSetRecord> sets = grid_fit_sets(job, built.grid);
      open_q_file();
      store_fit_sets(job, q_unit, sets);
      close_unit(q_unit);
      job.grid_block_lists.q_mode(1) = 0;
      const GridGradientTerms on_the_fly = grid_jk_gradient(job, D, D);
      // The two forms of one Q differ by rounding only: 1e-11 of the largest term.
      double scale = 0;
      for (int a = 0; a < job.sizes.natoms; ++a)
        for (int x = 0; x < 3; ++x)
          scale = std::max({scale, std::abs(from_file.coulomb(a, x)), std::abs(from_file.exchange(a, x))});
      for (int a = 0; a < job.sizes.natoms; ++a)
        for (int x = 0; x < 3; ++x) {
          EXPECT_NEAR(on_the_fly.coulomb(a, x), from_file.coulomb(a, x), 1e-11 * scale) << a << " " << x;
          EXPECT_NEAR(on_the_fly.exchange(a, x), from_file.exchange(a, x), 1e-11 * scale) << a << " " << x;
        }
    });
  }
}

// Each atom's fit against a small dense least-squares of its own: of all Q_c on the grid with
// sum_g Q_c(g) Phi_f(g) = <Phi_f|chi_c> for every fit function f of the atom's set, the fit is the
// one of least sum_g Q_c(g)^2 / w(g). With sqrt(W) Phi = U R (Gram-Schmidt, twice) that one is
// Q_c = sqrt(W) U R^-T <Phi|chi_c>. Acetonitrile with the bonded neighbours alone gives sets of
// different reach (N's holds its carbon only, the methyl carbon's every atom but N), so each set's
// normal matrix is a different part of the molecule's.
TEST_F(GridJkJob, EachAtomsFitIsTheLeastQThatIntegratesItsFitFunctionsExactly) {
  const std::filesystem::path xyz = folder_ / "acetonitrile.xyz";
  std::ofstream(xyz) << "6\n\nC 0.112385 -0.156050 0.020626\nC -1.224493 -0.231801 -0.556246\n"
                        "N -2.292992 -0.294821 -0.995549\nH 0.054234 -0.284819 1.098404\n"
                        "H 0.738052 -0.938879 -0.400432\nH 0.552818 0.812660 -0.201159\n";
  JobRequest request;
  request.xyz_file = xyz.string();
  request.basis = "6-31g*";
  request.grid = "coarse";
  const BuiltJob built = build_job(request);
  const JobState& job = *built.state;
  FitDesign bonded_only;
  bonded_only.neighbour_bonds = 1;
  bonded_only.reach = 0.0;
  const std::vector<FitSetRecord> sets = grid_fit_sets(job, built.grid, bonded_only);
  const GaussianBasis basis = basis_of_job(job);
  const std::vector<double> S = overlap_matrix(basis);
  const auto nbf = to_size(basis.nbf);
  const std::size_t npts = [&] {
    std::size_t n = 0;
    for (const GridBlock& b : built.grid) n += to_size(b.npts);
    return n;
  }();
  // The Gaussians of each atom, in the job's order.
  std::vector<std::vector<const GaussianShell*>> on_atom(sets.size());
  for (const GaussianShell& g : basis.shells)
    for (int a = 1; a <= job.sizes.natoms; ++a)
      if (std::abs(g.centre[0] - job.atom_geometry.xyz(to_size(a), 1)) < 1e-12 &&
          std::abs(g.centre[1] - job.atom_geometry.xyz(to_size(a), 2)) < 1e-12 &&
          std::abs(g.centre[2] - job.atom_geometry.xyz(to_size(a), 3)) < 1e-12)
        on_atom[to_size(a - 1)].push_back(&g);

  std::vector<std::size_t> reach;
  for (const FitSetRecord& set : sets) {
    SCOPED_TRACE(set.number);
    // The set's fit functions: whole atoms, in atom order (checked against the file's offsets).
    std::vector<std::size_t> functions;
    std::size_t atoms_in_set = 0;
    for (std::size_t b = 0; b < set.entries.size(); ++b) {
      if (set.entries[b].empty()) continue;
      ++atoms_in_set;
      ASSERT_EQ(set.entries[b].size(), on_atom[b].size());
      for (std::size_t e = 0; e < on_atom[b].size(); ++e) {
        const GaussianShell& g = *on_atom[b][e];
        ASSERT_EQ(set.entries[b][e].offset, static_cast<int>(functions.size()));
        ASSERT_EQ(set.entries[b][e].level, g.l + 1);
        for (int m = 0; m < (g.l + 1) * (g.l + 2) / 2; ++m)
          functions.push_back(to_size(g.first_function + m));
      }
    }
    reach.push_back(atoms_in_set);
    const std::size_t nfit = functions.size(), nset = to_size(set.nset);
    ASSERT_EQ(nfit, to_size(set.nfit));
    const std::size_t first = to_size(on_atom[to_size(set.number - 1)].front()->first_function);

    // A = sqrt(W) Phi over every point; the fitted Q from the set's B beside it.
    std::vector<double> A(npts * nfit), weight(npts), fitted(npts * nset, 0.0),
        values(grid_points_per_block * nbf);
    std::size_t at = 0;
    for (const GridBlock& block : built.grid) {
      for (const GaussianShell& g : basis.shells)
        shell_values(g, block,
                     std::span<double>(values).subspan(grid_points_per_block * to_size(g.first_function)));
      for (std::size_t p = 0; p < to_size(block.npts); ++p, ++at) {
        weight[at] = block.w[p];
        for (std::size_t f = 0; f < nfit; ++f) {
          const double phi = values[p + grid_points_per_block * functions[f]];
          A[at + npts * f] = std::sqrt(block.w[p]) * phi;
          for (std::size_t c = 0; c < nset; ++c)
            fitted[at + npts * c] += block.w[p] * phi * set.B[f + nfit * c];
        }
      }
    }
    // The fitted Q integrates each fit function to its exact overlap.
    for (std::size_t c = 0; c < nset; ++c)
      for (std::size_t f = 0; f < nfit; ++f) {
        double sum = 0;
        for (std::size_t g = 0; g < npts; ++g)
          sum += fitted[g + npts * c] * A[g + npts * f] / std::sqrt(weight[g]);
        EXPECT_NEAR(sum, S[functions[f] + nbf * (first + c)], 1e-9) << f << " " << c;
      }
    // A = U R by modified Gram-Schmidt, each column orthogonalised twice.
    std::vector<double> R(nfit * nfit, 0.0);
    for (std::size_t k = 0; k < nfit; ++k) {
      double* u = A.data() + npts * k;
      for (int pass = 0; pass < 2; ++pass)
        for (std::size_t j = 0; j < k; ++j) {
          const double* v = A.data() + npts * j;
          double dot = 0;
          for (std::size_t g = 0; g < npts; ++g) dot += v[g] * u[g];
          for (std::size_t g = 0; g < npts; ++g) u[g] -= dot * v[g];
          R[j + nfit * k] += dot;
        }
      double norm = 0;
      for (std::size_t g = 0; g < npts; ++g) norm += u[g] * u[g];
      norm = std::sqrt(norm);
      R[k + nfit * k] = norm;
      for (std::size_t g = 0; g < npts; ++g) u[g] /= norm;
    }
    double largest = 0, difference = 0;
    for (std::size_t c = 0; c < nset; ++c) {
      // R^T z = <Phi|chi_c>, forward.
      std::vector<double> z(nfit);
      for (std::size_t k = 0; k < nfit; ++k) {
        double v = S[functions[k] + nbf * (first + c)];
        for (std::size_t j = 0; j < k; ++j) v -= R[j + nfit * k] * z[j];
        z[k] = v / R[k + nfit * k];
      }
      for (std::size_t g = 0; g < npts; ++g) {
        double dense = 0;
        for (std::size_t k = 0; k < nfit; ++k) dense += A[g + npts * k] * z[k];
        dense *= std::sqrt(weight[g]);
        largest = std::max(largest, std::abs(dense));
        difference = std::max(difference, std::abs(fitted[g + npts * c] - dense));
      }
    }
    std::printf("  set %d: %zu atoms, %zu fit functions, largest |Q - dense Q| %.1e of %.1e\n", set.number,
                atoms_in_set, nfit, difference, largest);
    EXPECT_LT(difference, 1e-9 * largest);
  }
  EXPECT_NE(std::ranges::min(reach), std::ranges::max(reach));
}

// The set-up's refresh before a program that builds on the grid. A job of `torvex-job new` holds
// its fit sets (Q mode 0), and nothing is written again; once other sets took their words, as
// lmp2gda's function sets do, the job's sets are written again: the file and the words `new` wrote.
// A job with its derivative blocks gets sets that hold its derivative functions too.
TEST_F(GridJkJob, TheSetUpWritesTheFitSetsAgainWhereOtherSetsTookTheirWords) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const std::string fits = ::torvex::testing::read_file(dir / "fort.31");
  int sets = 0, listed = 0, first_atom = 0;
  with_job(dir, [&](JobState& job) {
    EXPECT_EQ(job.grid_block_lists.q_mode(1), 0);
    EXPECT_EQ(job.zmatrix_state.fit_set_count, job.sizes.natoms);  // one set an atom
    EXPECT_EQ(job.sizes.derivative_basis_4, job.sizes.nbf);        // each function in one set
    sets = job.zmatrix_state.fit_set_count;
    listed = job.sizes.derivative_basis_4;
    first_atom = job.basis_indices.naf(1);
  });
  EXPECT_FALSE(refresh_fit_sets(dir.string()));

  with_job(
      dir,
      [](JobState& job) {
        job.zmatrix_state.fit_set_count = 4;
        job.function_index_lists.set_pointers(2) = 3;
      },
      true);
  EXPECT_TRUE(refresh_fit_sets(dir.string()));
  EXPECT_EQ(::torvex::testing::read_file(dir / "fort.31"), fits);
  with_job(dir, [&](JobState& job) {
    EXPECT_EQ(job.zmatrix_state.fit_set_count, sets);
    EXPECT_EQ(job.sizes.derivative_basis_4, listed);
    EXPECT_EQ(job.function_index_lists.set_pointers(2), first_atom);
  });

  with_job(
      dir, [](JobState& job) { DERIV1(job, {}); }, true);
  EXPECT_TRUE(refresh_fit_sets(dir.string()));
  with_job(dir, [&](JobState& job) { EXPECT_GT(job.sizes.derivative_basis_4, listed); });
  EXPECT_FALSE(refresh_fit_sets(dir.string()));
}

}  // namespace
}  // namespace torvex::standin
