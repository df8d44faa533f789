#pragma once

#include <functional>
#include <span>

#include "integrals/potential/pair_loop.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

/// A set of point charges: point k at (xyz[k], xyz[k + ld], xyz[k + 2 ld]) with charge q[k].
struct PointSet {
  int leading_dimension = 0;
  int count = 0;
  const double* xyz = nullptr;
  const double* charges = nullptr;
};

/// The atoms as the point-set driver loops over them, 0-based: their shells, the atoms left out
/// (flag 0), the symmetry weights, the atom pairs left out ((i, j) = 1, first atom fastest,
/// leading dimension 200) and the squared atom distances (same layout).
struct PointSetBasis {
  std::span<const AtomShells> atoms;
  std::span<const int> atom_flag;
  std::span<const double> atom_weight;
  std::span<const int> pair_skip;
  std::span<const double> pair_r2;
  static constexpr int pair_leading_dimension = 200;
};

/// Which frame the two-centre pairs use.
enum class PotentialFrame { diatomic = 0, molecular = 1 };

/// The diatomic-frame path of an atom pair, supplied by the diatomic-frame code: the integrals
/// of the pair in its bond frame (ROTRD, then NAIDF), and the rotation of one contracted block
/// back to the molecular frame (DF2MFBL).
class DiatomicFramePairs {
 public:
  virtual ~DiatomicFramePairs() = default;
  virtual void integrals(const AtomShells& i, const AtomShells& j, const PairLoopCall& call) = 0;
  virtual void to_molecular_frame(int ti, int tj, std::span<double> block) = 0;
};

/// How NAI runs: frame, settings, the points per point group, the symmetry shortcut (only the
/// rows of symmetry-unique atoms, weighted, then `fold` completes the matrix), the shells, and
/// where the CPU time accumulates.
struct PointSetRequest {
  const PointSetBasis& basis;
  PotentialFrame frame = PotentialFrame::molecular;
  const PotentialSettings& settings;
  int group_length = 0;
  bool symmetry_shortcut = false;
  std::function<void(MatrixView)> fold;
  DiatomicFramePairs* diatomic = nullptr;
  ShellSet shells = ShellSet::basis;
  TimePair* cpu = nullptr;
};

/// NAI: h(mu, nu) -= sum_C q_C <mu| 1/|r - C| |nu> over the points in batches of 128 and all
/// atom pairs (j <= i; every j with the shortcut). More than 500 points let the kernels take the
/// far-range and scaled Boys forms per point group (mode 2). `ints` holds 128 x (largest
/// functions on one atom)^2 reals, `work` 128 x the sized columns.
void NAI(const PointSetRequest& request, const PointSet& points, MatrixView h, std::span<double> ints,
         std::span<double> work);

/// ORK: contracts the buffer of atom pair (i, j) over np points with the scaled charges (factor
/// -1), rotates diatomic-frame blocks back, and adds each basis block pair into h (mirrored
/// unless the shortcut is on and i != j).
void ORK(const PointSetRequest& request, const AtomShells& i, const AtomShells& j, int np, const double* ints,
         const BlockPairColumns& columns, const double* qs, MatrixView h);

/// COPYIT: h(offi + c, offj + k) += buf(c + ni k); with `mirror` each updated element is then
/// copied to h(offj + k, offi + c), so a diagonal block ends exactly symmetric.
void COPYIT(int ni, int nj, const double* buf, int offi, int offj, MatrixView h, bool mirror);

}  // namespace torvex
