/*
 * Computes overlap and kinetic-energy integrals for a bucket of m atom pairs times n primitive
 * pairs. Work arrays are flat with element j + p * m, so atom pairs run fastest. SPKE, SPOL or
 * SPKEAA put the lowest powers into the one-dimensional factors, RECOL and then RECKE raise them,
 * and the FIN routines multiply the directions into one column per component pair. SUMCON then
 * folds the primitives into the first m rows, NORMOL scales them and KRAMIT scatters them into the
 * matrices. ASEMBKE runs everything after the start values.
 */
#include "integrals/overlap_kinetic/bucket_kernels.hpp"
#include "state/fixed_table.hpp"

#include <algorithm>
#include <cmath>

namespace torvex {

namespace {

// ---------------------------------------------------------------------------------------------
// Level kernels. One level (target powers p, q) is filled for all nm elements and the three
// directions per call. The three levels whose operands include S(0, 0) = 1 have their own form:
//   ROLPP (1,1): S = X_PA X_PB + h;  ROLDS (2,0): S = X_PA^2 + h;  ROLSD (0,2): S = X_PB^2 + h.
// All other levels (ROLXS, ROLDP, ROLXP, ROLSX, ROLPX, ROLDX, ROLXX and their kinetic twins) take
// the general recurrence with the level's coefficients.

// S = x*y + h: the three levels that meet S(0, 0).
void unit_level(std::size_t nm, double* __restrict s, const double* __restrict x, const double* __restrict y,
                const double* __restrict h) {
  // At levels (2,0) and (0,2) x and y are the same array. That is allowed under __restrict because
  // both are only read; s must overlap none of the operands.
  for (std::size_t e = 0; e < nm; ++e) s[e] = x[e] * y[e] + h[e];
}

// S = x*cur + h*(c1*low1 + c2*low2), with either lower term absent.
template <bool Low1, bool Low2>
void overlap_level(std::size_t nm, double* __restrict s, const double* __restrict x,
                   const double* __restrict cur, const double* __restrict h, double c1,
                   const double* __restrict low1, double c2, const double* __restrict low2) {
  // The flags are template parameters so that the loop carries no branch, and a null low1 or low2
  // is never read when its flag is false.
  for (std::size_t e = 0; e < nm; ++e) {
    double lower = 0;
    if constexpr (Low1) lower += c1 * low1[e];
    if constexpr (Low2) lower += c2 * low2[e];
    s[e] = x[e] * cur[e] + h[e] * lower;
  }
}

// T = x*tcur + h*(c1*tlow1 + c2*tlow2) + w*(snew - cw*half*slow); WLow 0: no slow term, 1: slow = 1.
template <bool Low1, bool Low2, int WLow>
void kinetic_level(std::size_t nm, double* __restrict t, const double* __restrict x,
                   const double* __restrict tcur, const double* __restrict h, double c1,
                   const double* __restrict tlow1, double c2, const double* __restrict tlow2,
                   const double* __restrict w, const double* __restrict snew, double cw,
                   const double* __restrict half, const double* __restrict slow) {
  // snew is the overlap of the same level (p, q), so the overlap recurrence must have filled that
  // level before the kinetic one reads it.
  for (std::size_t e = 0; e < nm; ++e) {
    double lower = 0;
    if constexpr (Low1) lower += c1 * tlow1[e];
    if constexpr (Low2) lower += c2 * tlow2[e];
    double sterm = snew[e];
    if constexpr (WLow == 1) sterm -= cw * half[e];
    if constexpr (WLow == 2) sterm -= cw * half[e] * slow[e];
    t[e] = x[e] * tcur[e] + h[e] * lower + w[e] * sterm;
  }
}

// The levels in the order in which each reads only completed ones.
template <class Visit>
void for_each_level(int la, int lb, Visit&& visit) {
  if (lb == 0) {
    for (int p = 2; p <= la; ++p) visit(p, 0);
  } else if (lb == 1) {
    // Visited without testing la, so lb = 1 requires la >= 1. ASEMBKE ensures this by running the
    // recurrences only when la + lb > 1.
    visit(1, 1);
    for (int p = 2; p <= la; ++p) {
      visit(p, 0);
      visit(p, 1);
    }
  } else {
    // The column p = 0 comes first because side a is raised from (p-1, q) and (p-1, q-1). For la =
    // 1, lb = 2 the order is (0,2), (1,1), (1,2); (1,0) and (0,1) are start values and are not
    // visited.
    for (int q = 2; q <= lb; ++q) visit(0, q);
    if (la >= 1)
      for (int q = 1; q <= lb; ++q) visit(1, q);
    for (int p = 2; p <= la; ++p)
      for (int q = 0; q <= lb; ++q) visit(p, q);
  }
}

// These are the levels with p + q = 2, the only ones whose lower term is S(0,0). As that factor is
// the constant 1, no array is read for it.
bool is_unit_level(int p, int q) {
  return (p == 1 && q == 1) || (p == 2 && q == 0) || (p == 0 && q == 2);
}

}  // namespace

// Needs S(1,0) and S(0,1), which are the distances X_PA and X_PB, in place for each side that has
// angular momentum. They serve both as the lowest levels and as the multipliers of all higher
// ones.
void RECOL(const OneDimensionalFactors& ol, std::span<const double> half_inverse) {
  const std::size_t nm = ol.nm;
  const double* h = half_inverse.data();
  for_each_level(ol.la, ol.lb, [&](int p, int q) {
    for (int d = 0; d < 3; ++d) {
      double* s = ol.at(p, q, d);
      const double* xpa = ol.la > 0 ? ol.at(1, 0, d) : nullptr;
      const double* xpb = ol.lb > 0 ? ol.at(0, 1, d) : nullptr;
      // Must be tested before p == 0: otherwise level (0,2) would take S(0,0) from the array in
      // the branch below.
      if (is_unit_level(p, q)) {
        const double* x = p == 0 ? xpb : xpa;
        const double* y = q == 0 ? xpa : xpb;
        unit_level(nm, s, x, y, h);
      } else if (p == 0) {  // raise side b from (0, q-1)
        overlap_level<true, false>(nm, s, xpb, ol.at(0, q - 1, d), h, q - 1, ol.at(0, q - 2, d), 0, nullptr);
      } else {  // raise side a from (p-1, q)
        const int pp = p - 1;
        const double* cur = ol.at(pp, q, d);
        const double* low1 = pp > 0 ? ol.at(pp - 1, q, d) : nullptr;
        const double* low2 = q > 0 ? ol.at(pp, q - 1, d) : nullptr;
        // Both lower terms cannot be absent here: that would need p = 1 and q = 0, which is a
        // start value. So the last branch, reached with p = 1, has q >= 2 and a valid low2. Level
        // (3,1), for example, is X_PA S(2,1) + h (2 S(1,1) + 1 S(2,0)).
        if (low1 && low2)
          overlap_level<true, true>(nm, s, xpa, cur, h, pp, low1, q, low2);
        else if (low1)
          overlap_level<true, false>(nm, s, xpa, cur, h, pp, low1, 0, nullptr);
        else
          overlap_level<false, true>(nm, s, xpa, cur, h, 0, nullptr, q, low2);
      }
    }
  });
}

// Follows the same level order as RECOL and reads its finished overlaps. Unlike S(0,0), T(0,0) is
// not a constant, so it is read from ke and must be set beforehand. half_inv_a and half_inv_b hold
// 1/(2a) and 1/(2b), not the exponents.
void RECKE(const OneDimensionalFactors& ol, const OneDimensionalFactors& ke,
           std::span<const double> half_inverse, std::span<const double> two_mu,
           std::span<const double> half_inv_a, std::span<const double> half_inv_b) {
  const std::size_t nm = ol.nm;
  const double* h = half_inverse.data();
  const double* w = two_mu.data();
  for_each_level(ol.la, ol.lb, [&](int p, int q) {
    for (int d = 0; d < 3; ++d) {
      double* t = ke.at(p, q, d);
      const double* snew = ol.at(p, q, d);
      if (p == 0) {  // raise side b from (0, q-1): the w term is S(0,q) - (q-1) b' S(0,q-2)
        const double* xpb = ol.at(0, 1, d);
        const int qq = q - 1;
        const double* tcur = ke.at(0, qq, d);
        const double* tlow = ke.at(0, qq - 1, d);
        // For q = 2 the subtracted overlap is S(0,0) = 1, so the variant without a slow array is
        // used.
        if (qq == 1)
          kinetic_level<true, false, 1>(nm, t, xpb, tcur, h, qq, tlow, 0, nullptr, w, snew, qq,
                                        half_inv_b.data(), nullptr);
        else
          kinetic_level<true, false, 2>(nm, t, xpb, tcur, h, qq, tlow, 0, nullptr, w, snew, qq,
                                        half_inv_b.data(), ol.at(0, qq - 1, d));
      } else {  // raise side a from (p-1, q): the w term is S(p,q) - (p-1) a' S(p-2,q)
        const double* xpa = ol.at(1, 0, d);
        const int pp = p - 1;
        const double* tcur = ke.at(pp, q, d);
        const double* tlow1 = pp > 0 ? ke.at(pp - 1, q, d) : nullptr;
        const double* tlow2 = q > 0 ? ke.at(pp, q - 1, d) : nullptr;
        const double* ha = half_inv_a.data();
        // Here p = 1, so the subtracted overlap has coefficient zero and drops out. q is at least
        // 1 because (1,0) is never visited, which makes tlow2 valid.
        if (pp == 0) {
          kinetic_level<false, true, 0>(nm, t, xpa, tcur, h, 0, nullptr, q, tlow2, w, snew, 0, ha, nullptr);
        } else if (pp == 1 && q == 0) {
          kinetic_level<true, false, 1>(nm, t, xpa, tcur, h, pp, tlow1, 0, nullptr, w, snew, pp, ha, nullptr);
        } else if (q == 0) {
          kinetic_level<true, false, 2>(nm, t, xpa, tcur, h, pp, tlow1, 0, nullptr, w, snew, pp, ha,
                                        ol.at(pp - 1, q, d));
        } else {
          kinetic_level<true, true, 2>(nm, t, xpa, tcur, h, pp, tlow1, q, tlow2, w, snew, pp, ha,
                                       ol.at(pp - 1, q, d));
        }
      }
    }
  });
}

namespace {

// Pointers to the factors of one list entry: the directions with power and the bare ones.
struct EntryFactors {
  const double* s[3];
  const double* t[3];
  const double* t0[2];
};

// With three directions the index k is the axis itself and c.direction is not consulted; with
// fewer, c.direction names the axes that carry power and c.bare the others. Bare axes need no
// overlap pointer because their S(0,0) is 1, but their T(0,0) still enters the kinetic sum.
EntryFactors entry_factors(const ComponentPair& c, int directions, const OneDimensionalFactors& ol,
                           const OneDimensionalFactors* ke) {
  EntryFactors f{};
  for (int k = 0; k < directions; ++k) {
    const int d = directions == 3 ? k : c.direction[k];
    f.s[k] = ol.at(c.power_a[d], c.power_b[d], d);
    if (ke) f.t[k] = ke->at(c.power_a[d], c.power_b[d], d);
  }
  if (ke) {
    for (int k = 0; k < 3 - directions; ++k) f.t0[k] = ke->at(0, 0, c.bare[k]);
  }
  return f;
}

template <int Directions>
void overlap_products(std::size_t nm, double* __restrict out, const double* __restrict k,
                      const EntryFactors& f, double factor) {
  if constexpr (Directions == 3) {
    for (std::size_t e = 0; e < nm; ++e) out[e] = factor * k[e] * f.s[0][e] * f.s[1][e] * f.s[2][e];
  } else if constexpr (Directions == 2) {
    for (std::size_t e = 0; e < nm; ++e) out[e] = factor * k[e] * f.s[0][e] * f.s[1][e];
  } else {
    for (std::size_t e = 0; e < nm; ++e) out[e] = factor * k[e] * f.s[0][e];
  }
}

// The kinetic operator is a sum over axes, so each term takes T along one axis and S along the
// other two. Bare axes contribute S = 1, which shortens the two-direction and one-direction forms.
template <int Directions>
void kinetic_products(std::size_t nm, double* __restrict out, const double* __restrict k,
                      const EntryFactors& f, double factor) {
  if constexpr (Directions == 3) {
    const double *sx = f.s[0], *sy = f.s[1], *sz = f.s[2], *tx = f.t[0], *ty = f.t[1], *tz = f.t[2];
    for (std::size_t e = 0; e < nm; ++e)
      out[e] = factor * k[e] * (tx[e] * sy[e] * sz[e] + sx[e] * ty[e] * sz[e] + sx[e] * sy[e] * tz[e]);
  } else if constexpr (Directions == 2) {
    const double *s1 = f.s[0], *s2 = f.s[1], *t1 = f.t[0], *t2 = f.t[1], *t0 = f.t0[0];
    for (std::size_t e = 0; e < nm; ++e)
      out[e] = factor * k[e] * (t1[e] * s2[e] + s1[e] * t2[e] + s1[e] * s2[e] * t0[e]);
  } else {
    const double *s1 = f.s[0], *t1 = f.t[0], *t0a = f.t0[0], *t0b = f.t0[1];
    for (std::size_t e = 0; e < nm; ++e) out[e] = factor * k[e] * (t1[e] + s1[e] * (t0a[e] + t0b[e]));
  }
}

// Runs the products of every group; with_factors applies the factors of groups 0, 2 and 4.
template <bool Kinetic>
void finish(const ComponentPairList& list, const OneDimensionalFactors& ol, const OneDimensionalFactors* ke,
            MatrixView out, bool with_factors) {
  const std::size_t nm = ol.nm;
  const double* k = ol.prefactor();
  for (int group = 0; group < 6; ++group) {
    // Groups 0 and 1 have power along three axes, 2 and 3 along two, 4 and 5 along one. Even
    // groups carry a component factor; in odd groups c.factor is ignored and counts as 1.
    const int directions = 3 - group / 2;
    const bool factor_group = group % 2 == 0;
    for (int r = list.group_begin(group); r < list.group_end[group]; ++r) {
      const ComponentPair& c = list.entries[r];
      const EntryFactors f = entry_factors(c, directions, ol, ke);
      const double factor = with_factors && factor_group ? c.factor : 1.0;
      // The products are assigned, not added, so old buffer contents do not matter for listed
      // pairs, while a column without an entry keeps what it held.
      double* target = out.column(c.pair).data();
      if constexpr (Kinetic) {
        if (directions == 3)
          kinetic_products<3>(nm, target, k, f, factor);
        else if (directions == 2)
          kinetic_products<2>(nm, target, k, f, factor);
        else
          kinetic_products<1>(nm, target, k, f, factor);
      } else {
        if (directions == 3)
          overlap_products<3>(nm, target, k, f, factor);
        else if (directions == 2)
          overlap_products<2>(nm, target, k, f, factor);
        else
          overlap_products<1>(nm, target, k, f, factor);
      }
    }
  }
}

}  // namespace

// Leaves the component factors out, so NORMOL has to follow once the primitives are summed.
void FINOL(const ComponentPairList& list, const OneDimensionalFactors& ol, MatrixView olbuf) {
  finish<false>(list, ol, nullptr, olbuf, false);
}
// Applies the component factors at once; a later NORMOL would apply them twice.
void FINOL1(const ComponentPairList& list, const OneDimensionalFactors& ol, MatrixView olbuf) {
  finish<false>(list, ol, nullptr, olbuf, true);
}
void FINKE(const ComponentPairList& list, const OneDimensionalFactors& ol, const OneDimensionalFactors& ke,
           MatrixView kebuf) {
  finish<true>(list, ol, &ke, kebuf, false);
}
void FINKE1(const ComponentPairList& list, const OneDimensionalFactors& ol, const OneDimensionalFactors& ke,
            MatrixView kebuf) {
  finish<true>(list, ol, &ke, kebuf, true);
}

// Expects a list divided differently from the one finish() takes: the first group holds the
// entries to compute and the second those that are zero.
void FINOLAA(const ComponentPairList& list, std::span<const double> prefactor, std::span<const double> s,
             MatrixView olbuf) {
  const std::size_t nm = prefactor.size();
  for (int r = 0; r < list.group_end[0]; ++r) {
    const ComponentPair& c = list.entries[r];
    double* out = olbuf.column(c.pair).data();
    for (std::size_t e = 0; e < nm; ++e) {
      double power = 1;
      // Raises s to the power half_sum; with half_sum = 0 the loop does not run and the value is
      // prefactor times factor.
      for (int k = 0; k < c.half_sum; ++k) power *= s[e];
      out[e] = power * prefactor[e] * c.factor;
    }
  }
  // Zeros are written explicitly because a later copy reads these columns too.
  for (int r = list.group_end[0]; r < list.group_end[1]; ++r)
    std::fill_n(olbuf.column(list.entries[r].pair).data(), nm, 0.0);
}

// With w = two_mu and squared distance R2 the result is (w/2)(3 - w R2) times the overlap. For w =
// 1 and R2 = 1 it equals the overlap; beyond R2 = 3/w it turns negative.
void SSKE(std::size_t n, std::size_t m, std::span<const double> overlap, std::span<const double> two_mu,
          const BucketAtoms& atoms, std::span<double> kinetic) {
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t e = j + p * m;
      kinetic[e] = 0.5 * two_mu[e] * (3.0 - two_mu[e] * atoms.distance2(j)) * overlap[e];
    }
  }
}

// The SSKE formula at distance zero, where (w/2) * 3 = 1.5 w.
void SSKEAA(std::span<const double> overlap, std::span<const double> two_mu, std::span<double> kinetic) {
  for (std::size_t e = 0; e < overlap.size(); ++e) kinetic[e] = 1.5 * two_mu[e] * overlap[e];
}

namespace {

// The two-centre start values of SPKE and, without the kinetic factors (ke null), of SPOL.
void start_values(const OneDimensionalFactors& ol, const OneDimensionalFactors* ke, const BucketPairs& pairs,
                  const BucketAtoms& atoms) {
  const std::size_t n = pairs.n, m = pairs.m;
  for (int d = 0; d < 3; ++d) {
    double* t00 = ke ? ke->at(0, 0, d) : nullptr;
    double* s01 = ol.lb > 0 ? ol.at(0, 1, d) : nullptr;
    double* t01 = ke && ol.lb > 0 ? ke->at(0, 1, d) : nullptr;
    double* s10 = ol.la > 0 ? ol.at(1, 0, d) : nullptr;
    double* t10 = ke && ol.la > 0 ? ke->at(1, 0, d) : nullptr;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t j = 0; j < m; ++j) {
        const std::size_t e = j + p * m;
        const double ad = atoms.coordinates[atoms.a[j]][d], bd = atoms.coordinates[atoms.b[j]][d];
        // The product centre P = (a A + b B)/(a + b), with 2 * half_inverse as 1/(a + b). For a =
        // 1, b = 3, A = 0, B = 4 this gives 12 * 2 * 0.125 = 3, hence X_PA = 3 and X_PB = -1. The
        // exponents must still be the plain ones, so this has to run before ASEMBKE inverts them.
        const double pd = (pairs.exponent_a[e] * ad + pairs.exponent_b[e] * bd) * 2 * pairs.half_inverse[e];
        if (s01) s01[e] = pd - bd;
        if (s10) s10[e] = pd - ad;
        if (!ke) continue;
        const double w = pairs.two_mu[e];
        // One axis of the s-s kinetic factor; the three axes add up to the factor (w/2)(3 - w R2)
        // that SSKE uses.
        const double t = 0.5 * w * (1.0 - w * (ad - bd) * (ad - bd));
        t00[e] = t;
        // The recurrence T(0,1) = X_PB T(0,0) + w S(0,1) with S(0,1) = X_PB factored out; the next
        // line does the same for side a.
        if (t01) t01[e] = (w + t) * (pd - bd);
        if (t10) t10[e] = (w + t) * (pd - ad);
      }
    }
  }
}

}  // namespace

void SPKE(const OneDimensionalFactors& ol, const OneDimensionalFactors& ke, const BucketPairs& pairs,
          const BucketAtoms& atoms) {
  start_values(ol, &ke, pairs, atoms);
}

void SPOL(const OneDimensionalFactors& ol, const BucketPairs& pairs, const BucketAtoms& atoms) {
  start_values(ol, nullptr, pairs, atoms);
}

// With both functions on one centre, P coincides with A and B, so the first-power factors vanish
// and T(0,0) reduces to w/2. The zeros must be stored because the recurrences use these overlaps
// as multipliers.
void SPKEAA(const OneDimensionalFactors& ol, const OneDimensionalFactors& ke,
            std::span<const double> two_mu) {
  const std::size_t nm = ol.nm;
  for (int d = 0; d < 3; ++d) {
    double* t00 = ke.at(0, 0, d);
    for (std::size_t e = 0; e < nm; ++e) t00[e] = 0.5 * two_mu[e];
    if (ol.lb > 0) {
      std::fill_n(ol.at(0, 1, d), nm, 0.0);
      std::fill_n(ke.at(0, 1, d), nm, 0.0);
    }
    if (ol.la > 0) {
      std::fill_n(ol.at(1, 0, d), nm, 0.0);
      std::fill_n(ke.at(1, 0, d), nm, 0.0);
    }
  }
}

// Adds primitive blocks 1 .. n-1 onto block 0 in place. With m = 2 and n = 3, row 0 becomes the
// sum of rows 0, 2 and 4. Afterwards only the first m rows are meaningful; n = 1 changes nothing.
void SUMCON(std::size_t m, std::size_t n, MatrixView a) {
  for (std::size_t c = 0; c < a.columns(); ++c) {
    double* col = a.column(c).data();
    for (std::size_t p = 1; p < n; ++p) {
      const double* part = col + p * m;
      for (std::size_t j = 0; j < m; ++j) col[j] += part[j];
    }
  }
}

// Scales only the first m rows, so it belongs after SUMCON. Odd groups are skipped because their
// factor counts as 1.
void NORMOL(const ComponentPairList& list, std::size_t m, MatrixView a) {
  for (int group : {0, 2, 4}) {
    for (int r = list.group_begin(group); r < list.group_end[group]; ++r) {
      double* col = a.column(list.entries[r].pair).data();
      const double factor = list.entries[r].factor;
      for (std::size_t j = 0; j < m; ++j) col[j] *= factor;
    }
  }
}

// Column f + nci * g holds component f of side a with component g of side b; for nci = 3, f = 2
// and g = 1 are found in column 5. Elements are overwritten, not accumulated, and the transposed
// element is not written.
void KRAMIT(ConstMatrixView a, std::size_t m, int nci, int ncj, const BucketOffsets& offsets,
            MatrixView target) {
  for (int g = 0; g < ncj; ++g) {
    for (int f = 0; f < nci; ++f) {
      const double* col = a.column(to_size(f) + to_size(nci) * to_size(g)).data();
      for (std::size_t j = 0; j < m; ++j) target(offsets.a[j] + f, offsets.b[j] + g) = col[j];
    }
  }
}

// Expects ol and ke to hold the start values already. pairs is changed: when the recurrences run,
// its exponents come back as 1/(2a) and 1/(2b), so the caller cannot reuse them as exponents.
void ASEMBKE(const ComponentPairList& list, const OneDimensionalFactors& ol, const OneDimensionalFactors& ke,
             BucketPairs& pairs, const BucketOffsets& offsets, int nci, int ncj, BucketBuffers buffers,
             MatrixView overlap, MatrixView kinetic) {
  const std::size_t nm = pairs.nm();
  // With la + lb = 1 the start values are already the complete set of factors.
  if (ol.la + ol.lb > 1) {
    for (std::size_t e = 0; e < nm; ++e) {
      pairs.exponent_a[e] = 0.5 / pairs.exponent_a[e];
      pairs.exponent_b[e] = 0.5 / pairs.exponent_b[e];
    }
    RECOL(ol, pairs.half_inverse);
    RECKE(ol, ke, pairs.half_inverse, pairs.two_mu, pairs.exponent_a, pairs.exponent_b);
  }
  // A single primitive needs no summing, so the factors go in with the products. Otherwise they
  // are applied after the contraction; either way they enter exactly once.
  if (pairs.n == 1) {
    FINOL1(list, ol, buffers.olbuf);
    FINKE1(list, ol, ke, buffers.kebuf);
  } else {
    FINOL(list, ol, buffers.olbuf);
    FINKE(list, ol, ke, buffers.kebuf);
    SUMCON(pairs.m, pairs.n, buffers.olbuf);
    SUMCON(pairs.m, pairs.n, buffers.kebuf);
    NORMOL(list, pairs.m, buffers.olbuf);
    NORMOL(list, pairs.m, buffers.kebuf);
  }
  KRAMIT(buffers.olbuf, pairs.m, nci, ncj, offsets, overlap);
  KRAMIT(buffers.kebuf, pairs.m, nci, ncj, offsets, kinetic);
}

// Packs n runs of m values from stride ld to stride m in place, with m below ld; run 0 already
// lies right. Runs must move in ascending order: for m = 2, ld = 5, run 2 lands on elements 4 and
// 5, and element 5 is the start of run 1, which by then has moved to 2 and 3.
void COMPRSS(std::size_t n, std::size_t m, std::size_t ld, std::span<double> a) {
  for (std::size_t p = 1; p < n; ++p) std::copy_n(a.data() + p * ld, m, a.data() + p * m);
}

// The same packing into a separate array, so run 0 is copied as well and a stays unchanged; b
// needs room for n * m values.
void COMPRSS2(std::size_t n, std::size_t m, std::size_t ld, std::span<const double> a, std::span<double> b) {
  for (std::size_t p = 0; p < n; ++p) std::copy_n(a.data() + p * ld, m, b.data() + p * m);
}

}  // namespace torvex
