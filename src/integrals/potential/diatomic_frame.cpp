/*
 * Evaluates the potential integrals of one atom pair in a frame whose z axis is the bond, then
 * turns finished blocks back. An integrals call fetches the pair's rotation and NAIDF moves the
 * batch into the frame, after which pair_loop works through the block pairs using the screening
 * and evaluation given here. The steps communicate through the shared BondFrame and the loop
 * scratch, so each relies on the one before it. Turning a block back uses the rotation left by the
 * latest integrals call.
 */
#include "integrals/potential/diatomic_frame.hpp"

#include <algorithm>
#include <cmath>

#include "integrals/potential/frame_rotation.hpp"

namespace torvex {

using bond_frame::BondFrame;

void DIAT2(const PointBatch& batch, const std::array<double, 9>& R, const Point& atom_i, const Point& atom_j,
           BondFrame& frame) {
  // R is stored by columns, so r(0, 2) reads R[6].
  auto r = [&R](int row, int col) { return R[row + 3 * col]; };
  for (int p = 0; p < batch.count; ++p) {
    const double x = batch.x[p], y = batch.y[p], z = batch.z[p];
    frame.x[p] = r(0, 0) * x + r(0, 1) * y + r(0, 2) * z;
    frame.y[p] = r(1, 0) * x + r(1, 1) * y;
    frame.z[p] = r(2, 0) * x + r(2, 1) * y + r(2, 2) * z;
  }
  auto along = [&](int row, const Point& a) {
    return r(row, 0) * a[0] + r(row, 1) * a[1] + r(row, 2) * a[2];
  };
  frame.axis_x = along(0, atom_i);
  frame.axis_y = along(1, atom_i);
  frame.zi = along(2, atom_i);
  frame.zj = along(2, atom_j);
}

void DIST2(int atom_i, int atom_j, const PointBatch& batch, const BatchAtomNearest& distances,
           BondFrame& frame) {
  const double lo = std::min(frame.zi, frame.zj), hi = std::max(frame.zi, frame.zj);
  for (int g = 0; g < batch.group_count; ++g) {
    const int gi = atom_i + distances.atoms * g, gj = atom_j + distances.atoms * g;
    // DIST3 makes the same test and reads segment_dist2 only for the groups that pass here, so the
    // two conditions must stay in step.
    if (distances.point[gi] == distances.point[gj]) continue;
    double m = std::min(distances.distance2[gi], distances.distance2[gj]);
    // A point beyond either end of the bond is closest to an atom, which the starting minimum
    // covers. With nearest squares 4 and 5, a point between the atoms with perp2 1 lowers m to 1.
    for (int p = batch.group_end[g]; p < batch.group_end[g + 1]; ++p)
      if (frame.z[p] >= lo && frame.z[p] <= hi) m = std::min(m, frame.perp2[p]);
    frame.segment_dist2[g] = m;
  }
}

int GETNCON(const Block& bi, const Block& bj, const BondFrame& frame, double r2, double pair_scale,
            const PotentialSettings& settings, PrimitivePairs& pairs) {
  return screened_primitive_pairs(bi, bj, {0.0, 0.0, frame.zi}, {0.0, 0.0, frame.zj}, r2, pair_scale,
                                  settings, pairs, "ncon.gt.npcn in ngetncon");
}

void DIST3(int atom_i, int atom_j, const PointBatch& batch, const BatchAtomNearest& distances, int mode,
           const PrimitivePairs& pairs, const BondFrame& frame, double far_cut, PointRuns& runs) {
  const int ncon = pairs.count;
  if (mode == 1) {
    runs.single_run(ncon, batch.count);
    return;
  }
  // Squaring keeps the sign, so t = -2 gives -4 and loses the maximum below; a plain square would
  // give 4 and overstate the bound.
  auto signed_square = [](double t) { return t * std::abs(t); };
  for (int k = 0; k < ncon; ++k) {
    const double pz = pairs.centre[2][k];
    int count = 0;
    for (int g = 0; g < batch.group_count; ++g) {
      const int gi = atom_i + distances.atoms * g, gj = atom_j + distances.atoms * g;
      double bound;
      if (distances.point[gi] == distances.point[gj]) {
        // For P on the bond, |P - C|^2 is a weighted mean of the squared distances from C to the
        // two atoms, less a term independent of C. A point nearest to both atoms is therefore
        // nearest to every such P.
        const int c = distances.point[gi];
        const double dz = frame.z[c] - pz;
        bound = dz * dz + frame.perp2[c];
      } else {
        // Triangle inequality: if an atom's nearest point is 5 away and P lies 2 from that atom,
        // no point of the group is closer to P than 3, giving 9.
        const double hi = signed_square(distances.distance[gi] - std::abs(pz - frame.zi));
        const double hj = signed_square(distances.distance[gj] - std::abs(pz - frame.zj));
        bound = std::max({hi, hj, frame.segment_dist2[g]});
      }
      // w bounds p |P - C|^2 from below for the whole group, so a scaled or far run holds no point
      // under its threshold. With p = 0.5 and bound 9, w = 4.5, which is scaled if far_cut is at
      // least 4.5.
      const double w = pairs.p[k] * bound;
      const RunKind kind = w < 1.0 ? RunKind::general : (w > far_cut ? RunKind::far : RunKind::scaled);
      if (count == 0 || runs.kinds[k][count - 1] != kind) {
        runs.kinds[k][count] = kind;
        ++count;
      }
      // A merged group only moves the end of the open run: groups ending at 10, 20 and 30 of kinds
      // general, general, far leave ends 20 and 30.
      runs.ends[k][count - 1] = batch.group_end[g + 1];
    }
    runs.count[k] = count;
  }
}

namespace {

/// The block choice and screening of NAIDF: the shared two-centre rules (the skip flags over the
/// bond length), the class rule of the grid build for the blocks of j, the pair scale; GETNCON
/// and DIST3.
struct DiatomicFrameScreening : TwoCentreScreening {
  // Held by reference, so the frame must outlive the screening and be filled before the pair loop
  // starts.
  const BondFrame& frame;

  explicit DiatomicFrameScreening(const BondFrame& f) : frame(f) {}
  bool select(const AtomShells& i, int bi, const AtomShells& j, int bj, const PairLoopCall& call,
              double& pair_scale) const {
    if (flagged(i, bi, j, bj, call)) return false;
    if (grid_excludes_block(j, bj, call)) return false;
    pair_scale = grid_pair_scale(i, bi, j, bj, call);
    return true;
  }
  int primitive_pairs(const AtomShells& i, int bi, const AtomShells& j, int bj, double r2, double pair_scale,
                      const PairLoopCall& call) const {
    PairLoopScratch& s = call.scratch;
    const int n = GETNCON(i.blocks[bi], j.blocks[bj], frame, r2, pair_scale, call.settings, s.pairs);
    if (n > 0)
      DIST3(i.atom, j.atom, call.batch, call.distances, call.mode, s.pairs, frame, call.settings.boys.far_cut,
            s.runs);
    return n;
  }
};

}  // namespace

void NAIDF(const AtomShells& i, const AtomShells& j, const PairLoopCall& call, const PairRotation& rotation,
           double cart_norm_d, BondFrame& frame) {
  DIAT2(call.batch, rotation.p, i.centre, j.centre, frame);
  // The shift must precede DIST2 and DIST3, which read perp2 as the squared distance from the bond
  // axis; z stays unshifted, like zi and zj.
  for (int p = 0; p < call.batch.count; ++p) {
    frame.x[p] -= frame.axis_x;
    frame.y[p] -= frame.axis_y;
    frame.perp2[p] = frame.x[p] * frame.x[p] + frame.y[p] * frame.y[p];
  }
  const double d = frame.zi - frame.zj;
  const double r2 = d * d;
  // In mode 1 DIST3 returns before reading the segment distances, so they are not formed.
  if (call.mode != 1) DIST2(i.atom, j.atom, call.batch, call.distances, frame);

  DiatomicFrameScreening screening{frame};
  PairLoopScratch& s = call.scratch;
  auto evaluate = [&](int bi, int bj, int ncol) {
    const Block& a = i.blocks[bi];
    const Block& b = j.blocks[bj];
    const int ni = a.type, nj = b.type;
    // The centre is the block with more functions; a p block stays the centre against an sp block.
    const bool a_is_i = ni >= nj || (ni == 3 && nj == 4);
    s.columns(bi, bj) = ncol;
    const PrimitivePairs& pr = s.pairs;
    const bool both_sp = a.is_sp() && b.is_sp();
    // A lone sp block finds its ratio in sp_ratio, whichever atom it is on; with two,
    // sp_ratio_first belongs to atom i and sp_ratio to atom j.
    const double* ratio_i = a.is_sp() ? (both_sp ? pr.sp_ratio_first.data() : pr.sp_ratio.data()) : nullptr;
    const double* ratio_j = b.is_sp() ? pr.sp_ratio.data() : nullptr;
    // Everything tied to A swaps with the centre. For s on i and d on j, A is atom j: pa_z comes
    // from pb, ab_z is -d, and the ratios change places.
    const bond_frame::BondPairInputs in{pr,
                                        s.runs,
                                        call.settings.boys,
                                        frame,
                                        a_is_i ? pr.pa[2].data() : pr.pb[2].data(),
                                        a_is_i ? d : -d,
                                        a_is_i ? ratio_i : ratio_j,
                                        a_is_i ? ratio_j : ratio_i,
                                        both_sp ? pr.ratio_both.data() : nullptr,
                                        cart_norm_d,
                                        call.batch.count};
    bond_frame::bond_frame_integrals(ni, nj, a_is_i, in, call.work, call.ints + bond_frame::column * ncol);
  };
  pair_loop(i, j, r2, call, screening, evaluate, " DF 3-center int sum ");
}

DiatomicFrame::DiatomicFrame(RotationSource rotations, double cart_norm_d)
    : rotations_(std::move(rotations)), cart_norm_d_(cart_norm_d), frame_(std::make_unique<BondFrame>()) {}

void DiatomicFrame::integrals(const AtomShells& i, const AtomShells& j, const PairLoopCall& call) {
  // Kept as a member because to_molecular_frame receives no atom indices; take a pair's blocks
  // back before the next integrals call replaces it.
  rotation_ = rotations_(i.atom, j.atom);
  NAIDF(i, j, call, rotation_, cart_norm_d_, *frame_);
}

void DiatomicFrame::to_molecular_frame(int ti, int tj, std::span<double> block) {
  DF2MFBL(ti, tj, block, rotation_);
}

DiatomicFrame::RotationSource rotation_file(int natoms) {
  // Atoms are 0-based here and 1-based in ROTRD.
  return [natoms](int i, int j) { return ROTRD(natoms, i + 1, j + 1); };
}

std::unique_ptr<DiatomicFrame> job_diatomic_frame(const JobState& job) {
  return std::make_unique<DiatomicFrame>(rotation_file(job.sizes.natoms), job.math_constants.cart_norm_d);
}

}  // namespace torvex
