#pragma once

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "basis/block.hpp"
#include "integrals/potential/point_set_integrals.hpp"
#include "pseudospectral/far_field/charge_centres.hpp"
#include "pseudospectral/far_field/cutoff_records.hpp"
#include "pseudospectral/far_field/far_potential.hpp"
#include "pseudospectral/far_field/pair_moments.hpp"

namespace torvex {

/// GETDEN: the 6 x 6 density block of a shell pair (first index fastest) from its stored `rows` x
/// `columns` block (by columns), the xy, xz and yz components of a d shell scaled by cart_norm_d
/// (rows for the first shell, columns for the second). GETDENO: the block of a pair whose density
/// is not stored, zeros. A shell of more than 6 functions ends the run: "Change rho to 10 ".
std::array<double, 36> GETDEN(std::span<const double> stored, int rows, int columns, double cart_norm_d);
std::array<double, 36> GETDENO(int rows, int columns);

/// The far-field kind of a block: 1 s, 2 p, 3 d, 4 sp; 0 for a block of more than 6 functions,
/// which takes no part.
int far_field_kind(const Block& block);

/// One primitive pair of a shell pair's list.
struct FarFieldPrimitive {
  std::array<double, 3> centre{};  // P = (aA + bB) / p
  double exponent = 0;             // p
  double coefficient = 0;          // c = N c_A c_B, the p coefficient for an sp block
  double first_ratio = 0;          // r1, r2, r12: the s / p coefficient ratios of sp blocks
  double second_ratio = 0;
  double both_ratio = 0;
  int expansion_centre = 1;  // the atom nearest to P
};

/// The constants of the pass.
struct FarFieldPassSettings {
  double two_pi = 0;
  double pair_cutoff = 0;                           // keycut_settings item 1
  double radius_threshold = 1.0000000116860974e-7;  // tau: real_options 88, 1e-7 in single precision when 0
  int order = 6;                                    // int_options 88, 6 when 0
  double cart_norm_d = 1;                           // the xy, xz, yz components of a d block
  bool one_centre_with_two = false;                 // int_options 466 = 466
  bool scale_by_density = true;                     // iupdat = 0: the density is whole, not an update
};

/// PRDATA (atoms apart: primitives last to first, the first N F at or below the cut-off ends the
/// inner loop, an empty inner loop the list) and PRDATAONE (one atom: all pairs, first to first,
/// N = 2 pi / p). The expansion centre is the nearest atom within squared distance 1000 (the lower
/// number on a tie); with none, the previous entry's, or the first atom for the first entry.
/// More than 169 pairs ends the run ("ncon.gt.npcn in nconab").
std::vector<FarFieldPrimitive> PRDATA(const Block& first, const std::array<double, 3>& A, const Block& second,
                                      const std::array<double, 3>& B, double scale,
                                      const FarFieldPassSettings& settings,
                                      std::span<const std::array<double, 3>> atoms);
std::vector<FarFieldPrimitive> PRDATAONE(const Block& first, const Block& second,
                                         const std::array<double, 3>& A, const FarFieldPassSettings& settings,
                                         std::span<const std::array<double, 3>> atoms);

/// CFDRV: one batch of items of the shell kinds (first, second): each item's moments (POLYINT,
/// MULCOEF, ITERMP) added into density `density` of `moments` (SUMPRIM).
void CFDRV(const MultipoleTerms& terms, const std::array<double, 6>& gamma_half, int first_kind,
           int second_kind, std::span<const FarFieldItem> items, FarFieldMoments& moments, int density);
/// SUMPRIM: the terms of one item into its place: the one-centre moments of its atom and bin when it
/// has a one-centre atom, else the two-centre moments of its expansion centre, bin and class.
void SUMPRIM(const FarFieldItem& item, std::span<const double> item_terms, FarFieldMoments& moments,
             int density);

/// The far-field batches of one pass: items of one kind pair are collected 20 at a time and
/// processed together (CFDRV).
class FarFieldBatches {
 public:
  FarFieldBatches(const MultipoleTerms& terms, const std::array<double, 6>& gamma_half,
                  FarFieldMoments& moments, int density)
      : terms_(terms), gamma_half_(gamma_half), moments_(moments), density_(density) {}
  void add(int first_kind, int second_kind, const FarFieldItem& item);
  /// Processes what the batches still hold, kind pairs (1, 1), (1, 2), ... (4, 4).
  void flush_all();

 private:
  static constexpr int batch_size = 20;
  void flush(int first_kind, int second_kind);
  const MultipoleTerms& terms_;
  std::array<double, 6> gamma_half_;
  FarFieldMoments& moments_;
  int density_;
  std::array<std::array<std::vector<FarFieldItem>, far_field_kinds>, far_field_kinds> items_{};
};

/// One shell pair of the pass (AtomShells::atom is 0-based): its density block as GETDEN gives it
/// (rows the first block's components, 6 x 6 by columns), its largest density element and its class.
struct FarFieldShellPair {
  const AtomShells* first = nullptr;
  int first_block = 0;  // 0-based
  const AtomShells* second = nullptr;
  int second_block = 0;
  std::span<const double> density;  // 36 values, first index fastest
  double density_max = 0;
  int pair_class = 1;
};

/// The far field of one shell pair (blocks of at most 6 functions, else "Change rho to 10 "): its
/// primitive pairs, each pair's cut-off radius (truncated, at most 20; raised to 5 for corrected
/// pairs of two atoms when `raise_to_five`), its moments into `batches`; returns the group for the
/// cut-off file.
CutoffGroup far_field_shell_pair(const FarFieldShellPair& pair, const FarFieldPassSettings& settings,
                                 std::span<const std::array<double, 3>> atoms, bool raise_to_five,
                                 FarFieldBatches& batches);

}  // namespace torvex
