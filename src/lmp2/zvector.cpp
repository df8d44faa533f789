/*
 * Solves (1 - A) z = b0 iteratively in a small space of trial vectors. ZZVECTOR reads orbitals,
 * energies and Y from the job, lets solve_zvector iterate, and stores the result padded to nbf
 * rows. Subspace keeps the trial vectors, their images under A and the small matrix M; each image
 * costs one J/K build through ZAACTONB. Vectors must be held in order, since ZBMAKE makes b_f from
 * the image of b_(f-1) and coefficients(f) reads M up to row and column f. Trial vectors and the
 * tables over them count from 1, lmp2::Matrix elements from 0.
 */
#include "lmp2/zvector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "lmp2/stored.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "state/job_state.hpp"

namespace torvex {

namespace {
constexpr double single_precision_threshold = 4.999999873689376e-06;  // 5e-6 as a 4-byte real
// Sizes the pivot tables of GAUSSJ1; it must stay at or above zvector_subspace_size, because
// QSOLVER1 passes up to that many equations.
constexpr int gauss_jordan_limit = 50;
constexpr double exhausted_ratio = 1e-12;
}  // namespace

double ZvectorSettings::threshold() const {
  return threshold_divisor > 0 ? single_precision_threshold / threshold_divisor : single_precision_threshold;
}

lmp2::Matrix B0IJ(const ZvectorProblem& problem, ConstMatrixView y) {
  const int o = problem.occupied;
  const int v = static_cast<int>(problem.orbitals.columns()) - o;
  lmp2::Matrix b(v, o);
  // With occupied energies below virtual ones the difference is negative: Y = 0.08, eps_i = -0.5
  // and eps_a = 0.3 give 0.08 / -0.8 = -0.1. AACTONB must divide by the same difference, or b0 and
  // A would belong to different equations.
  for (int i = 0; i < o; ++i)
    for (int a = 0; a < v; ++a)
      b(a, i) =
          y(to_size(o + a), to_size(i)) / (problem.energies[to_size(i)] - problem.energies[to_size(o + a)]);
  return b;
}

lmp2::Matrix ZB0IJ(const JobState& job, const ZvectorProblem& problem, int label) {
  return B0IJ(problem, stored(job, label, job.sizes.nbf, problem.occupied));
}

double BIBJ(const lmp2::Matrix& x, const lmp2::Matrix& y) {
  // The trace of x^T y is the sum of the element products; no o x o product is formed for it.
  return lmp2::dot(x, y);
}

double ZBIBJ(const lmp2::Matrix& x, const lmp2::Matrix& y) {
  const int o = x.columns();
  if (o == 0) return 0.0;
  WorkArray<double> w("temp", to_size(o) * to_size(o));
  lmp2::gemm(lmp2::T, lmp2::N, 1.0, x, y, 0.0, MatrixView(w.data(), to_size(o), to_size(o)));
  double trace = 0;
  // Diagonal elements of the column-major o x o array lie o + 1 apart: 0, 4 and 8 for o = 3.
  for (int i = 0; i < o; ++i) trace += w[to_size(i) * to_size(o + 1)];
  return trace;
}

void BMAKE(double coef, lmp2::Matrix& t, const lmp2::Matrix& b) {
  lmp2::add(t, b, -coef);
}

void ZVECTOR(double coef, lmp2::Matrix& z, const lmp2::Matrix& b) {
  lmp2::add(z, b, coef);
}

void COPYBMAT(const lmp2::Matrix& x, lmp2::Matrix& y) {
  y = x;
}

void ZEROBPF(lmp2::Matrix& x) {
  std::ranges::fill(x.span(), 0.0);
}

void SCALDEN(double s, lmp2::Matrix& d) {
  lmp2::scale(d, s);
}

lmp2::Matrix WDENFRBL(const ZvectorProblem& problem, const lmp2::Matrix& x) {
  using namespace lmp2;
  const int o = problem.occupied;
  const int v = static_cast<int>(problem.orbitals.columns()) - o;
  return product(product(column_block(problem.orbitals, o, v), x), N, column_block(problem.orbitals, 0, o),
                 T);
}

lmp2::Matrix ZWDENFRBL(const JobState& job, const lmp2::Matrix& x, int occupied, int label) {
  const int n = job.sizes.nbf;
  const lmp2::Matrix orbitals = stored(job, label, n, n);
  return WDENFRBL({orbitals, {}, occupied}, x);
}

lmp2::Matrix AACTONB(const ZvectorProblem& problem, ConstMatrixView g) {
  using namespace lmp2;
  const int o = problem.occupied;
  const int v = static_cast<int>(problem.orbitals.columns()) - o;
  Matrix ax =
      product(product(column_block(problem.orbitals, o, v), T, g, N), column_block(problem.orbitals, 0, o));
  for (int i = 0; i < o; ++i)
    for (int a = 0; a < v; ++a) ax(a, i) /= problem.energies[to_size(i)] - problem.energies[to_size(o + a)];
  return ax;
}

lmp2::Matrix ZAACTONB(JobState& job, const JkBuilder& jk, const ZvectorProblem& problem,
                      const lmp2::Matrix& x) {
  // D = C_v x C_o^T + its transpose.
  lmp2::Matrix density = WDENFRBL(problem, x);
  // The transpose is a separate copy, since adding it in place would read elements already
  // changed. No factor of one half is applied to the sum.
  const lmp2::Matrix turned = lmp2::transposed(density);
  lmp2::add(density, turned);
  return AACTONB(problem, two_j_minus_k(build_jk(job, jk, density)));
}

double RMSCAL(const lmp2::Matrix& x, const lmp2::Matrix& y) {
  double sum = 0.0;
  for (std::size_t k = 0; k < x.span().size(); ++k)
    sum += (y.span()[k] - x.span()[k]) * (y.span()[k] - x.span()[k]);
  return std::sqrt(sum / static_cast<double>(x.span().size()));
}

lmp2::Matrix FMBTOT(const lmp2::Matrix& z, int nbf) {
  const int v = z.rows();
  const int o = z.columns();
  lmp2::Matrix full(nbf, o);
  // As v = nbf - o, row nbf - v + a is row o + a: with nbf = 10 and v = 7, z(0, i) lands in row 3.
  // The rows above keep the zeros of the new matrix.
  for (int i = 0; i < o; ++i)
    for (int a = 0; a < v; ++a) full(nbf - v + a, i) = z(a, i);
  return full;
}

void GAUSSJ1(MatrixView a, MatrixView b) {
  const std::size_t n = a.rows();
  if (n > gauss_jordan_limit) fatal(" too many equations for gaussj1:", static_cast<int>(n));
  // After the row exchange a pivot sits on the diagonal at its column index, so this one table
  // marks used rows as well as used columns.
  std::array<int, gauss_jordan_limit> pivots_in_column{};
  std::array<std::size_t, gauss_jordan_limit> pivot_row{};
  std::array<std::size_t, gauss_jordan_limit> pivot_column{};
  for (std::size_t reduction = 0; reduction < n; ++reduction) {
    double largest = 0.0;
    // Because the search accepts elements equal to zero, a block of zeros still counts as found
    // and is stopped by the pivot test further down; found stays false when no comparison holds,
    // as with NaN elements.
    bool found = false;
    std::size_t row = 0;
    std::size_t column = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (pivots_in_column[j] == 1) continue;
      for (std::size_t k = 0; k < n; ++k) {
        if (pivots_in_column[k] == 0) {
          // A later element of equal magnitude replaces the current choice.
          if (std::abs(a(j, k)) >= largest) {
            largest = std::abs(a(j, k));
            row = j;
            column = k;
            found = true;
          }
        } else if (pivots_in_column[k] > 1) {
          fatal("singular matrix in gaussj");
        }
      }
    }
    if (!found) fatal("singular matrix in gaussj");
    ++pivots_in_column[column];
    if (row != column) {
      for (std::size_t l = 0; l < n; ++l) std::swap(a(row, l), a(column, l));
      for (std::size_t l = 0; l < b.columns(); ++l) std::swap(b(row, l), b(column, l));
    }
    pivot_row[reduction] = row;
    pivot_column[reduction] = column;
    if (a(column, column) == 0.0) fatal("singular matrix in gaussj");
    const double inverse = 1.0 / a(column, column);
    // Writing 1 here before the scaling leaves 1/pivot in this place, and clearing a(other,
    // column) before the subtraction leaves -factor/pivot there, so the inverse builds up in the
    // storage of a.
    a(column, column) = 1.0;
    for (std::size_t l = 0; l < n; ++l) a(column, l) *= inverse;
    for (std::size_t l = 0; l < b.columns(); ++l) b(column, l) *= inverse;
    for (std::size_t other = 0; other < n; ++other) {
      if (other == column) continue;
      const double factor = a(other, column);
      a(other, column) = 0.0;
      for (std::size_t l = 0; l < n; ++l) a(other, l) -= a(column, l) * factor;
      for (std::size_t l = 0; l < b.columns(); ++l) b(other, l) -= b(column, l) * factor;
    }
  }
  // Row exchanges on a become column exchanges on its inverse, undone last first. For [[0, 2], [4,
  // 0]] the first pivot is the 4, the rows are exchanged and elimination leaves diag(0.25, 0.5);
  // exchanging the columns gives the inverse [[0, 0.25], [0.5, 0]]. The solution in b needs no
  // such step.
  for (std::size_t l = n; l-- > 0;)
    if (pivot_row[l] != pivot_column[l])
      for (std::size_t k = 0; k < n; ++k) std::swap(a(k, pivot_row[l]), a(k, pivot_column[l]));
}

void QSOLVER1(int f, ConstMatrixView m, std::span<double> c) {
  // GAUSSJ1 overwrites its matrix with the inverse, so it gets a copy; the solution replaces the
  // first f entries of c in place.
  lmp2::Matrix work(m.block(0, 0, to_size(f), to_size(f)));
  MatrixView solution(c.data(), to_size(f), 1);
  GAUSSJ1(work, solution);
  std::fill(c.begin() + f, c.end(), 0.0);
}

namespace {

// The trial vectors b_k, their images A b_k and the subspace quantities of one solve.
class Subspace {
 public:
  // The extra slot is there because vectors count from 1. The three references must outlive the
  // object.
  Subspace(JobState& job, const JkBuilder& jk, const ZvectorProblem& problem)
      : job_(job),
        jk_(jk),
        problem_(problem),
        vectors_(zvector_subspace_size + 1),
        images_(zvector_subspace_size + 1) {}

  // Makes b_f the vector given and computes its image and the row and column f of M.
  void hold(int f, lmp2::Matrix b) {
    vectors_[to_size(f)] = std::move(b);
    images_[to_size(f)] = ZAACTONB(job_, jk_, problem_, vectors_[to_size(f)]);
    overlap_(f, 1) = BIBJ(vectors_[to_size(f)], vectors_[1]);
    // A is not symmetric in general, its elements being divided by different energy gaps, so M(f,
    // i) and M(i, f) are computed separately. After a restart, entries beyond f are stale but not
    // read until hold fills them again.
    for (int i = 1; i <= f; ++i) matrix_(f, i) = BMONEMABN(f, i);
    for (int i = 1; i < f; ++i) matrix_(i, f) = BMONEMABN(i, f);
  }

  // ZBMAKE: A b_(f-1) made orthogonal to b_1 .. b_(f-1) (coefficients all from the unchanged
  // image, the vectors not normalised), and whether it keeps more than 1e-12 of its length.
  std::pair<lmp2::Matrix, bool> ZBMAKE(int f) const {
    const lmp2::Matrix& image = images_[to_size(f - 1)];
    std::vector<double> coefficients(to_size(f));
    for (int k = 1; k < f; ++k)
      coefficients[to_size(k)] =
          BIBJ(vectors_[to_size(k)], image) / BIBJ(vectors_[to_size(k)], vectors_[to_size(k)]);
    lmp2::Matrix trial;
    COPYBMAT(image, trial);
    for (int k = 1; k < f; ++k) BMAKE(coefficients[to_size(k)], trial, vectors_[to_size(k)]);
    const double before = std::sqrt(BIBJ(image, image));
    const double after = std::sqrt(BIBJ(trial, trial));
    // The test is relative to the image's own length, and strict, so that a zero image (0 > 0)
    // also counts as exhausted.
    return {std::move(trial), after > exhausted_ratio * before};
  }

  // The coefficients of the solution in b_1 .. b_f, and the solution itself.
  std::vector<double> coefficients(int f) const {
    std::vector<double> c(zvector_subspace_size, 0.0);
    // The right-hand side is <b_k|b_1> because b_1 is b0. If A b_1 = 0, then f = 1 gives M(1, 1) =
    // <b_1|b_1>, c_1 = 1 and z = b0.
    for (int k = 1; k <= f; ++k) c[to_size(k - 1)] = overlap_(k, 1);
    lmp2::Matrix m(zvector_subspace_size, zvector_subspace_size);
    for (int j = 1; j <= f; ++j)
      for (int i = 1; i <= f; ++i) m(i - 1, j - 1) = matrix_(i, j);
    QSOLVER1(f, m, c);
    return c;
  }
  lmp2::Matrix solution(const std::vector<double>& c, int f) const {
    lmp2::Matrix z(vectors_[1].rows(), vectors_[1].columns());
    for (int k = 1; k <= f; ++k) ZVECTOR(c[to_size(k - 1)], z, vectors_[to_size(k)]);
    return z;
  }

 private:
  // BMONEMABN: <b_p|b_q> - <b_p|A b_q>.
  double BMONEMABN(int p, int q) const {
    return BIBJ(vectors_[to_size(p)], vectors_[to_size(q)]) - BIBJ(vectors_[to_size(p)], images_[to_size(q)]);
  }

  JobState& job_;
  const JkBuilder& jk_;
  const ZvectorProblem& problem_;
  std::vector<lmp2::Matrix> vectors_;
  std::vector<lmp2::Matrix> images_;
  FixedTable<double, zvector_subspace_size, zvector_subspace_size> matrix_{};
  FixedTable<double, zvector_subspace_size, 1> overlap_{};
};

[[noreturn]] void not_converged() {
  fatal(" cphf not converged in ", zvector_subspace_size, " iterations");
}

}  // namespace

lmp2::Matrix solve_zvector(JobState& job, const JkBuilder& jk, const ZvectorProblem& problem,
                           ConstMatrixView y, const ZvectorSettings& settings) {
  const bool print = settings.print_level > 1;
  const double threshold = settings.threshold();
  const lmp2::Matrix b0 = B0IJ(problem, y);
  lmp2::Matrix z(b0.rows(), b0.columns());
  // A zero b_1 would make M singular and ZBMAKE divide by zero, so this case must leave before the
  // subspace is built.
  if (b0.span().empty() || BIBJ(b0, b0) == 0.0) {
    if (print) out().list(" cphf converged in ", 0, " iterations");
    return z;
  }
  Subspace subspace(job, jk, problem);
  subspace.hold(1, b0);
  lmp2::Matrix previous(b0.rows(), b0.columns());
  int restarts = 0;
  bool restarted = false;
  int f = 2;
  // Starts at 34 and drops by one per unconverged pass. The passes of one cycle run from f = 2 to
  // 35, so the solve stops before f = 36 could overrun the tables of Subspace.
  for (int countdown = zvector_subspace_size - 1;;) {
    if (!restarted) {
      auto [trial, independent] = subspace.ZBMAKE(f);
      if (!independent) {
        // The subspace holds the exact solution already: solve in b_1 .. b_(f-1).
        z = subspace.solution(subspace.coefficients(f - 1), f - 1);
        if (print) out().list(" cphf converged in ", f - 2, " iterations");
        return z;
      }
      subspace.hold(f, std::move(trial));
    }
    restarted = false;
    const std::vector<double> c = subspace.coefficients(f);
    z = subspace.solution(c, f);
    const double rms = RMSCAL(previous, z);
    const double largest = std::abs(*std::max_element(
        c.begin(), c.begin() + f, [](double x, double w) { return std::abs(x) < std::abs(w); }));
    // Comes before the RMS test, so a solution with such large coefficients restarts even if it
    // has settled. The bound f >= 4 makes each new cycle add two vectors before it can restart
    // again.
    if (f >= 4 && largest >= 10.0) {
      // Start again from b_1 and the solution so far.
      if (++restarts > max_zvector_restarts) not_converged();
      if (print) out().list("Restart **");
      lmp2::Matrix second;
      COPYBMAT(z, second);
      // z need not be orthogonal to b_1, because M and the right-hand side carry the overlaps. The
      // next pass skips ZBMAKE, which would otherwise replace this vector as b_2.
      subspace.hold(2, std::move(second));
      restarted = true;
      f = 2;
      countdown = zvector_subspace_size - 1;
      continue;
    }
    if (print) out().list(" cphf iteration number: ", f - 1, "RMS=", rms);
    if (rms <= threshold) {
      if (print) out().list(" cphf converged in ", f - 1, " iterations");
      return z;
    }
    // A restart skips this line, so the first RMS after it is taken against the solution one pass
    // before the one that triggered the restart.
    previous = z;
    ++f;
    if (--countdown <= 0) not_converged();
  }
}

void ZZVECTOR(JobState& job, const JkBuilder& jk, int mode) {
  const bool lmp2 = mode == 2;
  const int n = job.sizes.nbf;
  const int o = job.orbital_counts.occupied;
  if (o < 0 || o > n) fatal(" zzvector: occupied orbitals", o, " outside 0 ..", n);
  const lmp2::Matrix orbitals = stored(job, lmp2 ? 1003 : 6, n, n);
  const auto& energies = lmp2 ? job.hf_saved_state.orbital_energies : job.orbital_energies.values;
  const ZvectorProblem problem{orbitals, std::span<const double>(energies.values.data(), to_size(n)), o};
  const lmp2::Matrix y = stored(job, lmp2 ? 50 : 20, n, o);
  const ZvectorSettings settings{job.print_levels[PrintLevel::zvector_iterations],
                                 job.int_options[IntOption::zvector_threshold_divisor]};
  store(job, lmp2 ? 59 : 19, FMBTOT(solve_zvector(job, jk, problem, y, settings), n));
}

}  // namespace torvex
