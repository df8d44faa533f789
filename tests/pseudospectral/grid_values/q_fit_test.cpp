// The fit on the fly against Q = w' Phi B written out with the fit functions evaluated plainly.

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "grid_values_job.hpp"
#include "pseudospectral/grid_values/q_fit.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using fixture::AtomInput;
constexpr int fit_unit = q_file_unit_base + 1;

// Two atoms: s, sp, d on the first, p and s on the second (15 functions).
std::vector<AtomInput> fit_atoms() {
  return {
      {{0.2, -0.1, 0.3},
       {{1, {2.0, 0.5}, {0.4, 0.7}, {}}, {4, {1.5, 0.4}, {-0.3, 1.1}, {0.6, 0.5}}, {6, {0.9}, {1.0}, {}}}},
      {{1.3, 0.8, -0.5}, {{3, {0.7}, {1.0}, {}}, {1, {1.1}, {1.0}, {}}}}};
}

/// The fit set of these tests: the basis shells of both atoms and three dealiasing shells (an s
/// primitive and a contracted p on atom 1, a d primitive on atom 2), with the codes and first rows
/// of their positions; the s shell of atom 2 has first row 0 and takes no part.
fixture::FitSetSpec fit_set() {
  fixture::FitSetSpec f;
  f.nfit = 23;
  f.nset = 15;
  f.damping_atom = 1;
  f.alpha = 0.3;
  f.entries = {{{0, 0, 1, 0, 1, 1},
                {0, 0, 1, 1, 1, 3},
                {0, 0, 2, 2, 1, 5},
                {0, 0, 3, 5, 1, 7},
                {0.8, 1.3, 1, 11, 1, 0},
                {0.5, 0.9, 2, 12, 2, -1},
                {0.3, 0.35, 2, 12, 0, -1}},
               {{0, 0, 2, 15, 1, 1}, {0, 0, 1, 18, 1, 2}, {1.2, 0.6, 3, 19, 1, 0}}};
  f.codes = {0, 0, 2, 99, 99, 3, 99, 99, 99, 99, 99, 1, 2, 99, 99, 2, 99, 99, 0, -3, 99, 99, 99, 99, 99};
  f.first_rows = {1, 2, 3, 0, 0, 6, 0, 0, 0, 0, 0, 12, 13, 0, 0, 16, 0, 0, 0, 19, 0, 0, 0, 0, 0};
  return f;
}

// A made-up transformation of the six d components into six (code 3) or five (code -3) outputs:
// output m = a_m v_m + b_m v_(m+1 mod 6).
void fill_d_transformation(JobState& job) {
  for (int m = 0; m < 6; ++m) {
    const std::size_t p = to_size(job.shell_size_tables.component_offset(3) + m) + 1;
    job.harmonic_tables.term_counts(p) = 2;
    job.harmonic_tables.coefficients(1, p) = 1.0 + 0.1 * m;
    job.harmonic_tables.components(1, p) = m + 1;
    job.harmonic_tables.coefficients(2, p) = -0.5 + 0.2 * m;
    job.harmonic_tables.components(2, p) = (m + 1) % 6 + 1;
  }
}
std::vector<double> transformed_d(const std::array<double, 6>& v, int outputs) {
  std::vector<double> out;
  out.reserve(to_size(outputs));
  for (int m = 0; m < outputs; ++m)
    out.push_back((1.0 + 0.1 * m) * v[to_size(m)] + (-0.5 + 0.2 * m) * v[to_size((m + 1) % 6)]);
  return out;
}

class QFit : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    atoms_ = fit_atoms();
    job_ = fixture::grid_job(atoms_);
    fill_d_transformation(*job_);
    job_->zmatrix_state.fit_set_count = 1;
    job_->sizes.derivative_basis_4 = 15;
    job_->keycut_settings[KeycutSetting::primitive_value_cutoff] = 0.0;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    file_.B.resize(23 * 15);
    for (double& b : file_.B) b = u(random);
    points_ = fixture::random_points(60);
  }

  /// Phi(g, f) of the fit functions, plainly: the basis functions and the dealiasing Gaussians.
  std::vector<double> fit_functions(std::size_t g) const {
    const double x = points_.x[g], y = points_.y[g], z = points_.z[g];
    auto basis = [&](std::size_t atom, std::size_t shell, int m) {
      return fixture::reference_value(atoms_[atom], atoms_[atom].shells[shell], m, x, y, z);
    };
    auto gaussian = [&](const std::array<double, 3>& centre, double c, double a, std::array<int, 3> p) {
      const double dx = x - centre[0], dy = y - centre[1], dz = z - centre[2];
      return c * std::exp(-a * (dx * dx + dy * dy + dz * dz)) * std::pow(dx, p[0]) * std::pow(dy, p[1]) *
             std::pow(dz, p[2]) * reference::component_factor(p);
    };
    std::vector<double> phi;
    phi.push_back(basis(0, 0, 0));
    phi.push_back(basis(0, 1, 0));
    for (int m = 1; m <= 3; ++m) phi.push_back(basis(0, 1, m));
    std::array<double, 6> d{};
    for (int m = 0; m < 6; ++m) d[to_size(m)] = basis(0, 2, m);
    for (double v : transformed_d(d, 6)) phi.push_back(v);
    const auto& c1 = atoms_[0].position;
    phi.push_back(gaussian(c1, 0.8, 1.3, {0, 0, 0}));
    for (const std::array<int, 3>& p : {std::array{1, 0, 0}, std::array{0, 1, 0}, std::array{0, 0, 1}})
      phi.push_back(gaussian(c1, 0.5, 0.9, p) + gaussian(c1, 0.3, 0.35, p));
    for (int m = 0; m < 3; ++m) phi.push_back(basis(1, 0, m));
    const auto powers = standin::cartesian_components(2);
    for (int m = 0; m < 6; ++m) d[to_size(m)] = gaussian(atoms_[1].position, 1.2, 0.6, powers[to_size(m)]);
    for (double v : transformed_d(d, 5)) phi.push_back(v);
    return phi;
  }

  /// Q(g, c) = w'(g) sum_f Phi(g, f) B(f, c).
  double expected_q(std::size_t g, std::size_t c) const {
    const std::vector<double> phi = fit_functions(g);
    double sum = 0;
    for (std::size_t f = 0; f < phi.size(); ++f) sum += phi[f] * file_.B[f + 23 * c];
    const auto& centre = atoms_[0].position;
    const double dx = points_.x[g] - centre[0], dy = points_.y[g] - centre[1], dz = points_.z[g] - centre[2];
    return points_.w[g] * std::exp(-file_.alpha * (dx * dx + dy * dy + dz * dz)) * sum;
  }

  struct Built {
    GridBlockColumns R, Q;
  };
  Built run() {
    file_.write(fit_unit);
    const GridBasisSet basis = grid_basis_set(*job_, ShellSet::basis);
    Built b{GridBlockColumns(basis.blocks_per_atom()), GridBlockColumns(basis.blocks_per_atom())};
    ZSETRMAT(basis, points_.points(), 0.0, b.R);
    const FitContext context = fit_context(*job_, basis);
    FLYQ(*job_, fit_unit, context, points_.points(), points_.w, b.R, b.Q);
    return b;
  }

  std::vector<AtomInput> atoms_;
  fixture::FitSetSpec file_ = fit_set();
  fixture::PointColumns points_;
};

TEST_F(QFit, EveryBlockIsTheWeightedFitOfItsFunctions) {
  const Built b = run();
  GridBlockColumns R0({3, 2});
  ZSETRMAT(grid_basis_set(*job_, ShellSet::basis), points_.points(), 0.0, R0);
  int column = 0;
  for (int a = 0; a < 2; ++a)
    for (int j = 0; j < b.Q.blocks(a); ++j) {
      ASSERT_TRUE(b.Q.has(a, j)) << a << " " << j;
      const ConstMatrixView q = b.Q.get(a, j);
      double largest = 0;
      for (std::size_t m = 0; m < q.columns(); ++m)
        for (std::size_t g = 0; g < 60; ++g) {
          const double want = expected_q(g, to_size(column) + m);
          EXPECT_NEAR(q(g, m), want, 1e-13 * std::max(1.0, std::abs(want))) << a << " " << j << " " << m;
          largest = std::max(largest, std::abs(q(g, m)));
        }
      EXPECT_EQ(b.Q.maximum(a, j), largest);
      // The values the fit read are left as they were.
      const ConstMatrixView r = b.R.get(a, j), r0 = std::as_const(R0).get(a, j);
      for (std::size_t m = 0; m < r.columns(); ++m)
        for (std::size_t g = 0; g < 60; ++g) EXPECT_EQ(r(g, m), r0(g, m));
      column += static_cast<int>(q.columns());
    }
  EXPECT_EQ(job_->sizes.derivative_basis_3, 25);  // the position count, where the reader leaves it
}

TEST_F(QFit, SetsThatReachNothingLeaveTheBlocksAlone) {
  // Damped weights below keycut(5): the set builds nothing and keeps the maxima.
  file_.alpha = 50.0;
  job_->keycut_settings[KeycutSetting::fit_weight_cutoff] = 1e-3;
  points_ = fixture::random_points(60, 11);
  for (double& x : points_.x) x += 6.0;
  {
    file_.write(fit_unit);
    const GridBasisSet basis = grid_basis_set(*job_, ShellSet::basis);
    GridBlockColumns R(basis.blocks_per_atom()), Q(basis.blocks_per_atom());
    Q.maximum(1, 0) = 7.0;
    FLYQ(*job_, fit_unit, fit_context(*job_, basis), points_.points(), points_.w, R, Q);
    EXPECT_FALSE(Q.has(1, 0));
    EXPECT_EQ(Q.maximum(1, 0), 7.0);
  }
  // With the integrals switched off every block of the set ends with maximum 0 and no Q.
  file_.alpha = 0.3;
  job_->keycut_settings[KeycutSetting::fit_weight_cutoff] = 0.0;
  job_->zero_integrals_mode = 1;
  points_ = fixture::random_points(60);
  Built b = run();
  for (int a = 0; a < 2; ++a)
    for (int j = 0; j < b.Q.blocks(a); ++j) {
      EXPECT_FALSE(b.Q.has(a, j));
      EXPECT_EQ(b.Q.maximum(a, j), 0.0);
    }
  // A maximum equal to keycut(23) gives no block either; a larger one keeps its block.
  job_->zero_integrals_mode = 0;
  b = run();
  std::pair<int, int> smallest{0, 0}, largest{0, 0};
  for (int a = 0; a < 2; ++a)
    for (int j = 0; j < b.Q.blocks(a); ++j) {
      if (b.Q.maximum(a, j) < b.Q.maximum(smallest.first, smallest.second)) smallest = {a, j};
      if (b.Q.maximum(a, j) > b.Q.maximum(largest.first, largest.second)) largest = {a, j};
    }
  ASSERT_NE(smallest, largest);
  job_->keycut_settings[KeycutSetting::q_block_cutoff] = b.Q.maximum(smallest.first, smallest.second);
  b = run();
  EXPECT_FALSE(b.Q.has(smallest.first, smallest.second));
  EXPECT_EQ(b.Q.maximum(smallest.first, smallest.second), 0.0);
  EXPECT_TRUE(b.Q.has(largest.first, largest.second));
}

TEST_F(QFit, ALaterSetOfTheSameBlocksZeroesTheirMaximaAndKeepsTheirQ) {
  const Built first = run();
  // The same set again with B = 0: its blocks' maxima fall to 0, their Q blocks stay.
  fixture::FitSetSpec empty = file_;
  std::fill(empty.B.begin(), empty.B.end(), 0.0);
  close_unit(fit_unit, true);
  file_.write(fit_unit, false);
  empty.write(fit_unit);
  job_->zmatrix_state.fit_set_count = 2;
  const GridBasisSet basis = grid_basis_set(*job_, ShellSet::basis);
  GridBlockColumns R(basis.blocks_per_atom()), Q(basis.blocks_per_atom());
  ZSETRMAT(basis, points_.points(), 0.0, R);
  FLYQ(*job_, fit_unit, fit_context(*job_, basis), points_.points(), points_.w, R, Q);
  for (int a = 0; a < 2; ++a)
    for (int j = 0; j < Q.blocks(a); ++j) {
      ASSERT_TRUE(Q.has(a, j));
      EXPECT_EQ(Q.maximum(a, j), 0.0);
      EXPECT_EQ(std::as_const(Q).get(a, j)(7, 0), first.Q.get(a, j)(7, 0));
    }
}

TEST_F(QFit, TheTraceNamesEachDealiasingShellAndEachPrimitiveOfAContractedOne) {
  job_->print_levels[PrintLevel::q_fit_trace] = 2;
  run();
  std::vector<std::string> lines;
  std::istringstream text(printed());
  for (std::string line; std::getline(text, line);) {
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    if (joined.starts_with("setdfn") || joined.starts_with("zsetdfn")) lines.push_back(joined);
  }
  // The top level 3 (d, on atom 2) sizes the scratch; atom 1 has an s primitive (entry 5) and a
  // p contracted over entries 6 and 7, atom 2 a d primitive (entry 3).
  const std::vector<std::string> want = {"zsetdfn 3 10 6", "setdfn 1 2", "setdfn 1 5 1", "setdfn 1 6 2 6",
                                         "setdfn 1 6 2 7", "setdfn 2 3", "setdfn 2 3 3"};
  EXPECT_EQ(lines, want);
}

TEST_F(QFit, NoFitSetOrNumbersOutsideTheirRangesEndTheRun) {
  struct Case {
    const char* what;
    std::function<void(fixture::FitSetSpec&, JobState&)> spoil;
  };
  const std::vector<Case> cases = {
      {"no fit set", [](fixture::FitSetSpec&, JobState& job) { job.zmatrix_state.fit_set_count = 0; }},
      {"damping atom 0", [](fixture::FitSetSpec& f, JobState&) { f.damping_atom = 0; }},
      {"offset beyond the positions", [](fixture::FitSetSpec& f, JobState&) { f.entries[1][2].offset = 21; }},
      {"fit-shell level 0", [](fixture::FitSetSpec& f, JobState&) { f.entries[0][4].level = 0; }},
      {"primitive count past the entries",
       [](fixture::FitSetSpec& f, JobState&) { f.entries[0][5].primitives = 3; }},
      {"first row beyond B", [](fixture::FitSetSpec& f, JobState&) { f.first_rows[19] = 20; }},
      {"set beyond the function list",
       [](fixture::FitSetSpec&, JobState& job) { job.function_index_lists.set_pointers(1) = 3; }},
      // Found by the fuzzer: codes index the transformation tables, and QFINAL transforms in place.
      {"a component code beyond the tables", [](fixture::FitSetSpec& f, JobState&) { f.codes[5] = 1000; }},
      {"codes that make more functions than the shell has",
       [](fixture::FitSetSpec& f, JobState&) { f.codes[3] = 2; }},
      {"a damping exponent that is not a number",
       [](fixture::FitSetSpec& f, JobState&) { f.alpha = std::numeric_limits<double>::quiet_NaN(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::FitSetSpec saved = file_;
    auto job = fixture::grid_job(atoms_);
    fill_d_transformation(*job);
    job->zmatrix_state.fit_set_count = 1;
    job->sizes.derivative_basis_4 = 15;
    c.spoil(file_, *job);
    file_.write(fit_unit);
    const GridBasisSet basis = grid_basis_set(*job, ShellSet::basis);
    GridBlockColumns R(basis.blocks_per_atom()), Q(basis.blocks_per_atom());
    ZSETRMAT(basis, points_.points(), 0.0, R);
    EXPECT_FATAL(FLYQ(*job, fit_unit, fit_context(*job, basis), points_.points(), points_.w, R, Q));
    for (int a = 0; a < 2; ++a)
      for (int j = 0; j < Q.blocks(a); ++j) EXPECT_FALSE(Q.has(a, j));
    close_unit(fit_unit, true);
    file_ = saved;
  }
}

}  // namespace
}  // namespace torvex
