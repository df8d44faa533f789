/*
 * Runs the derivative steps in a fixed order and leaves their results on strips and work files.
 * DERIV1 sets up the derivative basis first; then label 6 is replaced by the shell-ordered
 * orbitals, which the later steps read back from the strip instead of being handed an array.
 * ZGDOLKE must precede ZGDNAI, because it opens the units and writes the kinetic records to which
 * the attraction is added. The last two steps run only with more than one shell.
 */
#include "programs/derivative_matrices/der2a.hpp"

#include <cstdint>
#include <memory>
#include <vector>

#include "gradient/derivative_basis.hpp"
#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/diatomic_frame.hpp"
#include "print/basis_print.hpp"
#include "programs/derivative_matrices/derivative_matrices.hpp"
#include "programs/derivative_matrices/shell_ordering.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

// Label 6 rewritten with the occupied orbitals in shell order.
void order_orbitals_by_shell(JobState& job) {
  const int nbf = job.sizes.nbf;
  auto ordered = std::make_unique<WorkArray<double>>("temp", work_size(nbf, nbf));
  auto stored = std::make_unique<WorkArray<double>>("evsl", work_size(nbf, nbf));
  // The reordering goes from one array into another and then replaces label 6, so the earlier
  // order is no longer on that strip afterwards.
  RDSTRIP(job, nbf, nbf, strip::orbitals, 0, stored->span());
  SETSHELL(job, ConstMatrixView(stored->data(), to_size(nbf), to_size(nbf)),
           MatrixView(ordered->data(), to_size(nbf), to_size(nbf)));
  int rows = nbf, columns = nbf;
  WRSTRIP(job, rows, columns, strip::orbitals, 0, ordered->span());
  stored.reset();
  ordered.reset();
}

void energy_weighted_matrix(const JobState& job) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  WorkArray<double> orbitals("evsl", work_size(nbf, nocc));
  RDSTRIP(job, nbf, nocc, strip::orbitals, 0, orbitals.span());
  WorkArray<double> e("epsilder", work_size(nocc, nocc));
  WorkArray<double> w("aaoepsil", work_size(nbf, nbf));
  WorkArray<double> m("amoepsil", work_size(nocc, nocc));
  // Sized nbf x nocc but viewed below as nocc x nbf; the element count is the same.
  WorkArray<double> t("tmpepsil", work_size(nbf, nocc));
  EPSILONOPSH(
      job, ConstMatrixView(orbitals.data(), to_size(nbf), to_size(nocc)),
      MatrixView(e.data(), to_size(nocc), to_size(nocc)), MatrixView(w.data(), to_size(nbf), to_size(nbf)),
      MatrixView(m.data(), to_size(nocc), to_size(nocc)), MatrixView(t.data(), to_size(nocc), to_size(nbf)));
}

void shell_fock_matrices(const JobState& job) {
  const int nbf = job.sizes.nbf;
  WorkArray<double> orbitals("evslder1", work_size(nbf, nbf));
  RDSTRIP(job, nbf, nbf, strip::orbitals, 0, orbitals.span());
  std::vector<WorkArray<double>> tmp;
  // Reserving keeps the vector from moving the arrays as it grows; the loop at the end frees them
  // last first, an order the vector's own destructor does not promise.
  tmp.reserve(5);
  for (int k = 0; k < 5; ++k) tmp.emplace_back("tmp", work_size(nbf, nbf));
  auto square = [nbf](WorkArray<double>& a) { return MatrixView(a.data(), to_size(nbf), to_size(nbf)); };
  ZGLAGRANG(job, ConstMatrixView(orbitals.data(), to_size(nbf), to_size(nbf)), square(tmp[0]), square(tmp[1]),
            square(tmp[2]), square(tmp[3]), square(tmp[4]));
  while (!tmp.empty()) tmp.pop_back();
}

}  // namespace

void DER2A(JobState& job) {
  require_derivative_shells(job, "der2a");
  PotentialProgramState potential;
  potential.boys = FNU();
  job.sizes.derivative_flag = 1;
  DerivativeBasisOptions basis_options;
  basis_options.print_shells = PRINTBF1;
  basis_options.print_blocks = PRINTBL;
  DERIV1(job, basis_options);

  order_orbitals_by_shell(job);
  ZGDOLKE(job);
  // Stays null when the option is not positive; GDNAI then picks the molecular frame by the same
  // test and does not use it.
  std::unique_ptr<DiatomicFrame> bond_frame;
  if (job.int_options[IntOption::diatomic_frame] > 0) bond_frame = job_diatomic_frame(job);
  ZGDNAI(job, potential, {bond_frame.get()});
  if (deriv_shell_tables(job).nshell > 1) {
    energy_weighted_matrix(job);
    shell_fock_matrices(job);
  }
}

}  // namespace torvex
