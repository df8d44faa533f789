/*
 * Refines a set of start orbitals into approximate eigenvectors of a symmetric matrix by short
 * Krylov expansions. LANCZ loads the start vectors into V, splits them into blocks, lets SVLEIG
 * refine them, and finally overwrites A with the result. In each cycle SVLEIG passes the
 * unconverged vectors of a block through SVLBE into W, REORTH2 orthonormalises them into Y, and
 * SSDIAGB rotates them back into W, from where they replace their columns of V. The work arrays
 * are shared by these steps, so the order of the calls matters.
 */
#include "scf/lanczos.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/blas.hpp"
#include "numerics/sorting.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {
namespace {

constexpr int tridiagonal_dimension = largest_krylov_dimension;

std::span<double> column(MatrixView a, int j) {
  return a.column(to_size(j)).first(a.rows());
}
std::span<const double> column(ConstMatrixView a, int j) {
  return a.column(to_size(j)).first(a.rows());
}

/// y = A x for the n x n matrix A.
void apply(ConstMatrixView A, std::span<const double> x, std::span<double> y) {
  // The general product reads the full square, so both triangles of A must be filled. The zero
  // factor on y means its old content is ignored; x and y must not overlap.
  const int n = static_cast<int>(A.rows());
  SGEMV('n', n, n, 1.0, A.data(), leading(A), x.data(), 1, 0.0, y.data(), 1);
}

// The length comes from a, so b must hold at least as many elements.
double dot(std::span<const double> a, std::span<const double> b) {
  return SDOT(static_cast<int>(a.size()), a.data(), 1, b.data(), 1);
}

/// The blocks as [first, last] column pairs (0-based, inclusive).
std::vector<std::pair<int, int>> blocks_of(std::span<const int> block_ends, int nvec) {
  // An end that does not advance or lies beyond nvec is skipped, so the blocks stay non-empty,
  // disjoint and contiguous. Ends {3, 3, 7} with nvec = 8 give [0,2], [3,6] and the added [7,7].
  std::vector<std::pair<int, int>> blocks;
  int first = 0;
  for (int end : block_ends) {
    if (end <= first || end > nvec) continue;
    blocks.emplace_back(first, end - 1);
    first = end;
  }
  if (first < nvec) blocks.emplace_back(first, nvec - 1);
  return blocks;
}

void print_table_header(std::string_view first, std::string_view second, std::string_view rule_first,
                        std::string_view rule_second) {
  out().list(first, second);
  out().list(rule_first, rule_second);
}

}  // namespace

void LANCZ(const JobState& job, int nvec, MatrixView A, std::span<double> e, const LanczosWork& work) {
  TimePair clock = TIME1();
  const int nbf = job.sizes.nbf;
  const int nmo = job.orbital_counts.kept_orbitals;
  const auto n = to_size(nbf);
  MatrixView V = work.V;
  // The orbitals arrive as one contiguous run of nbf * nmo numbers, so V needs a leading dimension
  // of nbf for its columns to line up.
  RDSTRIP(job, nbf, nmo, strip::orthogonal_orbitals, 0, std::span(V.data(), n * to_size(nmo)));
  // The Krylov dimension is capped because SVLBE keeps its tridiagonal matrix in arrays of fixed
  // size.
  const LanczosSettings settings{
      .krylov_dimension = std::min(job.jk_print_settings.krylov_dimension, largest_krylov_dimension),
      .criterion = job.keycut_settings[KeycutSetting::lanczos_criterion],
      .max_cycles = 21,
      .grow = job.int_options[IntOption::lanczos_growing] >= 1,
      .print_level = job.print_levels[PrintLevel::lanczos]};
  const bool by_symmetry = job.int_options[IntOption::lanczos_by_symmetry] > 0;

  // The blocks: one, or the vectors ordered by symmetry type with a block for each type.
  std::vector<int> block_ends;
  if (!by_symmetry) {
    block_ends.push_back(nvec);
  } else {
    // A block is a range of adjacent columns, so vectors of one symmetry type must first be
    // brought together.
    std::vector<std::int32_t> types(to_size(nvec));
    for (int k = 0; k < nvec; ++k) types[to_size(k)] = job.orbital_symmetry_tables.imosy(to_size(k + 1));
    const std::vector<int> order = INDEXI(types);
    SORTMATJ(0, order, MatrixView(V.data(), n, to_size(nvec), V.leading_dimension()));
    SORTIVEC(0, order, types);
    // A 0-based index where the type changes equals the 1-based end of the block before it: sorted
    // types 1, 1, 2 give the ends 2 and 3.
    for (int k = 1; k < nvec; ++k)
      if (types[to_size(k)] != types[to_size(k - 1)]) block_ends.push_back(k);
    block_ends.push_back(nvec);
  }

  // The occupied count is passed as nreq, so convergence of the occupied orbitals decides when the
  // cycles stop; higher vectors may still be unconverged.
  LanczosProgress progress = SVLEIG(A, nvec, job.orbital_counts.occupied, settings, V, e, block_ends, work);

  if (by_symmetry) {
    // Eigenvalues ascend at best within a block, so the blocks are merged into one ascending
    // order. Vectors, eigenvalues and the printed diagnostics take the same permutation to stay
    // matched.
    const std::vector<int> order = INDEXX(e.first(to_size(nvec)));
    SORTMATJ(0, order, MatrixView(V.data(), n, to_size(nvec), V.leading_dimension()));
    SORTVEC(0, order, e.first(to_size(nvec)));
    SORTVEC(0, order, progress.error_estimate);
    const auto reorder = [&](std::vector<int>& values) {
      std::vector<int> copy = values;
      for (std::size_t k = 0; k < order.size(); ++k) values[k] = copy[to_size(order[k])];
    };
    reorder(progress.krylov_steps);
    reorder(progress.cycles);
  }

  if (settings.print_level > 1) {
    out().list("nlanc,nosav,norb,nfb:", nvec, nmo, job.orbital_counts.total, nbf);
    out().list();
    out().list(" SVLEIG Summary:");
    out().list(" number of bad eigenvectors in svleig ", progress.unconverged);
    out().list(" error criterion (cut26) = ", settings.criterion);
    print_table_header("  #    krylov dim.   cycles   error estimate", "  eigenvalue",
                       " ---   -----------   ------   --------------", "  ----------");
    for (int k = 0; k < nvec; ++k)
      out().format("(1X,I4,6X,I4,6X,I4,3X,1P,E14.3,2X,1P,E17.6)", k + 1, progress.krylov_steps[to_size(k)],
                   progress.cycles[to_size(k)], progress.error_estimate[to_size(k)], e[to_size(k)]);
  }

  // A is overwritten only here, since SVLEIG needs the matrix in every cycle.
  for (int k = 0; k < nvec; ++k) std::copy_n(&V(0, to_size(k)), n, &A(0, to_size(k)));
  for (int k = nvec; k < nbf; ++k) {
    e[to_size(k)] = k + 1;
    std::fill_n(&A(0, to_size(k)), n, 0.0);
  }
  TIME2(clock, "Lanczos   ");
}

LanczosProgress SVLEIG(ConstMatrixView A, int nvec, int nreq, const LanczosSettings& settings, MatrixView V,
                       std::span<double> e, std::span<const int> block_ends, const LanczosWork& work) {
  const bool trace = settings.print_level > 2;
  if (trace) {
    out().format("(A,2I5,E12.4)", "svleig: nvec,nreq: ", nvec, nreq);
    out().format("(A,2I5,E12.4)", "svleig: nkrymx,ncycmx,errmx: ", settings.krylov_dimension,
                 settings.max_cycles, settings.criterion);
  }
  const auto n = V.rows();
  const std::vector<std::pair<int, int>> blocks = blocks_of(block_ends, nvec);
  // Rebuilt from the accepted blocks, not copied from block_ends, so the table numbers the same
  // blocks that the loops use, including an added last one.
  std::vector<int> ends;
  ends.reserve(blocks.size());
  for (const auto& block : blocks) ends.push_back(block.second + 1);
  // With all converged flags at zero, the first cycle visits every vector.
  LanczosProgress progress{std::vector<double>(to_size(nvec), 0.0), std::vector<int>(to_size(nvec), 0),
                           std::vector<int>(to_size(nvec), 0), std::vector<int>(to_size(nvec), 0), 0};

  // Rayleigh-Ritz of each block's start vectors.
  for (const auto& [first, last] : blocks) {
    const int m = last - first + 1;
    const ConstMatrixView X(&V(0, to_size(first)), n, to_size(m), V.leading_dimension());
    // SSDIAGB solves an ordinary eigenproblem without an overlap matrix, so the start vectors of a
    // block must be orthonormal. Its result goes to Y because X is a view of V and must not be
    // overwritten during the products.
    SSDIAGB(X, m, A, work.Y, e.subspan(to_size(first), to_size(m)), work.S);
    for (int j = 0; j < m; ++j) std::copy_n(&work.Y(0, to_size(j)), n, &V(0, to_size(first + j)));
  }
  if (trace) SVLSUMM(nvec, ends, e, progress);

  int krylov = settings.krylov_dimension;
  std::vector<double> lambda(to_size(nvec));
  std::vector<int> refined(to_size(nvec));
  for (int cycle = 1;; ++cycle) {
    for (const auto& [first, last] : blocks) {
      int nref = 0;
      for (int k = first; k <= last; ++k) {
        // A converged vector is passed over from the next cycle on: its column of V and its
        // eigenvalue stay as they are.
        if (progress.converged[to_size(k)] != 0) continue;
        if (trace) out().format("(A,2I5,E12.4)", "...refining vector", k + 1);
        const RitzPair ritz = SVLBE(A, column(ConstMatrixView(V), k), settings.criterion, krylov,
                                    column(work.W, nref), work.Q, settings.print_level);
        lambda[to_size(nref)] = ritz.lambda;
        refined[to_size(nref)] = k;
        // Squared to match the criterion: a residual of 1E-3 is stored as 1E-6 and passes a
        // criterion of 1E-6.
        progress.error_estimate[to_size(k)] = ritz.error * ritz.error;
        progress.krylov_steps[to_size(k)] += ritz.steps;
        const bool done = settings.criterion >= progress.error_estimate[to_size(k)];
        if (done) progress.converged[to_size(k)] = 1;
        // A vector accepted at its first step is already an eigenvector: it is not refined.
        if (ritz.steps == 1 && done) continue;
        // Reached by vectors that take part in the Rayleigh-Ritz step, including those that have
        // just converged after several steps. For a vector skipped above, nref stays put and the
        // next one reuses its column of W.
        ++progress.cycles[to_size(k)];
        ++nref;
      }
      // Separately refined vectors are no longer orthogonal to each other, which SSDIAGB requires.
      // Once they are copied to Y, W is free to receive the rotated vectors. With nref = 0 this
      // call does nothing.
      REORTH2(work.W, nref, work.Y, work.S);
      if (nref == 0) continue;
      SSDIAGB(work.Y, nref, A, work.W, lambda, work.S);
      // The Ritz values come back ascending and fill the refined slots in order: if columns 2 and
      // 5 were refined, the lower value goes to 2. The error estimates remain those SVLBE gave
      // before this rotation.
      for (int j = 0; j < nref; ++j) {
        e[to_size(refined[to_size(j)])] = lambda[to_size(j)];
        std::copy_n(&work.W(0, to_size(j)), n, &V(0, to_size(refined[to_size(j)])));
      }
    }
    if (trace) SVLSUMM(nvec, ends, e, progress);
    // The lowest nreq vectors are picked by their current eigenvalues across all blocks, not by
    // column position, so the set can change from cycle to cycle.
    const std::vector<int> order = INDEXX(e.first(to_size(nvec)));
    progress.unconverged = 0;
    for (int i = 0; i < std::min(nreq, nvec); ++i)
      if (progress.converged[to_size(order[to_size(i)])] == 0) ++progress.unconverged;
    // Takes effect in the next cycle: a start of 10 gives 14, then 18, up to the cap.
    if (settings.grow) krylov = std::min(krylov + 4, largest_krylov_dimension);
    if (progress.unconverged == 0 || cycle >= settings.max_cycles) break;
  }
  return progress;
}

RitzPair SVLBE(ConstMatrixView A, std::span<const double> x, double criterion, int krylov_dimension,
               std::span<double> y, MatrixView Q, int print_level) {
  const bool trace = print_level > 2;
  if (trace) out().format("(A,2I5,E12.4)", "svlbe: nkrymn,nkrymx,err: ", 2, krylov_dimension, criterion);
  const int n = static_cast<int>(x.size());
  const auto q = [&](int j) { return column(Q, j - 1); };  // q_j, 1-based as in the recursion
  std::copy(x.begin(), x.end(), q(1).begin());
  std::vector<double> w(to_size(n));
  apply(A, x, w);
  // This is the Rayleigh quotient only if x has unit norm; the recursion also takes x as its first
  // basis vector without normalising it.
  const double rho = dot(x, w);
  // alpha_1 = 0: the shift makes x's own diagonal element vanish.
  std::array<double, tridiagonal_dimension + 1> alpha{}, beta{};
  // w becomes the residual (A - rho) x, which is orthogonal to x; its norm is both beta_1 and the
  // error of x itself.
  SAXPY(n, -rho, x.data(), 1, w.data(), 1);
  beta[1] = SNRM2(n, w.data(), 1);
  // The start vector is the first candidate, so y and the returned pair are valid even when no
  // expansion step improves on it.
  RitzPair best{.lambda = rho, .error = beta[1], .steps = 1};
  std::copy(x.begin(), x.end(), y.begin());
  if (trace)
    out().format("(A,2(I5,E12.4))", "svlbe: nkry,betaf,nkrymx,err: ", 1, beta[1] * beta[1], krylov_dimension,
                 criterion);
  // An exact eigenvector (beta_1 = 0) has no second Krylov vector: it is its own best pair.
  if (krylov_dimension <= 1 || criterion > beta[1] * beta[1] || beta[1] == 0.0) return best;
  for (double& v : w) v /= beta[1];
  std::copy(w.begin(), w.end(), q(2).begin());

  std::array<double, to_size(tridiagonal_dimension) * to_size(tridiagonal_dimension)> Z{};
  std::array<double, 2 * to_size(tridiagonal_dimension)> steqr_work{};
  for (int m = 2;; ++m) {
    // Extends the tridiagonal matrix by alpha_m and beta_m.
    apply(A, q(m), w);
    SAXPY(n, -rho, q(m).data(), 1, w.data(), 1);
    alpha[to_size(m)] = dot(q(m), w);
    // In exact arithmetic, removing the parts along the last two basis vectors makes w orthogonal
    // to all earlier ones, because A is symmetric. No explicit reorthogonalisation against the
    // older vectors is done.
    SAXPY(n, -alpha[to_size(m)], q(m).data(), 1, w.data(), 1);
    SAXPY(n, -beta[to_size(m - 1)], q(m - 1).data(), 1, w.data(), 1);
    beta[to_size(m)] = SNRM2(n, w.data(), 1);
    const bool exhausted = beta[to_size(m)] == 0.0;
    // The next vector is written even in the last step, so m = 51 fills column 52 of Q; this is
    // why the basis needs one column more than the Krylov dimension.
    if (!exhausted)
      for (int i = 0; i < n; ++i) q(m + 1)[to_size(i)] = w[to_size(i)] / beta[to_size(m)];

    // SSTEQR destroys the diagonals it is given, so it works on copies and alpha and beta survive
    // for the next, larger matrix.
    std::array<double, tridiagonal_dimension> theta{}, off{};
    std::copy_n(alpha.begin() + 1, m, theta.begin());
    std::copy_n(beta.begin() + 1, m - 1, off.begin());
    int info = 0;
    SSTEQR('I', m, theta.data(), off.data(), Z.data(), tridiagonal_dimension, steqr_work.data(), info);
    if (info != 0) fatal(" diagonalization failed in svlbe ", info);
    // The columns of Z are 51 apart whatever m is: z(2, 3) is element 1 + 2 * 51 = 103.
    const auto z = [&](int row, int col) { return Z[to_size(row - 1 + (col - 1) * tridiagonal_dimension)]; };
    // z(1, k) is the overlap of Ritz vector k with x. Taking the largest makes the refinement
    // follow the start vector instead of drifting to the lowest root.
    int p = 1;
    for (int k = 2; k <= m; ++k)
      if (std::abs(z(1, k)) > std::abs(z(1, p))) p = k;
    // Gives the residual norm without forming the Ritz vector or applying A again.
    const double error = std::abs(beta[to_size(m)] * z(m, p));
    // The estimate can rise from one step to the next, so y is rebuilt only on an improvement.
    // theta belongs to the shifted matrix, hence rho is added back.
    if (error < best.error) {
      best = {.lambda = rho + theta[to_size(p - 1)], .error = error, .steps = m};
      SGEMV('n', n, m, 1.0, Q.data(), leading(Q), &Z[to_size((p - 1) * tridiagonal_dimension)], 1, 0.0,
            y.data(), 1);
    }
    if (trace)
      out().format("(A,2(I5,E12.4))", "svlbe: nkry,betaf,nkrymx,err: ", m, error * error, krylov_dimension,
                   criterion);
    // An exhausted Krylov space holds the exact pair: nothing is left to divide by.
    if (exhausted || m >= krylov_dimension || !(criterion < error * error)) break;
  }
  return best;
}

void SSDIAGB(ConstMatrixView X, int m, ConstMatrixView A, MatrixView Y, std::span<double> e, MatrixView S) {
  if (m <= 0) return;
  const int n = static_cast<int>(A.rows());
  // Y first serves as scratch for A X and at the end receives the result, so it must overlap
  // neither X nor A.
  SGEMM('n', 'n', n, m, n, 1.0, A.data(), leading(A), X.data(), leading(X), 0.0, Y.data(), leading(Y));
  SGEMM('t', 'n', m, m, n, 1.0, X.data(), leading(X), Y.data(), leading(Y), 0.0, S.data(), leading(S));
  // SSYEV needs at least 3m - 1 words of work space; 3000 is the floor for small m.
  std::vector<double> work(to_size(std::max(3000, 3 * m)));
  int info = 0;
  // S is replaced by the eigenvectors, which the last product uses as the rotation; e comes out
  // ascending.
  SSYEV('V', 'U', m, S.data(), leading(S), e.data(), work.data(), static_cast<int>(work.size()), info);
  if (info != 0) fatal(" diagonalization failed in ssdiagb ", info);
  SGEMM('n', 'n', n, m, m, 1.0, X.data(), leading(X), S.data(), leading(S), 0.0, Y.data(), leading(Y));
}

void REORTH2(ConstMatrixView W, int m, MatrixView Y, MatrixView S) {
  const auto n = W.rows();
  for (int j = 0; j < m; ++j) std::copy_n(&W(0, to_size(j)), n, &Y(0, to_size(j)));
  for (int j = 0; j < m; ++j) {
    // Row j is computed from columns already cleared of the earlier directions, which is what
    // makes this the modified form of Gram-Schmidt.
    for (int k = j; k < m; ++k)
      S(to_size(j), to_size(k)) = dot(column(ConstMatrixView(Y), j), column(ConstMatrixView(Y), k));
    // The norm is a divisor, so the columns of W must be linearly independent.
    const double norm = std::sqrt(S(to_size(j), to_size(j)));
    for (std::size_t i = 0; i < n; ++i) Y(i, to_size(j)) /= norm;
    for (int k = j + 1; k < m; ++k) {
      // S(j, k) was taken before column j was scaled, so one division by the norm corrects it.
      // With columns (3, 4) and (5, 0), S is 15, the norm 5 and the projection 3, leaving (3.2,
      // -2.4).
      const double projection = S(to_size(j), to_size(k)) / norm;
      for (std::size_t i = 0; i < n; ++i) Y(i, to_size(k)) -= projection * Y(i, to_size(j));
    }
  }
}

void SVLSUMM(int nvec, std::span<const int> block_ends, std::span<const double> e,
             const LanczosProgress& progress) {
  print_table_header("  #    block  steps   cycles   error estimate", "  eigenvalue",
                     " ---   -----   -----   ------   --------------", "  ----------");
  // The number only moves forward as k rises, so the ends must ascend. With ends {2, 5}, k = 0 and
  // 1 print block 1, and k = 2 starts block 2.
  int block = 1;
  for (int k = 0; k < nvec; ++k) {
    while (block <= static_cast<int>(block_ends.size()) && k >= block_ends[to_size(block - 1)]) ++block;
    out().format("(1X,I4,3(3X,I4),3X,1P,E14.3,2X,1P,E17.6)", k + 1, block, progress.krylov_steps[to_size(k)],
                 progress.cycles[to_size(k)], progress.error_estimate[to_size(k)], e[to_size(k)]);
  }
}

}  // namespace torvex
