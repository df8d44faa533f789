#include "text/basis_library.hpp"

#include <algorithm>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "text/characters.hpp"
#include "text/input_text.hpp"

namespace torvex {

namespace {

constexpr int library_unit = 11;
constexpr int name_length = 16;
constexpr int max_primitives = 150;  // per atom: shells, primitives and potential terms
constexpr std::string_view projection_letters = "spdfghijk";

/// Keeps the marks for which `keep` says yes, removes the others and closes the gaps.
template <class Keep>
void squeeze_marks(std::string& name, Keep keep) {
  std::string kept;
  for (char c : name)
    if (keep(c)) kept += c;
  kept.resize(name.size(), ' ');
  name = kept;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}

bool ends_block(std::string_view word) {
  return starts_with(word, "**") || starts_with(word, "++");
}

/// The first two characters of a word, blank-padded.
std::string first_two(std::string_view word) {
  return padded(word, 2);
}

}  // namespace

BasisMarks POLDIF(std::string& name) {
  BasisMarks marks;
  squeeze_marks(name, [&](char c) {
    if (c == '*') ++marks.polarisation;
    if (c == '+') ++marks.diffuse;
    return c != '*' && c != '+';
  });
  return marks;
}

void FIXPLDF(std::string& name, int polarisation, int diffuse) {
  int stars = 0;
  int pluses = 0;
  squeeze_marks(name, [&](char c) {
    if (c == '*') return ++stars <= polarisation;
    if (c == '+') return ++pluses <= diffuse;
    return true;
  });
}

namespace {

/// One pass of the search and the read, for one wanted name (try t of the request).
class LibraryPass {
 public:
  LibraryPass(const BasisRequest& request, int& last_shell_type)
      : request_(request), last_type_(last_shell_type) {}

  [[noreturn]] void stop(std::initializer_list<std::string_view> first_lines, bool with_atom_line,
                         std::string_view atom_tail) {
    GIVEUP();
    for (std::string_view line : first_lines) out().list(line);
    if (with_atom_line) out().list(" for atom ", request_.atom, atom_tail);
    SPLAT();
  }
  [[noreturn]] void illegal_ecp_format() {
    stop({" Illegal format found while reading ECP info"}, true, ".  Check basis set file.");
  }
  [[noreturn]] void too_many(std::string_view what) {
    GIVEUP();
    out().list(what);
    out().list(" Parameter nsh needs to be increased");
    out().list(" in order to use this basis set.");
    SPLAT();
  }

  /// Reads the numbers of one primitive line (list-directed); a failure is a read error of unit 11.
  template <class... T>
  void read_numbers(T&... values) {
    IoStatus status = unit(library_unit).try_read_list(values...);
    if (!status.ok()) RDERROR(library_unit, "readbs");
  }

  /// The element block: shells and primitives, up to its closing line.
  void read_shells(const BasisMarks& wanted, LibraryBasis& basis) {
    int offset = 0;
    WordList words;
    for (;;) {
      RDLINE(library_unit, words, false);
      if (words.count == 0)
        stop({" the asterisks marking the end of the basis set"}, true, " were not found.  Check basis set.");
      if (ends_block(words(1))) return;
      if (words.count == 1)
        stop({" number of exponents not found while reading basis"}, true, ".  Check basis set file.");
      read_shell_line(words, wanted, basis, offset);
    }
  }

  struct Contraction {
    int primitives;
    int tag;
  };

  /// One shell line "type level count [count...] [- tag...] [mgvb scale]" and its primitives.
  void read_shell_line(const WordList& words, const BasisMarks& wanted, LibraryBasis& basis, int& offset) {
    const int level = GETINT(words(2), 1);
    double scale = 1.0;
    const int counted = counted_words(words, scale);
    const std::vector<Contraction> contractions = shell_contractions(words, counted);
    if (level > wanted.polarisation || level < -wanted.diffuse) {
      skip_primitives(contractions);
      return;
    }
    const std::string type_word = first_two(words(1));
    const bool sp = type_word == "sp";
    int type_code = 0;
    const int components = sp ? 4 : plain_shell_components(type_word, type_code);
    for (const Contraction& c : contractions) read_contraction(c, sp, type_code, scale, offset, basis);
    offset += components;
  }

  /// The words of the line before its "mgvb" scale, which is taken and printed.
  static int counted_words(const WordList& words, double& scale) {
    const int stored = words.stored();
    int counted = stored;
    for (int k = 4; k <= stored - 1; ++k) {
      if (starts_with(words(k), "mgvb")) {
        scale = GETREAL(words(k + 1));
        out().list(" MGVB scaling factor ", scale);
        counted = k - 1;
      }
    }
    return counted;
  }

  /// The primitive counts of the shell's contractions and the tags after "-"; merged into one
  /// contraction when the request asks for it.
  std::vector<Contraction> shell_contractions(const WordList& words, int counted) const {
    std::vector<Contraction> contractions;
    if (counted == 3) {
      contractions.push_back({GETINT(words(3), 1), -1});
    } else {
      int k = 3;
      for (; k <= counted && !starts_with(words(k), "-"); ++k)
        contractions.push_back({GETINT(words(k), 1), -1});
      for (std::size_t c = 0; k + 1 + static_cast<int>(c) <= counted && c < contractions.size(); ++c)
        contractions[c].tag = GETINT(words(k + 1 + static_cast<int>(c)), 1);
    }
    if (request_.merge_flag == -1 && !contractions.empty()) {
      int total = 0;
      for (const Contraction& c : contractions) total += c.primitives;
      contractions = {{total, -1}};
    }
    return contractions;
  }

  /// Reads past the primitive lines of a shell the request leaves out.
  void skip_primitives(const std::vector<Contraction>& contractions) {
    for (const Contraction& c : contractions) {
      for (int j = 0; j < c.primitives; ++j) {
        double ignored = 0;
        read_numbers(ignored);
      }
    }
  }

  /// The components of a shell that is not sp; a type word of one letter sets the type, which
  /// later lines without one keep.
  int plain_shell_components(const std::string& type_word, int& type_code) {
    const std::size_t letter = projection_letters.find(type_word[0]);
    if (type_word[1] == ' ' && letter != std::string_view::npos) last_type_ = static_cast<int>(letter) + 1;
    type_code = last_type_;
    if (type_code < 1 || type_code > static_cast<int>(request_.components_per_type.size()))
      stop({" unknown shell type while reading basis"}, true, ".  Check basis set file.");
    return request_.components_per_type[static_cast<std::size_t>(type_code - 1)];
  }

  /// The primitive lines of one contraction: exponent and coefficient, or for sp the exponent and
  /// the s and p coefficients (an s shell and a p shell of n primitives each).
  void read_contraction(const Contraction& c, bool sp, int type_code, double scale, int offset,
                        LibraryBasis& basis) {
    const int shells = sp ? 2 : 1;
    const int n = c.primitives;
    if (n < 0) stop({" number of exponents not found while reading basis"}, true, ".  Check basis set file.");
    if (basis.ncong() + shells > max_primitives || basis.nashg() + shells * n > max_primitives)
      too_many(" Too many primitive gaussian functions/atom.");
    for (int s = 0; s < shells; ++s) basis.shell_primitives.push_back(n);
    const std::size_t first = basis.exponents.size();
    const std::size_t size = first + static_cast<std::size_t>(shells * n);
    basis.exponents.resize(size);
    basis.coefficients.resize(size);
    basis.type_codes.resize(size);
    basis.scale_factors.resize(size, scale);
    basis.first_function.resize(size);
    basis.contraction_tags.resize(size, c.tag);
    for (int j = 0; j < n; ++j) {
      const std::size_t i = first + static_cast<std::size_t>(j);
      if (sp) {
        const std::size_t ip = i + static_cast<std::size_t>(n);
        double exponent = 0, s_coefficient = 0, p_coefficient = 0;
        read_numbers(exponent, s_coefficient, p_coefficient);
        basis.exponents[i] = basis.exponents[ip] = exponent;
        basis.coefficients[i] = s_coefficient;
        basis.coefficients[ip] = p_coefficient;
        basis.type_codes[i] = 1;
        basis.type_codes[ip] = 2;
        basis.first_function[i] = offset;
        basis.first_function[ip] = offset + 1;
      } else {
        read_numbers(basis.exponents[i], basis.coefficients[i]);
        basis.type_codes[i] = type_code;
        basis.first_function[i] = offset;
      }
    }
  }

  /// The potential block after the element block, for a set marked "ecp".
  void read_potential(LibraryBasis& basis) {
    WordList words;
    RDLINE(library_unit, words, false);
    if (words.count != 3 || first_two(words(1)) != request_.element) illegal_ecp_format();
    basis.ecp_first_projection = GETINT(words(2), 1);
    basis.ecp_second = GETINT(words(3), 1);
    int projection = 0;
    for (;;) {
      RDLINE(library_unit, words, false);
      if (words.count == 0) illegal_ecp_format();
      if (ends_block(words(1))) return;
      if (words.count == 1) {
        ++projection;
        // The first projection is the one the header names; the others follow as s, p, d, ...
        int letter = projection == 1 ? basis.ecp_first_projection : projection - 2;
        if (letter < 0 || letter >= static_cast<int>(projection_letters.size())) illegal_ecp_format();
        if (words(1)[0] != projection_letters[static_cast<std::size_t>(letter)])
          stop({" Illegal ordering of projections in ECP file"}, true, ".  Check basis set file.");
      } else if (words.count == 3) {
        if (projection == 0) illegal_ecp_format();  // a term before any projection line
        if (static_cast<int>(basis.ecp_powers.size()) >= max_primitives)
          too_many(" Too many exponents in ECP.");
        ++basis.ecp_term_counts[static_cast<std::size_t>(projection - 1)];
        basis.ecp_powers.push_back(GETINT(words(1), 1));
        basis.ecp_exponents.push_back(GETREAL(words(2)));
        basis.ecp_coefficients.push_back(GETREAL(words(3)));
      } else {
        illegal_ecp_format();
      }
    }
  }

 private:
  const BasisRequest& request_;
  int& last_type_;
};

void report_marks(const BasisRequest& request, std::string_view title, int available, std::string_view none,
                  std::string_view one, std::string_view two) {
  GIVEUP();
  out().list(title);
  out().list(" Atom ", request.atom, " Basis : ", padded(request.name, name_length));
  if (available == 0) out().list(none);
  if (available == 1) out().list(one);
  if (available == 2) out().list(two);
  SPLAT();
}

/// Reads the library up to the header line that offers the set `wanted` and checks that it has
/// the polarisation and diffuse marks asked for; a set not found is fatal.
WordList find_header(Unit& library, const BasisRequest& request, const std::string& wanted,
                     const BasisMarks& marks) {
  WordList header;
  for (bool found = false; !found;) {
    std::string line;
    if (!library.try_read_line(line).ok()) {
      GIVEUP();
      out().list(" basis set ", wanted, " not found in file");
      SPLAT();
    }
    if (!starts_with(line, "BASIS") && !starts_with(line, "basis")) continue;
    line.resize(input_line_length, ' ');
    LOWCASE(line, input_line_length);
    if (request.trace_level > 4) out().list(" BASIS LINE: ", line);
    CUTLINE(line, input_line_length, input_word_width, header);
    for (int k = 1; k <= header.stored() && !found; ++k) {
      const std::string& word = header(k);
      if (starts_with(word, "5d") || starts_with(word, "6d") || starts_with(word, "ecp")) break;
      if (first_two(word) != wanted.substr(0, 2)) continue;
      std::string offered = padded(word, name_length);
      BasisMarks available = POLDIF(offered);
      if (offered != wanted) continue;
      found = true;
      if (available.polarisation < marks.polarisation)
        report_marks(request, " Illegal polarization for this basis set", available.polarisation,
                     " No polarization allowed", " Only * option allowed", " Only * or ** options allowed");
      if (available.diffuse < marks.diffuse)
        report_marks(request, " Illegal diffuse functions for this basis set", available.diffuse,
                     " No diffuse functions allowed", " Only + option allowed",
                     " Only + or ++ options allowed");
    }
  }
  return header;
}

/// Reads on to the element's block: the first line of the set or the first after a separator.
/// False when the next set begins, or the file ends, first.
bool find_element(Unit& library, std::string_view element) {
  int lines_after_separator = 0;
  bool other_line_seen = false;
  for (;;) {
    std::string line;
    if (!library.try_read_line(line).ok()) return false;
    line.resize(6, ' ');
    if (ends_block(line)) {
      lines_after_separator = 0;
      other_line_seen = true;
      continue;
    }
    ++lines_after_separator;
    LOWCASE(line, 6);
    if (starts_with(line, "basis ")) {
      if (other_line_seen) return false;  // the next set begins: the element is not in this one
      lines_after_separator = 0;          // header lines in a row share the element data
      continue;
    }
    other_line_seen = true;
    if (lines_after_separator == 1 && first_two(line) == element) return true;
  }
}

}  // namespace

LibraryBasis BasisLibraryReader::READBS(const BasisRequest& request) {
  LibraryBasis basis;
  LibraryPass pass(request, last_shell_type_);
  std::vector<std::string> backups;  // entry 1 is the word "backup", entry t the (t-1)-th name
  Unit& library = unit(library_unit);
  for (int t = 1;; ++t) {
    if (library.is_open()) library.rewind();
    std::string wanted = padded(
        t == 1 ? std::string_view(request.name) : std::string_view(backups[static_cast<std::size_t>(t)]),
        name_length);
    if (request.trace_level > 4) out().list(" Try to find basis ", t, wanted);
    LOWCASE(wanted, name_length);
    const BasisMarks marks = POLDIF(wanted);
    const WordList header = find_header(library, request, wanted, marks);

    // The header's words: the d type, "ecp" and the backup sets named after "backup".
    basis.d_type = 5;
    int ecp_word = 0;
    int backup_word = 0;
    for (int k = 1; k <= header.stored(); ++k) {
      if (header(k) == "5d") basis.d_type = 5;
      if (header(k) == "6d") basis.d_type = 6;
      if (k >= 2 && header(k) == "ecp") ecp_word = k;
      if (k >= 2 && header(k) == "backup") backup_word = k;
    }
    basis.name = padded(header(2), name_length);
    FIXPLDF(basis.name, marks.polarisation, marks.diffuse);
    if (t == 1 && backup_word > 0) {
      for (int k = backup_word; k <= header.stored(); ++k) {
        std::string entry = padded(header(k), name_length);
        FIXPLDF(entry, marks.polarisation, marks.diffuse);
        backups.push_back(entry);
      }
      backups.insert(backups.begin(), std::string());  // entries count from 1
    }
    const int entries = backups.empty() ? 0 : static_cast<int>(backups.size()) - 1;

    if (!find_element(library, request.element)) {
      if (t < entries) continue;
      GIVEUP();
      out().list(" basis set ", wanted, " not found for atom ", request.atom);
      SPLAT();
    }
    pass.read_shells(marks, basis);
    if (ecp_word > 0) pass.read_potential(basis);
    return basis;
  }
}

BasisRequest basis_request(const JobState& job, int atom, std::string_view name, int merge_flag) {
  BasisRequest request;
  request.atom = atom;
  request.name = std::string(name.substr(0, std::min<std::size_t>(name.size(), name_length)));
  int z = job.atom_geometry.atomic_number(static_cast<std::size_t>(atom));
  if (z < 0 || z >= static_cast<int>(job.zmatrix_state.lowercase_symbols.size()))
    fatal(" no element symbol for atom ", atom, " of atomic number ", z);
  request.element = std::string(job.zmatrix_state.lowercase_symbols.at(static_cast<std::size_t>(z)).view());
  LOWCASE(request.element, 2);
  request.components_per_type = std::span<const std::int32_t>(job.shell_size_tables.component_count.values);
  request.merge_flag = merge_flag;
  request.trace_level = job.print_levels[PrintLevel::basis_search];
  return request;
}

}  // namespace torvex
