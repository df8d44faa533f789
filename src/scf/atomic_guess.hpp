#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/job_state.hpp"
#include "text/basis_library.hpp"

namespace torvex {

// Set-up of the atomic initial guess: the $guess section's basis, the atoms' guess bases, their
// inner-shell and valence orbital counts, and the fragments with their formal charges and spins.

/// The guess basis named by the $guess header on `unit` (12: the job's input file, "$guess basgss
/// name"), or the job's basis; "#" reads as "*". project is 1 when it differs from the job's basis.
struct GuessBasisChoice {
  std::string basis;  // 16 characters, lower case
  int project = 0;
};
GuessBasisChoice KEYGSS0(const JobState& job, int unit);

/// One atom's guess basis from the library, at most 150 primitives, and its contraction map.
struct GuessBasis {
  LibraryBasis basis;
  std::vector<std::int32_t> contraction_map;
};
GuessBasis GSSBAS(const JobState& job, BasisLibraryReader& library, int atom, std::string_view name);

/// Inner-shell and inner-plus-valence orbital counts of every atom (less the pairs an effective
/// core potential replaces); the valence total also counts the extra p orbitals of each element.
struct AtomicOrbitalCounts {
  std::vector<int> inner, inner_valence;  // per atom, 0-based
  int inner_total = 0, inner_valence_total = 0;
  std::vector<int> transition_metals;  // 1-based atom numbers, in atom order
};
AtomicOrbitalCounts SETATINF(const JobState& job);

/// Fragments of bonded real atoms (a transition metal is never bonded to a main-group atom here)
/// with their formal charges, multiplicities and occupied orbital counts; 999 means no value given.
struct FragmentOccupations {
  int count = 0;
  std::vector<int> fragment;                              // per atom, from 1; -1 for a dummy atom
  std::vector<int> charge, multiplicity, doubly, singly;  // per fragment, 0-based
};
/// Checks the sums of the atoms' formal charges and spins against the molecule, finds the
/// fragments and calls GETNOFRAG.
FragmentOccupations FROGFORMAL(const JobState& job, const AtomicOrbitalCounts& counts);
/// Doubly and singly occupied orbitals of every fragment from its electrons and multiplicity,
/// checked against the molecule's core and open-shell orbital counts.
void GETNOFRAG(const JobState& job, FragmentOccupations& fragments);

}  // namespace torvex
