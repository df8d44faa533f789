#include "scf/diis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "numerics/blas.hpp"
#include "numerics/single_precision.hpp"
#include "print/matrix_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "storage/nxn_file.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {
namespace {

constexpr int largest_vector_count = diis_order - 1;
// Single-precision constants of the method, widened.
constexpr double empty_error = widened(1e-12f);
constexpr double smallest_threshold = widened(1e-9f);
constexpr double dropped_eigenvalue = widened(1e-8f);
constexpr double flat_step = widened(1e-5f);
// The cap of the robust solver: the single-precision golden ratio plus one.
constexpr double robust_cap = widened(2.61803f);

std::size_t packed_size(int nbf) {
  return static_cast<std::size_t>(nbf) * static_cast<std::size_t>(nbf + 1) / 2;
}
int vector_limit(const JobState& job) {
  return job.diis_settings.max_vectors;
}
int fock_record(int slot) {
  return diis_first_record + slot;
}
int error_record(const JobState& job, int slot) {
  return diis_first_record + vector_limit(job) + slot;
}
int print_level(const JobState& job) {
  return job.print_levels[PrintLevel::scf_steps];
}

void print_coefficients(std::span<const double> c) {
  out().format("(' diis coefs. ',5F12.6)", c);
}

/// Eigenvalues (ascending) and vectors of the leading n x n block of a 50 x 50 matrix, with the
/// work size of the solver's fixed arrays.
int eigen_decompose(int n, std::span<double> W, std::span<double> lambda) {
  std::array<double, 150> work{};
  int info = 0;
  SSYEV('V', 'U', n, W.data(), diis_order, lambda.data(), work.data(), static_cast<int>(work.size()), info);
  return info;
}

void print_eigenvalues(int info, std::span<const double> lambda) {
  out().list(" dinv diag info ", info);
  out().format("(' evals of diis ',5E12.3)", lambda);
}

/// Slot 1 takes the bookkeeping of slot m; the subspace restarts with one vector.
void keep_only_slot(const JobState& job, ScfRun& run, int m) {
  const double energy = run.history.slot_energy(to_size(m));
  const std::int32_t iteration = run.history.slot_iteration(to_size(m));
  const double bmm = run.diis.B(to_size(m), to_size(m));
  DIINIT(job, run, 2 * job.diis_settings.start_threshold);
  run.diis.count = 1;
  run.diis.B(1, 1) = bmm;
  run.history.slot_energy(1) = energy;
  run.history.slot_iteration(1) = iteration;
}

/// Copies the packed matrices of slot m into slot 1.
void move_slot_to_first(JobState& job, int m, std::span<double> scratch) {
  RDNXNL(job, fock_record(m), scratch, 0);
  WRNXNL(job, fock_record(1), scratch, 0);
  RDNXNL(job, error_record(job, m), scratch, 0);
  WRNXNL(job, error_record(job, 1), scratch, 0);
}

/// The largest diagonal element B(i, i), i = 1..count, of the error products (0 when none is
/// positive).
double largest_diagonal(const FixedTable<double, diis_order, diis_order>& B, int count) {
  double largest = 0;
  for (int i = 1; i <= count; ++i) largest = std::max(largest, B(to_size(i), to_size(i)));
  return largest;
}

/// The first index (1-based) of the smallest of values(1..n).
int first_smallest(int n, const auto& value) {
  int best = 1;
  for (int i = 2; i <= n; ++i)
    if (value(i) < value(best)) best = i;
  return best;
}

}  // namespace

void DIINIT(const JobState& job, ScfRun& run, double t) {
  const int nmax = vector_limit(job);
  if (nmax < 1 || nmax > largest_vector_count)
    fatal(" DIIS keeps 1 to ", largest_vector_count, " vectors; the job asks for ", nmax);
  run.diis.threshold = t <= smallest_threshold ? 100.0 : t;
  if (job.print_levels[PrintLevel::diis] > 1) out().list("Start DIIS when error < ", run.diis.threshold);
  run.diis.count = 0;
  run.diis.B.values.fill(1.0);
  for (std::size_t i = 1; i <= diis_order; ++i) run.diis.B(i, i) = 0.0;
}

void ZHFERRV(JobState& job, ScfRun& run, int iter) {
  const int nbf = job.sizes.nbf;
  const int nocc = job.orbital_counts.occupied;
  WorkArray<double> f("fdhferrv", square_size(nbf));
  WorkArray<double> e("fchferrv", square_size(nbf));
  WorkArray<double> t("evechfdi",
                      static_cast<std::size_t>(std::max(nocc, 1)) * static_cast<std::size_t>(nbf));
  const auto n = to_size(nbf);
  HFERRV(job, run, iter, MatrixView(f.data(), n, n), MatrixView(e.data(), n, n),
         MatrixView(t.data(), n, to_size(nocc)));
}

void HFERRV(JobState& job, ScfRun& run, int iter, MatrixView F, MatrixView E, MatrixView T) {
  const int nbf = job.sizes.nbf;
  const int nocc = job.orbital_counts.occupied;
  const std::span<double> f(F.data(), square_size(nbf));
  RDSTRIP(job, nbf, nbf, strip::orthogonal_fock, 0, f);
  if (nocc > 0) {
    RDSTRIP(job, nbf, nocc, strip::orthogonal_orbitals, 0, std::span(T.data(), to_size(nbf) * to_size(nocc)));
    // E = F T diag(occupations); F D = E T^T.
    SGEMM('n', 'n', nbf, nocc, nbf, 1.0, F.data(), leading(F), T.data(), leading(T), 0.0, E.data(),
          leading(E));
    for (int i = 1; i <= nocc; ++i)
      SSCAL(nbf, job.orbital_occupations.occupations(to_size(i)), &E(0, to_size(i - 1)), 1);
    SGEMM('n', 't', nbf, nbf, nocc, 1.0, E.data(), leading(E), T.data(), leading(T), 0.0, F.data(),
          leading(F));
  } else {
    std::fill(f.begin(), f.end(), 0.0);
  }
  for (std::size_t j = 0; j < to_size(nbf); ++j)
    for (std::size_t i = 0; i < to_size(nbf); ++i) E(i, j) = F(i, j) - F(j, i);
  RDSTRIP(job, nbf, nbf, strip::orthogonal_fock, 0, f);
  PULAY(job, run, iter, f, std::span(E.data(), square_size(nbf)));
}

void PULAY(JobState& job, ScfRun& run, int iter, std::span<double> F, std::span<double> E) {
  const int nbf = job.sizes.nbf;
  const auto n = to_size(nbf);
  if (print_level(job) > 5) {
    out().list(" Fco,co  P", iter);
    OUTMAT2(job, " Fco,co  P", ConstMatrixView(F.data(), n, n));
    out().list(" Eco,co  P", iter);
    OUTMAT2(job, " Eco,co  P", ConstMatrixView(E.data(), n, n));
  }
  const auto e = E.first(square_size(nbf));
  double error = 0;
  for (double x : e) error = std::max(error, std::abs(x));
  run.iteration.current_error = error;
  if (error <= empty_error) {
    // The history is empty again; B must lose its old products too, as they would serve as the
    // border of the next solve.
    run.diis.count = 0;
    run.diis.B.values.fill(1.0);
    for (std::size_t i = 1; i <= diis_order; ++i) run.diis.B(i, i) = 0.0;
  }
  if ((run.diis.count == 0 && error > run.diis.threshold) ||
      iter < job.int_options[IntOption::diis_first_iteration])
    return;
  const int m = GETNDIIS(job, run, iter);
  WRNXNL(job, fock_record(m), F, 1);
  WRNXNL(job, error_record(job, m), E, -1);
  RDNXNL(job, error_record(job, m), E, 0);
  const std::size_t p = packed_size(nbf);
  for (int i = 1; i <= run.diis.count; ++i) {
    RDNXNL(job, error_record(job, i), F, 0);
    const double b =
        8.0 * std::inner_product(F.begin(), F.begin() + static_cast<std::ptrdiff_t>(p), E.begin(), 0.0);
    run.diis.B(to_size(i), to_size(m)) = b;
    run.diis.B(to_size(m), to_size(i)) = b;
  }
}

int GETNDIIS(const JobState& job, ScfRun& run, int iter) {
  int m = 0;
  if (run.diis.count < vector_limit(job)) {
    m = ++run.diis.count;
  } else {
    m = first_smallest(run.diis.count, [&](int i) { return run.history.slot_iteration(to_size(i)); });
  }
  run.history.slot_energy(to_size(m)) = job.scf_energies.term1;
  run.history.slot_iteration(to_size(m)) = iter;
  if (print_level(job) > 1) out().format("(1X,A,1X,I4,I4)", "DIIS ndiis,iter", run.diis.count, iter);
  if (print_level(job) > 2) {
    out().format("(1X,A,1X,I4)", "ITERDIIS ", m);
    out().format("(15I5)", std::span(run.history.slot_iteration.values).first(to_size(run.diis.count)));
  }
  return m;
}

void ZDIIS(JobState& job, ScfRun& run, int iter) {
  if (vector_limit(job) == 1 || run.diis.count <= 1) return;
  const DiisCoefficients result =
      job.int_options[IntOption::diis_method] == 1 ? DIIS(job, run) : NOWQZ(job, run, iter);
  const int nbf = job.sizes.nbf;
  {
    WorkArray<double> w("oldfdiis", square_size(nbf));
    WorkArray<double> f("fockdiis", square_size(nbf));
    FCOMB(job, run, result.c, w.span(), f.span());
    FILLMET(job, strip::orthogonal_fock, f.span());
    if (result.restart > 0) {
      move_slot_to_first(job, result.restart, w.span());
      keep_only_slot(job, run, result.restart);
    }
  }
}

void FCOMB(JobState& job, const ScfRun& run, std::span<const double> c, std::span<double> W,
           std::span<double> F) {
  const int nbf = job.sizes.nbf;
  const auto f = F.first(square_size(nbf));
  std::fill(f.begin(), f.end(), 0.0);
  for (int i = 1; i <= run.diis.count; ++i) {
    RDNXNL(job, fock_record(i), W, 1);
    SAXPY(static_cast<int>(f.size()), c[to_size(i - 1)], W.data(), 1, f.data(), 1);
  }
  int rows = nbf, columns = nbf;
  WRSTRIP(job, rows, columns, strip::orthogonal_fock, 0, f);
}

void FILLMET(JobState& job, int label, std::span<double> A) {
  const int nbf = job.sizes.nbf;
  const auto n = to_size(nbf);
  RDSTRIP(job, nbf, nbf, label, 0, A);
  MatrixView a(A.data(), n, n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < i; ++k) a(k, i) = a(i, k);
  int rows = nbf, columns = nbf;
  WRSTRIP(job, rows, columns, label, 0, A);
}

DiisCoefficients NOWQZ(JobState& job, ScfRun& run, int iter) {
  const int count = run.diis.count;
  const int n = count + 1;
  std::vector<double> W(to_size(diis_order) * to_size(diis_order), 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      W[to_size(i - 1 + (j - 1) * diis_order)] = run.diis.B(to_size(i), to_size(j));
  if (print_level(job) > 3)
    OUTSYM(job, "Pulays B  ", ConstMatrixView(W.data(), to_size(n), to_size(n), to_size(diis_order)));
  // The error products shrink with the error (to 1e-20 and below near convergence) while the
  // border stays 1: unscaled, the test on the eigenvalues below would measure the size of the
  // errors and drop every eigenvalue of the error block, leaving the plain mean of the stored
  // Fock matrices. Solved with the block divided by its largest diagonal, it measures how far the
  // errors are from linear dependence. The coefficients are those of the unscaled system; the
  // multiplier takes the scale back.
  const double scale = largest_diagonal(run.diis.B, count);
  if (scale > 0.0)
    for (int j = 0; j < count; ++j)
      for (int i = 0; i < count; ++i) W[to_size(i + j * diis_order)] /= scale;
  std::vector<double> lambda(to_size(diis_order), 0.0);
  const int info = eigen_decompose(n, W, lambda);
  if (print_level(job) > 1) print_eigenvalues(info, std::span(lambda).first(to_size(n)));

  // c = Z diag(1/lambda) Z^T (0, ..., 0, 1): the bordered solve, small eigenvalues dropped.
  double largest = 0;
  for (int i = 0; i < n; ++i) largest = std::max(largest, std::abs(lambda[to_size(i)]));
  DiisCoefficients result;
  result.c.assign(to_size(n), 0.0);
  for (int i = 0; i < n; ++i) {
    if (std::abs(lambda[to_size(i)]) < dropped_eigenvalue * largest) continue;
    const double y = W[to_size(n - 1 + i * diis_order)] / lambda[to_size(i)];
    for (int k = 0; k < n; ++k) result.c[to_size(k)] += W[to_size(k + i * diis_order)] * y;
  }
  if (scale > 0.0) result.c[to_size(n - 1)] *= scale;

  // The errors keep rising: start again from the current slot.
  const DiisHistory& h = run.history;
  const double error = run.iteration.current_error;
  const auto past = [&](int back) { return h.error_of_iteration(iter - back); };
  const bool jumped = count > 4 && iter > 5 && 4 * past(1) < error && past(0) < error && past(1) < past(0);
  const bool climbing =
      count > 5 && iter > 6 && past(3) < past(2) && past(2) < past(1) && past(1) < past(0) && past(0) < error;
  if (jumped || climbing) KILLDIIS(job, run, iter, result.c);
  if (print_level(job) > 1) print_coefficients(std::span(result.c).first(to_size(run.diis.count)));

  double biggest = 0;
  for (int i = 0; i < run.diis.count; ++i) biggest = std::max(biggest, std::abs(result.c[to_size(i)]));
  if (biggest > 10.0 && n > 3) {
    const std::vector<double> rescue = NOWQZSC(job, run, std::span(result.c).first(to_size(run.diis.count)));
    std::copy(rescue.begin(), rescue.end(), result.c.begin());
  }
  run.iteration.diis_in_use = 1;
  return result;
}

std::vector<double> NOWQZSC(const JobState& job, const ScfRun& run, std::span<const double> standard) {
  const int count = run.diis.count;
  std::vector<double> V(to_size(diis_order) * to_size(diis_order), 0.0);
  for (int j = 1; j <= count; ++j)
    for (int i = 1; i <= count; ++i)
      V[to_size(i - 1 + (j - 1) * diis_order)] = run.diis.B(to_size(i), to_size(j));
  std::vector<double> lambda(to_size(diis_order), 0.0);
  const int info = eigen_decompose(count, V, lambda);
  const bool verbose = print_level(job) > 1;
  if (verbose) print_eigenvalues(info, std::span(lambda).first(to_size(count)));

  const auto vector = [&](int k) { return std::span(V).subspan(to_size(k * diis_order), to_size(count)); };
  double norm_c = 0;
  for (double x : standard) norm_c += x * x;
  norm_c = std::sqrt(norm_c);
  std::vector<double> overlap(to_size(count)), biggest(to_size(count));
  for (int k = 0; k < count; ++k) {
    const auto v = vector(k);
    const double sum = std::accumulate(v.begin(), v.end(), 0.0);
    if (sum != 0.0)
      for (double& x : v) x /= sum;
    if (verbose) out().format("(' evecs of diis ',5F12.6)", v);
    double dot = 0, norm_v = 0, top = 0;
    for (int i = 0; i < count; ++i) {
      dot += std::abs(v[to_size(i)] * standard[to_size(i)]);
      norm_v += v[to_size(i)] * v[to_size(i)];
      // An element that is not finite keeps its vector out of the choice.
      top = std::isfinite(v[to_size(i)]) ? std::max(top, std::abs(v[to_size(i)]))
                                         : std::numeric_limits<double>::infinity();
    }
    const double scale = norm_c * std::sqrt(norm_v);
    overlap[to_size(k)] = scale != 0.0 ? dot / scale : dot;
    biggest[to_size(k)] = top;
  }
  // The vector most like the standard coefficients among those without large elements; the
  // limit doubles until one qualifies. Only vectors that are not finite never do: then the
  // standard coefficients stay.
  int chosen = -1;
  for (int doublings = 0; chosen < 0 && doublings <= 1024; ++doublings) {
    const double limit = std::ldexp(3.0, doublings);
    for (int k = 0; k < count; ++k)
      if (biggest[to_size(k)] < limit && (chosen < 0 || overlap[to_size(k)] > overlap[to_size(chosen)]))
        chosen = k;
  }
  if (chosen < 0) return {standard.begin(), standard.end()};
  std::vector<double> c(vector(chosen).begin(), vector(chosen).end());
  if (verbose) print_coefficients(c);
  return c;
}

namespace {

/// The slots the robust solver steers by (1-based): the lowest key, the lowest error B(i, i), the
/// latest and the one before it by iteration number.
struct DiisAnchors {
  int nemin = 1, ngmin = 1, nlast = 1, nprev = 1;
};

DiisAnchors anchors_of(const ScfRun& run, std::span<const double> key) {
  const int count = run.diis.count;
  const auto& B = run.diis.B;
  DiisAnchors a;
  a.nemin = first_smallest(count, [&](int i) { return key[to_size(i - 1)]; });
  a.ngmin = first_smallest(count, [&](int i) { return B(to_size(i), to_size(i)); });
  const auto iteration = [&](int i) { return run.history.slot_iteration(to_size(i)); };
  for (int i = 2; i <= count; ++i)
    if (iteration(i) > iteration(a.nlast)) a.nlast = i;
  a.nprev = a.nlast == 1 ? 2 : 1;
  for (int i = 1; i <= count; ++i)
    if (i != a.nlast && iteration(i) > iteration(a.nprev)) a.nprev = i;
  return a;
}

/// The bordered B (leading dimension 50) with the slots far worse than the latest decoupled:
/// their rows and columns, the border included, are zero but for the diagonal.
std::vector<double> decoupled_subspace(const JobState& job, const ScfRun& run, int nlast) {
  const int count = run.diis.count, n = count + 1;
  std::vector<double> W(to_size(diis_order) * to_size(diis_order), 0.0);
  MatrixView w(W.data(), to_size(n), to_size(n), to_size(diis_order));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) w(to_size(i - 1), to_size(j - 1)) = run.diis.B(to_size(i), to_size(j));
  if (print_level(job) > 2) OUTSYM(job, "Pulays B  ", w);
  const double latest = w(to_size(nlast - 1), to_size(nlast - 1));
  for (int i = 0; i < count; ++i) {
    if (!(w(to_size(i), to_size(i)) > 10000.0 * latest)) continue;
    for (int k = 0; k < n; ++k) {
      if (k == i) continue;
      w(to_size(i), to_size(k)) = 0.0;
      w(to_size(k), to_size(i)) = 0.0;
    }
  }
  return W;
}

/// Up to two passes of APPDIIS; a second only when the lowest-key slot keeps less than 0.5, and
/// when it still does, its share is raised to 0.5 with the sum kept. Returns the status.
int minimise(const JobState& job, const ScfRun& run, const DiisAnchors& a, ConstMatrixView W,
             std::span<const double> key, DiisCoefficients& result) {
  const int count = run.diis.count;
  const bool anchored = run.history.key_selection > 0 && a.nlast != a.nemin;
  int status = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    const int maxit = pass == 1 && !anchored ? 20 : 1;
    ApproximateDiis step = APPDIIS(count, W, key, 2.0, robust_cap, 0, maxit);
    result.c = std::move(step.c);
    status = step.status;
    if (print_level(job) > 3) print_coefficients(result.c);
    if ((job.zmatrix_state.diis_restart_switch > 0 && run.history.previous_status > 0 &&
         run.iteration.extra_shift == 0.0) ||
        status == 1 || (status > 1 && count > 3))
      result.restart = a.nemin;
    if (print_level(job) > 1 && status > 1) out().list(" Scale down coefficients that exceed maximum ");
    if (result.c[to_size(a.nemin - 1)] >= 0.5) break;
    if (pass == 2) {
      // "at east" is the package's own text.
      const double f = 0.5 / (1.0 - result.c[to_size(a.nemin - 1)]);
      for (double& x : result.c) x *= f;
      result.c[to_size(a.nemin - 1)] = 0.5;
      if (print_level(job) > 1) out().list(" Boost current value of cvec(emin) to at east 0.5");
      status = 9;
      result.restart = a.nemin;
    }
  }
  if (anchored) result.restart = a.nlast;
  return status;
}

}  // namespace

DiisCoefficients DIIS(JobState& job, ScfRun& run) {
  run.iteration.diis_in_use = 1;
  const int count = run.diis.count;
  const int key_selection = run.history.key_selection;
  std::vector<double> key(to_size(count));
  for (int i = 1; i <= count; ++i)
    key[to_size(i - 1)] = key_selection < 0 && job.int_options[IntOption::diis_rank_by_energy] == 0
                              ? run.diis.B(to_size(i), to_size(i))
                              : run.history.slot_energy(to_size(i));
  if (print_level(job) > 2) {
    out().list(" igflag ", key_selection);
    out().format("(6F13.6)", key);
  }
  const DiisAnchors a = anchors_of(run, key);
  const std::vector<double> W = decoupled_subspace(job, run, a.nlast);
  const int diff = int{a.nlast != a.nemin && a.nprev != a.nemin} +
                   int{a.nlast != a.ngmin && a.nprev != a.ngmin} + int{a.nemin != a.ngmin};

  DiisCoefficients result;
  int status = 0;
  if (key_selection > 0 && diff > 0) {
    // The anchors disagree: no extrapolation, the latest slot alone.
    if (print_level(job) > 1) {
      out().list(" no extrapolation", " done due to small coefficient for ufine grid ");
      out().list(" nemin,ngmin,n1,n0 ", a.nemin, a.ngmin, a.nlast, a.nprev);
    }
    result.c.assign(to_size(count), 0.0);
    result.c[to_size(a.nlast - 1)] = 1.0;
    status = 10;
    result.restart = a.nlast;
    run.iteration.diis_in_use = 0;
  } else {
    const auto n = to_size(count + 1);
    status = minimise(job, run, a, ConstMatrixView(W.data(), n, n, to_size(diis_order)), key, result);
  }
  if (print_level(job) > 1) {
    print_coefficients(result.c);
    if (result.restart > 0) out().list(" Restart DIIS because of difficult convergence", status);
  }
  run.history.previous_status = status == 10 ? 0 : status;
  return result;
}

namespace {

/// c := t c + (1 - t) e_k: moves c along the line towards the unit vector of k (from 1).
void step_towards(std::vector<double>& c, int k, double t) {
  for (double& x : c) x *= t;
  c[to_size(k - 1)] += 1.0 - t;
}

/// Sweeps over the vectors other than emin, the last first, moving c each time along the line to
/// the vector's unit vector: by the step that minimises c B c (mode 0) or by (B_kk - (c B)_k) / B_kk
/// (mode 1).
void line_sweeps(ConstMatrixView B, int emin, int mode, int maxit, std::vector<double>& c) {
  const int n = static_cast<int>(c.size());
  const auto b = [&](int i, int j) { return B(to_size(i - 1), to_size(j - 1)); };
  const auto cc = [&](int i) { return c[to_size(i - 1)]; };
  for (int sweep = 0; sweep < maxit; ++sweep) {
    for (int k = n; k >= 1; --k) {
      if (k == emin) continue;
      double s1 = 0, s2 = 0;
      for (int i = 1; i <= n; ++i) {
        s1 += cc(i) * b(i, k);
        for (int j = 1; j <= n; ++j) s2 += cc(i) * cc(j) * b(i, j);
      }
      const double bkk = b(k, k);
      const double den = mode == 0 ? (bkk + s2 - 2 * s1) / bkk : (bkk - s1) / bkk;
      const double num = mode == 0 ? (bkk - s1) / bkk : 1.0;
      step_towards(c, k, den > flat_step ? num / den : 1.0);
    }
  }
}

/// When the smallest key and the smallest error are on different vectors, c mixes the two
/// smallest keys' vectors only: the minimum on their line where they couple negatively, else
/// the extrapolation that cmax allows.
void two_vector_step(ConstMatrixView B, int emin, int e2, double cmax, std::vector<double>& c) {
  const auto b = [&](int i, int j) { return B(to_size(i - 1), to_size(j - 1)); };
  double& first = c[to_size(emin - 1)];
  double& second = c[to_size(e2 - 1)];
  const double coupling = b(emin, e2), bjj = b(e2, e2), bee = b(emin, emin);
  if (coupling <= 0) {
    const double x = (bjj - coupling) / bjj;
    const double t = x > flat_step ? 1.0 / x : 1.0;
    first = t;
    second = 1.0 - t;
  } else {
    const double v = (cmax - 1.0) * coupling / std::sqrt(bjj * bee);
    first = 1.0 + v;
    second = -v;
  }
}

/// Holds the largest coefficient to g by moving c back towards emin's unit vector: status 2 when
/// the largest is emin's own, 3 when it is another's, 0 when none is above g.
int cap_coefficients(int emin, double g, std::vector<double>& c) {
  const int n = static_cast<int>(c.size());
  const auto cc = [&](int i) { return c[to_size(i - 1)]; };
  int imax = 1;
  for (int i = 2; i <= n; ++i)
    if (std::abs(cc(i)) > std::abs(cc(imax))) imax = i;
  if (std::abs(cc(imax)) <= g) return 0;
  if (imax == emin) {
    step_towards(c, emin, (g - 1.0) / (cc(emin) - 1.0));
    return 2;
  }
  step_towards(c, emin, 1.0 / std::abs(cc(imax)));
  return 3;
}

}  // namespace

ApproximateDiis APPDIIS(int n, ConstMatrixView B, std::span<const double> key, double cmax, double g,
                        int mode, int maxit) {
  ApproximateDiis result;
  const int emin = first_smallest(n, [&](int i) { return key[to_size(i - 1)]; });
  int e2 = emin == 1 && n > 1 ? 2 : 1;
  for (int i = 1; i <= n; ++i)
    if (i != emin && key[to_size(i - 1)] < key[to_size(e2 - 1)]) e2 = i;
  const int gmin = first_smallest(n, [&](int i) { return B(to_size(i - 1), to_size(i - 1)); });
  std::vector<double>& c = result.c;
  c.assign(to_size(n), 0.0);
  c[to_size(emin - 1)] = 1.0;
  if (emin == gmin) {
    line_sweeps(B, emin, mode, maxit, c);
  } else {
    result.status = 1;
    two_vector_step(B, emin, e2, cmax, c);
  }
  if (c[to_size(emin - 1)] <= 0) fatal(" Eeeeeeeeeh!   cvec(nemin) < 0. ");
  if (const int capped = cap_coefficients(emin, g, c); capped != 0) result.status = capped;
  return result;
}

void KILLDIIS(JobState& job, ScfRun& run, int iter, std::span<double> c) {
  const int count = run.diis.count;
  std::fill(c.begin(), c.begin() + count, 0.0);
  int m = count;
  for (int i = count; i >= 1; --i) {
    if (run.history.slot_iteration(to_size(i)) == iter) {
      m = i;
      break;
    }
  }
  {
    WorkArray<double> scratch("nowqztmp", square_size(job.sizes.nbf));
    move_slot_to_first(job, m, scratch.span());
  }
  keep_only_slot(job, run, m);
  c[0] = 1.0;
}

void RSETDIIS(const JobState& job, ScfRun& run, int m) {
  keep_only_slot(job, run, m);
}

}  // namespace torvex
