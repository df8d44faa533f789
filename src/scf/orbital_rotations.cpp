/*
 * Computes orbital rotation steps from stored operators, together with matrix helpers for the
 * orbital update. ROTALL fills one matrix AB with gradients below the diagonal and denominators
 * above it, adding each operator through ADDSHL, and leaves the energy in the run. ROTDNM then has
 * CHCKROT clean and shift AB and SCLFCK raise the denominators further, divides, limits the
 * largest angle and returns AB antisymmetric, ready for an exponential such as EXPMTX. Until that
 * division the two triangles mean different things, so AB must not be treated as an ordinary
 * matrix.
 */
#include "scf/orbital_rotations.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "molecule/stored_matrices.hpp"
#include "numerics/blas.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "numerics/single_precision.hpp"
#include "numerics/sorting.hpp"
#include "print/matrix_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

// Single-precision constants of the cleaning and shifting rules, widened.
constexpr double same_shell_denominator = widened(1.0e-16f);
constexpr double tiny = widened(1.0e-14f);
constexpr double smallest_denominator = widened(0.005f);
// After the shift in CHCKROT the smallest denominator equals one of these two: 0.01 if it was
// already positive, 0.03 if it was zero or negative.
constexpr double shift_target_positive = widened(0.01f);
constexpr double shift_target_negative = widened(0.03f);
constexpr double small_shift = widened(0.01f);
constexpr double large_shift = widened(0.04f);

int symmetry_of(const JobState& job, int i) {
  return job.orbital_symmetry_tables.imosy(to_size(i));
}
/// The shell of orbital i (0 for a virtual orbital).
int shell_at(const JobState& job, int i) {
  return i <= job.orbital_counts.occupied ? shell_of_orbital(job, i) : 0;
}

void read_matrix(const JobState& job, int label, int ncol, MatrixView a) {
  RDSTRIP(job, job.sizes.nbf, ncol, label, 0, {a.data(), to_size(job.sizes.nbf) * to_size(ncol)});
}

/// W(0..n-1, 0..n-1) = C^T W C with C the first n columns of the orbitals (nbf rows).
void to_orbital_basis(MatrixView W, ConstMatrixView C, int n) {
  const int nbf = static_cast<int>(C.rows());
  std::vector<double> wc(to_size(nbf) * to_size(n));
  SGEMM("n", "n", nbf, n, nbf, 1.0, W.data(), leading(W), C.data(), leading(C), 0.0, wc.data(), nbf);
  SGEMM("t", "n", n, n, nbf, 1.0, C.data(), leading(C), wc.data(), nbf, 0.0, W.data(), leading(W));
}

// A zero denominator counts as no rotation instead of giving infinity.
double ratio(double a, double b) {
  return b != 0.0 ? std::abs(a / b) : 0.0;
}

/// max |A/B| over the pairs i > j of the first n orbitals.
double largest_ratio(ConstMatrixView AB) {
  double r = 0;
  for (std::size_t i = 1; i < AB.rows(); ++i)
    for (std::size_t j = 0; j < i; ++j) r = std::max(r, ratio(AB(i, j), AB(j, i)));
  return r;
}

void scale_all(MatrixView AB, double s) {
  for (std::size_t j = 0; j < AB.columns(); ++j)
    for (std::size_t i = 0; i < AB.rows(); ++i) AB(i, j) *= s;
}

// For orbital p (counted from 1) returns its p - 1 entries with the orbitals below it: gradients
// from row p, or denominators from column p.
std::vector<double> diagonal_rows(ConstMatrixView AB, int p, bool lower) {
  std::vector<double> v;
  for (int j = 1; j < p; ++j)
    v.push_back(lower ? AB(to_size(p - 1), to_size(j - 1)) : AB(to_size(j - 1), to_size(p - 1)));
  return v;
}

/// Statistics of one class of pairs: the smallest denominator, the count below 0, max |A/B|.
struct PairStatistics {
  // A start value well above the shift targets, so a class without any rotating pair asks for no
  // shift.
  double minimum = 1000.0;
  int negative = 0;
  double largest = 0;
  void add(double a, double b) {
    minimum = std::min(minimum, b);
    if (b < 0) ++negative;
    largest = std::max(largest, ratio(a, b));
  }
  // The three lines of a kind of pair ("Occ-Occ " or "Occ-Virt") at diis print level 2.
  void print(Unit& o, std::string_view kind, int iter) const {
    o.format("(A, 2I5)", std::string(kind) + ": #  denominator <0 ", iter, negative);
    o.format("(A, I5, F12.6)", std::string(kind) + ": Min denominator   ", iter, minimum);
    o.format("(A, I5, F12.6)", std::string(kind) + ": Max rotation      ", iter, largest);
  }
};

// Cleans the gradient A (below the diagonal) and denominators B (above) of every orbital pair:
// pairs within one shell do not rotate (A 0, B the single-precision 1e-16), pairs of different
// symmetry have A 0, an A below `tiny` is 0, a B below it `tiny`, and a rotating pair's |B| is at
// least smallest_denominator. Returns the largest |A| removed by symmetry.
double clean_rotation_pairs(const JobState& job, MatrixView AB) {
  const int n = static_cast<int>(AB.rows());
  double offsym = 0;
  for (int i = 2; i <= n; ++i) {
    for (int j = 1; j < i; ++j) {
      double& a = AB(to_size(i - 1), to_size(j - 1));
      double& b = AB(to_size(j - 1), to_size(i - 1));
      // Two virtual orbitals both have shell 0, so virtual-virtual pairs are also caught here.
      if (shell_at(job, i) == shell_at(job, j)) {
        a = 0.0;
        b = same_shell_denominator;
        continue;
      }
      if (symmetry_of(job, i) != symmetry_of(job, j)) {
        offsym = std::max(offsym, std::abs(a));
        a = 0.0;
      }
      if (std::abs(a) < tiny) a = 0.0;
      if (std::abs(b) < tiny) b = tiny;
      // The sign is not kept: a gradient of 0.02 over -0.003 becomes 0.02 over +0.005, and such a
      // pair no longer counts as negative. Pairs whose gradient was zeroed above skip this floor.
      if (a != 0.0 && std::abs(b) < smallest_denominator) b = smallest_denominator;
    }
  }
  return offsym;
}

}  // namespace

// An option at or below 1e-6, zero and negative values included, selects the default limit of 0.4.
double largest_rotation(const JobState& job) {
  const double x = job.real_options[RealOption::largest_rotation];
  return x <= widened(1.0e-6f) ? widened(0.4f) : x;
}

// W comes in as an operator over the basis functions and leaves with its leading occupied block in
// the orbital basis.
void ABAOXO(const JobState& job, MatrixView W) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  std::vector<double> c(to_size(nbf) * to_size(nocc));
  read_matrix(job, strip::orbitals, nocc, MatrixView(c.data(), to_size(nbf), to_size(nocc)));
  to_orbital_basis(W, ConstMatrixView(c.data(), to_size(nbf), to_size(nocc)), nocc);
}

// Adds one operator W, already in the orbital basis, to the gradients, denominators and core
// diagonal, and returns its energy share, the sum of c times W(i,i) over the occupied orbitals. c
// holds one coefficient per shell, shell 1 first.
double ADDSHL(const JobState& job, GvbRun& run, MatrixView AB, ConstMatrixView W, std::span<const double> c) {
  const int norb = job.orbital_counts.occupied;
  const int n = static_cast<int>(AB.rows());
  auto coefficient = [&](int i) { return c[to_size(shell_of_orbital(job, i) - 1)]; };
  const double c1 = coefficient(1);
  std::vector<double>& d = run.core_diagonal;
  double e = 0;
  for (int i = 1; i <= norb; ++i) {
    const double ci = coefficient(i);
    const auto u = to_size(i - 1);
    for (int j = 1; j < i; ++j) {
      const auto v = to_size(j - 1);
      // Between shells only the difference of the coefficients counts. A core orbital j with 1 and
      // an open orbital i with 0.5 give t = 0.5, and a denominator that is positive when the open
      // orbital lies higher. Same-shell terms are added as well, but clean_rotation_pairs removes
      // them before a step is made.
      const double t = shell_of_orbital(job, j) == shell_of_orbital(job, i) ? ci : coefficient(j) - ci;
      AB(u, v) -= t * W(u, v);
      AB(v, u) += t * (W(u, u) - W(v, v));
    }
    e += ci * W(u, u);
    d[u] += c1 * W(u, u);
  }
  // Virtual orbitals count as members of the core shell.
  for (int v = norb + 1; v <= n; ++v) {
    const auto x = to_size(v - 1);
    // The same rule as between occupied shells with 0 as the virtual orbital's coefficient, so the
    // factor is simply ci.
    for (int i = 1; i <= norb; ++i) {
      const auto u = to_size(i - 1);
      const double ci = coefficient(i);
      AB(x, u) -= ci * W(x, u);
      AB(u, x) += ci * (W(x, x) - W(u, u));
    }
    for (int w = norb + 1; w < v; ++w) {
      const auto y = to_size(w - 1);
      AB(x, y) -= c1 * W(x, y);
      AB(y, x) += c1 * (W(x, x) - W(y, y));
    }
    d[x] += c1 * W(x, x);
  }
  return e;
}

// Works through the core Hamiltonian and then two operators for each Hamiltonian. Needs the maps
// and coefficients of SETHAMS, and W is reused as scratch, so its contents on return are those of
// the last operator.
void ROTALL(const JobState& job, GvbRun& run, MatrixView AB, MatrixView W) {
  const int nbf = job.sizes.nbf, nc = job.orbital_counts.core;
  const int n = static_cast<int>(AB.rows());
  const int nham = hamiltonian_count(job);
  const ShellCoupling& sc = job.shell_coupling;
  for (std::size_t j = 0; j < AB.columns(); ++j)
    for (std::size_t i = 0; i < AB.rows(); ++i) AB(i, j) = 0.0;
  // ADDSHL adds into this vector by orbital number, so it has to be sized and cleared before the
  // first call.
  run.core_diagonal.assign(to_size(std::max(n, nbf)), 0.0);

  std::vector<double> c(to_size(nbf) * to_size(n));
  const ConstMatrixView C(c.data(), to_size(nbf), to_size(n));
  read_matrix(job, strip::orbitals, n, MatrixView(c.data(), to_size(nbf), to_size(n)));
  // Every load overwrites W, so all terms that need an operator must be added before the next one
  // is loaded.
  auto load = [&](int label) {
    read_matrix(job, label, nbf, W);
    to_orbital_basis(W, C, n);
  };
  // Takes column s, since the second index of a and b is the shell of the density that made the
  // operator; the first is the shell of the orbital it acts on.
  auto column_of = [&](const auto& table, int s) {
    std::vector<double> v(to_size(max_shells));
    for (int t = 1; t <= max_shells; ++t) v[to_size(t - 1)] = table(to_size(t), to_size(s));
    return v;
  };
  const bool pair_terms =
      job.hamiltonian_switches.iurohf == 0 && job.int_options[IntOption::fixed_pair_denominator] == 0;

  double energy = job.scf_energies.term2;
  load(strip::core_hamiltonian);
  // Doubled because f = 1 stands for two electrons. The later terms are not doubled, as a and b
  // already carry their full weight: a closed shell gives 2h + 2J - K.
  energy += 2.0 * ADDSHL(job, run, AB, W, sc.f.values);
  const int base = job.fock_counts.jk_label_base;
  for (int k = 1; k <= nham; ++k) {
    const int s = shell_of_hamiltonian(job, k);
    // The orbital that owns Hamiltonian k, given that Hamiltonians after the first follow orbital
    // order: with 5 core orbitals k = 3 belongs to orbital 7. For k = 1 this is the last core
    // orbital, whose pair terms below cancel, as both shells are the core.
    const int p = std::min(nc + k - 1, n);
    auto b = [&](int x, int y) { return sc.b(to_size(x), to_size(y)); };
    auto a = [&](int x, int y) { return sc.a(to_size(x), to_size(y)); };
    // The exchange of a rotating pair with the orbital's own Hamiltonian, missing from ADDSHL.
    load(base + 2 * k - 1);
    energy += ADDSHL(job, run, AB, W, column_of(sc.a, s));
    for (int j = 1; j < p; ++j) {
      const int t = shell_at(job, j);
      // For a core orbital j and a high-spin open orbital p the b values -1, -0.5 and -0.5 give -1
      // - 0.5 + 1 = -0.5 times the Coulomb element. Without pair terms a constant from the options
      // is added instead, and only in this loop, so once per pair.
      AB(to_size(j - 1), to_size(p - 1)) +=
          pair_terms ? (b(t, t) + b(s, s) - 2 * b(t, s)) * W(to_size(j - 1), to_size(j - 1))
                     : job.real_options[RealOption::pair_denominator];
    }
    load(base + 2 * k);
    energy += ADDSHL(job, run, AB, W, column_of(sc.b, s));
    if (pair_terms) {
      for (int j = 1; j < p; ++j) {
        const int t = shell_at(job, j);
        // In the same example a is 2, 0.5 and 1, so the factor of the exchange element is 2 * (2.5
        // - 2) - 0.5 = 0.5.
        AB(to_size(j - 1), to_size(p - 1)) +=
            (2 * (a(t, t) + a(s, s) - 2 * a(t, s)) + b(t, t) + b(s, s) - 2 * b(t, s)) *
            W(to_size(j - 1), to_size(j - 1));
      }
    }
  }
  run.energy = energy;
}

// Cleans AB in place, records the largest |A/B| in words.current_error and shifts the denominators
// if the smallest is too low. The returned counts and minimum describe the state before the shift.
DenominatorCheck CHCKROT(const JobState& job, IterationWords& words, int iter, MatrixView AB) {
  const int n = static_cast<int>(AB.rows()), norb = job.orbital_counts.occupied, nc = job.orbital_counts.core;
  // Iteration 0 silences the output that depends on the diis level; the other print levels still
  // act.
  const int lev = iter == 0 ? 0 : job.print_levels[PrintLevel::diis];
  Unit& o = out();
  if (job.print_levels[PrintLevel::orbital_energies] > 2 ||
      job.print_levels[PrintLevel::open_shell_scheme] > 1 || lev > 2) {
    // Printed before the cleaning, which overwrites some of these values.
    for (int p = nc + 1; p <= std::min(norb, n); ++p) {
      o.list(" CHKROT Aij for core with open #", p);
      o.format("(6F12.6)", diagonal_rows(AB, p, true));
      o.list(" CHKROT Bijij for core with open #", p);
      o.format("(6F12.6)", diagonal_rows(AB, p, false));
    }
  }
  const double offsym = clean_rotation_pairs(job, AB);
  if (lev >= 2) o.list(" Largest off symmetry Aij", offsym);

  PairStatistics occupied, virtuals;
  for (int i = 2; i <= std::min(norb, n); ++i)
    for (int j = 1; j < i; ++j) {
      const double a = AB(to_size(i - 1), to_size(j - 1));
      if (a != 0.0 && shell_at(job, i) != shell_at(job, j))
        occupied.add(a, AB(to_size(j - 1), to_size(i - 1)));
    }
  words.current_error = occupied.largest;
  if (lev >= 2) occupied.print(o, " Occ-Occ ", iter);
  if (n > norb) {
    for (int v = norb + 1; v <= n; ++v)
      for (int i = 1; i <= norb; ++i) {
        const double a = AB(to_size(v - 1), to_size(i - 1));
        if (a != 0.0) virtuals.add(a, AB(to_size(i - 1), to_size(v - 1)));
      }
    words.current_error = std::max(words.current_error, virtuals.largest);
    if (lev >= 2) virtuals.print(o, " Occ-Virt", iter);
  }
  const DenominatorCheck check{occupied.negative + virtuals.negative,
                               std::min(occupied.minimum, virtuals.minimum)};
  const double target = check.minimum <= 0 ? shift_target_negative : shift_target_positive;
  // A smallest denominator of -0.2 has target 0.03 and so a shift of 0.23. The shift can come out
  // negative when nothing needs raising; it is then printed but not applied.
  const double shift = target - check.minimum;
  if (job.print_levels[PrintLevel::rotation_denominators] > 1)
    o.format("(A, 2I5, F12.6)", " offset denominator ", occupied.negative, virtuals.negative, shift);
  if (check.minimum < target) {
    // Every pair gets the same shift, which keeps the differences between denominators. Pairs that
    // do not rotate are shifted too, without effect, because their gradient is 0.
    for (int i = 2; i <= n; ++i)
      for (int j = 1; j < i; ++j) AB(to_size(j - 1), to_size(i - 1)) += shift;
    // The earlier ratios belong to the old denominators, so the error is taken again.
    words.current_error = largest_ratio(AB);
    if (lev >= 2) o.format("(A, I5, F12.6)", " A rotmax ", iter, words.current_error);
  }
  return check;
}

double SCLFCK(const JobState& job, MatrixView AB, double thresh) {
  double rotmax = largest_ratio(AB);
  if (rotmax < thresh) return rotmax;
  const int n = static_cast<int>(AB.rows());
  for (int pass = 0; pass < 101; ++pass) {
    const double delta = rotmax > 1.0 ? large_shift : small_shift;
    for (int i = 2; i <= n; ++i)
      for (int j = 1; j < i; ++j) AB(to_size(j - 1), to_size(i - 1)) += delta;
    rotmax = largest_ratio(AB);
    if (job.print_levels[PrintLevel::diis] > 2) out().format("(A, F12.6)", " B rotmax ", rotmax);
    if (rotmax <= thresh) break;
  }
  return rotmax;
}

double ROTDNM(const JobState& job, IterationWords& words, int iter, MatrixView AB) {
  const int n = static_cast<int>(AB.rows());
  const int level = job.print_levels[PrintLevel::diis];
  // Comes first because the ratios in SCLFCK and the division below need cleaned, shifted
  // denominators.
  CHCKROT(job, words, iter, AB);
  if (level > 3) {
    std::vector<std::int32_t> sym, shells;
    for (int i = 1; i <= n; ++i) {
      sym.push_back(symmetry_of(job, i));
      shells.push_back(shell_at(job, i));
    }
    out().list(" imosy(i) ");
    out().format("(16I5)", sym);
    out().list(" iorb2shl(i) ");
    out().format("(16I5)", shells);
    OUTMAT2(job, " Aij/Bij  ", AB);
  }
  const double thresh = largest_rotation(job);
  SCLFCK(job, AB, thresh);
  if (level > 3) OUTMAT2(job, " Aij/Bij  ", AB);
  double rotmax = 0;
  int imax = 0, jmax = 0;
  for (int i = 2; i <= n; ++i)
    for (int j = 1; j < i; ++j) {
      // The gradients of these pairs were set to 0 by the cleaning, so skipping the division
      // leaves them at 0.
      if (symmetry_of(job, i) != symmetry_of(job, j) || shell_at(job, i) == shell_at(job, j)) continue;
      double& a = AB(to_size(i - 1), to_size(j - 1));
      a /= AB(to_size(j - 1), to_size(i - 1));
      if (std::abs(a) > rotmax) {
        rotmax = std::abs(a);
        imax = i;
        jmax = j;
      }
    }
  if (level > 3) OUTMAT2(job, " Aij/Bij  ", AB);
  if (level > 1) out().format("(A, 2I5, F12.6)", " Maximum rotation angle ", imax, jmax, rotmax);
  // Halving comes before the limit test, so a step that is small enough after it is not cut a
  // second time.
  if (words.diis_hold > 0) {
    if (level > 1) out().list(" Scale rotation by half");
    scale_all(AB, 0.5);
    rotmax *= 0.5;
  }
  // Catches the case where SCLFCK ran out of passes. A largest angle of 0.8 with a limit of 0.4
  // scales the whole step by 0.5, which keeps its direction. The function still returns 0.8, the
  // value before this cut.
  if (rotmax > thresh) {
    const double s = thresh / rotmax;
    if (level > 1) out().list(" Scale rotation by ", s);
    scale_all(AB, s);
  }
  for (int i = 1; i <= n; ++i) {
    AB(to_size(i - 1), to_size(i - 1)) = 0.0;
    // The denominators are no longer needed, so the upper triangle becomes the negative mirror of
    // the lower one. The exponential of such a matrix is orthogonal, which keeps rotated orbitals
    // orthonormal.
    for (int j = 1; j < i; ++j) AB(to_size(j - 1), to_size(i - 1)) = -AB(to_size(i - 1), to_size(j - 1));
  }
  if (level > 3) OUTMAT2(job, " Rotate   ", AB);
  return rotmax;
}

// Sums the Taylor series up to the 40th power, with t holding the k-th power of X and c the value
// 1/k!. X is a factor in every product, so it is overwritten only at the end. With no scaling
// beforehand, the fixed length suits matrices of modest size, such as limited rotation steps.
void EXPMTX(MatrixView X) {
  const int n = static_cast<int>(X.rows());
  const auto nn = to_size(n) * to_size(n);
  std::vector<double> r(nn, 0.0), t(nn, 0.0), w(nn, 0.0);
  for (int i = 0; i < n; ++i) r[to_size(i + n * i)] = t[to_size(i + n * i)] = 1.0;
  double c = 1.0;
  for (int k = 1; k <= 40; ++k) {
    c /= k;
    SGEMM("n", "n", n, n, n, 1.0, t.data(), n, X.data(), leading(X), 0.0, w.data(), n);
    t.swap(w);
    for (std::size_t m = 0; m < nn; ++m) r[m] += c * t[m];
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) X(to_size(i), to_size(j)) = r[to_size(i + n * j)];
}

// Uses the series D - D^2/2 + D^3/3 and so on, with D = X - 1, up to the 80th power. It converges
// only for X close enough to the unit matrix (eigenvalues of D below 1 in size). For the number
// 1.1 the first three terms give 0.1 - 0.005 + 0.00033 = 0.0953.
void LNMTX(MatrixView X) {
  const int n = static_cast<int>(X.rows());
  const auto nn = to_size(n) * to_size(n);
  std::vector<double> d(nn), t(nn), r(nn), w(nn);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) d[to_size(i + n * j)] = X(to_size(i), to_size(j)) - (i == j ? 1.0 : 0.0);
  t = d;
  r = d;
  for (int k = 2; k <= 80; ++k) {
    // The factor -1 makes t switch sign with every power, so the sum below needs no sign of its
    // own.
    SGEMM("n", "n", n, n, n, -1.0, t.data(), n, d.data(), n, 0.0, w.data(), n);
    t.swap(w);
    for (std::size_t m = 0; m < nn; ++m) r[m] += t[m] / k;
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) X(to_size(i), to_size(j)) = r[to_size(i + n * j)];
}

// Builds an operator over the basis functions from the core Hamiltonian and the stored pairs of
// operators. A positive ish takes the coefficients of that Hamiltonian's shell, and 0 weights
// every density by its f, as 2f and -f. F receives the result.
void GETFACK(const JobState& job, int ish, MatrixView F, MatrixView W) {
  const int nbf = job.sizes.nbf, nham = hamiltonian_count(job);
  const ShellCoupling& sc = job.shell_coupling;
  double core_factor = 1.0;
  std::vector<double> c;
  if (ish > 0) {
    const auto s = to_size(shell_of_hamiltonian(job, ish));
    core_factor = sc.f(s);
    // The coefficients go in as a, b for k = 1, then a, b for k = 2, the order in which ROTALL
    // reads the operators from the same label base.
    for (int k = 1; k <= nham; ++k) {
      c.push_back(sc.a(s, to_size(shell_of_hamiltonian(job, k))));
      c.push_back(sc.b(s, to_size(shell_of_hamiltonian(job, k))));
    }
  } else if (ish == 0) {
    for (int k = 1; k <= nham; ++k) {
      const double f = sc.f(to_size(shell_of_hamiltonian(job, k)));
      c.push_back(2 * f);
      c.push_back(-f);
    }
  } else if (ish == -1) {
    // The negative flags have four fixed coefficients, enough for exactly two Hamiltonians, and
    // leave the core Hamiltonian unscaled. Flags -2 and -3 drop the second or the first exchange
    // operator.
    c = {1, -1, 1, -1};
  } else if (ish == -2) {
    c = {1, -1, 1, 0};
  } else if (ish == -3) {
    c = {1, 0, 1, -1};
  } else {
    fatal(" Unrecognized flag to getfack ", ish);
  }
  read_matrix(job, strip::core_hamiltonian, nbf, F);
  for (int j = 0; j < nbf; ++j)
    for (int i = 0; i < nbf; ++i) F(to_size(i), to_size(j)) *= core_factor;
  MADDNXN(job, job.fock_counts.jk_label_base, c, F, W);
}

void ABAIJ(const JobState& job, int label, MatrixView W, MatrixView C, int i, int j) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  read_matrix(job, strip::orbitals, nocc, C);
  read_matrix(job, label, nbf, W);
  auto element = [&](int k) {
    double s = 0;
    for (int q = 0; q < nbf; ++q)
      for (int p = 0; p < nbf; ++p)
        s += C(to_size(p), to_size(k - 1)) * C(to_size(q), to_size(k - 1)) * W(to_size(p), to_size(q));
    return s;
  };
  // Both sums read all of W, so they must be finished before either result is stored. Afterwards W
  // holds orbital values at just these two diagonal places and the original operator elsewhere.
  const double x = element(i), y = element(j);
  W(to_size(i - 1), to_size(i - 1)) = x;
  W(to_size(j - 1), to_size(j - 1)) = y;
}

// Sorts columns by their weight in the first m rows, the heaviest first, which is why the weight
// enters the key with a minus sign.
void MATRORD(int m, MatrixView A) {
  const int n = static_cast<int>(A.columns());
  std::vector<double> key(to_size(n));
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (int i = 0; i < m; ++i) s += A(to_size(i), to_size(j)) * A(to_size(i), to_size(j));
    // The index term keeps the given order among columns of nearly equal weight.
    key[to_size(j)] = -s + widened(0.01f) * (j + 1);
  }
  out().list(" Overlaps ");
  out().format("(6F12.6)", key);
  const std::vector<int> order = INDEXX(key);
  const std::vector<std::int32_t> shown = one_based(order);
  out().list(" Reorder by overlap ");
  out().format("(16I5)", shown);
  // The columns are gathered in a copy, as moving them within A would overwrite some that are
  // still to be read.
  std::vector<double> w(to_size(n) * to_size(n));
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i) w[to_size(i + n * k)] = A(to_size(i), to_size(order[to_size(k)]));
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i) A(to_size(i), to_size(k)) = w[to_size(i + n * k)];
}

int SETDOAV(const AveragingSchedule& schedule, int iter) {
  int doit = 0;
  // A period of 5 averages in iterations 1, 6, 11 and so on. Period 1 is tested apart because a
  // remainder modulo 1 is never 1.
  if (schedule.period > 0) doit = schedule.period == 1 || iter % schedule.period == 1 ? 1 : 0;
  // The order of the tests sets their priority: early iterations average whatever the period says,
  // and a nonzero `off` overrules both.
  if (iter < schedule.until) doit = 1;
  if (schedule.off != 0) doit = 0;
  return doit;
}

// Averages the first m columns of C, expressed in the old orbitals, with those old orbitals: it
// adds up weighted projectors of both sets and takes the eigenvectors as the new columns.
void MATAVEG(const JobState& job, int m, MatrixView C) {
  const int n = static_cast<int>(C.columns());
  if (m > n || n > static_cast<int>(C.rows())) fatal(" mat_aveg: more new orbitals than old ones ", m, n);
  std::vector<double> d(to_size(std::max(m, n)), 0.0);
  // Weights of -0.99, -0.98 and so on. The small steps keep the eigenvalues apart, so orbitals do
  // not mix freely and their order is kept; places beyond m stay 0.
  for (int k = 1; k <= m; ++k) d[to_size(k - 1)] = widened(0.01f) * k - 1.0;
  std::vector<double> w(to_size(n) * to_size(n), 0.0);
  MatrixView W(w.data(), to_size(n), to_size(n));
  for (int q = 0; q < n; ++q)
    for (int p = 0; p < n; ++p) {
      double s = 0;
      for (int k = 0; k < m; ++k) s += C(to_size(p), to_size(k)) * C(to_size(q), to_size(k)) * d[to_size(k)];
      W(to_size(p), to_size(q)) = s;
    }
  // An option at or below 1e-4 means equal weight for old and new orbitals, not no averaging.
  const double weight = job.real_options[RealOption::averaging_weight] <= widened(1.0e-4f)
                            ? 1.0
                            : job.real_options[RealOption::averaging_weight];
  const int level = job.print_levels[PrintLevel::diis];
  if (level > 1) out().list(" Mat_Aveg scale for old Orbs ", weight);
  // In their own basis the old orbitals are unit vectors, so their projectors touch only the
  // diagonal.
  for (int p = 0; p < m; ++p) W(to_size(p), to_size(p)) += weight * d[to_size(p)];
  if (level > 1) {
    std::vector<double> diagonal;
    diagonal.reserve(to_size(n));
    for (int p = 0; p < n; ++p) diagonal.push_back(W(to_size(p), to_size(p)));
    out().list(" Diagonal for Mat_Aveg", m, n);
    out().format("(6F12.6)", diagonal);
  }
  OSSYEV("mat_aveg", W, std::span<double>(d).first(to_size(n)), eigen_solver_options(job));
  if (level > 1) {
    out().list(" Eigenvalue for Mat_Aveg", m, n);
    out().format("(6F12.6)", std::span<const double>(d).first(to_size(n)));
  }
  // An eigenvector's sign is arbitrary. Making the diagonal element positive gives each averaged
  // orbital the phase of the old orbital with the same number.
  for (int j = 0; j < n; ++j)
    if (W(to_size(j), to_size(j)) < 0)
      for (int i = 0; i < n; ++i) W(to_size(i), to_size(j)) = -W(to_size(i), to_size(j));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) C(to_size(i), to_size(j)) = W(to_size(i), to_size(j));
}

}  // namespace torvex
