#include "programs/onee/onee.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include "integrals/ecp/ecp_job.hpp"
#include "integrals/overlap_kinetic/shell_list.hpp"
#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/diatomic_frame.hpp"
#include "orthogonal_basis/orthogonal_basis.hpp"
#include "print/matrix_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "symmetry/folding.hpp"
#include "symmetry/symmetry_checks.hpp"

namespace torvex {

namespace {

MatrixView square_view(WorkArray<double>& a, int n) {
  return {a.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n)};
}

// The stored-matrix print of the integral steps: the matrix under `label` by atom pairs.
void print_stored(JobState& job, const char* title, int label) {
  const int n = job.sizes.nbf;
  WorkArray<double> buffer("outdcn  ", array_size(n, n));
  OUTDCN(job, title, 1, label, square_view(buffer, n));
}

void fold_matrix(JobState& job, const ScfSymmetry& symmetry, MatrixView a) {
  FOLDMAT(job, symmetry, -1, {a.data(), a.rows() * a.columns()});
}

// S, T and H0 = T + V(nuclei) + V(point charges); the symmetry fold where the point group asks.
void one_electron_integrals(JobState& job, const ScfSymmetry& symmetry) {
  StepTimer timer("onee ints ");
  OverlapMatrixServices overlap_services;
  overlap_services.fold = [&symmetry](JobState& j, MatrixView a) { fold_matrix(j, symmetry, a); };
  overlap_services.print_stored = print_stored;
  ZOLAPKE(job, overlap_services);
  program_core_hamiltonian(job, symmetry);
}

// The largest symmetry errors of S and H0, a check only; at check level 10 and above the run ends
// after the report.
void symmetry_error_report(JobState& job) {
  const int check_level = job.print_levels[PrintLevel::symmetry_error_check];
  if (job.symmetry_control.isymm < 8 || check_level <= 1) return;
  const int n = job.sizes.nbf;
  {
    WorkArray<double> matrix("symerr  ", array_size(n, n));
    for (const auto& [label, text] :
         {std::pair{strip::overlap, " Largest Symmetry error for S matrix "},
          std::pair{strip::core_hamiltonian, " Largest Symmetry error for H0 matrix "}}) {
      RDSTRIP(job, n, n, label, 0, matrix.span());
      out().format("(A,E15.8)", text, SYMERR(job, 0, square_view(matrix, n)));
    }
  }
  if (check_level > 9) SPLAT();
}

// The canonical orthogonal basis from S: labels 1 and 3 and the canonical orbital count.
void orthogonal_basis(JobState& job) {
  StepTimer timer("canorth   ");
  OrthogonalBasisOptions options;
  options.d_components = job.orbital_symmetry_tables.d_component_count == 5 ? 5 : 6;
  ZCANORTH(job, options);
}

// The effective core potentials: V over all shell pairs, added to H0 (and to label 16 when the
// solvation cycle keeps it).
void core_potentials(JobState& job) {
  if (job.ecp_switches.ecp_switch <= 0) return;
  const int n = job.sizes.nbf;
  TimePair timer = TIME1();
  const EcpTables tables = PREECP(job);
  const auto system = ecp_system(job);
  TIME2(timer, "  preecp  ");

  WorkArray<double> potential("getvint1", array_size(n, n));
  timer = TIME1();
  {
    WorkArray<double> scratch("getvint1", array_size(n, n));
    GETECP0(job, tables, system->system, square_view(potential, n), square_view(scratch, n));
  }
  TIME2(timer, " get ecp  ");

  timer = TIME1();
  MRGECP0(job, square_view(potential, n));
  TIME2(timer, " post ecp ");
}

}  // namespace

void program_core_hamiltonian(JobState& job, const ScfSymmetry& symmetry) {
  CoreHamiltonianServices services;
  services.fold = [&symmetry](JobState& j, MatrixView a) { fold_matrix(j, symmetry, a); };
  services.fold_stored = [&symmetry](JobState& j, int label) {
    WorkArray<double> buffer("foldmat ", array_size(j.sizes.nbf, j.sizes.nbf));
    FOLDMAT(j, symmetry, label, buffer.span());
  };
  services.print_stored = print_stored;
  std::unique_ptr<DiatomicFrame> bond_frame;
  if (job.int_options[IntOption::diatomic_frame] == 1) {
    bond_frame = job_diatomic_frame(job);
    services.diatomic = bond_frame.get();
  }
  DRIVENA(job, services);
}

void ONEE(JobState& job) {
  const ScfSymmetry symmetry = SYMSCF(job);
  one_electron_integrals(job, symmetry);
  symmetry_error_report(job);
  orthogonal_basis(job);
  core_potentials(job);
}

}  // namespace torvex
