/*
 * Reads free-format lines from a unit, splits them into words, turns words into numbers and finds
 * the start of a named section. RDLINE and RDLINE2 take fixed-length lines from read_input_line
 * and hand them to CUTLINE, which fills the caller's WordList; KEYFIND and KEYFIND2 go back to the
 * start of the unit and call RDLINE until a word matches. The unit's position carries over between
 * calls, so a section's body has to be read straight after the search that found it. The reports
 * of bad input call GIVEUP first, then print their message, then end in SPLAT.
 */
#include "text/input_text.hpp"

#include <algorithm>
#include <optional>

#include "records/number_edit.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "text/characters.hpp"

namespace torvex {

namespace {

constexpr int longest_word = 256;

// These are the separators of CUTLINE2 as well. token_at stops only at a blank or tab, so a comma
// or equals sign stays in its token.
bool separates(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '=';
}

/// Reads one record as a line of exactly 132 characters; false at end of file. A read error ends
/// the run through DIE with the routine's name.
bool read_input_line(int unit_number, std::string& line, std::string_view routine) {
  IoStatus status = unit(unit_number).try_read_line(line);
  if (status.end_of_file()) return false;
  if (!status.ok()) {
    std::string number;
    edit::put_integer(number, unit_number, 3, 0, false);
    DIE("Error reading from unit" + number + " in subr " + std::string(routine));
  }
  // Short records are padded and longer ones lose what lies past column 132, so the callers can
  // pass the fixed length on.
  line.resize(input_line_length, ' ');
  return true;
}

/// The token of GETINT and GETINT2: from the first non-blank at or after `start` to the next
/// blank or tab.
std::string_view token_at(std::string_view word, int start) {
  if (start < 1) start = 1;
  if (static_cast<std::size_t>(start) > word.size()) return {};
  std::string_view rest = word.substr(static_cast<std::size_t>(start - 1));
  std::size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Only blanks are skipped here: a tab in front of the number gives an empty token, which GETINT
  // treats as unreadable.
  rest = rest.substr(first);
  return rest.substr(0, rest.find_first_of(" \t"));
}

std::string lower(std::string text) {
  LOWCASE(text, static_cast<int>(text.size()));
  return text;
}

}  // namespace

void CUTLINE(std::string_view line, int length, int width, WordList& words) {
  words.words.clear();
  words.count = 0;
  length = std::min(length, static_cast<int>(line.size()));
  bool in_word = false;
  int position = 0;
  for (int i = 0; i < length; ++i) {
    char c = line[static_cast<std::size_t>(i)];
    if (separates(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      ++words.count;
      // Returning before the slot is added leaves count at 41 with 40 words stored. Loops must
      // therefore run to stored(), since words(41) would throw.
      if (words.count > max_line_words) return;  // 41: more words than the list holds
      words.words.emplace_back();
      position = 0;
      in_word = true;
    }
    ++position;
    // Characters past `width` are dropped silently, but the 257th ends the run. Lines of 132
    // characters cannot reach this; the 500-character lines of RDIN can.
    if (position > longest_word) {
      GIVEUP();
      out().list(" error in cutline: overlong word on following line");
      out().list(line.substr(0, static_cast<std::size_t>(length)));
      SPLAT();
    }
    if (position <= width) words.words.back() += c;
  }
}

void RDLINE(int unit_number, WordList& words, bool keep_case, int echo_level) {
  words.count = 0;
  std::string line;
  for (;;) {
    if (!read_input_line(unit_number, line, "rdline")) return;
    if (echo_level > 1) out().write_line(std::string_view(line).substr(0, 80));
    if (!keep_case) LOWCASE(line, input_line_length);
    CUTLINE(line, input_line_length, input_word_width, words);
    // A line of nothing but separators gives no words and is skipped, so a count of 0 on return
    // means the end of the file.
    if (words.count > 0) return;
  }
}

void RDLINE2(int unit_number, WordList& words, bool keep_case, std::string_view minus_after, int echo_level) {
  words.count = 0;
  std::string line;
  for (;;) {
    if (!read_input_line(unit_number, line, "rdline2")) return;
    if (echo_level > 1) out().write_line(line);
    if (!keep_case) LOWCASE(line, input_line_length);
    // The expanded line grows with the line: every separated minus sign adds one character.
    std::string expanded;
    expanded.reserve(2 * line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The test looks at the line as read, not at the expanded text. With the digits in
      // `minus_after`, "3-4" becomes "3 -4", while "1e-5" stays whole as long as 'e' is not in the
      // set.
      if (line[i] == '-' && i > 0 && minus_after.find(line[i - 1]) != std::string_view::npos) expanded += ' ';
      expanded += line[i];
    }
    if (echo_level > 2) out().write_line(expanded);
    // The full expanded size is passed because the added blanks can push the last words past
    // column 132.
    CUTLINE(expanded, static_cast<int>(expanded.size()), input_word_width, words);
    if (words.count > 0) return;
  }
}

double GETREAL(std::string_view word) {
  // Only the first 32 characters are read as the number, while the report below shows up to 80 of
  // the word.
  std::optional<double> value = edit::parse_real(word.substr(0, std::min<std::size_t>(word.size(), 32)), 0);
  if (value) return *value;
  GIVEUP();
  out().list(" Error while reading input.");
  out().list(" Expected the following to be a real number:");
  std::string field(word.substr(0, std::min<std::size_t>(word.size(), 80)));
  field.resize(80, ' ');
  out().write_line(field);
  SPLAT();
}

int GETINT(std::string_view word, int start) {
  std::string_view token = token_at(word, start);
  // The token's length is written into the format as one digit, so ten characters cannot be read.
  std::optional<std::int64_t> value;
  // Nine characters cannot exceed 999999999, so the value fits a 32-bit int when it is cast below.
  if (!token.empty() && token.size() <= 9) value = edit::parse_integer(token);
  if (value) return static_cast<int>(*value);
  GIVEUP();
  out().list(" Expected the following to be an integer:");
  std::size_t from = static_cast<std::size_t>(std::max(start, 1) - 1);
  out().write_line("   \"" + std::string(from < word.size() ? word.substr(from) : std::string_view{}) + "\"");
  SPLAT();
}

namespace {

/// The section search of KEYFIND and KEYFIND2: `matches` compares the word after its $ or &.
template <class Matches>
int find_section(WordList& words, int unit_number, bool keep_case, int echo_level, Matches matches) {
  Unit& input = unit(unit_number);
  // Each search starts at the top of the file, so sections may be asked for in an order other than
  // that of the file, and of two with the same name the first is found.
  if (input.is_open()) input.rewind();
  for (;;) {
    RDLINE(unit_number, words, keep_case, echo_level);
    if (words.count == 0) return 0;
    for (int i = 1; i <= words.stored(); ++i) {
      const std::string& word = words(i);
      // CUTLINE stores a word with its first character, so word[0] exists; a lone "$" hands an
      // empty name to `matches`.
      if ((word[0] == '$' || word[0] == '&') && matches(std::string_view(word).substr(1))) return i;
    }
  }
}

}  // namespace

int KEYFIND(WordList& words, std::string_view name, bool keep_case, int echo_level) {
  // Both sides are cut to 16 characters and lower-cased, so the section is found even with
  // `keep_case`, while the words returned keep their case.
  std::string wanted = lower(std::string(name.substr(0, std::min(16, LNBLNK(name)))));
  return find_section(words, 12, keep_case, echo_level, [&](std::string_view after_mark) {
    std::string key = lower(std::string(after_mark.substr(0, std::min<std::size_t>(after_mark.size(), 16))));
    return key.substr(0, static_cast<std::size_t>(LNBLNK(key))) == wanted;
  });
}

int KEYFIND2(WordList& words, std::string_view name7, bool keep_case, int unit_number, int echo_level) {
  // The name is not lower-cased here but the key is, so a capital in `name7` never matches. Longer
  // words compare on their first seven letters: "$geometry" matches "geometr".
  std::string wanted(name7.substr(0, std::min<std::size_t>(name7.size(), 7)));
  wanted.resize(7, ' ');
  return find_section(words, unit_number, keep_case, echo_level, [&](std::string_view after_mark) {
    std::string key = lower(std::string(after_mark.substr(0, std::min<std::size_t>(after_mark.size(), 7))));
    key.resize(7, ' ');
    return key == wanted;
  });
}

int input_echo_level(const JobState& job) {
  return job.print_levels[PrintLevel::input_echo];
}

std::string minus_separators(const JobState& job) {
  std::string set;
  // A blank in the set does not change the words: it only widens a gap that already stands before
  // the minus.
  for (const FixedText<1>& c : job.zmatrix_state.minus_separators) set += c.view();
  return set;
}

void BADKEY(const WordList& words, int index, std::string_view section) {
  GIVEUP();
  // An index outside the stored words gives an empty name in the message instead of an exception
  // from words().
  std::string_view word =
      index >= 1 && index <= words.stored() ? std::string_view(words(index)) : std::string_view{};
  word = word.substr(0, std::min<std::size_t>(word.size(), 40));
  word = word.substr(0, static_cast<std::size_t>(LNBLNK(word)));
  out().write_line("  '" + std::string(word) + "' is not a valid keyword for the &" +
                   std::string(section.substr(0, static_cast<std::size_t>(LNBLNK(section)))) + " section");
  SPLAT();
}

void BADLIST(std::string_view section) {
  GIVEUP();
  // LNBLNK drops the padding of the name, so "guess  " prints as "The &guess section".
  out().list(" The &" + std::string(section.substr(0, static_cast<std::size_t>(LNBLNK(section)))) +
             " section of the input file is incomplete.");
  out().list(" A blank line was encountered before the terminating $ or &.");
  SPLAT();
}

}  // namespace torvex
