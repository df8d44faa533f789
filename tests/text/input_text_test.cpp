/*
 * Tests the free-format input reader from the bottom up: CUTLINE splits a line into a WordList,
 * the RDLINE routines read the next line with words from a numbered unit, GETREAL and GETINT
 * convert text, and the KEYFIND routines look for a section. Words are numbered from 1, and the
 * count may exceed the number stored. A unit keeps its position between calls, so the order of
 * reads within a test matters. Errors end the run and are checked through the text that
 * fatal_output returns.
 */
#include "text/input_text.hpp"

#include <gtest/gtest.h>

#include "records/units.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using testing::OutputTest;

// Copies up to stored(), not count, because count goes one past the stored words when a line has
// too many.
std::vector<std::string> words_of(std::string_view line, int width = input_word_width) {
  WordList words;
  CUTLINE(line, static_cast<int>(line.size()), width, words);
  return {words.words.begin(), words.words.begin() + words.stored()};
}

TEST(CutLine, SeparatorsAndWidth) {
  EXPECT_EQ(words_of("a=1,b = 2"), (std::vector<std::string>{"a", "1", "b", "2"}));
  // Only blanks, tabs, commas and equals signs separate; $, &, ! and quotes stay in the word.
  EXPECT_EQ(words_of("$Basis! 'q' &x"), (std::vector<std::string>{"$Basis!", "'q'", "&x"}));
  EXPECT_TRUE(words_of(" ,, = \t ").empty());
  // The rest of a cut word is dropped, not carried into the next one.
  EXPECT_EQ(words_of("abcdef gh", 3), (std::vector<std::string>{"abc", "gh"}));
  // 256 characters is the longest word accepted, and it is still cut to the default width of 80.
  // One character more ends the run.
  EXPECT_EQ(words_of(std::string(256, 'w'))[0], std::string(80, 'w'));
}

TEST(CutLine, MoreThanFortyWords) {
  std::string line;
  for (int i = 1; i <= 45; ++i) {
    line += 'w';
    line += std::to_string(i);
    line += ' ';
  }
  WordList words;
  CUTLINE(line, static_cast<int>(line.size()), input_word_width, words);
  // Counting stops at 41, which only says "more than 40"; the 45 words are not all counted.
  EXPECT_EQ(words.count, 41);
  EXPECT_EQ(words.stored(), 40);
  ASSERT_EQ(words.words.size(), 40u);
  EXPECT_EQ(words(40), "w40");
}

class InputText : public OutputTest {};

TEST_F(InputText, OverlongWordEndsTheRun) {
  std::string line = "ok " + std::string(257, 'x');
  std::string printed = fatal_output([&] {
    WordList words;
    CUTLINE(line, static_cast<int>(line.size()), input_word_width, words);
  });
  EXPECT_NE(printed.find("  error in cutline: overlong word on following line\n " + line + "\n"),
            std::string::npos);
}

TEST_F(InputText, LineReadersSkipEmptyLinesAndLowerTheCase) {
  write_file("fort.20", "\n , = ,\nHello World=2\nKeep Me\n");
  WordList words;
  // Lines that are empty or hold only separators are passed over, so the first result comes from
  // the third line.
  RDLINE(20, words, false);
  ASSERT_EQ(words.count, 3);
  EXPECT_EQ(words(1), "hello");
  EXPECT_EQ(words(3), "2");
  RDLINE(20, words, true, 2);
  EXPECT_EQ(words(1), "Keep");
  // End of file is no error but a count of 0. Callers must test the count before using a word,
  // since the old ones remain.
  RDLINE(20, words, false);
  EXPECT_EQ(words.count, 0);
  EXPECT_EQ(words(1), "Keep");  // end of file leaves the words as they were
  std::string echo = "Keep Me";
  echo.resize(80, ' ');
  EXPECT_EQ(printed(), echo + "\n");
}

TEST_F(InputText, MinusSignsAreSeparatedAfterTheSet) {
  // Forty "1-2" pairs: the expanded line passes 160 characters and must keep every word.
  std::string line = "x 1e-5";
  for (int i = 0; i < 30; ++i) line += " 1-2";
  write_file("fort.21", line + "\n");
  WordList words;
  // The set holds the ten digits. The minus in "1-2" follows a digit and is split off as "-2"; the
  // one in "1e-5" follows "e" and stays.
  for (std::size_t d = 0; d < 10; ++d)
    job_->zmatrix_state.minus_separators[d].assign(std::string(1, static_cast<char>('0' + d)));
  job_->print_levels(194) = 3;
  RDLINE2(21, words, false, minus_separators(*job_), input_echo_level(*job_));
  // The line gives 2 + 60 = 62 words, so the count again stops at 41. From the third word on, odd
  // positions hold "1" and even ones "-2".
  EXPECT_EQ(words.count, 41);
  EXPECT_EQ(words(1), "x");
  EXPECT_EQ(words(2), "1e-5");
  EXPECT_EQ(words(3), "1");
  EXPECT_EQ(words(4), "-2");
  EXPECT_EQ(words(40), "-2");
  std::string text = printed();
  std::string as_read = line;
  as_read.resize(input_line_length, ' ');
  EXPECT_EQ(text.substr(0, as_read.size() + 1), as_read + "\n");
  // The line as read has no such sequence, so this can only come from an echo of the separated
  // line.
  EXPECT_NE(text.find(" 1 -2 1 -2"), std::string::npos);
}

TEST_F(InputText, ReadErrorNamesTheUnitAndTheRoutine) {
  std::filesystem::create_directory("fort.22");  // a folder cannot be read as a file
  std::string printed = fatal_output([] {
    WordList words;
    RDLINE(22, words, false);
  });
  EXPECT_NE(printed.find(" Error reading from unit 22 in subr rdline\n"), std::string::npos) << printed;
}

TEST_F(InputText, Numbers) {
  // The exponent may be written with d as well as e.
  EXPECT_DOUBLE_EQ(GETREAL("1.5d-3"), 0.0015);
  EXPECT_EQ(GETREAL("7"), 7.0);
  // The second argument is the position to start from, counted from 1. Leading blanks are skipped
  // and a blank ends the number.
  EXPECT_EQ(GETINT("  42 more", 1), 42);
  EXPECT_EQ(GETINT("x-17", 2), -17);
  EXPECT_EQ(printed(), "");
}

TEST_F(InputText, NumberFailuresEndTheRun) {
  std::string real = fatal_output([] { GETREAL("abc"); });
  EXPECT_NE(real.find("  Error while reading input.\n  Expected the following to be a real number:\nabc" +
                      std::string(77, ' ') + "\n"),
            std::string::npos);
  // Ten digits are refused even though this value would fit a 32-bit int, and so are letters
  // directly after the digits.
  for (const char* word : {"1234567890", "12abc"}) {
    std::string integer = fatal_output([&] { GETINT(word, 1); });
    EXPECT_NE(integer.find("  Expected the following to be an integer:\n   \"" + std::string(word) + "\"\n"),
              std::string::npos)
        << word;
  }
}

TEST_F(InputText, SectionsAreFoundByName) {
  write_file("fort.12", "title line\n  $Basis  x=1\nbody\n$basisset\n$guessbasis\n");
  WordList words;
  // Case and the blanks that pad the name do not affect the match, while true keeps the words as
  // written.
  EXPECT_EQ(KEYFIND(words, "basis   ", true), 1);
  EXPECT_EQ(words(1), "$Basis");
  RDLINE(12, words, false);
  EXPECT_EQ(words(1), "body");                     // the unit stands after the section's line
  EXPECT_EQ(KEYFIND(words, "basis", false), 1);    // rewound: the first again
  EXPECT_EQ(KEYFIND(words, "basisse", false), 0);  // no word is exactly $basisse
  EXPECT_EQ(words.count, 0);
  // KEYFIND2 is content with the beginning of a name, where KEYFIND wants all of it.
  EXPECT_EQ(KEYFIND2(words, "guessba", false, 12), 1);
  EXPECT_EQ(words(1), "$guessbasis");
  // $guessbasis is on the last line, so this succeeds only because the search rewinds.
  EXPECT_EQ(KEYFIND2(words, "basis  ", false, 12), 1);
  EXPECT_EQ(KEYFIND(words, "absent", false), 0);
}

TEST_F(InputText, SectionNamesBeyondTheFortiethWordAreNotSeen) {
  std::string crowded;
  for (int i = 0; i < 40; ++i) crowded += "w ";
  write_file("fort.12", crowded + "$late\n&late\n");
  WordList words;
  EXPECT_EQ(KEYFIND(words, "late", false), 1);  // found on the next line, not as word 41
  EXPECT_EQ(words(1), "&late");
  EXPECT_EQ(KEYFIND2(words, "late   ", false, 12), 1);
  // One word means that the second line was found; the crowded first line would have left a count
  // of 41.
  EXPECT_EQ(words.count, 1);
}

TEST_F(InputText, BadKeywordAndIncompleteSection) {
  WordList words;
  std::string line = "good " + std::string(50, 'k') + "   ";
  CUTLINE(line, static_cast<int>(line.size()), input_word_width, words);
  std::string key = fatal_output([&] { BADKEY(words, 2, "guess   "); });
  // The message shows 40 of the word's 50 characters, and the section name without its padding.
  EXPECT_NE(key.find("\n  '" + std::string(40, 'k') + "' is not a valid keyword for the &guess section\n"),
            std::string::npos);
  std::string list = fatal_output([] { BADLIST("basis  "); });
  EXPECT_NE(list.find("\n  The &basis section of the input file is incomplete.\n"
                      "  A blank line was encountered before the terminating $ or &.\n"),
            std::string::npos);
}

}  // namespace
}  // namespace torvex
