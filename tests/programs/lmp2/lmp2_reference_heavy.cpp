// The MP2 gradient and dipole of the reference cases through every program: torvex-job lmp2 with
// canonical MP2 amplitudes, lmp2gda, der1a, lmp2gdb and lmp2 --finish for the gradient, lmp2dip
// on a fresh copy of the inputs for the dipole; zero amplitudes give the Hartree-Fock gradient.
// The J/K builds are the stand-in's exact integrals; the reference numbers hold to 1e-5.

#include <gtest/gtest.h>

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
  solved_job(folder, case_spec(c));
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0) << read_file(folder.path() / "torvex-job.out");
  EXPECT_NE(read_file(folder.path() / "torvex-job.out").find(" E2 "), std::string::npos);
  fs::copy(folder.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);

  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "lmp2 . --finish"), 0) << read_file(folder.path() / "torvex-job.out");
  expect_gradient(folder, want["mp2_gradient"]);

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
  solved_job(folder, case_spec(c));
  ASSERT_EQ(torvex_job(folder, "lmp2 . --amplitudes zero"), 0);
  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "lmp2 . --finish"), 0);
  expect_gradient(folder, want["rhf_gradient"]);
}

INSTANTIATE_TEST_SUITE_P(Cases, Mp2Reference, ::testing::Values("water", "water_in_charges", "methane"));

}  // namespace
}  // namespace torvex
