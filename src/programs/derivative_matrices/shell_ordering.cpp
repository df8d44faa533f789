/*
 * Groups the occupied orbitals by shell and builds from that order the orbital matrices of the
 * shells' generalised Fock operators. SETSHELL has to run first: it permutes the orbital columns
 * and fills the shell tables in the job state, which EPSILONOPSH and ZGLAGRANG then read through
 * the const view. Both expect orbitals in that same order and combine the one-electron, Coulomb
 * and exchange matrices with the shell coupling factors. EPSILONOPSH keeps one symmetrised
 * occupied block, while ZGLAGRANG keeps one full matrix per shell on file.
 */
#include "programs/derivative_matrices/shell_ordering.hpp"

#include <algorithm>
#include <vector>

#include "numerics/blas.hpp"
#include "numerics/congruence.hpp"
#include "runtime/fatal.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex {

namespace {

constexpr int epsilon_unit = 75;
constexpr int lagrangian_unit = 76;

// The span runs over leading_dimension * nbf elements, which is exactly the matrix when W has no
// padding between its columns.
void read_square(const JobState& job, int label, MatrixView w) {
  const int nbf = job.sizes.nbf;
  RDSTRIP(job, nbf, nbf, label, 0, {w.data(), w.leading_dimension() * to_size(nbf)});
}

// One whole nbf x nbf (or nocc x nocc) matrix as one record, contiguous.
std::vector<double> packed(ConstMatrixView a) {
  std::vector<double> v(a.rows() * a.columns());
  // Copying element by element drops any gap between the columns of the view, so the record holds
  // just rows * columns values.
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < a.rows(); ++i) v[i + a.rows() * j] = a(i, j);
  return v;
}

// The limits of the ordering tables, checked before any of them is written.
void check_ordering_input(const JobState& job, bool open_shell) {
  const int nbf = job.sizes.nbf;
  const int nham = job.sizes.density_count;
  const int nshl = job.gvb_shell_tables.nshells;
  const int ncore = job.orbital_counts.core, nocc = job.orbital_counts.occupied;
  // A closed shell orders the core orbitals alone, an open shell all occupied ones; this is the
  // number of positions that SETSHELL fills.
  const int counted = open_shell ? nocc : ncore;
  if (counted < 0 || counted > max_ordered_orbitals || counted > nbf)
    fatal(" setshell: occupied orbitals ", counted, " outside 0 to ", std::min(max_ordered_orbitals, nbf));
  // The closed-shell path copies shell and Hamiltonian numbers without using them as indices, so
  // the table limits are enough here.
  if (!open_shell) {
    for (int i = 1; i <= ncore; ++i) {
      const int s = job.gvb_shell_tables.orbital_shell(to_size(i));
      const int h = job.gvb_shell_tables.orbital_hamiltonian(to_size(i));
      if (s < 1 || s > max_ordered_shells || h < 1 || h > max_ordered_hamiltonians)
        fatal(" setshell: orbital ", i, " has shell ", s, " and hamiltonian ", h);
    }
    return;
  }
  if (nham < 1 || nham > max_ordered_hamiltonians)
    fatal(" setshell: hamiltonians ", nham, " outside 1 to ", max_ordered_hamiltonians);
  if (nshl < 1 || nshl > max_ordered_shells)
    fatal(" setshell: shells ", nshl, " outside 1 to ", max_ordered_shells);
  // In the open-shell path both numbers become indices and loop targets, so they must lie within
  // the wavefunction's own counts. An orbital with a shell above nshl would be found by no pass of
  // SETSHELL and would leave a position empty.
  for (int i = 1; i <= nocc; ++i) {
    const int s = job.gvb_shell_tables.orbital_shell(to_size(i));
    const int h = job.gvb_shell_tables.orbital_hamiltonian(to_size(i));
    if (s < 1 || s > nshl || h < 1 || h > nham)
      fatal(" setshell: orbital ", i, " has shell ", s, " and hamiltonian ", h);
  }
}

}  // namespace

// The members are references into the job state, so an assignment such as d.nshell = 1 changes the
// job itself.
DerivShellTables deriv_shell_tables(JobState& job) {
  ZmatrixState& c = job.zmatrix_state;
  return {c.deriv_shell_count, c.deriv_shell_tables, c.shell_norb,  c.shell_first,
          c.shell_nham,        c.ham_shell,          c.position_ham};
}

ConstDerivShellTables deriv_shell_tables(const JobState& job) {
  const ZmatrixState& c = job.zmatrix_state;
  return {c.deriv_shell_count, c.deriv_shell_tables, c.shell_norb,  c.shell_first,
          c.shell_nham,        c.ham_shell,          c.position_ham};
}

void SETSHELL(JobState& job, ConstMatrixView c_in, MatrixView c_out) {
  const int nbf = job.sizes.nbf;
  const int nham = job.sizes.density_count;
  // A count of 0 also takes the open-shell path, where check_ordering_input ends the run.
  const bool open_shell = nham != 1;
  check_ordering_input(job, open_shell);
  const GvbShellTables& scf = job.gvb_shell_tables;
  DerivShellTables d = deriv_shell_tables(job);

  if (!open_shell) {
    d.nshell = 1;
    for (int i = 1; i <= job.orbital_counts.core; ++i) {
      d.position_shell(to_size(i)) = scf.orbital_shell(to_size(i));
      d.position_ham(to_size(i)) = scf.orbital_hamiltonian(to_size(i));
    }
    d.shell_first(1) = 1;
    d.shell_norb(1) = scf.shell_orbital_count(1);  // the SCF's orbital count of shell 1
    d.shell_nham(1) = 1;
    d.ham_shell(1) = 1;
    for (int k = 0; k < nbf; ++k)
      for (int r = 0; r < nbf; ++r) c_out(to_size(r), to_size(k)) = c_in(to_size(r), to_size(k));
    return;
  }

  const int nocc = job.orbital_counts.occupied;
  d.nshell = scf.nshells;
  // One element more than the limit, because positions count from 1 and element 0 stays unused.
  std::vector<int> shell_order(max_ordered_orbitals + 1, 0);  // orbital at each position
  int position = 0;
  // One pass over the orbitals per shell keeps their previous order within it. Orbitals 1 to 4 in
  // shells 1, 2, 1, 2 give shell_order 1, 3, 2, 4, with shell_first 1 and 3 and shell_norb 2 and
  // 2.
  for (int s = 1; s <= d.nshell; ++s) {
    // Set before the search, so a shell without orbitals gets the first position of the next one
    // and a count of 0.
    d.shell_first(to_size(s)) = position + 1;
    int found = 0;
    for (int i = 1; i <= nocc; ++i) {
      if (scf.orbital_shell(to_size(i)) != s) continue;
      ++position;
      ++found;
      d.position_shell(to_size(position)) = s;
      shell_order[to_size(position)] = i;
    }
    d.shell_norb(to_size(s)) = found;
  }
  // C_out must not share storage with C_in: if orbital 2 moves to position 1, column 0 is
  // overwritten before orbital 1 is copied from it.
  for (int k = 1; k <= nocc; ++k)
    for (int r = 0; r < nbf; ++r)
      c_out(to_size(r), to_size(k - 1)) = c_in(to_size(r), to_size(shell_order[to_size(k)] - 1));
  for (int k = nocc; k < nbf; ++k)
    for (int r = 0; r < nbf; ++r) c_out(to_size(r), to_size(k)) = c_in(to_size(r), to_size(k));
  for (int k = 1; k <= nocc; ++k)
    d.position_ham(to_size(k)) = scf.orbital_hamiltonian(to_size(shell_order[to_size(k)]));
  // A Hamiltonian that owns no occupied orbital (the core one without core orbitals) has no shell.
  for (int h = 1; h <= max_ordered_hamiltonians; ++h) d.ham_shell(to_size(h)) = 0;
  // Positions with the same Hamiltonian write the same entry and the last one stays, so a
  // Hamiltonian belongs to one shell.
  for (int k = 1; k <= nocc; ++k)
    d.ham_shell(to_size(d.position_ham(to_size(k)))) = d.position_shell(to_size(k));
  // Unowned Hamiltonians hold 0 and match no shell, as s starts at 1.
  for (int s = 1; s <= d.nshell; ++s) {
    int count = 0;
    for (int h = 1; h <= nham; ++h) count += d.ham_shell(to_size(h)) == s;
    d.shell_nham(to_size(s)) = count;
  }
}

void EPSILONOPSH(const JobState& job, ConstMatrixView c_occupied, MatrixView e, MatrixView w, MatrixView m,
                 MatrixView t) {
  const int nocc = static_cast<int>(c_occupied.columns());
  const int nham = job.sizes.density_count;
  const ShellCoupling& coupling = job.shell_coupling;
  const ConstDerivShellTables d = deriv_shell_tables(job);
  IOEPSILON(nocc * nocc);

  read_square(job, strip::core_hamiltonian, w);
  two_sided_product(c_occupied, w, c_occupied, t, m);
  // The factor follows the shell of row j, so E is not symmetric between shells until the
  // averaging at the end.
  for (int k = 0; k < nocc; ++k)
    for (int j = 0; j < nocc; ++j)
      e(to_size(j), to_size(k)) =
          coupling.f(to_size(d.position_shell(to_size(j + 1)))) * m(to_size(j), to_size(k));

  const int base = job.fock_counts.jk_label_base;
  for (int h = 1; h <= nham; ++h) {
    const int shell = d.ham_shell(to_size(h));
    if (shell == 0) continue;
    for (const bool exchange : {false, true}) {
      // For h = 3 the labels are base + 5 for Coulomb and base + 6 for exchange. W and M are
      // overwritten on each pass, hence the sum is kept in E.
      read_square(job, base + 2 * h - (exchange ? 0 : 1), w);
      two_sided_product(c_occupied, w, c_occupied, t, m);
      const auto& factor = exchange ? coupling.b : coupling.a;
      for (int k = 0; k < nocc; ++k)
        for (int j = 0; j < nocc; ++j)
          e(to_size(j), to_size(k)) +=
              factor(to_size(d.position_shell(to_size(j + 1))), to_size(shell)) * m(to_size(j), to_size(k));
    }
  }

  // Element (j, k) was built with the operator of j's shell and (k, j) with that of k's shell;
  // both get the mean, so 0.3 and 0.5 become 0.4 twice. The diagonal needs no change.
  for (int j = 1; j < nocc; ++j)
    for (int k = 0; k < j; ++k) {
      const double v = (e(to_size(j), to_size(k)) + e(to_size(k), to_size(j))) * 0.5;
      e(to_size(j), to_size(k)) = v;
      e(to_size(k), to_size(j)) = v;
    }
  WRVECD(epsilon_unit, packed(e), 1);
}

void ZGLAGRANG(const JobState& job, ConstMatrixView c, MatrixView w, MatrixView t, MatrixView m_j,
               MatrixView m_k, MatrixView l) {
  const int nbf = job.sizes.nbf;
  const int nham = job.sizes.density_count;
  const ShellCoupling& coupling = job.shell_coupling;
  const ConstDerivShellTables d = deriv_shell_tables(job);
  const int nshell = d.nshell;
  const auto n = to_size(nbf);
  IOLANG(nbf * nbf);

  read_square(job, strip::core_hamiltonian, w);
  two_sided_product(c, w, c, t, m_j);
  // Every shell's record must exist before the Hamiltonian loop, which reads each one back and
  // adds to it.
  for (int s = 1; s <= nshell; ++s) {
    const double f = coupling.f(to_size(s));
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t j = 0; j < n; ++j) l(j, k) = f * m_j(j, k);
    WRVECD(lagrangian_unit, packed(l), s);
  }

  const int base = job.fock_counts.jk_label_base;
  // A single record is held in memory whatever the number of shells; the partial sums of the
  // others wait on file.
  std::vector<double> record(n * n);
  // The transformation is done once per matrix and shared by all shells. With 2 shells and 3
  // Hamiltonians that own orbitals there are 7 transformations, and each record is written 4
  // times.
  for (int h = 1; h <= nham; ++h) {
    const int shell = d.ham_shell(to_size(h));
    if (shell == 0) continue;
    read_square(job, base + 2 * h - 1, w);
    two_sided_product(c, w, c, t, m_j);
    // W and T are reused, so the Coulomb matrix must already be transformed into m_j when the
    // exchange matrix is read.
    read_square(job, base + 2 * h, w);
    two_sided_product(c, w, c, t, m_k);
    for (int s = 1; s <= nshell; ++s) {
      RDVECD(lagrangian_unit, record, s);
      const double a = coupling.a(to_size(s), to_size(shell)), b = coupling.b(to_size(s), to_size(shell));
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) {
          // Column-major like the output of packed, so the same record can be read and rewritten
          // in place.
          double& v = record[j + n * k];
          v = v + a * m_j(j, k);
          v = v + b * m_k(j, k);
        }
      WRVECD(lagrangian_unit, record, s);
    }
  }
}

}  // namespace torvex
