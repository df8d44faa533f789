/*
 * Prints molecular orbitals with their occupations, energies and symmetries, and writes the
 * orbitals of a single atom to a file. PRINTEV reads the orbitals from the strip store into the
 * caller's array, chooses columns by mode and hands them to one of three layouts: per-atom lines
 * of significant coefficients, column tables, or plain coefficient lists. The per-atom printers
 * cut a column at the atom's offset and count and end in ATPRTEV0, which selects and formats the
 * values. Conversion to the true basis works in place, so the table and list layouts convert a
 * copy, while PRTOCC converts its array directly. The Z forms supply work arrays.
 */
#include "print/orbital_print.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "basis/true_basis.hpp"
#include "molecule/fragments.hpp"
#include "print/matrix_print.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

// Must agree with the repeat count 15 in ATPRTEV0's label and value formats; the label line and
// the value line are cut at the same entries.
constexpr int block_entries = 15;

// The part of a working-basis column that belongs to one atom: rows offset + 1 to offset + count,
// counted from 1.
struct AtomSlice {
  int offset = 0;  // functions before the atom
  int count = 0;
};

// Atoms are numbered from 1 and the tables are indexed from 0, hence atom - 1. The number is not
// range-checked, so callers pass 1 to natoms.
AtomSlice atom_slice(const JobState& job, int atom) {
  AtomFunctions atoms = atom_functions(job);
  return {atoms.offsets[static_cast<std::size_t>(atom - 1)],
          atoms.counts[static_cast<std::size_t>(atom - 1)]};
}

// The type codes are cut to the atom's slice, so entry 0 belongs to the atom's first function,
// just as entry 0 of atom_column does. ATPRTEV0 pairs the two by position.
AtomFunctionLabels atom_labels_of(const JobState& job, int atom) {
  AtomSlice slice = atom_slice(job, atom);
  return {job.atom_labels.symbol[static_cast<std::size_t>(atom - 1)].view(),
          std::span<const std::int32_t>(job.function_atom_map.function_type_code.values)
              .subspan(static_cast<std::size_t>(slice.offset), static_cast<std::size_t>(slice.count)),
          job.basis_label_tables.labels_1};
}

// The tables are cut to the nbf functions in use. The spans point into the job's own storage, so
// the map is valid only as long as the job is.
TrueBasisMap true_basis_map(const JobState& job) {
  const auto& t = job.orbital_symmetry_tables;
  const auto nbf = static_cast<std::size_t>(job.sizes.nbf);
  return {std::span<const std::int32_t>(t.ifbtru.values.data(), nbf),
          std::span<const double>(t.dcn_factor.values.data(), nbf), t.nfbtru};
}

/// Column k (1-based) of C from the atom's first function on.
std::span<const double> atom_column(const JobState& job, ConstMatrixView C, int k, int atom) {
  AtomSlice slice = atom_slice(job, atom);
  return C.column(static_cast<std::size_t>(k - 1))
      .subspan(static_cast<std::size_t>(slice.offset), static_cast<std::size_t>(slice.count));
}

/// The first `count` columns of C converted to the true basis (a copy; C is left as it is).
std::vector<double> true_basis_copy(const JobState& job, ConstMatrixView C, int count) {
  // The copy keeps nbf as its column stride even after conversion. Callers read the true-basis
  // values from the first nfbtru entries of a column and step by nbf to reach the next; stepping
  // by nfbtru would mix columns.
  const std::size_t nbf = static_cast<std::size_t>(job.sizes.nbf);
  std::vector<double> copy(nbf * static_cast<std::size_t>(std::max(count, 0)));
  for (int k = 0; k < count; ++k) {
    auto column = C.column(static_cast<std::size_t>(k));
    std::copy(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(nbf),
              copy.begin() + static_cast<std::ptrdiff_t>(nbf * static_cast<std::size_t>(k)));
  }
  // MATDCN works in place, which is why the columns are copied first. A negative count is treated
  // as zero and gives an empty result.
  MATDCN(true_basis_map(job),
         MatrixView(copy.data(), nbf, static_cast<std::size_t>(std::max(count, 0)), nbf));
  return copy;
}

int irrep_count(const JobState& job) {
  return job.point_group_tables.nsytyp;
}

// The symmetry index counts from 1 and is not checked here; callers test it first, since 0 or less
// can stand in the symmetry table.
std::string_view irrep_name(const JobState& job, int symmetry) {
  return job.point_group_tables.symmetry_type_name[static_cast<std::size_t>(symmetry - 1)].view();
}

}  // namespace

// Prints one atom's coefficients, 15 to a pair of lines: type labels above, atom label and values
// below. c and atom.function_types run in step, one entry per function of the atom. If no entry
// passes the threshold, nothing is printed for the atom.
void ATPRTEV0(const AtomFunctionLabels& atom, bool real_values, std::span<const double> c, double threshold) {
  const std::size_t n = c.size();
  auto type_of = [&](std::size_t j) { return static_cast<int>(atom.function_types[j]); };
  // The last significant function of each type; the table grows with the largest code present.
  int largest_type = 0;
  for (std::size_t j = 0; j < n; ++j) largest_type = std::max(largest_type, type_of(j));
  // Starting largest_type at 0 gives the table at least one entry, and -1 marks a type with no
  // significant function, so the test j < last fails for all functions of that type.
  std::vector<int> last(static_cast<std::size_t>(largest_type + 1), -1);
  for (std::size_t j = 0; j < n; ++j)
    if (std::abs(c[j]) > threshold && type_of(j) >= 0)
      last[static_cast<std::size_t>(type_of(j))] = static_cast<int>(j);

  struct Selected {
    double value;
    int scaled;
    int type;
  };
  std::vector<Selected> selected;
  double largest = 0;
  for (std::size_t j = 0; j < n; ++j) {
    int type = type_of(j);
    // A small value is kept when a later function of the same type is significant, so the position
    // within a type can be counted from the printed line. With threshold 0.1, values 0.0, 0.5, 0.0
    // of one type give last = 1: the first two are shown and the third is dropped. A negative type
    // code is shown on magnitude alone.
    bool shown = std::abs(c[j]) > threshold ||
                 (type >= 0 && static_cast<int>(j) < last[static_cast<std::size_t>(type)]);
    if (!shown) continue;
    // The integer form scales by 1000.5, not 1000, and truncates toward zero.
    selected.push_back({c[j], static_cast<int>(c[j] * 1000.5), type});
    largest = std::max(largest, std::abs(c[j]));
  }
  if (selected.empty()) return;

  // The format is chosen once from the largest magnitude over all selected entries, so an atom's
  // lines share one scale. Larger values give up decimals to stay within five columns: 123.4
  // prints under F5.0, 12.34 under F5.1.
  std::string_view value_format = largest >= 100  ? "(A,15F5.0)"
                                  : largest >= 10 ? "(A,15F5.1)"
                                  : real_values   ? "(A,15F5.2)"
                                                  : "(A,15I5)";
  // Must be true exactly when the last format above is chosen, because I5 needs the integer list
  // and the F formats need the reals.
  bool integers = largest < 10 && !real_values;
  std::vector<std::string_view> labels;
  std::vector<double> values;
  std::vector<int> scaled;
  for (std::size_t first = 0; first < selected.size(); first += block_entries) {
    std::size_t last_entry = std::min(selected.size(), first + block_entries);
    labels.clear();
    values.clear();
    scaled.clear();
    for (std::size_t e = first; e < last_entry; ++e) {
      int type = selected[e].type;
      // Type codes count from 1; zero, negative or too large codes get four blanks, which keeps
      // the columns aligned.
      labels.push_back(type >= 1 && static_cast<std::size_t>(type) <= atom.type_labels.size()
                           ? atom.type_labels[static_cast<std::size_t>(type - 1)].view()
                           : std::string_view("    "));
      values.push_back(selected[e].value);
      scaled.push_back(selected[e].scaled);
    }
    // A label takes A4 and a blank, matching the five-column value fields; the leading 4X leaves
    // room for an atom label four characters wide.
    out().format("(4X,15(A4,1X))", labels);
    if (integers)
      out().format(value_format, atom.atom_label, scaled);
    else
      out().format(value_format, atom.atom_label, values);
  }
}

void ATPRTEV0(const JobState& job, int atom, bool real_values, std::span<const double> c, double threshold) {
  ATPRTEV0(atom_labels_of(job, atom), real_values, c, threshold);
}

// Converts one atom's coefficients to the true basis and prints them through ATPRTEV0. With ratio
// set, a value is divided by its dcn factor and printed with decimals; otherwise the members are
// summed and, below 10 in magnitude, printed as scaled integers.
void ATPRTEV(const JobState& job, int atom, bool ratio, std::span<const double> c, double threshold) {
  AtomSlice slice = atom_slice(job, atom);
  const auto& t = job.orbital_symmetry_tables;
  auto number = [&](std::size_t j) { return t.ifbtru(static_cast<std::size_t>(slice.offset) + j + 1); };
  // Results stay at the working function's own position, so the atom's type codes still fit.
  // Skipped functions keep 0, and ATPRTEV0 may still print that zero ahead of a significant
  // function of the same type.
  std::vector<double> values(c.size(), 0.0);
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (number(k) < 1) continue;  // a repeated or unmapped working function
    if (ratio) {
      values[k] = c[k] / t.dcn_factor(static_cast<std::size_t>(slice.offset) + k + 1);
    } else {
      // A repeated function carries the negated number of its true function, so the match is on
      // the absolute value. For numbers 4, -4, 5 the first value is c[0] + c[1], the second stays
      // 0 and the third is c[2]. Only functions on this atom are searched.
      for (std::size_t h = 0; h < c.size(); ++h)
        if (std::abs(number(h)) == number(k)) values[k] += c[h];
    }
  }
  ATPRTEV0(atom_labels_of(job, atom), ratio, values, threshold);
}

// Prints orbitals s + 1 to s + m on the working basis. reals, integers and the columns of C are
// indexed by the full orbital number, so they must reach s + m rather than just m.
void NUPRTEV0(const JobState& job, ConstMatrixView C, int m, int s, std::span<const double> reals,
              std::span<const std::int32_t> integers) {
  for (int k = s + 1; k <= s + m; ++k) {
    out().format("(I5,' Orbital Occupation ',F12.6,I5)", k, reals[static_cast<std::size_t>(k - 1)],
                 integers[static_cast<std::size_t>(k - 1)]);
    for (int a = 1; a <= job.sizes.natoms; ++a)
      ATPRTEV0(job, a, true, atom_column(job, C, k, a), orbital_print_threshold);
  }
}

// Like NUPRTEV0, but an orbital without a positive symmetry index gets dashes instead of its
// occupation, though its coefficients are still printed. The symmetry name appears only when the
// point group has more than one type.
void NUPRTEV(const JobState& job, ConstMatrixView C, int m, int s, std::span<const double> occupations) {
  for (int k = s + 1; k <= s + m; ++k) {
    int symmetry = job.orbital_symmetry_tables.imosy(static_cast<std::size_t>(k));
    double occupation = occupations[static_cast<std::size_t>(k - 1)];
    if (symmetry <= 0)
      out().format("(I5,' Orbital  ----------------------------- ')", k);
    else if (irrep_count(job) > 1)
      out().format("(I5,' Orbital Occupation ',F12.6,'  Symmetry  ',A)", k, occupation,
                   irrep_name(job, symmetry));
    else
      out().format("(I5,' Orbital Occupation ',F12.6)", k, occupation);
    for (int a = 1; a <= job.sizes.natoms; ++a) {
      // With the option set, the working-basis coefficients are printed as stored; otherwise
      // ATPRTEV merges repeats and divides by the dcn factor.
      if (job.int_options[IntOption::full_basis_print] != 0)
        ATPRTEV0(job, a, true, atom_column(job, C, k, a), orbital_print_threshold);
      else
        ATPRTEV(job, a, true, atom_column(job, C, k, a), orbital_print_threshold);
    }
  }
}

// The name is looked up only for a symmetry index within the table. Otherwise the same format is
// used with two items fewer, and by Fortran rules output ends at the first A left without a value.
void CPRTO(const JobState& job, int k, double occupation, double energy, int symmetry) {
  if (irrep_count(job) >= 2 && symmetry >= 1 && symmetry <= irrep_count(job))
    out().format("(I5,A,F12.6,A,F9.6,A,A)", k, " Orbital Energy ", energy, " Occupation ", occupation,
                 " Symmetry ", irrep_name(job, symmetry));
  else
    out().format("(I5,A,F12.6,A,F9.6,A,A)", k, " Orbital Energy ", energy, " Occupation ", occupation);
}

void CPRTEV(const JobState& job, ConstMatrixView C, int m, int s, std::span<const double> occupations,
            std::span<const double> energies, std::span<const std::int32_t> symmetries) {
  for (int k = s + 1; k <= s + m; ++k) {
    std::size_t i = static_cast<std::size_t>(k - 1);
    CPRTO(job, k, occupations[i], energies[i], symmetries[i]);
    for (int a = 1; a <= job.sizes.natoms; ++a)
      ATPRTEV(job, a, true, atom_column(job, C, k, a), orbital_print_threshold);
  }
}

// Prints count columns of C as a true-basis table, five orbitals to a block. function_atoms is
// caller scratch with room for nbf entries; it receives the 1-based atom number of the working
// functions, even when the condensed form is printed.
void TROUT(const JobState& job, ConstMatrixView C, int count, std::span<std::int32_t> function_atoms) {
  const int nbf = job.sizes.nbf;
  const int ntrue = job.orbital_symmetry_tables.nfbtru;
  std::vector<double> converted = true_basis_copy(job, C, count);
  auto value = [&](int row, int k) {  // 1-based true row, 1-based orbital
    return converted[static_cast<std::size_t>(row - 1) +
                     static_cast<std::size_t>(nbf) * static_cast<std::size_t>(k - 1)];
  };
  AtomFunctions atoms = atom_functions(job);
  for (int a = 1; a <= atoms.natoms; ++a) {
    int offset = atoms.offsets[static_cast<std::size_t>(a - 1)];
    for (int j = 0; j < atoms.counts[static_cast<std::size_t>(a - 1)]; ++j)
      function_atoms[static_cast<std::size_t>(offset) + static_cast<std::size_t>(j)] = a;
  }
  out().list(" ");
  if (condensed_print(job)) {
    double sum = 0;
    // The sum runs over the ntrue true-basis rows, not nbf, because the converted columns hold
    // their result there.
    for (int k = 1; k <= count; ++k)
      for (int l = 1; l <= ntrue; ++l) sum += value(l, k) * value(l, k);
    out().format("(2X,A,F20.10)", "sum of all elements**2 =", sum);
    return;
  }
  std::vector<int> numbers;
  std::vector<double> values;
  for (int first = 1; first <= count; first += 5) {
    // For 12 orbitals the blocks are 1-5, 6-10 and 11-12.
    int last = std::min(count, first + 4);
    out().list(" ");
    numbers.clear();
    values.clear();
    for (int k = first; k <= last; ++k) {
      numbers.push_back(k);
      values.push_back(job.orbital_energies.values(static_cast<std::size_t>(k)));
    }
    // The three line formats all begin their numbers after 21 columns and use fields ten wide
    // (3X,I3,4X against F10.5); changing one prefix means changing the others.
    out().format("(21X,5(3X,I3,4X))", numbers);
    out().format("(2X,'eigenvalues-',7X,5F10.5)", values);
    for (int j = 1; j <= nbf; ++j) {
      int l = job.orbital_symmetry_tables.ifbtru(static_cast<std::size_t>(j));
      if (l <= 0) continue;
      values.clear();
      for (int k = first; k <= last; ++k) values.push_back(value(l, k));
      int atom = function_atoms[static_cast<std::size_t>(j - 1)];
      int type = job.function_atom_map.function_type_code(static_cast<std::size_t>(j));
      std::string_view atom_label =
          atom >= 1 ? job.atom_labels.symbol[static_cast<std::size_t>(atom - 1)].view() : "    ";
      std::string_view label =
          type >= 1 && type <= 165
              ? job.basis_label_tables.labels_1[static_cast<std::size_t>(type - 1)].view()
              : "    ";
      out().format("(2X,I4,1X,A4,1X,A4,5X,5F10.5)", j, atom_label, label, values);
    }
  }
}

namespace {

// Gathers the pairs for GVBORBS, which gets C as a writable view. The two members of pair k lie
// 500 entries apart in the job's arrays, so pair 3 uses entries 3 and 503; orbital numbers go from
// 1-based to 0-based.
void gvb_pair_order(const JobState& job, MatrixView C) {
  std::vector<GvbPair> pairs;
  for (int k = 1; k <= job.gvb_counts.npairs; ++k) {
    auto at = [](int i) { return static_cast<std::size_t>(i); };
    pairs.push_back({job.gvb_pairs.pair_coefficients(at(k)), job.gvb_pairs.pair_coefficients(at(500 + k)),
                     job.gvb_pairs.pair_orbitals(at(k)) - 1, job.gvb_pairs.pair_orbitals(at(500 + k)) - 1});
  }
  GVBORBS(pairs, C);
}

/// Each orbital's header line and its coefficients on the true basis under `values_format`.
void listed_orbitals(const JobState& job, ConstMatrixView C, int occupied, int shown, bool virtuals,
                     std::string_view heading, std::string_view values_format) {
  // PRINTEV passes the text of the value format as the heading, so the listing states the layout
  // of its own numbers.
  out().list(heading);
  std::vector<double> converted = true_basis_copy(job, C, shown);
  const auto nbf = static_cast<std::size_t>(job.sizes.nbf);
  const auto ntrue = static_cast<std::size_t>(job.orbital_symmetry_tables.nfbtru);
  for (int k = 1; k <= shown; ++k) {
    int symmetry = job.orbital_symmetry_tables.imosy(static_cast<std::size_t>(k));
    // Occupied orbitals are all listed; those above are listed only when virtuals are asked for
    // and they have a symmetry index of at least 1.
    if (k > occupied && !(virtuals && symmetry >= 1)) continue;
    CPRTO(job, k, job.orbital_occupations.occupations(static_cast<std::size_t>(k)),
          job.orbital_energies.values(static_cast<std::size_t>(k)), symmetry);
    out().format(values_format,
                 std::span<const double>(converted).subspan(nbf * static_cast<std::size_t>(k - 1), ntrue));
  }
}

// The banner of a print mode: occupied orbitals (modes 2 to 6), occupied and virtual (7 to 11),
// GVB orbitals (12 on).
void print_heading(int mode, std::string_view title) {
  std::string_view part = mode <= 6    ? " Occupied Orbitals- "
                          : mode <= 11 ? " Occupied + virtual Orbitals- "
                                       : " GVB Orbitals (Nonorthogonal)- ";
  out().list(" ***************************************** ");
  out().list();
  out().format("(A,A)", part, title);
  out().list();
  out().list(" ***************************************** ");
}

void gvb_order_lines() {
  out().list(" Order of GVB orbitals here is");
  out().list(" Orbital#/Pair#: 1/1, 2/1, 1/2, 2/2, 1/3, etc.");
}

}  // namespace

// Modes below 2 print nothing. Modes 2 to 6 cover the occupied orbitals, 7 to 11 all of them, and
// 12 to 16 the GVB orbitals. The array is overwritten and must hold nbf times the number of
// columns read; scratch is needed by the TROUT modes, with nbf entries.
void PRINTEV(const JobState& job, int mode, std::string_view title, MatrixView orbitals,
             std::span<std::int32_t> scratch) {
  if (mode < 2) return;
  print_heading(mode, title);

  const auto& counts = job.orbital_counts;
  const int nbf = job.sizes.nbf;
  const int occupied = counts.occupied;
  const int shown = mode >= 7 && mode <= 11 ? counts.total : occupied;
  // Core and open-shell orbitals come before the pairs, and a pair takes two columns. With core 3,
  // open shell 1 and two pairs, the pairs fill orbitals 5 to 8.
  const int pair_start = counts.core + counts.open_shell;
  const int pair_count = 2 * job.gvb_counts.npairs;
  if (nbf > 0 && shown > 0)
    RDSTRIP(
        job, nbf, shown, strip::orbitals, 0,
        std::span<double>(orbitals.data(), static_cast<std::size_t>(nbf) * static_cast<std::size_t>(shown)));
  MatrixView C(orbitals.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(shown),
               static_cast<std::size_t>(nbf));
  // Has to follow the read, since it works on the orbitals now in C, and precede the printing
  // below.
  if (mode >= 12) gvb_pair_order(job, C);
  // The block is clipped to the columns actually read: with 6 columns, 4 before the pairs and 4
  // wanted, 2 remain. It is a view into C, not a copy.
  ConstMatrixView pairs =
      C.block(0, static_cast<std::size_t>(pair_start), static_cast<std::size_t>(nbf),
              static_cast<std::size_t>(std::max(0, std::min(pair_count, shown - pair_start))));

  std::span<const double> occupations(job.orbital_occupations.occupations.values);
  std::span<const double> energies(job.orbital_energies.values.values);
  std::span<const std::int32_t> symmetries(job.orbital_symmetry_tables.imosy.values);
  switch (mode) {
    case 2:
    case 7:
      CPRTEV(job, C, shown, 0, occupations, energies, symmetries);
      break;
    case 12:
      // C is passed whole with a starting offset, so orbitals keep their full numbers. Modes 13
      // and 16 pass the pair block instead, whose columns count from 1; the order lines explain
      // that numbering.
      CPRTEV(job, C, pair_count, pair_start, occupations, energies, symmetries);
      break;
    case 3:
    case 8:
      TROUT(job, C, shown, scratch);
      break;
    case 13:
      gvb_order_lines();
      TROUT(job, pairs, static_cast<int>(pairs.columns()), scratch);
      break;
    case 4:
    case 9:
    case 14:
      listed_orbitals(job, C, occupied, shown, mode == 9, "(4f19.15)", "(4F19.15)");
      break;
    case 5:
    case 10:
    case 15:
      listed_orbitals(job, C, occupied, shown, mode == 10, "(9f8.5)", "(9F8.5)");
      break;
    case 6:
    case 11: {
      std::vector<double> converted = true_basis_copy(job, C, shown);
      OUTMAT(job, title,
             ConstMatrixView(converted.data(), static_cast<std::size_t>(job.orbital_symmetry_tables.nfbtru),
                             static_cast<std::size_t>(shown), static_cast<std::size_t>(nbf)));
      break;
    }
    case 16:
      gvb_order_lines();
      OUTMAT(job, title, pairs);
      break;
    default:
      break;
  }
  out().list();
}

void ZPRINTEV(const JobState& job, int mode, std::string_view title) {
  const std::int64_t nbf = job.sizes.nbf;
  // Modes 7 to 11 get nbf columns although PRINTEV reads counts.total of them, so the total must
  // not exceed nbf.
  const std::int64_t columns = mode >= 7 && mode <= 11 ? nbf : job.orbital_counts.occupied;
  WorkArray<double> orbitals("evslprin", nbf * columns);
  WorkArray<std::int32_t> scratch("evslprin", nbf);
  PRINTEV(job, mode, title,
          MatrixView(orbitals.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(columns)),
          scratch.span());
}

namespace {

/// Elements whose atomic orbitals the atom file describes by symmetry: 3, 4, 11, 12, 19-30,
/// 37-48, 55-80 and 87-103.
bool listed_by_symmetry(int z) {
  return z == 3 || z == 4 || z == 11 || z == 12 || (z >= 19 && z <= 30) || (z >= 37 && z <= 48) ||
         (z >= 55 && z <= 80) || (z >= 87 && z <= 103);
}

}  // namespace

// Writes the atom's occupied orbitals on the true basis to atom.ig, with selected virtual ones in
// some cases. The job must have exactly one atom. The array must hold nbf x nbf values and is left
// holding the converted orbitals.
void PRTOCC(const JobState& job, MatrixView orbitals, int iteration) {
  if (job.sizes.natoms != 1) fatal(" Can only use prtocc for atomic cases");
  const int nbf = job.sizes.nbf;
  const int ntrue = job.orbital_symmetry_tables.nfbtru;
  RDSTRIP(job, nbf, nbf, strip::orbitals, 0,
          std::span<double>(orbitals.data(), static_cast<std::size_t>(nbf) * static_cast<std::size_t>(nbf)));
  MatrixView C(orbitals.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(nbf),
               static_cast<std::size_t>(nbf));
  MATDCN(true_basis_map(job), C);

  OpenOptions options;
  options.file = "atom.ig";
  if (!try_open_unit(70, options).ok()) DIE("Error opening file atom.ig in subr prtocc");
  Unit& file = unit(70);
  const int z = job.atom_geometry.atomic_number(1);
  auto write_orbital = [&](int k) {
    file.format("(I5,F12.6,F12.4)", k, job.orbital_occupations.occupations(static_cast<std::size_t>(k)),
                job.orbital_energies.values(static_cast<std::size_t>(k)));
    file.format("(10F8.4)",
                C.column(static_cast<std::size_t>(k - 1)).subspan(0, static_cast<std::size_t>(ntrue)));
  };
  file.format("(A2,F25.11,' hartrees    iter ',I5)",
              job.zmatrix_state.element_symbols.at(static_cast<std::size_t>(std::clamp(z, 0, 103))).view(),
              job.scf_energies.term1, iteration);
  file.format("(2I5)", ntrue, job.ecp_atom_data.ecp_count_1(1));
  for (int k = 1; k <= job.orbital_counts.occupied; ++k) write_orbital(k);

  const int switch_word = job.hamiltonian_switches.word2;
  const int listed = listed_by_symmetry(z) ? 1 : 0;
  out().list(" PRTOCC ", job.symmetry_control.isymm, switch_word, z, listed);
  // Virtual orbitals are added to the file only when all three conditions hold; the line printed
  // above shows the values that decided it.
  if (job.symmetry_control.isymm == 8 && switch_word == 1 && listed == 1) {
    // The first virtual orbital of each of the symmetry indices 2, 3 and 4 (0 when there is none).
    std::vector<int> symmetries;
    std::vector<int> found(4, 0);
    for (int k = job.orbital_counts.occupied + 1; k <= job.orbital_counts.total; ++k) {
      int symmetry = job.orbital_symmetry_tables.imosy(static_cast<std::size_t>(k));
      symmetries.push_back(symmetry);
      // The test for 0 keeps the lowest-numbered orbital of a symmetry. With 5 occupied and
      // symmetries 1, 3, 3, 2 for orbitals 6 to 9, found becomes 0, 9, 7, 0.
      if (symmetry >= 2 && symmetry <= 4 && found[static_cast<std::size_t>(symmetry - 1)] == 0)
        found[static_cast<std::size_t>(symmetry - 1)] = k;
    }
    out().format("(A,16I5)", " IMOSY ", symmetries);
    out().format("(A,16I5)", " IUSE ", found);
    // Written in symmetry order, not orbital order: 9 before 7 in that case. Entry 0 is never set,
    // so symmetry 1 adds nothing.
    for (int k : found)
      if (k > 0) write_orbital(k);
  }
  file.format("(A)", "****");
}

void ZPRTOCC(const JobState& job, int iteration) {
  const std::int64_t nbf = job.sizes.nbf;
  // nbf is widened to 64 bits before squaring, as 50000 functions already need 2.5e9 elements. At
  // least one element is requested even when nbf is 0.
  WorkArray<double> orbitals("evslprin", std::max<std::int64_t>(nbf * nbf, 1));
  PRTOCC(job, MatrixView(orbitals.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(nbf)),
         iteration);
}

}  // namespace torvex
