/*
 * Formats the job's electron and orbital counts, shell coupling coefficients and GVB pairs as
 * text, reading them from a const job state. The count table goes to the unit the caller passes,
 * while the coupling and pair tables go to out(). The coupling printout finishes with the pair
 * table when pairs exist. Counts stored in the job set the loop bounds, so they must agree with
 * the tables by the time anything is printed. Job tables are indexed from 1, but the pair
 * lowerings in the GvbRun from 0.
 */
#include "scf/wavefunction_summary.hpp"

#include <vector>

#include "runtime/output.hpp"

namespace torvex {

namespace {

// Copies entries 1..n so that a fixed-size table prints only its used part. An n of 0 gives an
// empty vector; an n beyond the table's size throws from the table's checked access.
std::vector<std::int32_t> first_entries(const auto& table, int n) {
  std::vector<std::int32_t> v;
  for (int i = 1; i <= n; ++i) v.push_back(table(to_size(i)));
  return v;
}

}  // namespace

void ORBOUT(const JobState& job, Unit& unit) {
  const OrbitalCounts& c = job.orbital_counts;
  const HamShellCounts& e = job.ham_shell_counts;
  const int kind = job.hamiltonian_switches.hamiltonian_kind;
  const int nham = hamiltonian_count(job), nshl = job.gvb_shell_tables.nshells;
  auto line = [&](std::string_view text, int value) { unit.format("(A, I10)", text, value); };
  // In this mode the electron, core and occupied counts print as literal zeros whatever the job
  // holds; only the total, Hamiltonian and shell counts are real.
  if (job.zero_integrals_mode == 1) {
    line(" number of electrons.......... ", 0);
    line(" number of orbitals, total.... ", c.total);
    line(" number of core orbitals...... ", 0);
    line(" number of occupied orbitals.. ", 0);
    line(" number of hamiltonians....... ", nham);
    line(" number of shells............. ", nshl);
    return;
  }
  line(" number of electrons.......... ", e.electron_count);
  // The kind selects the lines: 0 and 2 give alpha, beta and open-shell counts, 1 gives alpha,
  // beta and averaged orbitals, 4 gives averaged orbitals alone, and 3 none of these.
  if (kind < 3) {
    line(" number of alpha electrons.... ", e.alpha_count);
    line(" number of beta electrons..... ", e.beta_count);
  }
  line(" number of orbitals, total.... ", c.total);
  line(" number of core orbitals...... ", c.core);
  if (kind == 0 || kind == 2) line(" number of open shell orbs.... ", c.open_shell);
  if (kind == 1 || kind == 4) line(" number of average orbitals... ", e.averaged_orbitals);
  if (job.gvb_counts.npairs > 0) {
    line(" number of gvb pairs.......... ", job.gvb_counts.npairs);
    line(" number of gvb orbitals....... ", c.gvb);
  }
  line(" number of occupied orbitals.. ", c.occupied);
  line(" number of virtual orbitals... ", c.virtual_count);
  line(" number of hamiltonians....... ", nham);
  line(" number of shells............. ", nshl);
}

void HAMOUT(const JobState& job, const GvbRun& run, int level) {
  const GvbShellTables& t = job.gvb_shell_tables;
  const ShellCoupling& sc = job.shell_coupling;
  const int nshl = t.nshells, nham = hamiltonian_count(job), nocc = job.orbital_counts.occupied;
  Unit& o = out();
  o.list();
  if (level >= 3) {
    o.list("nshl = ", nshl);
    o.list("nham = ", nham);
    o.list("ncrshlst = ", t.first_core_shell);
    o.list("ncrhamst = ", t.first_core_hamiltonian);
    o.list("nopshlst = ", t.first_open_shell);
    o.list("nophamst = ", t.first_open_hamiltonian);
    o.list("nprshlst = ", t.first_pair_shell);
    o.list("nprhamst = ", t.first_pair_hamiltonian);
  }
  for (int i = 1; i <= nshl; ++i) {
    const auto s = to_size(i);
    std::vector<double> a, b;
    for (int j = 1; j <= nshl; ++j) {
      // The partner shell j is the first index and the printed shell the second; swapping them
      // would print a row instead of a column.
      a.push_back(sc.a(to_size(j), s));
      b.push_back(sc.b(to_size(j), s));
    }
    o.format("(A, I5, A, F12.6)", "Shell ", i);
    o.format("(A, 6F12.6)", " fi = ", sc.f(s));
    o.format("(A, 6F12.6)", " Jij term: aij for j=1,i");
    o.format("(6F12.6)", a);
    o.format("(A, 6F12.6)", " Kij term: bij for j=1,i");
    o.format("(6F12.6)", b);
  }
  if (level >= 3) {
    o.list("norbs/shl");
    o.format("(16I5)", first_entries(t.shell_orbital_count, nshl));
    o.list("norbs/ham");
    o.format("(16I5)", first_entries(t.hamiltonian_orbital_count, nham));
    o.list("iorb -> shell");
    // The orbital maps stop at the last occupied orbital, so virtual orbitals are not listed.
    o.format("(16I5)", first_entries(t.orbital_shell, nocc));
    o.list("iorb -> ham");
    o.format("(16I5)", first_entries(t.orbital_hamiltonian, nocc));
    o.list("iham -> shell");
    std::vector<std::int32_t> shells;
    // This map has no table to copy here, so it is built by one lookup per Hamiltonian.
    for (int h = 1; h <= nham; ++h) shells.push_back(shell_of_hamiltonian(job, h));
    o.format("(16I5)", shells);
  }
  o.list();
  if (job.gvb_counts.npairs > 0) PAIROUT(job, run);
}

void PAIROUT(const JobState& job, const GvbRun& run) {
  Unit& o = out();
  o.list(" GVB pair information:");
  o.list(" ");
  o.format("(6X, A, 2X, A, 14X, A)", " first natural orbital  ", " second natural orbital ");
  o.format("(6X, A, 2X, A, 14X, A)", "------------------------", "------------------------", "ci energy");
  // Shared by the headings and their underlines. The data rows use their own format, whose overlap
  // and lowering fields end in the same columns, 68 and 80, so widths must change in both.
  constexpr std::string_view columns = "(1X, A, 2(1X, A, 1X, A, 1X, A, 2X, A, 1X), A, 1X, A)";
  o.format(columns, "pair", "orb", "ham", "shl", " ci coeff. ", "orb", "ham", "shl", " ci coeff. ",
           "  overlap  ", " lowering  ");
  o.format(columns, "----", "---", "---", "---", "-----------", "---", "---", "---", "-----------",
           "-----------", "-----------");
  for (int k = 1; k <= job.gvb_counts.npairs; ++k) {
    const int o1 = pair_orbital(job, k, 1), o2 = pair_orbital(job, k, 2);
    const double c1 = pair_coefficient(job, k, 1), c2 = pair_coefficient(job, k, 2);
    // Equal coefficients leave the overlap undefined; 0 is printed for it.
    const double overlap = c1 != c2 ? (c1 + c2) / (c1 - c2) : 0.0;
    // Pair k takes its lowering from element k - 1, so the run must hold at least npairs values.
    o.format("(1X, I3, 2(3I4, F14.9), F12.9, F12.9)", k, o1, hamiltonian_of_orbital(job, o1),
             shell_of_orbital(job, o1), c1, o2, hamiltonian_of_orbital(job, o2), shell_of_orbital(job, o2),
             c2, overlap, run.pair_lowering[to_size(k - 1)]);
  }
  o.list(" ");
}

}  // namespace torvex
