#pragma once

#include <cstddef>
#include <cstdint>

#include "integrals/overlap_kinetic/bucket_kernels.hpp"
#include "integrals/overlap_kinetic/olke.hpp"
#include "runtime/work_array.hpp"

namespace torvex {

/// The buckets of one class pair (la, lb) in their work array ("olke    " with the kinetic
/// energy, "olonly  " for overlaps only): block pairs are filed by their number n of kept
/// primitive pairs, and a bucket is computed as one vector of n*m elements when it is full or when
/// the class pair ends. The sections follow each other in the order of the array; the integer
/// lists (block offsets, bucket counts, atoms) live in the words of their sections. Without the
/// kinetic energy the kinetic factors, the kinetic buffer and the 2ab/(a+b) columns are absent.
class ClassPairWork {
 public:
  ClassPairWork(int la, int lb, const OlkeBatch& batch, const ComponentTables& tables, bool kinetic);

  /// The current block pair's kept primitive pair `index`: prefactor K and the two exponents.
  void keep(std::size_t index, double prefactor, double a, double b);
  /// Files the current block pair of n kept primitive pairs into bucket n; true when it is full.
  bool file(std::size_t n, int offset_a, int offset_b, int atom_a, int atom_b);
  /// Computes bucket n into the matrices (`kinetic` is not touched for overlaps only) and empties
  /// it. `list` is the two-centre component-pair list, or for one centre and overlaps only the
  /// one-centre list.
  void compute(std::size_t n, bool two_centre, const OverlapKineticInput& input,
               const ComponentPairList& list, MatrixView overlap, MatrixView kinetic);
  void compute_all(bool two_centre, const OverlapKineticInput& input, const ComponentPairList& list,
                   MatrixView overlap, MatrixView kinetic);

  int la() const { return la_; }
  int lb() const { return lb_; }

 private:
  void compute_overlap_only(std::size_t n, std::size_t m, bool two_centre, const OverlapKineticInput& input,
                            const ComponentPairList& list, MatrixView overlap);

  int la_, lb_, nci_, ncj_;
  bool kinetic_;
  std::size_t pairs_;  // P
  std::size_t u_;
  WorkArray<double> work_;
  double *ol1d_ = nullptr, *ke1d_ = nullptr, *olbuf_ = nullptr, *kebuf_ = nullptr;
  double *halfinv_col_ = nullptr, *twomu_col_ = nullptr, *pref_col_ = nullptr, *expo_col_ = nullptr;
  double *prim_halfinv_ = nullptr, *prim_twomu_ = nullptr, *prim_pref_ = nullptr, *prim_expo_ = nullptr;
  std::int32_t *pair_blocks_ = nullptr, *bucket_count_ = nullptr, *pair_atoms_ = nullptr;
};

/// KEAB: the block pairs of the class pair on two different atoms, side a on `a_atoms`, side b on
/// `b_atoms` (in triangle mode with la = lb only atoms below the side-a atom). Primitive pairs
/// whose prefactor K = (a+b)^-1.5 norm_const ca cb exp(-ab/(a+b) R^2) is at most cucon are dropped.
void KEAB(ClassPairWork& work, const OverlapKineticInput& input, const ComponentPairList& list,
          MatrixView overlap, MatrixView kinetic, AtomRange a_atoms, AtomRange b_atoms, bool triangle);
/// KEAA: the block pairs of one atom, every primitive pair kept, K without the exponential.
void KEAA(ClassPairWork& work, const OverlapKineticInput& input, const ComponentPairList& list,
          MatrixView overlap, MatrixView kinetic, AtomRange atoms, bool triangle);

}  // namespace torvex
