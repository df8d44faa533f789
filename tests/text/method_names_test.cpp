/*
 * Tests how a functional code and the GVB and open-shell flags become a method name: SCFMETH gives
 * a short keyword, SPARMETH the same with a "T:" tag, and DFTNAM a long description. Each returns
 * exactly the width asked for, padded with blanks, so most checks trim first. ADDSTRG and CHGSTRG
 * edit such fixed-length texts in place, and an overfull DFTNAM fails with the ADDSTRG message.
 * FINDPLUS is separate and searches the job's basis set names for a "+".
 */
#include "text/method_names.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

using testing::OutputTest;

std::string trimmed(const std::string& text) {
  // For an all-blank text the search gives npos, and adding 1 wraps to 0, so the result is empty.
  // The cases that expect "" depend on this.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(MethodNames, ShortKeywords) {
  struct Case {
    int code, gvb, open;
    const char* scf;
  };
  // The flags matter only for code 0, where any nonzero value counts as set, as 2 and -1 do. A
  // positive code without a keyword of its own gives "DFT", a negative one outside the list gives
  // blanks. The last code is the smallest int, which cannot be negated without overflow.
  const Case cases[] = {
      {0, 0, 0, "RHF"},
      {0, 0, 1, "ROHF"},
      {0, 1, 0, "RGVB"},
      {0, 2, -1, "ROGVB"},
      {-1, 0, 0, "Customized Functional"},
      {-3, 0, 0, "G92/BHandHLYP"},
      {-5, 1, 1, "G92/Becke3LYP"},
      {101, 0, 1, "SVWN"},
      {1311, 0, 0, "BP"},
      {2011, 0, 0, "BLYP"},
      {22111, 0, 0, "B3LYP"},
      {21411, 0, 0, "B3P86"},
      {24411, 0, 0, "B3GGA2"},
      {11, 0, 0, "DFT"},
      {-6, 0, 0, ""},
      {-2147483647 - 1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    std::string name = SCFMETH(24, c.code, c.gvb, c.open);
    EXPECT_EQ(name.size(), 24u);
    EXPECT_EQ(trimmed(name), c.scf) << c.code;
  }
  // A name that is too long is cut silently here, while DFTNAM ends the run.
  EXPECT_EQ(SCFMETH(5, -1, 0, 0), "Custo");
}

TEST(MethodNames, TaggedKeywords) {
  EXPECT_EQ(trimmed(SPARMETH(30, 0, 0, 0, 1, 7)), "T:RLMP2");
  EXPECT_EQ(trimmed(SPARMETH(30, 0, 0, 1, 1, 0)), "T:ROLMP2");
  EXPECT_EQ(trimmed(SPARMETH(30, 0, 0, 0, 0, 0)), "T:RHF");
  EXPECT_EQ(trimmed(SPARMETH(30, 0, 1, 1, 1, 0)), "T:ROGVB");  // GVB wins over LMP2
  // A functional also wins over LMP2.
  EXPECT_EQ(trimmed(SPARMETH(30, 22111, 0, 0, 1, 0)), "T:B3LYP");
  EXPECT_EQ(trimmed(SPARMETH(30, -1, 0, 0, 0, 0)), "T:Customized Functional");
  // The tag counts towards the width, leaving two characters for the name.
  EXPECT_EQ(SPARMETH(4, -1, 0, 0, 0, 0), "T:Cu");
}

TEST(MethodNames, LongDescriptions) {
  struct Case {
    int code, gvb, open;
    const char* text;
  };
  // Each decimal digit of a positive code picks one ingredient. Read from the right, 2011 is 1
  // Slater, 1 Becke88, 0 nothing and 2 LYP; a fifth digit picks the hybrid. Unlike SCFMETH, GVB
  // gets no RO prefix for an open shell.
  const Case cases[] = {
      {22111, 0, 0, "DFT=Becke_3_Parameter/HF+Slater+Becke88+VWN+LYP (B3LYP)"},
      {24411, 0, 0, "DFT=Becke_3_Parameter/HF+Slater+Becke88+PW91+PW-GGAIIC (B3GGA-II)"},
      {21411, 0, 0, "DFT=Becke_3_Parameter/HF+Slater+Becke88+PW91+Perdew86 (B3P86)"},
      {2011, 0, 0, "DFT=Slater+Becke88+LYP (BLYP)"},
      {101, 0, 0, "DFT=Slater+VWN"},
      {101, 0, 1, "RODFT=Slater+VWN"},
      {10000, 0, 0, "DFT=Half_and_Half/HF"},
      {1010, 0, 0, "DFT=HF+Becke88+Perdew86"},  // no local exchange: HF exchange instead
      {329, 0, 0, "DFT=Xalpha++PZ81"},          // a digit of no ingredient keeps its separator
      {30001, 0, 0, "DFT=/HF+Slater"},          // a hybrid beyond the table names nothing
      {0, 0, 0, "HF"},
      {0, 0, 1, "ROHF"},
      {0, 1, 1, "GVB"},
      {-4, 0, 0, "G92/Becke3P86"},
      {-9, 0, 0, ""},
  };
  for (const Case& c : cases) {
    std::string name = DFTNAM(80, c.code, c.gvb, c.open);
    EXPECT_EQ(name.size(), 80u);
    EXPECT_EQ(trimmed(name), c.text) << c.code;
  }
  // Exactly as long as the description: it fits.
  EXPECT_EQ(DFTNAM(29, 2011, 0, 0), "DFT=Slater+Becke88+LYP (BLYP)");
}

TEST(MethodNames, AppendAndOverwrite) {
  std::string buffer = "ab    ";
  // The text goes after the last nonblank character and the length never changes: "ab" ends at 2,
  // "xyz" fills the next three places and one blank is left.
  ADDSTRG(buffer, "xyz   ");  // six characters, the last three blank
  EXPECT_EQ(buffer, "abxyz ");
  ADDSTRG(buffer, "   ");
  EXPECT_EQ(buffer, "abxyz ");
  ADDSTRG(buffer, "");
  EXPECT_EQ(buffer, "abxyz ");
  ADDSTRG(buffer, " ");  // one character is appended even when blank
  EXPECT_EQ(buffer, "abxyz ");
  std::string blank(4, ' ');
  ADDSTRG(blank, "q");
  EXPECT_EQ(blank, "q   ");
  // A blank therefore cannot be added by itself to separate two words.
  ADDSTRG(blank, " ");
  ADDSTRG(blank, "r");  // the blank written before does not move the end
  EXPECT_EQ(blank, "qr  ");

  std::string text = "abcdef";
  // The first argument is the number of characters kept in front. The text's trailing blanks are
  // not written, so "ef" survives; a text of one blank, as below, is.
  CHGSTRG(2, text, "XY  ");
  EXPECT_EQ(text, "abXYef");
  CHGSTRG(5, text, " ");
  EXPECT_EQ(text, "abXYe ");
}

class MethodNameErrors : public OutputTest {};

TEST_F(MethodNameErrors, TextsThatDoNotFit) {
  struct Case {
    std::function<void()> call;
    const char* line;
  };
  std::string buffer = "abcd";
  // The number printed is the length that would be needed, 4 + 1 = 5 or 3 + 2 = 5, except that an
  // offset of 0 is refused as such.
  const Case cases[] = {
      {[&] { ADDSTRG(buffer, "e"); }, "  Error in addstrg            5"},
      {[&] { DFTNAM(28, 2011, 0, 0); }, "  Error in addstrg           29"},
      {[&] { CHGSTRG(0, buffer, "x"); }, "  Error in chgstrg            0"},
      {[&] { CHGSTRG(3, buffer, "xy"); }, "  Error in chgstrg            5"},
  };
  for (const Case& c : cases) {
    std::string printed = fatal_output(c.call);
    EXPECT_NE(printed.find(std::string(c.line) + "\n"), std::string::npos) << c.line << "\n" << printed;
  }
  // The refused calls must not have written anything.
  EXPECT_EQ(buffer, "abcd");
}

// An atom's name counts only if the atom is among the first natoms and its entry in column 1 of
// the table is set; the general name needs no flag. Names are indexed from 0 and the table from 1,
// so name 1 goes with row 2.
TEST(DiffuseBasis, PlusInTheBasisNames) {
  auto job = make_job_state();
  job->sizes.natoms = 3;
  job->basis_names.basis_set_name.assign("6-31g**");
  job->basis_names.atom_basis_set_name[0].assign("6-31g**");
  job->basis_names.atom_basis_set_name[1].assign("6-31+g*");
  job->basis_names.atom_basis_set_name[3].assign("6-31++g");  // beyond the atoms
  EXPECT_EQ(FINDPLUS(*job), 0);                               // the atom with the "+" has no atom flag
  job->atom_table.table(2, 1) = 1;
  EXPECT_EQ(FINDPLUS(*job), 1);
  job->atom_table.table(2, 1) = 0;
  job->atom_table.table(2, 2) = 1;  // only the first column counts
  EXPECT_EQ(FINDPLUS(*job), 0);
  // 11 characters, 4 blanks and the "+" make 16, so the search must not stop at the first blank.
  job->basis_names.basis_set_name.assign("aug-cc-pvdz    +");  // the sixteenth character
  EXPECT_EQ(FINDPLUS(*job), 1);
  // This option value overrides a "+" that is still in the name.
  job->int_options(386) = -1;
  EXPECT_EQ(FINDPLUS(*job), 0);
}

}  // namespace
}  // namespace torvex
