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
};

void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << c.name << (c.three_strips ? " in three strips" : "");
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
  make_job(folder, case_spec(c), param.settings);
  keep_solvation_matrices(folder);
  if (param.three_strips) use_three_strips(folder);
  const int status = folder.run("onee");
  if (status != 0 && folder.output().find("diatomic frame is not available") != std::string::npos)
    GTEST_SKIP() << "the diatomic-frame integrals are not part of this build";
  ASSERT_EQ(status, 0) << folder.output();

  int n = 0;
  const auto S = stored_matrix(folder.path(), 2, n);
  ASSERT_EQ(n, expected["cartesian_functions"].get<int>());
  const auto T = stored_matrix(folder.path(), 15, n);
  const auto H = stored_matrix(folder.path(), 17, n);
  expect_all_near(eigenvalues(S, n), expected["overlap_eigenvalues"], 1e-9);
  expect_all_near(eigenvalues(T, n), expected["kinetic_eigenvalues"], 1e-9);
  expect_all_near(eigenvalues(H, n), expected["core_hamiltonian_eigenvalues"], 5e-6);
}

INSTANTIATE_TEST_SUITE_P(ReferenceCases, OneElectronMatrices,
                         ::testing::Values(MatrixCase{"water", {}}, MatrixCase{"water", {}, true},
                                           MatrixCase{"water", {"int:8=1"}},
                                           MatrixCase{"water_in_charges", {}}, MatrixCase{"formaldehyde", {}},
                                           MatrixCase{"methane", {}}, MatrixCase{"hydrogen_sulfide", {}},
                                           MatrixCase{"bromomethane", {}},
                                           MatrixCase{"silver_chloride", {}}));

// Label 16 is H0 without the point charges, so the difference is the charges' potential alone:
// without charges both labels agree, core potentials included.
TEST(OneElectronMatrices, KeptMatrixLeavesOutOnlyThePointCharges) {
  for (const std::string name : {"water_in_charges", "bromomethane"}) {
    const auto c = read_case(name);
    JobFolder folder, plain;
    make_job(folder, case_spec(c));
    keep_solvation_matrices(folder);
    ASSERT_EQ(folder.run("onee"), 0) << folder.output();
    int n = 0;
    const auto kept = stored_matrix(folder.path(), 16, n);
    const auto full = stored_matrix(folder.path(), 17, n);

    auto spec = case_spec(c);
    spec.point_charge_file.clear();
    make_job(plain, spec);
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

// A program may follow any other: onee after der1a gives the same matrices again.
TEST(OneElectronMatrices, RunAgainAfterTheGradientGivesTheSameMatrices) {
  JobFolder folder;
  make_job(folder, case_spec(read_case("water")));
  ASSERT_EQ(folder.run("onee"), 0);
  int n = 0;
  const auto S = stored_matrix(folder.path(), 2, n);
  const auto H = stored_matrix(folder.path(), 17, n);
  ensure_orthogonal_basis(folder.path());
  ASSERT_EQ(folder.solve_orbitals(), 0);
  ASSERT_EQ(folder.run("der1a"), 0) << folder.output();
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  EXPECT_EQ(stored_matrix(folder.path(), 2, n), S);
  EXPECT_EQ(stored_matrix(folder.path(), 17, n), H);
}

}  // namespace
}  // namespace torvex::testing
