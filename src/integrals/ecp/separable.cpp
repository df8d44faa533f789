/*
 * Adds the semilocal ECP to H in separable form, as a sum over projector functions placed on each
 * ECP centre. GETSEPPOT drives the work: for one atom of each kind and each l it chooses projector
 * exponents, builds orthonormal combinations that diagonalise the potential, and keeps their
 * eigenvalues. That form is then moved to each atom of the kind, coupled to the whole basis in B,
 * and multiplied into H by MULTECP. The steps pass on arrays they overwrite (S, Y, v, B), so their
 * order matters. Blocks are views into the shell vectors of their own ProjectorBasis.
 */
#include "integrals/ecp/separable.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "basis/dipole.hpp"
#include "integrals/ecp/ecp_matrix.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "numerics/single_precision.hpp"
#include "runtime/fatal.hpp"
#include "runtime/timer.hpp"

namespace torvex {

namespace {

// The 4-byte constants of the candidate table, widened.
constexpr std::array<double, 14> candidate_row{1600,
                                               540,
                                               180,
                                               60,
                                               20.25,
                                               6.75,
                                               2.25,
                                               0.75,
                                               0.43299999833106995,
                                               0.25,
                                               0.14399999380111694,
                                               0.08299999684095383,
                                               0.04800000041723251,
                                               0.027799999341368675};

// Appends one uncontracted shell with coefficient 1, which RENORMA later scales. The offset must
// be pushed before l, because function_count() combines the last offset with the last l. With two
// d shells at 0 and 6 present, a third gets offset 6 + 6 - 0 = 12.
void add_shell(ProjectorBasis& basis, int l, double exponent) {
  basis.shells.offset.push_back(basis.shells.function_count());
  basis.shells.l.push_back(l);
  basis.shells.exponent.push_back(exponent);
  basis.shells.coefficient.push_back(1.0);
  basis.block_type.push_back(cartesian_count(l));
}

// Each vector is written only when it has entries, so an empty basis prints its zero counts and no
// data lines. l is shown counted from 1.
void print_basis(const ProjectorBasis& basis, int l) {
  const FunctionSet& s = basis.shells;
  out().list(" Generic Seppot ", l + 1, s.function_count());
  out().list(" nblkfa ", static_cast<int>(basis.block_type.size()));
  if (!basis.block_type.empty()) out().format("(16I5)", basis.block_type);
  out().list(" nfsha ", static_cast<int>(s.offset.size()));
  if (!s.offset.empty()) out().format("(16I5)", s.offset);
  out().list(" zasha ", static_cast<int>(s.exponent.size()));
  if (!s.exponent.empty()) out().format("(6F12.6)", s.exponent);
}

}  // namespace

// Takes the span from the first offset to the end of the last shell, so the first shell must start
// the range and the last must end it. Repeated offsets, as basis_set makes for contracted shells,
// are therefore not counted twice.
int FunctionSet::function_count() const {
  if (l.empty()) return 0;
  return offset.back() + cartesian_count(l.back()) - offset.front();
}

// Each block views one exponent and one coefficient inside the shell vectors. Run it after the
// last add_shell, as a push_back may reallocate and leave the spans dangling; scaling a
// coefficient in place stays visible through them.
void ProjectorBasis::make_blocks() {
  blocks.clear();
  for (std::size_t p = 0; p < shells.l.size(); ++p) {
    Block b;
    b.l = shells.l[p];
    b.type = cartesian_count(shells.l[p]);
    b.first_function = shells.offset[p];
    b.exponents = std::span<const double>(&shells.exponent[p], 1);
    b.coefficients = std::span<const double>(&shells.coefficient[p], 1);
    blocks.push_back(b);
  }
}

// The same 14 exponents serve each l from 0 to 3, so entry k belongs to l = k / 14. The table is
// static, which keeps the returned span valid after the call.
std::span<const double, 56> projector_exponents() {
  static const std::array<double, 56> table = [] {
    std::array<double, 56> t{};
    for (int l = 0; l < 4; ++l)
      std::copy(candidate_row.begin(), candidate_row.end(), t.begin() + 14 * static_cast<std::ptrdiff_t>(l));
    return t;
  }();
  return table;
}

ProjectorBasis GENSEPPOT(const SeparableSettings& settings, const EcpCentreTerms& terms,
                         const std::array<double, 3>& position, int l) {
  switch (settings.window_rule) {
    // The window 0 to 21 drops 1600, 540, 180 and 60 from the row and keeps the ten exponents from
    // 20.25 down.
    case 0:
      return GENSEPNX(settings, position, l, 0.0, 21.0);
    case 1:
      return GENSEPNX(settings, position, l, settings.window_low, settings.window_high);
    // Widens the range of the ECP exponents by a factor of 3 at both ends. Extremes of 0.5 and 2
    // give the window 0.167 to 6, which keeps 2.25, 0.75, 0.433 and 0.25.
    case 2:
      return GENSEPNX(settings, position, l, terms.min_exponent / 3, 3 * terms.max_exponent);
    default:
      fatal(" Illegal call to genseppot ");
  }
}

ProjectorBasis GENSEPNX(const SeparableSettings& settings, const std::array<double, 3>& position, int l,
                        double lo, double hi) {
  if (settings.print_level >= 3) out().list(" Generic Seppot ", lo, hi);
  ProjectorBasis basis;
  basis.shells.position = position;
  const auto candidates = projector_exponents();
  for (int k = 0; k < 56; ++k) {
    const double e = candidates[k];
    // Both window ends are inclusive. If nothing fits, or l is above 3, the basis stays empty, and
    // projector_form and GETSEPPOT handle that as n = 0.
    if (k / 14 == l && lo <= e && e <= hi) add_shell(basis, l, e);
  }
  if (settings.print_level >= 3) print_basis(basis, l);
  RENORMA(settings, basis, 0);
  basis.make_blocks();
  return basis;
}

// Takes the projector exponents from a text file in place of the candidate table. At most 40000
// lines are read, with blank lines included in that count, and shells are added in file order with
// no check for duplicates.
ProjectorBasis RDSEPPOT(const SeparableSettings& settings, const std::array<double, 3>& position, int l,
                        const std::string& path) {
  std::ifstream file(path);
  if (!file) OPERROR(path, "rdseppot");
  ProjectorBasis basis;
  basis.shells.position = position;
  std::string line;
  for (int count = 0; count < 40000 && std::getline(file, line); ++count) {
    std::istringstream words(line);
    std::string first, second;
    if (!(words >> first)) continue;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(first[0])));
    // Only the first letter of the first word counts, in either case. Any other letter gives -1,
    // which matches no valid l, so the line is skipped like one for another l.
    const int shell_l = c == 's' ? 0 : c == 'p' ? 1 : c == 'd' ? 2 : c == 'f' ? 3 : -1;
    if (shell_l != l) continue;
    words >> second;
    char* end = nullptr;
    const double exponent = std::strtod(second.c_str(), &end);
    // The whole second word must be a number: "1.5x" stops strtod early, as does "1.0D0" at its D,
    // and a line holding just the shell letter leaves the word empty.
    if (second.empty() || *end != '\0') {
      GIVEUP();
      out().list(" Error while reading input.");
      out().list(" Expected the following to be a real number:");
      out().list(second);
      SPLAT();
    }
    add_shell(basis, l, exponent);
  }
  if (settings.print_level > 2) print_basis(basis, l);
  RENORMA(settings, basis, 0);
  basis.make_blocks();
  return basis;
}

// N = sum over the block's shell pairs of norm_const c_p c_q (zeta_p + zeta_q)^-e f, the
// self-overlap of the block's first component; each coefficient is divided by sqrt(N).
void RENORMA(const SeparableSettings& settings, ProjectorBasis& basis, int atom) {
  FunctionSet& s = basis.shells;
  for (std::size_t b = 0; b < basis.block_type.size(); ++b) {
    const int t = basis.block_type[b];
    if (t == 4) fatal(" not equiped for mi=4 ");
    double e = 0, f = 0;
    if (t == 1)
      e = 1.5, f = 1;
    else if (t == 3)
      e = 2.5, f = 0.5;
    else if (t == 6)
      e = 3.5, f = 0.75;
    else if (t == 10)
      e = 4.5, f = 1.875;
    else
      fatal(" bad mi in renorm ", t, atom + 1, static_cast<int>(b) + 1);
    // One shell per block.
    const double c = s.coefficient[b], z = s.exponent[b];
    // With one exponent z the pair sum is z + z = 2z. The factors f are those of x^(2l) under a
    // Gaussian: 1, 1/2, 3/4 and 15/8 for l = 0 to 3. For an s shell with z = 0.5 and c = 1, n is
    // norm_const, so the coefficient becomes 1/sqrt(norm_const).
    const double n = settings.norm_const * c * c * std::pow(1 / (2 * z), e) * f;
    s.coefficient[b] *= 1 / std::sqrt(n);
  }
}

namespace {

// Adds the overlaps of all shell pairs into S by the Gaussian product rule: two Gaussians on
// different centres give one at their weighted centre P, and the integral splits into x, y and z
// factors. It only accumulates, so the caller must clear S first.
void overlap_block(const FunctionSet& a, const FunctionSet& b, double norm_const,
                   std::span<const double, 20> norm, MatrixView S) {
  const auto& powers = basis_component_powers();
  const bool one_atom = a.position == b.position;
  double ab2 = 0;
  for (int k = 0; k < 3; ++k) ab2 += (a.position[k] - b.position[k]) * (a.position[k] - b.position[k]);
  // Offsets are taken relative to the first shell of each set, so S starts at row and column 0
  // wherever the set lies in the full basis.
  const int a0 = a.offset.empty() ? 0 : a.offset.front(), b0 = b.offset.empty() ? 0 : b.offset.front();
  for (std::size_t i = 0; i < a.l.size(); ++i)
    for (std::size_t j = 0; j < b.l.size(); ++j) {
      const double za = a.exponent[i], zb = b.exponent[j], g = 1 / (za + zb);
      const double K =
          a.coefficient[i] * b.coefficient[j] * norm_const * std::pow(g, 1.5) * std::exp(-za * zb * g * ab2);
      // On a common centre P coincides with both positions, and the offsets P - A and P - B stay
      // exactly zero, free of rounding.
      std::array<double, 3> pa{}, pb{};
      if (!one_atom)
        for (int k = 0; k < 3; ++k) {
          const double p = g * (za * a.position[k] + zb * b.position[k]);
          pa[k] = p - a.position[k];
          pb[k] = p - b.position[k];
        }
      const int oa = components_below(a.l[i]), ob = components_below(b.l[j]);
      for (int k = 0; k < cartesian_count(a.l[i]); ++k)
        for (int m = 0; m < cartesian_count(b.l[j]); ++m) {
          const auto& u = powers[oa + k];
          const auto& v = powers[ob + m];
          // The sum matters for contracted shells: primitives of one block share an offset, so
          // their contributions collect in the same elements.
          S(a.offset[i] - a0 + k, b.offset[j] - b0 + m) +=
              K * norm[oa + k] * norm[ob + m] * CVLPY(u[0], v[0], pa[0], pb[0], g) *
              CVLPY(u[1], v[1], pa[1], pb[1], g) * CVLPY(u[2], v[2], pa[2], pb[2], g);
        }
    }
}

void zero_block(MatrixView S, int rows, int columns) {
  for (int j = 0; j < columns; ++j)
    for (int i = 0; i < rows; ++i) S(i, j) = 0;
}

}  // namespace

void SINTAB(const FunctionSet& a, const FunctionSet& b, double norm_const, std::span<const double, 20> norm,
            MatrixView S) {
  // With an empty set S is left untouched, not cleared.
  if (a.l.empty() || b.l.empty()) return;
  zero_block(S, a.function_count(), b.function_count());
  overlap_block(a, b, norm_const, norm, S);
}

void SMIXAB(const FunctionSet& a, int ld1, const FunctionSet& b, int ld2, double norm_const,
            std::span<const double, 20> norm, MatrixView W) {
  if (a.l.empty() || b.l.empty()) return;
  // ld1 and ld2 are the row and column room the caller has in W; the check stops a write past it.
  // Rows count from the first function of a, and COPYAB later moves them to their place in the
  // full basis.
  if (ld1 < a.function_count() || ld2 < b.function_count())
    fatal(" Illegal call to smixab ", ld1, ld2, a.function_count(), b.function_count());
  zero_block(W, a.function_count(), b.function_count());
  overlap_block(a, b, norm_const, norm, W);
}

namespace {

// Y(l, m) as a homogeneous polynomial of degree l: its lower-degree terms times powers of
// r^2 = x^2 + y^2 + z^2 expanded by the multinomial theorem.
std::map<Powers, double> homogeneous_harmonic(const EcpTables& tables, int l, int m) {
  const int h = harmonic_index(l, m);
  std::map<Powers, double> poly;
  for (int t = tables.first_term[h]; t < tables.last_term[h]; ++t) {
    const HarmonicTerm& term = tables.harmonic_terms[t];
    // The number of factors r^2 needed to raise the term to degree l; the degree must have the
    // parity of l for the division to be exact. For l = 3 a term in z has missing = 1 and becomes
    // x^2 z + y^2 z + z^3.
    const int missing = (l - (term.powers[0] + term.powers[1] + term.powers[2])) / 2;
    for (int a = 0; a <= missing; ++a)
      for (int b = 0; a + b <= missing; ++b) {
        const int c = missing - a - b;
        double multinomial = 1;
        for (int i = 2; i <= missing; ++i) multinomial *= i;
        for (int i = 2; i <= a; ++i) multinomial /= i;
        for (int i = 2; i <= b; ++i) multinomial /= i;
        for (int i = 2; i <= c; ++i) multinomial /= i;
        // Adding, not assigning, merges contributions from different terms that reach the same
        // powers.
        poly[{term.powers[0] + 2 * a, term.powers[1] + 2 * b, term.powers[2] + 2 * c}] +=
            term.coefficient * multinomial;
      }
  }
  return poly;
}

}  // namespace

// Fills the columns of Y with the real harmonics written in the Cartesian functions and returns
// their number m. A d block turns 6 functions into 5 columns and an f block 10 into 7, which
// removes the lower-l parts such as r^2. Two d shells give n = 12 and m = 10.
int GETYLMA(const EcpTables& tables, const ProjectorBasis& basis, std::span<const double, 20> norm,
            MatrixView Y, std::span<std::int32_t> iw, int print_level) {
  const int n = basis.shells.function_count();
  zero_block(Y, n, n);
  // Columns from m on keep the label -1000; VAAINV and MULTECP use an eigenvalue only where its
  // label is positive.
  std::fill(iw.begin(), iw.begin() + n, -1000);
  const auto& powers = basis_component_powers();
  int c0 = 0, s0 = 0;
  for (int type : basis.block_type) {
    int l = -1;
    // Recovers l from the Cartesian count. A combined sp block of 4 functions matches none and
    // ends in the error branch.
    for (int shell_l = 0; shell_l <= 8; ++shell_l)
      if (cartesian_count(shell_l) == type) l = shell_l;
    if (l < 0 || l > 3) {
      GIVEUP();
      out().list(" Fatal error in getylma");
      SPLAT();
    }
    const int k = 2 * l + 1;
    if (k <= 4) {
      // For s and p the Cartesian functions already are the harmonics, so Y is the identity here.
      // The labels are 1 for s and 1 to 3 for p.
      for (int i = 0; i < k; ++i) {
        Y(c0 + i, s0 + i) = 1;
        iw[s0 + i] = i + 1;
      }
    } else {
      // The real harmonics of degree l in the basis functions, which carry the component factors.
      const int offset = components_below(l);
      for (int j = 0; j < k; ++j) {
        const std::map<Powers, double> poly = homogeneous_harmonic(tables, l, l - j);
        // Columns run from m = l down to -l, labelled 5 to 9 for d and 10 to 16 for f. Shells of
        // equal l repeat the same labels, one set per exponent.
        iw[s0 + j] = l * l + j + 1;
        for (int c = 0; c < type; ++c) {
          const auto found = poly.find(powers[offset + c]);
          // The basis functions contain the factor norm, so dividing by it leaves the plain
          // polynomial coefficient. Powers absent from the harmonic get 0.
          Y(c0 + c, s0 + j) = found == poly.end() ? 0.0 : found->second / norm[offset + c];
        }
      }
    }
    c0 += type;
    s0 += k;
  }
  if (print_level > 3) {
    out().list(" getylma SO's indxl ", s0);
    out().format("(15I5)", std::vector<std::int32_t>(iw.begin(), iw.begin() + n));
  }
  return s0;
}

namespace {

// C := A^T B for the first `rows` rows and the given columns.
void transpose_product(ConstMatrixView A, ConstMatrixView B, int rows, int ca, int cb, MatrixView C) {
  for (int j = 0; j < cb; ++j)
    for (int i = 0; i < ca; ++i) {
      double s = 0;
      for (int k = 0; k < rows; ++k) s += A(k, i) * B(k, j);
      C(i, j) = s;
    }
}

// C := A B. C must not share storage with A or B, since its elements are written while later ones
// still read the inputs; callers therefore go through W1.
void product(ConstMatrixView A, ConstMatrixView B, int rows, int inner, int columns, MatrixView C) {
  for (int j = 0; j < columns; ++j)
    for (int i = 0; i < rows; ++i) {
      double s = 0;
      for (int k = 0; k < inner; ++k) s += A(i, k) * B(k, j);
      C(i, j) = s;
    }
}

}  // namespace

// Canonical orthonormalisation: reduces S to the harmonics as R = Y^T S Y, diagonalises it, and
// sets Y := Y U s^(-1/2), so that Y^T S Y becomes the unit matrix. On return the leading m x m
// part of S holds the scaled eigenvectors, no longer the overlaps.
void CANORTHA(int n, int m, MatrixView S, MatrixView Y, std::span<double> v, std::span<const std::int32_t> iw,
              int print_level) {
  std::vector<double> w1(static_cast<std::size_t>(n) * n), reduced(static_cast<std::size_t>(n) * n);
  MatrixView W1(w1.data(), n, n), R(reduced.data(), n, n);
  product(S, Y, n, n, m, W1);
  transpose_product(Y, W1, n, m, m, R);
  ZDIABLK(1, 0, R.block(0, 0, m, m), v.first(m), iw.first(m));
  if (print_level >= 3) {
    out().list(" Eigenvalues of S ", m);
    out().format("(6F12.6)", std::vector<double>(v.begin(), v.begin() + m));
    double smallest = 1e10;
    for (int i = 0; i < m; ++i) smallest = std::min(smallest, v[i]);
    out().format("(A,1P,E12.3)", "  smallest eigenvalue of S: ", smallest);
  }
  // The eigenvalues must be positive. A small one means nearly dependent exponents and magnifies
  // its column: 0.04 scales by 5, 1e-6 by 1000.
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < m; ++k) R(k, i) /= std::sqrt(v[i]);
  product(Y, R, n, m, m, W1);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) Y(i, j) = W1(i, j);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) S(i, j) = R(i, j);
}

// Needs Y from CANORTHA. The rotation by the eigenvectors of Y^T V Y keeps Y^T S Y = 1 and makes
// Y^T V Y diagonal with the values v, replacing the overlap eigenvalues held there. V is only
// read.
void DIAGVAA(int n, int m, MatrixView V, MatrixView Y, std::span<double> v, std::span<const std::int32_t> iw,
             int print_level) {
  std::vector<double> w1(static_cast<std::size_t>(n) * n), reduced(static_cast<std::size_t>(n) * n);
  MatrixView W1(w1.data(), n, n), R(reduced.data(), n, n);
  product(V, Y, n, n, m, W1);
  transpose_product(Y, W1, n, m, m, R);
  ZDIABLK(1, 0, R.block(0, 0, m, m), v.first(m), iw.first(m));
  if (print_level >= 3) {
    out().list(" Eigenvalues of V");
    out().format("(6F12.6)", std::vector<double>(v.begin(), v.begin() + m));
  }
  product(Y, R, n, m, m, W1);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) Y(i, j) = W1(i, j);
}

// Inverts with a cutoff, keeping the sign: -0.5 becomes -2, while 1e-9 becomes 0 and so drops its
// projector instead of dominating the sum.
void VAAINV(int m, std::span<double> v, std::span<const std::int32_t> iw) {
  const double threshold = widened(1e-7f);
  for (int i = 0; i < m; ++i) v[i] = (iw[i] > 0 && std::fabs(v[i]) > threshold) ? 1 / v[i] : 0.0;
}

// Adds W1 diag(v) W1^T to H with W1 = B Y, where B holds the coupling of each basis function to
// the n projector functions. B is also scratch space: its first m columns are overwritten, so it
// must be refilled before the next call.
void MULTECP(int first, int count, int n, int m, int mode, MatrixView H, MatrixView B, ConstMatrixView Y,
             std::span<const double> v, std::span<const std::int32_t> iw, int print_level) {
  if (print_level >= 3) out().list(" MultEcp ", n, m);
  const int nbf = static_cast<int>(H.rows());
  std::vector<double> w1(static_cast<std::size_t>(nbf) * m);
  MatrixView W1(w1.data(), nbf, m);
  product(B, Y, nbf, n, m, W1);
  for (int i = 0; i < m; ++i) {
    const double d = iw[i] > 0 ? v[i] : 0.0;
    // From here B(c, i) means v_i W1(c, i), which keeps the weight out of the inner loop below.
    for (int r = 0; r < nbf; ++r) B(r, i) = d * W1(r, i);
  }
  for (int c = 0; c < nbf; ++c)
    for (int r = 0; r < nbf; ++r) {
      double s = 0;
      for (int i = 0; i < m; ++i) s += W1(r, i) * B(c, i);
      // In mode 2 the block with both functions on the projectors' own atom is left out of H. For
      // first = 4 and count = 3 element (5, 6) is skipped, but (5, 7) is still added.
      const bool own = mode == 2 && r >= first && r < first + count && c >= first && c < first + count;
      if (!own) H(r, c) += s;
    }
}

ProjectorBasis CPSEPPOT(const ProjectorBasis& from, const std::array<double, 3>& position) {
  ProjectorBasis to = from;
  to.shells.position = position;
  // The copied blocks still view the vectors of the source basis, so they are rebuilt on the new
  // one. The coefficients were normalised already, and a shift of the centre does not change that.
  to.make_blocks();
  return to;
}

// Moves the naf rows of one atom's overlaps to rows first, first + 1, ... of B.
void COPYAB(int first, int naf, int n, ConstMatrixView W, MatrixView B) {
  for (int p = 0; p < n; ++p)
    for (int i = 0; i < naf; ++i) B(first + i, p) = W(i, p);
}

// Pattern 1: one projector's integrals over the centre's own blocks.
void AAASHL(EcpShellPairs& pairs, const EcpAtom& centre, int b, int b2, MatrixView V2, int l) {
  pairs.FRSTSHL(0, centre, 0, centre, centre.max_l, 0, centre, centre.max_l);
  pairs.ECPNL(gather_shells(centre.blocks[b], false), gather_shells(centre.blocks[b2], false), b == b2, V2,
              l);
}

// Integrals of one projector between block j of an atom and block b of the projector functions,
// with the atom's functions along the rows of V3.
void ACASHL(EcpShellPairs& pairs, int ka, const EcpAtom& atom, int j, int centre, const EcpAtom& projectors,
            int b, MatrixView V3, int l) {
  pairs.FRSTSHL(centre, projectors, ka, atom, atom.max_l, centre, projectors, projectors.max_l);
  const Block& block = atom.blocks[j];
  pairs.ECPNL(gather_shells(block, false), gather_shells(projectors.blocks[b], false), false, V3, l);
  // An sp block has s in row 0, done above, and p in rows 1 to 3, so the second call gets a view
  // that starts one row down.
  if (block.is_sp())
    pairs.ECPNL(gather_shells(block, true), gather_shells(projectors.blocks[b], false), false,
                V3.block(1, 0, 3, V3.columns()), l);
}

// The matrix of the semilocal term l in the projector functions themselves. Only block pairs with
// b2 <= b are evaluated, and the loop at the end completes the symmetric matrix.
void GETECPAA(const EcpTables& tables, const EcpCentreTerms& terms, const ProjectorBasis& basis,
              std::span<const double, 20> norm, int l, MatrixView V) {
  const int n = basis.shells.function_count();
  zero_block(V, n, n);
  EcpShellPairs pairs(tables, terms, EcpPart::semilocal, norm);
  const EcpAtom centre{basis.shells.position, basis.blocks, atom_max_l(basis.blocks)};
  EcpBlockStorage storage{};
  const int count = static_cast<int>(basis.blocks.size());
  for (int b = 0; b < count; ++b)
    for (int b2 = 0; b2 <= b; ++b2) {
      storage.fill(0.0);
      MatrixView buffer = ecp_block_view(storage);
      AAASHL(pairs, centre, b, b2, buffer, l);
      for (int i = 0; i < basis.blocks[b].type; ++i)
        for (int j = 0; j < basis.blocks[b2].type; ++j)
          V(basis.blocks[b].first_function + i, basis.blocks[b2].first_function + j) += buffer(i, j);
    }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      // Adding both triangles copies the filled one, since the other still holds zero. Within a
      // diagonal block this needs each off-diagonal pair filled only once, as a full square would
      // come out doubled. The diagonal elements are not summed.
      const double s = V(i, j) + V(j, i);
      V(i, j) = V(j, i) = std::fabs(s) >= ecp_drop_threshold ? s : 0.0;
    }
    if (std::fabs(V(i, i)) < ecp_drop_threshold) V(i, i) = 0;
  }
}

// Fills B with the integrals of projector l on the given centre between every basis function
// (rows) and the projector functions (columns), replacing what MULTECP left in it.
void GETECPAC(const EcpTables& tables, const EcpCentreTerms& terms, const EcpSystem& system, int centre,
              const ProjectorBasis& basis, int l, MatrixView B) {
  const int n = basis.shells.function_count();
  zero_block(B, system.nbf, n);
  EcpShellPairs pairs(tables, terms, EcpPart::semilocal, system.component_norm);
  const EcpAtom projectors{basis.shells.position, basis.blocks, atom_max_l(basis.blocks)};
  EcpBlockStorage storage{};
  for (int ka = 0; ka < static_cast<int>(system.atoms.size()); ++ka) {
    const EcpAtom& a = system.atoms[ka];
    for (int j = 0; j < static_cast<int>(a.blocks.size()); ++j)
      for (int b = 0; b < static_cast<int>(basis.blocks.size()); ++b) {
        storage.fill(0.0);
        MatrixView buffer = ecp_block_view(storage);
        ACASHL(pairs, ka, a, j, centre, projectors, b, buffer, l);
        for (int i = 0; i < a.blocks[j].type; ++i)
          for (int k = 0; k < basis.blocks[b].type; ++k)
            B(a.blocks[j].first_function + i, basis.blocks[b].first_function + k) += buffer(i, k);
      }
  }
  // Small values are dropped only after all contributions are summed, so parts that are small one
  // by one are not lost.
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < system.nbf; ++r)
      if (std::fabs(B(r, c)) < ecp_drop_threshold) B(r, c) = 0;
}

namespace {

// The basis of one atom as a function set (an sp block as its s and p shells).
FunctionSet basis_set(const EcpAtom& atom) {
  FunctionSet s;
  s.position = atom.position;
  for (const Block& b : atom.blocks)
    for (std::size_t p = 0; p < b.exponents.size(); ++p) {
      if (b.is_sp()) {
        s.l.push_back(0);
        s.offset.push_back(b.first_function);
        s.exponent.push_back(b.exponents[p]);
        s.coefficient.push_back(b.coefficients[p]);
        s.l.push_back(1);
        s.offset.push_back(b.first_function + 1);
        s.exponent.push_back(b.p_part_exponents()[p]);
        s.coefficient.push_back(b.p_coefficients[p]);
      } else {
        s.l.push_back(b.l);
        s.offset.push_back(b.first_function);
        s.exponent.push_back(b.exponents[p]);
        s.coefficient.push_back(b.coefficients[p]);
      }
    }
  return s;
}

// The projectors of one centre and projector l in their orthonormal, diagonal form: the basis,
// Y (n x m) with its labels iw, and the eigenvalues v (inverted for the first inverse option).
struct ProjectorForm {
  ProjectorBasis basis;
  // n counts Cartesian functions and m harmonics: ten d exponents give n = 60 and m = 50. y and v
  // are sized for n, but only the first m columns and values carry results. With n = 0 the vectors
  // stay empty.
  int n = 0, m = 0;
  std::vector<double> y, v;
  std::vector<std::int32_t> iw;
};

ProjectorForm projector_form(const EcpTables& tables, const EcpSystem& system, const EcpCentreTerms& terms,
                             int ic, int l, int inverse) {
  const SeparableSettings& settings = system.separable;
  ProjectorForm f;
  f.basis = GENSEPPOT(settings, terms, system.atoms[ic].position, l);
  const int n = f.n = f.basis.shells.function_count();
  if (n == 0) return f;
  f.v.resize(n);
  f.y.resize(static_cast<std::size_t>(n) * n);
  f.iw.resize(n);
  std::vector<double> s(static_cast<std::size_t>(n) * n);
  MatrixView Y(f.y.data(), n, n), S(s.data(), n, n);
  // S serves twice: first for the overlaps, which CANORTHA consumes, then for the potential matrix
  // that GETECPAA clears and fills. DIAGVAA must come last, since it needs the orthonormal Y and
  // leaves the final v.
  SINTAB(f.basis.shells, f.basis.shells, settings.norm_const, system.component_norm, S);
  f.m = GETYLMA(tables, f.basis, system.component_norm, Y, f.iw, settings.print_level);
  CANORTHA(n, f.m, S, Y, f.v, f.iw, settings.print_level);
  GETECPAA(tables, terms, f.basis, system.component_norm, l, S);
  DIAGVAA(n, f.m, S, Y, f.v, f.iw, settings.print_level);
  if (inverse == 1) VAAINV(f.m, f.v, f.iw);
  return f;
}

// B (nbf x n) := the overlaps of every basis function with the n projector functions.
void projector_overlaps(const EcpSystem& system, const ProjectorBasis& projectors, int n, MatrixView B) {
  for (int r = 0; r < system.nbf; ++r)
    for (int c = 0; c < n; ++c) B(r, c) = 0;
  for (const EcpAtom& atom : system.atoms) {
    const FunctionSet set = basis_set(atom);
    // An atom without functions has no first offset to read; its rows of B do not exist, so
    // nothing is missed.
    if (set.l.empty()) continue;
    const int first = set.offset.front(), count = set.function_count();
    std::vector<double> w(static_cast<std::size_t>(count) * n);
    MatrixView W(w.data(), count, n);
    SMIXAB(set, count, projectors.shells, n, system.separable.norm_const, system.component_norm, W);
    COPYAB(first, count, n, W, B);
  }
}

// The first function of an atom's blocks and their number (0 for an atom without blocks).
std::pair<int, int> atom_functions(const EcpAtom& atom, int nbf) {
  // Starting from nbf and 0 lets the blocks come in any order and makes the count 0 when there are
  // none. Blocks of 4 functions at 4 and 3 functions at 8 give {4, 7}.
  int first = nbf, last = 0;
  for (const Block& blk : atom.blocks) {
    first = std::min(first, blk.first_function);
    last = std::max(last, blk.first_function + blk.type);
  }
  return {first, std::max(0, last - first)};
}

}  // namespace

void GETSEPPOT(const EcpTables& tables, const EcpSystem& system, int mode, MatrixView H) {
  StepTimer total(" getseppot");
  TimePair one_centre{}, coupling{}, summation{};
  const SeparableSettings& settings = system.separable;
  // Any option not above 0 means 1, the inverse form; only an explicitly set option is reported on
  // the console.
  const int inverse = settings.inverse_option > 0 ? settings.inverse_option : 1;
  if (settings.inverse_option > 0) console().list(" DEBUG IdoInv ", inverse);
  const int nbf = system.nbf;
  for (std::size_t kind = 0; kind < settings.kind_atom.size(); ++kind) {
    const int ic = settings.kind_atom[kind];
    if (system.potentials[ic].core_electrons == 0) continue;
    const EcpCentreTerms terms = SETVEFF(system.potentials[ic], ic + 1);
    // Stops below lmax, so the term of lmax itself gets no projectors here.
    for (int l = 0; l < terms.lmax; ++l) {
      TIME4(one_centre);
      // Computed once per kind and l: Y and v depend only on the exponents and the potential, not
      // on where the atom sits, so all atoms of the kind reuse them.
      const ProjectorForm form = projector_form(tables, system, terms, ic, l, inverse);
      TIME4(one_centre);
      const int n = form.n;
      if (n == 0) continue;
      std::vector<double> b(static_cast<std::size_t>(nbf) * n);
      MatrixView B(b.data(), nbf, n);
      for (int jc = 0; jc < static_cast<int>(system.atoms.size()); ++jc) {
        if (system.potentials[jc].core_electrons == 0 || settings.atom_kind[jc] != settings.atom_kind[ic])
          continue;
        const ProjectorBasis copy = CPSEPPOT(form.basis, system.atoms[jc].position);
        TIME4(coupling);
        // The two forms pair with different v. Option 1 sums V|p> (1/v) <p|V with potential
        // integrals in B and inverted eigenvalues; the others sum |p> v <p| with plain overlaps
        // and v as it is. Mixing them would give a wrong H.
        if (inverse == 1)
          GETECPAC(tables, terms, system, jc, copy, l, B);
        else
          projector_overlaps(system, copy, n, B);
        TIME4(coupling);
        TIME4(summation);
        const auto [first, count] = atom_functions(system.atoms[jc], nbf);
        MULTECP(first, count, n, form.m, mode, H, B, ConstMatrixView(form.y.data(), n, n), form.v, form.iw,
                settings.print_level);
        TIME4(summation);
      }
    }
  }
  TIME3(one_centre, "   ecp-aaa");
  TIME3(coupling, "   ecp-aab");
  TIME3(summation, "   a-b-c  ");
}

}  // namespace torvex
