#pragma once

#include <functional>
#include <span>

#include "gradient/gradient_array.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// COPYIT2: M(r0 + v, c0 + j) += X(v + nr j), v < nr, j < nc (X packed with leading dimension nr).
void COPYIT2(int nr, int nc, const double* x, int r0, int c0, MatrixView m);

/// The potential integrals of one atom pair over one batch of points, as ORK2 reads them.
struct PointSetPairIntegrals {
  int derivative_atom = 0;  // iat, 0-based: its derivative blocks give the rows
  int basis_atom = 0;       // jat, 0-based: its basis blocks give the columns
  int points = 0;           // npts, at most 128
  int first_point = 0;  // ioff: the points of the batch are operator centres ioff .. ioff+npts-1 (0-based)
  const double* values = nullptr;  // V: columns of 128 points
  /// The first buffer column of block pair (derivative block k, basis block m), both 1-based
  /// numbers of the shell table, or a negative value when the pair was not computed.
  std::function<int(int k, int m)> block_pair_column;
  std::span<const double> charges;  // q, one per point of the batch
  bool operator_terms = true;       // false (flag 1): only the matrix term
  /// DF2MFBL of a W x H block in place, from the bond frame of the pair; empty when the integrals are
  /// already in the molecular frame (potential_frame 1, or one atom).
  std::function<void(int w, int h, double* block)> to_molecular_frame;
};

/// ORK2: for every derivative block k of iat and basis block m of jat with integrals in the buffer:
/// M(rows of k, columns of m) += -sum_N q(N) V(N, .), and, per point N unless only the matrix term
/// is asked for, g(point, .) += the row-matrix contraction of q(N) V(N, .) with the density rows B
/// of iat (the operator-centre part of the attraction's derivative, of the opposite sign).
void ORK2(const JobState& job, const PointSetPairIntegrals& pair, MatrixView m, ConstMatrixView b,
          Gradient& g);

}  // namespace torvex
