#pragma once

#include <span>

#include "state/job_state.hpp"

namespace torvex {

/// The 36 first integral cut-offs of keycut_settings with their labels, two a line.
void CUTOUT(const JobState& job);

/// The Cartesian geometry (x, y and z of the atoms, bohr): in bohr when print_levels(26) exceeds
/// 1, and always in angstroms. An atom whose atom_table entries 1 to 3 are 1 and 4 is 0 gets an
/// '@' after its label; with the geometry print form 0, a coordinate marked 1 in the mark table
/// gets a '#'.
void OUTGEO(const JobState& job, int natoms, std::span<const double> x, std::span<const double> y,
            std::span<const double> z);

}  // namespace torvex
