#pragma once

#include <span>

#include "state/job_state.hpp"
#include "symmetry/shell_rotations.hpp"

namespace torvex {

// Making an AO matrix exactly symmetric under the folding operations. The matrix is nbf x nbf,
// column-major, both triangles on entry and on exit. The folded matrix is the totally symmetric
// part of the input: each representative atom-pair block is the average over the operations g of
// R(g^-1) F(g a, g b) R(g^-1)^T, and every other block of its class is its rotated copy.
// Scratch blocks are sized from the largest atom of the basis.

/// label >= 0: the matrix stored under that strip label is read, folded and stored again (`a`
/// serves as the buffer); label < 0: `a` is folded in memory.
void FOLDMAT(JobState& job, const ScfSymmetry& scf, int label, std::span<double> a);

/// Keeps each representative block and regenerates the rest of its class from it (mode 0 with
/// ROTMAT and the inverse operation, otherwise ROTTAM and the operation itself); prints how much
/// the matrix changed. Returns that total change.
double SYMMAT(JobState& job, int label, int mode, std::span<double> a);

}  // namespace torvex
