/*
 * Checks the character helpers: positions of blanks, prefix lengths, case changes, word splitting
 * and the reading of numbers from words. Positions count from 1, and 0 means not found. The number
 * readers report failure through ierr with a value of 0, and some calls also print, which is why
 * their tests use the output fixture.
 */
#include "text/characters.hpp"

#include <gtest/gtest.h>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

using testing::OutputTest;

TEST(Characters, BlankPositions) {
  struct Case {
    std::string text;
    int last, first, blank;
  };
  const Case cases[] = {
      {"ab  ", 2, 1, 3},  {"    ", 0, 0, 1},   {"  x", 3, 3, 1},
      {"", 0, 0, 0},      {"a\tb c", 5, 1, 2},  // the tab comes before the first blank
      {"ab\tc", 4, 1, 0},                       // a tab but no blank at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LNBLNK(c.text), c.last) << '"' << c.text << '"';
    EXPECT_EQ(INBLNK(c.text), c.first) << '"' << c.text << '"';
    EXPECT_EQ(IBLNK(c.text), c.blank) << '"' << c.text << '"';
  }
}

TEST(Characters, LengthOfThePrefix) {
  // The two variants must agree for a negative length and for one beyond the 6 characters as well.
  for (int n : {-1, 0, 1, 2, 3, 5, 9}) {
    EXPECT_EQ(CLEN("ab d  ", n), CLEN1("ab d  ", n)) << n;
  }
  EXPECT_EQ(CLEN("ab d  ", 3), 2);
  // Trailing blanks do not count but the inner one does: "ab d" gives 4.
  EXPECT_EQ(CLEN("ab d  ", 6), 4);
  EXPECT_EQ(CLEN("ab d  ", 0), 0);
}

TEST(Characters, CaseChangesOnlyAsciiLetters) {
  std::string text = "AbZ9-\xC4\xE9 Q";
  // The count limits the change to a prefix; 9 covers this whole text, with its two non-ASCII
  // bytes.
  LOWCASE(text, 9);
  EXPECT_EQ(text, "abz9-\xC4\xE9 q");
  UPCASE(text, 3);
  EXPECT_EQ(text, "ABZ9-\xC4\xE9 q");
  std::string nothing = "ABC";
  LOWCASE(nothing, 0);
  EXPECT_EQ(nothing, "ABC");
  std::string trimmed = "Ab  ";
  UPPERCASE(trimmed);
  EXPECT_EQ(trimmed, "AB  ");
  LOWERCASE(trimmed);
  EXPECT_EQ(trimmed, "ab  ");
}

TEST(Characters, CutLineSplitsAtSeparatorsAndStopsAtTheLimit) {
  // Bounds are inclusive, and a run such as " = " separates without giving an empty word.
  std::vector<WordBounds> words = CUTLINE2("basis = 6-31g**, nosym   ", 10);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].start, 1);
  EXPECT_EQ(words[0].end, 5);
  EXPECT_EQ(words[1].start, 9);
  EXPECT_EQ(words[1].end, 15);
  EXPECT_EQ(words[2].start, 18);
  EXPECT_EQ(words[2].end, 22);
  EXPECT_EQ(CUTLINE2("one two three", 2).size(), 2u);
  EXPECT_TRUE(CUTLINE2("  , = ", 5).empty());
}

class CharacterNumbers : public OutputTest {};

TEST_F(CharacterNumbers, RealWords) {
  EXPECT_EQ(GETREAL2("  -1.5e3 more").value, -1500.0);
  EXPECT_EQ(GETREAL2("  -1.5e3 more").ierr, 0);
  EXPECT_EQ(GETREAL2("2.5\tx y").value, 2.5);  // the tab ends the word when a blank follows
  for (const char* bad : {"abc", "", "   ", "1.2.3"}) {
    NumberRead<double> result = GETREAL2(bad);
    EXPECT_EQ(result.ierr, 1) << bad;
    EXPECT_EQ(result.value, 0.0) << bad;
  }
  // All digits, yet refused: the word is too long.
  EXPECT_EQ(GETREAL2(std::string(100, '1')).ierr, 1);
  EXPECT_EQ(printed(), "");
  // Here the second argument 3 makes the call print its word and format.
  GETREAL2(" 7 ", 3);
  EXPECT_EQ(printed(), " getreal2: ch,form = \"7\"  \"(d1.0)\"\n");
}

TEST_F(CharacterNumbers, IntegerWords) {
  EXPECT_EQ(GETINT2("  42 more", 1).value, 42);
  EXPECT_EQ(GETINT2("x 123456789", 2).value, 123456789);
  EXPECT_EQ(printed(), "");
  // Ten digits are refused although 1234567890 would fit a 32-bit int; the nine digits above pass.
  NumberRead<int> ten = GETINT2("x 1234567890", 2);
  EXPECT_EQ(ten.ierr, 1);
  EXPECT_EQ(ten.value, 0);
  EXPECT_EQ(printed(), "  Expected the following to be an integer:\n   \" 1234567890\"\n");
  EXPECT_EQ(GETINT2("12abc", 1).ierr, 1);
}

}  // namespace
}  // namespace torvex
