/*
 * Reads the $ham section from unit 12 and builds the shell tables, coupling coefficients and
 * Hamiltonian maps of an open-shell wavefunction. KEYHAM1 takes orbital lists and electron counts,
 * and HAMFILL1 derives the number of core orbitals from the molecule's electrons. KEYHAM2 takes
 * the core size and fractional occupations, and HAMFILL2 derives the number of electrons instead.
 * In both layouts a shell's occupation must be set before its coupling with the core, and the fill
 * step must wait until all shells are read. Both paths end in fill_hamiltonians; input that breaks
 * a rule stops the run.
 */
#include "scf/ham_section.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "numerics/single_precision.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

constexpr int input_unit = 12;
constexpr int max_list_length = 150;  // Nread

[[noreturn]] void ham_stop(std::string_view first, std::string_view second) {
  GIVEUP();
  out().list(first);
  out().list(second);
  SPLAT();
}

template <class A, class B>
[[noreturn]] void ham_stop(std::string_view title, std::string_view text, const A& x, const B& y) {
  GIVEUP();
  out().list(title);
  out().list(text, x, y);
  SPLAT();
}

/// Rewinds unit 12 and reads up to the $ham header; f(1), a(1,1), b(1,1) and the orbital shells
/// start afresh.
Unit& open_section(JobState& job, std::string_view style) {
  // The core is doubly occupied: f = 1 gives a = 2 f f = 2 and b = -f f = -1, the rule
  // couple_with_core applies to the other shells.
  job.shell_coupling.f(1) = 1.0;
  job.shell_coupling.a(1, 1) = 2.0;
  job.shell_coupling.b(1, 1) = -1.0;
  // Zero means not yet assigned. KEYHAM1 recognises an orbital listed twice by a nonzero value,
  // HAMFILL1 a gap by a zero.
  for (int i = 1; i <= std::min(job.sizes.nbf, max_gvb_orbitals); ++i) shell_of_orbital(job, i) = 0;
  Unit& u = unit(input_unit);
  // Makes the search independent of where an earlier read left the unit.
  if (u.is_open()) u.rewind();
  std::string line;
  for (;;) {
    if (!u.try_read_line(line).ok())
      ham_stop(" error reading Hamiltonians from .in file", " start of $ham section not found");
    // Only the first four characters count, so the header must start in column 1 and may be longer
    // than the keyword. A shorter line is harmless to substr.
    const std::string_view head = std::string_view(line).substr(0, 4);
    if (head == "$ham" || head == "&ham") break;
  }
  out().list(" reading hamiltonians from .in file");
  out().list(style);
  return u;
}

/// Reads a(2..s, s), then b(2..s, s) with the edit format (or list-directed when it is empty),
/// and mirrors them into row s.
void read_couplings(JobState& job, Unit& u, int s, std::string_view edit, std::string_view routine) {
  // The coupling with the core is not part of the input, so shell s has s - 1 values in each list:
  // for s = 3 they are a(2,3) and a(3,3).
  std::vector<double> a(to_size(s - 1)), b(to_size(s - 1));
  // b is read only when a succeeded. The tables are filled after both, so a failed read does not
  // leave half a row behind.
  const bool ok = edit.empty() ? u.try_read_list(a).ok() && u.try_read_list(b).ok()
                               : u.try_read(edit, a).ok() && u.try_read(edit, b).ok();
  if (!ok) RDERROR(input_unit, routine);
  ShellCoupling& sc = job.shell_coupling;
  for (int j = 2; j <= s; ++j) {
    sc.a(to_size(j), to_size(s)) = sc.a(to_size(s), to_size(j)) = a[to_size(j - 2)];
    sc.b(to_size(j), to_size(s)) = sc.b(to_size(s), to_size(j)) = b[to_size(j - 2)];
  }
}

/// Coupling of shell s with the core shell (f(1) = 1).
void couple_with_core(JobState& job, int s) {
  ShellCoupling& sc = job.shell_coupling;
  // f(s) must already be set. With f = 0.5 the coupling is a = 1 and b = -0.5.
  const double f = sc.f(to_size(s));
  sc.a(to_size(s), 1) = sc.a(1, to_size(s)) = 2.0 * f;
  sc.b(to_size(s), 1) = sc.b(1, to_size(s)) = -f;
}

void print_occupied_shells(const JobState& job) {
  std::vector<std::int32_t> shells;
  for (int i = 1; i <= job.orbital_counts.occupied; ++i) shells.push_back(shell_of_orbital(job, i));
  out().format("(16I5)", shells);
}

/// The electron-count stop of the orbital-list reader: the shells' electrons and the start of the
/// list just read.
[[noreturn]] void shell_electron_stop(const JobState& job, const GvbRun& run,
                                      std::span<const std::int32_t> list) {
  GIVEUP();
  out().list(" error reading wavefunction from .in file");
  out().list(" illegal value for nelshl ");
  const int nshl = job.gvb_shell_tables.nshells;
  // The core's entry is left out, since the section gives no electron count for it.
  out().format("(16I5)", std::span<const std::int32_t>(run.shell_electrons).subspan(1, to_size(nshl - 1)));
  // HAMFILL1 has not yet set open_shell for this section, so the value is held to the list's
  // length before it sizes a span.
  const int shown = std::clamp(job.orbital_counts.open_shell, 0, static_cast<int>(list.size()));
  out().format("(16I5)", list.first(to_size(shown)));
  SPLAT();
}

/// The Hamiltonian maps shared by both styles: Hamiltonian 1 the core, then one per open orbital.
void fill_hamiltonians(JobState& job) {
  GvbShellTables& t = job.gvb_shell_tables;
  const int ncore = job.orbital_counts.core, nocc = job.orbital_counts.occupied;
  // The section's shells must fit the basis: every later step indexes nbf x occupied matrices.
  if (nocc > job.sizes.nbf)
    ham_stop(" error reading Hamiltonians from .in file", " more occupied orbitals than basis functions ",
             nocc, job.sizes.nbf);
  // One Hamiltonian per open orbital plus the core's. With three core orbitals, orbitals 1 to 3
  // belong to Hamiltonian 1, orbital 4 to Hamiltonian 2 and orbital 5 to Hamiltonian 3.
  hamiltonian_count(job) = job.orbital_counts.open_shell + 1;
  for (int i = 1; i <= nocc; ++i) hamiltonian_of_orbital(job, i) = i <= ncore ? 1 : i - ncore + 1;
  t.hamiltonian_orbital_count.values.fill(0);
  for (int i = 1; i <= nocc; ++i) {
    ++t.hamiltonian_orbital_count(to_size(hamiltonian_of_orbital(job, i)));
    // Several Hamiltonians can point to the same shell: a shell of two open orbitals has two,
    // which share its f, a and b.
    shell_of_hamiltonian(job, hamiltonian_of_orbital(job, i)) = shell_of_orbital(job, i);
  }
  // Hamiltonian 1 belongs to the core shell also when there are no core orbitals.
  shell_of_hamiltonian(job, 1) = 1;
  t.first_core_shell = t.first_core_hamiltonian = 1;
  t.first_open_shell = t.first_open_hamiltonian = 2;
}

// Has to run before fill_hamiltonians, which would otherwise count into entries beyond the end of
// the table.
void refuse_hamiltonian_count(int nham) {
  if (nham > max_hamiltonians)
    ham_stop(" error reading Hamiltonians from .in file", " Nham > Mxham ", nham, max_hamiltonians);
}

}  // namespace

void KEYHAM1(JobState& job, GvbRun& run) {
  Unit& u = open_section(job, " Tarmun input style ");
  int nread = 0, inshl = 0;
  if (!u.try_read_list(nread, inshl).ok()) RDERROR(input_unit, "keyham1");
  // inshl counts the shells besides the core. nread is the length of the orbital list that each of
  // them has.
  const int nshl = inshl + 1;
  // Tested before either number sizes a vector or indexes a table.
  if (nshl > max_shells || nread > max_list_length || nread < 0 || inshl < 0) {
    GIVEUP();
    out().list(" error reading Hamiltonians from .in file");
    out().list(" Nread or Inshl too big ", nread, inshl);
    out().list(" Max values are ", max_list_length, max_shells - 1);
    SPLAT();
  }
  GvbShellTables& t = job.gvb_shell_tables;
  t.nshells = nshl;
  run.shell_electrons.fill(0);
  if (nshl > 1) {
    std::vector<std::int32_t> electrons(to_size(nshl - 1));
    if (!u.try_read("(16I5)", electrons).ok()) RDERROR(input_unit, "keyham1");
    // Shifted by one, so that shell s is at index s - 1; index 0, the core, stays 0.
    std::copy(electrons.begin(), electrons.end(), run.shell_electrons.begin() + 1);
  }
  ShellCoupling& sc = job.shell_coupling;
  std::vector<std::int32_t> list(to_size(nread));
  for (int ish = 2; ish <= nshl; ++ish) {
    if (nread > 0 && !u.try_read("(16I5)", list).ok()) RDERROR(input_unit, "keyham1");
    int count = 0;
    for (const int o : list) {
      // A zero ends the list, so a shell with fewer than nread orbitals is padded with zeros.
      if (o == 0) break;
      if (o < 0 || o > max_gvb_orbitals)
        ham_stop(" error reading Hamiltonians from .in file", " illegal value for iorb ");
      // An orbital may belong to one shell only; HAMFILL1 depends on this when it checks for gaps.
      if (shell_of_orbital(job, o) != 0) {
        GIVEUP();
        out().list(" error reading Hamiltonians from .in file");
        out().list(" illegal value for iorb ");
        shell_electron_stop(job, run, list);
      }
      shell_of_orbital(job, o) = ish;
      ++count;
    }
    t.shell_orbital_count(to_size(ish)) = count;
    const int nel = run.shell_electrons[to_size(ish - 1)];
    // An orbital holds at most two electrons. A shell without orbitals therefore passes only with
    // zero electrons.
    if (nel < 0 || nel > 2 * count) shell_electron_stop(job, run, list);
    // The fraction of full occupation: 1 electron in 1 orbital gives 0.5, 3 electrons in 2
    // orbitals give 0.75. An empty shell gets a tiny nonzero value, which also avoids dividing by
    // a count of zero.
    sc.f(to_size(ish)) = nel >= 1 ? static_cast<double>(nel) / (2.0 * count) : 1.0e-12;
    couple_with_core(job, ish);
    read_couplings(job, u, ish, "(5E15.7)", "keyham1");
  }
  HAMFILL1(job, run);
}

void HAMFILL1(JobState& job, const GvbRun& run) {
  GvbShellTables& t = job.gvb_shell_tables;
  OrbitalCounts& c = job.orbital_counts;
  const int nshl = t.nshells;
  int nopen = 0, open_electrons = 0;
  for (int s = 2; s <= nshl; ++s) {
    nopen += t.shell_orbital_count(to_size(s));
    open_electrons += run.shell_electrons[to_size(s - 1)];
  }
  if (nopen > max_hamiltonians) {
    GIVEUP();
    out().list(" Nopen > Mxham ", nopen, max_hamiltonians);
    SPLAT();
  }
  refuse_hamiltonian_count(nopen + 1);
  c.open_shell = nopen;
  const int nelec = job.ham_shell_counts.electron_count;
  // What the open shells do not hold must fill core orbitals in pairs. With 9 electrons and 1
  // open, 8 remain and there are 4 core orbitals; with 10 and 1 the remainder is odd and the run
  // stops.
  const int nclosed = nelec - open_electrons;
  if (nclosed % 2 != 0) {
    GIVEUP();
    Unit& o = out();
    o.format("(A, I4)", " Found odd number of electrons in closed-shell orbitals");
    o.format("(A, I4)", "   ");
    o.format("(A, I4)", "   Number of electrons: ", nelec);
    o.format("(A, I4)", "   Number of closed-shell electrons: ", nclosed);
    o.format("(A, I4)", "   Number of open-shell electrons: ", open_electrons);
    o.format("(A, I4)", "   Molecular charge: ", job.gvb_counts.molecular_charge);
    o.format("(A, I4)", "   Multiplicity: ", multiplicity(job));
    o.format("(A, I4)", "   ");
    o.format("(A, I4)", " Possible causes of this error include incorrect");
    o.format("(A, I4)", " multiplicity (multip), molecular charge (molchg)");
    o.format("(A, I4)", " or missing atoms in the geometry (dangling bonds).");
    SPLAT();
  }
  const int ncore = nclosed / 2;
  // ncore is negative when the open shells claim more electrons than the molecule has.
  if (ncore < 0 || ncore + nopen > max_gvb_orbitals)
    ham_stop(" error reading Hamiltonians from .in file", " core orbital count out of range ", ncore,
             max_gvb_orbitals - nopen);
  c.core = ncore;
  c.occupied = nopen + ncore;
  if (c.occupied == 0) {
    job.zero_integrals_mode = 1;
    c.occupied = 1;
  }
  t.shell_orbital_count(1) = ncore;
  for (int i = 1; i <= ncore; ++i) {
    // The core is always orbitals 1 to ncore, so an open shell that lists one of them conflicts
    // with it.
    if (shell_of_orbital(job, i) != 0) {
      GIVEUP();
      out().list(" Need to have all core orbital contiguous ");
      print_occupied_shells(job);
      SPLAT();
    }
    shell_of_orbital(job, i) = 1;
  }
  // The nopen listed orbitals are distinct, so when this range has no gap none of them lies
  // outside it. With 4 core orbitals and 1 open orbital, the list must name orbital 5.
  for (int i = ncore + 1; i <= c.occupied; ++i) {
    if (shell_of_orbital(job, i) < 2) {
      GIVEUP();
      out().list(" Need to have all open orbital contiguous ");
      print_occupied_shells(job);
      SPLAT();
    }
  }
  fill_hamiltonians(job);
}

void KEYHAM2(JobState& job) {
  Unit& u = open_section(job, " Dovrik input style");
  OrbitalCounts& c = job.orbital_counts;
  GvbShellTables& t = job.gvb_shell_tables;
  ShellCoupling& sc = job.shell_coupling;
  int ncore = 0;
  if (!u.try_read_list(ncore).ok()) RDERROR(input_unit, "keyham2");
  out().list(" Ncore ", ncore);
  if (ncore < 0 || ncore > max_gvb_orbitals)
    ham_stop(" error reading Hamiltonians from .in file", " core orbital count out of range ", ncore,
             max_gvb_orbitals);
  c.core = ncore;
  t.nshells = 1;
  t.shell_orbital_count(1) = ncore;
  for (int i = 1; i <= ncore; ++i) shell_of_orbital(job, i) = 1;
  // Runs on through all shells: orbitals are numbered in the order of the input, directly after
  // the core, so neither gaps nor duplicates can arise.
  int o = ncore;
  for (int jsh = 2;; ++jsh) {
    // Checked before jsh indexes the shell tables.
    if (jsh > max_shells) {
      GIVEUP();
      out().list(" error reading Hamiltonians from .in file");
      out().list(" Too many shells ", jsh);
      out().list(" Max value is ", max_shells);
      SPLAT();
    }
    int norb = 0;
    double f = 0;
    // A failed read here is the normal end of the shell list, whereas one inside a shell's
    // couplings is fatal.
    if (!u.try_read_list(norb, f).ok()) break;
    if (norb < 0 || o + norb > max_gvb_orbitals)
      ham_stop(" error reading Hamiltonians from .in file", " orbital count of shell out of range ", jsh,
               norb);
    t.shell_orbital_count(to_size(jsh)) = norb;
    sc.f(to_size(jsh)) = f;
    out().list(" norbshl(jsh) ", norb);
    out().list(" eff(jsh) ", f);
    for (int k = 0; k < norb; ++k) {
      shell_of_orbital(job, ++o) = jsh;
      out().list(" iorb ", o);
    }
    couple_with_core(job, jsh);
    // The empty format selects list-directed reading, so the values need no fixed columns.
    read_couplings(job, u, jsh, "", "keyham2");
    std::vector<double> row(to_size(jsh - 1));
    for (int i = 2; i <= jsh; ++i) row[to_size(i - 2)] = sc.a(to_size(i), to_size(jsh));
    out().list(" (aj(ish,jsh),ish=2,jsh)");
    out().format("(5E15.7)", row);
    for (int i = 2; i <= jsh; ++i) row[to_size(i - 2)] = sc.b(to_size(i), to_size(jsh));
    out().list(" (bk(ish,jsh),ish=2,jsh)");
    out().format("(5E15.7)", row);
    // Raised only once the shell is complete, so the attempt that ends the list is not counted.
    t.nshells = jsh;
  }
  HAMFILL2(job);
}

void HAMFILL2(JobState& job) {
  GvbShellTables& t = job.gvb_shell_tables;
  OrbitalCounts& c = job.orbital_counts;
  int nopen = 0;
  // A sum of typed fractions can fall just short of an integer. With 4 core orbitals and 3
  // orbitals of f = 0.1666666 it is 8.9999996, which the factor below lifts past 9 before the cut;
  // f = 0.16666 gives 8.99996 and is cut to 8.
  double electrons = 2.0 * c.core;
  for (int s = 2; s <= t.nshells; ++s) {
    const int n = t.shell_orbital_count(to_size(s));
    nopen += n;
    electrons += 2.0 * n * job.shell_coupling.f(to_size(s));
  }
  out().list(" Total number of electrons ", electrons);
  refuse_hamiltonian_count(nopen + 1);
  c.open_shell = nopen;
  c.occupied = nopen + c.core;
  // The count is rounded up by one single-precision unit before it is cut to an integer.
  job.ham_shell_counts.electron_count = static_cast<int>(electrons * widened(1.0000001f));
  if (c.occupied == 0) {
    // No orbital at all: one empty core orbital, as a job without the section has, so that the
    // orbital belongs to a shell.
    job.zero_integrals_mode = 1;
    c.occupied = 1;
    c.core = 1;
    job.gvb_shell_tables.shell_orbital_count(1) = 1;
    shell_of_orbital(job, 1) = 1;
  }
  fill_hamiltonians(job);
}

}  // namespace torvex
