/*
 * Checks the printers of orbital coefficients, from the lines for a single atom up to whole
 * reports read from the strip store. ATPRTEV0 works from plain labels and values, while the other
 * printers take a job whose tables say which atom, type and true function each working function
 * belongs to. The two fixtures follow that split: the second builds on the first and fills the
 * job's tables. Several printers convert the coefficients to true functions before printing, and
 * they do not all do it the same way, so the expected numbers differ between tests with the same
 * orbital.
 */
#include "print/orbital_print.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

std::string joined(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) (text += line) += '\n';
  return text;
}

// A function type counts from 1, so type 1 finds "S" at index 0 and type 2 finds "X" at index 1.
std::vector<FixedText<4>> type_labels() {
  std::vector<FixedText<4>> labels(4);
  labels[0].assign("S");
  labels[1].assign("X");
  labels[2].assign("Y");
  labels[3].assign("Z");
  return labels;
}

class OrbitalPrint : public testing::OutputTest {
 protected:
  /// One atom "C1" with functions s, s, x, x, x (types 1, 1, 2, 2, 2).
  void SetUp() override {
    // The base goes first, as the derived fixture uses job_ right after this chain returns. Next
    // labels_ must be filled before atom_ is built from it, or the atom would not have these
    // labels.
    OutputTest::SetUp();
    labels_ = type_labels();
    atom_ = {"C1  ", types_, labels_};
  }
  std::vector<std::int32_t> types_ = {1, 1, 2, 2, 2};
  std::vector<FixedText<4>> labels_;
  AtomFunctionLabels atom_;
};

TEST_F(OrbitalPrint, SignificantCoefficientsAndThoseBeforeThem) {
  // -0.06 and 0.3 matter; 0.05 does not, but precedes the last s that matters; so do the small x.
  std::vector<double> c = {0.05, -0.06, 0.01, 0.02, 0.3};
  // False prints whole thousandths, so -0.06 becomes -60, and true prints two decimals.
  ATPRTEV0(atom_, false, c, orbital_print_threshold);
  ATPRTEV0(atom_, true, c, orbital_print_threshold);
  EXPECT_EQ(printed(), joined({"    S    S    X    X    X   ", "C1     50  -60   10   20  300",
                               "    S    S    X    X    X   ", "C1   0.05-0.06 0.01 0.02 0.30"}));
  // Nothing above the threshold: not even the heading.
  std::vector<double> small = {0.05, -0.05, 0.0, 0.049, 0.01};
  // A value of exactly 0.05 in size is not significant, whichever its sign.
  ATPRTEV0(atom_, false, small, orbital_print_threshold);
  EXPECT_EQ(printed(), "");
}

// A value too large for thousandths changes the format of the whole line: 12.26 brings one decimal
// for all, and 150 brings none, so -0.6 is then shown as -1. The second s is dropped, since it
// follows the last s that matters, but the two zero x before -0.6 stay.
TEST_F(OrbitalPrint, LargeValuesAndLongAtoms) {
  std::vector<double> c = {12.26, 0.0, 0.0, 0.0, -0.6};
  ATPRTEV0(atom_, false, c, orbital_print_threshold);
  c[0] = 150.0;
  ATPRTEV0(atom_, false, c, orbital_print_threshold);
  EXPECT_EQ(printed(), joined({"    S    X    X    X   ", "C1   12.3  0.0  0.0 -0.6",
                               "    S    X    X    X   ", "C1   150.   0.   0.  -1."}));
  // Fifteen functions fit on a line. The other five go on a second line, with the heading and the
  // atom name repeated.
  std::vector<std::int32_t> types(20, 1);
  std::vector<double> many(20, 0.5);
  ATPRTEV0(AtomFunctionLabels{"H2  ", types, labels_}, false, many, orbital_print_threshold);
  std::istringstream lines(printed());
  std::vector<std::string> text;
  for (std::string line; std::getline(lines, line);) text.push_back(line);
  ASSERT_EQ(text.size(), 4u);
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "  500";
  EXPECT_EQ(text[1], "H2  " + fifteen);
  EXPECT_EQ(text[3], "H2    500  500  500  500  500");
}

/// One atom of three functions (s, s, x) whose first two stand for one true function.
class JobOrbitalPrint : public OrbitalPrint {
 protected:
  // The base fills labels_, which is copied into the job here, so its SetUp has to run first.
  void SetUp() override {
    OrbitalPrint::SetUp();
    JobState& job = *job_;
    job.sizes.natoms = 1;
    job.sizes.nbf = 3;
    job.basis_indices.naf(1) = 3;
    job.basis_indices.nast(1) = 0;
    job.atom_labels.symbol[0].assign("C1");
    for (std::size_t k = 0; k < 4; ++k) job.basis_label_tables.labels_1[k] = labels_[k];
    // The -1 marks function 2 as a repeat of true function 1. The factors 2 and 1 of those two
    // members differ, so dividing by the wrong one gives a different number.
    const int types[] = {1, 1, 2}, numbers[] = {1, -1, 2};
    const double factors[] = {2.0, 1.0, 1.0};
    for (std::size_t k = 0; k < 3; ++k) {
      job.function_atom_map.function_type_code(k + 1) = types[k];
      job.orbital_symmetry_tables.ifbtru(k + 1) = numbers[k];
      job.orbital_symmetry_tables.dcn_factor(k + 1) = factors[k];
    }
    job.orbital_symmetry_tables.nfbtru = 2;
  }
};

// The flag chooses the conversion as well as the number format: true divides by the factor and
// prints decimals, false sums the members and prints thousandths.
TEST_F(JobOrbitalPrint, TrueBasisValues) {
  std::vector<double> c = {0.2, 0.3, -0.1};
  ATPRTEV(*job_, 1, true, c, orbital_print_threshold);   // 0.2 / 2, the repeated function 0, -0.1
  ATPRTEV(*job_, 1, false, c, orbital_print_threshold);  // 0.2 + 0.3 summed, 0, -0.1
  // The repeated function (value 0) is shown by neither: it comes after the last s that matters.
  EXPECT_EQ(printed(), joined({"    S    X   ", "C1   0.10-0.10", "    S    X   ", "C1    500 -100"}));
}

TEST_F(JobOrbitalPrint, OrbitalHeaders) {
  std::vector<double> C = {0.2, 0.3, -0.1, 0.0, 0.0, 0.9};
  std::vector<double> reals = {2.0, 0.5};
  std::vector<std::int32_t> integers = {7, 8};
  // One orbital is printed after skipping one, so orbital 2 takes the second column of C, the
  // second real and the second integer.
  NUPRTEV0(*job_, ConstMatrixView(C.data(), 3, 2), 1, 1, reals, integers);
  EXPECT_EQ(printed(), joined({"    2 Orbital Occupation     0.500000    8", "    X   ", "C1   0.90"}));

  job_->point_group_tables.nsytyp = 2;
  job_->point_group_tables.symmetry_type_name[0].assign("A1");
  job_->orbital_symmetry_tables.imosy(1) = 1;
  CPRTO(*job_, 1, 2.0, -11.25, 1);
  // Symmetry 3 lies beyond the two types set above, so the line ends after the occupation.
  CPRTO(*job_, 2, 0.0, 0.5, 3);
  NUPRTEV(*job_, ConstMatrixView(C.data(), 3, 2), 2, 0, reals);
  EXPECT_EQ(printed(), joined({"    1 Orbital Energy   -11.250000 Occupation  2.000000 Symmetry A1      ",
                               "    2 Orbital Energy     0.500000 Occupation  0.000000",
                               "    1 Orbital Occupation     2.000000  Symmetry  A1      ", "    S    X   ",
                               "C1   0.10-0.10", "    2 Orbital  ----------------------------- ", "    X   ",
                               "C1   0.90"}));
}

TEST_F(JobOrbitalPrint, EigenvectorTable) {
  std::vector<double> C = {0.2, 0.3, -0.1, 0.0, 0.0, 0.9};
  job_->orbital_energies.values(1) = -1.5;
  job_->orbital_energies.values(2) = 0.25;
  // TROUT fills this array with the atom of each working function, here 1 for all three.
  std::vector<std::int32_t> atoms(3);
  TROUT(*job_, ConstMatrixView(C.data(), 3, 2), 2, atoms);
  // True function 1 takes the last of its working functions (0.3 / 1); working function 2 is a repeat.
  EXPECT_EQ(printed(),
            joined({"  ", "  ", "                          1         2",
                    "  eigenvalues-         -1.50000   0.25000", "     1 C1   S           0.30000   0.00000",
                    "     3 C1   X          -0.10000   0.90000"}));
  EXPECT_EQ(atoms, (std::vector<std::int32_t>{1, 1, 1}));
  EXPECT_EQ(C[0], 0.2);  // the caller's coefficients are left as they were
  // The condensed form sums the converted coefficients: 0.09 + 0.01 + 0.81 = 0.91. The unconverted
  // ones would give 0.95, as they still hold the 0.2.
  job_->print_levels(99) = 2;
  TROUT(*job_, ConstMatrixView(C.data(), 3, 2), 2, atoms);
  EXPECT_EQ(printed(), joined({"  ", "  sum of all elements**2 =        0.9100000000"}));
}

// ZPRINTEV and ZPRTOCC get no coefficients from the caller. They read them from the strip store
// under label 6, so the store has to be set up and written first.
TEST_F(JobOrbitalPrint, ReportFromTheStripStore) {
  JobState& job = *job_;
  job.strips.mtrip = 3;
  job.strips.nstrip = 1;
  job.strips.strip_columns(1) = 3;
  job.strips.indnxn.values.fill(-1);
  job.nxn_directory.record_of.values.fill(-1);
  INITIO(WorkFileSizes{.nbf = 3, .mtrip = 3});
  std::vector<double> C = {0.2, 0.3, -0.1, 0.0, 0.0, 0.9, 1.0, 0.0, 0.0};
  int rows = 3, columns = 3;
  WRSTRIP(job, rows, columns, 6, 0, C);
  // One orbital is occupied, and the report with code 4 prints that one alone, although the store
  // holds three columns.
  job.orbital_counts.occupied = 1;
  job.orbital_counts.total = 2;
  job.orbital_occupations.occupations(1) = 2.0;
  job.orbital_energies.values(1) = -1.5;

  // Code 1 prints nothing, not even the title.
  ZPRINTEV(job, 1, "nothing");
  EXPECT_EQ(printed(), "");
  // Code 4 writes 15 decimals and takes the last member of true function 1, 0.3 / 1, as TROUT
  // does. Code 2 below prints the atom lines, where the same function is 0.2 / 2 = 0.10.
  ZPRINTEV(job, 4, "test");
  EXPECT_EQ(printed(),
            joined({"  ***************************************** ", " ", " Occupied Orbitals- test", " ",
                    "  ***************************************** ", " (4f19.15)",
                    "    1 Orbital Energy    -1.500000 Occupation  2.000000",
                    "  0.300000000000000 -0.100000000000000", " "}));
  ZPRINTEV(job, 2, "t");
  EXPECT_NE(printed().find(
                "    1 Orbital Energy    -1.500000 Occupation  2.000000\n    S    X   \nC1   0.10-0.10\n"),
            std::string::npos);
  EXPECT_EQ(live_work_arrays(), 0);

  // The symbols are indexed by the atomic number itself, so carbon is at index 6.
  job.zmatrix_state.element_symbols[6].assign("C");
  job.atom_geometry.atomic_number(1) = 6;
  job.scf_energies.term1 = -37.5;
  ZPRTOCC(job, 12);
  // The unit is closed so that the whole of atom.ig can be read back.
  close_unit(70);
  EXPECT_EQ(read_file("atom.ig"), joined({"C           -37.50000000000 hartrees    iter    12", "    2    0",
                                          "    1    2.000000     -1.5000", "  0.3000 -0.1000", "****"}));
  EXPECT_EQ(printed(), "  PRTOCC            0           0           6           0\n");
  // The atom file describes a single atom, so a job with two is refused.
  job.sizes.natoms = 2;
  std::string refused = fatal_output([&] { ZPRTOCC(job, 1); });
  EXPECT_NE(refused.find("  Can only use prtocc for atomic cases\n"), std::string::npos);
}

}  // namespace
}  // namespace torvex
