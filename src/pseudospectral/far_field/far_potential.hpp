#pragma once

#include <array>
#include <span>
#include <vector>

#include "pseudospectral/far_field/multipole_terms.hpp"
#include "runtime/timer.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

inline constexpr int far_field_bins = 20;
inline constexpr int far_block_points = 128;

// The moments and block potentials live in named work arrays; their destructors do not throw, as
// the far field that holds them is destroyed where nothing may (a damaged sentry word aborts).

/// The moments of the far field, by term (0-based, a zero slot at count()), centre, radius bin,
/// class and density, zeroed at the start: the work arrays "totmpl  " for two-centre pairs and
/// (the first) "atttmpl " for one-centre pairs (which have no class). After ADDBINS bin r holds
/// every pair whose radius bin is at most r.
class FarFieldMoments {
 public:
  FarFieldMoments(int term_count, int centres, int classes, int densities)
      : slots_(term_count + 1),
        centres_(centres),
        classes_(classes),
        densities_(densities),
        two_centre_("totmpl  ", size(classes)),
        one_centre_("atttmpl ", size(1)) {
    FZREAL(two_centre_.span(), 0.0);
    FZREAL(one_centre_.span(), 0.0);
  }
  FarFieldMoments(FarFieldMoments&&) = default;
  FarFieldMoments& operator=(FarFieldMoments&&) = default;
  ~FarFieldMoments() noexcept = default;

  int term_count() const { return slots_ - 1; }
  int centres() const { return centres_; }
  int classes() const { return classes_; }
  int densities() const { return densities_; }
  /// The terms of one (centre, bin, class, density), 1-based but for the term.
  std::span<double> two_centre(int centre, int bin, int pair_class, int density) {
    return two_centre_.span().subspan(offset(centre, bin, pair_class, density, classes_), to(slots_));
  }
  std::span<const double> two_centre(int centre, int bin, int pair_class, int density) const {
    return two_centre_.span().subspan(offset(centre, bin, pair_class, density, classes_), to(slots_));
  }
  std::span<double> one_centre(int atom, int bin, int density) {
    return one_centre_.span().subspan(offset(atom, bin, 1, density, 1), to(slots_));
  }
  std::span<const double> one_centre(int atom, int bin, int density) const {
    return one_centre_.span().subspan(offset(atom, bin, 1, density, 1), to(slots_));
  }

 private:
  static std::size_t to(int n) { return static_cast<std::size_t>(n); }
  std::size_t size(int classes) const {
    return to(slots_ * centres_ * far_field_bins * classes * densities_);
  }
  std::size_t offset(int centre, int bin, int pair_class, int density, int classes) const;
  int slots_;
  int centres_;
  int classes_;
  int densities_;
  WorkArray<double> two_centre_;
  WorkArray<double> one_centre_;
};

/// ADDBINS: for density `density`, bin r of every term, centre and class becomes the sum of bins 1..r.
void ADDBINS(FarFieldMoments& moments, int density);

/// The points of one grid block, at most 128.
struct FarFieldBlock {
  std::span<const double> x, y, z;
  int points() const { return static_cast<int>(x.size()); }
};

/// GRDMPL: the block seen from one centre. For every point, with (x, y, z) its offset and R its
/// length: direction(k) = (x, y, z)/R^2, 1/R^2 and 1/R; the bounds are the largest |x/R^2| ... over the
/// block and 1/Rmin^2; Rmin starts at 1000. `bin` is Rmin truncated, capped at 20; the recorded
/// distance is 0 for bin 0 and 20 beyond it (the reciprocals keep the true Rmin).
struct BlockGeometry {
  std::array<std::vector<double>, 5> factors;  // x/R^2, y/R^2, z/R^2, 1/R^2, 1
  std::vector<double> inverse_distance;
  std::array<double, 5> bounds{};
  double nearest = 1000.0;
  double inverse_nearest = 0;
  double recorded_distance = 0;
  int bin = 0;
};
BlockGeometry GRDMPL(const FarFieldBlock& block, const std::array<double, 3>& centre);

/// GRDCENT: of GRDMPL only the nearest distance, its reciprocal, the bin and the recorded distance
/// (the other members stay empty).
BlockGeometry GRDCENT(const FarFieldBlock& block, const std::array<double, 3>& centre);

/// CPU seconds of the far field, accumulated over the blocks until the caller reads them.
struct FarFieldTimes {
  TimePair geometry;   // GRDMPL
  TimePair potential;  // CALCJ
};

/// What CALCJ reads besides the moments.
struct FarFieldEvaluation {
  const MultipoleTerms* terms = nullptr;
  std::span<const int> one_centre_degree;         // maxdeg per atom, 1-based atom at [atom - 1]
  double term_threshold = 9.999999717180685e-10;  // real_options 89, 1e-9 in single precision when 0
  int only_density = 0;                           // 0: every density; else the one to accumulate
  FarFieldTimes* times = nullptr;                 // when set, DRVMPL adds its steps' times
};

/// The far-field potential of one block: pot(k, class, density) and pot1(k, atom, density), point
/// index fastest with column length 128, in the second and the third work array "atttmpl ":
/// pot1 (128 x natom x nham), then pot (128 x nclass x nham).
struct BlockPotential {
  BlockPotential(int class_count, int atom_count, int densities)
      : classes(class_count),
        atoms(atom_count),
        one_centre_words_("atttmpl ", array_size(far_block_points * atom_count, densities)),
        two_centre_words_("atttmpl ", array_size(far_block_points * class_count, densities)),
        two_centre(two_centre_words_.span()),
        one_centre(one_centre_words_.span()) {
    FZREAL(two_centre, 0.0);
    FZREAL(one_centre, 0.0);
  }
  BlockPotential(BlockPotential&&) = default;
  BlockPotential& operator=(BlockPotential&&) = default;
  ~BlockPotential() noexcept = default;
  int classes;
  int atoms;

 private:
  WorkArray<double> one_centre_words_;
  WorkArray<double> two_centre_words_;

 public:
  std::span<double> two_centre;
  std::span<double> one_centre;
  double& pot(int k, int pair_class, int density) {
    return two_centre[to_size(k) + to_size(far_block_points) *
                                       (to_size(pair_class - 1) + to_size(classes) * to_size(density - 1))];
  }
  double& pot1(int k, int atom, int density) {
    return one_centre[to_size(k) + to_size(far_block_points) *
                                       (to_size(atom - 1) + to_size(atoms) * to_size(density - 1))];
  }
};

/// CALCJ: adds the terms of centre c (atom c) whose block bound times the moment sum (over classes,
/// and the one-centre moments of degree <= maxdeg; the larger of densities 1 and 2) exceeds the
/// threshold. T_t = T_t' geom(kind), B_t = B_t' bound(kind), t' the term that t is raised from.
void CALCJ(const FarFieldEvaluation& evaluation, const FarFieldMoments& moments, int centre,
           const BlockGeometry& geometry, BlockPotential& potential);

/// DRVMPL: zeroes the block's potential, then for every centre GRDMPL, records its distance in
/// `block_cutoffs` (multipole_cutoff, one per centre) and, unless its bin is 0, CALCJ; the two
/// steps' CPU seconds go to evaluation.times when it is set. `centres` holds the expansion centres
/// (the atoms).
void DRVMPL(const FarFieldEvaluation& evaluation, const FarFieldMoments& moments,
            std::span<const std::array<double, 3>> centres, const FarFieldBlock& block,
            std::span<double> block_cutoffs, BlockPotential& potential);

/// GRIDCEN: only the block cut-offs, from GRDCENT.
void GRIDCEN(std::span<const std::array<double, 3>> centres, const FarFieldBlock& block,
             std::span<double> block_cutoffs);

}  // namespace torvex
