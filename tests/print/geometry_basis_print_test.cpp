/*
 * Compares printed tables of cut-offs, geometry, basis sets and core potentials with the expected
 * text, character by character where the layout matters. Each test fills the job state by hand,
 * calls one print routine and takes the text with printed(), which yields only what was written
 * since it was last called; several tests rely on that to print twice. BasisPrint shares one small
 * atom among its tests, and its numbers are chosen so that they can be recognised in their
 * columns.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "print/basis_print.hpp"
#include "print/geometry_print.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

// Ends every line, the last one included, with a newline, so a comparison with the result also
// fixes blanks at line ends and the end of the output.
std::string joined(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) (text += line) += '\n';
  return text;
}

using testing::lines_of;

class TablePrint : public testing::OutputTest {};

TEST_F(TablePrint, CutOffSettings) {
  CUTOUT(*job_);
  std::vector<std::string> text = lines_of(printed());
  // A title, 18 rows of two settings each and a closing line of blanks.
  ASSERT_EQ(text.size(), 20u);
  EXPECT_EQ(text[0], "  keycut settings ");
  EXPECT_EQ(text[1], "    Aij.......  0.000E+00    unused....  0.000E+00");
  EXPECT_EQ(text[18], "    unused....  0.000E+00    abab anl..  0.000E+00");
  EXPECT_EQ(text[19], "  ");
  // Settings 27 and 28 share row 14, because row r holds 2r - 1 and 2r. The negative value checks
  // that the sign takes up the blank before the digits and moves no column.
  job_->keycut_settings(27) = 1.25e-12;
  job_->keycut_settings(28) = -3.0;
  CUTOUT(*job_);
  EXPECT_EQ(lines_of(printed())[14], "    max rad sh  1.250E-12    epsaabc... -3.000E+00");
}

TEST_F(TablePrint, GeometryInAngstromsWithMarks) {
  JobState& job = *job_;
  job.atom_labels.symbol[0].assign("H1");
  job.atom_labels.symbol[1].assign("Cl10");
  for (std::size_t block = 1; block <= 3; ++block) {
    job.atom_table.table(1, block) = 1;
    job.atom_table.table(2, block) = 1;
  }
  // The marks run through x, y and z of one atom after another, so the index is 3 * (atom - 1) +
  // component: 1 for x of atom 1, 6 for z of atom 2.
  job.zmatrix_state.zmat_mark_hash(1) = 1;  // x of atom 1
  job.zmatrix_state.zmat_mark_hash(6) = 1;  // z of atom 2
  // A round factor in place of the real one makes the expected numbers easy to follow: 1.0 becomes
  // 0.5 and 3.5 becomes 1.75.
  job.solvation_state.angstrom_per_bohr = 0.5;
  job.print_levels(26) = 1;
  std::vector<double> x = {1.0, -2.0}, y = {0.25, 0.0}, z = {0.0, 3.5};
  OUTGEO(job, 2, x, y, z);
  EXPECT_EQ(printed(), joined({std::string(32, ' ') + "angstroms",
                               "  atom            x                 y                 z",
                               "  H1@       0.5000000000#     0.1250000000      0.0000000000 ",
                               "  Cl10     -1.0000000000      0.0000000000      1.7500000000#", "  "}));
  // At level 2 the table appears twice, first in bohr with the coordinates as given, then in
  // angstroms. Each takes five lines, so the second title is at index 5.
  job.print_levels(26) = 2;
  job.geometry_settings.integers(1) = 1;  // marks off
  OUTGEO(job, 2, x, y, z);
  std::vector<std::string> text = lines_of(printed());
  ASSERT_EQ(text.size(), 10u);
  EXPECT_EQ(text[0], std::string(32, ' ') + "   bohr");
  // Turning the marks off removes the # but not the @ behind the symbol, and a blank holds the
  // place of the #.
  EXPECT_EQ(text[2], "  H1@       1.0000000000      0.2500000000      0.0000000000 ");
  EXPECT_EQ(text[5], std::string(32, ' ') + "angstroms");
}

/// One atom O1 with an s shell of three primitives and a p shell.
class BasisPrint : public testing::OutputTest {
 protected:
  // The base class creates the job state, so its SetUp has to run before anything is filled in.
  void SetUp() override {
    OutputTest::SetUp();
    JobState& job = *job_;
    job.sizes.natoms = 1;
    job.atom_labels.symbol[0].assign("O1");
    job.basis_names.atom_basis_set_name[0].assign("6-31g*");
    job.atom_geometry.atomic_number(1) = 8;
    auto& b = job.basis_indices;
    // These seven counts all differ, so a swapped column would show in the bookkeeping table of
    // the last test.
    b.nash(1) = 1;
    b.nash1(1) = 3;
    b.nash2(1) = 2;
    b.naf(1) = 4;
    b.naf1(1) = 6;
    b.naf2(1) = 7;
    b.nast2(1) = 11;
    job.basis_block_table.ncblk(1) = 2;
    job.shell_table.nsbl(1) = 2;
    job.shell_table.nsbl1(1) = 2;
    job.shell_table.nsbl2(1) = 1;
    // One entry per shell. l counts from 1, so 1 is s and 2 is p; nfsh is the number of functions
    // before the shell, which makes the p functions 2, 3 and 4.
    const int jcont[] = {3, 1}, ishl[] = {1, 2}, l[] = {1, 2}, nfsh[] = {0, 1};
    const double z[] = {5.0, 0.75}, coef[] = {0.5, 1.0}, rcoef[] = {1.25, 2.0};
    for (std::size_t j = 1; j <= 2; ++j) {
      job.shell_derivative_maps.jcont(j, 1) = jcont[j - 1];
      job.carried.ishl(j, 1) = ishl[j - 1];
      job.contraction_tables.l(j, 1) = l[j - 1];
      job.basis_shell_data.nfsh(j, 1) = nfsh[j - 1];
      job.contraction_tables.z(j, 1) = z[j - 1];
      job.contraction_tables.coef(j, 1) = coef[j - 1];
      job.basis_shell_data.rcoef(j, 1) = rcoef[j - 1];
    }
    job.shell_size_tables.component_count(1) = 1;
    job.shell_size_tables.component_count(2) = 3;
    // Offset of a shell type's first label in the list below: s starts at S, p one further on at
    // X.
    job.shell_size_tables.component_offset(1) = 0;
    job.shell_size_tables.component_offset(2) = 1;
    const char* labels[] = {"S", "X", "Y", "Z"};
    for (std::size_t k = 0; k < 4; ++k) job.basis_label_tables.labels_1[k].assign(labels[k]);
    job.angular_tables.cart_norm(1, 1) = 1.0;
    // Gives X, Y and Z the factors 2, 3 and 4, so that each p component prints a product of its
    // own.
    for (std::size_t i = 1; i <= 3; ++i) job.angular_tables.cart_norm(i, 2) = 1.0 + static_cast<double>(i);
  }
};

// The last column is rcoef times the component's factor: 1.25 * 1 for S, and 2 * 2 = 4, 2 * 3 = 6
// and 2 * 4 = 8 for X, Y and Z. Shell number, exponent and rcoef stand only on the first line of a
// shell.
TEST_F(BasisPrint, ShellsAndNormalisedCoefficientsOfTheDerivativeSet) {
  PRINTBF1(*job_);
  EXPECT_EQ(printed(),
            joined({"  Gaussian Functions - Shell information",
                    "         s    j",
                    "         h    c  i       n",
                    "         e    o  s       f",
                    "         l    n  h       s",
                    "atom     l    t  l  l    h           z              coef            rcoef",
                    "----    ---  --- -- --  ---      ----------      ----------       ---------",
                    " O1      1    3  1  1    0       5.0000000       0.5000000       1.2500000",
                    " O1      2    1  2  2    1       0.7500000       1.0000000       2.0000000",
                    "  Gaussian Functions - Normalized coefficients",
                    "         s",
                    "         h    t",
                    "         e    y",
                    "         l    p    f",
                    "atom     l    e    n           z            rcoef           rmfac      rcoef*rmfac",
                    "----    ---  ---  ---      ---------      ----------     ----------    -----------",
                    " O1      1 S       1       5.000000       1.250000       1.000000       1.250000",
                    " O1      2 X       2       0.750000       2.000000       2.000000       4.000000",
                    "           Y       3                                     3.000000       6.000000",
                    "           Z       4                                     4.000000       8.000000"}));
}

TEST_F(BasisPrint, NamesAndTheNormalSet) {
  PRINTBF(*job_);
  std::vector<std::string> text = lines_of(printed());
  // Stops if the length is wrong, before the fixed indices below are used.
  ASSERT_EQ(text.size(), 3u + 8u + 11u);
  EXPECT_EQ(text[0], "  Basis set name for each atom");
  EXPECT_EQ(text[2], "  O1   6-31g*          ");
  // The headings are spaced differently from those of PRINTBF1, so the two expected texts cannot
  // be shared.
  EXPECT_EQ(text[8], "atom     l    t  l  l    h          z              coef            rcoef");
  EXPECT_EQ(text[10], " O1      1    3  1  1    0       5.0000000       0.5000000       1.2500000");
  EXPECT_EQ(text[16], " atom    l    e    n           z           rcoef           rmfac     rcoef*rmfac");
}

TEST_F(BasisPrint, DealiasingFunctions) {
  PRINTDF(*job_);
  std::vector<std::string> text = lines_of(printed());
  EXPECT_EQ(text[0], "  Dealiasing Functions - Shell information");
  // This table has one column headed l where the Gaussian tables have two, and no coef column.
  EXPECT_EQ(text[5], "atom     l    t  l    h           z              rcoef");
  EXPECT_EQ(text[7], " O1      1    3  1    0       5.0000000       1.2500000");
  EXPECT_EQ(text[10], "  Dealiasing Functions - Normalized coefficients");
}

TEST_F(BasisPrint, CorePotentials) {
  JobState& job = *job_;
  job.atom_labels.symbol[0].assign("Na");
  job.ecp_atom_data.ecp_count_1(1) = 10;
  job.ecp_atom_data.ecp_count_2(1) = 1;
  // The terms of all potentials lie in one list and these counts divide it: term 1 belongs to the
  // p potential, terms 2 and 3 to the s-p potential that follows.
  job.ecp_atom_data.ecp_term_counts(1) = 1;
  job.ecp_atom_data.ecp_term_counts(2) = 2;
  const int powers[] = {1, 0, 2};
  const double exponents[] = {2.5, 3.0, 1.5}, coefficients[] = {-1.0, 4.0, 0.25};
  for (std::size_t t = 1; t <= 3; ++t) {
    job.carried.ecp_powers(t, 1) = powers[t - 1];
    job.carried.ecp_exponents(t, 1) = exponents[t - 1];
    job.carried.ecp_coefficients(t, 1) = coefficients[t - 1];
  }
  PRINTECP(job);
  EXPECT_EQ(printed(),
            joined({"  ", "  Effective Core Potential ", "  ", "  Atom  Electrons represented by ECP",
                    " Na                 10", "              Maximum angular term         1",
                    " p Potential      1/r^n   Exponent  Coefficient",
                    "                  -----   --------  -----------",
                    "                    1    2.5000000   -1.0000000",
                    " s-p Potential    1/r^n   Exponent  Coefficient",
                    "                  -----   --------  -----------",
                    "                    0    3.0000000    4.0000000",
                    "                    2    1.5000000    0.2500000"}));
  // A negative highest angular term suppresses that line and the potentials. The four heading
  // lines and the atom's electron count remain.
  job.ecp_atom_data.ecp_count_2(1) = -1;
  PRINTECP(job);
  EXPECT_EQ(lines_of(printed()).size(), 5u);
}

TEST_F(BasisPrint, AtomAndSuperblockBookkeeping) {
  JobState& job = *job_;
  auto& s = job.shell_table;
  // Only the first superblock is filled in here; the rest of the atom's row comes from SetUp.
  s.nblkf(1, 1) = 3;
  s.icstr2(1, 1) = 1;
  s.icend2(1, 1) = 3;
  job.block_set_tables.ksbl(1, 1) = 1;
  s.mama(1, 1) = 1;
  s.ifstrt(1, 1) = 1;
  PRINTBL(job);
  std::vector<std::string> text = lines_of(printed());
  ASSERT_EQ(text.size(), 8u + 8u + 1u);
  EXPECT_EQ(text[5], " atom  t  g  h  1  2  f  1  2   t   1   2  k  l  1  2");
  // The row starts with the atomic number 8; 1 3 2 are nash, nash1 and nash2, 4 6 7 are naf, naf1
  // and naf2, and 11 is nast2.
  EXPECT_EQ(text[7], " O1    8  0  1  3  2  4  6  7   0   0  11  2  2  2  1");
  EXPECT_EQ(text[14], " atom    k  f    2    2  2  l  a    t");
  EXPECT_EQ(text[16], " O1      1  3    1    3  0  1  1    1");
}

}  // namespace
}  // namespace torvex
