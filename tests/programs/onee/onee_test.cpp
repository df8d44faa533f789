#include <gtest/gtest.h>

#include "programs/program_job.hpp"

namespace torvex::testing {
namespace {

// Keeps T (label 15) and H0 without the point charges (label 16) beside S and H0.
void keep_solvation_matrices(const JobFolder& folder) {
  with_job(
      folder.path(), [](JobState& job) { job.ecp_switches.solvation_keep_flag = 1; }, true);
}

// The stored matrices cut into three strips of columns.
void use_three_strips(const JobFolder& folder) {
  with_job(
      folder.path(),
      [](JobState& job) {
        const int nbf = job.sizes.nbf, width = (nbf + 2) / 3;
        job.strips.nstrip = 3;
        job.strips.mxstrip = 3;
        job.strips.mtrip = width;
        job.strips.strip_columns(1) = width;
        job.strips.strip_columns(2) = width;
        job.strips.strip_columns(3) = nbf - 2 * width;
      },
      true);
}

struct MatrixCase {
  std::string name;
  std::vector<std::string> settings;
  bool three_strips = false;
  std::string symmetry;  // empty: symmetry off
};

void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << c.name << (c.three_strips ? " in three strips" : "") << (c.symmetry.empty() ? "" : " in ")
      << c.symmetry;
  for (const auto& s : c.settings) *os << " " << s;
}

class OneElectronMatrices : public ::testing::TestWithParam<MatrixCase> {};

// S, T and H0 through the executable, against exact integrals: the eigenvalues over Cartesian
// functions do not depend on the order of the functions.
TEST_P(OneElectronMatrices, EigenvaluesMatchTheReference) {
  const MatrixCase& param = GetParam();
  const auto c = read_case(param.name);
  const auto& expected = c["expected"];
  JobFolder folder;
  auto request = case_request(c);
  request.symmetry = param.symmetry;
  make_job(folder, request, param.settings);
  keep_solvation_matrices(folder);
  if (param.three_strips) use_three_strips(folder);
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();

  int n = 0;
  const auto S = stored_matrix(folder.path(), 2, n);
  ASSERT_EQ(n, expected["cartesian_functions"].get<int>());
  const auto T = stored_matrix(folder.path(), 15, n);
  const auto H = stored_matrix(folder.path(), 17, n);
  expect_all_near(eigenvalues(S, n), expected["overlap_eigenvalues"], 1e-9);
  expect_all_near(eigenvalues(T, n), expected["kinetic_eigenvalues"], 1e-9);
  expect_all_near(eigenvalues(H, n), expected["core_hamiltonian_eigenvalues"], 5e-6);
}

MatrixCase plain(const std::string& name) {
  return {name, {}, false, {}};
}

INSTANTIATE_TEST_SUITE_P(ReferenceCases, OneElectronMatrices,
                         ::testing::Values(plain("water"), MatrixCase{"water", {}, true, {}},
                                           MatrixCase{"methane", {}, false, "Td"}, plain("water_in_charges"),
                                           plain("formaldehyde"), plain("methane"), plain("hydrogen_sulfide"),
                                           plain("bromomethane"), plain("silver_chloride")));

TEST(OneElectronMatrices, DiatomicFrameGivesTheReference) {
  const auto c = read_case("water");
  JobFolder folder;
  make_job(folder, case_request(c), {"int:8=1"});
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  int n = 0;
  const auto H = stored_matrix(folder.path(), 17, n);
  expect_all_near(eigenvalues(H, n), c["expected"]["core_hamiltonian_eigenvalues"], 5e-6);
}

// The canonical orbital count that onee reports: the functions of the set's own d and f type.
class CanonicalOrbitals : public ::testing::TestWithParam<std::string> {};

TEST_P(CanonicalOrbitals, CountMatchesTheReference) {
  const auto c = read_case(GetParam());
  JobFolder folder;
  make_job(folder, case_request(c));
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  EXPECT_EQ(stored_state(folder.path())->orbital_counts.total, c["expected"]["orbitals"].get<int>());
}

INSTANTIATE_TEST_SUITE_P(ReferenceCases, CanonicalOrbitals,
                         ::testing::Values("water", "formaldehyde", "hydrogen_sulfide", "silver_chloride"));

// Label 16 is H0 without the point charges, so the difference is the charges' potential alone:
// without charges both labels agree, core potentials included.
TEST(OneElectronMatrices, KeptMatrixLeavesOutOnlyThePointCharges) {
  for (const std::string name : {"water_in_charges", "bromomethane"}) {
    const auto c = read_case(name);
    JobFolder folder, plain;
    make_job(folder, case_request(c));
    keep_solvation_matrices(folder);
    ASSERT_EQ(folder.run("onee"), 0) << folder.output();
    int n = 0;
    const auto kept = stored_matrix(folder.path(), 16, n);
    const auto full = stored_matrix(folder.path(), 17, n);

    auto request = case_request(c);
    request.point_charge_file.clear();
    make_job(plain, request);
    ASSERT_EQ(plain.run("onee"), 0) << plain.output();
    const auto without = stored_matrix(plain.path(), 17, n);
    double largest_charge_term = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_NEAR(kept[i], without[i], 1e-12) << name << " at " << i;
      largest_charge_term = std::max(largest_charge_term, std::abs(full[i] - kept[i]));
    }
    if (c["input"].contains("point_charges"))
      EXPECT_GT(largest_charge_term, 1e-4) << name;
    else
      EXPECT_EQ(largest_charge_term, 0.0) << name;
  }
}

// A program may follow any other: onee after the gradient or the Hessian gives the same matrices
// again, S (label 2), the core Hamiltonian (17) and the orthogonal basis (1 and 3).
TEST(OneElectronMatrices, RunAgainAfterADerivativeProgramGivesTheSameMatrices) {
  for (const std::string program : {"der1a", "der2nda"}) {
    JobFolder folder;
    make_job(folder, case_request(read_case("water")));
    ASSERT_EQ(folder.run("onee"), 0);
    const std::vector<int> labels{2, 17, 1, 3};
    std::vector<std::vector<double>> first;
    first.reserve(labels.size());
    int n = 0;
    for (int label : labels) first.push_back(stored_matrix(folder.path(), label, n));
    ASSERT_EQ(folder.solve_orbitals(), 0);
    ASSERT_EQ(folder.run(program), 0) << folder.output();
    ASSERT_EQ(folder.run("onee"), 0) << folder.output();
    for (std::size_t k = 0; k < labels.size(); ++k)
      EXPECT_EQ(stored_matrix(folder.path(), labels[k], n), first[k])
          << "label " << labels[k] << " after " << program;
  }
}

}  // namespace
}  // namespace torvex::testing
