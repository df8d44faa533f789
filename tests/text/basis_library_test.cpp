/*
 * Checks the basis-set reader, its POLDIF and FIXPLDF helpers for the * and + marks, and the
 * request built from a job. The fixture writes the real library to fort.11, which the reader takes
 * its sets from, and library_facts() parses the same text on its own so that the two results can
 * be compared element by element. Other tests swap in a few made-up lines with use_library() and
 * then check the arrays returned, or the message caught by fatal_output(). The arrays hold one
 * entry per primitive, with an sp shell split into an s and a p shell.
 */
#include "text/basis_library.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

using testing::OutputTest;

// Entry l is (l + 1)(l + 2) / 2, the number of Cartesian functions of a shell: 1 for s, 3 for p, 6
// for d. The function offsets expected below advance by these counts.
constexpr std::int32_t cartesian_components[] = {1, 3, 6, 10, 15, 21, 28, 36, 45};

// POLDIF takes the marks out, counts them and keeps the string's length by padding with blanks.
// FIXPLDF cuts the marks down to the counts given, so ++ and ** with 1, 1 become + and *.
TEST(BasisMarks, StripAndTrim) {
  std::string name = "6-31+g**";
  BasisMarks marks = POLDIF(name);
  EXPECT_EQ(name, "6-31g   ");
  EXPECT_EQ(marks.polarisation, 2);
  EXPECT_EQ(marks.diffuse, 1);
  std::string full = "6-31++g**  ";
  FIXPLDF(full, 1, 1);
  EXPECT_EQ(full, "6-31+g*    ");
  FIXPLDF(full, 0, 0);
  EXPECT_EQ(full, "6-31g      ");
}

/// What an element of the library holds, read here line by line without the reader.
struct ElementFacts {
  std::string set;      // the set's first name, lower case
  std::string element;  // two lower-case characters
  // An sp shell counts as two here and its primitives count twice, as in the reader's result.
  int shells = 0;
  int primitives = 0;
  double exponent_sum = 0;
  bool ecp = false;
  std::vector<int> terms;  // per projection
  // Stays 0 when the element has no potential.
  double first_term_exponent = 0;
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Each header replaces the set name, so elements below several headers in a row are recorded once,
// under the last of them. The ECP flag belongs to the header too and holds for its elements until
// the next one.
std::vector<ElementFacts> library_facts(const std::string& text) {
  std::vector<ElementFacts> facts;
  std::istringstream in(text);
  std::string line, set;
  bool ecp = false;
  while (std::getline(in, line)) {
    if (line.rfind("BASIS", 0) == 0) {
      std::istringstream words(lower(line));
      std::string keyword, word;
      words >> keyword >> set;
      ecp = false;
      while (words >> word) ecp = ecp || word == "ecp";
      continue;
    }
    // Skips whatever stands before the first header, and the blank and separator lines between
    // elements.
    if (set.empty() || line.empty() || line[0] == '*') continue;
    ElementFacts element;
    element.set = set;
    // Symbols are compared as two characters, so a line with just "H" becomes "h ".
    element.element = lower(line.substr(0, 2));
    if (element.element.size() < 2) element.element += ' ';
    element.ecp = ecp;
    // A shell line announces how many primitive lines follow, and the inner loop consumes exactly
    // those. For sp with a count of 3 this adds 2 shells and 6 primitives.
    while (std::getline(in, line) && line.rfind("**", 0) != 0) {
      std::istringstream shell(lower(line));
      std::string type;
      int level = 0, count = 0;
      shell >> type >> level >> count;
      int per_line = type == "sp" ? 2 : 1;
      element.shells += per_line;
      element.primitives += per_line * count;
      for (int j = 0; j < count; ++j) {
        std::getline(in, line);
        // stod stops after the first number, the exponent, so the coefficients on the line are
        // ignored. An sp exponent is added once for s and once for p.
        element.exponent_sum += per_line * std::stod(line);
      }
    }
    // The potential is a second block after the element's separator, closed by a separator of its
    // own. It must be consumed here, or its lines would be taken for new elements.
    if (ecp) {
      std::getline(in, line);  // the potential header
      while (std::getline(in, line) && line.rfind("**", 0) != 0) {
        std::istringstream term(line);
        std::string first;
        double exponent = 0;
        term >> first;
        // A line starting with a letter opens a new projection; the others are terms of the
        // current one.
        if (std::isalpha(static_cast<unsigned char>(first[0]))) {
          element.terms.push_back(0);
        } else {
          term >> exponent;
          // Must come before the increment below: only while the first projection still has a
          // count of 0 is this its first term.
          if (element.terms.size() == 1 && element.terms[0] == 0) element.first_term_exponent = exponent;
          ++element.terms.back();
        }
      }
    }
    facts.push_back(element);
  }
  return facts;
}

class BasisLibrary : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    library_ = read_file(source_file("data/basis.lib"));
    ASSERT_FALSE(library_.empty());
    write_file("fort.11", library_);
  }

  // The component table has static storage, so it outlives the request. Fields not set here, such
  // as merge_flag, keep their defaults.
  BasisRequest request(std::string name, std::string element, int atom = 1) {
    BasisRequest r;
    r.atom = atom;
    r.name = std::move(name);
    r.element = std::move(element);
    r.components_per_type = cartesian_components;
    return r;
  }

  LibraryBasis read(const std::string& name, const std::string& element) {
    return reader_.READBS(request(name, element));
  }

  // Unit 11 is closed before its file is replaced, so that the next read does not go on in the old
  // text.
  void use_library(const std::string& text) {
    close_unit(11);
    write_file("fort.11", text);
  }

  std::string library_;
  // One reader serves all reads of a test, so each search must work wherever the previous one
  // ended.
  BasisLibraryReader reader_;
};

TEST_F(BasisLibrary, ReadsEverySetAndElementOfTheLibrary) {
  std::vector<ElementFacts> facts = library_facts(library_);
  // Without this check the loop would pass unnoticed if the parser above found nothing.
  ASSERT_GT(facts.size(), 90u);
  for (const ElementFacts& expected : facts) {
    SCOPED_TRACE(expected.set + " " + expected.element);
    LibraryBasis basis = read(expected.set, expected.element);
    EXPECT_EQ(basis.ncong(), expected.shells);
    EXPECT_EQ(basis.nashg(), expected.primitives);
    double sum = 0;
    for (double z : basis.exponents) sum += z;
    // The tolerance is relative because the two sums add the same numbers in a different order.
    EXPECT_NEAR(sum, expected.exponent_sum, 1e-9 * expected.exponent_sum);
    EXPECT_EQ(basis.name.substr(0, expected.set.size()), expected.set);
    if (expected.ecp) {
      ASSERT_GE(basis.ecp_first_projection, 0);
      // Only the projections present in the file are compared; the reader's array may have further
      // entries.
      std::vector<int> terms(basis.ecp_term_counts.begin(),
                             basis.ecp_term_counts.begin() + expected.terms.size());
      EXPECT_EQ(terms, expected.terms);
      EXPECT_EQ(basis.ecp_exponents.front(), expected.first_term_exponent);
    } else {
      EXPECT_EQ(basis.ecp_first_projection, -1);
      EXPECT_TRUE(basis.ecp_powers.empty());
    }
  }
  // Successful reads must print nothing.
  EXPECT_EQ(printed(), "");
}

TEST_F(BasisLibrary, MarksSelectTheShells) {
  // 6-31++G** lithium: s6, sp3, sp1, d (level 1), sp (level -1).
  LibraryBasis plain = read("6-31G", "li");
  EXPECT_EQ(plain.ncong(), 5);
  EXPECT_EQ(plain.name, "6-31g           ");
  EXPECT_EQ(plain.d_type, 6);
  // Offset of the shell's first function, repeated for each primitive: s at 0, the next sp pair at
  // 1 and 2, and the last at 2 + 3 = 5 and 6.
  EXPECT_EQ(plain.first_function, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 5, 6}));
  LibraryBasis star = read("6-31g*", "li");
  EXPECT_EQ(star.ncong(), 6);
  EXPECT_EQ(star.name, "6-31g*          ");
  EXPECT_EQ(star.type_codes.back(), 3);
  EXPECT_EQ(star.first_function.back(), 9);  // after 1 + 4 + 4 functions
  LibraryBasis all = read("6-31+G*", "li");
  EXPECT_EQ(all.ncong(), 8);
  EXPECT_EQ(all.name, "6-31+g*         ");
  // The diffuse sp shell: s at offset 15, p at 16, both exponent 0.0074.
  EXPECT_EQ(all.first_function[all.nashg() - 2], 15);
  EXPECT_EQ(all.first_function[all.nashg() - 1], 16);
  EXPECT_EQ(all.exponents.back(), 0.0074);
  EXPECT_EQ(all.coefficients.back(), 1.0);
  EXPECT_EQ(all.type_codes[all.nashg() - 2], 1);
  EXPECT_EQ(all.type_codes.back(), 2);
  // The counts add up to 17 primitives. The d shell, offset 9, takes 6 functions, which puts the
  // diffuse s at 15.
  EXPECT_EQ(all.shell_primitives, (std::vector<int>{6, 3, 3, 1, 1, 1, 1, 1}));
}

// The limit depends on the set: 6-31g takes up to two stars, while sto-3g takes no plus at all.
TEST_F(BasisLibrary, TooManyMarksAreRefused) {
  std::string stars = fatal_output([&] { read("6-31g***", "h "); });
  EXPECT_NE(
      stars.find("  Illegal polarization for this basis set\n  Atom            1 Basis : 6-31g***        \n"
                 "  Only * or ** options allowed\n"),
      std::string::npos)
      << stars;
  std::string plus = fatal_output([&] { read("sto-3g+", "h "); });
  EXPECT_NE(plus.find("  Illegal diffuse functions for this basis set\n"), std::string::npos);
  EXPECT_NE(plus.find("  No diffuse functions allowed\n"), std::string::npos);
}

TEST_F(BasisLibrary, PotentialAndBackup) {
  LibraryBasis sodium = read("LANL2DZ", "na");
  EXPECT_EQ(sodium.ecp_first_projection, 2);  // d
  EXPECT_EQ(sodium.ecp_second, 10);
  // The three projections have 5 + 5 + 6 = 16 terms, the length of ecp_powers below.
  EXPECT_EQ(std::vector<int>(sodium.ecp_term_counts.begin(), sodium.ecp_term_counts.begin() + 4),
            (std::vector<int>{5, 5, 6, 0}));
  EXPECT_EQ(sodium.ecp_powers.front(), 1);
  EXPECT_EQ(sodium.ecp_exponents.front(), 175.550259);  // the second number of a term
  EXPECT_EQ(sodium.ecp_coefficients.front(), -10.0);    // the third
  EXPECT_EQ(sodium.ecp_powers.size(), 16u);

  LibraryBasis hydrogen = read("lanl2dz", "h ");  // not in the set: its backup D95V
  // The result carries the name of the backup that supplied the data, not the name requested.
  EXPECT_EQ(hydrogen.name, "d95v            ");
  EXPECT_EQ(hydrogen.ecp_first_projection, -1);
  EXPECT_EQ(hydrogen.ncong(), 2);
}

TEST_F(BasisLibrary, SearchRules) {
  use_library(
      "Basis skipped\nH\nS 0 1\n 9.0 1.0\n****\n"
      "BASIS other 5d BACKUP first second\nBASIS twin\nHe\nS 0 1\n 1.0 1.0\n****\n\nLi\nS 0 1\n 2.0 "
      "1.0\n****\n"
      "BASIS first\nBe\nS 0 1\n 3.0 1.0\n****\nBASIS second\nB\nS 0 1\n 4.0 1.0\n****\n");
  EXPECT_EQ(read("twin", "he").exponents, std::vector<double>{1.0});  // header lines in a row share data
  // A blank line after the separator hides lithium; "Basis" is no header, so hydrogen is not there.
  std::string missing = fatal_output([&] { read("other", "li"); });
  // The message names the last backup tried, not "other".
  EXPECT_NE(missing.find("  basis set second           not found for atom            1\n"), std::string::npos)
      << missing;
  std::string nowhere = fatal_output([&] { read("skipped", "h "); });
  EXPECT_NE(nowhere.find("  basis set skipped          not found in file\n"), std::string::npos) << nowhere;
  // A missing element tries the backups in turn; "first" has beryllium.
  EXPECT_EQ(read("other", "be").exponents, std::vector<double>{3.0});
}

TEST_F(BasisLibrary, ShellLineForms) {
  use_library(
      "BASIS forms\nC\nSP 0 3\n 3 .1 .2\n 2 .3 .4\n 1 .5 .6\n"
      "D 0 1 mgvb 1.5\n 0.8 1.0\nX 0 1\n 0.4 1.0\nP 0 1 1 - 7\n 0.2 1.0\n 0.1 1.0\n****\n");
  BasisRequest several = request("forms", "c ");
  // With 0 the two counts on the P line stay two shells of one primitive each; the default request
  // below joins them into one shell of 2.
  several.merge_flag = 0;
  LibraryBasis basis = reader_.READBS(several);
  EXPECT_EQ(basis.shell_primitives, (std::vector<int>{3, 3, 1, 1, 1, 1}));
  EXPECT_EQ(basis.exponents, (std::vector<double>{3, 2, 1, 3, 2, 1, 0.8, 0.4, 0.2, 0.1}));
  EXPECT_EQ(basis.coefficients[3], 0.2);
  // The sp pair fills 0 to 3, d starts at 4, X at 4 + 6 = 10 and p at 10 + 6 = 16. Both p shells
  // share offset 16 because they contract primitives of the same functions.
  EXPECT_EQ(basis.first_function, (std::vector<int>{0, 0, 0, 1, 1, 1, 4, 10, 16, 16}));
  EXPECT_EQ(basis.type_codes, (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 2, 2}));  // X keeps the d
  // The factor is returned beside the exponent, which stays 0.8 in the list above.
  EXPECT_EQ(basis.scale_factors[6], 1.5);
  EXPECT_EQ(basis.scale_factors[7], 1.0);
  EXPECT_EQ(basis.contraction_tags, (std::vector<int>{-1, -1, -1, -1, -1, -1, -1, -1, 7, -1}));
  EXPECT_EQ(printed(), "  MGVB scaling factor   1.5000000000000000E+000\n");
  LibraryBasis merged = reader_.READBS(request("forms", "c "));
  EXPECT_EQ(merged.shell_primitives, (std::vector<int>{3, 3, 1, 1, 2}));
}

TEST_F(BasisLibrary, MalformedElementsAndPotentials) {
  struct Case {
    std::string body;
    std::string message;
  };
  // A complete element in an ECP set, so that the cases built on it fail in the potential block.
  const std::string set = "BASIS bad ECP\nNa\nS 0 1\n 1.0 1.0\n****\n";
  // The last case promises two primitives but has one, so the separator is read as numbers and the
  // read itself fails.
  const Case cases[] = {
      {"BASIS bad\nNa\nS 0 1\n 1.0 1.0\n", "  the asterisks marking the end of the basis set\n  for atom "},
      {"BASIS bad\nNa\nS\n", "  number of exponents not found while reading basis\n"},
      {set + "S 0 1\n", "  Illegal format found while reading ECP info\n"},
      {set + "Na 0 2\n  1 2.0 3.0\nS\n****\n", "  Illegal format found while reading ECP info\n"},
      {set + "Na 9 2\nL\n****\n", "  Illegal format found while reading ECP info\n"},
      {set + "Na 1 2\nP\nS\nP\nD\nF\nG\nH\nI\nJ\nK\nL\n****\n",
       "  Illegal format found while reading ECP info\n"},
      {set + "Na 1 2\nP\nP\n****\n", "  Illegal ordering of projections in ECP file\n"},
      {set + "Na 1 2\nP\n 1 2 3 4\n****\n", "  Illegal format found while reading ECP info\n"},
      {set + "Na 1 2\nP\n", "  Illegal format found while reading ECP info\n"},
      {"BASIS bad\nNa\nS 0 2\n 1.0 1.0\n****\n", "Error reading from unit 11 in subr readbs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    use_library(c.body);
    std::string printed = fatal_output([&] { read("bad", "na"); });
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
  }
}

// Both texts are well formed apart from their 151 entries, so it is the count that stops the read:
// first for primitives, then for potential terms.
TEST_F(BasisLibrary, AtomLimits) {
  std::string many = "BASIS big\nC\nS 0 151\n";
  for (int i = 0; i < 151; ++i) many += " 1.0 1.0\n";
  use_library(many + "****\n");
  std::string printed = fatal_output([&] { read("big", "c "); });
  EXPECT_NE(
      printed.find("  Too many primitive gaussian functions/atom.\n  Parameter nsh needs to be increased\n"),
      std::string::npos);
  std::string terms = "BASIS big ECP\nC\nS 0 1\n 1.0 1.0\n****\nC 0 2\nS\n";
  for (int i = 0; i < 151; ++i) terms += " 2 1.0 1.0\n";
  use_library(terms + "****\n");
  printed = fatal_output([&] { read("big", "c "); });
  EXPECT_NE(printed.find("  Too many exponents in ECP.\n"), std::string::npos);
}

// The element comes from the atomic number: atom 2 has 11, and symbol 11 is "NA", which the
// request holds in lower case.
TEST_F(BasisLibrary, RequestFromTheJob) {
  job_->atom_geometry.atomic_number(2) = 11;
  job_->zmatrix_state.lowercase_symbols[11].assign("NA");
  BasisRequest r = basis_request(*job_, 2, "lanl2dz");
  EXPECT_EQ(r.element, "na");
  EXPECT_EQ(r.atom, 2);
}

}  // namespace
}  // namespace torvex
