#include "storage/job_state_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <type_traits>

#include "runtime/fatal.hpp"
#include "state/job_state_fields.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"

namespace torvex {
namespace {

using Broken = std::optional<std::string>;

constexpr int max_strip_slots = 10000;      // inxn
constexpr int max_strips_a_matrix = 20;     // strips of one label
constexpr int max_nxn_records = 5000;       // the NxN file's directory
constexpr int max_element = 103;            // the element tables run 0..103
constexpr int checked_component_codes = 9;  // the component tables the one-electron classes use
constexpr int second_set_functions = 10 * max_functions;
constexpr std::int64_t max_work_words = std::int64_t{1} << 28;  // 2 GB of reals: no program needs more
constexpr int page_rows = 128;                                  // rows of a page of the grid's block memory

std::string real_text(double x) {
  std::ostringstream text;
  text << std::setprecision(6) << x;  // as %.6g
  return text.str();
}

std::string n(long long value) {
  return std::to_string(value);
}

std::string of_atom(int a) {
  return " of atom " + n(a);
}

Broken outside(std::string_view what, long long value, long long low, long long high) {
  if (value >= low && value <= high) return {};
  return std::string(what) + " is " + n(value) + ", not " + n(low) + " to " + n(high);
}

/// Functions of a block of l code `code` (its Cartesian components), 0 outside the table.
int components(int code) {
  return code >= 1 && code <= max_derivative_l_code ? code * (code + 1) / 2 : 0;
}

bool is_block_size(int functions) {
  // s, p, sp, d, f, g and the derivative blocks up to i
  static constexpr std::array<int, 8> sizes{1, 3, 4, 6, 10, 15, 21, 28};
  return std::find(sizes.begin(), sizes.end(), functions) != sizes.end();
}

/// The l code of a shell's primitives from its size (an sp shell's s part: 1).
int shell_l_code(int functions) {
  if (functions == 1 || functions == 4) return 1;
  return static_cast<int>(std::lround((std::sqrt(8.0 * functions + 1.0) - 1.0) / 2.0));  // n = c(c+1)/2
}

int atoms(const JobState& job) {
  return job.sizes.natoms;
}

/// The primitive slots of atom a that hold data: the basis ones and those of the derivative sets.
int used_slots(const JobState& job, int a) {
  const BasisIndices& b = job.basis_indices;
  return std::max({b.nash(a), b.nash1(a), b.nash2(a)});
}

/// Atom ranges first + 1 .. first + count inside 0 .. total, ascending and disjoint.
template <std::size_t N, std::size_t M>
Broken function_ranges(const JobState& job, const FixedTable<std::int32_t, N>& count,
                       const FixedTable<std::int32_t, M>& first, int total, std::string_view total_name) {
  int end = 0;
  for (int a = 1; a <= atoms(job); ++a) {
    if (count(a) < 0 || first(a) < end || first(a) > total - count(a))
      return "the functions" + of_atom(a) + ", " + n(first(a) + 1LL) + " to " +
             n(std::int64_t{first(a)} + count(a)) + ", do not follow those of the atom before within " +
             std::string(total_name) + " = " + n(total);
    end = first(a) + count(a);
  }
  return {};
}

// The rules, in the order of the field list.

Broken atom_count(const JobState& job) {
  return outside("natoms", job.sizes.natoms, 0, max_atoms);
}

Broken function_count(const JobState& job) {
  return outside("nbf", job.sizes.nbf, 0, max_functions);
}

Broken derivative_function_counts(const JobState& job) {
  if (Broken b =
          outside("the first derivative basis size", job.sizes.derivative_basis_4, 0, 4LL * max_functions))
    return b;
  return outside("the second derivative basis size", job.sizes.derivative_basis_5, 0, 10LL * max_functions);
}

Broken primitive_exponents(const JobState& job) {
  for (int a = 1; a <= atoms(job); ++a)
    for (int p = 1; p <= used_slots(job, a); ++p) {
      const double z = job.contraction_tables.z(p, a);
      if (!std::isnormal(z) || z <= 0 || z > max_exponent)
        return "exponent " + n(p) + of_atom(a) + " is " + real_text(z) + ", not a positive number up to " +
               real_text(max_exponent);
    }
  return {};
}

Broken primitive_coefficients(const JobState& job) {
  for (int a = 1; a <= atoms(job); ++a)
    for (int p = 1; p <= used_slots(job, a); ++p)
      if (!std::isfinite(job.contraction_tables.coef(p, a)) ||
          !std::isfinite(job.basis_shell_data.rcoef(p, a)))
        return "coefficient " + n(p) + of_atom(a) + " is not a finite number";
  return {};
}

Broken primitive_l_codes(const JobState& job) {
  for (int a = 1; a <= atoms(job); ++a)
    for (int p = 1; p <= used_slots(job, a); ++p) {
      const int high = p <= job.basis_indices.nash(a) ? max_basis_l_code : max_derivative_l_code;
      if (Broken b = outside("the l code of primitive " + n(p) + of_atom(a), job.contraction_tables.l(p, a),
                             1, high))
        return b;
    }
  return {};
}

Broken contraction_links(const JobState& job) {
  for (int a = 1; a <= atoms(job); ++a) {
    const int nash = job.basis_indices.nash(a);
    for (int p = 1; p <= nash; ++p) {
      const long long link = job.shell_derivative_maps.jcont(p, a);  // any stored word, without overflow
      const bool ok = link > 0 ? p + link - 1 <= nash : link < 0 && -link < p;
      if (!ok)
        return "jcont of primitive " + n(p) + of_atom(a) + " is " + n(link) +
               ", outside the atom's primitives";
    }
  }
  return {};
}

Broken primitive_first_functions(const JobState& job) {
  const BasisIndices& b = job.basis_indices;
  for (int a = 1; a <= atoms(job); ++a)
    for (int p = 1; p <= std::max(b.nash(a), b.nash1(a)); ++p) {
      const bool basis = p <= b.nash(a);
      const int low = basis ? b.nast(a) : b.nast1(a);
      const int high = (basis ? b.nast(a) + b.naf(a) : b.nast1(a) + b.naf1(a)) -
                       components(job.contraction_tables.l(p, a));
      if (Broken broken = outside("the first function of primitive " + n(p) + of_atom(a),
                                  job.basis_shell_data.nfsh(p, a), low, high))
        return broken;
    }
  return {};
}

/// The component tables: counts and offsets per l code, and the powers (stored + 1) and
/// normalisation of component c of code L in row c + 153 (L - 1).
Broken cartesian_tables(const JobState& job) {
  constexpr int rows_a_code = 153;
  const ShellSizeTables& sizes = job.shell_size_tables;
  for (int code = 1; code <= checked_component_codes; ++code) {
    const int count = sizes.component_count(code);
    const long long offset = sizes.component_offset(code);
    if (count != code * (code + 1) / 2 || sizes.component_offset(code + 1) != offset + count)
      return "the component table of l code " + n(code) + " does not count its components";
    for (int c = 1; c <= count; ++c) {
      const int row = c + rows_a_code * (code - 1);
      const std::string component = "component " + n(c) + " of l code " + n(code);
      int sum = 0;
      for (int d = 1; d <= 3; ++d) {
        const int power = job.angular_tables.cart_exponents(row, d) - 1;
        if (power < 0 || power >= code) return "power " + n(d) + " of " + component + " is " + n(power);
        sum += power;
      }
      if (sum != code - 1) return "the powers of " + component + " do not add up to its l";
      const double norm = job.angular_tables.cart_norm(c, code);
      if (!std::isnormal(norm)) return "the normalisation of " + component + " is " + real_text(norm);
    }
  }
  return {};
}

Broken basis_functions(const JobState& job) {
  return function_ranges(job, job.basis_indices.naf, job.basis_indices.nast, job.sizes.nbf, "nbf");
}

Broken derivative_functions(const JobState& job) {
  if (Broken b = function_ranges(job, job.basis_indices.naf1, job.basis_indices.nast1,
                                 job.sizes.derivative_basis_4, "the first derivative basis"))
    return b;
  // The second set is rebuilt by the programs that use it; its ranges only have to be sound.
  return function_ranges(job, job.basis_indices.naf2, job.basis_indices.nast2, second_set_functions,
                         "the second derivative set");
}

Broken primitive_counts(const JobState& job) {
  const BasisIndices& b = job.basis_indices;
  for (int a = 1; a <= atoms(job); ++a)
    for (const auto* count : {&b.nash, &b.nash1, &b.nash2})
      if (Broken broken = outside("the primitives" + of_atom(a), (*count)(a), 0, max_atom_values))
        return broken;
  return {};
}

Broken largest_atom_functions(const JobState& job) {
  int largest = 0, largest_derivative = 0;
  for (int a = 1; a <= atoms(job); ++a) {
    largest = std::max(largest, job.basis_indices.naf(a));
    largest_derivative = std::max(largest_derivative, job.basis_indices.naf1(a));
  }
  const DerivativeCounts& d = job.derivative_counts;
  if (Broken b =
          outside("max_atom_functions", d.max_atom_functions, largest, std::max(largest, job.sizes.nbf)))
    return b;
  return outside("max_deriv_functions", d.max_deriv_functions, largest_derivative,
                 std::max(largest_derivative, job.sizes.derivative_basis_4));
}

Broken counts_within_basis(const OrbitalCounts& o, int nbf) {
  if (Broken b = outside("the orbital count", o.total, 0, nbf)) return b;
  if (Broken b = outside("the occupied orbitals", o.occupied, 0, o.total)) return b;
  if (Broken b = outside("the closed-shell orbitals", o.core, 0, o.occupied)) return b;
  if (Broken b = outside("the open-shell orbitals", o.open_shell, 0, o.occupied)) return b;
  if (Broken b = outside("the virtual orbitals", o.virtual_count, 0, o.total)) return b;
  return outside("the kept orbitals", o.kept_orbitals, 0, nbf);
}

Broken orbital_counts(const JobState& job) {
  return counts_within_basis(job.orbital_counts, job.sizes.nbf);
}

// Which steps' terms the saved gradient (entry 78) holds: lmp2gdb, and --finish after it, decide
// from this word whether to add theirs, so it is one of the three steps' marks, and only a job
// with LMP2 tables can hold the LMP2 terms.
Broken gradient_terms(const JobState& job) {
  const int terms = job.carried.gradient_terms;
  if (Broken b = outside("the terms of the saved gradient", terms, 0, 2)) return b;
  if (terms > 0 && job.lmp2_pair_domains.correlated_count < 1)
    return "the terms of the saved gradient is " + n(terms) +
           " (with the LMP2 terms), but the job has no correlated orbitals";
  return {};
}

// Whether dsolv added the solvent forces to the saved gradient: it adds them only at 0.
Broken solvent_forces_added(const JobState& job) {
  return outside("the solvent forces added", job.solvation_state.solvent_forces_added, 0, 1);
}

// The counts that the LMP2 programs and der1a restore over the working ones (HFREAD).
Broken saved_counts(const JobState& job) {
  return counts_within_basis(saved_orbital_counts(job.hf_saved_state), job.sizes.nbf);
}

Broken coordinates(const JobState& job) {
  for (int a = 1; a <= atoms(job); ++a) {
    for (int d = 1; d <= 3; ++d) {
      const double x = job.atom_geometry.xyz(a, d);
      if (!std::isfinite(x) || std::abs(x) > max_coordinate)
        return "coordinate " + n(d) + of_atom(a) + " is " + real_text(x) + ", beyond " +
               real_text(max_coordinate) + " bohr";
    }
    if (!std::isfinite(job.atom_geometry.charge(a)))
      return "the charge" + of_atom(a) + " is not a finite number";
    if (Broken b =
            outside("the atomic number" + of_atom(a), job.atom_geometry.atomic_number(a), 0, max_element))
      return b;
  }
  return {};
}

/// A table of the atom pairs (the distances, their squares) is finite and not negative, zero from
/// an atom to itself and the same both ways round: the near pairs and the screens of the integral
/// builds are read from it one way only and assume its other half.
Broken atom_pair_table(const JobState& job, const FixedTable<double, 200, 200>& table,
                       std::string_view what) {
  const int natoms = atoms(job);
  for (int j = 1; j <= natoms; ++j) {
    for (int i = 1; i <= natoms; ++i) {
      const double x = table(to_size(i), to_size(j));
      if (!std::isfinite(x) || x < 0)
        return std::string(what) + " of atoms " + n(i) + " and " + n(j) + " is " + real_text(x);
      if (i == j && x != 0)
        return std::string(what) + " of atom " + n(i) + " to itself is " + real_text(x) + ", not 0";
    }
  }
  // Far beyond the rounding of one distance computed both ways round.
  constexpr double tolerance = 1e-10;
  for (int j = 1; j <= natoms; ++j) {
    for (int i = j + 1; i <= natoms; ++i) {
      const double x = table(to_size(i), to_size(j)), back = table(to_size(j), to_size(i));
      if (std::abs(x - back) > tolerance * (1 + x))
        return std::string(what) + " of atoms " + n(i) + " and " + n(j) + " is " + real_text(x) +
               ", of atoms " + n(j) + " and " + n(i) + " " + real_text(back);
    }
  }
  return {};
}

Broken atom_distances(const JobState& job) {
  return atom_pair_table(job, job.atom_pair_table.atom_distances, "the distance");
}

Broken atom_squared_distances(const JobState& job) {
  return atom_pair_table(job, job.atom_pair_table.atom_pair_r2, "the squared distance");
}

/// Every atom's kind, by which the two-electron builds find the atom's shells, is one of the job's
/// kinds.
Broken atom_kinds(const JobState& job) {
  const int kinds = job.basis_primitives.kind_count;
  if (Broken b = outside("the number of atom kinds", kinds, atoms(job) > 0 ? 1 : 0, atoms(job))) return b;
  for (int a = 1; a <= atoms(job); ++a)
    if (Broken b = outside("the kind" + of_atom(a), job.basis_primitives.atom_kind(to_size(a)), 1, kinds))
      return b;
  return {};
}

Broken point_charges(const JobState& job) {
  const PointCharges& q = job.point_charges;
  if (Broken b = outside("the number of point charges", q.count, 0, max_point_charges)) return b;
  for (int k = 1; k <= q.count; ++k) {
    for (int d = 0; d < 3; ++d) {
      const double x = q.xyz(to_size(k + d * max_point_charges));
      if (!std::isfinite(x) || std::abs(x) > max_coordinate)
        return "coordinate " + n(d + 1) + " of point charge " + n(k) + " is " + real_text(x);
    }
    if (!std::isfinite(q.charge(k))) return "point charge " + n(k) + " is not a finite number";
  }
  return {};
}

Broken basis_blocks(const JobState& job) {
  const BasisBlockTable& t = job.basis_block_table;
  for (int a = 1; a <= atoms(job); ++a) {
    if (Broken b = outside("the blocks" + of_atom(a), t.ncblk(a), 0, max_atom_blocks)) return b;
    const int nash = job.basis_indices.nash(a);
    for (int k = 1; k <= t.ncblk(a); ++k) {
      const int first = t.block_first(a, k), last = t.block_last(a, k), code = t.block_l1(a, k);
      const std::string block = "block " + n(k) + of_atom(a);
      if (first < 1 || first > last || last > nash)
        return block + " runs over primitives " + n(first) + " to " + n(last) + ", not within 1 to " +
               n(nash);
      if (Broken b = outside("the l code of " + block, code, 1, max_basis_l_code)) return b;
      for (int p = first; p <= last; ++p)
        if (job.contraction_tables.l(p, a) != code)
          return "primitive " + n(p) + of_atom(a) + " differs in l from its " + block;
    }
  }
  return {};
}

Broken shell_blocks(const JobState& job) {
  const ShellTable& t = job.shell_table;
  const BasisIndices& ix = job.basis_indices;
  for (int a = 1; a <= atoms(job); ++a) {
    for (const auto* count : {&t.nsbl, &t.nsbl1, &t.nsbl2})
      if (Broken b = outside("the shells" + of_atom(a), (*count)(a), 0, max_atom_blocks)) return b;
    const int basis = t.nsbl(a);
    // The derivative shells follow the basis shells: a job holds at least its basis shells there.
    if (Broken b = outside("the shells with derivatives" + of_atom(a), t.nsbl1(a), basis, max_atom_blocks))
      return b;
    for (int s = 1; s <= std::max(basis, t.nsbl1(a)); ++s) {
      const std::string shell = "shell " + n(s) + of_atom(a);
      const int functions = t.nblkf(a, s);
      if (!is_block_size(functions)) return shell + " has " + n(functions) + " functions, no shell's count";
      const bool derivative = s > basis;
      if (derivative) {
        if (Broken b = outside("the parent of " + shell, t.mama(a, s), 1, basis)) return b;
      }
      const int first = derivative ? ix.nast1(a) : ix.nast(a);
      const int count = derivative ? ix.naf1(a) : ix.naf(a);
      if (Broken b = outside("the first function of " + shell, t.ifstrt(a, s), first + 1,
                             first + count - functions + 1))
        return b;
      const int low = derivative ? ix.nash(a) + 1 : 1;
      const int high = derivative ? std::max(ix.nash1(a), ix.nash2(a)) : ix.nash(a);
      const long long start = t.icstr2(a, s),
                      end = std::int64_t{t.icend2(a, s)} + (functions == 4 ? t.iskip2(a, s) : 0);
      if (start < low || start > t.icend2(a, s) || end > high)
        return shell + " runs over primitives " + n(start) + " to " + n(end) + ", not within " + n(low) +
               " to " + n(high);
      // Its primitives carry the l of its size (an sp shell: s, then its p part iskip2 later).
      const bool sp = functions == 4;
      for (long long p = start; p <= t.icend2(a, s); ++p) {
        const auto at = [&](long long slot) {
          return job.contraction_tables.l(to_size(static_cast<int>(slot)), a);
        };
        if (at(p) != shell_l_code(functions) || (sp && at(p + t.iskip2(a, s)) != 2))
          return "primitive " + n(p) + of_atom(a) + " differs in l from its " + shell;
      }
    }
    // Then the basis shells lie one after another over the atom's functions: the integral code places
    // a shell's components by its size, its l and its first function together.
    long long next = std::int64_t{ix.nast(a)} + 1;
    for (int s = 1; s <= basis; ++s) {
      if (t.ifstrt(a, s) != next)
        return "shell " + n(s) + of_atom(a) + " starts at function " + n(t.ifstrt(a, s)) + ", not " +
               n(next) + " after the shells before it";
      next += t.nblkf(a, s);
    }
    // ... and cover them all: an atom with functions has shells, whatever nsbl1 says.
    if (basis == 0 && ix.naf(a) > 0)
      return "the shells" + of_atom(a) + " is 0, but the atom has " + n(ix.naf(a)) + " functions";
    if (next != std::int64_t{ix.nast(a)} + ix.naf(a) + 1)
      return "the shells" + of_atom(a) + " end at function " + n(next - 1) + ", not at the atom's last, " +
             n(std::int64_t{ix.nast(a)} + ix.naf(a));
  }
  return {};
}

Broken strip_directory(const JobState& job) {
  const Strips& s = job.strips;
  if (Broken b = outside("nstrip", s.nstrip, 1, max_strips_a_matrix)) return b;
  if (Broken b = outside("mtrip", s.mtrip, 1, max_functions)) return b;
  if (Broken b = outside("nxnlook", s.nxnlook, 0, max_strip_slots)) return b;
  if (Broken b = outside("numnxn", s.numnxn, 0, max_strip_slots)) return b;
  const bool memory = job.int_options[IntOption::strip_memory] != 0;
  for (int label = 1; label <= max_functions; ++label) {
    const int base = s.indnxn(label);
    if (base < 0) continue;
    if (base > s.nxnlook - s.nstrip)
      return "the slots of strip label " + n(label) + " start at " + n(base + 1LL) +
             ", beyond nxnlook = " + n(s.nxnlook);
    if (memory && !strip_label_on_disk(label)) continue;
    for (int k = 1; k <= s.nstrip; ++k)
      if (Broken b = outside("the record of strip label " + n(label), s.inxn(base + k), 0, s.numnxn))
        return b;
  }
  return {};
}

Broken nxn_directory(const JobState& job) {
  const NxnDirectory& d = job.nxn_directory;
  if (Broken b = outside("the NxN records", d.count, 0, max_nxn_records)) return b;
  for (int r = 1; r <= max_nxn_records; ++r)
    if (d.record_of(r) > d.count)
      return "NxN record " + n(r) + " is on file record " + n(d.record_of(r)) + ", beyond " + n(d.count);
  return {};
}

/// The work sizes the job sets: a page of the grid's block memory (page_rows x page_width reals)
/// and the words of one overlap and kinetic batch. A value of 0 or below takes the smallest size.
Broken work_sizes(const JobState& job) {
  const IntegralFlags& f = job.integral_flags;
  if (std::int64_t{page_rows} * f.page_width > max_work_words)
    return "the page width is " + n(f.page_width) + ", more than " + n(max_work_words / page_rows) +
           " columns of " + n(page_rows) + " reals";
  if (f.olke_memory_words > max_work_words)
    return "the overlap batch memory is " + n(f.olke_memory_words) + " words, more than " + n(max_work_words);
  return {};
}

// The LMP2 tables, which the stand-in's LMP2 step fills and the LMP2 programs read; a job without
// correlated orbitals has nothing in them to check.

/// Correlated orbitals and the domain tables' sizes (their limits are the tables' own dimensions).
constexpr int lmp2_orbital_slots = static_cast<int>(decltype(Lmp2VirtualSets::virt_count)::rows);
constexpr int lmp2_domain_slots = static_cast<int>(decltype(Lmp2VirtualSets::virt_members)::columns);

Broken lmp2_correlated_count(const JobState& job) {
  return outside("the correlated orbitals", job.lmp2_pair_domains.correlated_count, 0, lmp2_orbital_slots);
}

Broken lmp2_occupied_offset(const JobState& job) {
  const int nc = job.lmp2_pair_domains.correlated_count;
  if (nc == 0) return {};
  return outside("the occupied offset", job.lmp2_controls.occupied_offset, 0,
                 std::int64_t{job.orbital_counts.occupied} - nc);
}

Broken lmp2_sizes(const JobState& job) {
  if (job.lmp2_pair_domains.correlated_count == 0) return {};
  const Lmp2Sizes& z = job.lmp2_sizes;
  if (Broken b = outside("the projected functions", z.projected_virtual_count, job.sizes.nbf, job.sizes.nbf))
    return b;
  if (Broken b = outside("the pair record length", z.pair_record_length, 1, std::numeric_limits<int>::max()))
    return b;
  return outside("the largest pair domain", z.max_domain_size, 0, lmp2_domain_slots);
}

Broken lmp2_domains(const JobState& job) {
  const Lmp2VirtualSets& d = job.lmp2_virtual_sets;
  for (int i = 1; i <= job.lmp2_pair_domains.correlated_count; ++i) {
    const std::string orbital = " of correlated orbital " + n(i);
    if (Broken b = outside("the domain size" + orbital, d.virt_count(to_size(i)), 0, lmp2_domain_slots))
      return b;
    for (int m = 1; m <= d.virt_count(to_size(i)); ++m) {
      const int member = d.virt_members(to_size(i), to_size(m));
      if (Broken b = outside("domain member " + n(m) + orbital, member, 1, job.sizes.nbf)) return b;
      if (Broken b = outside("the atom of projected function " + n(member), d.virt_atom(to_size(member)), 1,
                             atoms(job)))
        return b;
    }
  }
  return {};
}

Broken lmp2_orbitals(const JobState& job) {
  const int nc = job.lmp2_pair_domains.correlated_count;
  for (int i = 1; i <= nc; ++i)
    if (Broken b = outside("the orbital of correlated position " + n(i),
                           job.lmp2_pair_domains.corr_orbitals(to_size(i)), 1, nc))
      return b;
  return {};
}

Broken lmp2_record_bases(const JobState& job) {
  for (int i = 1; i <= job.lmp2_pair_domains.correlated_count; ++i)
    if (Broken b = outside("the pair records before correlated orbital " + n(i),
                           job.lmp2_orbital_map.record_base(to_size(i)), 0, std::numeric_limits<int>::max()))
      return b;
  return {};
}

constexpr std::array<JobStateRule, 33> rules{{
    {"3", "natoms", atom_count},
    {"4", "nbf", function_count},
    {"4", "derivative basis sizes", derivative_function_counts},
    {"53", "nash, nash1, nash2", primitive_counts},
    {"11", "exponents", primitive_exponents},
    {"12", "coefficients", primitive_coefficients},
    {"13", "l", primitive_l_codes},
    {"17", "jcont", contraction_links},
    {"49", "component tables", cartesian_tables},
    {"52", "naf, nast", basis_functions},
    {"52", "naf1, nast1, naf2, nast2", derivative_functions},
    {"18", "nfsh", primitive_first_functions},
    {"55", "max_atom_functions", largest_atom_functions},
    {"37", "orbital counts", orbital_counts},
    {"60", "atoms", coordinates},
    {"M1", "atom_distances", atom_distances},
    {"M2", "atom_pair_r2", atom_squared_distances},
    {"21", "atom_kind, kind_count", atom_kinds},
    {"28", "gradient_terms", gradient_terms},
    {"111", "solvent_forces_added", solvent_forces_added},
    {"120", "point charges", point_charges},
    {"96", "ncblk, block_first, block_last, block_l1", basis_blocks},
    {"97", "nsbl, nblkf, ifstrt, mama, icstr2, icend2", shell_blocks},
    {"104", "strip directory", strip_directory},
    {"105", "NxN directory", nxn_directory},
    {"148", "page_width, olke_memory_words", work_sizes},
    {"189", "saved orbital counts", saved_counts},
    {"197", "correlated_count", lmp2_correlated_count},
    {"193", "occupied_offset", lmp2_occupied_offset},
    {"190", "projected_virtual_count, pair_record_length, max_domain_size", lmp2_sizes},
    {"191", "virt_count, virt_members, virt_atom", lmp2_domains},
    {"197", "corr_orbitals", lmp2_orbitals},
    {"196", "record_base", lmp2_record_bases},
}};

bool all_finite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

/// Walks the field list and keeps the first entry that holds a real that is not finite.
class NonFiniteFinder {
 public:
  void entry(std::string_view label) { label_ = label; }
  template <class... Items>
  void record(const Items&... items) {
    (look(items), ...);
  }
  template <class Table>
  void nbf_record(int, const Table& table) {
    look(table);
  }
  template <class Table>
  void per_atom(int, const Table& table) {
    look(table);
  }
  template <class Table>
  void block_columns(int, const Table& table) {
    look(table);
  }
  template <class Table>
  void atom_matrix(int, const Table& table) {
    look(table);
  }
  const std::string& found() const { return found_; }

 private:
  template <class T>
  void look(const T& item) {
    if constexpr (std::is_same_v<T, double>) {
      note(all_finite(std::span<const double>(&item, 1)));
    } else if constexpr (requires { item.values; }) {
      if constexpr (std::is_same_v<typename std::decay_t<decltype(item.values)>::value_type, double>)
        note(all_finite(std::span<const double>(item.values.data(), item.values.size())));
    }
  }
  void note(bool finite) {
    if (finite || !found_.empty()) return;
    found_ = std::string(label_);
  }
  std::string_view label_;
  std::string found_;
};

}  // namespace

void check_job_state_finite(const JobState& job) {
  NonFiniteFinder finder;
  visit_job_state_main(job, finder);
  if (job.symmetry_control.isymm > 0) visit_job_state_symmetry(job, finder);
  if (!finder.found().empty())
    fatal(" job state: entry ", finder.found(), " holds a number that is not finite; the state is not saved");
}

std::span<const JobStateRule> job_state_rules() {
  return rules;
}

std::optional<std::string> first_broken_job_state_rule(const JobState& job) {
  for (const JobStateRule& rule : job_state_rules())
    if (Broken what = rule.broken(job)) return " job state: entry " + std::string(rule.entry) + ", " + *what;
  return {};
}

void check_job_state(const JobState& job) {
  if (std::optional<std::string> line = first_broken_job_state_rule(job)) fatal(*line);
}

}  // namespace torvex
