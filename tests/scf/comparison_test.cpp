/*
 * Checks the reports that compare two sets of matrices and orbitals, kept in the strip store under
 * labels 31xx and 32xx. COMPNXN, COMPCO and COMPMO each report on one pair of labels, ZINREDOJK
 * fills operand labels from a section of unit 12, and CMPOJK runs the whole comparison. CMPOJK
 * also replaces the Coulomb matrices under 3102 and 3202 by Fock matrices, so its operands must be
 * stored afresh before each call. The tests store operands, call a routine and search the captured
 * text for exact lines.
 */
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
    // One atom owns all four functions. nast holds the number of functions before an atom, so the
    // entry for atom 2 marks where atom 1 ends.
    job_->basis_indices.naf(1) = n;
    job_->basis_indices.nast(2) = n;
    a_.assign(n * n, 0.0);
    b_.assign(n * n, 0.0);
    d_.assign(n * n, 0.0);
  }
  // These views give the compared routines their work space; the operands themselves come from the
  // store by label.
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
  // An average over a class without elements must print as zero, not as the NaN that 0/0 gives.
  EXPECT_EQ(text.find("NaN"), std::string::npos) << text;
}

TEST_F(Comparison, TheLargestDifferencesComeFirstWithTheirLabels) {
  std::vector<double> m = random_symmetric(n), other = m;
  // Storage is by columns, so index 2 + 4 * 1 = 6 is row 3, column 2. Its mirror element stays as
  // it was.
  other[2 + n * 1] += 0.5;  // (3, 2): the largest off-diagonal difference
  other[0] -= 0.25;         // (1, 1): the largest diagonal one
  store(3202, n, m);
  store(3102, n, other);
  store(5, n, std::vector<double>(n * n, 1.0));
  // Function 3 gets code 11, one past the last label, while function 1 keeps code 1 and prints as
  // S.
  for (int i = 1; i <= n; ++i) job_->function_atom_map.function_type_code(i) = i == 3 ? 11 : i;
  COMPCO(*job_, "F-AO", 3202, 3102, 5, A(), B(), D());
  const std::string text = printed();
  char line[120];
  // The columns are the 3202 element, the 3102 element, the size of their difference and the
  // element of label 5, here 1. The difference is printed without sign: the off-diagonal one below
  // is -0.5 and appears as 0.5.
  std::snprintf(line, sizeof line, "    1   1 S   %12.6f%12.6f%12.6f%12.6f", m[0], other[0], 0.25, 1.0);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  // A type code beyond the ten labels prints blanks.
  std::snprintf(line, sizeof line, "   3   2      X   %12.6f%12.6f%12.6f%12.6f", m[2 + n], other[2 + n], 0.5,
                1.0);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_NE(text.find(" Total Diagonal energy error F-AO      0.250000"), std::string::npos) << text;
}

TEST_F(Comparison, EmptyOrbitalBlocksPrintZeroZeroAndMinusOne) {
  // With all four functions occupied there are no virtual orbitals, so the Occ-Virt and Virt-Virt
  // blocks are empty. The average then prints 0, and the maximum -1, a value no absolute
  // difference can have.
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
  // The values follow the operand word column by column, one column of four to a line.
  for (int j = 0; j < n; ++j) {
    char line[100];
    // Fifteen decimals leave a rounding error of at most 5e-16, within the 1e-15 allowed after
    // reading back.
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
  // A negative index means nothing is stored under the label: the section gave no Coulomb matrix,
  // and none may be made up.
  EXPECT_LT(job_->strips.indnxn(3202), 0);
}

TEST_F(Comparison, MissingOrUnfinishedSectionsEndTheRun) {
  ScfRun run;
  write_file("fort.12", "$basis\n6-31g\n$end\n");
  EXPECT_NE(fatal_output([&] { ZINREDOJK(*job_, run); }).find(" start of $nbyn section not found"),
            std::string::npos);
  // Another operand word, or the end of the file before the section's end line.
  for (const char* text : {"$nbyn\nq-ao\n", "$nbyn\n\n"}) {
    write_file("fort.12", text);
    EXPECT_NE(fatal_output([&] { ZINREDOJK(*job_, run); }).find(" end of $nbyn section not found"),
              std::string::npos)
        << text;
  }
}

TEST_F(Comparison, IdenticalOrbitalSetsOverlapFullyInEveryShell) {
  job_->orbital_counts.occupied = 3;
  // The shell sizes 2 and 1 must add up to the three occupied orbitals.
  job_->gvb_shell_tables.nshells = 2;
  job_->gvb_shell_tables.shell_orbital_count(1) = 2;
  job_->gvb_shell_tables.shell_orbital_count(2) = 1;
  // An orthonormal set in the metric S = 1.
  std::vector<double> S(n * n, 0.0);
  for (int i = 0; i < n; ++i) S[i + n * i] = 1.0;
  store(2, n, S);
  const std::vector<double> C = random_orthogonal(n);
  // The first 3 * n values are the first three columns of an orthogonal matrix, hence orthonormal
  // when S is the unit matrix. Compared with itself, the set must give each shell its own orbital
  // count, 2 and 1.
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

// The whole comparison in a basis where S, X and the orbitals are the unit matrix: the digits of
// the print level choose the J and K reports and the block tables, and both Fock labels end as
// H0 + 2J - K.
TEST_F(Comparison, ThePrintLevelChoosesTheReportsAndBothFockMatricesAreFormed) {
  std::vector<double> unit(n * n, 0.0);
  for (int i = 0; i < n; ++i) unit[i + n * i] = 1.0;
  const std::vector<double> h0 = random_symmetric(n), j1 = random_symmetric(n), k1 = random_symmetric(n),
                            j2 = random_symmetric(n), k2 = random_symmetric(n);
  const auto occurrences = [](const std::string& text, const std::string& part) {
    int count = 0;
    // The search resumes one character after each hit, so overlapping matches would count too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  };
  struct Case {
    int level;
    bool coulomb_exchange;
    int block_tables;
  };
  // The last digit 1 turns on the J and K reports, and the tens digit 1 the block tables, one for
  // each matrix reported. Level 11 thus prints three, for J, K and F; level 10 prints one, for F
  // alone; level 21 prints none.
  for (const Case c : {Case{21, true, 0}, Case{11, true, 3}, Case{10, false, 1}}) {
    SCOPED_TRACE(c.level);
    for (const int label : {1, 2, 3, 3201}) store(label, n, unit);
    store(17, n, h0);
    store(5, n, random_symmetric(n));
    store(3102, n, j1);
    store(3103, n, k1);
    store(3202, n, j2);
    store(3203, n, k2);
    store(3104, n, random_symmetric(n));
    store(3204, n, random_symmetric(n));
    job_->print_levels[PrintLevel::run_comparison] = c.level;
    // Drops text captured so far, so that the counts below see this case alone.
    printed();
    // At this print level each work array's allocation is printed by name, which the fmalloc
    // checks rely on. The default settings return right after the call, before the next case
    // stores its operands.
    MEMINIT({.memory_print_level = 3});
    CMPOJK(*job_);
    const std::string text = printed();
    MEMINIT(MemorySettings{});
    EXPECT_EQ(text.find("J-AO:") != std::string::npos, c.coulomb_exchange) << text;
    EXPECT_EQ(text.find("K-AO:") != std::string::npos, c.coulomb_exchange) << text;
    EXPECT_NE(text.find("  total avg diff F-AO:"), std::string::npos) << text;
    EXPECT_EQ(occurrences(text, "   at bl at bl"), c.block_tables) << text;
    EXPECT_NE(text.find("  fmalloc amatcmps\n  fmalloc amatcmps"), std::string::npos) << text;
    EXPECT_EQ(occurrences(text, "  fmalloc bmatcmps\n"), 2) << text;
    // Every work array taken during the comparison must have been released again.
    EXPECT_EQ(live_work_arrays(), 0);
    const std::vector<double> f1 = stored(3102, n), f2 = stored(3202, n);
    for (int x = 0; x < n * n; ++x) {
      // 3102 held j1 before the call and now holds the Fock matrix, as 3202 does for j2; the
      // exchange matrices enter with a factor of one.
      EXPECT_NEAR(f1[x], h0[x] + 2.0 * j1[x] - k1[x], 1e-14);
      EXPECT_NEAR(f2[x], h0[x] + 2.0 * j2[x] - k2[x], 1e-14);
    }
  }
}

}  // namespace
}  // namespace torvex
