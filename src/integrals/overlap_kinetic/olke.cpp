#include "integrals/overlap_kinetic/olke.hpp"

#include <algorithm>
#include <cmath>

#include "integrals/overlap_kinetic/bucket_kernels.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"

namespace torvex {

ClassMaxima GETLMAX(const OverlapShellList& list) {
  ClassMaxima maxima;
  auto scan = [](const OverlapSide& side, int& lmax, std::array<int, max_overlap_class>& max_primitives) {
    for (const auto& atom_blocks : side.blocks) {
      for (const OverlapBlock& block : atom_blocks) {
        if (block.class_index > max_overlap_class) fatal(" sorry, olap/ke code dimensioned up to (k|k)");
        // A derivative block without a class here matches no class pair and stays out of the maxima.
        if (block.class_index < 1) continue;
        lmax = std::max(lmax, block.class_index);
        int& slot = max_primitives[block.class_index - 1];
        slot = std::max(slot, block.primitives());
      }
    }
  };
  scan(list.a, maxima.lmax_a, maxima.max_primitives_a);
  scan(list.b, maxima.lmax_b, maxima.max_primitives_b);
  return maxima;
}

OlkeBatch olke_batch(int li, int lj, std::int64_t max_pairs, std::int64_t memory_words,
                     const ComponentTables& tables) {
  OlkeBatch batch;
  batch.pairs_per_block_pair = max_pairs;
  const std::int64_t nci = tables[li - 1].count, ncj = tables[lj - 1].count;
  batch.cost = 2 * nci * ncj + 6 * li * lj + 9 * max_pairs;
  const std::int64_t t = std::max<std::int64_t>(1, memory_words / (max_pairs * batch.cost));
  batch.length = t * max_pairs;
  return batch;
}

namespace {

// The sections of the "olke    " work array of one class pair, in the order of the array. The
// integer lists (block offsets, bucket counts, atoms) live in the words of their sections.
class ClassPairWork {
 public:
  ClassPairWork(int li, int lj, const OlkeBatch& batch, const ComponentTables& tables)
      : li_(li),
        lj_(lj),
        nci_(tables[li - 1].count),
        ncj_(tables[lj - 1].count),
        pairs_(static_cast<std::size_t>(batch.pairs_per_block_pair)),
        u_(static_cast<std::size_t>(batch.length)),
        work_("olke    ", batch.words()) {
    double* next = work_.data();
    auto take = [&next](std::size_t words) {
      double* section = next;
      next += words;
      return section;
    };
    const std::size_t up = u_ * pairs_;
    const std::size_t ncc = static_cast<std::size_t>(nci_ * ncj_);
    ol1d_ = take(3 * static_cast<std::size_t>(li * lj) * u_);
    ke1d_ = take(3 * static_cast<std::size_t>(li * lj) * u_);
    olbuf_ = take(ncc * u_);
    kebuf_ = take(ncc * u_);
    halfinv_col_ = take(up);
    twomu_col_ = take(up);
    pair_blocks_ = reinterpret_cast<std::int32_t*>(take(2 * up));
    pref_col_ = take(up);
    expo_col_ = take(2 * up);
    bucket_count_ = reinterpret_cast<std::int32_t*>(take(pairs_));
    prim_halfinv_ = take(pairs_);
    prim_twomu_ = take(pairs_);
    prim_pref_ = take(pairs_);
    prim_expo_ = take(2 * pairs_);
    pair_atoms_ = reinterpret_cast<std::int32_t*>(take(2 * up));
    std::fill_n(bucket_count_, pairs_, 0);
  }

  // The current block pair's kept primitive pairs.
  void keep(std::size_t index, double prefactor, double a, double b) {
    const double s = 1 / (a + b);
    prim_pref_[index] = prefactor;
    prim_halfinv_[index] = 0.5 * s;
    prim_twomu_[index] = 2 * a * b * s;
    prim_expo_[index] = a;
    prim_expo_[pairs_ + index] = b;
  }

  // Puts the current block pair of n kept primitive pairs into bucket n; returns true when the
  // bucket is full.
  bool file(std::size_t n, int offset_a, int offset_b, int atom_a, int atom_b) {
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
      twomu_col_[at] = prim_twomu_[p];
      halfinv_col_[at] = prim_halfinv_[p];
      expo_col_[at] = prim_expo_[p];
      expo_col_[up + at] = prim_expo_[pairs_ + p];
    }
    return m + 1 == capacity;
  }

  // Computes bucket n with its m block pairs and empties it. A bucket that is not full still has
  // the stride u/n in its columns: they are closed up first, and the prefactors are taken from the
  // closed-up copy.
  void compute(std::size_t n, bool two_centre, const OverlapKineticInput& input,
               const ComponentPairList& list, MatrixView overlap, MatrixView kinetic) {
    const std::size_t m = static_cast<std::size_t>(bucket_count_[n - 1]);
    if (m == 0) return;
    const std::size_t capacity = u_ / n;
    const std::size_t nm = n * m;
    const std::size_t column = (n - 1) * u_;
    const std::size_t up = u_ * pairs_;
    const bool ss = li_ + lj_ == 2;
    std::span<double> halfinv{halfinv_col_ + column, nm}, twomu{twomu_col_ + column, nm};
    std::span<double> expo_a{expo_col_ + column, nm}, expo_b{expo_col_ + up + column, nm};
    std::span<const double> pref_stretched{pref_col_ + column, (n - 1) * capacity + m};
    double* prefactors = ss ? olbuf_ : ol1d_;
    if (m < capacity) {
      COMPRSS(n, m, capacity, {twomu_col_ + column, u_});
      if (!ss) {
        COMPRSS(n, m, capacity, {halfinv_col_ + column, u_});
        COMPRSS(n, m, capacity, {expo_col_ + column, u_});
        COMPRSS(n, m, capacity, {expo_col_ + up + column, u_});
      }
    }
    COMPRSS2(n, m, capacity, pref_stretched, {prefactors, nm});

    const BucketOffsets offsets{{pair_blocks_ + column, m}, {pair_blocks_ + up + column, m}};
    const BucketAtoms atoms{{pair_atoms_ + column, m}, {pair_atoms_ + up + column, m}, input.coordinates};
    if (ss) {
      std::span<double> ol{olbuf_, nm}, ke{kebuf_, nm};
      if (two_centre)
        SSKE(n, m, ol, twomu, atoms, ke);
      else
        SSKEAA(ol, twomu, ke);
      SUMCON(m, n, MatrixView(olbuf_, nm, 1));
      SUMCON(m, n, MatrixView(kebuf_, nm, 1));
      KRAMIT(ConstMatrixView(olbuf_, nm, 1), m, 1, 1, offsets, overlap);
      KRAMIT(ConstMatrixView(kebuf_, nm, 1), m, 1, 1, offsets, kinetic);
    } else {
      const OneDimensionalFactors ol{ol1d_, nm, li_, lj_}, ke{ke1d_, nm, li_, lj_};
      BucketPairs pairs{n, m, halfinv, twomu, expo_a, expo_b};
      if (two_centre)
        SPKE(ol, ke, pairs, atoms);
      else
        SPKEAA(ol, ke, twomu);
      const std::size_t ncc = static_cast<std::size_t>(nci_ * ncj_);
      ASEMBKE(list, ol, ke, pairs, offsets, nci_, ncj_,
              {MatrixView(olbuf_, nm, ncc), MatrixView(kebuf_, nm, ncc)}, overlap, kinetic);
    }
    bucket_count_[n - 1] = 0;
  }

  void compute_all(bool two_centre, const OverlapKineticInput& input, const ComponentPairList& list,
                   MatrixView overlap, MatrixView kinetic) {
    for (std::size_t n = 1; n <= pairs_; ++n) compute(n, two_centre, input, list, overlap, kinetic);
  }

  int li() const { return li_; }
  int lj() const { return lj_; }

 private:
  int li_, lj_, nci_, ncj_;
  std::size_t pairs_;  // P
  std::size_t u_;
  WorkArray<double> work_;
  double *ol1d_, *ke1d_, *olbuf_, *kebuf_, *halfinv_col_, *twomu_col_, *pref_col_, *expo_col_;
  double *prim_halfinv_, *prim_twomu_, *prim_pref_, *prim_expo_;
  std::int32_t *pair_blocks_, *bucket_count_, *pair_atoms_;
};

double distance2(const std::array<double, 3>& p, const std::array<double, 3>& q) {
  return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
}

// KEAB: the block pairs of class pair (li, lj) on two different atoms. Primitive pairs whose
// prefactor K = (a+b)^-1.5 norm_const ca cb exp(-ab/(a+b) R^2) is at most cucon are dropped.
void KEAB(ClassPairWork& work, const OverlapKineticInput& input, const ComponentPairList& list,
          MatrixView overlap, MatrixView kinetic, AtomRange a_atoms, AtomRange b_atoms, bool triangle) {
  const int li = work.li(), lj = work.lj();
  const OverlapSide& sa = input.list.a;
  const OverlapSide& sb = input.list.b;
  const double cucon = input.settings.cucon, norm_const = input.settings.norm_const;
  for (int ia = a_atoms.first; ia <= a_atoms.last; ++ia) {
    for (const OverlapBlock& ka : sa.blocks[ia]) {
      if (ka.class_index != li) continue;
      const int jupper = triangle && li == lj ? ia - 1 : b_atoms.last;
      for (int ja = b_atoms.first; ja <= jupper; ++ja) {
        if (ja == ia) continue;
        const double r2 = distance2(input.coordinates[ia], input.coordinates[ja]);
        for (const OverlapBlock& kb : sb.blocks[ja]) {
          if (kb.class_index != lj) continue;
          std::size_t n = 0;
          for (int pa = ka.first; pa <= ka.last; ++pa) {
            const double a = sa.exponents[ia][pa], ca = sa.coefficients[ia][pa];
            for (int pb = kb.first; pb <= kb.last; ++pb) {
              const double b = sb.exponents[ja][pb], cb = sb.coefficients[ja][pb];
              const double s = 1 / (a + b);
              const double k = s * std::sqrt(s) * norm_const * ca * cb * std::exp(-a * b * s * r2);
              if (std::abs(k) > cucon) work.keep(n++, k, a, b);
            }
          }
          if (n == 0) continue;
          if (work.file(n, ka.offset, kb.offset, ia, ja))
            work.compute(n, true, input, list, overlap, kinetic);
        }
      }
    }
  }
  work.compute_all(true, input, list, overlap, kinetic);
}

// KEAA: the block pairs of one atom, every primitive pair kept, K without the exponential.
void KEAA(ClassPairWork& work, const OverlapKineticInput& input, const ComponentPairList& list,
          MatrixView overlap, MatrixView kinetic, AtomRange atoms, bool triangle) {
  const int li = work.li(), lj = work.lj();
  const OverlapSide& sa = input.list.a;
  const OverlapSide& sb = input.list.b;
  const double norm_const = input.settings.norm_const;
  for (int ia = atoms.first; ia <= atoms.last; ++ia) {
    const auto& a_blocks = sa.blocks[ia];
    const auto& b_blocks = sb.blocks[ia];
    for (std::size_t ka = 0; ka < a_blocks.size(); ++ka) {
      if (a_blocks[ka].class_index != li) continue;
      const std::size_t kb_end = triangle && li == lj ? std::min(ka + 1, b_blocks.size()) : b_blocks.size();
      for (std::size_t kb = 0; kb < kb_end; ++kb) {
        if (b_blocks[kb].class_index != lj) continue;
        std::size_t n = 0;
        for (int pa = a_blocks[ka].first; pa <= a_blocks[ka].last; ++pa) {
          const double a = sa.exponents[ia][pa], ca = sa.coefficients[ia][pa];
          for (int pb = b_blocks[kb].first; pb <= b_blocks[kb].last; ++pb) {
            const double b = sb.exponents[ia][pb], cb = sb.coefficients[ia][pb];
            const double s = 1 / (a + b);
            work.keep(n++, s * std::sqrt(s) * norm_const * ca * cb, a, b);
          }
        }
        if (n == 0) continue;
        if (work.file(n, a_blocks[ka].offset, b_blocks[kb].offset, ia, ia))
          work.compute(n, false, input, list, overlap, kinetic);
      }
    }
  }
  work.compute_all(false, input, list, overlap, kinetic);
}

}  // namespace

void OLKE(const OverlapKineticInput& input, MatrixView overlap, MatrixView kinetic, AtomRange a_atoms,
          AtomRange b_atoms, bool triangle) {
  const ClassMaxima maxima = GETLMAX(input.list);
  const AtomRange one_centre{std::max(a_atoms.first, b_atoms.first), std::min(a_atoms.last, b_atoms.last)};
  for (int li = 1; li <= maxima.lmax_a; ++li) {
    const int lj_end = triangle ? li : maxima.lmax_b;
    for (int lj = 1; lj <= lj_end; ++lj) {
      const std::int64_t max_pairs =
          std::int64_t{maxima.max_primitives_a[li - 1]} * maxima.max_primitives_b[lj - 1];
      if (max_pairs == 0) continue;
      const OlkeBatch batch = olke_batch(li, lj, max_pairs, input.settings.memory_words, input.components);
      ClassPairWork work(li, lj, batch, input.components);
      const ComponentPairList list = PROLE(li, lj, input.components);
      KEAB(work, input, list, overlap, kinetic, a_atoms, b_atoms, triangle);
      // Odd li + lj: every one-centre integral vanishes by parity.
      if ((li + lj) % 2 == 0) KEAA(work, input, list, overlap, kinetic, one_centre, triangle);
    }
  }
  if (triangle) FOLKE(input.list, a_atoms, maxima.lmax_a, overlap, kinetic);
}

void FOLKE(const OverlapShellList& list, AtomRange atoms, int lmax, MatrixView overlap, MatrixView kinetic) {
  const OverlapSide& side = list.a;
  const int nc[max_overlap_class] = {1, 3, 6, 10, 15, 21, 28, 36, 45};
  for (int i = 1; i <= lmax; ++i) {
    for (int j = 1; j <= i; ++j) {
      for (int k = atoms.first; k <= atoms.last; ++k) {
        for (int l = atoms.first; l <= atoms.last; ++l) {
          if (i == j && k < l) continue;
          const auto& k_blocks = side.blocks[k];
          const auto& l_blocks = side.blocks[l];
          for (std::size_t m = 0; m < k_blocks.size(); ++m) {
            if (k_blocks[m].class_index != i) continue;
            for (std::size_t t = 0; t < l_blocks.size(); ++t) {
              if (l_blocks[t].class_index != j) continue;
              if (i == j && k == l && t >= m) continue;
              const int row0 = k_blocks[m].offset, col0 = l_blocks[t].offset;
              for (int b = 0; b < nc[i - 1]; ++b) {
                for (int g = 0; g < nc[j - 1]; ++g) {
                  overlap(col0 + g, row0 + b) = overlap(row0 + b, col0 + g);
                  kinetic(col0 + g, row0 + b) = kinetic(row0 + b, col0 + g);
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace torvex
