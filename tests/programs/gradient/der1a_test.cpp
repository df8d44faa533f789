#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "programs/program_job.hpp"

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
void run_to_gradient(const JobFolder& folder, const standin::JobSpec& spec,
                     std::vector<std::string> settings = {}) {
  settings.push_back("print:191=2");
  make_job(folder, spec, settings);
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  ensure_orthogonal_basis(folder.path());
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
  run_to_gradient(folder, case_spec(c));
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

}  // namespace
}  // namespace torvex::testing
