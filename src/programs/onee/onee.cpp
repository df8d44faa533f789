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
#include "storage/strip_store.hpp"
#include "symmetry/folding.hpp"
#include "symmetry/symmetry_checks.hpp"

namespace torvex {

namespace {

std::int64_t square(int n) {
  return static_cast<std::int64_t>(n) * n;
}

MatrixView square_view(WorkArray<double>& a, int n) {
  return {a.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n)};
}

// The stored-matrix print of the integral steps: the matrix under `label` by atom pairs.
void print_stored(JobState& job, const char* title, int label) {
  const int n = job.sizes.nbf;
  WorkArray<double> buffer("outdcn  ", square(n));
  OUTDCN(job, title, 1, label, square_view(buffer, n));
}

// S, T and H0 = T + V(nuclei) + V(point charges); the symmetry fold where the point group asks.
void one_electron_integrals(JobState& job, const ScfSymmetry& symmetry) {
  StepTimer timer("onee ints ");
  const auto fold = [&symmetry](JobState& j, MatrixView a) {
    FOLDMAT(j, symmetry, -1, {a.data(), a.rows() * a.columns()});
  };
  OverlapMatrixServices overlap_services;
  overlap_services.fold = fold;
  overlap_services.print_stored = print_stored;
  ZOLAPKE(job, overlap_services);

  CoreHamiltonianServices core_services;
  core_services.fold = fold;
  core_services.fold_stored = [&symmetry](JobState& j, int label) {
    const int n = j.sizes.nbf;
    WorkArray<double> buffer("foldmat ", square(n));
    FOLDMAT(j, symmetry, label, buffer.span());
  };
  core_services.print_stored = print_stored;
  // The bond frame of the two-centre pairs when int_options[IntOption::diatomic_frame] asks for it.
  std::unique_ptr<DiatomicFrame> bond_frame;
  if (job.int_options[IntOption::diatomic_frame] == 1) {
    bond_frame = job_diatomic_frame(job);
    core_services.diatomic = bond_frame.get();
  }
  DRIVENA(job, core_services);
}

// The largest symmetry errors of S and H0, a check only; at check level 10 and above the run ends
// after the report.
void symmetry_error_report(JobState& job) {
  const int check_level = job.print_levels[PrintLevel::symmetry_error_check];
  if (job.symmetry_control.isymm < 8 || check_level <= 1) return;
  const int n = job.sizes.nbf;
  {
    WorkArray<double> matrix("symerr  ", square(n));
    for (const auto& [label, text] : {std::pair{2, " Largest Symmetry error for S matrix "},
                                      std::pair{17, " Largest Symmetry error for H0 matrix "}}) {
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

  WorkArray<double> potential("getvint1", square(n));
  timer = TIME1();
  {
    WorkArray<double> scratch("getvint1", square(n));
    GETECP0(job, tables, system->system, square_view(potential, n), square_view(scratch, n));
  }
  TIME2(timer, " get ecp  ");

  timer = TIME1();
  MRGECP0(job, square_view(potential, n));
  TIME2(timer, " post ecp ");
}

}  // namespace

void ONEE(JobState& job) {
  const ScfSymmetry symmetry = SYMSCF(job);
  one_electron_integrals(job, symmetry);
  symmetry_error_report(job);
  orthogonal_basis(job);
  core_potentials(job);
}

}  // namespace torvex
