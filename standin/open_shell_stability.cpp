/*
 * Lowers the energy of a high-spin determinant by rotating its orbitals, tells minima from saddles
 * by the Hessian's lowest eigenvalue, and tries other occupations. A point is a matrix of orbital
 * columns ordered core, open, virtual; gradients, steps and directions are vectors over the
 * rotation pairs listed by HighSpinEnergy, in that order. descend follows limited-memory BFGS
 * steps until the gradient is small, then leave_saddle asks step_off_saddle, which relies on
 * lowest_curvature, for a lower point and resumes the descent there. search_occupations screens
 * swaps of open orbitals through the same descent with the saddle step turned off.
 */
#include "standin/open_shell_stability.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numeric>
#include <tuple>

#include "numerics/blas.hpp"
#include "standin/hartree_fock.hpp"
#include "state/fixed_table.hpp"

namespace torvex::standin {
namespace {

using Matrix = std::vector<double>;

// C = op(A) op(B), all n x n.
Matrix product(std::span<const double> A, bool ta, std::span<const double> B, bool tb, int n) {
  Matrix C(to_size(n) * to_size(n), 0.0);
  SGEMM(ta ? 't' : 'n', tb ? 't' : 'n', n, n, n, 1.0, A.data(), n, B.data(), n, 0.0, C.data(), n);
  return C;
}

// sum_k C(:,k) C(:,k)^T over the columns first..last-1.
Matrix column_density(std::span<const double> C, int n, int first, int last) {
  Matrix D(to_size(n) * to_size(n), 0.0);
  // An empty range, as when there are no core or no open orbitals, gives the zero density without
  // a BLAS call.
  if (last <= first) return D;
  const auto part = C.subspan(to_size(first) * to_size(n), to_size(last - first) * to_size(n));
  SGEMM('n', 't', n, n, last - first, 1.0, part.data(), n, part.data(), n, 0.0, D.data(), n);
  return D;
}

// exp(A) of a square matrix by scaling (to a norm below 1/16), a Taylor series and squaring.
Matrix exponential(Matrix A, int n) {
  double norm = 0;
  for (int j = 0; j < n; ++j) {
    double column = 0;
    for (int i = 0; i < n; ++i) column += std::abs(A[to_size(i + n * j)]);
    norm = std::max(norm, column);
  }
  int squarings = 0;
  // Each halving is undone by one squaring at the end, since exp(A) = exp(A/2)^2. A largest column
  // sum of 0.2 goes to 0.1 and then 0.05: two squarings and a scale of 0.25.
  while (norm > 0.0625) {
    norm /= 2;
    ++squarings;
  }
  const double scale = std::ldexp(1.0, -squarings);
  for (double& a : A) a *= scale;
  Matrix result(A.size(), 0.0), term(A.size(), 0.0);
  for (int i = 0; i < n; ++i) result[to_size(i + n * i)] = term[to_size(i + n * i)] = 1.0;
  // With the norm at most 1/16, the first term left out is below (1/16)^15 / 15!, far under double
  // rounding, so a fixed count of terms needs no convergence test.
  for (int k = 1; k <= 14; ++k) {
    term = product(term, false, A, false, n);
    for (double& t : term) t /= k;
    for (std::size_t x = 0; x < result.size(); ++x) result[x] += term[x];
  }
  for (int s = 0; s < squarings; ++s) result = product(result, false, result, false, n);
  return result;
}

double dot(std::span<const double> a, std::span<const double> b) {
  return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
}

// Spin occupations of orbital p: alpha for core and open orbitals, beta for core ones.
struct SpinOccupations {
  // The classes follow from column position alone. With core = 2 and open = 1, orbitals 0 and 1
  // hold both spins, orbital 2 holds alpha only, and those from 3 on are empty.
  int core, open;
  double alpha(int p) const { return p < core + open ? 1.0 : 0.0; }
  double beta(int p) const { return p < core ? 1.0 : 0.0; }
};

// f_a = C^T F_a C and f_b = C^T F_b C with the energy of C.
struct OrbitalFock {
  double energy = 0;
  Matrix alpha, beta;
};

// Core and open densities are built separately because the two spins need different mixtures of
// their J and K. The Fock matrices are formed in the basis and then carried to the orbitals of C,
// so their indices are orbital numbers.
OrbitalFock orbital_fock(const HighSpinProblem& p, std::span<const double> C) {
  const int n = p.nbf;
  const Matrix Dc = column_density(C, n, 0, p.core), Do = column_density(C, n, p.core, p.core + p.open);
  const CoulombExchange core = p.jk(Dc);
  const Matrix &Jc = core.coulomb, &Kc = core.exchange;
  CoulombExchange open_shell = CoulombExchange::zero(n);
  if (p.open > 0) open_shell = p.jk(Do);
  const Matrix &Jo = open_shell.coulomb, &Ko = open_shell.exchange;
  Matrix Fa(Dc.size()), Fb(Dc.size());
  double energy = p.nuclear_repulsion;
  for (std::size_t x = 0; x < Dc.size(); ++x) {
    Fb[x] = p.H[x] + 2 * Jc[x] + Jo[x] - Kc[x];
    // Exchange acts between like spins: beta electrons meet the core's exchange, alpha electrons
    // the open shell's as well.
    Fa[x] = Fb[x] - Ko[x];
    // The elementwise sum equals the trace because the matrices are symmetric. With no open shell
    // Fa = Fb = F and the term reduces to Dc (H + F), the closed-shell energy.
    energy += 0.5 * ((2 * Dc[x] + Do[x]) * p.H[x] + (Dc[x] + Do[x]) * Fa[x] + Dc[x] * Fb[x]);
  }
  return {energy, product(C, true, product(Fa, false, C, false, n), false, n),
          product(C, true, product(Fb, false, C, false, n), false, n)};
}

}  // namespace

// Lists the rotations that mix orbitals of different occupation; those within one class leave the
// energy unchanged and are left out. For core = 1, open = 1, nbf = 4 the pairs are (1,0), (2,0),
// (3,0), (2,1), (3,1). This order is the layout of the vectors passed to and from the other
// methods.
HighSpinEnergy::HighSpinEnergy(HighSpinProblem problem) : problem_(std::move(problem)) {
  const int occupied = problem_.core + problem_.open;
  for (int q = 0; q < occupied; ++q)
    for (int p = q < problem_.core ? problem_.core : occupied; p < problem_.nbf; ++p)
      pairs_.emplace_back(p, q);
}

// The gradient is taken with respect to rotations starting from C itself, so it belongs to the
// frame of these orbitals. A null pointer asks for the energy alone.
double HighSpinEnergy::evaluate(std::span<const double> C, std::vector<double>* gradient) const {
  const OrbitalFock f = orbital_fock(problem_, C);
  if (gradient != nullptr) {
    const int n = problem_.nbf;
    const SpinOccupations occ{problem_.core, problem_.open};
    gradient->clear();
    for (const auto& [p, q] : pairs_) {
      // The occupation differences pick the Fock matrix: core-open pairs give 2 f_b, open-virtual
      // pairs 2 f_a, and core-virtual pairs 2 (f_a + f_b).
      const auto pq = to_size(p + n * q);
      gradient->push_back(
          2 * ((occ.alpha(q) - occ.alpha(p)) * f.alpha[pq] + (occ.beta(q) - occ.beta(p)) * f.beta[pq]));
    }
  }
  return f.energy;
}

// Returns C exp(t k) with k antisymmetric. The exponential is then orthogonal, so the rotated
// orbitals stay as orthonormal as C was, without a separate orthogonalisation.
std::vector<double> HighSpinEnergy::rotated(std::span<const double> C, std::span<const double> x,
                                            double t) const {
  const int n = problem_.nbf;
  Matrix k(to_size(n) * to_size(n), 0.0);
  for (std::size_t m = 0; m < pairs_.size(); ++m) {
    const auto [p, q] = pairs_[m];
    k[to_size(p + n * q)] = t * x[m];
    k[to_size(q + n * p)] = -t * x[m];
  }
  return product(C, false, exponential(std::move(k), n), false, n);
}

// Keeps the orbital energy differences of the Hessian diagonal and drops the two-electron
// response. It can therefore be off or even negative, which is why its users put a floor under it
// or use it just for ordering and preconditioning.
std::vector<double> HighSpinEnergy::diagonal_estimate(std::span<const double> C) const {
  const OrbitalFock f = orbital_fock(problem_, C);
  const int n = problem_.nbf;
  const SpinOccupations occ{problem_.core, problem_.open};
  std::vector<double> d;
  for (const auto& [p, q] : pairs_) {
    const auto pp = to_size(p + n * p), qq = to_size(q + n * q);
    d.push_back(2 * ((occ.alpha(q) - occ.alpha(p)) * (f.alpha[pp] - f.alpha[qq]) +
                     (occ.beta(q) - occ.beta(p)) * (f.beta[pp] - f.beta[qq])));
  }
  return d;
}

// The mean of the alpha and beta diagonals gives one energy per orbital, used here to rank swap
// partners.
std::vector<double> HighSpinEnergy::orbital_energies(std::span<const double> C) const {
  const OrbitalFock f = orbital_fock(problem_, C);
  const int n = problem_.nbf;
  std::vector<double> e(to_size(n));
  for (int p = 0; p < n; ++p)
    e[to_size(p)] = 0.5 * (f.alpha[to_size(p + n * p)] + f.beta[to_size(p + n * p)]);
  return e;
}

namespace {

// Davidson's method: the block of first vectors, the largest subspace, the step of the central
// differences (radian) and the residual norm at which the lowest pair is taken as found.
constexpr int first_vectors = 3;
constexpr int spread_vectors = 2;
constexpr int largest_subspace = 40;
constexpr double difference_step = 1e-4;
constexpr double residual_limit = 1e-3;
// The smallest |d - lambda| a preconditioned residual is divided by.
constexpr double smallest_preconditioner = 0.02;

// H v from the gradients at C exp(+-h v).
std::vector<double> hessian_times(const HighSpinEnergy& energy, std::span<const double> C,
                                  std::span<const double> v, int& builds) {
  // The central difference cancels the error linear in the step. Near a stationary point the
  // change of frame between the two rotated sets adds nothing to first order, so the result is the
  // Hessian times v.
  std::vector<double> plus, minus;
  energy.evaluate(energy.rotated(C, v, difference_step), &plus);
  energy.evaluate(energy.rotated(C, v, -difference_step), &minus);
  builds += 4;
  for (std::size_t m = 0; m < plus.size(); ++m) plus[m] = (plus[m] - minus[m]) / (2 * difference_step);
  return plus;
}

// Adds v, orthogonalised twice against the subspace and normalised, unless little of it is left.
bool extend(std::vector<std::vector<double>>& basis, std::vector<double> v) {
  const double start = std::sqrt(dot(v, v));
  if (start == 0) return false;
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& b : basis) {
      // The overlap is taken with the already reduced v; the second pass removes what rounding
      // left behind in the first.
      const double s = dot(b, v);
      for (std::size_t m = 0; m < v.size(); ++m) v[m] -= s * b[m];
    }
  const double norm = std::sqrt(dot(v, v));
  // The test is relative to the starting length, so a tiny residual pointing in a new direction is
  // still accepted, while one that lies in the subspace is refused.
  if (norm < 1e-6 * start) return false;
  for (double& x : v) x /= norm;
  basis.push_back(std::move(v));
  return true;
}

}  // namespace

LowestCurvature lowest_curvature(const HighSpinEnergy& energy, std::span<const double> C) {
  LowestCurvature result;
  const std::size_t size = energy.pairs().size();
  // Without rotation pairs there is nothing to diagonalise, and the default result goes back.
  if (size == 0) return result;
  const std::vector<double> d = energy.diagonal_estimate(C);
  result.builds += 2;
  std::vector<std::size_t> order(size);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d[a] < d[b]; });
  std::vector<std::vector<double>> basis, images;
  for (std::size_t k = 0; k < std::min<std::size_t>(first_vectors, size); ++k) {
    std::vector<double> e(size, 0.0);
    e[order[k]] = 1.0;
    extend(basis, std::move(e));
  }
  // Vectors of every pair, so that each symmetry block of the Hessian is searched, not only those of
  // the softest pairs.
  for (int v = 0; v < spread_vectors; ++v) {
    std::vector<double> spread(size);
    // Fixed nonzero seeds make the vectors the same on each run; the shifts and exclusive-ors keep
    // a nonzero state nonzero. The values lie from -0.5 up to 0.5.
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(v);
    for (double& x : spread) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      x = static_cast<double>(state) / 4294967296.0 - 0.5;
    }
    extend(basis, std::move(spread));
  }
  while (true) {
    // Images are kept between rounds, so the first round computes those of all starting vectors
    // and later ones just that of the newest vector.
    while (images.size() < basis.size())
      images.push_back(hessian_times(energy, C, basis[images.size()], result.builds));
    const int m = static_cast<int>(basis.size());
    // Averaging both orders removes the asymmetry that finite differences leave, which the
    // symmetric eigensolver could not represent.
    std::vector<double> small(to_size(m) * to_size(m));
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j)
        small[to_size(i + m * j)] =
            0.5 * (dot(basis[to_size(i)], images[to_size(j)]) + dot(basis[to_size(j)], images[to_size(i)]));
    // The eigenvectors replace the contents of small; its first m entries are read below as the
    // coefficients of the lowest one.
    const std::vector<double> values = symmetric_eigen(small, m);
    const double lambda = values[0];
    std::vector<double> x(size, 0.0), residual(size, 0.0);
    for (int j = 0; j < m; ++j)
      for (std::size_t k = 0; k < size; ++k) {
        x[k] += small[to_size(j)] * basis[to_size(j)][k];
        residual[k] += small[to_size(j)] * images[to_size(j)][k];
      }
    for (std::size_t k = 0; k < size; ++k) residual[k] -= lambda * x[k];
    // Stored before the exit tests, so whichever way the loop ends the result holds the latest
    // pair.
    result.curvature = lambda;
    result.direction = x;
    if (std::sqrt(dot(residual, residual)) < residual_limit || m >= largest_subspace || basis.size() == size)
      break;
    for (std::size_t k = 0; k < size; ++k) {
      // The floor keeps the sign of the difference and limits the amplification to 50: d = 0.10
      // with lambda = 0.09 is divided by 0.02, not 0.01.
      double shift = d[k] - lambda;
      if (std::abs(shift) < smallest_preconditioner)
        shift = shift < 0 ? -smallest_preconditioner : smallest_preconditioner;
      residual[k] /= shift;
    }
    // A refused residual offers no new direction, so another round would repeat this one.
    if (!extend(basis, std::move(residual))) break;
  }
  // Unit length makes the trial angles applied along this direction true rotation sizes.
  const double norm = std::sqrt(dot(result.direction, result.direction));
  for (double& v : result.direction) v /= norm;
  return result;
}

// The angles (radian) tried along the lowest direction, in turn, while the energy falls.
constexpr std::array trial_angles = {0.05, 0.1, 0.2, 0.3};

// Meant for a stationary point: it does not look at the gradient, just at the curvature and at the
// energies along the lowest direction.
StabilityStep step_off_saddle(const HighSpinEnergy& energy, std::span<const double> C) {
  StabilityStep step;
  step.energy = energy.evaluate(C, nullptr);
  step.lowest = lowest_curvature(energy, C);
  // Returning here leaves orbitals empty, which leave_saddle takes as the sign of a minimum.
  if (step.lowest.curvature >= -unstable_curvature) return step;
  // Steps of a tenth of a radian and more, each way (the two sides need not be alike), until the
  // energy rises again.
  step.lowered_energy = step.energy;
  for (const double sign : {1.0, -1.0}) {
    // Each side starts again from the saddle's energy, while lowered_energy carries the best of
    // both sides.
    double previous = step.energy;
    for (const double t : trial_angles) {
      std::vector<double> orbitals = energy.rotated(C, step.lowest.direction, sign * t);
      const double e = energy.evaluate(orbitals, nullptr);
      // Written as a negation so that a NaN energy ends this side too. If 0.05 and 0.1 lower the
      // energy and 0.2 raises it, 0.1 is kept and 0.3 is not tried.
      if (!(e < previous)) break;
      previous = e;
      if (e < step.lowered_energy) {
        step.lowered_energy = e;
        step.angle = sign * t;
        step.orbitals = std::move(orbitals);
      }
    }
  }
  return step;
}

namespace {

// The BFGS memory, the first Hessian's floor (hartree per radian squared), the largest rotation of a
// step (radian) and the sufficient decrease of the energy (Armijo's factor).
constexpr std::size_t bfgs_memory = 12;
// The floor keeps the starting Hessian positive, so soft or negative diagonal estimates cannot
// turn a step uphill or make it huge.
constexpr double smallest_curvature = 0.05;
constexpr double largest_rotation = 0.2;
constexpr double sufficient_decrease = 1e-4;
// Saddles stepped off one after another at the most.
constexpr int saddle_depth = 3;

double largest_element(std::span<const double> v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

}  // namespace

namespace {

// Declared ahead because it and leave_saddle call each other; depth counts the saddles already
// left and bounds that recursion.
Descent descend_from(const HighSpinEnergy& energy, std::span<const double> start, double gradient_limit,
                     int max_steps, int depth);

// At the stationary point d: a minimum (d itself), or the descent from the step off the saddle
// along the Hessian's negative direction.
Descent leave_saddle(const HighSpinEnergy& energy, Descent d, double gradient_limit, int max_steps,
                     int depth) {
  d.converged = true;
  // At the depth limit a stationary point is accepted on its gradient alone, with no curvature
  // test. Callers can pass this depth to switch off saddle steps.
  if (depth >= saddle_depth) return d;
  const StabilityStep off = step_off_saddle(energy, d.orbitals);
  d.builds += off.lowest.builds + 2;
  if (off.orbitals.empty()) return d;
  // The new descent gets what remains of the step allowance: of 100 steps with 30 used, 70. Its
  // converged flag is the one returned, and the counts are summed as the recursion unwinds.
  Descent below = descend_from(energy, off.orbitals, gradient_limit, max_steps - d.steps, depth + 1);
  below.steps += d.steps;
  below.builds += d.builds;
  below.saddles_left += 1;
  return below;
}

Descent descend_from(const HighSpinEnergy& energy, std::span<const double> start, double gradient_limit,
                     int max_steps, int depth) {
  Descent d;
  d.orbitals.assign(start.begin(), start.end());
  std::vector<double> g;
  d.energy = energy.evaluate(d.orbitals, &g);
  // Evaluated once at the start and kept for the whole descent; the stored step pairs supply the
  // later curvature.
  const std::vector<double> diagonal = energy.diagonal_estimate(d.orbitals);
  d.builds += 4;
  std::deque<std::vector<double>> steps, changes;  // s_k and y_k = g_(k+1) - g_k
  while (d.steps < max_steps) {
    d.largest_gradient = largest_element(g);
    if (d.largest_gradient < gradient_limit)
      return leave_saddle(energy, std::move(d), gradient_limit, max_steps, depth);
    // The two-loop recursion: x = -H^-1 g.
    std::vector<double> x = g;
    std::vector<double> alpha(steps.size());
    // Runs from the newest pair to the oldest; the second loop goes back from oldest to newest and
    // needs the alpha values saved here.
    for (std::size_t k = steps.size(); k-- > 0;) {
      alpha[k] = dot(steps[k], x) / dot(changes[k], steps[k]);
      for (std::size_t m = 0; m < x.size(); ++m) x[m] -= alpha[k] * changes[k][m];
    }
    for (std::size_t m = 0; m < x.size(); ++m) x[m] /= std::max(diagonal[m], smallest_curvature);
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const double beta = dot(changes[k], x) / dot(changes[k], steps[k]);
      for (std::size_t m = 0; m < x.size(); ++m) x[m] += (alpha[k] - beta) * steps[k][m];
    }
    for (double& v : x) v = -v;
    if (dot(x, g) >= 0) {  // not a descent direction: the memory starts afresh
      steps.clear();
      changes.clear();
      for (std::size_t m = 0; m < x.size(); ++m) x[m] = -g[m] / std::max(diagonal[m], smallest_curvature);
    }
    // One common factor shortens the whole vector and keeps its direction: a largest element of
    // 0.5 scales everything by 0.4.
    const double longest = largest_element(x);
    if (longest > largest_rotation)
      for (double& v : x) v *= largest_rotation / longest;
    // Halving the step until the energy falls enough.
    double t = 1.0;
    std::vector<double> trial, trial_gradient;
    double trial_energy = 0;
    // Taken after the cap, since the decrease test must use the slope of the step really tried.
    const double slope = dot(x, g);
    for (int halving = 0; halving < 20; ++halving, t /= 2) {
      trial = energy.rotated(d.orbitals, x, t);
      trial_energy = energy.evaluate(trial, &trial_gradient);
      d.builds += 2;
      // Leaving by break skips the halving, so t is still the length of the accepted trial when
      // the step is recorded.
      if (trial_energy <= d.energy + sufficient_decrease * t * slope) break;
    }
    ++d.steps;
    std::vector<double> s_step(x.size()), y_change(x.size());
    for (std::size_t m = 0; m < x.size(); ++m) {
      s_step[m] = t * x[m];
      y_change[m] = trial_gradient[m] - g[m];
    }
    // A pair with no positive curvature along the step would spoil the positive definiteness of
    // the BFGS matrix, so it is not stored, though the move itself is still made.
    if (dot(s_step, y_change) > 1e-12 * dot(s_step, s_step)) {
      steps.push_back(std::move(s_step));
      changes.push_back(std::move(y_change));
      if (steps.size() > bfgs_memory) {
        steps.pop_front();
        changes.pop_front();
      }
    }
    // The move comes after the gradient change is formed, because that needs the old g.
    d.orbitals = std::move(trial);
    d.energy = trial_energy;
    g = std::move(trial_gradient);
  }
  // Reached when the step allowance is used up; converged is set in leave_saddle alone, so it is
  // not set here.
  d.largest_gradient = largest_element(g);
  return d;
}

}  // namespace

// Starts at depth 0, so up to three saddles can be left in succession within the one step
// allowance.
Descent descend(const HighSpinEnergy& energy, std::span<const double> start, double gradient_limit,
                int max_steps) {
  return descend_from(energy, start, gradient_limit, max_steps, 0);
}

// Tries each open orbital against the nearest core and virtual ones. With two open orbitals, a
// reach of 3 and enough orbitals on both sides, that is 2 x (3 + 3) = 12 starts. If none
// qualifies, orbitals stays empty and lowered_energy equals energy.
OccupationSearch search_occupations(const HighSpinEnergy& energy, std::span<const double> C,
                                    const SearchSettings& settings) {
  const HighSpinProblem& p = energy.problem();
  const int n = p.nbf, occupied = p.core + p.open;
  OccupationSearch search;
  search.energy = search.lowered_energy = energy.evaluate(C, nullptr);
  const std::vector<double> e = energy.orbital_energies(C);
  search.builds += 4;
  // Core orbitals from the highest down, virtual ones from the lowest up.
  std::vector<int> core(to_size(p.core)), virtuals(to_size(n - occupied));
  std::iota(core.begin(), core.end(), 0);
  std::iota(virtuals.begin(), virtuals.end(), occupied);
  std::sort(core.begin(), core.end(), [&](int a, int b) { return e[to_size(a)] > e[to_size(b)]; });
  std::sort(virtuals.begin(), virtuals.end(), [&](int a, int b) { return e[to_size(a)] < e[to_size(b)]; });
  // The reach is cut to the orbitals that exist, so a small core or virtual space just gives fewer
  // partners.
  std::vector<int> partners(core.begin(), core.begin() + std::min<std::ptrdiff_t>(settings.reach, p.core));
  partners.insert(partners.end(), virtuals.begin(),
                  virtuals.begin() + std::min<std::ptrdiff_t>(settings.reach, n - occupied));
  for (int open = p.core; open < occupied; ++open)
    for (const int other : partners) {
      std::vector<double> start(C.begin(), C.end());
      // Occupation follows column position, so swapping two columns changes the state: a core
      // partner becomes singly occupied and the open orbital doubly, while a virtual partner takes
      // over the open electron.
      std::swap_ranges(start.begin() + std::ptrdiff_t{n} * open,
                       start.begin() + std::ptrdiff_t{n} * (open + 1),
                       start.begin() + std::ptrdiff_t{n} * other);
      // Screening only: the descent stops short and steps off no saddle.
      const Descent d =
          descend_from(energy, start, settings.screening_gradient, settings.screening_steps, saddle_depth);
      ++search.starts;
      search.builds += d.builds;
      // The first find must beat the reference by more than lower_by; later ones need just beat
      // the best so far. With lower_by = 0.001 and a reference of -100, -100.0005 is refused,
      // -100.002 taken, and then -100.0021 replaces it.
      if (d.energy < search.lowered_energy - (search.orbitals.empty() ? settings.lower_by : 0.0)) {
        search.lowered_energy = d.energy;
        search.orbitals = d.orbitals;
        search.exchanged = {open, other};
      }
    }
  return search;
}

}  // namespace torvex::standin
