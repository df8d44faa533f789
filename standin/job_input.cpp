/*
 * Turns the text inputs of a new job (an xyz file, a point-charge file, one option setting) into
 * checked values and tests that a basis-set library can be read. The two coordinate readers take
 * the same path: a line is cut into words, each number must fill its whole word, and coordinates
 * are converted to bohr and bounded. The number parsers report failure by return value, so that
 * the caller can throw an InputError naming the place. The check of charges against atoms works on
 * the results of both readers and so comes after them.
 */
#include "standin/job_input.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "standin/elements.hpp"
#include "storage/job_state_rules.hpp"

namespace torvex::standin {
namespace {

std::string where(const std::string& file, int line) {
  return file + ":" + std::to_string(line) + ": ";
}

// Tabs and a trailing carriage return count as blanks, so files with CRLF line ends split the same
// way. A blank line gives no words.
std::vector<std::string> split_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A whole word as a finite real ("+0.96" as well as "0.96"), or nothing.
bool parse_real(const std::string& word, double& value) {
  const char* begin = word.data();
  const char* end = word.data() + word.size();
  // from_chars takes a leading minus but no plus, so one plus is stepped over. The test of the
  // second character keeps "+-1" from being read as -1.
  if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // The end test refuses "1.5x"; isfinite refuses "inf" and "nan", which from_chars accepts.
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// The line as it may be shown on a terminal: bytes that are not printable text become '?'.
std::string printable(const std::string& line) {
  std::string shown = line;
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) c = '?';
  }
  return shown;
}

std::string real_text(double x) {
  char text[32];
  const int written = std::snprintf(text, sizeof text, "%g", x);
  return written > 0 ? text : std::string("?");
}

// A coordinate in angstrom, in bohr; refused beyond what the job's tables hold.
double bohr_coordinate(double angstrom, const std::string& place) {
  const double bohr = angstrom / angstrom_per_bohr;
  // The limit is in bohr, so it is tested after the conversion; the message turns it back into the
  // angstrom the user wrote.
  if (std::abs(bohr) > max_coordinate)
    throw InputError(place + "coordinate " + real_text(angstrom) + " is beyond the " +
                     std::to_string(static_cast<long long>(max_coordinate * angstrom_per_bohr)) +
                     " angstrom a job may reach");
  return bohr;
}

// Unlike parse_real this takes no leading plus: "+3" is refused, as are an empty word, "3.0" and a
// number too large for int.
bool parse_int(const std::string& word, int& value) {
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, value);
  return ec == std::errc() && ptr == end;
}

std::ifstream open_input(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw InputError(file + ": cannot be read");
  return in;
}

}  // namespace

std::vector<InputAtom> read_xyz(const std::string& file) {
  std::ifstream in = open_input(file);
  std::string line;
  int count = 0;
  if (!std::getline(in, line)) throw InputError(where(file, 1) + "empty file; expected the number of atoms");
  auto words = split_words(line);
  if (words.size() != 1 || !parse_int(words[0], count) || count < 1)
    throw InputError(where(file, 1) + "expected the number of atoms, found \"" + line + "\"");
  if (count > 200)
    throw InputError(where(file, 1) + std::to_string(count) + " atoms; at most 200 are allowed");
  // The title is read and dropped; it may be blank, but the line must be there.
  if (!std::getline(in, line)) throw InputError(where(file, 2) + "missing title line");
  std::vector<InputAtom> atoms;
  int number = 2;
  while (static_cast<int>(atoms.size()) < count) {
    ++number;
    if (!std::getline(in, line))
      throw InputError(where(file, number) + "file ends after " + std::to_string(atoms.size()) + " of " +
                       std::to_string(count) + " atoms");
    words = split_words(line);
    InputAtom atom;
    double xyz[3];
    // The word count is tested first, which keeps the indexing below in range. It also refuses a
    // blank line between atoms.
    if (words.size() != 4 || !parse_real(words[1], xyz[0]) || !parse_real(words[2], xyz[1]) ||
        !parse_real(words[3], xyz[2]))
      throw InputError(where(file, number) + "expected \"symbol x y z\", found \"" + printable(line) + "\"");
    auto z = atomic_number_of(words[0]);
    if (!z) throw InputError(where(file, number) + "unknown element \"" + printable(words[0]) + "\"");
    atom.atomic_number = *z;
    atom.x = bohr_coordinate(xyz[0], where(file, number));
    atom.y = bohr_coordinate(xyz[1], where(file, number));
    atom.z = bohr_coordinate(xyz[2], where(file, number));
    // Comparing each new atom with those before it covers every pair once. Distances are in bohr
    // and the minimum in angstrom, hence the conversion.
    for (std::size_t j = 0; j < atoms.size(); ++j) {
      const double d = std::hypot(atoms[j].x - atom.x, atoms[j].y - atom.y, atoms[j].z - atom.z);
      if (d * angstrom_per_bohr < min_atom_distance)
        throw InputError(where(file, number) + "atom " + std::to_string(atoms.size() + 1) + " lies on atom " +
                         std::to_string(j + 1) + " (" + real_text(d * angstrom_per_bohr) +
                         " angstrom apart; two atoms must be at least " + real_text(min_atom_distance) +
                         " angstrom apart)");
    }
    atoms.push_back(atom);
  }
  while (std::getline(in, line)) {
    ++number;
    if (!split_words(line).empty())
      throw InputError(where(file, number) + "more lines than the " + std::to_string(count) +
                       " atoms stated");
  }
  return atoms;
}

// There is no count line here: blank lines are skipped but still numbered, and an empty file gives
// no charges.
std::vector<InputCharge> read_point_charges(const std::string& file) {
  std::ifstream in = open_input(file);
  std::vector<InputCharge> charges;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    auto words = split_words(line);
    if (words.empty()) continue;
    double v[4];
    if (words.size() != 4 || !parse_real(words[0], v[0]) || !parse_real(words[1], v[1]) ||
        !parse_real(words[2], v[2]) || !parse_real(words[3], v[3]))
      throw InputError(where(file, number) + "expected \"x y z q\", found \"" + printable(line) + "\"");
    // Tested before the append, so 20000 charges pass and the next one throws.
    if (charges.size() == 20000) throw InputError(where(file, number) + "more than 20000 point charges");
    const std::string place = where(file, number);
    charges.push_back(
        {bohr_coordinate(v[0], place), bohr_coordinate(v[1], place), bohr_coordinate(v[2], place), v[3]});
  }
  return charges;
}

void check_library_file(const std::string& library) {
  std::error_code error;
  const auto status = std::filesystem::status(library, error);
  if (error || !std::ifstream(library)) throw InputError(library + ": cannot be read");
  // status follows symbolic links, so a link to a plain file passes, while a directory is refused
  // before its size is asked for.
  if (!std::filesystem::is_regular_file(status)) throw InputError(library + ": not a plain file");
  const std::uintmax_t bytes = std::filesystem::file_size(library, error);
  if (error || bytes > max_library_bytes)
    throw InputError(library + ": larger than the " + std::to_string(max_library_bytes >> 20) +
                     " MB a basis-set library may have");
}

// Distances and clearance are compared in bohr. The message gives the charge's rank, not its line,
// since blank lines were skipped in reading. A charge of zero is refused as well.
void check_charges_clear_of_atoms(const std::vector<InputAtom>& atoms,
                                  const std::vector<InputCharge>& charges, const std::string& file) {
  for (std::size_t k = 0; k < charges.size(); ++k)
    for (std::size_t a = 0; a < atoms.size(); ++a) {
      const InputCharge& q = charges[k];
      if (std::hypot(q.x - atoms[a].x, q.y - atoms[a].y, q.z - atoms[a].z) < point_charge_clearance)
        throw InputError(file + ": point charge " + std::to_string(k + 1) + " lies on atom " +
                         std::to_string(a + 1) +
                         ": its energy with the nucleus would be infinite; move it or leave it out");
    }
}

OptionSetting parse_option_setting(const std::string& text) {
  // Builds the error and leaves the throw to the caller.
  auto bad = [&](const std::string& why) { return InputError("--set " + printable(text) + ": " + why); };
  auto colon = text.find(':');
  auto equals = text.find('=');
  // The first colon must precede the first equals sign. "int:12=3" has them at 3 and 6, which
  // gives the kind "int", the element "12" and the value "3".
  if (colon == std::string::npos || equals == std::string::npos || equals < colon)
    throw bad("expected KIND:N=VALUE");
  std::string kind = text.substr(0, colon);
  std::string element = text.substr(colon + 1, equals - colon - 1);
  std::string value = text.substr(equals + 1);
  OptionSetting setting;
  int limit = 500;
  if (kind == "int") {
    setting.kind = OptionSetting::Kind::int_option;
  } else if (kind == "real") {
    setting.kind = OptionSetting::Kind::real_option;
  } else if (kind == "print") {
    setting.kind = OptionSetting::Kind::print_level;
  } else if (kind == "cut") {
    setting.kind = OptionSetting::Kind::keycut;
    limit = 100;
  } else {
    throw bad("KIND must be int, real, print or cut");
  }
  // The number is checked and stored counting from 1; a caller indexing from 0 must subtract one.
  if (!parse_int(element, setting.element) || setting.element < 1 || setting.element > limit)
    throw bad("N must be an element number from 1 to " + std::to_string(limit));
  // These two kinds refuse "2.0"; the other two take any finite real, such as "1e-3".
  bool integral =
      setting.kind == OptionSetting::Kind::int_option || setting.kind == OptionSetting::Kind::print_level;
  if (integral) {
    int v = 0;
    if (!parse_int(value, v)) throw bad("VALUE must be an integer");
    // A double holds every 32-bit integer exactly, so nothing is lost in the shared field.
    setting.value = v;
  } else if (!parse_real(value, setting.value)) {
    throw bad("VALUE must be a real number");
  }
  return setting;
}

// The directory is a string literal joined at compile time, so the path is fixed by the build;
// whether the file exists is not tested here.
std::string default_basis_library() {
  return TORVEX_DATA_DIR "/basis.lib";
}

}  // namespace torvex::standin
