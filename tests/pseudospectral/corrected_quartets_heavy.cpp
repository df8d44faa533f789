// The contract between the grid and the analytic corrections: at every pair of correction levels
// the grid leaves out its own share of exactly the quartets that the analytic integrals add. The
// grid's share is what the levels take from the grid part, G(0, 0) - G(levels); the analytic share
// is the exact value of the corrected quartets. They differ by the grid's error on those quartets,
// while a class that one side takes and the other does not shows as a difference of the class's
// full size. So the two shares must agree, level by level and class by class, to far better than
// the classes' sizes; a fine grid keeps the grid's error small against them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "gradient/derivative_basis.hpp"
#include "pseudospectral/jk_driver.hpp"
#include "pseudospectral/standin_job.hpp"
#include "standin/grid_fit_sets.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "two_electron/driver/analytic_gradient.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex {
namespace {

/// Adds nothing: the build gives its grid part alone.
class NoCorrections final : public NearFieldCorrections {
 public:
  void add(const JobState&, const JkLevels&, ConstMatrixView, MatrixView, MatrixView) override {}
};
class NoGradientCorrections final : public NearFieldGradient {
 public:
  void add(const JobState&, const JkLevels&, ConstMatrixView, ConstMatrixView, GridGradientTerms&) override {}
};

/// The J and K of one level pair (energy mode, nbf x nbf) or the Coulomb and exchange gradients
/// (derivative mode, natoms x 3), as plain vectors.
struct Shares {
  std::vector<double> coulomb, exchange;
};

double norm(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}
std::vector<double> minus(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> d(a.size());
  for (std::size_t x = 0; x < a.size(); ++x) d[x] = a[x] - b[x];
  return d;
}

struct Levels {
  int jcor, kcor;
  auto operator<=>(const Levels&) const = default;
};
// The Coulomb levels the grid takes, each adding one class: (aa|aa), (aa|bb), (aa|bc), (ab|ab);
// the exchange levels: (aa|aa), then every quartet on two near atoms.
constexpr int coulomb_levels[] = {0, 1, 3, 4, 5};
constexpr int exchange_levels[] = {0, 1, 2};

/// The water dimer, off the axes, in 6-31G** (d shells on the oxygens): near pairs within each
/// molecule, far ones between them.
std::filesystem::path dimer_xyz() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("torvex-dimer-" + std::to_string(::getpid()) + ".xyz");
  std::ofstream(path) << "6\nwater dimer\n"
                         "O  0.012 -0.031  0.021\nH  0.771  0.562  0.043\nH -0.742  0.597 -0.028\n"
                         "O  0.113 -0.262  2.934\nH  0.884 -0.808  3.127\nH -0.627 -0.846  3.198\n";
  return path;
}

class GridAndAnalyticShares : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::filesystem::path xyz = dimer_xyz();
    job_ = new test::StandinJob(xyz, "6-31g**", "fine");
    std::filesystem::remove(xyz);
  }
  static void TearDownTestSuite() {
    delete job_;
    job_ = nullptr;
  }

  /// The completed grid part of J and K at the levels (JKMAKE0 without its corrections).
  static Shares grid_part(const Levels& l) {
    JobState& job = job_->job();
    job_->set_levels(l.jcor, l.kcor);
    NoCorrections none;
    JKMAKE0(job, job_->density(), &none);
    const int n = job.sizes.nbf;
    Shares s{std::vector<double>(to_size(n * n)), std::vector<double>(to_size(n * n))};
    RDSTRIP(job, n, n, strip::coulomb, 0, s.coulomb);
    RDSTRIP(job, n, n, strip::exchange, 0, s.exchange);
    return s;
  }
  static Shares analytic_part(const Levels& l) {
    const CoulombExchange a = analytic_corrections(job_->job(), {l.jcor, l.kcor, 0}, job_->density());
    return {a.coulomb, a.exchange};
  }
  /// The two densities of the gradient: D, and D with its first row and column scaled.
  static std::vector<double> second_density() {
    const std::size_t n = job_->n();
    std::vector<double> b(n * n);
    for (std::size_t c = 0; c < n; ++c)
      for (std::size_t r = 0; r < n; ++r)
        b[r + n * c] = job_->density()(r, c) * (r == 0 || c == 0 ? 1.5 : 1.0);
    return b;
  }
  static Shares grid_gradient(const Levels& l) {
    JobState& job = job_->job();
    job_->set_levels(l.jcor, l.kcor);
    const std::vector<double> b = second_density();
    NoGradientCorrections none;
    const GridGradientTerms t =
        grid_jk_gradient(job, job_->density(), ConstMatrixView(b.data(), job_->n(), job_->n()), &none);
    const int natoms = job.sizes.natoms;
    return {test::gradient_rows(t.coulomb, natoms), test::gradient_rows(t.exchange, natoms)};
  }
  static Shares analytic_gradient(const Levels& l) {
    const std::vector<double> b = second_density();
    const TwoElectronGradient g = analytic_correction_gradient(
        job_->job(), {l.jcor, l.kcor, 0}, job_->density(), ConstMatrixView(b.data(), job_->n(), job_->n()));
    const int natoms = job_->job().sizes.natoms;
    return {test::gradient_rows(g.coulomb, natoms), test::gradient_rows(g.exchange, natoms)};
  }

  static test::StandinJob* job_;
};
test::StandinJob* GridAndAnalyticShares::job_ = nullptr;

/// For every level pair and its neighbours one class below (the Coulomb level one step down, the
/// exchange level one step down), the class that the step adds: the grid's share of it and the
/// analytic share must agree to `relative` of the class's size, plus the grid's own error.
void expect_matching_shares(const std::map<Levels, Shares>& grid, const std::map<Levels, Shares>& analytic,
                            const Shares& exact, const char* mode) {
  // A job without electrons would pass every comparison with zeros.
  ASSERT_GT(norm(exact.coulomb), 1e-3) << mode << ": the exact Coulomb term is zero";
  const Shares& plain = grid.at({0, 0});
  const double coulomb_error = norm(minus(plain.coulomb, exact.coulomb));
  const double exchange_error = norm(minus(plain.exchange, exact.exchange));
  std::printf("  %s: the plain grid's error |G - exact|: J %.2e, K %.2e\n", mode, coulomb_error,
              exchange_error);
  // On the fine grid the grid's share of a class is within about 1e-6 of the class's size (the
  // one-atom classes of the derivative, whose exact size is zero, within the plain grid's error);
  // a class counted twice or never is off by all of it.
  constexpr double relative = 1e-3;
  for (const auto& [levels, analytic_share] : analytic) {
    for (const bool coulomb_step : {true, false}) {
      const int* chain = coulomb_step ? coulomb_levels : exchange_levels;
      const int count = coulomb_step ? 5 : 3;
      const int level = coulomb_step ? levels.jcor : levels.kcor;
      int below = -1;
      for (int i = 1; i < count; ++i)
        if (chain[i] == level) below = chain[i - 1];
      if (below < 0) continue;
      const Levels lower = coulomb_step ? Levels{below, levels.kcor} : Levels{levels.jcor, below};
      SCOPED_TRACE(::testing::Message() << mode << ": levels (" << lower.jcor << ", " << lower.kcor
                                        << ") to (" << levels.jcor << ", " << levels.kcor << ")");
      for (const bool j : {true, false}) {
        const auto& pick = [j](const Shares& s) -> const std::vector<double>& {
          return j ? s.coulomb : s.exchange;
        };
        // The class that the step takes from the grid, and the class the analytic side adds.
        const std::vector<double> grid_class = minus(pick(grid.at(lower)), pick(grid.at(levels)));
        const std::vector<double> analytic_class = minus(pick(analytic_share), pick(analytic.at(lower)));
        const double size = norm(analytic_class), off = norm(minus(grid_class, analytic_class));
        const double grid_error = j ? coulomb_error : exchange_error;
        std::printf("  %s (%d, %d) -> (%d, %d) %s: class %.3e, grid share - analytic %.3e\n", mode,
                    lower.jcor, lower.kcor, levels.jcor, levels.kcor, j ? "J" : "K", size, off);
        // A class whose exact size is below the grid's error (the one-atom classes of the
        // derivative are zero) cannot be told counted or not from its size: the grid's share of it
        // is the grid's error on it alone, which the whole grid's error can hide by cancellation
        // between classes, so it is held to twice that error.
        const double allowance = relative * size + (size < grid_error ? 2.0 : 1.0) * grid_error;
        EXPECT_LE(off, allowance) << (j ? "J" : "K") << ", the class's size " << size;
      }
    }
  }
}

TEST_F(GridAndAnalyticShares, TheGridLeavesOutWhatTheCorrectionsAddAtEveryPairOfLevels) {
  std::map<Levels, Shares> grid, analytic;
  for (const int jcor : coulomb_levels)
    for (const int kcor : exchange_levels) {
      grid[{jcor, kcor}] = grid_part({jcor, kcor});
      analytic[{jcor, kcor}] = analytic_part({jcor, kcor});
    }
  const CoulombExchange exact = exact_coulomb_exchange(job_->job(), job_->density());
  expect_matching_shares(grid, analytic, {exact.coulomb, exact.exchange}, "energy");
}

TEST_F(GridAndAnalyticShares, TheGridsDerivativeLeavesOutWhatTheCorrectionsAddAtEveryPairOfLevels) {
  DERIV1(job_->job(), {});
  standin::write_job_fit_sets(job_->job());  // as the set-up does before the gradient programs
  std::map<Levels, Shares> grid, analytic;
  for (const int jcor : coulomb_levels)
    for (const int kcor : exchange_levels) {
      grid[{jcor, kcor}] = grid_gradient({jcor, kcor});
      analytic[{jcor, kcor}] = analytic_gradient({jcor, kcor});
    }
  const std::vector<double> b = second_density();
  const TwoElectronGradient exact = exact_two_electron_gradient(
      job_->job(), job_->density(), ConstMatrixView(b.data(), job_->n(), job_->n()));
  const int natoms = job_->job().sizes.natoms;
  expect_matching_shares(
      grid, analytic,
      {test::gradient_rows(exact.coulomb, natoms), test::gradient_rows(exact.exchange, natoms)},
      "derivative");
}

}  // namespace
}  // namespace torvex
