#pragma once

#include <span>

#include "integrals/overlap_kinetic/olke.hpp"
#include "integrals/potential/pair_loop.hpp"
#include "numerics/boys.hpp"
#include "numerics/matrix_view.hpp"
#include "programs/hessian/hessian_assembly.hpp"
#include "programs/hessian/hessian_densities.hpp"
#include "programs/hessian/second_derivative_set.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// What every term of the one-electron Hessian reads: the job (tables, geometry, options), the
/// second-derivative set, the assembly view of the blocks and the orbitals. The term is added to h.
struct HessianStep {
  JobState& job;
  const SecondDerivativeSet& set;
  const AssemblyBasis& basis;
  const HessianOrbitals& orbitals;
  MatrixView h;
};

// The overlap and kinetic-energy term: d2/dR2 [tr P T - tr W S] at fixed P and W. For two-centre
// integrals d/dA d/dB = -d2/dA2, so the same integrals over atom a's second-derivative set feed
// block (a, b) with the pair densities and block (a, a) with a's density rows, of opposite signs;
// the factor 4 is 2 (P = 2 sum C C^T) times 2 (mu on a in bra or in ket).

/// GETOLBS2ND: side a of the overlap list = the second-derivative blocks of `atom` (an sp block as
/// its s and then its p part, offsets within the atom's set), side b = the basis of every atom.
/// More than 136 side-a entries is fatal.
void GETOLBS2ND(const JobState& job, const SecondDerivativeSet& set, int atom, OverlapShellList& list);

/// ZGDOLKE2ND: the term; t2 and s2 are M2 x nbf, p Mb x Mb, we and wd Mb x nbf.
void ZGDOLKE2ND(const HessianStep& step, MatrixView t2, MatrixView s2, MatrixView p, MatrixView we,
                MatrixView wd);

// The nuclear-attraction term. The points are the nuclei (charges Z_C, no external charges) in
// batches of 128. First part: atom a's second-derivative set against every basis function, summed
// over the nuclei into H0 (both derivatives on a), and point by point the terms in which the
// nucleus moves. Second part: the first-derivative sets of a and b, summed into A (one derivative
// on each centre), and point by point the nucleus terms. Densities: the rows of a times +4.

/// The screening of both parts: every block pair of the two sets (never a triangle), a pair whose
/// crude bound K/(ai+aj) exp(-ai aj R^2/(ai+aj)) is at or below both thresholds left out (the
/// thresholds are 0, so only a bound of exactly 0), and every primitive pair above the pair cut-off.
struct FullPairScreening {
  double threshold_1 = 0.0;
  double threshold_2 = 0.0;
  bool one_centre = false;
  void begin(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call);
  bool skip_row(const AtomShells&, int, const PairLoopCall&) const { return false; }
  int row_length(int, int nj) const { return nj; }
  bool select(const AtomShells&, int bi, const AtomShells&, int bj, const PairLoopCall& call,
              double& scale) const;
  /// NCONAA2 / NCONAB2: NCONAA (one centre) or NCONAB over the blocks of the sets.
  int primitive_pairs(const AtomShells& i, int bi, const AtomShells& j, int bj, double r2, double scale,
                      const PairLoopCall& call) const;
};

/// PREPREF2NDA / PREPREF2NDB: the block-pair skip flags (bi fastest, leading dimension 36) of the
/// screening above, over the sets that i and j hold.
void PREPREF2NDA(const AtomShells& i, const AtomShells& j, double r2, double prefactor, double t1, double t2,
                 std::span<int> skip);
void PREPREF2NDB(const AtomShells& i, const AtomShells& j, double r2, double prefactor, double t1, double t2,
                 std::span<int> skip);

/// The batch integrals of one atom pair: i holds a's second-derivative blocks (A) or first-derivative
/// blocks (B), j b's basis blocks (A) or first-derivative blocks (B).
void NAIAT2NDA(const AtomShells& i, const AtomShells& j, const PairLoopCall& call);
void NAIMF2NDA(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call);
void NAIAT2NDB(const AtomShells& i, const AtomShells& j, const PairLoopCall& call);
void NAIMF2NDB(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call);

/// NAISIZE2ND: the work columns per point over every pair of the blocks the steps meet (basis,
/// first- and second-derivative blocks of every atom); sets the level offsets and index tables.
int NAISIZE2ND(std::span<const std::span<const Block>> atoms, PotentialWorkSizes& sizes);

/// The integrals of one atom pair over one batch as ORK2NDA and ORK2NDB read them.
struct BatchPair {
  int a = 0;
  int b = 0;
  int points = 0;
  int first_point = 0;  // point p of the batch is nucleus first_point + p
  const double* ints = nullptr;
  const BlockPairColumns* columns = nullptr;
  std::span<const double> charges;
  bool skip_points = false;  // leave out the point-by-point terms
};

/// ORK2NDA: for every computed (second-derivative block of a, basis block of b): point by point
/// the self kernel into (a, a) when the nucleus is a, else -V into (C, C) and V into (a, C) and
/// (C, a) (one evaluation, three signs); then H0 += -sum_C q_C V_C (M2 x nbf).
void ORK2NDA(const HessianStep& step, const BatchPair& pair, MatrixView h0, ConstMatrixView wd);
/// ORK2NDB: the same for (first-derivative block of a, of b) with the mixed kernels: -V into
/// (C, C), V into (a, C) and (C, b); then A += -sum_C q_C V_C (Md x Md).
void ORK2NDB(const HessianStep& step, const BatchPair& pair, MatrixView a, ConstMatrixView wd);
/// COPYIT2NDA / COPYIT2NDB: M(r + i, s + j) += V(i + rows j).
void COPYIT2NDA(int rows, int cols, const double* v, int r, int s, MatrixView m);
void COPYIT2NDB(int rows, int cols, const double* v, int r, int s, MatrixView m);

/// DRIVENAI2NDA / DRIVENAI2NDB: the two parts, each with its batch loop over the nuclei (NAI2NDA,
/// NAI2NDB) on the shared pair loop. The first sets the potential cut-off (keycut 4) to
/// the single-precision 1e-20 for the rest of the job and computes with a primitive-pair cut-off
/// of 0; the second uses the job's.
void DRIVENAI2NDA(const HessianStep& step, const BoysTable& boys);
void DRIVENAI2NDB(const HessianStep& step, const BoysTable& boys);

}  // namespace torvex
