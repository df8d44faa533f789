#include "standin/angular_rules.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

namespace torvex::standin {
namespace {

using Direction = std::array<double, 3>;

// The distinct images of (u, v, w) under the 6 permutations and 8 sign changes of the axes.
std::vector<Direction> orbit(const Direction& generator) {
  static constexpr std::array<std::array<std::size_t, 3>, 6> permutations{
      {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
  std::vector<Direction> points;
  for (const auto& p : permutations)
    for (int signs = 0; signs < 8; ++signs) {
      Direction d{};
      for (std::size_t k = 0; k < 3; ++k) d[k] = ((signs >> k) & 1 ? -1 : 1) * generator[p[k]];
      const bool seen = std::any_of(points.begin(), points.end(), [&](const Direction& e) {
        return std::abs(e[0] - d[0]) + std::abs(e[1] - d[1]) + std::abs(e[2] - d[2]) < 1e-12;
      });
      if (!seen) points.push_back(d);
    }
  return points;
}

// The unknowns of a rule in one vector: the weights of the vertices, the edges (when present) and
// the corners, then (w, l) per diagonal orbit, (w, p) per planar orbit, (w, r, s) per general one.
struct Layout {
  bool edges = false;
  std::size_t diagonal = 0, planar = 0, general = 0;

  std::size_t fixed() const { return edges ? 3 : 2; }
  std::size_t orbits() const { return fixed() + diagonal + planar + general; }
  std::size_t size() const { return fixed() + 2 * diagonal + 2 * planar + 3 * general; }

  // The first unknown of orbit o (its weight; its positions follow).
  std::size_t first_unknown(std::size_t o) const {
    if (o <= fixed()) return o;
    std::size_t k = fixed(), rest = o - fixed();
    const std::size_t d = std::min(rest, diagonal);
    k += 2 * d;
    rest -= d;
    const std::size_t p = std::min(rest, planar);
    return k + 2 * p + 3 * (rest - p);
  }

  // The orbit that unknown j belongs to.
  std::size_t orbit_of(std::size_t j) const {
    std::size_t o = 0;
    while (o + 1 < orbits() && first_unknown(o + 1) <= j) ++o;
    return o;
  }

  // The generator of orbit o for the unknowns x; none when the orbit is off its range.
  std::optional<Direction> generator(std::size_t o, std::span<const double> x) const {
    if (o == 0) return Direction{1, 0, 0};
    if (edges && o == 1) return Direction{0, std::numbers::sqrt2 / 2, std::numbers::sqrt2 / 2};
    if (o < fixed())
      return Direction{std::numbers::inv_sqrt3, std::numbers::inv_sqrt3, std::numbers::inv_sqrt3};
    const std::size_t k = first_unknown(o);
    const std::size_t kind = o - fixed();
    if (kind < diagonal) {
      const double l = x[k + 1], m2 = 1 - 2 * l * l;
      if (l <= 0 || m2 <= 0) return std::nullopt;
      return Direction{l, l, std::sqrt(m2)};
    }
    if (kind < diagonal + planar) {
      const double p = x[k + 1], q2 = 1 - p * p;
      if (p <= 0 || q2 <= 0) return std::nullopt;
      return Direction{p, std::sqrt(q2), 0};
    }
    const double r = x[k + 1], s = x[k + 2], t2 = 1 - r * r - s * s;
    if (r <= 0 || s <= 0 || t2 <= 0) return std::nullopt;
    return Direction{r, s, std::sqrt(t2)};
  }
};

// The moment equations of a degree: the even monomials x^2a y^2b z^2c, a >= b >= c, and their
// integrals over the sphere, 2 Gamma(a + 1/2) Gamma(b + 1/2) Gamma(c + 1/2) / Gamma(a + b + c + 3/2).
struct Moments {
  int half_degree = 0;
  std::vector<std::array<int, 3>> powers;
  std::vector<double> exact;

  explicit Moments(int degree) : half_degree(degree / 2) {
    for (int n = 0; 2 * n <= degree; ++n)
      for (int a = n; a >= 0; --a)
        for (int b = std::min(a, n - a); b >= 0; --b) {
          const int c = n - a - b;
          if (c < 0 || c > b) continue;
          powers.push_back({a, b, c});
          exact.push_back(2 * std::tgamma(a + 0.5) * std::tgamma(b + 0.5) * std::tgamma(c + 0.5) /
                          std::tgamma(a + b + c + 1.5));
        }
  }

  // sum over the orbit of g of x^2a y^2b z^2c, for every equation; each point's powers
  // (x^2)^n, n <= degree / 2, taken once.
  std::vector<double> orbit_sums(const Direction& g) const {
    const std::vector<Direction> points = orbit(g);
    const auto columns = static_cast<std::size_t>(half_degree) + 1;
    std::vector<double> sums(powers.size(), 0.0), table(3 * columns);
    for (const Direction& d : points) {
      for (std::size_t axis = 0; axis < 3; ++axis)
        for (std::size_t n = 0; n < columns; ++n)
          table[axis * columns + n] = std::pow(d[axis] * d[axis], static_cast<int>(n));
      for (std::size_t e = 0; e < powers.size(); ++e)
        sums[e] += table[static_cast<std::size_t>(powers[e][0])] *
                   table[columns + static_cast<std::size_t>(powers[e][1])] *
                   table[2 * columns + static_cast<std::size_t>(powers[e][2])];
    }
    return sums;
  }
};

// A rule's unknowns with what the misses need of them: each orbit's weight and monomial sums.
struct Evaluation {
  std::vector<double> weights;
  std::vector<std::vector<double>> sums;  // per orbit, per equation

  // The relative misses sum_o w_o S_oe / exact_e - 1 of every equation.
  std::vector<double> misses(const Moments& moments) const {
    std::vector<double> miss(moments.powers.size(), 0.0);
    for (std::size_t o = 0; o < sums.size(); ++o)
      for (std::size_t e = 0; e < miss.size(); ++e) miss[e] += weights[o] * sums[o][e];
    for (std::size_t e = 0; e < miss.size(); ++e) miss[e] = miss[e] / moments.exact[e] - 1;
    return miss;
  }
};

// The evaluation of the unknowns x; none when an orbit is off its range.
std::optional<Evaluation> evaluate(const Layout& layout, const Moments& moments, std::span<const double> x) {
  Evaluation at;
  for (std::size_t o = 0; o < layout.orbits(); ++o) {
    const std::optional<Direction> g = layout.generator(o, x);
    if (!g) return std::nullopt;
    at.weights.push_back(x[layout.first_unknown(o)]);
    at.sums.push_back(moments.orbit_sums(*g));
  }
  return at;
}

// The evaluation of x after unknown j of `base`'s unknowns moved: only its own orbit changes.
std::optional<Evaluation> evaluate_moved(const Evaluation& base, const Layout& layout, const Moments& moments,
                                         std::span<const double> x, std::size_t j) {
  Evaluation at = base;
  const std::size_t o = layout.orbit_of(j);
  at.weights[o] = x[layout.first_unknown(o)];
  if (j == layout.first_unknown(o)) return at;
  const std::optional<Direction> g = layout.generator(o, x);
  if (!g) return std::nullopt;
  at.sums[o] = moments.orbit_sums(*g);
  return at;
}

double squared_norm(std::span<const double> v) {
  double sum = 0;
  for (double value : v) sum += value * value;
  return sum;
}

// Solves the n x n system A x = b (row-major) by elimination with partial pivoting; false when
// singular.
bool solve_linear(std::vector<double> A, std::vector<double> b, std::vector<double>& x) {
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t pivot = i;
    for (std::size_t k = i + 1; k < n; ++k)
      if (std::abs(A[k * n + i]) > std::abs(A[pivot * n + i])) pivot = k;
    if (A[pivot * n + i] == 0) return false;
    for (std::size_t j = 0; j < n; ++j) std::swap(A[i * n + j], A[pivot * n + j]);
    std::swap(b[i], b[pivot]);
    for (std::size_t k = i + 1; k < n; ++k) {
      const double f = A[k * n + i] / A[i * n + i];
      for (std::size_t j = i; j < n; ++j) A[k * n + j] -= f * A[i * n + j];
      b[k] -= f * b[i];
    }
  }
  x.assign(n, 0.0);
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t j = i + 1; j < n; ++j) s -= A[i * n + j] * x[j];
    x[i] = s / A[i * n + i];
  }
  return true;
}

// The least-squares solution of J dx = -r (J rows by column count n, row-major), damped by
// (1 + damping) on the diagonal of the normal matrix.
bool least_squares_step(const std::vector<double>& J, std::span<const double> r, std::size_t n,
                        double damping, std::vector<double>& step) {
  const std::size_t m = r.size();
  std::vector<double> normal(n * n, 0.0), rhs(n, 0.0);
  for (std::size_t e = 0; e < m; ++e)
    for (std::size_t i = 0; i < n; ++i) {
      rhs[i] -= J[e * n + i] * r[e];
      for (std::size_t j = 0; j < n; ++j) normal[i * n + j] += J[e * n + i] * J[e * n + j];
    }
  for (std::size_t i = 0; i < n; ++i) normal[i * n + i] *= 1 + damping;
  return solve_linear(std::move(normal), std::move(rhs), step);
}

[[noreturn]] void unsolved(int degree, const std::string& why) {
  throw std::runtime_error("octahedral rule of degree " + std::to_string(degree) + ": " + why);
}

// Starting orbits of the rules, found by Levenberg-Marquardt from random starts on the same
// equations and kept to a few digits; each orbit count makes as many unknowns as there are
// invariant harmonics of even degree up to the rule's.
const std::vector<OctahedralOrbits>& octahedral_starts() {
  static const std::vector<OctahedralOrbits> starts{
      {.degree = 5},
      {.degree = 7, .edges = true},
      {.degree = 9, .planar = {0.888074}},
      {.degree = 11, .edges = true, .diagonal = {0.301511}},
      {.degree = 15, .diagonal = {0.694354, 0.369603}, .planar = {0.374243}},
      {.degree = 17, .diagonal = {0.395689, 0.690421, 0.185116}, .planar = {0.878159}},
      {.degree = 19,
       .edges = true,
       .diagonal = {0.676441, 0.417496, 0.157468},
       .general = {{0.140355, 0.882270}}},
      {.degree = 21,
       .edges = true,
       .diagonal = {0.674360, 0.255125, 0.431891},
       .planar = {0.261393},
       .general = {{0.854416, 0.144663}}},
      {.degree = 23,
       .edges = true,
       .diagonal = {0.129934, 0.289247, 0.671297, 0.444693},
       .planar = {0.345770},
       .general = {{0.525119, 0.836036}}},
  };
  return starts;
}

}  // namespace

AngularRule solve_octahedral_rule(const OctahedralOrbits& start) {
  const Moments moments(start.degree);
  const Layout layout{start.edges, start.diagonal.size(), start.planar.size(), start.general.size()};
  const std::size_t n = layout.size();

  // The positions as given, every weight 1, then the weights by linear least squares: the misses
  // are linear in the weights, so one undamped step from any weights gives them.
  std::vector<double> x;
  for (std::size_t k = 0; k < layout.fixed(); ++k) x.push_back(1);
  for (double l : start.diagonal) x.insert(x.end(), {1, l});
  for (double p : start.planar) x.insert(x.end(), {1, p});
  for (const auto& [r, s] : start.general) x.insert(x.end(), {1, r, s});

  // Gauss-Newton on the misses with a forward-difference Jacobian, damped while a step fails. A
  // column of the Jacobian moves one unknown, so only its orbit's sums are taken again.
  std::optional<Evaluation> current = evaluate(layout, moments, x);
  if (!current) unsolved(start.degree, "a starting orbit is off its range");
  std::vector<double> miss = current->misses(moments);
  double damping = 0;
  std::vector<double> J(miss.size() * n), step;
  for (int iteration = 0; iteration < 100 && squared_norm(miss) > 1e-30; ++iteration) {
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<double> moved = x;
      const double h = 1e-7 * std::max(1.0, std::abs(x[j]));
      moved[j] += h;
      const std::optional<Evaluation> shifted = evaluate_moved(*current, layout, moments, moved, j);
      if (!shifted) unsolved(start.degree, "an orbit reached the end of its range");
      const std::vector<double> shifted_miss = shifted->misses(moments);
      for (std::size_t e = 0; e < miss.size(); ++e) J[e * n + j] = (shifted_miss[e] - miss[e]) / h;
    }
    bool improved = false;
    for (int attempt = 0; attempt < 20 && !improved; ++attempt) {
      if (least_squares_step(J, miss, n, damping, step)) {
        std::vector<double> next = x;
        for (std::size_t j = 0; j < n; ++j) next[j] += step[j];
        std::optional<Evaluation> next_at = evaluate(layout, moments, next);
        const std::vector<double> next_miss = next_at ? next_at->misses(moments) : std::vector<double>{};
        if (!next_miss.empty() && squared_norm(next_miss) < squared_norm(miss)) {
          x = std::move(next);
          current = std::move(next_at);
          miss = next_miss;
          damping /= 10;
          improved = true;
          continue;
        }
      }
      damping = damping == 0 ? 1e-6 : 10 * damping;
    }
    if (!improved) break;
  }
  if (std::sqrt(squared_norm(miss)) > 1e-14) unsolved(start.degree, "the moment equations are not met");

  AngularRule rule;
  rule.degree = start.degree;
  for (std::size_t o = 0; o < layout.orbits(); ++o) {
    const double weight = current->weights[o];
    if (weight <= 0) unsolved(start.degree, "a weight is not positive");
    for (const Direction& d : orbit(*layout.generator(o, x))) {
      rule.directions.push_back(d);
      rule.weights.push_back(weight);
    }
  }
  return rule;
}

std::span<const int> octahedral_degrees() {
  static const std::vector<int> degrees = [] {
    std::vector<int> list;
    for (const OctahedralOrbits& start : octahedral_starts()) list.push_back(start.degree);
    return list;
  }();
  return degrees;
}

AngularRule product_rule(int degree) {
  AngularRule rule;
  rule.degree = degree;
  const int polar = (degree + 2) / 2, azimuths = degree + 1;
  const double azimuth_weight = 2 * std::numbers::pi / azimuths;
  // Gauss-Legendre nodes in cos(theta) by Newton steps from Tricomi's first guess.
  for (int i = 0; i < polar; ++i) {
    double x = std::cos(std::numbers::pi * (i + 0.75) / (polar + 0.5));
    double derivative = 1;
    for (int step = 0; step < 100; ++step) {
      double p0 = 1, p1 = x;
      for (int k = 2; k <= polar; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = polar * (x * p1 - p0) / (x * x - 1);
      const double change = p1 / derivative;
      x -= change;
      if (std::abs(change) < 1e-15) break;
    }
    const double polar_weight = 2 / ((1 - x * x) * derivative * derivative);
    const double sine = std::sqrt(std::max(0.0, 1 - x * x));
    for (int k = 0; k < azimuths; ++k) {
      const double phi = 2 * std::numbers::pi * (k + 0.5) / azimuths;
      rule.directions.push_back({sine * std::cos(phi), sine * std::sin(phi), x});
      rule.weights.push_back(polar_weight * azimuth_weight);
    }
  }
  return rule;
}

const AngularRule& angular_rule(int degree) {
  static std::mutex guard;
  static std::map<int, AngularRule> rules;
  const std::scoped_lock lock(guard);
  const std::span<const int> degrees = octahedral_degrees();
  const auto octahedral = std::lower_bound(degrees.begin(), degrees.end(), degree);
  const int chosen = octahedral == degrees.end() ? degree : *octahedral;
  const auto found = rules.find(chosen);
  if (found != rules.end()) return found->second;
  AngularRule rule = octahedral == degrees.end()
                         ? product_rule(chosen)
                         : solve_octahedral_rule(
                               octahedral_starts()[static_cast<std::size_t>(octahedral - degrees.begin())]);
  return rules.emplace(chosen, std::move(rule)).first->second;
}

}  // namespace torvex::standin
