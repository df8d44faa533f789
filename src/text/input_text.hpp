#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/job_state.hpp"

namespace torvex {

// Free-format input text: lines of 132 characters split into words. Blanks, tabs, commas and
// equals signs separate words; there are no quotes or escapes. Sections of the job's input file
// (unit 12) open with a word $name or &name.

inline constexpr int input_line_length = 132;
inline constexpr int max_line_words = 40;
inline constexpr int input_word_width = 80;

/// The words of one line. `count` is 0 for no words (end of input for the line readers), 1..40
/// for the number of words stored, or 41 when the line held more than 40 words, of which the
/// first 40 are stored. Each word is cut to the width of its slot.
struct WordList {
  std::vector<std::string> words;
  int count = 0;

  /// The number of words stored: the count, but never more than 40.
  int stored() const { return count < max_line_words ? count : max_line_words; }
  /// Word i, 1-based.
  const std::string& operator()(int i) const { return words.at(static_cast<std::size_t>(i - 1)); }
};

/// Splits the first `length` characters of `line` into words of at most `width` characters.
/// A word of more than 256 characters ends the run.
void CUTLINE(std::string_view line, int length, int width, WordList& words);

/// Reads lines from `unit` until one holds a word and splits it (words of 80 characters). Letters
/// are lower-cased unless `keep_case`. At end of file the count is 0 and the words stay as they
/// were. Above echo level 1 (print_levels(194)) each line is echoed, its first 80 characters.
void RDLINE(int unit, WordList& words, bool keep_case, int echo_level = 0);
/// RDLINE that also puts a blank before every minus sign that follows one of the characters of
/// `minus_after` (the job's 10-character set), so that "1-2" reads as "1" and "-2". Echo level 2
/// echoes the whole line read, level 3 also the expanded line.
void RDLINE2(int unit, WordList& words, bool keep_case, std::string_view minus_after, int echo_level = 0);

/// The word as a real under an edit descriptor of width 32 (e and d exponents); fatal if unreadable.
double GETREAL(std::string_view word);
/// The token that starts at the first non-blank at or after `start` (1-based) and ends before the
/// next blank or tab, as an integer; it may have at most nine characters. Fatal otherwise.
int GETINT(std::string_view word, int start);

/// Rewinds unit 12 and reads lines until a word $name or &name names the section (the name
/// compared on at most 16 characters, in lower case). Returns the word's 1-based position in its
/// line, whose words stay in `words`; 0 when the file ends without it. The unit is left after
/// the line, so the section's body follows with RDLINE.
int KEYFIND(WordList& words, std::string_view name, bool keep_case, int echo_level = 0);
/// KEYFIND on `unit`, comparing the 7 characters after the $ or & with `name7` as it is passed
/// (lower case, blank-padded to 7).
int KEYFIND2(WordList& words, std::string_view name7, bool keep_case, int unit, int echo_level = 0);

/// The job's settings of the line readers: the echo level print_levels(194), and the characters
/// after which RDLINE2 separates a minus sign.
int input_echo_level(const JobState& job);
std::string minus_separators(const JobState& job);

/// Reports word `index` (1-based) as no keyword of the section and ends the run.
[[noreturn]] void BADKEY(const WordList& words, int index, std::string_view section);
/// Reports a section that ended at a blank line before its terminator and ends the run.
[[noreturn]] void BADLIST(std::string_view section);

}  // namespace torvex
