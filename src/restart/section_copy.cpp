/*
 * Finds a section in the job's input on unit 12 and writes it to the restart unit, with the
 * caller's marker text in place of the input's own. COPYSEC and COPYSECTION scan the lines
 * themselves and share copy_body for what follows the header line, while KEYCOPY, COPYCOORD and
 * COPYATOMIC let KEYFIND locate the header and read on from there. They all work through the one
 * read position of unit 12, so a copy must be finished before the next search starts. Depending on
 * the section, atom labels are renewed or keywords dropped on the way. INSERTF stands apart and
 * copies a whole other unit.
 */
#include "restart/section_copy.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "records/units.hpp"
#include "restart/checked_writer.hpp"
#include "restart/generated_blocks.hpp"
#include "runtime/fatal.hpp"
#include "text/characters.hpp"
#include "text/input_text.hpp"

namespace torvex {

namespace {

constexpr int input_unit = 12;
constexpr std::size_t line_length = 132;

bool is_marker(char c) {
  return c == '$' || c == '&';
}

std::string lower(std::string text) {
  LOWCASE(text, static_cast<int>(text.size()));
  return text;
}

/// The next line of `unit_number` cut to 132 characters; false at the end or on a read error.
bool next_line(int unit_number, std::string& line) {
  if (!unit(unit_number).try_read_line(line).ok()) return false;
  // The cut comes before the callers look for $ or &, so a marker beyond column 132 neither opens
  // nor ends a section here.
  if (line.size() > line_length) line.resize(line_length);
  return true;
}

std::string up_to_last_nonblank(std::string_view text) {
  return std::string(text.substr(0, static_cast<std::size_t>(LNBLNK(text))));
}

void rewind_input() {
  Unit& input = unit(input_unit);
  if (input.is_open()) input.rewind();
}

// The callers go on to use the line they asked for, so this must not return.
[[noreturn]] void section_not_found(std::string_view name, std::string_view routine) {
  GIVEUP();
  out().list(" error reading section ", name, routine);
  out().list(" end of file reached before section found");
  SPLAT();
}

/// The body of a copied section after its header line: lines up to the first $ or &, which is
/// replaced by term and ends the copy.
void copy_body(int unit_number, std::string_view name, std::string_view term) {
  Unit& file = unit(unit_number);
  std::string line;
  for (;;) {
    if (!next_line(input_unit, line)) BADLIST(name);
    // A marker ends the section wherever it stands in the line, and the text after it is dropped:
    // with term "&", "1.0 2.0 $end" becomes "1.0 2.0 &".
    const std::size_t q = line.find_first_of("$&");
    if (q != std::string::npos) {
      file.format("(A,A)", line.substr(0, q), term);
      return;
    }
    file.format("(A)", up_to_last_nonblank(line));
  }
}

/// The position (1-based) of the section word `name` in a line: a marker followed by the whole
/// name, compared in lower case; 0 when the line does not open the section.
std::size_t section_start(std::string_view line, std::string_view name) {
  const std::size_t length = static_cast<std::size_t>(LNBLNK(line));
  const std::string wanted = lower(std::string(name));
  const std::size_t ln = wanted.size();
  // The bound leaves room for the marker and the whole name within the non-blank part. For "$grid"
  // and the name "grid", length is 5 and ln is 4, so i = 0 is the one position tried.
  for (std::size_t i = 0; i + ln < length; ++i) {
    if (!is_marker(line[i])) continue;
    if (lower(std::string(line.substr(i + 1, ln))) != wanted) continue;
    const std::size_t after = i + 1 + ln;
    if (after >= length) return i + 1;
    const char c = line[after];
    // Without this check "$gridx" would pass for "grid". A marker directly after the name is
    // accepted, so an empty section such as "$grid$" is found.
    if (c == ' ' || c == '\t' || is_marker(c)) return i + 1;
  }
  return 0;
}

// KEYCOPY compares these exactly, so they have to be in lower case like the words it reads.
constexpr std::array<std::string_view, 5> written_by_the_writer{"esolv0", "itrvec", "iqst", "idoabe",
                                                                "ipkat"};

// Keys are the first five characters of a heading word, padded with blanks: "Charge" is looked up
// as "charg", "vdw" as "vdw  ". A new entry must be exactly five characters long to match.
constexpr std::array<std::string_view, 17> atomic_headings{
    "frag ", "isoto", "multi", "forma", "charg", "daf  ", "grid ", "basis", "mass ",
    "cov  ", "vdw2 ", "vdw  ", "fun  ", "nops ", "mulk ", "atom ", "esp  "};

bool is_heading(std::string_view word) {
  const std::string key =
      padded(lower(std::string(word.substr(0, std::min<std::size_t>(word.size(), 5)))), 5);
  return std::find(atomic_headings.begin(), atomic_headings.end(), key) != atomic_headings.end();
}

/// The current label of the atom whose input label is `word`, or nothing.
std::optional<std::string> current_label(const JobState& job, std::string_view word) {
  // The comparison respects case, and with duplicate input labels the first atom wins.
  const std::string key = padded(word, 4);
  for (int a = 1; a <= job.sizes.natoms; ++a)
    if (job.atom_labels.label4[to_size(a - 1)].view() == key)
      return std::string(job.atom_labels.symbol[to_size(a - 1)].trimmed());
  return std::nullopt;
}

}  // namespace

void KEYCOPY(int unit_number, std::string_view section) {
  WordList words;
  const int header = KEYFIND(words, section, false);
  if (header == 0) return;
  Unit& file = unit(unit_number);
  // Pairs may begin on the header line itself, right after the section word; on later lines they
  // begin at word 1.
  int first = header + 1;
  for (;;) {
    std::string pending;
    bool ended = false;
    const int count = words.stored();
    // Words are taken two at a time as name and value. A pair is not joined across lines, because
    // the next line starts again with a name.
    for (int w = first; w <= count; w += 2) {
      const std::string& name = words(w);
      if (is_marker(name[0])) {
        ended = true;
        break;
      }
      if (w == count) break;  // a name without its value
      const std::string& value = words(w + 1);
      if (is_marker(value[0])) {  // the section ends before the name has a value
        ended = true;
        break;
      }
      if (std::find(written_by_the_writer.begin(), written_by_the_writer.end(), name) !=
          written_by_the_writer.end())
        continue;
      pending.append(name).append("=").append(value).append(" ");
    }
    if (pending.size() > line_length) pending.resize(line_length);
    // This comes before the test of ended, so that pairs standing before the marker on the closing
    // line are still written. A line whose names were all skipped leaves no blank line behind.
    // Neither heading nor terminator is written here; framing the section is up to the caller.
    if (!pending.empty()) file.format("(A)", pending);
    if (ended) return;
    RDLINE(input_unit, words, false);
    if (words.count == 0) BADLIST(section);
    first = 1;
  }
}

void COPYSEC(int unit_number, std::string_view name, std::string_view term) {
  const std::string_view wanted = name.substr(0, static_cast<std::size_t>(LNBLNK(name)));
  rewind_input();
  std::string line;
  for (;;) {
    if (!next_line(input_unit, line)) section_not_found(wanted, " in copysec");
    const std::size_t start = section_start(line, wanted);
    if (start == 0) continue;
    // Text before the marker, such as the end of a preceding section, is left out.
    std::string text = line.substr(start - 1);
    text.replace(0, 1, term);
    // The search starts behind the inserted term, which may itself hold a $ or & and would
    // otherwise end the section at once. With term "&", " $grid 50 $end" gives "&grid 50 $end",
    // the marker is found at index 9, and "&grid 50 &" is written as the whole section.
    const std::size_t q = text.find_first_of("$&", term.size());
    Unit& file = unit(unit_number);
    if (q != std::string::npos) {
      file.format("(A,A)", text.substr(0, q), term);
      return;
    }
    file.format("(A)", up_to_last_nonblank(text));
    copy_body(unit_number, wanted, term);
    return;
  }
}

void COPYSECTION(int unit_number, std::string_view name, std::string_view term, std::string_view newname) {
  const std::string wanted =
      padded(lower(std::string(name.substr(0, static_cast<std::size_t>(LNBLNK(name))))), 16);
  rewind_input();
  std::string line;
  for (;;) {
    if (!next_line(input_unit, line))
      section_not_found(name.substr(0, static_cast<std::size_t>(LNBLNK(name))), " in copysection");
    // Just the first marker of a line is considered, unlike in COPYSEC, so a section opened behind
    // another marker on the same line is not found.
    const std::size_t marker = line.find_first_of("$&");
    if (marker == std::string::npos) continue;
    const std::size_t last = static_cast<std::size_t>(LNBLNK(line));
    std::size_t word_end = line.find_first_of(" \t", marker + 1);
    // A name that runs to the end of the line has no blank after it, or only the padding; the word
    // then ends at the last non-blank.
    if (word_end == std::string::npos || word_end > last) word_end = last;
    const std::string word = line.substr(marker + 1, word_end - marker - 1);
    if (padded(lower(word), 16) != wanted) continue;

    Unit& file = unit(unit_number);
    // The closing $ in the format keeps the record open, so the rest of the header line follows on
    // the same line.
    file.format("(A,A,$)", term, newname);
    if (word_end < last) {
      const std::string rest = line.substr(word_end, last - word_end);
      const std::size_t t = rest.find_first_of("$&");
      if (t != std::string::npos) {
        file.format("(A,A)", rest.substr(0, t), term);
        return;
      }
      file.format("(A)", rest);
    } else {
      // Even with nothing left on the header line a write is needed, to finish the record held
      // open above.
      file.format("(A)", " ");
    }
    copy_body(unit_number, name, term);
    return;
  }
}

void COPYCOORD(const JobState& job, int unit_number, std::string_view name, std::string_view term) {
  WordList words;
  if (KEYFIND(words, name, false) == 0) return;
  Unit& file = unit(unit_number);
  // The heading is rebuilt from term and name; other words on the input's header line are not
  // carried over.
  file.format("(A,A)", term, name);
  std::string line;
  for (;;) {
    if (!next_line(input_unit, line)) {
      file.list("error writing &coord section to restart file");
      return;
    }
    const std::vector<WordBounds> bounds = CUTLINE2(line, max_line_words);
    if (bounds.empty()) {
      file.format("(A)", "");
      continue;
    }
    // The end is recognised by the first word of a line, not by a marker further along.
    if (is_marker(line[static_cast<std::size_t>(bounds[0].start - 1)])) {
      file.format("(A)", term);
      return;
    }
    std::vector<std::string> items;
    bool replacing = true;
    for (const WordBounds& b : bounds) {
      std::string word =
          line.substr(static_cast<std::size_t>(b.start - 1), static_cast<std::size_t>(b.end - b.start + 1));
      // Words from "#" on are not atom labels and must not be renamed. If C1 is now called C7, "C1
      // # C1" becomes "C7 # C1".
      if (word == "#") replacing = false;
      if (replacing)
        if (auto label = current_label(job, word)) word = *label;
      items.push_back(word.substr(0, std::min<std::size_t>(word.size(), 4)));
    }
    // Four characters in a field of five keep neighbouring words apart. The format starts again
    // after twenty items, so 23 words give a line of twenty and a line of three.
    file.format("(20A5)", items);
  }
}

AtomReference ORIGAT(const JobState& job, std::string_view word) {
  AtomReference reference;
  const int natoms = job.sizes.natoms;
  // The first character decides: a word beginning with a digit is read as a number and never
  // looked up as a label. A number outside 1..natoms falls through to the fatal call at the end.
  if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
    reference.number = GETINT(word, 1);
    if (reference.number >= 1 && reference.number <= natoms) return reference;
  } else {
    const std::string key = padded(word, 4);
    for (int a = 1; a <= natoms; ++a)
      if (job.atom_labels.label4[to_size(a - 1)].view() == key) {
        reference.atom = a;
        return reference;
      }
  }
  fatal(" error in origat: undefined atom: ", word);
}

void COPYATOMIC(const JobState& job, int unit_number, std::string_view name, std::string_view term) {
  WordList words;
  if (KEYFIND(words, name, false) == 0) fatal("Unable to copy &atomic section into restart file");
  Unit& file = unit(unit_number);
  file.format("(A,A)", term, name);
  std::size_t atom_column = 0;  // 1-based word position; 0 when the heading has none
  bool have_heading = false;
  std::string line;
  for (;;) {
    if (!next_line(input_unit, line)) {
      file.list("Error writing &atomic section to restart file");
      return;
    }
    const std::vector<WordBounds> bounds = CUTLINE2(line, max_line_words);
    if (bounds.empty()) {
      file.format("(A)", "");
      continue;
    }
    auto word_at = [&](std::size_t k) {
      const WordBounds& b = bounds[k - 1];
      return line.substr(static_cast<std::size_t>(b.start - 1),
                         static_cast<std::size_t>(b.end - b.start + 1));
    };
    const std::string first = word_at(1);
    if (is_marker(first[0])) {
      PKATOMIC(job, unit_number);
      file.format("(A)", term);
      return;
    }
    // The first non-blank line counts as a heading whatever its words are; later ones are
    // recognised by their first word. Each heading resets the atom column, since the next table
    // may have it elsewhere or not at all.
    if (!have_heading || is_heading(first)) {
      have_heading = true;
      atom_column = 0;
      for (std::size_t k = 1; k <= bounds.size(); ++k)
        if (lower(word_at(k)) == "atom") atom_column = k;
      file.format("(A)", up_to_last_nonblank(line));
      continue;
    }
    // Rows of a table without an atom column, or too short to reach it, pass unchanged.
    if (atom_column == 0 || atom_column > bounds.size()) {
      file.format("(A)", up_to_last_nonblank(line));
      continue;
    }
    const AtomReference reference = ORIGAT(job, word_at(atom_column));
    // A reference by number does not depend on labels, so the row stays as it is; ORIGAT has still
    // checked its range.
    if (reference.number != 0) {
      file.format("(A)", up_to_last_nonblank(line));
      continue;
    }
    const WordBounds& b = bounds[atom_column - 1];
    const std::string label(job.atom_labels.symbol[to_size(reference.atom - 1)].trimmed());
    // Only the label is exchanged, so the rest of the row shifts when the lengths differ: with C1
    // now C12, "C1 6.0" becomes "C12 6.0". Columns are found by counting words, so the shift does
    // no harm.
    const std::string rebuilt = line.substr(0, static_cast<std::size_t>(b.start - 1)) + label +
                                line.substr(static_cast<std::size_t>(b.end));
    file.format("(A)", up_to_last_nonblank(rebuilt));
  }
}

void INSERTF(int unit_number, int source) {
  Unit& input = unit(source);
  if (input.is_open()) input.rewind();
  std::string line;
  // A read error ends the copy just as the end of the file does, without a message from here.
  while (next_line(source, line))
    CheckedWriter(unit_number, "insertf").format("(A)", up_to_last_nonblank(line));
}

}  // namespace torvex
