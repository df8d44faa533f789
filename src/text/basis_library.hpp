#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/fixed_table.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The basis-set library (unit 11): named basis sets of contracted Gaussian shells, element by
// element, with optional effective core potentials. A request names a set with polarisation
// marks '*' and diffuse marks '+'; a header names each set with the most marks it supports, and
// each shell line gives the level at which it is included: 0 always, k > 0 from k '*' on, -k
// from k '+' on. A potential term is written "power exponent coefficient".

/// Mark counts of a basis-set name.
struct BasisMarks {
  int polarisation = 0;
  int diffuse = 0;
};

/// Removes the '*' and '+' marks of `name`, closing the gaps to the left and padding with blanks
/// at the end (the length stays), and counts them.
BasisMarks POLDIF(std::string& name);
/// Keeps the first `polarisation` '*' and the first `diffuse` '+' of `name` and removes the others,
/// closing the gaps in the same way.
void FIXPLDF(std::string& name, int polarisation, int diffuse);

/// What READBS needs to know of one atom.
struct BasisRequest {
  int atom = 0;                                       // 1-based, for the messages
  std::string name;                                   // as asked for, at most 16 characters
  std::string element;                                // two lower-case characters, blank-padded ("h ", "he")
  std::span<const std::int32_t> components_per_type;  // entry t-1: functions of shell type code t
  int merge_flag = -1;                                // -1: one contracted shell per shell line
  int trace_level = 0;                                // print_levels(1): above 4 the search is traced
};

/// One atom's basis as the library gives it. Per primitive arrays are 0-based here; `first_function`
/// is the offset of the primitive's shell within the atom, counted from 0.
struct LibraryBasis {
  std::string name;                       // the set's first name, cut to 16, trimmed to the marks asked for
  std::vector<int> shell_primitives;      // primitives of each contracted shell (an sp line gives two)
  std::vector<double> exponents;          // zash
  std::vector<double> coefficients;       // coef
  std::vector<int> type_codes;            // lash: 1 s, 2 p, ... 9 k
  std::vector<double> scale_factors;      // 1, or the factor after "mgvb"
  std::vector<int> first_function;        // iftru
  std::vector<int> contraction_tags;      // kss: -1, or the tag given after a '-' word
  int d_type = 5;                         // 5 or 6
  int ecp_first_projection = -1;          // -1 without a potential; else the position in "spdfghijk"
  int ecp_second = 0;                     // the header's second integer
  std::array<int, 16> ecp_term_counts{};  // terms of projections 1..16
  std::vector<int> ecp_powers;            // power of 1/r of each term
  std::vector<double> ecp_exponents;      // the term's second number
  std::vector<double> ecp_coefficients;   // the term's third number

  int ncong() const { return static_cast<int>(shell_primitives.size()); }
  int nashg() const { return static_cast<int>(exponents.size()); }
};

/// Reads one atom's basis from unit 11. It keeps, between calls, the type of the last shell line
/// that was not sp: a line whose type word is not recognised takes that type.
class BasisLibraryReader {
 public:
  /// Finds the set (trying the backups of the first matched header in turn when the element is
  /// missing), reads the element's shells and, for a set marked "ecp", its potential. Every
  /// failure ends the run with its report.
  LibraryBasis READBS(const BasisRequest& request);

 private:
  int last_shell_type_ = 0;
};

/// The request of atom `atom` (1-based) for the basis `name`, with the element symbol and the
/// component counts taken from the job.
BasisRequest basis_request(const JobState& job, int atom, std::string_view name, int merge_flag = -1);

}  // namespace torvex
