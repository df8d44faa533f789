/*
 * Evaluates overlap and, if wanted, kinetic-energy blocks for one class pair by gathering block
 * pairs of equal primitive-pair count into long vectors. KEAB (two atoms) and KEAA (one atom) loop
 * over the blocks, pass the primitive pairs to keep, then call file once per block pair. When file
 * reports a full bucket, compute must run before that bucket is filed into again, and compute_all
 * flushes the partly filled ones at the end. The columns in the work array are the shared state:
 * file writes them with a fixed stride, and compute closes the gaps, runs the kernels and resets
 * the count.
 */
#include "integrals/overlap_kinetic/class_pair_buckets.hpp"
#include "state/fixed_table.hpp"

#include <algorithm>
#include <cmath>

namespace torvex {

ClassPairWork::ClassPairWork(int la, int lb, const OlkeBatch& batch, const ComponentTables& tables,
                             bool kinetic)
    : la_(la),
      lb_(lb),
      nci_(tables[to_size(la)].count),
      ncj_(tables[to_size(lb)].count),
      kinetic_(kinetic),
      pairs_(static_cast<std::size_t>(batch.pairs_per_block_pair)),
      u_(static_cast<std::size_t>(batch.length)),
      work_(kinetic ? "olke    " : "olonly  ", batch.words()) {
  double* next = work_.data();
  // Hands out consecutive sections without checking the end, so the sum of the requests below must
  // stay within batch.words().
  auto take = [&next](std::size_t words) {
    double* section = next;
    next += words;
    return section;
  };
  // Each column section has one stretch of u_ elements per bucket, and bucket n starts at (n - 1)
  // * u_. Sections of 2 * up hold the side-a values first and the side-b values from up onwards.
  const std::size_t up = u_ * pairs_;
  const std::size_t ncc = to_size(nci_) * to_size(ncj_);
  const std::size_t factors = OneDimensionalFactors::words(u_, la, lb);
  ol1d_ = take(factors);
  if (kinetic_) ke1d_ = take(factors);
  olbuf_ = take(ncc * u_);
  if (kinetic_) kebuf_ = take(ncc * u_);
  halfinv_col_ = take(up);
  if (kinetic_) twomu_col_ = take(up);
  pair_blocks_ = reinterpret_cast<std::int32_t*>(take(2 * up));
  pref_col_ = take(up);
  expo_col_ = take(2 * up);
  bucket_count_ = reinterpret_cast<std::int32_t*>(take(pairs_));
  prim_halfinv_ = take(pairs_);
  if (kinetic_) prim_twomu_ = take(pairs_);
  prim_pref_ = take(pairs_);
  prim_expo_ = take(2 * pairs_);
  pair_atoms_ = reinterpret_cast<std::int32_t*>(take(2 * up));
  // file takes the next free slot from these counts, so they must be zero before the first block
  // pair arrives.
  std::fill_n(bucket_count_, pairs_, 0);
}

// Stores into a scratch area for one block pair, because the bucket is known only once all its
// primitive pairs have been screened. The index must be below pairs_. For a = b = 1, s is 0.5, the
// half inverse 0.25 and 2ab/(a+b) is 1.
void ClassPairWork::keep(std::size_t index, double prefactor, double a, double b) {
  const double s = 1 / (a + b);
  prim_pref_[index] = prefactor;
  prim_halfinv_[index] = 0.5 * s;
  if (kinetic_) prim_twomu_[index] = 2 * a * b * s;
  prim_expo_[index] = a;
  prim_expo_[pairs_ + index] = b;
}

// Needs 1 <= n <= pairs_ and the primitive pairs 0..n-1 already kept. The block pair takes slot m
// of its bucket, and its primitive pairs lie capacity elements apart, so that block pairs run
// fastest. With u_ = 100 and n = 3 the capacity is 33, and primitive pair 1 of block pair 2 goes
// to 200 + 2 + 33 = 235.
bool ClassPairWork::file(std::size_t n, int offset_a, int offset_b, int atom_a, int atom_b) {
  const std::size_t capacity = u_ / n;
  const std::size_t m = static_cast<std::size_t>(bucket_count_[n - 1]);
  const std::size_t column = (n - 1) * u_;
  const std::size_t up = u_ * pairs_;
  bucket_count_[n - 1] = static_cast<std::int32_t>(m + 1);
  pair_blocks_[column + m] = offset_a;
  pair_blocks_[up + column + m] = offset_b;
  pair_atoms_[column + m] = atom_a;
  pair_atoms_[up + column + m] = atom_b;
  for (std::size_t p = 0; p < n; ++p) {
    const std::size_t at = column + m + p * capacity;
    pref_col_[at] = prim_pref_[p];
    if (kinetic_) twomu_col_[at] = prim_twomu_[p];
    halfinv_col_[at] = prim_halfinv_[p];
    expo_col_[at] = prim_expo_[p];
    expo_col_[up + at] = prim_expo_[pairs_ + p];
  }
  // Once full, another block pair would land in the stretch of the next primitive pair, so the
  // caller has to compute the bucket first.
  return m + 1 == capacity;
}

// A bucket that is not full still has the stride u/n in its columns: they are closed up first,
// and the prefactors are taken from the closed-up copy.
void ClassPairWork::compute(std::size_t n, bool two_centre, const OverlapKineticInput& input,
                            const ComponentPairList& list, MatrixView overlap, MatrixView kinetic) {
  const std::size_t m = static_cast<std::size_t>(bucket_count_[n - 1]);
  if (m == 0) return;
  const std::size_t capacity = u_ / n;
  const std::size_t nm = n * m;
  const std::size_t column = (n - 1) * u_;
  const std::size_t up = u_ * pairs_;
  const bool ss = la_ + lb_ == 0;
  // In a full bucket the stride already equals m and nothing has to move. The s-s kernels read
  // neither the half inverses nor the exponents, so those columns can stay stretched.
  if (m < capacity) {
    if (kinetic_) COMPRSS(n, m, capacity, {twomu_col_ + column, u_});
    if (!ss) {
      COMPRSS(n, m, capacity, {halfinv_col_ + column, u_});
      COMPRSS(n, m, capacity, {expo_col_ + column, u_});
      COMPRSS(n, m, capacity, {expo_col_ + up + column, u_});
    }
  }
  // The last stretch ends after m values, hence the length. With capacity 4, n = 3 and m = 2 it is
  // 10, and elements 0, 1, 4, 5, 8, 9 become 0..5.
  std::span<const double> pref_stretched{pref_col_ + column, (n - 1) * capacity + m};
  // For s-s the prefactor is already the primitive overlap and goes straight into the result
  // buffer; otherwise it fills the (0, 0) slot of direction x, where the kernels expect it.
  COMPRSS2(n, m, capacity, pref_stretched, {ss ? olbuf_ : ol1d_, nm});
  if (!kinetic_) {
    compute_overlap_only(n, m, two_centre, input, list, overlap);
    bucket_count_[n - 1] = 0;
    return;
  }

  std::span<double> halfinv{halfinv_col_ + column, nm}, twomu{twomu_col_ + column, nm};
  std::span<double> expo_a{expo_col_ + column, nm}, expo_b{expo_col_ + up + column, nm};
  const BucketOffsets offsets{{pair_blocks_ + column, m}, {pair_blocks_ + up + column, m}};
  const BucketAtoms atoms{{pair_atoms_ + column, m}, {pair_atoms_ + up + column, m}, input.coordinates};
  if (ss) {
    std::span<double> ol{olbuf_, nm}, ke{kebuf_, nm};
    // The kinetic values need the overlap of each primitive pair, so they are formed before SUMCON
    // adds the later primitive pairs onto the first m elements.
    if (two_centre)
      SSKE(n, m, ol, twomu, atoms, ke);
    else
      SSKEAA(ol, twomu, ke);
    SUMCON(m, n, MatrixView(olbuf_, nm, 1));
    SUMCON(m, n, MatrixView(kebuf_, nm, 1));
    KRAMIT(ConstMatrixView(olbuf_, nm, 1), m, 1, 1, offsets, overlap);
    KRAMIT(ConstMatrixView(kebuf_, nm, 1), m, 1, 1, offsets, kinetic);
  } else {
    const OneDimensionalFactors ol{ol1d_, nm, la_, lb_}, ke{ke1d_, nm, la_, lb_};
    // The start values need the plain exponents, so SPKE must come before ASEMBKE, which
    // overwrites these columns. file writes them anew for the next filling.
    BucketPairs pairs{n, m, halfinv, twomu, expo_a, expo_b};
    if (two_centre)
      SPKE(ol, ke, pairs, atoms);
    else
      SPKEAA(ol, ke, twomu);
    const std::size_t ncc = to_size(nci_) * to_size(ncj_);
    ASEMBKE(list, ol, ke, pairs, offsets, nci_, ncj_,
            {MatrixView(olbuf_, nm, ncc), MatrixView(kebuf_, nm, ncc)}, overlap, kinetic);
  }
  bucket_count_[n - 1] = 0;
}

// Overlaps only (OLAB, OLAA): at two centres the start values (SPOL), the recursion when
// la + lb > 1 and the component products, contracted and normalised; at one centre the closed
// form of the one-centre list (FINOLAA), whose factors include the normalisation.
void ClassPairWork::compute_overlap_only(std::size_t n, std::size_t m, bool two_centre,
                                         const OverlapKineticInput& input, const ComponentPairList& list,
                                         MatrixView overlap) {
  const std::size_t nm = n * m;
  const std::size_t column = (n - 1) * u_;
  const std::size_t up = u_ * pairs_;
  const std::size_t ncc = to_size(nci_) * to_size(ncj_);
  const BucketOffsets offsets{{pair_blocks_ + column, m}, {pair_blocks_ + up + column, m}};
  const MatrixView olbuf(olbuf_, nm, ncc);
  std::span<double> halfinv{halfinv_col_ + column, nm};
  if (la_ + lb_ == 0) {
    // compute has already placed the prefactors in olbuf, so for s-s only the contraction is left.
    SUMCON(m, n, olbuf);
  } else if (two_centre) {
    const BucketAtoms atoms{{pair_atoms_ + column, m}, {pair_atoms_ + up + column, m}, input.coordinates};
    const OneDimensionalFactors ol{ol1d_, nm, la_, lb_};
    SPOL(ol, {n, m, halfinv, {}, {expo_col_ + column, nm}, {expo_col_ + up + column, nm}}, atoms);
    if (la_ + lb_ > 1) RECOL(ol, halfinv);
    // Without a contraction the normalisation is applied within the product. Otherwise it waits
    // until after the sum, when only m rows are left to scale instead of n * m.
    if (n == 1) {
      FINOL1(list, ol, olbuf);
    } else {
      FINOL(list, ol, olbuf);
      SUMCON(m, n, olbuf);
      NORMOL(list, m, olbuf);
    }
  } else {
    FINOLAA(list, {ol1d_, nm}, halfinv, olbuf);
    SUMCON(m, n, olbuf);
  }
  KRAMIT(olbuf, m, nci_, ncj_, offsets, overlap);
}

// Empty buckets return at once. The two_centre flag holds for every bucket, so one-centre and
// two-centre block pairs must not be waiting in the same work object.
void ClassPairWork::compute_all(bool two_centre, const OverlapKineticInput& input,
                                const ComponentPairList& list, MatrixView overlap, MatrixView kinetic) {
  for (std::size_t n = 1; n <= pairs_; ++n) compute(n, two_centre, input, list, overlap, kinetic);
}

namespace {

double distance2(const std::array<double, 3>& p, const std::array<double, 3>& q) {
  return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
}

}  // namespace

void KEAB(ClassPairWork& work, const OverlapKineticInput& input, const ComponentPairList& list,
          MatrixView overlap, MatrixView kinetic, AtomRange a_atoms, AtomRange b_atoms, bool triangle) {
  const int la = work.la(), lb = work.lb();
  const OverlapSide& sa = input.list.a;
  const OverlapSide& sb = input.list.b;
  const double cucon = input.settings.cucon, norm_const = input.settings.norm_const;
  for (int ia = a_atoms.first; ia <= a_atoms.last; ++ia) {
    for (const OverlapBlock& ka : sa.blocks[ia]) {
      if (ka.l != la) continue;
      // With equal classes in triangle mode, the pair of atoms (5, 3) is computed and (3, 5) is
      // skipped. For different classes both orders are needed, as they are different blocks.
      const int jupper = triangle && la == lb ? ia - 1 : b_atoms.last;
      for (int ja = b_atoms.first; ja <= jupper; ++ja) {
        if (ja == ia) continue;
        const double r2 = distance2(input.coordinates[ia], input.coordinates[ja]);
        for (const OverlapBlock& kb : sb.blocks[ja]) {
          if (kb.l != lb) continue;
          std::size_t n = 0;
          for (int pa = ka.first; pa <= ka.last; ++pa) {
            const double a = sa.exponents[ia][pa], ca = sa.coefficients[ia][pa];
            for (int pb = kb.first; pb <= kb.last; ++pb) {
              const double b = sb.exponents[ja][pb], cb = sb.coefficients[ja][pb];
              const double s = 1 / (a + b);
              const double k = s * std::sqrt(s) * norm_const * ca * cb * std::exp(-a * b * s * r2);
              // The test uses the magnitude because coefficients can make K negative. n advances
              // only for kept pairs, so they stay contiguous and n selects the bucket.
              if (std::abs(k) > cucon) work.keep(n++, k, a, b);
            }
          }
          // A block pair with nothing kept is not filed, so its elements in the matrices are not
          // assigned here.
          if (n == 0) continue;
          if (work.file(n, ka.offset, kb.offset, ia, ja))
            work.compute(n, true, input, list, overlap, kinetic);
        }
      }
    }
  }
  work.compute_all(true, input, list, overlap, kinetic);
}

void KEAA(ClassPairWork& work, const OverlapKineticInput& input, const ComponentPairList& list,
          MatrixView overlap, MatrixView kinetic, AtomRange atoms, bool triangle) {
  const int la = work.la(), lb = work.lb();
  const OverlapSide& sa = input.list.a;
  const OverlapSide& sb = input.list.b;
  const double norm_const = input.settings.norm_const;
  for (int ia = atoms.first; ia <= atoms.last; ++ia) {
    const auto& a_blocks = sa.blocks[ia];
    const auto& b_blocks = sb.blocks[ia];
    for (std::size_t ka = 0; ka < a_blocks.size(); ++ka) {
      if (a_blocks[ka].l != la) continue;
      // Unlike the atom loop of KEAB this bound includes the diagonal: block 2 is paired with
      // blocks 0, 1 and 2.
      const std::size_t kb_end = triangle && la == lb ? std::min(ka + 1, b_blocks.size()) : b_blocks.size();
      for (std::size_t kb = 0; kb < kb_end; ++kb) {
        if (b_blocks[kb].l != lb) continue;
        std::size_t n = 0;
        for (int pa = a_blocks[ka].first; pa <= a_blocks[ka].last; ++pa) {
          const double a = sa.exponents[ia][pa], ca = sa.coefficients[ia][pa];
          for (int pb = b_blocks[kb].first; pb <= b_blocks[kb].last; ++pb) {
            const double b = sb.exponents[ia][pb], cb = sb.coefficients[ia][pb];
            const double s = 1 / (a + b);
            // With both centres on one atom R^2 is 0 and the exponential is 1, so it is left out.
            work.keep(n++, s * std::sqrt(s) * norm_const * ca * cb, a, b);
          }
        }
        if (n == 0) continue;
        if (work.file(n, a_blocks[ka].offset, b_blocks[kb].offset, ia, ia))
          work.compute(n, false, input, list, overlap, kinetic);
      }
    }
  }
  // Block pairs still waiting in partly filled buckets reach the matrices only through this flush.
  work.compute_all(false, input, list, overlap, kinetic);
}

}  // namespace torvex
