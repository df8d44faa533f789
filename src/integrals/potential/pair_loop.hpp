#pragma once

#include <array>
#include <span>
#include <string_view>

#include "integrals/potential/point_set_integrals.hpp"
#include "runtime/timer.hpp"

namespace torvex {

/// Which blocks of an atom the point-set integrals cover: the basis only (the core Hamiltonian,
/// whose buffer holds basis blocks only), or the basis with the derivative-set blocks.
enum class ShellSet { basis, basis_and_derivatives };

/// The words of the grid build that select and scale block pairs when a pair loop runs in mode 0
/// (the grid pair loops); in modes 1 and 2 only `derivative_flag` is not read either.
struct GridSelection {
  int derivative_block_option = 0;      // IntOption::derivative_blocks
  int exchange_wanted = 0;              // jk_wanted(2)
  int current_class = 0;                // current_block_class
  int pair_scale_mode = 0;              // vorna_state_flag: 0, 1 or 2
  int derivative_flag = 0;              // molecule_counts(6)
  std::span<const double> density_max;  // block-pair density maxima (bi, bj), bi fastest
  int density_leading_dimension = max_blocks_per_atom;
};

/// Scratch of the pair loops, owned by the caller and reused for every atom pair and batch: the
/// primitive-pair list and the point runs of the block pair in hand, the block-pair skip flags of
/// the atom pair, and where each block pair's columns start in the integral buffer; what the
/// grouped loop keeps of a list for the other block pairs of its exponent group pair.
struct PairLoopScratch {
  PrimitivePairs pairs;
  PointRuns runs;
  std::array<int, std::size_t{max_blocks_per_atom} * max_blocks_per_atom> skip{};
  BlockPairColumns columns;
  PairPrefactors prefactors;
};

/// One call of a pair loop: the batch and its group distances, the point-count mode (0 grid,
/// 1 up to 500 points, 2 more), the shells, the settings, the caller's scratch, integral buffer
/// (128 rows) and work array (128 x the sized columns), and the two CPU-time words.
struct PairLoopCall {
  const PointBatch& batch;
  const BatchAtomNearest& distances;
  int mode = 1;
  ShellSet shells = ShellSet::basis_and_derivatives;
  const PotentialSettings& settings;
  const GridSelection& grid;
  PairLoopScratch& scratch;
  double* ints = nullptr;
  double* work = nullptr;
  TimePair* cpu = nullptr;
};

/// The class rules of the grid build: in mode 0 a derivative-set block of another class than the
/// current one is left out unless IntOption::derivative_blocks asks for them, and without exchange a pair
/// with a derivative-set block is kept only when both blocks have the current class.
bool grid_excludes_block(const AtomShells& atom, int b, const PairLoopCall& call);
bool grid_excludes_pair(const AtomShells& a, int bi, const AtomShells& b, int bj, const PairLoopCall& call);

/// The scale of the prefactor test from the block-pair density maximum: 1; 0.001 (the
/// single-precision constant) or 10 times the maximum for pair-scale modes 1 and 2; back to 1 in
/// mode 2 for a grid call without derivatives whose blocks both have the current class.
double grid_pair_scale(const AtomShells& a, int bi, const AtomShells& b, int bj, const PairLoopCall& call);

/// NAIMF: the potential integrals of every block pair (bi of atom i, bj of atom j, i != j) over
/// the batch in the molecular frame, into the buffer in computing order (bi outer), with
/// `scratch.columns` naming each block pair's first column.
void NAIMF(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call);

/// NAIAT: the same for the block pairs bj <= bi of one atom.
void NAIAT(const AtomShells& atom, const PairLoopCall& call);

/// NAIMF and NAIAT for a caller that reads only the block pairs of a derivative-set block of the
/// first atom with a basis block of the second (the attraction gradient): those block pairs, with
/// the same integrals, and no others. The check sums would then miss the pairs left out, so a
/// caller that prints them takes NAIMF and NAIAT.
void derivative_row_pairs(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call);
void derivative_row_pairs(const AtomShells& atom, const PairLoopCall& call);

/// The screening of a molecular-frame pair loop. `select` says whether block pair (bi, bj) is
/// computed at all and with what pair scale; `primitive_pairs` builds its list. NAIMF's is
/// `MolecularFrameScreening`; the screened variants give their own.
template <class Screening>
void molecular_frame_pairs(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
                           Screening& screening);

/// What the two-centre screenings of the molecular and the bond frame share: the block-pair skip
/// flags of the atom pair (PREPREF) at its start, the rows that the class rule of the grid build
/// leaves out, every block of j in a row, and no block pair that is flagged or of two
/// derivative-set blocks.
struct TwoCentreScreening {
  void begin(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call) {
    PREPREF(i, j, r2, call.settings, call.scratch.skip);
  }
  bool skip_row(const AtomShells& i, int bi, const PairLoopCall& call) const {
    return grid_excludes_block(i, bi, call);
  }
  int row_length(int, int nj) const { return nj; }
  bool flagged(const AtomShells& i, int bi, const AtomShells& j, int bj, const PairLoopCall& call) const {
    return call.scratch.skip[bi + max_blocks_per_atom * bj] == 1 ||
           (i.is_derivative(bi) && j.is_derivative(bj));
  }
};

/// The rules of NAIMF: the shared two-centre rules, the class rules of the grid build, the pair
/// scale, and NCONAB.
struct MolecularFrameScreening : TwoCentreScreening {
  bool select(const AtomShells& i, int bi, const AtomShells& j, int bj, const PairLoopCall& call,
              double& pair_scale) const {
    if (flagged(i, bi, j, bj, call)) return false;
    if (grid_excludes_block(j, bj, call)) return false;
    if (grid_excludes_pair(i, bi, j, bj, call)) return false;
    pair_scale = grid_pair_scale(i, bi, j, bj, call);
    return true;
  }
  int primitive_pairs(const AtomShells& i, int bi, const AtomShells& j, int bj, double r2, double pair_scale,
                      const PairLoopCall& call) const {
    return NCONAB(i.blocks[bi], j.blocks[bj], i.centre, j.centre, r2, pair_scale, call.settings,
                  call.scratch.pairs, &call.scratch.prefactors);
  }
};

namespace detail {

/// Limits of a block pair's total angular momentum: above 16 the recursion tables, and the Boys
/// table's orders.
void check_total_l(int total);

/// The point geometry of the primitive-pair list in the scratch at the front of the work array
/// (PCAA at one centre; at two the kernels form P - C themselves) and its point runs (DISTPC).
/// The kernels leave both as they are, so block pairs with the same list may share them.
template <bool OneCentre>
void block_pair_geometry(const AtomShells& i, const AtomShells& j, const PairLoopCall& call) {
  PairLoopScratch& s = call.scratch;
  if constexpr (OneCentre) PCAA(call.batch, i.centre, call.work);
  DISTPC(i.atom, j.atom, call.batch, call.distances, call.mode, s.pairs, call.settings.boys.far_cut, s.runs);
}

/// The integrals of one block pair from the geometry and runs of its primitive-pair list, into
/// the buffer from column `ncol`: recursion with the block of the higher l (the first on a tie)
/// as centre A.
template <bool OneCentre>
void block_pair_kernel(const AtomShells& i, int bi, const AtomShells& j, int bj, const PairLoopCall& call,
                       int ncol) {
  PairLoopScratch& s = call.scratch;
  const Block& a = i.blocks[bi];
  const Block& b = j.blocks[bj];
  s.columns(bi, bj) = ncol;
  const int li = angular_l(a), lj = angular_l(b);
  check_total_l(li + lj);
  const potential_kernels::KernelContext context{
      s.pairs, s.runs, call.settings.boys, call.settings.sizes->tables, call.batch, call.batch.count};
  const LevelOffsets& offsets = call.settings.sizes->offsets;
  double* out = call.ints + potential_kernels::column * ncol;
  const bool swap = li < lj;
  if constexpr (OneCentre) {
    if (swap)
      DAAT(context, lj, li, b.type, a.type, true, offsets, call.work, out);
    else
      DAAT(context, li, lj, a.type, b.type, false, offsets, call.work, out);
  } else {
    if (swap) {
      const std::array<double, 3> ab{j.centre[0] - i.centre[0], j.centre[1] - i.centre[1],
                                     j.centre[2] - i.centre[2]};
      DOOT(context, lj, li, b.type, a.type, s.pairs.pb, s.pairs.pa, ab, true, offsets, call.work, out);
    } else {
      const std::array<double, 3> ab{i.centre[0] - j.centre[0], i.centre[1] - j.centre[1],
                                     i.centre[2] - j.centre[2]};
      DOOT(context, li, lj, a.type, b.type, s.pairs.pa, s.pairs.pb, ab, false, offsets, call.work, out);
    }
  }
}

/// Evaluates one block pair whose primitive-pair list is in the scratch, at two centres or one,
/// into the buffer from column `ncol`: geometry, point runs, then the kernel.
template <bool OneCentre>
void evaluate_block_pair(const AtomShells& i, int bi, const AtomShells& j, int bj, const PairLoopCall& call,
                         int ncol) {
  block_pair_geometry<OneCentre>(i, j, call);
  block_pair_kernel<OneCentre>(i, bi, j, bj, call, ncol);
}

void print_pair_total(std::string_view label, int i, int j, int np, double total);

inline int block_limit(const AtomShells& atom, ShellSet shells) {
  return shells == ShellSet::basis ? atom.basis_blocks : atom.block_count();
}

}  // namespace detail

/// The one pair loop of the point-set integrals, in any frame, at two centres or at one (then i
/// and j are the same atom). Block pairs (bi, bj) run bi outer over the shell set of i and bj
/// inner over the first `screening.row_length(bi, nj)` blocks of j; the screening decides, per
/// atom pair (`begin`), per row (`skip_row`) and per block pair (`select`, which also gives the
/// pair scale), and builds the primitive-pair list (`primitive_pairs`, 0 = leave the block pair
/// out); `evaluate(bi, bj, ncol)` then fills the block pair's columns from buffer column ncol and
/// names it in `scratch.columns`. The block pairs fill the buffer in computing order without
/// gaps; the check sums are printed by PrintLevel::integral_check_sums, the atom pair's total under
/// `total_label`.
template <class Screening, class Evaluate>
void pair_loop(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
               Screening& screening, Evaluate&& evaluate, std::string_view total_label) {
  if (call.cpu != nullptr) TIME4(*call.cpu);
  double total = 0.0;
  PairLoopScratch& s = call.scratch;
  const int ni = detail::block_limit(i, call.shells), nj = detail::block_limit(j, call.shells);
  s.columns.clear(ni, nj);
  screening.begin(i, j, r2, call);
  int ncol = 0;
  for (int bi = 0; bi < ni; ++bi) {
    if (screening.skip_row(i, bi, call)) continue;
    const int ti = i.blocks[bi].type;
    const int last = screening.row_length(bi, nj);
    for (int bj = 0; bj < last; ++bj) {
      double pair_scale = 1.0;
      if (!screening.select(i, bi, j, bj, call, pair_scale)) continue;
      if (screening.primitive_pairs(i, bi, j, bj, r2, pair_scale, call) == 0) continue;
      evaluate(bi, bj, ncol);
      const int tj = j.blocks[bj].type;
      if (call.settings.check_print_level >= 2)
        SUMXX(i.atom, bi, j.atom, bj, call.ints + potential_kernels::column * ncol, ti * tj, call.batch.count,
              call.settings.check_print_level, total);
      ncol += ti * tj;
    }
  }
  if (call.settings.check_print_level >= 2)
    detail::print_pair_total(total_label, i.atom, j.atom, call.batch.count, total);
  if (call.cpu != nullptr) TIME4(*call.cpu);
}

/// The pair loop in the molecular frame (two centres) or at one centre.
template <bool OneCentre, class Screening>
void point_set_pairs(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
                     Screening& screening) {
  pair_loop(
      i, j, r2, call, screening,
      [&](int bi, int bj, int ncol) { detail::evaluate_block_pair<OneCentre>(i, bi, j, bj, call, ncol); },
      OneCentre ? " 3-center int sum " : " MF 3-center int sum ");
}

template <class Screening>
void molecular_frame_pairs(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
                           Screening& screening) {
  point_set_pairs<false>(i, j, r2, call, screening);
}

/// The rules of NAIAT: block pairs bj <= bi of one atom, the class rules of the grid build, no
/// pair of two derivative-set blocks, every primitive pair (NCONAA).
struct OneCentreScreening {
  void begin(const AtomShells&, const AtomShells&, double, const PairLoopCall&) {}
  bool skip_row(const AtomShells& atom, int bi, const PairLoopCall& call) const {
    return grid_excludes_block(atom, bi, call);
  }
  int row_length(int bi, int) const { return bi + 1; }
  bool select(const AtomShells& atom, int bi, const AtomShells&, int bj, const PairLoopCall& call,
              double& pair_scale) const {
    pair_scale = 1.0;
    if (grid_excludes_block(atom, bj, call)) return false;
    if (atom.is_derivative(bi) && atom.is_derivative(bj)) return false;
    return !grid_excludes_pair(atom, bi, atom, bj, call);
  }
  int primitive_pairs(const AtomShells& atom, int bi, const AtomShells&, int bj, double, double,
                      const PairLoopCall& call) const {
    return NCONAA(atom.blocks[bi], atom.blocks[bj], call.settings, call.scratch.pairs);
  }
};

/// A screening restricted to the block pairs of a derivative-set block of i with a basis block of
/// j; otherwise the rules of `Rules`.
template <class Rules>
struct DerivativeRowScreening : Rules {
  bool skip_row(const AtomShells& i, int bi, const PairLoopCall& call) const {
    return !i.is_derivative(bi) || Rules::skip_row(i, bi, call);
  }
  bool select(const AtomShells& i, int bi, const AtomShells& j, int bj, const PairLoopCall& call,
              double& pair_scale) const {
    return !j.is_derivative(bj) && Rules::select(i, bi, j, bj, call, pair_scale);
  }
};

}  // namespace torvex
