#pragma once

#include <memory>
#include <span>
#include <vector>

#include "integrals/potential/grouped_pair_loop.hpp"
#include "integrals/potential/pair_loop.hpp"
#include "integrals/potential/point_set_driver.hpp"
#include "integrals/potential/screened_pairs.hpp"
#include "numerics/cache_line_vector.hpp"
#include "pseudospectral/grid_jk.hpp"
#include "runtime/timer.hpp"
#include "two_electron/setup/overlap_screening.hpp"

namespace torvex {

/// The far field as the point-set integrals see it: the cut-off lists of the primitive pairs it
/// carries (left out of the integrals at a block beyond their radii), the block-pair density
/// maxima of an atom pair (1-based), with which it screened the primitive pairs of its lists, and
/// its own work at the points of each block image.
class FarFieldLists {
 public:
  virtual ~FarFieldLists() = default;
  virtual const MultipoleCutoffs& cutoffs() const = 0;
  virtual BlockDensityMax maxima(int i, int j) const = 0;
  virtual void set_points(const GridBlockRecord& block) = 0;
  /// The block class whose pairs the far field leaves to the whole integrals (both blocks of the
  /// class; AtomShells::class_of), -1 for none.
  virtual int current_class() const { return -1; }
};

/// The points and point groups of a grid block as a point batch of the integral code, and the
/// distances of the batch to the atoms.
BatchAtomNearest load_block_points(const GridBlockRecord& block, std::span<const AtomShells> atoms,
                                   PointBatch& batch);

/// The potential integrals of the J/K build from the point-set integral code (NAIMF for two
/// atoms, NAIAT for one), in the molecular frame, over the point groups of each grid block. A pair
/// of two atoms whose skip flag (i, j) is 1 (`pair_skip`, first atom fastest, leading dimension
/// 200, empty for none) gets no integrals. With ShellSet::basis_and_derivatives the derivative
/// blocks of the atoms take part too (never two in one pair), for the gradient of the exchange.
/// With a far field (basis blocks only) the primitive pairs on its lists are left out where it
/// carries them (NAIMFMUL, NAIATMUL).
class PointSetPairPotentials final : public PairPotentials {
 public:
  PointSetPairPotentials(std::span<const AtomShells> atoms, const PotentialSettings& settings,
                         std::span<const int> pair_skip = {}, ShellSet shells = ShellSet::basis,
                         FarFieldLists* far = nullptr);

  void set_points(const GridBlockRecord& block) override;
  void compute(int i, int j, std::span<const char> wanted = {}) override;
  bool left_out(int i, int j) const override;
  ConstMatrixView block_pair(int bi, int bj) const override;
  std::span<const ComputedPair> computed_pairs() override;
  /// Keeps the CPU seconds of the potential integrals in `cpu`, from the timing print level 3 on.
  /// Only a caller that prints them asks: the clock is read twice an atom pair and block, a
  /// system call each time.
  void time_integrals() { time_integrals_ = true; }
  /// The CPU seconds of the potential integrals so far (point_set_scale).
  const TimePair& cpu() const { return cpu_; }

 private:
  std::span<const AtomShells> atoms_;
  const PotentialSettings& settings_;
  std::span<const int> pair_skip_;
  ShellSet shells_;
  GridSelection grid_;
  std::unique_ptr<PointBatch> batch_ = std::make_unique<PointBatch>();
  BatchAtomNearest distances_;
  std::unique_ptr<PairLoopScratch> scratch_ = std::make_unique<PairLoopScratch>();
  // The atom pair's integrals A, a column of 128 points per pair function, from a cache line: the
  // exchange and Coulomb kernels read them four points at a time.
  CacheLineVector<double> ints_;
  CacheLineVector<double> work_;                 // the kernels' point geometry and levels, 128-point columns
  std::vector<ExponentGroups> exponent_groups_;  // per atom, with derivative blocks
  std::unique_ptr<SharedList> shared_list_ = std::make_unique<SharedList>();
  FarFieldLists* far_;
  BlockDensityMax maxima_;
  std::vector<ComputedPair> computed_;
  int i_ = -1, j_ = -1;
  TimePair cpu_{};
  bool time_integrals_ = false;
};

}  // namespace torvex
