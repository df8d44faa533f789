// The copies of the job's input file (unit 12) into the restart input.

#include <gtest/gtest.h>

#include <string>

#include "records/units.hpp"
#include "restart/section_copy.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

// No test opens this unit by name, so the copies land in fort.68, where copied() looks for them.
constexpr int target = 68;

class SectionCopy : public testing::OutputTest {
 protected:
  // Both current labels differ from the input labels, C1 against C2 and H1 against H3, so a copy
  // that kept an old label would fail the comparison.
  void SetUp() override {
    OutputTest::SetUp();
    JobState& job = *job_;
    job.sizes.natoms = 2;
    job.atom_labels.label4[0].assign("C1");  // as the input named the atoms
    job.atom_labels.label4[1].assign("H1");
    job.atom_labels.symbol[0].assign("C2");  // the current labels
    job.atom_labels.symbol[1].assign("H3");
  }
  void input(const std::string& text) { write_file("fort.12", text); }
  // The unit is closed first so that buffered output reaches the file. Removing the file lets the
  // next copy in the same test start from nothing.
  std::string copied() {
    close_unit(target);
    std::string text = read_file("fort.68");
    std::filesystem::remove("fort.68");
    return text;
  }
};

TEST_F(SectionCopy, KeywordsAsNameValuePairs) {
  input("title line\n&gen basis 6-31G** iqst 1 maxit 20 &\n");
  KEYCOPY(target, "gen");
  EXPECT_EQ(copied(), "basis=6-31g** maxit=20 \n");
  // A name with no value before its line ends, here dft, gives no pair, and esolv0 is dropped
  // together with its value. Each input line that still has pairs gives one output line, and the
  // blank line gives none.
  input("&gen maxit 20 dft\n\n  esolv0 -76.1 nogas 0\n&\n");
  KEYCOPY(target, "gen");
  EXPECT_EQ(copied(), "maxit=20 \nnogas=0 \n");
  input("&gen maxit 20 dft &\n&other x 1\n");  // the end comes where a value should be
  KEYCOPY(target, "gen");
  EXPECT_EQ(copied(), "maxit=20 \n");
  // A missing keyword section is no error and writes nothing, whereas a section without its end
  // mark stops the run.
  input("no gen section here\n");
  KEYCOPY(target, "gen");
  EXPECT_EQ(copied(), "");
  input("&gen maxit 20\n");
  EXPECT_NE(fatal_output([] { KEYCOPY(target, "gen"); }).find(" section of the input file is incomplete."),
            std::string::npos);
}

TEST_F(SectionCopy, ASectionNameThatPrefixesAnotherIsMatchedWhole) {
  // The longer name comes first on purpose: a search by prefix for del would stop at $delh and
  // copy 1 2 instead of 3 4. Sections opened with $ come out with &.
  input("$delh\n 1 2\n$\n&del\n 3 4\n&\n");
  COPYSEC(target, "del", "&");
  EXPECT_EQ(copied(), "&del\n 3 4\n&\n");
  COPYSEC(target, "delh", "&");
  EXPECT_EQ(copied(), "&delh\n 1 2\n&\n");
  input("$plot nplot=1 $\n");
  COPYSEC(target, "plot", "&");
  EXPECT_EQ(copied(), "&plot nplot=1 &\n");
  input("   &zmat2  \n O\n\n H 1 0.96 &\n");  // indented header, a blank line, the end after text
  COPYSEC(target, "zmat2", "&");
  EXPECT_EQ(copied(), "&zmat2\n O\n\n H 1 0.96 &\n");
}

TEST_F(SectionCopy, SectionsUnderANewName) {
  // Here zmat2 stands before zmat, so the search has to pass it. What follows the name on the
  // header line, orient +z+x, is kept behind the new name.
  input("&zmat2\n X\n&\n&zmat orient +z+x\n O\n H 1 0.96\n&\n");
  COPYSECTION(target, "zmat", "&", "zmat2");
  EXPECT_EQ(copied(), "&zmat2 orient +z+x\n O\n H 1 0.96\n&\n");
  COPYSECTION(target, "zmat2", "&", "zmat3");
  EXPECT_EQ(copied(), "&zmat3 \n X\n&\n");
  input("   $zvar  r=1.0 $\n");
  COPYSECTION(target, "zvar", "&", "zvar2");
  EXPECT_EQ(copied(), "&zvar2  r=1.0 &\n");
  // The input still holds only $zvar, which must not be taken for zvar3.
  EXPECT_NE(fatal_output([] {
              COPYSECTION(target, "zvar3", "&", "zvar3");
            }).find(" error reading section zvar3 in copysection"),
            std::string::npos);
  EXPECT_NE(
      fatal_output([] { COPYSEC(target, "tvec", "&"); }).find(" end of file reached before section found"),
      std::string::npos);
  input("&tvec\n 1 0 0\n");
  EXPECT_NE(
      fatal_output([] { COPYSEC(target, "tvec", "&"); }).find(" section of the input file is incomplete."),
      std::string::npos);
}

TEST_F(SectionCopy, CoordinateListsTakeTheCurrentLabels) {
  // Each word is cut to four characters and right-justified in five columns, so Carbon1 becomes
  // Carb. Label replacement ends at the #: H1 behind it stays H1, though the atom is now H3.
  input("&coord\n C1 Carbon1 Ca12 # H1\n\n&\n");
  COPYCOORD(*job_, target, "coord", "&");
  EXPECT_EQ(copied(), "&coord\n   C2 Carb Ca12    #   H1\n\n&\n");
  // Without an end mark this copy does not stop the run; the message becomes the last line of the
  // copied text.
  input("&connect\n H1 C1\n");
  COPYCOORD(*job_, target, "connect", "&");
  EXPECT_EQ(copied(), "&connect\n   H3   C2\n error writing &coord section to restart file\n");
}

TEST_F(SectionCopy, AtomicTablesTakeTheCurrentLabels) {
  // The title line of each table tells which column holds atoms: the first in one table, the
  // second after the blank line. An atom given by number, such as 2, stays as written.
  input("&atomic\n atom  basis\n C1    6-31g\n 2     sto-3g\n\n charge atom\n 0.5    H1\n&\n");
  COPYATOMIC(*job_, target, "atomic ", "&");
  EXPECT_EQ(copied(), "&atomic \n atom  basis\n C2    6-31g\n 2     sto-3g\n\n charge atom\n 0.5    H3\n&\n");
  input("&atomic\n atom basis\n C9 6-31g\n&\n");
  EXPECT_NE(fatal_output([&] {
              COPYATOMIC(*job_, target, "atomic ", "&");
            }).find(" error in origat: undefined atom: C9"),
            std::string::npos);
  input("&gen\n&\n");
  EXPECT_NE(fatal_output([&] {
              COPYATOMIC(*job_, target, "atomic ", "&");
            }).find("Unable to copy &atomic section into restart file"),
            std::string::npos);
  // With two atoms set up, the number 3 is out of range and is refused like an unknown label.
  EXPECT_NE(fatal_output([&] { ORIGAT(*job_, "3"); }).find(" error in origat: undefined atom: 3"),
            std::string::npos);
  // The result keeps the two forms apart: a numeral fills number, while a label fills atom with
  // the index of the atom that had it in the input.
  EXPECT_EQ(ORIGAT(*job_, "2").number, 2);
  EXPECT_EQ(ORIGAT(*job_, "H1").atom, 2);
}

TEST_F(SectionCopy, WholeFilesOfOtherUnits) {
  // Trailing blanks go, but empty lines and indentation are kept.
  write_file("fort.10", "grid line 1   \n\n  last\n");
  INSERTF(target, 10);
  EXPECT_EQ(copied(), "grid line 1\n\n  last\n");
}

}  // namespace
}  // namespace torvex
