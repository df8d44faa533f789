#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "state/job_state.hpp"
#include "symmetry/shell_rotations.hpp"

namespace torvex {

// Point-group symmetry of the pseudospectral RwR matrices: one short-range matrix per atom and one
// long-range matrix, the last. Matrices of symmetry-unique atoms (and the long-range one) are
// irreducible and computed; every other one is the image of its unique atom's matrix under an
// operation. Tables indexed by a matrix number k or an atom a are 1-based: entry 0 is unused.

/// The RwR matrices of the run: `count` of them, `short_range` of those one per atom, and the
/// atom iarwr(k) of each (the long-range matrix included).
struct RwrCounts {
  int nrwr = 0;         // the matrix being processed
  int count = 0;        // all RwR matrices, the long-range one last
  int short_range = 0;  // ns
  std::vector<int> iarwr;
};

/// One short-range matrix per atom and the long-range one; iarwr(k) = k for all of them. More
/// than 200 matrices stop the run.
RwrCounts CNTRWR2(int natoms);

/// The classes of the RwR matrices.
struct RwrClasses {
  std::vector<int> irrwr;        // > 0 serial number of an irreducible matrix; < 0 minus its source
  std::vector<int> irwrgr;       // subgroup of the matrix
  std::vector<int> irwrop;       // for a reducible matrix, the operation that makes it
  std::vector<int> irreducible;  // the irreducible matrices, the long-range one first
};

/// igrdsym from isymm: 0 off, 1 at level 1, 2 at levels 2 and 3, 3 from level 4 on.
void SYMGRID(JobState& job);

/// Sorts the RwR matrices into irreducible and reducible ones (needs the subgroups and the
/// atom-pair classes under the whole group).
RwrClasses SYMRWR0(const JobState& job, const RwrCounts& counts);

/// The grid images and folding operations for matrix counts.nrwr. `skip` is set when that
/// matrix is reducible at its level and is not built. The pair tables follow the folding
/// operations when isymm > 0.
struct RwrOperations {
  ScfSymmetry scf;
  bool skip = false;
};
RwrOperations SYMRWR1(JobState& job, const RwrCounts& counts, const RwrClasses& classes);

/// One shell of an RwR shell list: its atom and l-code (1..5 Cartesian s..g, -3..-5 pure d..g).
struct RwrShell {
  int atom = 0;
  int ll = 0;
};

/// The functions of one RwR matrix atom by atom: nafrwr(a) functions in ncrwr(a) shells, the
/// first of which is list position iasrwr(a) + 1, the functions rows nastrw(a)+1 .. nastrw(a)+nafrwr(a).
struct RwrAtomTables {
  std::vector<int> nafrwr, ncrwr, iasrwr, nastrw;  // [a], a = 1..natoms
  std::vector<int> ll;                             // [s], the l-code of list position s
  int mxnafd = 0;                                  // the largest nafrwr the block buffers hold
};

/// Components of a shell of l-code ll, or 0 for a code that is not one of the table.
int rwr_shell_components(int ll);

/// The per-atom tables of RwR matrix nrwr from its shell list (atoms in ascending order, each in
/// one run); nt is the expected number of functions. Stops the run when the list breaks that
/// order, holds an unknown code, does not add up to nt, or an atom has more than mxnafd functions.
RwrAtomTables USEIBC(const JobState& job, int nrwr, int nt, std::span<const RwrShell> shells, int mxnafd);

/// The shell types (1..5, s..g) of a right-hand side from its functions' component codes: a code
/// 1, 2, 5, 11 or 21 opens an s, p, d, f or g shell; other codes are skipped. `component_codes`
/// are the entries of the function index list after position ibrwr of matrix mrwr.
std::vector<int> USEIB(const JobState& job, int mrwr, int ibrwr, std::span<const int> component_codes);

}  // namespace torvex
