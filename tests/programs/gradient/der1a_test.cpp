#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "programs/program_job.hpp"
#include "support/fixed_density_energy.hpp"
#include "support/open_shell_state.hpp"

namespace torvex::testing {
namespace {

using AtomVectors = std::vector<std::array<double, 3>>;

// The last forces table of `title` in the output, as a gradient (the forces negated).
AtomVectors printed_gradient(const std::string& output, const std::string& title, int natoms) {
  const std::string heading = "forces (hartrees/bohr) : " + title;
  const auto at = output.rfind(heading);
  EXPECT_NE(at, std::string::npos) << "no table " << title;
  AtomVectors g(static_cast<std::size_t>(natoms), {0, 0, 0});
  if (at == std::string::npos) return g;
  std::istringstream lines(output.substr(at));
  std::string line;
  for (int skip = 0; skip < 4; ++skip) std::getline(lines, line);
  for (auto& row : g) {
    std::getline(lines, line);
    std::istringstream fields(line);
    std::string number, label;
    fields >> number >> label >> row[0] >> row[1] >> row[2];
    for (double& v : row) v = -v;
  }
  return g;
}

AtomVectors sum(std::initializer_list<AtomVectors> terms) {
  AtomVectors s = *terms.begin();
  for (auto t = terms.begin() + 1; t != terms.end(); ++t)
    for (std::size_t a = 0; a < s.size(); ++a)
      for (std::size_t d = 0; d < 3; ++d) s[a][d] += (*t)[a][d];
  return s;
}

void expect_near(const AtomVectors& got, const nlohmann::json& want, double tolerance,
                 const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t a = 0; a < got.size(); ++a)
    for (std::size_t d = 0; d < 3; ++d)
      EXPECT_NEAR(got[a][d], want[a][d].get<double>(), tolerance)
          << what << " atom " << a + 1 << " direction " << d;
}

// onee, the converged orbitals, then der1a with every term printed.
void run_to_gradient(const JobFolder& folder, const standin::JobRequest& request,
                     std::vector<std::string> settings = {}) {
  settings.push_back("print:191=2");
  make_job(folder, request, settings);
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  ASSERT_EQ(folder.solve_orbitals(), 0);
  ASSERT_EQ(folder.run("der1a"), 0) << folder.output();
}

class OneElectronGradient : public ::testing::TestWithParam<std::string> {};

// Every term against exact integrals at the converged density, held fixed; the total is the saved
// gradient.
TEST_P(OneElectronGradient, TermsMatchTheReference) {
  const auto c = read_case(GetParam());
  const auto& want = c["expected"]["one_electron_gradient"];
  JobFolder folder;
  run_to_gradient(folder, case_request(c));
  const std::string out = folder.output();
  const int natoms = static_cast<int>(want["total"].size());
  const double tolerance = 1e-5;
  expect_near(sum({printed_gradient(out, "d(nuc rep)", natoms), printed_gradient(out, "d(n/ptrep)", natoms)}),
              want["repulsion"], tolerance, "repulsion");
  expect_near(printed_gradient(out, "d(overlap)", natoms), want["overlap"], tolerance, "overlap");
  expect_near(printed_gradient(out, "d(ke ints)", natoms), want["kinetic"], tolerance, "kinetic");
  expect_near(sum({printed_gradient(out, "d(nai op.)", natoms), printed_gradient(out, "d(na ints)", natoms),
                   printed_gradient(out, "d(pt chrg)", natoms)}),
              want["attraction"], tolerance, "attraction");
  if (want.contains("ecp"))
    expect_near(
        sum({printed_gradient(out, "d(ecp op.)", natoms), printed_gradient(out, "d(ec ints)", natoms)}),
        want["ecp"], tolerance, "ecp");
  expect_near(saved_gradient(*stored_state(folder.path())), want["total"], tolerance, "total");
}

INSTANTIATE_TEST_SUITE_P(ReferenceCases, OneElectronGradient,
                         ::testing::Values("water", "water_in_charges", "formaldehyde", "methane",
                                           "bromomethane", "silver_chloride"));

AtomVectors total_of(const JobFolder& folder) {
  return saved_gradient(*stored_state(folder.path()));
}

void expect_same(const AtomVectors& a, const AtomVectors& b, double tolerance) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t d = 0; d < 3; ++d)
      EXPECT_NEAR(a[i][d], b[i][d], tolerance) << "atom " << i + 1 << " " << d;
}

// der1a starts the gradient afresh: a second run gives the same numbers.
TEST(OneElectronGradient, SecondRunGivesTheSameGradient) {
  JobFolder folder;
  run_to_gradient(folder, case_request(read_case("water")));
  const AtomVectors first = total_of(folder);
  ASSERT_EQ(folder.run("der1a"), 0) << folder.output();
  EXPECT_EQ(total_of(folder), first);
}

TEST(OneElectronGradient, SymmetryOnAndOffAgree) {
  const auto c = read_case("methane");
  JobFolder plain, symmetric;
  run_to_gradient(plain, case_request(c));
  auto request = case_request(c);
  request.symmetry = c["input"]["symmetry"].get<std::string>();
  run_to_gradient(symmetric, request);
  expect_same(total_of(symmetric), total_of(plain), 1e-8);
  expect_near(total_of(symmetric), c["expected"]["one_electron_gradient"]["total"], 1e-5, "total");
}

TEST(OneElectronGradient, DiatomicFrameGivesTheReference) {
  const auto c = read_case("water");
  JobFolder folder;
  make_job(folder, case_request(c), {"int:8=1"});
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  ASSERT_EQ(folder.solve_orbitals(), 0);
  ASSERT_EQ(folder.run("der1a"), 0) << folder.output();
  expect_near(total_of(folder), c["expected"]["one_electron_gradient"]["total"], 1e-5, "total");
}

// The general path of the energy weights (EPSILON, then C eps C^T) with an open shell that holds
// every orbital at full occupation and a Fock-type operator F - h as its Coulomb matrix gives
// eps = C^T F C = diag(e): the closed-shell gradient again. Hamiltonian 1 has no orbitals (no core
// orbitals): it adds nothing, and its matrices, which the job does not hold, are never read.
TEST(OneElectronGradient, OpenShellWithoutCoreOrbitalsMatchesTheClosedShell) {
  JobFolder folder;
  run_to_gradient(folder, case_request(read_case("water")));
  const AtomVectors closed = total_of(folder);
  const int label_base = 40;
  with_job(
      folder.path(),
      [&](JobState& job) {
        int n = job.sizes.nbf;
        const std::size_t nn = static_cast<std::size_t>(n) * n;
        std::vector<double> F(nn), H(nn), zero(nn, 0.0);
        RDSTRIP(job, n, n, 4, 0, F);
        RDSTRIP(job, n, n, 17, 0, H);
        for (std::size_t k = 0; k < nn; ++k) F[k] -= H[k];
        int rows = n, cols = n;
        WRSTRIP(job, rows, cols, label_base + 3, 0, F);  // J of Hamiltonian 2
        WRSTRIP(job, rows, cols, label_base + 4, 0, zero);
        const int nocc = job.orbital_counts.occupied;
        job.orbital_counts.core = 0;
        job.orbital_counts.open_shell = nocc;
        job.sizes.density_count = 2;
        job.fock_counts.jk_label_base = label_base;
        for (int j = 1; j <= nocc; ++j) {
          job.gvb_shell_tables.orbital_shell(static_cast<std::size_t>(j)) = 2;
          job.gvb_shell_tables.orbital_hamiltonian(static_cast<std::size_t>(j)) = 2;
        }
        job.shell_coupling.f(2) = 1.0;
        job.shell_coupling.a(2, 2) = 1.0;
        job.shell_coupling.b(2, 2) = 0.0;
      },
      true);
  ASSERT_EQ(folder.run("der1a"), 0) << folder.output();
  expect_same(total_of(folder), closed, 1e-7);
}

// A triplet made in the test: three core orbitals and two open ones, each open orbital its own
// Hamiltonian, with made-up J and K. The gradient is d/dR [E_nn + tr P h - tr W S] at the densities
// the open-shell tables define, P = 2 sum_j f(s_j) C_j C_j^T and W = 2 C eps C^T with
// eps(i, j) = C_i^T F_s(j) C_j: each atom's gradient against central differences of exact integrals.
TEST(OneElectronGradient, OpenShellMatchesDifferencesOfExactIntegrals) {
  JobFolder folder;
  make_job(folder, case_request(read_case("water")));
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  ASSERT_EQ(folder.solve_orbitals(), 0);
  fixture::OpenShellState o;
  o.orbital_shell = {1, 1, 1, 2, 2};
  o.orbital_ham = {1, 1, 1, 2, 3};
  const int nocc = o.nocc();
  int nbf = 0;
  std::vector<double> C, h;
  with_job(
      folder.path(),
      [&](JobState& job) {
        nbf = job.sizes.nbf;
        ASSERT_EQ(job.orbital_counts.occupied, nocc);
        fixture::make_coulomb_exchange(o, nbf, 5);
        fixture::set_open_shell(job, o, false);
        C.resize(static_cast<std::size_t>(nbf) * static_cast<std::size_t>(nocc));
        h.resize(static_cast<std::size_t>(nbf) * static_cast<std::size_t>(nbf));
        RDSTRIP(job, nbf, nocc, 6, 0, C);
        RDSTRIP(job, nbf, nbf, 17, 0, h);
      },
      true);
  ASSERT_EQ(folder.run("der1a"), 0) << folder.output();

  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  std::vector<double> eps(at(nocc * nocc)), occupation;
  for (int j = 0; j < nocc; ++j) {
    const int s = o.orbital_shell[at(j)];
    occupation.push_back(o.f[at(s - 1)]);
    const std::vector<double> F = o.fock(s, h);
    for (int i = 0; i < nocc; ++i) {
      double e = 0;
      for (int m = 0; m < nbf; ++m)
        for (int n = 0; n < nbf; ++n) e += C[at(m + nbf * i)] * F[at(m + nbf * n)] * C[at(n + nbf * j)];
      eps[at(i + nocc * j)] = e;
    }
  }
  for (int j = 0; j < nocc; ++j)
    for (int i = 0; i < j; ++i)
      eps[at(i + nocc * j)] = eps[at(j + nocc * i)] = 0.5 * (eps[at(i + nocc * j)] + eps[at(j + nocc * i)]);
  const auto state = stored_state(folder.path());
  const fixture::ExactEnergy energy(*state, fixture::densities(nbf, nocc, C, occupation, eps),
                                    fixture::EnergyTerms::with_repulsion);
  const AtomVectors gradient = saved_gradient(*state);
  for (int i = 0; i < 3 * state->sizes.natoms; ++i)
    EXPECT_NEAR(gradient[at(i / 3)][at(i % 3)], energy.first_derivative(i, 1e-4), 1e-7)
        << "atom " << i / 3 + 1 << " direction " << i % 3;
}

// With the surface-charge solver's own forces (method 2, gradient mode -1) the point charges are
// left out of every term, and of the saved job.
TEST(OneElectronGradient, SolverForcesLeaveOutThePointCharges) {
  const auto c = read_case("water_in_charges");
  JobFolder folder, plain;
  run_to_gradient(folder, case_request(c));
  with_job(
      folder.path(), [](JobState& job) { job.job_flags.solvation_method = 2; }, true);
  make_job(plain, case_request(read_case("water")));
  ASSERT_EQ(folder.run("der1a"), 0);  // with the charges, for the orbitals' sake only
  with_job(
      folder.path(), [](JobState& job) { job.int_options[IntOption::solvation_gradient_mode] = -1; }, true);
  ASSERT_EQ(folder.run("der1a"), 0) << folder.output();
  const std::string out = folder.output();
  const AtomVectors zero(3, {0, 0, 0});
  expect_same(printed_gradient(out, "d(n/ptrep)", 3), zero, 0.0);
  expect_same(printed_gradient(out, "d(pt chrg)", 3), zero, 0.0);
  EXPECT_EQ(stored_state(folder.path())->point_charges.count, 0);
}

// 600 charges make five batches of points, each cut into point groups; neither division changes
// the gradient.
TEST(OneElectronGradient, PointGroupLengthDoesNotChangeTheGradient) {
  JobFolder folder;
  run_to_gradient(folder, case_request(read_case("water_in_charges")));
  const AtomVectors first = total_of(folder);
  with_job(
      folder.path(), [](JobState& job) { job.integral_flags.batch_group_length = 5; }, true);
  ASSERT_EQ(folder.run("der1a"), 0) << folder.output();
  expect_same(total_of(folder), first, 1e-9);
}

struct RefusedCase {
  std::string name;
  std::function<void(JobState&)> change;
  std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedGradient : public ::testing::TestWithParam<RefusedCase> {};

// Input the gradient cannot handle ends with its message and status 1, before anything is read
// out of range, and leaves the job state as the previous program saved it.
TEST_P(RefusedGradient, EndsWithItsMessage) {
  const RefusedCase& c = GetParam();
  JobFolder folder;
  make_job(folder, case_request(read_case(c.name)));
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  ASSERT_EQ(folder.solve_orbitals(), 0);
  if (c.change) with_job(folder.path(), c.change, true);
  const std::string state_before = read_file(folder.path() / "fort.50");
  EXPECT_EQ(folder.run("der1a"), 1);
  const std::string out = folder.output();
  EXPECT_NE(out.find(c.message), std::string::npos) << out;
  EXPECT_EQ(out.find("internal error"), std::string::npos) << out;
  EXPECT_EQ(read_file(folder.path() / "fort.50"), state_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedGradient,
    ::testing::Values(RefusedCase{"hydrogen_sulfide",
                                  {},
                                  " der1a: analytic derivatives are built for s, p and d shells; shell "},
                      RefusedCase{"water", [](JobState& job) { job.integral_flags.batch_group_length = 0; },
                                  " points per point group must be at least 5"},
                      RefusedCase{"water",
                                  [](JobState& job) {
                                    job.sizes.density_count = 2;
                                    job.gvb_shell_tables.orbital_shell(1) = 151;
                                  },
                                  " epsilon: orbital "}));

}  // namespace
}  // namespace torvex::testing
