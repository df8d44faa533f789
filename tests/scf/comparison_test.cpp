#include "scf/comparison.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scf_fixture.hpp"

namespace torvex {
namespace {

using testing::ScfJob;

class Comparison : public ScfJob {
 protected:
  static constexpr int n = 4;
  void SetUp() override {
    ScfJob::SetUp();
    prepare_scf(n);
    job_->sizes.natoms = 1;
    job_->basis_indices.naf(1) = n;
    job_->basis_indices.nast(2) = n;
    a_.assign(n * n, 0.0);
    b_.assign(n * n, 0.0);
    d_.assign(n * n, 0.0);
  }
  MatrixView A() { return MatrixView(a_.data(), n, n); }
  MatrixView B() { return MatrixView(b_.data(), n, n); }
  MatrixView D() { return MatrixView(d_.data(), n, n); }
  std::vector<double> a_, b_, d_;
};

TEST_F(Comparison, IdenticalMatricesAndEmptyClassesPrintZeros) {
  const std::vector<double> m = random_symmetric(n);
  store(3202, n, m);
  store(3102, n, m);
  // No short-range function: the SR-SR and SR-LR classes are empty.
  COMPNXN(*job_, "J-AO", 3202, 3102, A(), B());
  const std::string text = printed();
  EXPECT_NE(text.find("  SR-SR max diff J-AO:     0    0    0.000E+00"), std::string::npos) << text;
  EXPECT_NE(text.find("  SR-LR avg diff J-AO:     0.000E+00     0.000E+00"), std::string::npos) << text;
  EXPECT_EQ(text.find("NaN"), std::string::npos) << text;
}

TEST_F(Comparison, TheLargestDifferencesComeFirstWithTheirLabels) {
  std::vector<double> m = random_symmetric(n), other = m;
  other[2 + n * 1] += 0.5;  // (3, 2): the largest off-diagonal difference
  other[0] -= 0.25;         // (1, 1): the largest diagonal one
  store(3202, n, m);
  store(3102, n, other);
  store(5, n, std::vector<double>(n * n, 1.0));
  for (int i = 1; i <= n; ++i) job_->function_atom_map.function_type_code(i) = i == 3 ? 11 : i;
  COMPCO(*job_, "F-AO", 3202, 3102, 5, A(), B(), D());
  const std::string text = printed();
  char line[120];
  std::snprintf(line, sizeof line, "    1   1 S   %12.6f%12.6f%12.6f%12.6f", m[0], other[0], 0.25, 1.0);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  // A type code beyond the ten labels prints blanks.
  std::snprintf(line, sizeof line, "   3   2      X   %12.6f%12.6f%12.6f%12.6f", m[2 + n], other[2 + n], 0.5,
                1.0);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_NE(text.find(" Total Diagonal energy error F-AO      0.250000"), std::string::npos) << text;
}

TEST_F(Comparison, EmptyOrbitalBlocksPrintZeroZeroAndMinusOne) {
  job_->orbital_counts.occupied = n;
  store(3202, n, random_symmetric(n));
  store(3102, n, random_symmetric(n));
  COMPMO(*job_, "F-MO", 3202, 3102, A(), B());
  const std::string text = printed();
  EXPECT_NE(text.find(" Avg(abs) Occ-Virt  error F-MO      0.000000"), std::string::npos) << text;
  EXPECT_NE(text.find("      Max Virt-Virt error F-MO     -1.000000"), std::string::npos) << text;
}

TEST_F(Comparison, AnNbynSectionWithOnlyExchangeFillsItsLabel) {
  std::string file = "$basis\n6-31g\n$end\n$nbyn\nK-AO\n";
  std::vector<double> k = random_matrix(n, n);
  for (int j = 0; j < n; ++j) {
    char line[100];
    std::snprintf(line, sizeof line, "%19.15f%19.15f%19.15f%19.15f\n", k[n * j], k[1 + n * j], k[2 + n * j],
                  k[3 + n * j]);
    file += line;
  }
  file += "$end\n";
  write_file("fort.12", file);
  ScfRun run;
  ZINREDOJK(*job_, run);
  EXPECT_EQ(run.comparison_operands, 10);
  const std::vector<double> stored_k = stored(3203, n);
  for (int x = 0; x < n * n; ++x) EXPECT_NEAR(stored_k[x], k[x], 1e-15);
  EXPECT_LT(job_->strips.indnxn(3202), 0);
}

TEST_F(Comparison, MissingOrUnfinishedSectionsEndTheRun) {
  ScfRun run;
  write_file("fort.12", "$basis\n6-31g\n$end\n");
  EXPECT_NE(fatal_output([&] { ZINREDOJK(*job_, run); }).find(" start of $nbyn section not found"),
            std::string::npos);
  write_file("fort.12", "$nbyn\nq-ao\n");
  EXPECT_NE(fatal_output([&] { ZINREDOJK(*job_, run); }).find(" end of $nbyn section not found"),
            std::string::npos);
}

TEST_F(Comparison, IdenticalOrbitalSetsOverlapFullyInEveryShell) {
  job_->orbital_counts.occupied = 3;
  job_->gvb_shell_tables.nshells = 2;
  job_->gvb_shell_tables.shell_orbital_count(1) = 2;
  job_->gvb_shell_tables.shell_orbital_count(2) = 1;
  // An orthonormal set in the metric S = 1.
  std::vector<double> S(n * n, 0.0);
  for (int i = 0; i < n; ++i) S[i + n * i] = 1.0;
  store(2, n, S);
  const std::vector<double> C = random_orthogonal(n);
  store(3101, 3, std::vector<double>(C.begin(), C.begin() + 3 * n));
  ZWVCOMP(*job_, 3101, 3101);
  const std::string text = printed();
  EXPECT_NE(text.find("     1       2            2.0000"), std::string::npos) << text;
  EXPECT_NE(text.find("     2       1            1.0000"), std::string::npos) << text;
  ZWVBIORTH(*job_, 3101, 3101);
  const std::string biorthogonal = printed();
  EXPECT_NE(biorthogonal.find("\n    1       2        2.0000      0.0000      0.0000"), std::string::npos)
      << biorthogonal;
}

}  // namespace
}  // namespace torvex
