/*
 * Checks the matrix and vector printers by comparing the text they write with lines written out by
 * hand. The tests share one fixture: each fills small arrays, stored by columns, whose values show
 * their position or have an easy sum, calls a printer and then reads the result. printed() hands
 * back only the text since its previous call, so one test can check several calls in turn.
 * Printers that take a job read their sizes, options and tables from it, so those entries are set
 * before the call. Refused input runs inside fatal_output, which returns the text with the
 * message.
 */
#include "print/matrix_print.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <sstream>
#include <vector>

#include "basis/true_basis.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

class MatrixPrint : public testing::OutputTest {};

// The last line gets a newline too, so an expected text matches only output that ends its last
// line.
std::string joined(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) (text += line) += '\n';
  return text;
}

// Each element is 10 i + j, so a printed value names its own row and column: 27 is row 2, column
// 7. Seven columns split into blocks of 5 and 2, and the row numbers are repeated in the second
// block.
TEST_F(MatrixPrint, FiveColumnBlocks) {
  std::vector<double> a(14);
  for (int j = 1; j <= 7; ++j)
    for (int i = 1; i <= 2; ++i) a[static_cast<std::size_t>((i - 1) + 2 * (j - 1))] = i * 10 + j;
  OUTMAT("title", ConstMatrixView(a.data(), 2, 7), false);
  EXPECT_EQ(printed(),
            joined({"  ", "  title", "  ",
                    "             1              2              3              4              5",
                    "   1    1.100000E+01   1.200000E+01   1.300000E+01   1.400000E+01   1.500000E+01",
                    "   2    2.100000E+01   2.200000E+01   2.300000E+01   2.400000E+01   2.500000E+01", "  ",
                    "             6              7", "   1    1.600000E+01   1.700000E+01",
                    "   2    2.600000E+01   2.700000E+01", "  "}));
}

TEST_F(MatrixPrint, CondensedFormIsThreeLines) {
  std::vector<double> a = {1, 2, 3, 4, 5, 6};
  // Level 2 in entry 99 makes the overloads that take the job print one sum of squares in place of
  // the table: 1 + 4 + 9 + 16 + 25 + 36 = 91. OUTSYM sees only the first four values as a 2 x 2
  // matrix and sums the full square, 1 + 4 + 9 + 16 = 30; the lower triangle alone would give 21.
  job_->print_levels(99) = 2;
  OUTMAT(*job_, "S", ConstMatrixView(a.data(), 2, 3));
  OUTVEC2(*job_, "v", a);
  OUTSYM(*job_, "sym", ConstMatrixView(a.data(), 2, 2, 2));
  EXPECT_EQ(printed(), joined({"  ", "  S      sum of all elements**2 =       91.0000000000", "  ", "  ",
                               "  v      sum of all elements**2 =       91.0000000000", "  ", "  ",
                               "  sym      sum of all elements**2 =       30.0000000000", "  "}));
}

// Eighths are exact in six decimals, so no expected digit depends on rounding. OUTMAT2 and OUTVEC2
// put six values on a line, while OUTVEC puts five, which is why its six values need a second
// line.
TEST_F(MatrixPrint, SixColumnBlocksAndVectors) {
  std::vector<double> v;
  for (int j = 1; j <= 7; ++j) v.push_back(j / 8.0);
  OUTMAT2("m", ConstMatrixView(v.data(), 1, 7), false);
  OUTVEC("v", std::span<const double>(v).subspan(0, 6), false);
  OUTVEC2("w", v, false);
  EXPECT_EQ(
      printed(),
      joined({"  ", "  m", "  ", "          1           2           3           4           5           6",
              "   1     0.125000    0.250000    0.375000    0.500000    0.625000    0.750000", "  ",
              "          7", "   1     0.875000", "  ", "  ", "  v",
              "   1.250000E-01   2.500000E-01   3.750000E-01   5.000000E-01   6.250000E-01",
              "   7.500000E-01", "  ", "  ", "  w",
              "    0.125000    0.250000    0.375000    0.500000    0.625000    0.750000", "    0.875000",
              "  "}));
}

// Element (i, j) is i + j / 10. A row stops at its diagonal, and a later block starts at the row
// of its first column, so the block of column 6 holds row 6 alone.
TEST_F(MatrixPrint, LowerTriangle) {
  std::vector<double> a(36);
  for (int j = 1; j <= 6; ++j)
    for (int i = 1; i <= 6; ++i) a[static_cast<std::size_t>((i - 1) + 6 * (j - 1))] = i + j / 10.0;
  OUTSYM("s", ConstMatrixView(a.data(), 6, 6), false);
  EXPECT_EQ(
      printed(),
      joined({"  ", "  s", "  ", "             1              2              3              4              5",
              "   1    1.100000E+00", "   2    2.100000E+00   2.200000E+00",
              "   3    3.100000E+00   3.200000E+00   3.300000E+00",
              "   4    4.100000E+00   4.200000E+00   4.300000E+00   4.400000E+00",
              "   5    5.100000E+00   5.200000E+00   5.300000E+00   5.400000E+00   5.500000E+00",
              "   6    6.100000E+00   6.200000E+00   6.300000E+00   6.400000E+00   6.500000E+00", "  ",
              "             6", "   6    6.600000E+00", "  "}));
  // The smallest matrix still gets its heading, its column number and one row.
  std::vector<double> one = {2.0};
  OUTSYM("one", ConstMatrixView(one.data(), 1, 1), false);
  EXPECT_EQ(printed(), joined({"  ", "  one", "  ", "             1", "   1    2.000000E+00", "  "}));
}

// With 'n' each line is a row and with 't' each line is a column. The storage is by columns, so
// row 1 of the 2 x 3 matrix is 1, 3, 5 and column 1 is 1, 2. The title is not indented here,
// unlike in the other printers.
TEST_F(MatrixPrint, WholeRowsOrColumns) {
  std::vector<double> a = {1, 2, 3, 4, 5, 6};  // 2 x 3
  OUTMAT3('n', "rows", ConstMatrixView(a.data(), 2, 3));
  OUTMAT3('t', "columns", ConstMatrixView(a.data(), 2, 3));
  EXPECT_EQ(printed(),
            joined({"  ", "rows", "    1.000000    3.000000    5.000000",
                    "    2.000000    4.000000    6.000000", "  ", "columns", "    1.000000    2.000000",
                    "    3.000000    4.000000", "    5.000000    6.000000"}));
}

/// Working functions 1 and 3 both stand for true function 1, function 2 for true function 2.
struct TrueBasisCase {
  // The absolute value is the true function and a minus sign marks a repeated member, so 1 and -1
  // join working functions 1 and 3.
  std::vector<std::int32_t> number = {1, 2, -1};
  // Each working function has its own factor, and all three differ, so a factor taken from the
  // wrong member changes the result.
  std::vector<double> factor = {0.5, 2.0, 0.25};
  std::vector<double> a = {1, 2, 3, 2, 5, 6, 3, 6, 9};  // symmetric
  TrueBasisMap map() const { return {number, factor, 2}; }
};

// Two routes to the same 2 x 2 matrix must agree in both modes: RTNDCN converts it whole, while
// MKDCN makes one row at a time.
TEST_F(MatrixPrint, TrueBasisRowsAgreeWithTheWholeConversion) {
  TrueBasisCase c;
  std::vector<std::int32_t> members(9), counts(3), work_members(9), work_counts(3);
  std::vector<double> row(3);
  for (int mode : {0, 1}) {
    std::vector<double> whole(4);
    RTNDCN(c.map(), ConstMatrixView(c.a.data(), 3, 3), MatrixView(whole.data(), 2, 2), mode, work_members,
           work_counts);
    // This call has to come before MKDCN, because it fills the members and counts that MKDCN reads
    // below; both start as zeros. RTNDCN was given separate arrays, so its lists cannot stand in
    // for these. The true argument asks for the condensed form with the sum of squares.
    DCNPRT("t", mode, ConstMatrixView(c.a.data(), 3, 3), c.map(), true, row, members, counts);
    double sum = 0;
    for (int i = 1; i <= 2; ++i) {
      MKDCN(ConstMatrixView(c.a.data(), 3, 3), mode, row, i, 1, 2, c.map(), {members, counts});
      for (int j = 1; j <= 2; ++j) {
        EXPECT_DOUBLE_EQ(row[static_cast<std::size_t>(j - 1)],
                         whole[static_cast<std::size_t>((i - 1) + 2 * (j - 1))])
            << mode << " " << i << " " << j;
        // The sum is built from the separate rows and then looked for in the text DCNPRT printed.
        // In mode 1 the elements are 1.5625, 5, 5 and 20, which gives 452.4414062500.
        sum += row[static_cast<std::size_t>(j - 1)] * row[static_cast<std::size_t>(j - 1)];
      }
    }
    std::ostringstream expected;
    // Ten fixed decimals match the condensed form, so the number can be found as plain text.
    expected.precision(10);
    expected << std::fixed << sum;
    EXPECT_NE(printed().find(expected.str()), std::string::npos) << mode;
  }
}

// The same map is now put into the job's tables, from which OUTDCN takes it. The matrix comes from
// the argument, as the label passed after the mode is 0.
TEST_F(MatrixPrint, TrueBasisPrintFromTheJob) {
  TrueBasisCase c;
  job_->sizes.nbf = 3;
  auto& t = job_->orbital_symmetry_tables;
  t.nfbtru = 2;
  for (std::size_t k = 0; k < 3; ++k) {
    t.ifbtru(k + 1) = c.number[k];
    t.dcn_factor(k + 1) = c.factor[k];
  }
  OUTDCN(*job_, "dcn", 1, 0, MatrixView(c.a.data(), 3, 3));
  // Mode 1: T(1,1) = sum over the members 1 and 3 of f a f = 0.25 + 0.375 + 0.375 + 0.5625.
  EXPECT_EQ(printed(), joined({"  ", "  dcn", "  ", "             1              2", "   1    1.562500E+00",
                               "   2    5.000000E+00   2.000000E+01", "  "}));
  // The work arrays OUTDCN needed must be released again by the time it returns.
  EXPECT_EQ(live_work_arrays(), 0);
  // Option 57 turns the conversion off: the matrix is printed over the three working functions, so
  // a row 3 appears.
  job_->int_options(57) = 1;
  OUTDCN(*job_, "plain", 1, 0, MatrixView(c.a.data(), 3, 3));
  EXPECT_NE(printed().find("   3    3.000000E+00   6.000000E+00   9.000000E+00\n"), std::string::npos);
}

// With label 2 in place of 0, OUTDCN reads the matrix from the strip store into the caller's array
// before printing it.
TEST_F(MatrixPrint, TrueBasisPrintReadsTheStripStore) {
  JobState& job = *job_;
  job.sizes.nbf = 3;
  // One strip of three columns holds the whole matrix. The strip sizes and both index tables are
  // set before INITIO and WRSTRIP use the store.
  job.strips.mtrip = 3;
  job.strips.nstrip = 1;
  job.strips.strip_columns(1) = 3;
  job.strips.indnxn.values.fill(-1);
  job.nxn_directory.record_of.values.fill(-1);
  INITIO(WorkFileSizes{.nbf = 3, .mtrip = 3});
  TrueBasisCase c;
  int rows = 3, columns = 3;
  WRSTRIP(job, rows, columns, 2, 0, c.a);
  job.int_options(57) = 1;
  // The array has one spare row below the three in use, filled with -1 to show any write outside
  // the matrix.
  std::vector<double> wide(4 * 3, -1.0);  // leading dimension 4
  OUTDCN(job, "S", 0, 2, MatrixView(wide.data(), 3, 3, 4));
  // Index 4 is row 1 of column 2, which holds 2. If the columns were packed without regard to the
  // leading dimension, that 2 would land at index 3, which is the spare row and must keep its -1.
  EXPECT_EQ(wide[4], 2.0);
  EXPECT_EQ(wide[3], -1.0);
  EXPECT_NE(printed().find("   3    3.000000E+00   6.000000E+00   9.000000E+00\n"), std::string::npos);
}

TEST_F(MatrixPrint, BrokenTrueBasisMapIsRefused) {
  TrueBasisCase c;
  // Zero names no true function, and 1 appears twice without the minus sign of a repeat. The test
  // accepts the message whichever function it names.
  c.number = {1, 0, 1};
  std::vector<std::int32_t> members(9), counts(3);
  std::vector<double> row(3);
  std::string printed = fatal_output(
      [&] { DCNPRT("t", 0, ConstMatrixView(c.a.data(), 3, 3), c.map(), false, row, members, counts); });
  EXPECT_NE(printed.find("dcnprt: bad true-basis map at function"), std::string::npos);
}

// With all elements 1, a pair's sum is the product of the two function counts: 2 x 2 = 4 for atom
// 1 with itself, 2 x 1 = 2 for atoms 1 and 3. Atom 2 has no functions, yet its pairs are printed
// with zero. The total is 9, the number of elements.
TEST_F(MatrixPrint, AtomPairSums) {
  std::vector<double> a(9, 1.0);
  std::vector<std::int32_t> offsets = {0, 2, 2}, counts = {2, 0, 1};
  OUTPAIR("S", ConstMatrixView(a.data(), 3, 3), AtomFunctions{offsets, counts, 3});
  EXPECT_EQ(
      printed(),
      joined({"  ", " outpair S    1    1    0.4000000000E+01", " outpair S    1    2    0.0000000000E+00",
              " outpair S    1    3    0.2000000000E+01", " outpair S    2    1    0.0000000000E+00",
              " outpair S    2    2    0.0000000000E+00", " outpair S    2    3    0.0000000000E+00",
              " outpair S    3    1    0.2000000000E+01", " outpair S    3    2    0.0000000000E+00",
              " outpair S    3    3    0.1000000000E+01", " outpair Total Sum S    0.9000000000E+01"}));
}

TEST_F(MatrixPrint, NonZeroElementsWithLabels) {
  // A column of 200 elements above the threshold, then one all at or below it.
  const int rows = 200;
  std::vector<double> a(2 * rows, 0.0);
  // One label more than there are rows: OUTSPDF is given the offset 1, so row 1 takes f1 and f0 is
  // skipped.
  std::vector<FixedText<4>> labels(rows + 1);
  for (int i = 0; i <= rows; ++i)
    labels[static_cast<std::size_t>(i)].assign(std::string(1, 'f').append(std::to_string(i)));
  for (int i = 0; i < rows; ++i) a[static_cast<std::size_t>(i)] = 0.5;
  // Both signs sit exactly at the threshold, which does not count as above it, so column 2 leaves
  // only its empty label line and empty value line.
  a[rows] = 1.0e-10;
  a[rows + 1] = -1.0e-10;
  OUTSPDF("spdf", ConstMatrixView(a.data(), rows, 2), 1, labels);
  std::istringstream lines(printed());
  std::vector<std::string> text;
  for (std::string line; std::getline(lines, line);) text.push_back(line);
  ASSERT_EQ(text.size(), 2u + 13u + 50u + 2u);  // 200 labels 16 a line, 200 values 4 a line, two empty lines
  EXPECT_EQ(text[1], " spdf");
  EXPECT_EQ(text[2].substr(0, 15), " f1   f2   f3  ");
  EXPECT_EQ(text[14], " f193 f194 f195 f196 f197 f198 f199 f200");
  EXPECT_EQ(text[15], " 0.5000000000000000 0.5000000000000000 0.5000000000000000 0.5000000000000000");
  EXPECT_EQ(text[65], "");
  EXPECT_EQ(text[66], "");
}

TEST_F(MatrixPrint, PeriodicTable) {
  std::vector<std::int32_t> z(103);
  std::iota(z.begin(), z.end(), 1);
  // Numbers are cut to two digits to fit the three-character cells, so elements 102 and 103 show
  // as 2 and 3 at the end of the table.
  for (auto& v : z) v %= 100;
  WRTELMI(z);
  std::istringstream lines(printed());
  std::vector<std::string> text;
  for (std::string line; std::getline(lines, line);) text.push_back(line);
  ASSERT_EQ(text.size(), 12u);
  EXPECT_EQ(text[0], " ");
  EXPECT_EQ(text[1], "     1" + std::string(48, ' ') + "  2");
  EXPECT_EQ(text[2], "     3  4" + std::string(30, ' ') + "  5  6  7  8  9 10");
  EXPECT_EQ(text[6], "    55 56 57");
  // Elements 58 to 71 stand on an indented line of their own, and 72 carries on the row that broke
  // off after 57.
  EXPECT_EQ(text[7], "   " + std::string(12, ' ') + " 58 59 60 61 62 63 64 65 66 67 68 69 70 71");
  EXPECT_EQ(text[8].substr(0, 16), "   " + std::string(9, ' ') + " 72 ");
  EXPECT_EQ(text[10].substr(text[10].size() - 6), "  2  3");
  EXPECT_EQ(text[11], " ");
  std::vector<FixedText<2>> symbols(103);
  symbols[0].assign("H");
  symbols[1].assign("He");
  WRTELMA(symbols);
  EXPECT_NE(printed().find("    H " + std::string(48, ' ') + " He\n"), std::string::npos);
}

TEST_F(MatrixPrint, AtomTableOnAnyUnit) {
  // The table takes 200 x 200 x 4 = 160000 bytes, so it is kept on the heap. Only its first 15
  // rows and columns are filled, with 100 i + j.
  auto table = std::make_unique<FixedTable<std::int32_t, 200, 200>>();
  std::vector<FixedText<4>> labels(15);
  for (int i = 1; i <= 15; ++i) {
    labels[static_cast<std::size_t>(i - 1)].assign(std::string(1, 'A').append(std::to_string(i)));
    for (int j = 1; j <= 15; ++j)
      (*table)(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) = 100 * i + j;
  }
  PRTMATA(*table, 15, labels, 33, "first  ", "last   ");
  // The unit is closed before the file is read, so that everything written to it is in fort.33.
  close_unit(33);
  std::istringstream lines(read_file("fort.33"));
  std::vector<std::string> text;
  for (std::string line; std::getline(lines, line);) text.push_back(line);
  // Fourteen atoms fit across, so 15 atoms need two blocks, each with a heading and 15 rows. With
  // the first and last texts that makes 34 lines.
  ASSERT_EQ(text.size(), 1u + 16u + 16u + 1u);
  EXPECT_EQ(text[0], "first  ");
  EXPECT_EQ(text[1], "         A1   A2   A3   A4   A5   A6   A7   A8   A9   A10  A11  A12  A13  A14 ");
  EXPECT_EQ(text[2].substr(0, 16), "  A1    101  102");
  EXPECT_EQ(text[17], "         A15 ");
  EXPECT_EQ(text[18], "  A1    115");
  EXPECT_EQ(text[33], "last   ");
}

TEST_F(MatrixPrint, ShellTransformationStores) {
  job_->shell_size_tables.component_count(2) = 3;  // p
  // Shell type 2 finds its column offsets from entry 46 in the table of MATZLM and from entry 18
  // in that of MATXLM. The steps of 10 and 20 leave gaps between the three-element columns, so a
  // wrong offset shows.
  for (int c = 1; c <= 3; ++c) job_->zmatrix_state.matzlm_offsets(static_cast<std::size_t>(45 + c)) = 10 * c;
  for (int c = 1; c <= 3; ++c)
    job_->cutoff_set_table.matxlm_offsets(static_cast<std::size_t>(17 + c)) = 20 * c;
  std::vector<double> a(45 * 3);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<double>(i);
  MatrixView view(a.data(), 45, 3);
  MATZLM(*job_, "putshao", 2, view);
  // Each element of a equals its index, so column 2, row 1 is 45. "putshao" writes to the second
  // store and leaves the first at zero.
  EXPECT_EQ(job_->basis_tables.matzlm_store_2(20), 45.0);  // column 2 starts at element 20
  EXPECT_EQ(job_->basis_tables.matzlm_store_2(22), 47.0);
  EXPECT_EQ(job_->basis_tables.matzlm_store_1(20), 0.0);
  std::vector<double> back(45 * 3, -1.0);
  MATZLM(*job_, "getshao", 2, MatrixView(back.data(), 45, 3));
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(back[r + 45 * c], a[r + 45 * c]);
  // Only the three rows of the shell are copied back; row 4 keeps its -1.
  EXPECT_EQ(back[3], -1.0);
  MATXLM(*job_, "put", 2, view);
  EXPECT_EQ(job_->basis_tables.matxlm_store(62), 2.0 + 90.0);  // column 3 (from element 60), row 3
  // A keyword that merely starts with "get" is refused.
  std::string printed = fatal_output([&] { MATZLM(*job_, "getxxxx", 2, view); });
  EXPECT_NE(printed.find("  Illegal call to matzlm \n"), std::string::npos);
  printed = fatal_output([&] { MATXLM(*job_, "set", 2, view); });
  EXPECT_NE(printed.find("  Illegal call to matxlm \n"), std::string::npos);
}

}  // namespace
}  // namespace torvex
