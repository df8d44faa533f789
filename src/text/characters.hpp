#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

// Small routines on blank-padded texts. Positions are 1-based; 0 means "none". Only the ASCII
// letters change case; every other byte is left as it is.

/// Position of the last character that is not a blank; 0 for an empty or all-blank text.
int LNBLNK(std::string_view s);
/// Position of the first character that is not a blank; 0 when there is none.
int INBLNK(std::string_view s);
/// Position of the first blank, or of a tab that comes before it; 0 when the text holds no blank
/// at all (even if it holds a tab).
int IBLNK(std::string_view s);
/// Position of the last non-blank among the first n characters; 0 when n <= 0 or all are blank.
int CLEN(std::string_view s, int n);
/// The same result as CLEN, comparing the bytes one by one from the end.
int CLEN1(std::string_view s, int n);

/// `text` cut or blank-padded to `width` characters.
inline std::string padded(std::string_view text, std::size_t width) {
  std::string result(text.substr(0, std::min(text.size(), width)));
  result.resize(width, ' ');
  return result;
}

/// A-Z to a-z in the first n characters (n <= 0 changes nothing).
void LOWCASE(std::string& s, int n);
/// a-z to A-Z in the first n characters.
void UPCASE(std::string& s, int n);
/// A-Z to a-z up to the last non-blank.
void LOWERCASE(std::string& s);
/// a-z to A-Z up to the last non-blank.
void UPPERCASE(std::string& s);

/// Where one word of a line lies (1-based, inclusive).
struct WordBounds {
  int start = 0;
  int end = 0;
};

/// The words of line(1..LNBLNK(line)), at most `maxw` of them: blanks, tabs, commas and equals
/// signs separate; further words are dropped.
std::vector<WordBounds> CUTLINE2(std::string_view line, int maxw);

/// A number read from a word, and 0 on success or 1 on failure (the value is then 0).
template <class T>
struct NumberRead {
  T value{};
  int ierr = 0;
};

/// The first word of `ch` as a real, read under the edit format (dW.0) of its own width W. A word
/// that does not start with a digit, sign or point, or that is longer than 99 characters, fails.
/// At `trace_level` (print_levels(70)) 3 or more the word and the format are printed first.
NumberRead<double> GETREAL2(std::string_view ch, int trace_level = 0);
/// The word that starts at or after position `istart` as an integer, read under (iW) with W
/// written as one digit, so that a word of ten or more characters fails. A failure prints the
/// text from `istart` on.
NumberRead<int> GETINT2(std::string_view ch, int istart);

}  // namespace torvex
