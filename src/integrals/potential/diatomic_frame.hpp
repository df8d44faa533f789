#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>

#include "integrals/potential/diatomic_kernels.hpp"
#include "integrals/potential/pair_loop.hpp"
#include "integrals/potential/point_set_driver.hpp"
#include "state/job_state.hpp"
#include "storage/vector_records.hpp"

namespace torvex {

/// DIAT2: the batch points and the two atoms in the bond frame of R (by columns; row k is bond
/// axis k): x' = R(1,:) r, y' = R(2,1) x + R(2,2) y (R(2,3) = 0, not formed), z' = R(3,:) r; the
/// axis position is x', y' of atom i, and z' of both atoms is kept. The points are not yet
/// shifted to the axis.
void DIAT2(const PointBatch& batch, const std::array<double, 9>& R, const Point& atom_i, const Point& atom_j,
           bond_frame::BondFrame& frame);

/// DIST2: for each point group whose nearest point differs for the two atoms, the smallest
/// squared distance from the bond segment to the group's points: the smaller of the two nearest
/// squared distances and the squared axis distance of every point between the atoms along z'.
void DIST2(int atom_i, int atom_j, const PointBatch& batch, const BatchAtomNearest& distances,
           bond_frame::BondFrame& frame);

/// GETNCON: the surviving primitive pairs of blocks bi (atom i) and bj (atom j) in the bond
/// frame, as NCONAB screens them (r2 the squared bond length); P and P - A, P - B on the axis.
/// More than 169 pairs is fatal ("ncon.gt.npcn in ngetncon").
int GETNCON(const Block& bi, const Block& bj, const bond_frame::BondFrame& frame, double r2,
            double pair_scale, const PotentialSettings& settings, PrimitivePairs& pairs);

/// DIST3: the runs of each pair's points by the kind of Boys evaluation. Mode 1: one general
/// run. Otherwise per point group a lower bound b of |P - C|^2: the exact value at the common
/// nearest point when both atoms share it, else the largest of t|t| for t = (nearest distance of
/// an atom) - |P_z - z'(atom)| of either atom and the group's squared distance from the bond
/// (DIST2); p b below 1 is general, above the far cut far, else scaled; neighbouring groups of
/// one kind merge.
void DIST3(int atom_i, int atom_j, const PointBatch& batch, const BatchAtomNearest& distances, int mode,
           const PrimitivePairs& pairs, const bond_frame::BondFrame& frame, double far_cut, PointRuns& runs);

/// NAIDF: the potential integrals of every block pair (bi of atom i, bj of atom j, i != j) over
/// the batch in the bond frame of the pair (rotation R = rotation.p), into the buffer in
/// computing order (bi outer) with `scratch.columns` naming each block pair's first column; the
/// caller takes each block back with DF2MFBL. The block of more functions is the recursion
/// centre (atom i for p with sp). Blocks are chosen and screened as in the molecular frame
/// (PREPREF, the grid rules, the pair scale); the pair's total check sum is " DF 3-center int sum ".
/// `frame` receives the batch in the bond frame.
void NAIDF(const AtomShells& i, const AtomShells& j, const PairLoopCall& call, const PairRotation& rotation,
           double cart_norm_d, bond_frame::BondFrame& frame);

/// The bond-frame path of the point-set integrals: for each atom pair its rotations (from
/// `rotations`, atoms 0-based), NAIDF, and DF2MFBL when the driver takes a block back.
class DiatomicFrame final : public DiatomicFramePairs {
 public:
  using RotationSource = std::function<PairRotation(int i, int j)>;

  DiatomicFrame(RotationSource rotations, double cart_norm_d);

  void integrals(const AtomShells& i, const AtomShells& j, const PairLoopCall& call) override;
  void to_molecular_frame(int ti, int tj, std::span<double> block) override;

  const PairRotation& rotation() const { return rotation_; }
  const bond_frame::BondFrame& frame() const { return *frame_; }

 private:
  RotationSource rotations_;
  double cart_norm_d_ = 0.0;
  PairRotation rotation_;
  std::unique_ptr<bond_frame::BondFrame> frame_;
};

/// The rotations of the atom-pair rotation file (ROTRD on unit 61) of a molecule of `natoms` atoms.
DiatomicFrame::RotationSource rotation_file(int natoms);

/// The job's bond-frame path: rotations from the atom-pair rotation file and the job's cart_norm_d.
std::unique_ptr<DiatomicFrame> job_diatomic_frame(const JobState& job);

}  // namespace torvex
