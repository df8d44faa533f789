#include "programs/solvation/solv.hpp"

#include "molecule/geometry.hpp"
#include "programs/onee/onee.hpp"
#include "programs/solvation/surface_charges.hpp"
#include "symmetry/folding.hpp"

namespace torvex {

void drop_charge_repulsion(JobState& job) {
  ScfEnergies& e = job.scf_energies;
  if (job.print_levels[PrintLevel::nuclear_repulsion] < 2) e.term2 -= e.term4;
  e.term4 = 0.0;
}

void SOLV(JobState& job) {
  ++job.ecp_switches.solvation_iteration;
  const ScfSymmetry symmetry = SYMSCF(job);
  const int solvation_method = job.job_flags.solvation_method;  // 1 DelPhi, else ZWQ
  if (solvation_method == 1)
    DELPS(job);
  else
    ZWQPS(job);
  NUCREP(job);
  drop_charge_repulsion(job);
  // The core Hamiltonian with the new charges: label 16 plus their potential, into label 17.
  program_core_hamiltonian(job, symmetry);
}

}  // namespace torvex
