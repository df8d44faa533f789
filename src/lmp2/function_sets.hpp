#pragma once

#include <array>
#include <vector>

#include "state/job_state.hpp"

namespace torvex {

// The per-atom function sets of the LMP2 gradient and their set-ordered function lists. Set s of
// n_atom + 1 sets holds the functions of atom s whose block has a non-zero class word, set
// n_atom + 1 every function of class 0 (the common set).

/// The sets of CNTRWR2, handed to PIKFUN2.
struct FunctionSets {
  int counter = 0;                   // left at n_atom + 1
  int set_count = 0;                 // n_atom + 1
  int natoms = 0;                    // n_atom
  std::vector<int> set_of_function;  // by function, 1-based functions at index f - 1
  std::vector<int> atom_of_set;      // atom of set s at s - 1: s
};

/// The set of every function; at print level 199 above 2 the sets are listed atom by atom.
FunctionSets CNTRWR2(const JobState& job);
/// function_index_lists: entries set_pointers(s) + 1 .. set_pointers(s + 1) list the functions of
/// set s, ordinary blocks first, then the derivative blocks (which take the set of the block they
/// derive from), each block's functions in order with their Cartesian component numbers. More than
/// 5000 entries or functions, or a block outside the atom's functions, is fatal.
void PIKFUN2(JobState& job, FunctionSets& sets);

/// The class word of every ordinary block from its smallest primitive exponent e (0 below 0.3,
/// 1 below 0.8, 2 below 1.0, 3 below 1.5, else 4; the first two limits in single precision),
/// and each function's class from its block.
void HODSETKSBL(JobState& job);
/// The number of function pairs of atoms a and b.
int BLINDPS(const JobState& job, int a, int b);
/// Sorts ascending by straight insertion (equal values keep their order).
void PIKSRT(std::vector<int>& list);

// Atom-pair lists of orbital pairs: tables that the LMP2 energy program would fill.
struct OrbitalPairTables {
  std::vector<std::array<int, 2>> orbital_centres;       // first and second centre of each orbital
  std::vector<std::vector<int>> orbital_partners;        // partner orbitals of each orbital
  std::vector<std::vector<int>> second_partners;         // the second partner table (PAIRLISTIA)
  FixedTable<std::int32_t, 200, 200> near_atom_pairs{};  // non-zero: a near pair
  FixedTable<std::int32_t, 200, 200> pair_atom_mask{};
  FixedTable<std::int32_t, 200, 200> orbital_atom_mask{};
  FixedTable<std::int32_t, 150, 200> orbital_atom_flags{};
  FixedTable<std::int32_t, 150, 150> same_atom_pair_flags{};
  int pair_near_switch = 0;
};

void BASCUT(OrbitalPairTables& t);
void PAIRLSTAA(const JobState& job, OrbitalPairTables& t);
/// Marks the near pairs among the centres of orbitals i and k (1-based), or, when all four
/// centres are one atom c, the near pairs of c with the centres of the partners of p.
void PAIRLSTAN(const JobState& job, OrbitalPairTables& t, int p, int i, int k);
void PAIRLSTANH(const JobState& job, OrbitalPairTables& t, int p);
void PAIRSETUP(const JobState& job, OrbitalPairTables& t);

/// The atoms paired with atom a for the orbital pair (i, k), sorted, and the function pairs of a
/// with itself and with each of them.
struct AtomPairList {
  std::vector<int> atoms;
  int function_pairs = 0;
};
AtomPairList PAIRLISTIA(const JobState& job, const OrbitalPairTables& t, int i, int k, int a);

}  // namespace torvex
