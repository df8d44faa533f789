/*
 * Works out how many orbitals of a job are core, open or paired, maps orbitals to shells and
 * Hamiltonians, and fills the factors f and the coefficients a and b of the shells. SETHAMS drives
 * this in a fixed order, and GVBINIT, SHELLINIT and FABINIT each read what earlier steps left in
 * the job. FABINIT and AB_CALC find shell numbers by counting, so they must walk core, open shells
 * and pairs in the order SHELLINIT placed them. Kinds 3 and 5 take KEYHAM2 and KEYHAM1 instead,
 * and a high-spin open shell may end with a two-Hamiltonian scheme that replaces the tables.
 */
#include "scf/open_shell_setup.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "scf/ham_section.hpp"
#include "scf/wavefunction_summary.hpp"

namespace torvex {

namespace {

int kind_of(const JobState& job) {
  return job.hamiltonian_switches.hamiltonian_kind;
}
bool is_kind(const JobState& job, HamiltonianKind k) {
  return kind_of(job) == static_cast<int>(k);
}

/// A value of an element table given as (last atomic number of a range, value), ranges ascending.
struct ElementRange {
  // Inclusive, so a range runs from the previous entry's last_z + 1 up to this one.
  int last_z;
  int value;
};
// The first range that ends at or above z wins, which is why the entries must ascend. For z = 8
// the open-average tables give 4 closed-shell electrons (range up to 9) and 3 averaged orbitals. A
// z past the last range gives 0.
int element_value(std::span<const ElementRange> table, int z) {
  for (const ElementRange& r : table)
    if (z <= r.last_z) return r.value;
  return 0;
}

// Closed-shell electrons and averaged orbitals of a single atom, kinds 1 and 4.
constexpr ElementRange open_average_closed[] = {{1, 0},   {3, 2},   {9, 4},   {11, 10}, {17, 12}, {19, 18},
                                                {29, 20}, {35, 30}, {37, 36}, {47, 38}, {53, 48}, {55, 54},
                                                {71, 56}, {79, 70}, {85, 80}, {87, 86}, {103, 88}};
// A 0 here marks an atom with no open subshell to average, for example z = 10, and makes
// count_orbitals fall back to kind 0.
constexpr ElementRange open_average_orbitals[] = {
    {1, 1},  {2, 0},  {3, 1},  {4, 0},  {9, 3},  {10, 0}, {11, 1}, {12, 0}, {17, 3},
    {18, 0}, {19, 1}, {20, 0}, {29, 5}, {30, 0}, {35, 3}, {36, 0}, {37, 1}, {38, 0},
    {47, 5}, {48, 0}, {53, 3}, {54, 0}, {55, 1}, {56, 0}, {57, 5}, {71, 7}, {79, 5},
    {80, 0}, {85, 3}, {86, 0}, {87, 1}, {88, 0}, {89, 5}, {103, 7}};
constexpr ElementRange valence_average_closed[] = {{1, 0},   {9, 2},   {17, 10},  {29, 18},
                                                   {35, 28}, {47, 36}, {53, 46},  {70, 54},
                                                   {79, 68}, {85, 78}, {102, 86}, {103, 100}};
// The counts cover all averaged subshells together and SETXNELL splits them again: 4 is s and p, 9
// is s, p and d. For z = 6 there are 2 closed-shell electrons and 4 orbitals, which leaves 4
// electrons to spread.
constexpr ElementRange valence_average_orbitals[] = {{1, 1},  {2, 0},  {9, 4},  {10, 0}, {17, 4},   {18, 0},
                                                     {20, 4}, {29, 9}, {35, 4}, {36, 0}, {38, 4},   {47, 9},
                                                     {53, 4}, {54, 0}, {56, 4}, {57, 9}, {70, 16},  {79, 9},
                                                     {85, 4}, {86, 0}, {88, 4}, {89, 9}, {102, 16}, {103, 9}};

// Reached from count_orbitals when the electrons left for the core cannot be paired. Ten electrons
// with multiplicity 2, for instance, leave 9 after the one open-shell electron.
void odd_closed_shell_stop(const JobState& job, int nclosed, int nopen, int ngvb) {
  GIVEUP();
  Unit& o = out();
  o.format("(A, I4)", " Odd number of electrons in closed-shell orbitals");
  o.format("(A, I4)", " ");
  o.format("(A, I4)", "   Total number of electrons: ", job.ham_shell_counts.electron_count);
  o.format("(A, I4)", "   Number of closed-shell electrons: ", nclosed);
  o.format("(A, I4)", "   Number of open-shell electrons: ", nopen);
  o.format("(A, I4)", "   Number of GVB pair electrons: ", ngvb);
  o.format("(A, I4)", " ");
  o.format("(A, I4)", "   Multiplicity: ", multiplicity(job));
  o.format("(A, I4)", "   Molecular charge: ", job.gvb_counts.molecular_charge);
  o.format("(A, I4)", " ");
  o.format("(A, I4)", " Please check the input file for incorrect spin multiplicity");
  o.format("(A, I4)", " (multip), incorrect molecular charge (molchg), or missing ");
  o.format("(A, I4)", " atoms in the geometry.");
  SPLAT();
}

void two_line_stop(std::string_view first, std::string_view second) {
  GIVEUP();
  out().list(first);
  out().list(second);
  SPLAT();
}

/// The limits of the tables, tested before SHELLINIT, FABINIT and AB_CALC write them: every open
/// orbital and pair orbital has a shell and a Hamiltonian of its own at most.
void refuse_oversized(const JobState& job) {
  const OrbitalCounts& c = job.orbital_counts;
  const int npair = job.gvb_counts.npairs;
  // The extra one belongs to the core, which keeps Hamiltonian 1 even without orbitals. Two pairs
  // and one open orbital give 4 + 1 + 1 = 6.
  const int nham = c.gvb + c.open_shell + 1;
  if (npair > max_gvb_pairs) {
    GIVEUP();
    out().list(" too many gvb pairs ", npair, max_gvb_pairs);
    SPLAT();
  }
  // One test bounds both tables: a new shell is opened only together with at least one new
  // Hamiltonian, so the shells never outnumber the Hamiltonians.
  if (nham > max_hamiltonians) {
    GIVEUP();
    out().list(" too many shells or hamiltonians ", nham, max_hamiltonians);
    SPLAT();
  }
  if (c.occupied > max_gvb_orbitals) {
    GIVEUP();
    out().list(" too many occupied orbitals ", c.occupied, max_gvb_orbitals);
    SPLAT();
  }
}

/// Where the shell tables have got to: the last shell, Hamiltonian and orbital placed so far.
struct ShellCursor {
  int shell = 1;
  int hamiltonian = 1;
  int orbitals = 0;

  /// Gives orbital `o` the next Hamiltonian, in shell `in_shell`.
  void place(JobState& job, int o, int in_shell) {
    ++orbitals;
    ++hamiltonian;
    shell_of_orbital(job, o) = in_shell;
    hamiltonian_of_orbital(job, o) = hamiltonian;
    shell_of_hamiltonian(job, hamiltonian) = in_shell;
  }
  // Relies on the orbitals placed so far being exactly 1 to `orbitals`, which holds for the core
  // and the open shells, both placed before the pairs.
  void place_next(JobState& job, int in_shell) { place(job, orbitals + 1, in_shell); }
};

/// The two-Hamiltonian open-shell scheme: the core and one open shell, with fixed coefficients.
void two_hamiltonian_scheme(JobState& job) {
  HAMPRE(job);
  GvbShellTables& t = job.gvb_shell_tables;
  ShellCoupling& sc = job.shell_coupling;
  hamiltonian_count(job) = 2;
  t.nshells = 2;
  sc.f(1) = 1.0;
  sc.f(2) = 0.5;
  t.first_core_shell = t.first_core_hamiltonian = 1;
  t.first_open_shell = t.first_open_hamiltonian = 2;
  t.first_pair_shell = t.first_pair_hamiltonian = 0;
  // These do not follow the 2 f f and -f f rule of AB_CALC, and a is not symmetric: a(1,2) is 1.0
  // but a(2,1) is 0.5. The first index is the shell whose operator is built, the second the shell
  // of the density, so the indices must not be swapped.
  sc.a(1, 1) = 1.0;
  sc.a(1, 2) = 1.0;
  sc.a(2, 1) = 0.5;
  sc.a(2, 2) = 0.5;
  sc.b(1, 1) = -0.5;
  sc.b(1, 2) = -0.5;
  sc.b(2, 1) = -0.5;
  sc.b(2, 2) = 0.0;
  const int ncore = job.orbital_counts.core;
  for (int i = 1; i <= job.orbital_counts.occupied; ++i) {
    const int s = i <= ncore ? 1 : 2;
    shell_of_orbital(job, i) = s;
    hamiltonian_of_orbital(job, i) = s;
  }
  shell_of_hamiltonian(job, 1) = 1;
  shell_of_hamiltonian(job, 2) = 2;
  t.shell_orbital_count(1) = t.hamiltonian_orbital_count(1) = ncore;
  t.shell_orbital_count(2) = t.hamiltonian_orbital_count(2) = job.orbital_counts.open_shell;
}

/// Convergence method 0 becomes 3 and 1 becomes 4 (the GVB converger instead of the plain one).
void switch_to_gvb_converger(JobState& job) {
  // Methods 3 and 4 match neither test, so a second call changes nothing. SETHAMS depends on this
  // when a job has both pairs and open shells.
  int& method = job.scf_sizes.convergence_method;
  if (method == 0)
    method = 3;
  else if (method == 1)
    method = 4;
}

/// The core, open-shell and GVB orbital counts of Hamiltonian kinds 0, 1, 2 and 4, from the
/// electron count, the multiplicity and the pairs; kinds 1 and 4 may fall back to kind 0.
void count_orbitals(JobState& job) {
  OrbitalCounts& c = job.orbital_counts;
  HamShellCounts& e = job.ham_shell_counts;
  const int nelec = e.electron_count;
  const int npair = job.gvb_counts.npairs;
  // Only the first atom is looked at. That is enough because HAMCHK has already refused kinds 1
  // and 4 for more than one atom.
  const int z = job.atom_geometry.atomic_number(1);
  const int core_electrons = job.ecp_atom_data.ecp_count_2(1);
  // A reference into the job: setting it to 0 below changes the kind that SHELLINIT, FABINIT and
  // AB_CALC see later, while the switch stays in the case it entered.
  int& kind = job.hamiltonian_switches.hamiltonian_kind;
  auto closed_from = [&](int nclosed) {
    if (nclosed % 2 != 0) odd_closed_shell_stop(job, nclosed, c.open_shell, c.gvb);
    c.core = nclosed / 2;
  };
  switch (static_cast<HamiltonianKind>(kind)) {
    case HamiltonianKind::standard:
      // Each pair puts one electron in each spin. With 16 electrons, multiplicity 3 and no pairs
      // there are 2 open orbitals, 14 closed-shell electrons and 7 core orbitals, so alpha is 9
      // and beta 7.
      c.open_shell = multiplicity(job) - 1;
      closed_from(nelec - c.gvb - c.open_shell);
      e.alpha_count = npair + c.core + c.open_shell;
      e.beta_count = npair + c.core;
      break;
    case HamiltonianKind::atom_open_average: {
      e.averaged_orbitals = element_value(open_average_orbitals, z);
      if (e.averaged_orbitals == 0) kind = 0;
      closed_from(element_value(open_average_closed, z) - core_electrons);
      // r is what the open subshell holds and x the part beyond one electron per orbital, which
      // has to go in as beta. With 8 electrons at z = 8, core is 2, r is 4 and x is 1, so beta is
      // 3 and alpha 5.
      const int r = nelec - 2 * c.core;
      const int x = std::max(r - e.averaged_orbitals, 0);
      e.beta_count = c.core + x;
      e.alpha_count = c.core + r - x;
      c.open_shell = e.averaged_orbitals;
      break;
    }
    case HamiltonianKind::open_singlet:
      c.open_shell = 2;
      // The two open electrons have opposite spins, so each spin gets one on top of the core: 8
      // electrons give 3 core orbitals and 4 of each spin.
      closed_from(nelec - 2);
      e.alpha_count = e.beta_count = c.core + 1;
      break;
    case HamiltonianKind::atom_valence_average:
      closed_from(element_value(valence_average_closed, z) - core_electrons);
      e.averaged_orbitals = element_value(valence_average_orbitals, z);
      if (e.averaged_orbitals == 0) kind = 0;
      // No spin split is made for this kind. The electrons of the averaged subshells are found
      // later as electron_count - 2 * core.
      e.alpha_count = e.beta_count = 0;
      c.open_shell = e.averaged_orbitals;
      break;
    default:
      break;
  }
}

// The two-Hamiltonian scheme of a high-spin open shell: taken when the input asks for it, the
// state is not a singlet, the Hamiltonian kind is not 2, 3 or 5, there are no GVB pairs and option
// two_hamiltonian_off is not 229. A DFT open shell needs it.
void choose_two_hamiltonian_scheme(JobState& job) {
  // Cleared first, so that a value from an earlier setup does not survive when the conditions
  // below fail.
  job.hamiltonian_switches.iurohf = 0;
  const int kind = kind_of(job);
  if (job.scf_sizes.iurohf_input > 0 && multiplicity(job) > 1 && kind != 2 && kind != 3 && kind != 5 &&
      job.gvb_counts.npairs == 0 && !holds_own_number(job.int_options, IntOption::two_hamiltonian_off)) {
    job.hamiltonian_switches.iurohf = job.scf_sizes.iurohf_input;
    two_hamiltonian_scheme(job);
  }
  if (job.print_levels[PrintLevel::open_shell_scheme] > 1)
    out().list(" iurohf ", job.hamiltonian_switches.iurohf);
  if (multiplicity(job) > 1 && job.job_flags.dft != 0 && job.hamiltonian_switches.iurohf == 0) {
    GIVEUP();
    out().list(" Can't do idft<>0 and irohf=0");
    SPLAT();
  }
}

}  // namespace

// HAMPRE must come before SHELLINIT, which only increments the orbital counts per shell, and
// HAMCHK before the counting, which trusts its limits on atoms and multiplicity.
void SETHAMS(JobState& job, GvbRun& run, int iprint) {
  OrbitalCounts& c = job.orbital_counts;
  HamShellCounts& e = job.ham_shell_counts;
  const int npair = job.gvb_counts.npairs;
  c.gvb = 2 * npair;

  int nelec = 0;
  // Atoms whose second table entry is not positive add no electrons. The charge is then
  // subtracted, so 10 electrons with charge +1 become 9.
  for (int a = 1; a <= job.sizes.natoms; ++a)
    if (job.atom_table.table(to_size(a), 2) > 0) nelec += job.atom_geometry.electron_count(to_size(a));
  e.electron_count = nelec - job.gvb_counts.molecular_charge;

  HAMPRE(job);
  HAMCHK(job);
  if (is_kind(job, HamiltonianKind::ham_sequential)) {
    KEYHAM2(job);
  } else if (is_kind(job, HamiltonianKind::ham_orbital_lists)) {
    KEYHAM1(job, run);
  } else {
    count_orbitals(job);
  }

  if (!is_kind(job, HamiltonianKind::ham_sequential) && !is_kind(job, HamiltonianKind::ham_orbital_lists)) {
    hamiltonian_count(job) = c.gvb + c.open_shell + 1;
    c.occupied = c.open_shell + c.core + c.gvb;
    // A job without electrons, such as a bare proton, still gets one core orbital, so that the
    // maps and every loop over occupied orbitals have something to work on.
    if (c.occupied == 0) {
      job.zero_integrals_mode = 1;
      c.occupied = 1;
      c.core = 1;
    }
    refuse_oversized(job);
    // SHELLINIT looks up the pair orbitals that GVBINIT numbers here, and FABINIT needs the shells
    // that SHELLINIT lays out, so these three calls cannot change places.
    if (npair > 0) GVBINIT(job, run);
    SHELLINIT(job);
    FABINIT(job);
  }

  // Has to run after FABINIT, whose coefficients it may overwrite, and before the occupations
  // below, which are read through the final shell map.
  choose_two_hamiltonian_scheme(job);
  // Everything is zeroed first, so orbitals above the occupied ones hold 0 and not a value of an
  // earlier setup.
  std::fill(job.orbital_occupations.occupations.values.begin(),
            job.orbital_occupations.occupations.values.end(), 0.0);
  for (int i = 1; i <= c.occupied; ++i)
    job.orbital_occupations.occupations(to_size(i)) = job.shell_coupling.f(to_size(shell_of_orbital(job, i)));
  c.virtual_count = c.total - c.occupied;

  if (job.print_levels[PrintLevel::open_shell] > 1 || iprint > 0) {
    ORBOUT(job, out());
    HAMOUT(job, run, iprint);
  }

  // The electrons plus one more for each open orbital, halved. With reported_4 at 0, 16 electrons
  // and 2 open orbitals give 9, that is 7 core and 2 open.
  const int n = (2 * job.gvb_counts.reported_4 + e.electron_count + c.open_shell) / 2;
  if (n > max_occupied_orbitals) {
    GIVEUP();
    out().list(" too many occupied orbitals ", n, max_occupied_orbitals);
    SPLAT();
  }
  if (job.symmetry_control.isymm > 2 && c.gvb > 0)
    two_line_stop(" symmetry not yet compatible with open shells", " set isymm=0, 1, or 2 and restart");

  if (npair > 0) switch_to_gvb_converger(job);
  if (c.open_shell > 0 && job.hamiltonian_switches.iurohf == 0) switch_to_gvb_converger(job);
}

void HAMPRE(JobState& job) {
  GvbShellTables& t = job.gvb_shell_tables;
  // Bounded by both the basis size and the table size, as a basis may have more functions than the
  // maps have places.
  for (int i = 1; i <= std::min(job.sizes.nbf, max_gvb_orbitals); ++i) {
    shell_of_orbital(job, i) = 0;
    hamiltonian_of_orbital(job, i) = 0;
  }
  t.shell_of_orbital.values.fill(0);
  t.shell_orbital_count.values.fill(0);
  t.hamiltonian_orbital_count.values.fill(0);
  t.first_core_shell = t.first_open_shell = t.first_pair_shell = 0;
  t.first_core_hamiltonian = t.first_open_hamiltonian = t.first_pair_hamiltonian = 0;
  // The values AB_CALC would give for a lone shell with f = 1: a = 2 * 1 * 1 and b = -1 * 1.
  job.shell_coupling.f(1) = 1.0;
  job.shell_coupling.a(1, 1) = 2.0;
  job.shell_coupling.b(1, 1) = -1.0;
}

// Changes nothing in the job. Kind 0 passes without a test, and for kinds 3 and 5 a multiplicity
// other than 1 brings just a warning, not a stop.
void HAMCHK(const JobState& job) {
  const int kind = kind_of(job);
  const int npair = job.gvb_counts.npairs;
  const int multip = multiplicity(job);
  if (kind == 1 || kind == 4) {
    if (job.sizes.natoms != 1)
      two_line_stop(" Can only do Average Hamiltonian ", " for single atom at this point");
    if (npair != 0) two_line_stop(" Can not do Average Hamiltonian ", " with GVB orbitals present ");
    if (multip != 1) two_line_stop(" Can do Average Hamiltonian ", " with singlet only, e.i., multip=1");
  } else if (kind == 2) {
    if (npair != 0)
      two_line_stop(" Can not do Open shell singlet Hamiltonian ", " with GVB orbitals present ");
    if (multip != 1)
      two_line_stop(" Can do Open shell singlet Hamiltonian ", " with singlet only, e.i., multip=1");
  } else if (kind == 3 || kind == 5) {
    if (npair != 0) two_line_stop(" Can not do user defined Hamiltonian ", " with GVB orbitals present ");
    if (multip != 1) out().list(" warning : multiplet info ignored");
  }
}

// Needs the final core and open-shell counts, since the pairs are numbered right after them. With
// 3 core orbitals, 1 open and 2 pairs, the first orbitals are 5 and 6 and the second ones 7 and 8,
// so pair 1 is orbitals 5 and 7.
void GVBINIT(JobState& job, GvbRun& run) {
  const int npair = job.gvb_counts.npairs;
  const int first = job.orbital_counts.core + job.orbital_counts.open_shell;
  int ngvb = 0;
  for (int k = 1; k <= npair; ++k) {
    job.gvb_pairs.pair_orbital_count(to_size(k)) = 2;
    run.pair_lowering[to_size(k - 1)] = 0.0;
    ngvb += 2;
    pair_orbital(job, k, 1) = first + k;
    pair_orbital(job, k, 2) = first + npair + k;
  }
  job.orbital_counts.gvb = ngvb;
}

namespace {

/// The core orbitals share shell 1 and Hamiltonian 1; both are the core's also when it is empty,
/// as the operator builder and the rotation code index f, a and b by the shell of every
/// Hamiltonian.
ShellCursor place_core(JobState& job) {
  const int core = job.orbital_counts.core;
  job.gvb_shell_tables.first_core_shell = 1;
  job.gvb_shell_tables.first_core_hamiltonian = 1;
  for (int o = 1; o <= core; ++o) {
    shell_of_orbital(job, o) = 1;
    hamiltonian_of_orbital(job, o) = 1;
  }
  shell_of_hamiltonian(job, 1) = 1;
  return ShellCursor{.shell = 1, .hamiltonian = 1, .orbitals = std::max(core, 0)};
}

/// The open shells of the job's Hamiltonian kind: one shared shell (kinds 0 and 1), a shell for
/// each open orbital (kind 2), or a shell for each averaged l (kind 4), every orbital with its own
/// Hamiltonian.
void place_open_shells(JobState& job, ShellCursor& at) {
  GvbShellTables& t = job.gvb_shell_tables;
  const OrbitalCounts& c = job.orbital_counts;
  const int kind = kind_of(job);
  if ((kind == 0 || kind == 1) && c.open_shell > 0) {
    at.shell = 2;
    t.first_open_shell = t.first_open_hamiltonian = 2;
    // All open orbitals share shell 2 but step the Hamiltonian: two of them get Hamiltonians 2 and
    // 3.
    for (int k = 0; k < c.open_shell; ++k) at.place_next(job, 2);
  }
  if (kind == 2) {
    t.first_open_shell = at.shell + 1;
    t.first_open_hamiltonian = at.hamiltonian + 1;
    for (int k = 0; k < c.open_shell; ++k) at.place_next(job, ++at.shell);
  }
  if (kind == 4) {
    t.first_open_shell = at.shell + 1;
    t.first_open_hamiltonian = at.hamiltonian + 1;
    // FABINIT and AB_CALC call SETXNELL with the same arguments and skip the same empty groups;
    // otherwise their shell numbers would drift from the ones given here. Four averaged orbitals
    // with 4 electrons give x = 1, 3, 0, 0: shell 2 with one orbital, then shell 3 with three.
    const auto x =
        SETXNELL(job.ham_shell_counts.averaged_orbitals, job.ham_shell_counts.electron_count - 2 * c.core);
    for (int l = 1; l <= 4; ++l) {
      if (x[to_size(l - 1)] <= 0) continue;
      ++at.shell;
      for (int m = 0; m < 2 * l - 1; ++m) at.place_next(job, at.shell);
    }
  }
}

/// Every orbital of a GVB pair is a shell of its own: the first orbitals of all pairs, then the
/// second ones.
void place_pairs(JobState& job, ShellCursor& at) {
  const int npair = job.gvb_counts.npairs;
  if (npair < 1) return;
  job.gvb_shell_tables.first_pair_shell = at.shell + 1;
  job.gvb_shell_tables.first_pair_hamiltonian = at.hamiltonian + 1;
  // The pair index runs inside, so two pairs after a lone core take shells 2 and 3 for their first
  // orbitals and 4 and 5 for the second ones. FABINIT loops in the same order.
  for (int p = 1; p <= 2; ++p)
    for (int k = 1; k <= npair; ++k) at.place(job, pair_orbital(job, k, p), ++at.shell);
}

}  // namespace

void SHELLINIT(JobState& job) {
  GvbShellTables& t = job.gvb_shell_tables;
  const OrbitalCounts& c = job.orbital_counts;
  ShellCursor at = place_core(job);
  place_open_shells(job, at);
  place_pairs(job, at);
  t.nshells = at.shell;
  hamiltonian_count(job) = at.hamiltonian;
  // Compares the orbitals really placed with the count from SETHAMS, so that a mismatch stops here
  // instead of leaving orbitals without a shell.
  if (at.orbitals != c.occupied) {
    GIVEUP();
    out().list(" gvbinit: nocc count incorrect");
    out().list(" nocc = ", c.occupied, " iorb = ", at.orbitals);
    SPLAT();
  }
  // Adds to whatever is there, so a second call without HAMPRE in between would double the counts.
  for (int i = 1; i <= c.occupied; ++i) {
    ++t.shell_orbital_count(to_size(shell_of_orbital(job, i)));
    ++t.hamiltonian_orbital_count(to_size(hamiltonian_of_orbital(job, i)));
  }
}

void FABINIT(JobState& job) {
  ShellCoupling& sc = job.shell_coupling;
  const OrbitalCounts& c = job.orbital_counts;
  const HamShellCounts& e = job.ham_shell_counts;
  int ish = 1;
  sc.f(1) = 1.0;
  if (c.open_shell > 0) {
    switch (kind_of(job)) {
      case 0:
        sc.f(to_size(++ish)) = 0.5;
        break;
      case 1:
        // Half the average number of electrons per orbital, so a full orbital has f = 1: 4
        // electrons in 3 orbitals give 4 / 6 = 0.667.
        sc.f(to_size(++ish)) =
            static_cast<double>(e.electron_count - 2 * c.core) / (2.0 * e.averaged_orbitals);
        break;
      case 2:
        sc.f(to_size(ish + 1)) = 0.5;
        sc.f(to_size(ish + 2)) = 0.5;
        ish += 2;
        break;
      case 4: {
        const auto x = SETXNELL(e.averaged_orbitals, e.electron_count - 2 * c.core);
        for (int l = 1; l <= 4; ++l)
          if (x[to_size(l - 1)] > 0) sc.f(to_size(++ish)) = x[to_size(l - 1)] / (2.0 * (2 * l - 1));
        break;
      }
      default:
        break;
    }
  }
  const int npair = job.gvb_counts.npairs;
  for (int p = 1; p <= 2; ++p)
    for (int k = 1; k <= npair; ++k) {
      // The squared coefficient drops the sign, which AB_CALC takes up again from the coefficients
      // themselves.
      const double ci = pair_coefficient(job, k, p);
      sc.f(to_size(++ish)) = ci * ci;
    }
  AB_CALC(job);
}

void AB_CALC(JobState& job) {
  ShellCoupling& sc = job.shell_coupling;
  const GvbShellTables& t = job.gvb_shell_tables;
  const OrbitalCounts& c = job.orbital_counts;
  const HamShellCounts& e = job.ham_shell_counts;
  const int nshl = t.nshells;
  for (int i = 1; i <= nshl; ++i)
    for (int j = 1; j <= nshl; ++j) {
      // The general rule for every pair of shells; the blocks below overwrite the entries that
      // differ, so they must come after this loop. For f = 1 and 0.5 it gives a = 1 and b = -0.5.
      const double ff = sc.f(to_size(j)) * sc.f(to_size(i));
      sc.a(to_size(j), to_size(i)) = 2.0 * ff;
      sc.b(to_size(j), to_size(i)) = -ff;
    }
  const int kind = kind_of(job);
  // Zero when there is no open shell, so it may be used as an index only behind the tests below.
  const auto o = to_size(t.first_open_shell);
  if (kind == 0 && c.open_shell > 0) {
    if (c.open_shell == 1 && job.int_options[IntOption::open_shell_coupling_off] < 0) {
      sc.a(o, o) = 0.0;
      sc.b(o, o) = 0.0;
    } else {
      // a stays at 2 * 0.5 * 0.5 = 0.5, so Coulomb and exchange between open orbitals enter as J -
      // K with weight 0.5, and the action of an open orbital on itself cancels.
      sc.b(o, o) = -0.5;
    }
  }
  if (kind == 1 && c.open_shell > 0) {
    const AveragedCoupling ab = AVGSAM(e.averaged_orbitals, e.electron_count - 2 * c.core);
    sc.a(o, o) = ab.a;
    sc.b(o, o) = ab.b;
  }
  if (kind == 4) {
    const auto x = SETXNELL(e.averaged_orbitals, e.electron_count - 2 * c.core);
    // ish and jsh move only for groups that hold electrons, which keeps them in step with the
    // shells of place_open_shells. Each pair of different groups comes up twice, with the same
    // result up to rounding, because AVGDIF treats its two groups alike.
    int ish = t.first_open_shell - 1;
    for (int l = 1; l <= 4; ++l) {
      if (x[to_size(l - 1)] <= 0) continue;
      ++ish;
      const auto s = to_size(ish);
      const AveragedCoupling same = AVGSAM(2 * l - 1, x[to_size(l - 1)]);
      sc.a(s, s) = same.a;
      sc.b(s, s) = same.b;
      int jsh = t.first_open_shell - 1;
      for (int m = 1; m <= 4; ++m) {
        if (x[to_size(m - 1)] <= 0) continue;
        ++jsh;
        if (jsh == ish) continue;
        const AveragedCoupling ab = AVGDIF(2 * l - 1, 2 * m - 1, x[to_size(l - 1)], x[to_size(m - 1)]);
        const auto u = to_size(jsh);
        sc.a(u, s) = sc.a(s, u) = ab.a;
        sc.b(u, s) = sc.b(s, u) = ab.b;
      }
    }
  }
  if (kind == 2) {
    const auto o2 = o + 1;
    // Each open orbital holds one electron and so has no interaction with itself. Between the two,
    // exchange enters with a plus sign, unlike the high-spin case, and this is what makes the
    // state a singlet.
    sc.a(o, o) = sc.b(o, o) = sc.a(o2, o2) = sc.b(o2, o2) = 0.0;
    sc.a(o, o2) = sc.a(o2, o) = sc.b(o, o2) = sc.b(o2, o) = 0.5;
  }
  for (int k = 1; k <= job.gvb_counts.npairs; ++k) {
    const auto s1 = to_size(shell_of_orbital(job, pair_orbital(job, k, 1)));
    const auto s2 = to_size(shell_of_orbital(job, pair_orbital(job, k, 2)));
    // Inside a natural orbital the weight is f and not f squared, and the two orbitals of a pair
    // couple only through exchange, with the sign of the product kept. Coefficients 0.8 and -0.6
    // give f = 0.64 and 0.36, a = 1.28 and 0.72 on the diagonal and b = -0.48 between them.
    sc.a(s1, s1) = 2.0 * sc.f(s1);
    sc.a(s2, s2) = 2.0 * sc.f(s2);
    sc.a(s1, s2) = sc.a(s2, s1) = 0.0;
    sc.b(s1, s1) = -sc.f(s1);
    sc.b(s2, s2) = -sc.f(s2);
    sc.b(s1, s2) = sc.b(s2, s1) = pair_coefficient(job, k, 1) * pair_coefficient(job, k, 2);
  }
}

AveragedCoupling AVGSAM(int n, double x) {
  AveragedCoupling r;
  double beta = std::max(x - n, 0.0);
  double alpha = x - beta;
  // Kept apart because the divisor 2n(n-1) would be 0. With two electrons beta is 1, and the
  // result is the closed-shell pair a = 2, b = -1.
  if (n == 1) {
    r = {2.0 * beta, -beta};
  } else if (n >= 2) {
    // A share between 0 and 1 would make alpha(alpha - 1) negative, so it counts as none. For n =
    // 3 and x = 4, alpha is 3 and beta 1, s is 6 and d 12, giving a = 10/12 and b = -0.5; a full
    // group gives 2 and -1.
    if (alpha < 1) alpha = 0;
    if (beta < 1) beta = 0;
    const double d = 2.0 * n * (n - 1);
    const double s = alpha * (alpha - 1) + beta * (beta - 1);
    r = {(2.0 * alpha * beta + s - 2.0 * beta) / d, -s / d};
  }
  out().format("(A, I5, 3F12.6)", " AVGSAM ", n, x, r.a, r.b);
  return r;
}

// Two full groups bring back the closed-shell values: for 1 and 3 orbitals with 2 and 6 electrons
// both single shares are 0, so a = 2 * 6 / 6 = 2 and b = -2 * 3 / 6 = -1.
AveragedCoupling AVGDIF(int na, int nb, double xa, double xb) {
  const double beta_a = std::max(xa - na, 0.0), beta_b = std::max(xb - nb, 0.0);
  const double sa = na - beta_a, sb = nb - beta_b;
  const double d = 2.0 * na * nb;
  const AveragedCoupling r{(sa + 2 * beta_a) * (sb + 2 * beta_b) / d,
                           -(sa * sb + sa * beta_b + beta_a * sb + 2 * beta_a * beta_b) / d};
  out().format("(A, 2I5, 4F12.6)", " AVGDIF ", na, nb, xa, xb, r.a, r.b);
  return r;
}

std::array<double, 4> SETXNELL(int n, int electrons) {
  const double nel = electrons;
  if (n == 4) return {0.25 * nel, 3 * 0.25 * nel, 0, 0};
  // Most of the electrons go to d: 6 electrons split into 0.875 s, 0.125 p and 5 d.
  if (n == 9) return {0.875 * nel / 6, 0.125 * nel / 6, 5 * nel / 6, 0};
  if (n == 16) return {0.875 * nel / 8.5, 0.125 * nel / 8.5, 7 * nel / 8.5, 0};
  return {0, 0, 0, 0};
}

void ADDHAM(JobState& job, int n) {
  OrbitalCounts& c = job.orbital_counts;
  GvbShellTables& t = job.gvb_shell_tables;
  if (n > c.core - 1) {
    GIVEUP();
    out().list(" Need at least one remaining orbital in core");
    SPLAT();
  }
  int& nham = hamiltonian_count(job);
  if (nham + n > max_hamiltonians) {
    GIVEUP();
    out().list(" too many shells or hamiltonians ", nham + n, max_hamiltonians);
    SPLAT();
  }
  // Runs from the top down, since upwards an entry would be overwritten before it had been moved.
  // Hamiltonian 1 stays with the core.
  for (int h = nham; h >= 2; --h) {
    t.hamiltonian_orbital_count(to_size(h + n)) = t.hamiltonian_orbital_count(to_size(h));
    shell_of_hamiltonian(job, h + n) = shell_of_hamiltonian(job, h);
  }
  for (int i = c.core + 1; i <= c.occupied; ++i) hamiltonian_of_orbital(job, i) += n;
  for (int k = 1; k <= n; ++k) {
    t.hamiltonian_orbital_count(to_size(k + 1)) = 1;
    shell_of_hamiltonian(job, k + 1) = 1;
    // With 5 core orbitals and n = 2, orbitals 4 and 5 get Hamiltonians 2 and 3 but stay in shell
    // 1, so their f, a and b do not change.
    hamiltonian_of_orbital(job, c.core - n + k) = k + 1;
  }
  nham += n;
  // Left to the end because the loops above need the old core count. What leaves the core joins
  // the open orbitals, so the occupied total stays the same.
  c.core -= n;
  c.open_shell += n;
}

}  // namespace torvex
