// The fit sets and the Q file the stand-in writes for a job's grid, read back by the fit on the fly.

#include <gtest/gtest.h>

#include <cmath>

#include "pseudospectral/grid_values/file_q_source.hpp"
#include "pseudospectral/grid_values/image_values.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/grid_fit_sets.hpp"
#include "standin/job_builder.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

constexpr int q_unit = q_file_unit_base + 1;

class FitFile : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    standin::JobRequest request;
    request.xyz_file = source_file("tests/data/cases/water.xyz").string();
    request.basis = "6-31g**";
    request.grid = "coarse";
    built_ = std::make_unique<standin::BuiltJob>(standin::build_job(request));
    JobState& job = *built_->state;
    job.keycut_settings[KeycutSetting::fit_weight_cutoff] = 0.0;
    job.keycut_settings[KeycutSetting::primitive_value_cutoff] = 0.0;
    job.keycut_settings[KeycutSetting::q_block_cutoff] = 0.0;
  }
  /// The stand-in's fit sets with damped weights and dealiasing shells, stored on the Q unit for
  /// the job's fit on the fly (Q mode 0).
  std::vector<standin::FitSetRecord> store_damped_sets() {
    JobState& job = *built_->state;
    std::vector<standin::FitSetRecord> sets = standin::grid_fit_sets(
        job, built_->grid, {.damping = 0.05, .neighbour_distance = 3.0, .dealias = true, .dealiasing = {}});
    standin::store_fit_sets(job, q_unit, sets);
    close_unit(q_unit);
    job.grid_block_lists.q_mode(1) = 0;
    return sets;
  }
  std::unique_ptr<standin::BuiltJob> built_;
};

TEST_F(FitFile, TheFittedQReproducesTheOverlapsAndTheQFileRepeatsIt) {
  JobState& job = *built_->state;
  const std::vector<standin::GridBlock>& grid = built_->grid;
  const std::vector<standin::FitSetRecord> sets =
      standin::grid_fit_sets(job, grid, {.neighbour_distance = 1e3, .dealias = false, .dealiasing = {}});
  ASSERT_EQ(sets.size(), 3u);
  standin::store_fit_sets(job, q_unit, sets);
  close_unit(q_unit);

  // sum over the grid of Q_c(g) chi_d(g) = S_dc, whatever the grid.
  const GridBasisSet basis = grid_basis_set(job, ShellSet::basis);
  const FitContext context = fit_context(job, basis);
  const auto n = to_size(job.sizes.nbf);
  std::vector<double> sums(n * n, 0.0);
  std::vector<ImageValues> fitted;
  job.grid_block_lists.q_mode(1) = 0;
  for (const standin::GridBlock& block : grid) {
    const auto m = to_size(block.npts);
    const GridPoints points{std::span<const double>(block.x).first(m),
                            std::span<const double>(block.y).first(m),
                            std::span<const double>(block.z).first(m)};
    ImageValues& values = fitted.emplace_back(basis);
    image_values(job, basis, context, 1, points, std::span<const double>(block.w).first(m), values);
    for (int a = 0; a < 3; ++a)
      for (int j = 0; j < values.Q.blocks(a); ++j) {
        if (!values.Q.has(a, j)) continue;
        const ConstMatrixView q = std::as_const(values.Q).get(a, j);
        const auto c0 = to_size(basis.atoms[to_size(a)].shells[to_size(j)].block.first_function);
        for (int b = 0; b < 3; ++b)
          for (int k = 0; k < values.R.blocks(b); ++k) {
            if (!values.R.has(b, k)) continue;
            const ConstMatrixView r = std::as_const(values.R).get(b, k);
            const auto d0 = to_size(basis.atoms[to_size(b)].shells[to_size(k)].block.first_function);
            for (std::size_t c = 0; c < q.columns(); ++c)
              for (std::size_t d = 0; d < r.columns(); ++d)
                for (std::size_t g = 0; g < m; ++g) sums[(d0 + d) + n * (c0 + c)] += q(g, c) * r(g, d);
          }
      }
  }
  const std::vector<double> S = standin::overlap_matrix(standin::basis_of_job(job));
  for (std::size_t k = 0; k < n * n; ++k) EXPECT_NEAR(sums[k], S[k], 1e-9) << k % n << " " << k / n;

  // The Q file written from the fit gives the same blocks in Q mode 1.
  standin::write_q_file(job, grid, q_unit, q_unit + 1);
  close_unit(q_unit + 1);
  job.grid_types.grid_number(1) = 2;
  job.grid_block_lists.q_mode(1) = 1;
  for (std::size_t b = 0; b < grid.size(); ++b) {
    const standin::GridBlock& block = grid[b];
    const auto m = to_size(block.npts);
    const GridPoints points{std::span<const double>(block.x).first(m),
                            std::span<const double>(block.y).first(m),
                            std::span<const double>(block.z).first(m)};
    ImageValues read(basis);
    image_values(job, basis, context, 1, points, std::span<const double>(block.w).first(m), read);
    for (int a = 0; a < 3; ++a)
      for (int j = 0; j < read.Q.blocks(a); ++j) {
        ASSERT_EQ(read.Q.has(a, j), fitted[b].Q.has(a, j));
        if (!read.Q.has(a, j)) continue;
        EXPECT_EQ(read.Q.maximum(a, j), fitted[b].Q.maximum(a, j));
        const ConstMatrixView x = std::as_const(read.Q).get(a, j), y = std::as_const(fitted[b].Q).get(a, j);
        for (std::size_t c = 0; c < x.columns(); ++c)
          for (std::size_t g = 0; g < m; ++g) ASSERT_EQ(x(g, c), y(g, c));
      }
  }
}

// Sets with damped weights and dealiasing shells: the Q that the fit on the fly builds from the file
// is the standin's own W' Phi B, and it integrates every fit function of its set exactly against
// the set's functions, sum_g Q_c(g) Phi_f(g) = <Phi_f|chi_c>, with Phi evaluated and the overlaps
// taken independently of the package's grid code.
TEST_F(FitFile, TheFittedQIntegratesEveryFitFunctionOfItsSetExactly) {
  JobState& job = *built_->state;
  const std::vector<standin::GridBlock>& grid = built_->grid;
  const std::vector<standin::FitSetRecord> sets = store_damped_sets();
  const GridBasisSet basis = grid_basis_set(job, ShellSet::basis);
  const FitContext context = fit_context(job, basis);
  const standin::GaussianBasis gaussians = standin::basis_of_job(job);

  for (const standin::FitSetRecord& set : sets) {
    const int a = set.number - 1;
    // The set's fit shells in row order, as the stand-in's Gaussians: the basis shells of the
    // atom (by their first primitive) and the dealiasing shells, then the set's basis functions.
    standin::GaussianBasis fit;
    for (std::size_t b = 0; b < set.entries.size(); ++b)
      for (const standin::FitShellRecord& e : set.entries[b]) {
        standin::GaussianShell shell;
        if (e.reference > 0) {
          const GridShell& owner = *std::ranges::find_if(basis.atoms[b].shells, [&](const GridShell& g) {
            return g.first_primitive == e.reference || g.first_primitive + g.p_offset == e.reference;
          });
          shell = *std::ranges::find_if(gaussians.shells, [&](const standin::GaussianShell& g) {
            return g.first_function ==
                   owner.block.first_function + (e.level == 2 && owner.block.is_sp() ? 1 : 0);
          });
        } else {
          shell = {basis.atoms[b].centre, e.level - 1, 0, {e.exponent}, {e.coefficient}};
        }
        shell.first_function = e.offset;
        fit.shells.push_back(shell);
      }
    fit.nbf = set.nfit;
    const int first = basis.atoms[to_size(a)].shells.front().block.first_function;
    for (const standin::GaussianShell& g : gaussians.shells)
      if (g.first_function >= first && g.first_function < first + set.nset) {
        fit.shells.push_back(g);
        fit.shells.back().first_function += set.nfit - first;
      }
    fit.nbf += set.nset;
    const auto n = to_size(fit.nbf), nfit = to_size(set.nfit);
    const std::vector<double> S = standin::overlap_matrix(fit);

    std::vector<double> sums(nfit * to_size(set.nset), 0.0), phi(grid_points_per_block * n);
    double largest_difference = 0, largest_q = 0;
    for (const standin::GridBlock& block : grid) {
      const auto m = to_size(block.npts);
      const GridPoints points{std::span<const double>(block.x).first(m),
                              std::span<const double>(block.y).first(m),
                              std::span<const double>(block.z).first(m)};
      ImageValues values(basis);
      image_values(job, basis, context, 1, points, std::span<const double>(block.w).first(m), values);
      for (const standin::GaussianShell& g : fit.shells)
        standin::shell_values(
            g, block, std::span<double>(phi).subspan(grid_points_per_block * to_size(g.first_function)));
      for (int j = 0; j < values.Q.blocks(a); ++j) {
        const Block& b = basis.atoms[to_size(a)].shells[to_size(j)].block;
        for (int c = 0; c < b.type; ++c) {
          const auto column = to_size(b.first_function - first + c);
          for (std::size_t g = 0; g < m; ++g) {
            const double dx = block.x[g] - basis.atoms[to_size(a)].centre[0],
                         dy = block.y[g] - basis.atoms[to_size(a)].centre[1],
                         dz = block.z[g] - basis.atoms[to_size(a)].centre[2];
            double own = 0;
            for (std::size_t f = 0; f < nfit; ++f)
              own += phi[g + grid_points_per_block * f] * set.B[f + nfit * column];
            own *= block.w[g] * std::exp(-set.alpha * (dx * dx + dy * dy + dz * dz));
            const double q = values.Q.has(a, j) ? std::as_const(values.Q).get(a, j)(g, to_size(c)) : 0.0;
            largest_difference = std::max(largest_difference, std::abs(q - own));
            largest_q = std::max(largest_q, std::abs(q));
            for (std::size_t f = 0; f < nfit; ++f)
              sums[f + nfit * column] += q * phi[g + grid_points_per_block * f];
          }
        }
      }
    }
    EXPECT_LT(largest_difference, 1e-12 * largest_q) << "set " << set.number;
    for (std::size_t c = 0; c < to_size(set.nset); ++c)
      for (std::size_t f = 0; f < nfit; ++f)
        EXPECT_NEAR(sums[f + nfit * c], S[f + n * (nfit + c)], 1e-9)
            << "set " << set.number << " " << f << " " << c;
  }
}

// The build's Q source keeps the sets it read at the first block and forms each set's Q~ as one
// product over every fit shell present; the fit read from the file at every block, with one
// product per shell (as the Q-fit trace above 3 does), gives the same Q to rounding, and both
// leave the job-state words of the last set's reading.
TEST_F(FitFile, KeptSetsInOneProductGiveTheQOfOneProductPerShell) {
  JobState& job = *built_->state;
  const std::vector<standin::GridBlock>& grid = built_->grid;
  const std::vector<standin::FitSetRecord> sets = store_damped_sets();
  const GridBasisSet basis = grid_basis_set(job, ShellSet::basis);
  FitContext per_shell = fit_context(job, basis);
  per_shell.trace_level = 4;
  FileQSource source(job, 1);
  std::vector<double> q(grid_points_per_block * 6);
  for (const standin::GridBlock& block : grid) {
    const auto m = to_size(block.npts);
    const std::span<const double> x(block.x), y(block.y), z(block.z), w(block.w);
    const GridPointSet at{block.npts, x.first(m), y.first(m), z.first(m), w.first(m)};
    std::vector<std::vector<double>> kept;
    for (int a = 0; a < 3; ++a)
      for (const GridShell& shell : basis.atoms[to_size(a)].shells) {
        const int j = static_cast<int>(&shell - basis.atoms[to_size(a)].shells.data());
        source.block_q(a, j, at, {}, MatrixView(q.data(), grid_points_per_block, to_size(shell.block.type)));
        kept.emplace_back(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(grid_points_per_block * 6));
      }
    const int positions = job.sizes.derivative_basis_3;
    const auto functions = job.function_index_lists.function_list.values;

    ImageValues values(basis);
    image_values(job, basis, per_shell, 1, {x.first(m), y.first(m), z.first(m)}, w.first(m), values);
    EXPECT_EQ(job.sizes.derivative_basis_3, positions);
    EXPECT_EQ(job.function_index_lists.function_list.values, functions);
    std::size_t k = 0;
    for (int a = 0; a < 3; ++a)
      for (int j = 0; j < values.Q.blocks(a); ++j, ++k) {
        const ConstMatrixView kept_q(kept[k].data(), grid_points_per_block, 6);
        if (!values.Q.has(a, j)) {
          for (std::size_t g = 0; g < m; ++g) ASSERT_EQ(kept_q(g, 0), 0.0);
          continue;
        }
        const ConstMatrixView want = std::as_const(values.Q).get(a, j);
        double largest = 0;
        for (std::size_t c = 0; c < want.columns(); ++c)
          for (std::size_t g = 0; g < m; ++g) largest = std::max(largest, std::abs(want(g, c)));
        for (std::size_t c = 0; c < want.columns(); ++c)
          for (std::size_t g = 0; g < m; ++g)
            ASSERT_NEAR(kept_q(g, c), want(g, c), 1e-13 * largest) << a << " " << j << " " << c << " " << g;
      }
  }
  EXPECT_NE(printed().find("qfinal sumq"), std::string::npos);
}

}  // namespace
}  // namespace torvex
