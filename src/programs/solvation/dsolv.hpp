#pragma once

#include <span>
#include <vector>

#include "gradient/gradient_array.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The atoms that have a force record in a gradient run's `zwq.log`, 0-based, in atom order: those
/// whose second and fourth `atom_table` entries are both non-zero.
std::vector<int> solvent_force_atoms(const JobState& job);

/// The solvent forces of `zwq.log` in hartree/bohr, stored as gradients: the reaction field (with
/// twice the point-charge term added), the cavity and, for its print only, the point-charge term.
struct SolventForces {
  Gradient reaction_field;
  Gradient cavity;
  Gradient point_charge;
  double poisson_energy = 0;  // kT at 298 K, as written
  double cavity_energy = 0;
};

/// Reads a gradient run's `zwq.log` on the open unit: the marks "P", "p", "dedq" and, with the
/// cavity term, "H", "h", "dedq" are checked (" Illegal read from zwq.log file"), the lines the
/// reader needs to skip or read must be there (" Error while reading zwq.log file"), and the force
/// records (kT per angstrom) of the `atoms` are converted with `kt_per_angstrom_to_hartree_per_bohr`.
/// Lines that have no check of their own end the run through the record-file layer's report.
SolventForces read_solvent_forces(int unit_number, std::span<const int> atoms, bool with_cavity,
                                  double kt_per_angstrom_to_hartree_per_bohr);

/// DZWQPS: the reaction-field and cavity forces of `zwq.log` into the two gradients (zeroed
/// first), the energies into `poisson_energy` and (with the cavity term) `cavity_energy` in
/// hartree; prints the point-charge term as "d(pt chrg)" at gradient print level 2.
void DZWQPS(JobState& job, Gradient& reaction_field, Gradient& cavity);

/// DSOLV: closes the solvation cycle of a geometry. Clears the cycle counter and the two energies,
/// then, unless `solvation_gradient_mode` is 2, reads the solvent forces; in the adding modes adds
/// them to the total gradient, once (`solvent_forces_added`, which der1a clears), and gives label 17
/// back the core Hamiltonian without point charges (label 16). Runs inside the program frame.
void DSOLV(JobState& job);

}  // namespace torvex
