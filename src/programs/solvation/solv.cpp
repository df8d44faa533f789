#include "programs/solvation/solv.hpp"

#include <cstdint>
#include <memory>

#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/diatomic_frame.hpp"
#include "molecule/geometry.hpp"
#include "print/matrix_print.hpp"
#include "programs/solvation/surface_charges.hpp"
#include "runtime/work_array.hpp"
#include "symmetry/folding.hpp"

namespace torvex {

namespace {

std::int64_t square(int n) {
  return static_cast<std::int64_t>(n) * n;
}

// The core Hamiltonian with the new charges: label 16 plus their potential, into label 17.
void core_hamiltonian(JobState& job, const ScfSymmetry& symmetry) {
  CoreHamiltonianServices services;
  services.fold = [&symmetry](JobState& j, MatrixView a) {
    FOLDMAT(j, symmetry, -1, {a.data(), a.rows() * a.columns()});
  };
  services.fold_stored = [&symmetry](JobState& j, int label) {
    WorkArray<double> buffer("foldmat ", square(j.sizes.nbf));
    FOLDMAT(j, symmetry, label, buffer.span());
  };
  services.print_stored = [](JobState& j, const char* title, int label) {
    const auto n = static_cast<std::size_t>(j.sizes.nbf);
    WorkArray<double> buffer("outdcn  ", square(j.sizes.nbf));
    OUTDCN(j, title, 1, label, {buffer.data(), n, n});
  };
  std::unique_ptr<DiatomicFrame> diatomic;
  if (job.int_options[IntOption::diatomic_frame] == 1) {
    diatomic = job_diatomic_frame(job);
    services.diatomic = diatomic.get();
  }
  DRIVENA(job, services);
}

}  // namespace

void drop_charge_repulsion(JobState& job) {
  ScfEnergies& e = job.scf_energies;
  if (job.print_levels[PrintLevel::nuclear_repulsion] < 2) e.term2 -= e.term4;
  e.term4 = 0.0;
}

void SOLV(JobState& job) {
  ++job.ecp_switches.solvation_iteration;
  const ScfSymmetry symmetry = SYMSCF(job);
  const int solvation_method = job.job_flags.flag4;  // 1 DelPhi, else ZWQ
  if (solvation_method == 1)
    DELPS(job);
  else
    ZWQPS(job);
  NUCREP(job);
  drop_charge_repulsion(job);
  core_hamiltonian(job, symmetry);
}

}  // namespace torvex
