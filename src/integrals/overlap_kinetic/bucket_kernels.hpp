#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "integrals/overlap_kinetic/component_pairs.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

// The vector kernels of one bucket of overlap and kinetic-energy integrals: m block pairs of one
// class pair (la, lb), each with n primitive pairs, as nm = n*m elements e = block pair + m*primitive
// pair. For a primitive pair of exponents a, b with prefactor K the overlap of Cartesian component
// pair (a, b) is K*Sx*Sy*Sz and the kinetic energy K*(Tx*Sy*Sz + Sx*Ty*Sz + Sx*Sy*Tz), where Sd and
// Td are one-dimensional factors relative to the power-0 overlap (Obara-Saika).

/// The one-dimensional factors of a bucket: the nm elements of powers (p, q) (side a, side b) in
/// direction d start at data + nm*(p + (la + 1)*(q + (lb + 1)*d)). The (0, 0) slot of direction x holds the
/// prefactor K of each primitive pair; S(0, 0) itself is the number 1 and is never stored. In the
/// kinetic factors the (0, 0) slots hold the power-0 kinetic factor of each direction.
struct OneDimensionalFactors {
  double* data = nullptr;
  std::size_t nm = 0;
  int la = 0;  // highest power on side a (its angular momentum)
  int lb = 0;

  double* at(int p, int q, int d) const {
    return data + nm * static_cast<std::size_t>(p + (la + 1) * (q + (lb + 1) * d));
  }
  double* prefactor() const { return data; }
  static std::size_t words(std::size_t nm, int la, int lb) {
    return 3 * nm * static_cast<std::size_t>((la + 1) * (lb + 1));
  }
};

/// The per-element data of a bucket (all spans of nm elements, block pair fastest).
struct BucketPairs {
  std::size_t n = 0;               // primitive pairs per block pair
  std::size_t m = 0;               // block pairs
  std::span<double> half_inverse;  // 1/(2(a+b))
  std::span<double> two_mu;        // 2ab/(a+b)
  std::span<double> exponent_a;    // a; ASEMBKE replaces it by 1/(2a)
  std::span<double> exponent_b;    // b; ASEMBKE replaces it by 1/(2b)
  std::size_t nm() const { return n * m; }
};

/// The atoms of the block pairs of a two-centre bucket (m each) and the atom coordinates (bohr).
struct BucketAtoms {
  std::span<const int> a;
  std::span<const int> b;
  std::span<const std::array<double, 3>> coordinates;

  double distance2(std::size_t j) const {
    const auto& p = coordinates[a[j]];
    const auto& q = coordinates[b[j]];
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
  }
};

/// Where the contracted blocks go: function offsets of side a (rows) and side b (columns).
struct BucketOffsets {
  std::span<const int> a;  // m each
  std::span<const int> b;
};

/// RECOL: completes the overlap factors S(p, q), p <= la, q <= lb, from the start values
/// S(1, 0) = X_PA and S(0, 1) = X_PB by
///   S(p+1, q) = X_PA S(p, q) + h (p S(p-1, q) + q S(p, q-1)),  S(p, q+1) likewise with X_PB;
/// the first row (p = 0) is raised on side b, every other entry on side a. Needs la + lb > 1.
void RECOL(const OneDimensionalFactors& ol, std::span<const double> half_inverse);

/// RECKE: the kinetic factors by
///   T(p+1, q) = X_PA T(p, q) + h (p T(p-1, q) + q T(p, q-1)) + w (S(p+1, q) - p a' S(p-1, q)),
/// and likewise on side b with b'; h = 1/(2(a+b)), w = 2ab/(a+b), a' = 1/(2a), b' = 1/(2b).
/// RECOL must have completed the overlap factors.
void RECKE(const OneDimensionalFactors& ol, const OneDimensionalFactors& ke,
           std::span<const double> half_inverse, std::span<const double> two_mu,
           std::span<const double> half_inv_a, std::span<const double> half_inv_b);

/// FINOL, FINOL1: olbuf(e, k) := K*Sx*Sy*Sz over the component pairs of the list; FINOL1 applies
/// the normalisation factors of the factor groups, FINOL applies none. olbuf has leading
/// dimension nm.
void FINOL(const ComponentPairList& list, const OneDimensionalFactors& ol, MatrixView olbuf);
void FINOL1(const ComponentPairList& list, const OneDimensionalFactors& ol, MatrixView olbuf);
/// FINKE, FINKE1: kebuf(e, k) := K*(Tx*Sy*Sz + Sx*Ty*Sz + Sx*Sy*Tz), a direction without power
/// contributing S = 1 and its power-0 kinetic factor.
void FINKE(const ComponentPairList& list, const OneDimensionalFactors& ol, const OneDimensionalFactors& ke,
           MatrixView kebuf);
void FINKE1(const ComponentPairList& list, const OneDimensionalFactors& ol, const OneDimensionalFactors& ke,
            MatrixView kebuf);
/// FINOLAA: one-centre overlaps from a one-centre list (entries of group 0 carry `half_sum` and
/// the full factor, entries of group 1 vanish by parity): olbuf(e, k) := s(e)^half_sum K(e) factor,
/// with s = 1/(2(a+b)); 0 for group 1.
void FINOLAA(const ComponentPairList& list, std::span<const double> prefactor, std::span<const double> s,
             MatrixView olbuf);

/// SSKE: two-centre s-s kinetic integrals T(e) := mu (3 - 2 mu R^2) S(e), R^2 of the block pair's atoms.
void SSKE(std::size_t n, std::size_t m, std::span<const double> overlap, std::span<const double> two_mu,
          const BucketAtoms& atoms, std::span<double> kinetic);
/// SSKEAA: one-centre s-s kinetic integrals T(e) := 3 mu S(e).
void SSKEAA(std::span<const double> overlap, std::span<const double> two_mu, std::span<double> kinetic);

/// SPKE: two-centre start values; P = (aA + bB)/(a+b), per direction
/// T(0,0) = mu (1 - 2 mu (A-B)^2), S(0,1) = P-B, T(0,1) = (2 mu + T(0,0)) (P-B) when lb > 0, and
/// S(1,0) = P-A, T(1,0) = (2 mu + T(0,0)) (P-A) when la > 0.
void SPKE(const OneDimensionalFactors& ol, const OneDimensionalFactors& ke, const BucketPairs& pairs,
          const BucketAtoms& atoms);
/// SPOL: the overlap start values of SPKE only, S(0,1) = P-B and S(1,0) = P-A (two_mu not read).
void SPOL(const OneDimensionalFactors& ol, const BucketPairs& pairs, const BucketAtoms& atoms);
/// SPKEAA: one-centre start values: T(0,0) = mu and the first-order factors 0.
void SPKEAA(const OneDimensionalFactors& ol, const OneDimensionalFactors& ke, std::span<const double> two_mu);

/// SUMCON: contracts the n primitive pairs of each block pair: a(m', 0, c) += a(m', p, c), p = 1..n-1,
/// a of shape (m, n, ncc) with leading dimension nm.
void SUMCON(std::size_t m, std::size_t n, MatrixView a);
/// NORMOL: scales the contracted rows 0..m-1 of the component pairs of the factor groups.
void NORMOL(const ComponentPairList& list, std::size_t m, MatrixView a);
/// KRAMIT: M(offset_a(m') + f, offset_b(m') + g) := a(m', f + nci*g) (assigned, not added).
void KRAMIT(ConstMatrixView a, std::size_t m, int nci, int ncj, const BucketOffsets& offsets,
            MatrixView target);

/// ASEMBKE: the rest of a bucket whose start values are set: recursions (la + lb > 1), component
/// products, contraction and normalisation (n > 1), storage into S and T.
struct BucketBuffers {
  MatrixView olbuf;  // nm x ncc
  MatrixView kebuf;
};
void ASEMBKE(const ComponentPairList& list, const OneDimensionalFactors& ol, const OneDimensionalFactors& ke,
             BucketPairs& pairs, const BucketOffsets& offsets, int nci, int ncj, BucketBuffers buffers,
             MatrixView overlap, MatrixView kinetic);

/// COMPRSS: closes the gaps of n stretches of m values that start ld apart, in place.
void COMPRSS(std::size_t n, std::size_t m, std::size_t ld, std::span<double> a);
/// COMPRSS2: the same, copied into b.
void COMPRSS2(std::size_t n, std::size_t m, std::size_t ld, std::span<const double> a, std::span<double> b);

}  // namespace torvex
