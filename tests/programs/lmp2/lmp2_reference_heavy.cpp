// The MP2 gradient and dipole of the reference cases through every program: torvex-job lmp2 with
// canonical MP2 amplitudes, lmp2gda, der1a, lmp2gdb and lmp2 --finish for the gradient, lmp2dip
// on a fresh copy of the inputs for the dipole; zero amplitudes give the Hartree-Fock gradient.
// The jobs are fully analytic; the reference numbers hold to 1e-5.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lmp2_chain.hpp"

namespace torvex {
namespace {

using namespace testing;

constexpr double tolerance = 1e-5;

// The MP2 and Hartree-Fock numbers of the reference cases, kept beside this test.
nlohmann::json expected(const std::string& name) {
  std::ifstream in(source_dir() + "/tests/programs/lmp2/mp2_reference.json");
  return nlohmann::json::parse(in).at(name);
}

void expect_gradient(const JobFolder& folder, const nlohmann::json& want) {
  const auto got = saved_gradient(*stored_state(folder.path()));
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t a = 0; a < got.size(); ++a)
    for (std::size_t d = 0; d < 3; ++d)
      EXPECT_NEAR(got[a][d], want[a][d].get<double>(), tolerance) << "atom " << a + 1 << " direction " << d;
}

class Mp2Reference : public ::testing::TestWithParam<const char*> {};

TEST_P(Mp2Reference, GradientAndDipoleOfTheRelaxedDensity) {
  const nlohmann::json c = read_case(GetParam());
  const nlohmann::json want = expected(GetParam());
  JobFolder folder, copy;
  solved_job(folder, fully_analytic(case_request(c)));
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0) << read_file(folder.path() / "torvex-job.out");
  EXPECT_NE(read_file(folder.path() / "torvex-job.out").find(" E2 "), std::string::npos);
  fs::copy(folder.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);

  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "lmp2 . --finish"), 0) << read_file(folder.path() / "torvex-job.out");
  expect_gradient(folder, want["mp2_gradient"]);
  // Its last line: the MP2 total energy beside the correlation energy.
  const std::string finished = read_file(folder.path() / "torvex-job.out");
  const auto total_at = finished.rfind(" MP2 total energy "),
             correlation_at = finished.rfind("correlation energy ");
  ASSERT_NE(total_at, std::string::npos) << finished;
  ASSERT_NE(correlation_at, std::string::npos) << finished;
  const double correlation = std::stod(finished.substr(correlation_at + 19));
  EXPECT_NEAR(correlation, want["mp2_correlation_energy"].get<double>(), 5e-6);
  EXPECT_NEAR(std::stod(finished.substr(total_at + 18)),
              stored_state(folder.path())->hf_saved_state.energy_1 + correlation, 1e-11);

  ASSERT_EQ(run_programs(copy, "lmp2dip"), 0) << copy.output();
  // lmp2dip prints -E2 from the relaxed density.
  const std::string out = copy.output();
  const auto at = out.find("E2 From LMP density");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(out.substr(at + 19, 30)), -want["mp2_correlation_energy"].get<double>(), 5e-6);
  const std::array<double, 3> dipole = dipole_of(*stored_state(copy.path()));
  for (std::size_t d = 0; d < 3; ++d)
    EXPECT_NEAR(dipole[d], want["mp2_dipole"][d].get<double>(), tolerance) << "direction " << d;
}

TEST_P(Mp2Reference, ZeroAmplitudesGiveTheHartreeFockGradient) {
  const nlohmann::json c = read_case(GetParam());
  const nlohmann::json want = expected(GetParam());
  JobFolder folder;
  solved_job(folder, fully_analytic(case_request(c)));
  ASSERT_EQ(torvex_job(folder, "lmp2 . --amplitudes zero"), 0);
  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "lmp2 . --finish"), 0);
  expect_gradient(folder, want["rhf_gradient"]);
}

// Bromomethane in LANL2DZ, with a core potential on bromine, which no reference case with MP2
// numbers has: the gradient of carbon and bromine against five-point differences of the MP2
// energy (torvex-job's Hartree-Fock energy plus its E2), step 2e-3 bohr. The energies carry the
// interpolated Boys function of onee's integrals, about 1e-9 hartree, so the differences hold
// to a few 1e-6.
double last_number_after(const std::string& text, const std::string& key) {
  const auto at = text.rfind(key);
  EXPECT_NE(at, std::string::npos) << key;
  return at == std::string::npos ? 0.0 : std::stod(text.substr(at + key.size()));
}

TEST(EcpMp2, GradientMatchesDifferencesOfTheMp2Energy) {
  standin::JobRequest request;
  request.basis = "lanl2dz";
  request.jk = "analytic";
  JobFolder scratch;
  std::ifstream in(case_folder() + "bromomethane.xyz");
  int count = 0;
  std::string title;
  in >> count;
  std::getline(in, title);
  std::getline(in, title);
  std::vector<std::pair<std::string, std::array<double, 3>>> atoms(to_size(count));
  for (auto& [symbol, r] : atoms) in >> symbol >> r[0] >> r[1] >> r[2];
  auto energy = [&](std::size_t atom, std::size_t x, double h) {
    const fs::path xyz = scratch.path() / "moved.xyz";
    {
      std::ofstream out(xyz);
      out << count << "\nmoved\n";
      char line[128];
      for (std::size_t a = 0; a < atoms.size(); ++a) {
        std::array<double, 3> r = atoms[a].second;
        if (a == atom) r[x] += h * 0.529177210903;
        (void)std::snprintf(line, sizeof line, "%s %.12f %.12f %.12f\n", atoms[a].first.c_str(), r[0], r[1],
                            r[2]);
        out << line;
      }
    }
    request.xyz_file = xyz.string();
    JobFolder folder;
    make_job(folder, request);
    EXPECT_EQ(run_programs(folder, "onee"), 0);
    EXPECT_EQ(torvex_job(folder, "orbitals . --jk standin"), 0);
    const double hf = last_number_after(read_file(folder.path() / "torvex-job.out"), "total energy");
    EXPECT_EQ(torvex_job(folder, "lmp2 ."), 0);
    return hf + last_number_after(read_file(folder.path() / "torvex-job.out"), " E2 ");
  };

  JobFolder folder;
  request.xyz_file = case_folder() + "bromomethane.xyz";
  solved_job(folder, request, {"int:445=1000"}, "--jk standin");
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0);
  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "lmp2 . --finish"), 0);
  const auto gradient = saved_gradient(*stored_state(folder.path()));
  const double h = 2e-3;
  for (std::size_t atom : {0U, 1U})
    for (std::size_t x = 0; x < 3; ++x) {
      const double derivative = (energy(atom, x, -2 * h) - 8 * energy(atom, x, -h) + 8 * energy(atom, x, h) -
                                 energy(atom, x, 2 * h)) /
                                (12 * h);
      EXPECT_NEAR(gradient[atom][x], derivative, 1e-5) << "atom " << atom + 1 << " direction " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Mp2Reference, ::testing::Values("water", "water_in_charges", "methane"));

// The same chain on the job's default grid: the orbitals from the grid SCF, J, K and the
// two-electron gradient of the LMP2 programs from the pseudospectral build. Its gradient and
// dipole against the fully analytic run are printed; the difference is the grid's own error (the
// stand-in's E2, label 30 and the non-separable term come from exact integrals either way).
struct Mp2Run {
  std::vector<std::array<double, 3>> gradient;
  std::array<double, 3> dipole{};
};

void run_mp2_chain(const standin::JobRequest& request, const std::string& orbital_options, Mp2Run& result) {
  JobFolder folder, copy;
  solved_job(folder, request, {}, orbital_options);
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0) << read_file(folder.path() / "torvex-job.out");
  fs::copy(folder.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "lmp2 . --finish"), 0) << read_file(folder.path() / "torvex-job.out");
  result.gradient = saved_gradient(*stored_state(folder.path()));
  ASSERT_EQ(run_programs(copy, "lmp2dip"), 0) << copy.output();
  result.dipole = dipole_of(*stored_state(copy.path()));
}

TEST(Mp2OnTheGrid, GradientAndDipoleAgainstTheAnalyticRun) {
  const standin::JobRequest request = case_request(read_case("water"));
  Mp2Run analytic, grid;
  run_mp2_chain(fully_analytic(request), "", analytic);
  ASSERT_FALSE(HasFatalFailure());
  run_mp2_chain(request, "--jk grid", grid);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(grid.gradient.size(), analytic.gradient.size());
  double gradient_error = 0, dipole_error = 0;
  for (std::size_t a = 0; a < grid.gradient.size(); ++a)
    for (std::size_t d = 0; d < 3; ++d)
      gradient_error = std::max(gradient_error, std::abs(grid.gradient[a][d] - analytic.gradient[a][d]));
  for (std::size_t d = 0; d < 3; ++d)
    dipole_error = std::max(dipole_error, std::abs(grid.dipole[d] - analytic.dipole[d]));
  std::printf(
      "  water 6-31G**, default grid against fully analytic: gradient %.2e hartree/bohr, dipole %.2e au\n",
      gradient_error, dipole_error);
  // Measured at the default levels (5, 2): gradient 1.1e-6, dipole 2.5e-6; the Hartree-Fock
  // gradient of the same grid (zero amplitudes) is off by 1.2e-6, so the correlation terms add no
  // error of their own. (At levels (0, 0), the grid alone, both were 7e-4.)
  EXPECT_LT(gradient_error, 1e-5);
  EXPECT_LT(dipole_error, 2e-5);
}

}  // namespace
}  // namespace torvex
