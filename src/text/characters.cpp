/*
 * Finds the ends of blank-padded texts, changes the case of ASCII letters, cuts a line into word
 * positions and reads a number from a word. Positions are 1-based with 0 for none, so a last
 * position is also a length, and code that indexes with one subtracts 1 first. The two number
 * readers share first_word, built on INBLNK and IBLNK, and report failure through ierr instead of
 * ending the run. No state is kept between calls.
 */
#include "text/characters.hpp"

#include <algorithm>
#include <optional>

#include "records/number_edit.hpp"
#include "runtime/output.hpp"

namespace torvex {

int LNBLNK(std::string_view s) {
  std::size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? 0 : static_cast<int>(last) + 1;
}

int INBLNK(std::string_view s) {
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? 0 : static_cast<int>(first) + 1;
}

int IBLNK(std::string_view s) {
  std::size_t blank = s.find(' ');
  // Without a blank the tab is not looked for: "a\tb c" gives 2 but "a\tb" gives 0, and first_word
  // then keeps the tab inside its word.
  if (blank == std::string_view::npos) return 0;
  std::size_t tab = s.find('\t');
  if (tab != std::string_view::npos && tab < blank) return static_cast<int>(tab) + 1;
  return static_cast<int>(blank) + 1;
}

int CLEN(std::string_view s, int n) {
  // This test must come before the cast below, where a negative n would become a huge unsigned
  // count and take in the whole text.
  if (n <= 0) return 0;
  return LNBLNK(s.substr(0, std::min<std::size_t>(static_cast<std::size_t>(n), s.size())));
}

int CLEN1(std::string_view s, int n) {
  for (int i = std::min(n, static_cast<int>(s.size())); i >= 1; --i)
    if (s[static_cast<std::size_t>(i - 1)] != ' ') return i;
  return 0;
}

namespace {

void change_case(std::string& s, int n, char from, char to) {
  int count = std::min(n, static_cast<int>(s.size()));
  for (int i = 0; i < count; ++i) {
    char& c = s[static_cast<std::size_t>(i)];
    // The distance from the start of the alphabet carries over: 'C' is 2 past 'A' and becomes 'a'
    // + 2, 'c'.
    if (c >= from && c <= static_cast<char>(from + 25)) c = static_cast<char>(c - from + to);
  }
}

}  // namespace

void LOWCASE(std::string& s, int n) {
  change_case(s, n, 'A', 'a');
}
void UPCASE(std::string& s, int n) {
  change_case(s, n, 'a', 'A');
}
void LOWERCASE(std::string& s) {
  LOWCASE(s, LNBLNK(s));
}
void UPPERCASE(std::string& s) {
  UPCASE(s, LNBLNK(s));
}

std::vector<WordBounds> CUTLINE2(std::string_view line, int maxw) {
  std::vector<WordBounds> words;
  int length = LNBLNK(line);
  bool in_word = false;
  for (int i = 1; i <= length; ++i) {
    char c = line[static_cast<std::size_t>(i - 1)];
    bool separator = c == ' ' || c == '\t' || c == ',' || c == '=';
    if (separator) {
      if (in_word) words.back().end = i - 1;
      in_word = false;
    } else if (!in_word) {
      // The limit is tested only when a further word begins; a separator has by then set the end
      // of the last word kept.
      if (static_cast<int>(words.size()) >= maxw) return words;
      words.push_back({i, length});  // a word that runs to the end of the line ends there
      in_word = true;
    }
  }
  return words;
}

namespace {

/// The word that starts at the first non-blank at or after `from` (1-based) and ends before the
/// next blank, or a tab before it; an empty view when the rest is blank.
std::string_view first_word(std::string_view ch, int from) {
  if (from < 1) from = 1;
  if (static_cast<std::size_t>(from) > ch.size()) return {};
  std::string_view rest = ch.substr(static_cast<std::size_t>(from - 1));
  int p = INBLNK(rest);
  if (p == 0) return {};
  std::string_view word = rest.substr(static_cast<std::size_t>(p - 1));
  // INBLNK does not skip tabs, so for "\t5 x" the word starts at the tab, IBLNK returns 1 and the
  // result is empty.
  int end = IBLNK(word);
  return end == 0 ? word : word.substr(0, static_cast<std::size_t>(end - 1));
}

}  // namespace

NumberRead<double> GETREAL2(std::string_view ch, int trace_level) {
  std::string_view word = first_word(ch, 1);
  if (word.empty()) return {0.0, 1};
  char c = word.front();
  if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return {0.0, 1};
  if (word.size() > 99) return {0.0, 1};
  std::string form = "(d" + std::to_string(word.size()) + ".0)";
  if (trace_level >= 3) {
    out().list("getreal2: ch,form = \"" + std::string(word) + "\"  \"" + form + "\"");
  }
  std::optional<double> value = edit::parse_real(word, 0);
  if (!value) return {0.0, 1};
  return {*value, 0};
}

NumberRead<int> GETINT2(std::string_view ch, int istart) {
  std::string_view word = first_word(ch, istart);
  // The width is written into the format as one digit: ten characters or more cannot be read.
  std::optional<std::int64_t> value;
  // Nine characters give at most 999999999, which fits a 32-bit int, so the cast below loses
  // nothing.
  if (!word.empty() && word.size() <= 9) value = edit::parse_integer(word);
  if (value) return {static_cast<int>(*value), 0};
  std::string_view rest = static_cast<std::size_t>(std::max(istart, 1)) <= ch.size()
                              ? ch.substr(static_cast<std::size_t>(std::max(istart, 1) - 1))
                              : std::string_view{};
  out().list(" Expected the following to be an integer:");
  out().write_line("   \"" + std::string(rest) + "\"");
  return {0, 1};
}

}  // namespace torvex
