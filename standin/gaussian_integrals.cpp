/*
 * Computes integrals over contracted Cartesian Gaussians by expanding products of primitives in
 * Hermite functions. HermiteAxis gives the expansion along one axis, boys_function feeds
 * HermiteCoulomb, and the matrix and repulsion code joins the two. A job's tables are first turned
 * into a GaussianBasis, from which one_electron builds symmetric matrices and ElectronRepulsion a
 * packed list of two-electron integrals. ShellQuartets instead prepares the shell pairs once and
 * computes blocks, or contracted derivatives, on request; its methods share one scratch area.
 * Throughout, matrices and blocks are column-major with the first index fastest.
 */
#include "standin/gaussian_integrals.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "standin/cartesian_tables.hpp"
#include "state/fixed_table.hpp"

namespace torvex::standin {
namespace {

// The number of power triples that add up to l: 1 for l = 0, 3 for l = 1, and 3 * 4 / 2 = 6 for l
// = 2.
int cartesian_count_of(int l) {
  return (l + 1) * (l + 2) / 2;
}

// Hermite expansion coefficients of one axis: E(i, j, t) of x_A^i x_B^j exp(-a x_A^2 - b x_B^2)
// = sum_t E(i, j, t) Lambda_t, by the two-term recursions in i and j.
class HermiteAxis {
 public:
  // Fills the whole table at once, t fastest, then j, then i. Each (i, j) gets a row of la + lb +
  // 1 places, though only t = 0 .. i + j are written; the rest stay zero.
  HermiteAxis(int la, int lb, double a, double b, double A, double B)
      : la_(la), lb_(lb), t_(la + lb + 1), values_(to_size((la + 1) * (lb + 1) * (la + lb + 1)), 0.0) {
    double p = a + b, P = (a * A + b * B) / p;
    double PA = P - A, PB = P - B, half = 0.5 / p;
    // The Gaussian product factor sits in the first element and so scales all others through the
    // recursion. It is 1 when the centres coincide along this axis.
    at(0, 0, 0) = std::exp(-a * b / p * (A - B) * (A - B));
    for (int i = 0; i <= la; ++i)
      for (int j = 0; j <= lb; ++j) {
        if (i == 0 && j == 0) continue;
        // i is raised whenever it can be, and j only along i = 0. With i in the outer loop, the
        // element (i - 1, j) or (0, j - 1) is then already there: (2, 1) comes from (1, 1), and
        // (0, 2) from (0, 1).
        bool up_i = i > 0;
        int pi = up_i ? i - 1 : i, pj = up_i ? j : j - 1;
        double shift = up_i ? PA : PB;
        for (int t = 0; t <= i + j; ++t) {
          double v = shift * get(pi, pj, t);
          if (t > 0) v += half * get(pi, pj, t - 1);
          // For t = i + j the source row has no element t + 1; get returns zero there, so the
          // recursion needs no special case at its upper end.
          v += (t + 1) * get(pi, pj, t + 1);
          at(i, j, t) = v;
        }
      }
  }
  double get(int i, int j, int t) const {
    // Only t is checked. The caller must keep i and j within the la and lb of the constructor,
    // since a larger one would land in another element's row.
    if (t < 0 || t > i + j) return 0;
    return values_[to_size((i * (lb_ + 1) + j) * t_ + t)];
  }

 private:
  double& at(int i, int j, int t) { return values_[to_size((i * (lb_ + 1) + j) * t_ + t)]; }
  int la_, lb_, t_;
  std::vector<double> values_;
};

// Hermite Coulomb integrals R_tuv(p, PC) for t + u + v <= L, from R^n_000 = (-2p)^n F_n(p PC^2)
// by the recursion R^n_{t+1,u,v} = t R^{n+1}_{t-1,u,v} + X_PC R^{n+1}_{t,u,v}.
class HermiteCoulomb {
 public:
  // Fills a triangular part of a four-index array: order n holds t + u + v <= L - n, and order 0
  // is the result. The position of an element depends on d = L + 1, so the next call overwrites
  // these results and lays them out anew. Results must be used, or copied, before then.
  void compute(int L, double p, const std::array<double, 3>& PC) {
    L_ = L;
    d_ = L + 1;
    // Every element the recursion reads it has written before, so the work array is only grown.
    if (work_.size() < to_size(d_ * d_ * d_ * d_)) work_.resize(to_size(d_ * d_ * d_ * d_));
    F_.resize(to_size(L + 1));
    double T = p * (PC[0] * PC[0] + PC[1] * PC[1] + PC[2] * PC[2]);
    boys_function(T, F_);
    double factor = 1;
    for (int n = 0; n <= L; ++n) {
      // Puts in the starting values R^n_000 for every order, which is why the recursion below
      // passes over t + u + v = 0.
      work_[index(n, 0, 0, 0)] = factor * F_[to_size(n)];
      factor *= -2 * p;
    }
    // Order n reads only order n + 1, so the orders run downwards from L - 1. For L = 0 the loop
    // does not run and R_000 is already final.
    for (int n = L - 1; n >= 0; --n)
      for (int t = 0; t <= L - n; ++t)
        for (int u = 0; u <= L - n - t; ++u)
          for (int v = 0; v <= L - n - t - u; ++v) {
            if (t + u + v == 0) continue;
            double r = 0;
            // Lowers t while it is positive, then u, then v. For example R^0_200 = X_PC R^1_100 +
            // 1 * R^1_000, and the second term drops out for t = 1, where its index would be
            // negative.
            if (t > 0) {
              r = PC[0] * work_[index(n + 1, t - 1, u, v)];
              if (t > 1) r += (t - 1) * work_[index(n + 1, t - 2, u, v)];
            } else if (u > 0) {
              r = PC[1] * work_[index(n + 1, t, u - 1, v)];
              if (u > 1) r += (u - 1) * work_[index(n + 1, t, u - 2, v)];
            } else {
              r = PC[2] * work_[index(n + 1, t, u, v - 1)];
              if (v > 1) r += (v - 1) * work_[index(n + 1, t, u, v - 2)];
            }
            work_[index(n, t, u, v)] = r;
          }
  }
  // Meant for t + u + v <= L of the latest compute; the index itself is not checked.
  double operator()(int t, int u, int v) const { return work_[index(0, t, u, v)]; }
  /// R_tuv at the flat position (t d + u) d + v of order 0, d = L + 1.
  double at(std::size_t flat) const { return work_[flat]; }

 private:
  std::size_t index(int n, int t, int u, int v) const { return to_size(((n * d_ + t) * d_ + u) * d_ + v); }
  int L_ = 0, d_ = 1;
  std::vector<double> work_;
  std::vector<double> F_;
};

struct Component {
  Powers powers;
  double norm;
};

// Pairs each power triple with its normalisation in the order of cartesian_components. That order
// fixes the places of the functions inside a shell, here and in every block and matrix built from
// it.
std::vector<Component> components_of(int l) {
  std::vector<Component> list;
  for (const Powers& p : cartesian_components(l)) list.push_back({p, component_norm(p)});
  return list;
}

// The Hermite functions (t, u, v) with t + u + v <= L.
std::vector<Powers> hermite_set(int L) {
  // Gives (L + 1)(L + 2)(L + 3) / 6 triples, with v running fastest. For L = 1 they are (0,0,0),
  // (0,0,1), (0,1,0), (1,0,0), so a lower L is not a prefix of a higher one; code that needs that
  // takes hermite_by_degree.
  std::vector<Powers> set;
  for (int t = 0; t <= L; ++t)
    for (int u = 0; u <= L - t; ++u)
      for (int v = 0; v <= L - t - u; ++v) set.push_back({t, u, v});
  return set;
}

// The product of two primitives of shells A and B, expanded over Hermite functions: E(ab, h).
struct PrimitivePair {
  double p = 0;
  std::array<double, 3> P{};
  std::vector<double> E;  // component pair ab (a fastest) by Hermite function h
};

struct ShellPair {
  int a = 0, b = 0;  // shell indices
  int L = 0;
  std::vector<Powers> hermite;
  std::vector<PrimitivePair> primitives;
};

// Tabulates everything about a shell pair that does not depend on the other pair of a quartet, so
// that the repulsion loops need no further work on exponents or norms. A pair with 3 and 2
// primitives gives 6 entries in primitives.
ShellPair make_pair(const GaussianBasis& basis, int ia, int ib) {
  const GaussianShell &A = basis.shells[to_size(ia)], &B = basis.shells[to_size(ib)];
  ShellPair pair{ia, ib, A.l + B.l, hermite_set(A.l + B.l), {}};
  auto ca = components_of(A.l), cb = components_of(B.l);
  for (std::size_t i = 0; i < A.exponents.size(); ++i)
    for (std::size_t j = 0; j < B.exponents.size(); ++j) {
      double a = A.exponents[i], b = B.exponents[j], p = a + b;
      PrimitivePair pp;
      pp.p = p;
      std::array<HermiteAxis, 3> axes = {HermiteAxis(A.l, B.l, a, b, A.centre[0], B.centre[0]),
                                         HermiteAxis(A.l, B.l, a, b, A.centre[1], B.centre[1]),
                                         HermiteAxis(A.l, B.l, a, b, A.centre[2], B.centre[2])};
      for (int d = 0; d < 3; ++d)
        pp.P[to_size(d)] = (a * A.centre[to_size(d)] + b * B.centre[to_size(d)]) / p;
      // Contraction coefficients and component norms go into E, so summing over primitive pairs
      // later gives contracted, normalised integrals without another factor.
      double c = A.coefficients[i] * B.coefficients[j];
      pp.E.assign(ca.size() * cb.size() * pair.hermite.size(), 0.0);
      for (std::size_t h = 0; h < pair.hermite.size(); ++h)
        for (std::size_t y = 0; y < cb.size(); ++y)
          for (std::size_t x = 0; x < ca.size(); ++x) {
            const Powers &pa = ca[x].powers, &pb = cb[y].powers, &ph = pair.hermite[h];
            double e = c * ca[x].norm * cb[y].norm;
            // An axis factor is zero once the Hermite index exceeds the summed powers on that
            // axis. Many elements of E therefore vanish, which the later loops use to skip work.
            for (std::size_t d = 0; d < 3; ++d) e *= axes[d].get(pa[d], pb[d], ph[d]);
            pp.E[x + ca.size() * (y + cb.size() * h)] = e;
          }
      pair.primitives.push_back(std::move(pp));
    }
  return pair;
}

// The elements <A_x| op |B_y> of one shell pair (x fastest), summed over its primitive pairs.
template <class Element>
std::vector<double> shell_pair_block(const GaussianShell& A, const GaussianShell& B, Element& element) {
  const auto ca = components_of(A.l), cb = components_of(B.l);
  std::vector<double> block(ca.size() * cb.size(), 0.0);
  // The element function must add to the block rather than assign, since the same block is handed
  // to it for every primitive pair.
  for (std::size_t i = 0; i < A.exponents.size(); ++i)
    for (std::size_t j = 0; j < B.exponents.size(); ++j)
      element(A, B, A.exponents[i], B.exponents[j], A.coefficients[i] * B.coefficients[j], ca, cb, block);
  return block;
}

// Visits every shell pair (a, b) with a >= b, and every pair of functions in it once for each
// matrix element of the symmetric pair.
template <class Element>
std::vector<double> one_electron(const GaussianBasis& basis, Element element) {
  int n = basis.nbf;
  std::vector<double> M(to_size(n * n), 0.0);
  for (std::size_t ia = 0; ia < basis.shells.size(); ++ia)
    for (std::size_t ib = 0; ib <= ia; ++ib) {
      const GaussianShell &A = basis.shells[ia], &B = basis.shells[ib];
      // One element object serves all shell pairs, so scratch that it captures is kept from one
      // pair to the next.
      const std::vector<double> block = shell_pair_block(A, B, element);
      const auto na = to_size(cartesian_count_of(A.l)), nb = to_size(cartesian_count_of(B.l));
      for (std::size_t y = 0; y < nb; ++y)
        for (std::size_t x = 0; x < na; ++x) {
          std::size_t r = to_size(A.first_function) + x, c = to_size(B.first_function) + y;
          // Writes both triangles from one block, which is right for a symmetric operator only.
          // When ia equals ib, the block already holds both orders of a function pair, and each
          // place is simply written twice.
          M[r + c * to_size(n)] = M[c + r * to_size(n)] = block[x + y * na];
        }
    }
  return M;
}

// The overlap of two primitive products, added into `block` (see shell_pair_block).
void add_primitive_overlap(const GaussianShell& A, const GaussianShell& B, double a, double b, double c,
                           const std::vector<Component>& ca, const std::vector<Component>& cb,
                           std::vector<double>& block) {
  std::array<HermiteAxis, 3> axes = {HermiteAxis(A.l, B.l, a, b, A.centre[0], B.centre[0]),
                                     HermiteAxis(A.l, B.l, a, b, A.centre[1], B.centre[1]),
                                     HermiteAxis(A.l, B.l, a, b, A.centre[2], B.centre[2])};
  // The three axes together give (pi / p)^(3/2). Only the Hermite function of index 0 has a
  // non-zero integral over all space, so the loop below needs just E(i, j, 0) on each axis.
  double scale = c * std::pow(std::numbers::pi / (a + b), 1.5);
  for (std::size_t y = 0; y < cb.size(); ++y)
    for (std::size_t x = 0; x < ca.size(); ++x) {
      double s = scale * ca[x].norm * cb[y].norm;
      for (std::size_t d = 0; d < 3; ++d) s *= axes[d].get(ca[x].powers[d], cb[y].powers[d], 0);
      block[x + y * ca.size()] += s;
    }
}

}  // namespace

namespace {

// F_m(T) by its series, T below 40.
double boys_series(int m, double T) {
  // Uses F_m(T) = exp(-T) sum_k (2T)^k / ((2m+1)(2m+3)...(2m+2k+1)). All terms are positive, so
  // nothing cancels. At T = 0 the second term is zero, the loop ends at once and the result is 1 /
  // (2m+1).
  double term = 1.0 / (2 * m + 1), sum = term;
  for (int k = 1; k < 1000; ++k) {
    term *= 2 * T / (2 * m + 2 * k + 1);
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return std::exp(-T) * sum;
}

// F_m(T0) from the series on the grid T0 = 0, 0.05, ..., 40, m = 0 .. orders - 1; between the
// points the Taylor series F_m(T) = sum_k F_(m+k)(T0) (T0 - T)^k / k! of seven terms (|T - T0| <=
// 0.025: the first term left out is below 1e-16 of F_m).
class BoysGrid {
 public:
  // The Taylor sum for order m reads orders m to m + terms - 1, so with 32 stored orders the grid
  // serves m up to 25. Raising terms lowers that limit, and boys_function takes the series above
  // it.
  static constexpr int orders = 32;
  static constexpr int terms = 7;
  static constexpr double step = 0.05;
  // Both ends of the range count: 40 / 0.05 + 1 = 801. step and points have to be changed
  // together.
  static constexpr int points = 801;

  BoysGrid() : values_(to_size(orders * points)) {
    for (int i = 0; i < points; ++i)
      for (int m = 0; m < orders; ++m) values_[to_size(m + orders * i)] = boys_series(m, i * step);
  }
  double operator()(int m, double T) const {
    // Rounds to the nearest point, for T >= 0. T = 1.03 gives 20.6 + 0.5, hence i = 21, T0 = 1.05
    // and delta = 0.02. A T just below 40 rounds to i = 800, the last point, so the argument must
    // stay under the limit that boys_function sets.
    const int i = static_cast<int>(T / step + 0.5);
    const double delta = i * step - T;
    // The orders of one grid point lie side by side, so f[k] is F_(m+k)(T0). As dF_m/dT =
    // -F_(m+1), the expansion runs in powers of T0 - T and needs no alternating sign.
    const double* f = values_.data() + orders * i + m;
    double sum = 0, power = 1;
    for (int k = 0; k < terms; ++k) {
      sum += f[k] * power;
      // Builds delta^k / k! step by step, so no factorials are needed.
      power *= delta / (k + 1);
    }
    return sum;
  }

 private:
  std::vector<double> values_;
};

}  // namespace

// Fills values with F_0(T) .. F_m(T), m being the size less one. One order is computed directly
// and the others follow by recursion, in the direction that keeps rounding errors from growing:
// downwards for small T, upwards for large T.
void boys_function(double T, std::span<double> values) {
  if (values.empty()) return;
  int m = static_cast<int>(values.size()) - 1;
  double e = std::exp(-T);
  if (T < 40) {
    // Built by the first call that comes here and then shared by all later ones; the language
    // makes this initialisation happen once even with several threads.
    static const BoysGrid grid;
    values[to_size(m)] = m + BoysGrid::terms <= BoysGrid::orders ? grid(m, T) : boys_series(m, T);
    // From F_(k-1) = (2T F_k + exp(-T)) / (2k - 1), a sum of positive terms. At T = 0 it gives
    // F_(k-1) = 1 / (2k - 1), as it should.
    for (int k = m; k > 0; --k) values[to_size(k - 1)] = (2 * T * values[to_size(k)] + e) / (2 * k - 1);
  } else {
    // The closed form of F_0 divides by T, which is at least 40 here. In the upward recursion
    // exp(-T) is then tiny, so the subtraction loses almost nothing, whereas for small T it would
    // cancel the leading digits.
    values[0] = 0.5 * std::sqrt(std::numbers::pi / T) * std::erf(std::sqrt(T));
    for (int k = 0; k < m; ++k) values[to_size(k + 1)] = ((2 * k + 1) * values[to_size(k)] - e) / (2 * T);
  }
}

// Turns the job's tables, whose indices start at 1, into a list of shells with zero-based function
// positions. Shells come atom by atom in table order, and centres are copied into each shell, so
// the result does not refer back to the job.
GaussianBasis basis_of_job(const JobState& job) {
  GaussianBasis basis;
  const auto& st = job.shell_table;
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    auto a = to_size(i);
    std::array<double, 3> centre{job.atom_geometry.xyz(a, 1), job.atom_geometry.xyz(a, 2),
                                 job.atom_geometry.xyz(a, 3)};
    for (int b = 1; b <= st.nsbl(a); ++b) {
      auto k = to_size(b);
      int first = st.icstr2(a, k), last = st.icend2(a, k);
      // Copies one run of primitives starting at from. Its length is that of first .. last
      // whatever from is, so the two parts of a split block have the same number of primitives.
      auto part = [&](int from, int l, int first_function) {
        GaussianShell shell;
        shell.centre = centre;
        shell.l = l;
        shell.first_function = first_function;
        for (int s = from; s <= from + (last - first); ++s) {
          shell.exponents.push_back(job.contraction_tables.z(to_size(s), a));
          shell.coefficients.push_back(job.basis_shell_data.rcoef(to_size(s), a));
        }
        basis.shells.push_back(std::move(shell));
      };
      int f = st.ifstrt(a, k) - 1;
      // A block of four functions becomes two shells, an l = 0 one at f and an l = 1 one at f + 1,
      // whose primitives start iskip2 places further on. Other blocks stay whole; the table stores
      // l + 1 for them, hence the - 1.
      if (st.nblkf(a, k) == 4) {
        part(first, 0, f);
        part(first + st.iskip2(a, k), 1, f + 1);
      } else {
        part(first, job.contraction_tables.l(to_size(first), a) - 1, f);
      }
    }
  }
  basis.nbf = job.sizes.nbf;
  return basis;
}

// The atoms come first, in job order, and the external charges after them. nuclear_repulsion
// relies on this to tell the two kinds apart by index.
std::vector<PointCharge> attracting_charges(const JobState& job) {
  std::vector<PointCharge> list;
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    auto a = to_size(i);
    list.push_back({{job.atom_geometry.xyz(a, 1), job.atom_geometry.xyz(a, 2), job.atom_geometry.xyz(a, 3)},
                    job.atom_geometry.charge(a)});
  }
  for (int k = 1; k <= job.point_charges.count; ++k) {
    auto c = to_size(k);
    // The x, y and z of one external charge lie 20000 places apart in a single flat table.
    list.push_back(
        {{job.point_charges.xyz(c), job.point_charges.xyz(c + 20000), job.point_charges.xyz(c + 40000)},
         job.point_charges.charge(c)});
  }
  return list;
}

double nuclear_repulsion(const JobState& job) {
  auto all = attracting_charges(job);
  auto natoms = to_size(job.sizes.natoms);
  double e = 0;
  // Only atoms are taken as the first partner. With two atoms (0, 1) and two external charges (2,
  // 3) the pairs are 01, 02, 03, 12 and 13; the pair 23 is left out, so the energy of the external
  // charges among themselves is not included.
  for (std::size_t i = 0; i < natoms; ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      double r = std::hypot(all[i].r[0] - all[j].r[0], all[i].r[1] - all[j].r[1], all[i].r[2] - all[j].r[2]);
      e += all[i].q * all[j].q / r;
    }
  return e;
}

std::vector<double> overlap_matrix(const GaussianBasis& basis) {
  return one_electron(basis, add_primitive_overlap);
}

// A rectangular matrix, rows.nbf by columns.nbf, over two bases that may differ in size. There is
// no symmetry to use, so all pairs of shells are visited.
std::vector<double> overlap_between(const GaussianBasis& rows, const GaussianBasis& columns) {
  const auto m = to_size(rows.nbf);
  std::vector<double> S(m * to_size(columns.nbf), 0.0);
  for (const GaussianShell& B : columns.shells)
    for (const GaussianShell& A : rows.shells) {
      // The column shell first, as overlap_matrix takes a later shell with an earlier one.
      const std::vector<double> block = shell_pair_block(B, A, add_primitive_overlap);
      const auto nb = to_size(cartesian_count_of(B.l)), na = to_size(cartesian_count_of(A.l));
      for (std::size_t x = 0; x < na; ++x)
        for (std::size_t y = 0; y < nb; ++y)
          S[to_size(A.first_function) + x + m * (to_size(B.first_function) + y)] = block[y + nb * x];
    }
  return S;
}

std::vector<double> kinetic_matrix(const GaussianBasis& basis) {
  // The second derivative acts on the function of B and raises its power by up to two, so the axes
  // are built for B.l + 2. Norms and coefficients remain those of the original components.
  return one_electron(basis, [](const GaussianShell& A, const GaussianShell& B, double a, double b, double c,
                                const std::vector<Component>& ca, const std::vector<Component>& cb,
                                std::vector<double>& block) {
    // -1/2 d^2/dx^2 on x_B^j: j(j-1) x^(j-2) - 2b(2j+1) x^j + 4b^2 x^(j+2).
    std::array<HermiteAxis, 3> axes = {HermiteAxis(A.l, B.l + 2, a, b, A.centre[0], B.centre[0]),
                                       HermiteAxis(A.l, B.l + 2, a, b, A.centre[1], B.centre[1]),
                                       HermiteAxis(A.l, B.l + 2, a, b, A.centre[2], B.centre[2])};
    // One factor sqrt(pi / p) goes into each axis integral, and a product of three of them carries
    // the full (pi / p)^(3/2).
    double root = std::sqrt(std::numbers::pi / (a + b));
    for (std::size_t y = 0; y < cb.size(); ++y)
      for (std::size_t x = 0; x < ca.size(); ++x) {
        std::array<double, 3> s{}, t{};
        for (std::size_t d = 0; d < 3; ++d) {
          int i = ca[x].powers[d], j = cb[y].powers[d];
          s[d] = root * axes[d].get(i, j, 0);
          double second = -2 * b * (2 * j + 1) * axes[d].get(i, j, 0) + 4 * b * b * axes[d].get(i, j + 2, 0);
          // The lowered term exists from j = 2 on; the guard also keeps a negative j away from
          // get. For j = 1 the sum is just -6b E(i, 1, 0) + 4b^2 E(i, 3, 0).
          if (j >= 2) second += j * (j - 1) * axes[d].get(i, j - 2, 0);
          t[d] = -0.5 * root * second;
        }
        // The operator is a sum over axes, so each term takes the kinetic integral on one axis and
        // plain overlaps on the other two.
        block[x + y * ca.size()] +=
            c * ca[x].norm * cb[y].norm * (t[0] * s[1] * s[2] + s[0] * t[1] * s[2] + s[0] * s[1] * t[2]);
      }
  });
}

std::vector<double> attraction_matrix(const GaussianBasis& basis, std::span<const PointCharge> charges) {
  // Captured by reference in the lambda, so its work arrays are reused over all shell pairs and
  // charges.
  HermiteCoulomb R;
  return one_electron(basis, [&](const GaussianShell& A, const GaussianShell& B, double a, double b, double c,
                                 const std::vector<Component>& ca, const std::vector<Component>& cb,
                                 std::vector<double>& block) {
    std::array<HermiteAxis, 3> axes = {HermiteAxis(A.l, B.l, a, b, A.centre[0], B.centre[0]),
                                       HermiteAxis(A.l, B.l, a, b, A.centre[1], B.centre[1]),
                                       HermiteAxis(A.l, B.l, a, b, A.centre[2], B.centre[2])};
    double p = a + b;
    std::array<double, 3> P{};
    for (std::size_t d = 0; d < 3; ++d) P[d] = (a * A.centre[d] + b * B.centre[d]) / p;
    int L = A.l + B.l;
    for (const PointCharge& C : charges) {
      // A centre without charge adds nothing, and leaving it out saves a full Hermite recursion.
      if (C.q == 0) continue;
      R.compute(L, p, {P[0] - C.r[0], P[1] - C.r[1], P[2] - C.r[2]});
      // The minus sign makes the energy of an electron near a positive charge negative; 2 pi / p
      // belongs to the Coulomb integral of a Hermite Gaussian with exponent p.
      double scale = -C.q * c * 2 * std::numbers::pi / p;
      for (std::size_t y = 0; y < cb.size(); ++y)
        for (std::size_t x = 0; x < ca.size(); ++x) {
          const Powers &pa = ca[x].powers, &pb = cb[y].powers;
          double sum = 0;
          for (int t = 0; t <= pa[0] + pb[0]; ++t) {
            double et = axes[0].get(pa[0], pb[0], t);
            for (int u = 0; u <= pa[1] + pb[1]; ++u) {
              double eu = et * axes[1].get(pa[1], pb[1], u);
              for (int v = 0; v <= pa[2] + pb[2]; ++v) sum += eu * axes[2].get(pa[2], pb[2], v) * R(t, u, v);
            }
          }
          block[x + y * ca.size()] += scale * ca[x].norm * cb[y].norm * sum;
        }
    }
  });
}

// Computes all integrals up front and stores one value for each set of index orders that are equal
// by symmetry. For 10 functions there are 55 pairs and 55 * 56 / 2 = 1540 values; the memory grows
// as the fourth power of nbf.
ElectronRepulsion::ElectronRepulsion(const GaussianBasis& basis) : nbf_(basis.nbf) {
  std::size_t pairs = to_size(nbf_) * to_size(nbf_ + 1) / 2;
  values_.assign(pairs * (pairs + 1) / 2, 0.0);
  std::vector<ShellPair> list;
  for (int a = 0; a < static_cast<int>(basis.shells.size()); ++a)
    for (int b = 0; b <= a; ++b) list.push_back(make_pair(basis, a, b));
  const double prefactor = 2 * std::pow(std::numbers::pi, 2.5);
  HermiteCoulomb R;
  std::vector<double> M, W, block;
  for (std::size_t x = 0; x < list.size(); ++x)
    for (std::size_t y = 0; y <= x; ++y) {
      const ShellPair &bra = list[x], &ket = list[y];
      const GaussianShell &A = basis.shells[to_size(bra.a)], &B = basis.shells[to_size(bra.b)];
      const GaussianShell &C = basis.shells[to_size(ket.a)], &D = basis.shells[to_size(ket.b)];
      std::size_t nab = to_size(cartesian_count_of(A.l) * cartesian_count_of(B.l));
      std::size_t ncd = to_size(cartesian_count_of(C.l) * cartesian_count_of(D.l));
      std::size_t h1 = bra.hermite.size(), h2 = ket.hermite.size();
      block.assign(nab * ncd, 0.0);
      M.resize(h1 * h2);
      W.resize(h1 * ncd);
      for (const PrimitivePair& pp : bra.primitives)
        for (const PrimitivePair& qq : ket.primitives) {
          double p = pp.p, q = qq.p, alpha = p * q / (p + q);
          // The repulsion of two Hermite Gaussians depends only on the distance of their centres
          // and the reduced exponent pq / (p + q). The degree must cover both sides, as indices of
          // bra and ket are added below.
          R.compute(bra.L + ket.L, alpha, {pp.P[0] - qq.P[0], pp.P[1] - qq.P[1], pp.P[2] - qq.P[2]});
          double scale = prefactor / (p * q * std::sqrt(p + q));
          for (std::size_t j = 0; j < h2; ++j) {
            const Powers& k = ket.hermite[j];
            // Derivatives with respect to the ket's centre are minus those with respect to P - Q,
            // so a ket function of odd degree changes the sign.
            double sign = (k[0] + k[1] + k[2]) % 2 == 0 ? scale : -scale;
            for (std::size_t i = 0; i < h1; ++i) {
              const Powers& h = bra.hermite[i];
              M[i + h1 * j] = sign * R(h[0] + k[0], h[1] + k[1], h[2] + k[2]);
            }
          }
          // W(h, cd) = sum_k M(h, k) E_cd(cd, k); block(ab, cd) += sum_h E_ab(ab, h) W(h, cd).
          std::fill(W.begin(), W.end(), 0.0);
          // Contracting the ket first and the bra second replaces one sum over h and k for each
          // element by two matrix products. W is cleared for each primitive quartet because it
          // accumulates.
          for (std::size_t j = 0; j < h2; ++j)
            for (std::size_t cd = 0; cd < ncd; ++cd) {
              double e = qq.E[cd + ncd * j];
              if (e == 0) continue;
              for (std::size_t i = 0; i < h1; ++i) W[i + h1 * cd] += M[i + h1 * j] * e;
            }
          for (std::size_t cd = 0; cd < ncd; ++cd)
            for (std::size_t i = 0; i < h1; ++i) {
              double w = W[i + h1 * cd];
              if (w == 0) continue;
              for (std::size_t ab = 0; ab < nab; ++ab) block[ab + nab * cd] += pp.E[ab + nab * i] * w;
            }
        }
      std::size_t na = to_size(cartesian_count_of(A.l)), nc = to_size(cartesian_count_of(C.l));
      for (std::size_t cd = 0; cd < ncd; ++cd)
        for (std::size_t ab = 0; ab < nab; ++ab) {
          // Splits the flat index with the first shell fastest: for na = 3, ab = 5 is component 2
          // of A and component 1 of B.
          int fa = A.first_function + static_cast<int>(ab % na),
              fb = B.first_function + static_cast<int>(ab / na);
          int fc = C.first_function + static_cast<int>(cd % nc),
              fd = D.first_function + static_cast<int>(cd / nc);
          values_[index(pair(fa, fb), pair(fc, fd))] = block[ab + nab * cd];
        }
    }
}

std::vector<double> ElectronRepulsion::closed_shell_g(std::span<const double> P) const {
  CoulombExchange jk = coulomb_exchange(P);
  for (std::size_t x = 0; x < jk.coulomb.size(); ++x) jk.coulomb[x] -= 0.5 * jk.exchange[x];
  // The explicit move is needed, since returning a member of a local object would otherwise copy
  // the matrix.
  return std::move(jk.coulomb);
}

// Forms J(a, b) = sum P(c, d) (ab|cd) and K(a, c) = sum P(b, d) (ab|cd) in one pass. The loops
// visit each distinct integral once, i >= j and k >= l with the pair kl not after ij; for n = 2
// these are 6 quartets instead of 16.
CoulombExchange ElectronRepulsion::coulomb_exchange(std::span<const double> P) const {
  const int n = nbf_;
  const auto N = to_size(n);
  std::vector<double> J(N * N, 0.0), K(N * N, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      for (int k = 0; k <= i; ++k)
        for (int l = 0; l <= (k == i ? j : k); ++l) {
          double v = (*this)(i, j, k, l);
          if (v == 0) continue;
          // Every distinct ordering of the quartet once.
          const std::array<std::array<int, 4>, 8> orders = {{{i, j, k, l},
                                                             {j, i, k, l},
                                                             {i, j, l, k},
                                                             {j, i, l, k},
                                                             {k, l, i, j},
                                                             {l, k, i, j},
                                                             {k, l, j, i},
                                                             {l, k, j, i}}};
          // With equal indices some of the eight orders coincide, and counting them again would
          // add the integral too often. (10|00) has four distinct orders and (11|11) a single one.
          // As all orders are written out, P need not be symmetric.
          for (std::size_t o = 0; o < 8; ++o) {
            bool seen = false;
            for (std::size_t e = 0; e < o && !seen; ++e) seen = orders[e] == orders[o];
            if (seen) continue;
            auto [a, b, c, d] = orders[o];
            J[to_size(a) + N * to_size(b)] += P[to_size(c) + N * to_size(d)] * v;
            K[to_size(a) + N * to_size(c)] += P[to_size(b) + N * to_size(d)] * v;
          }
        }
  return {n, std::move(J), std::move(K)};
}

namespace {

// The Hermite functions (t, u, v) with t + u + v <= L by rising degree, so that those of a lower
// L come first.
std::vector<Powers> hermite_by_degree(int L) {
  // For L = 1 the order is (0,0,0), (1,0,0), (0,1,0), (0,0,1). The prefix property lets
  // ShellQuartets keep one list for plain and raised expansions and cut it to length with
  // hermite_count.
  std::vector<Powers> set;
  for (int n = 0; n <= L; ++n)
    for (int t = n; t >= 0; --t)
      for (int u = n - t; u >= 0; --u) set.push_back({t, u, n - t - u});
  return set;
}

// The length of hermite_by_degree(L), and so also the position of the first function of degree L +
// 1: 4 for L = 1, 20 for L = 3.
std::size_t hermite_count(int L) {
  return to_size((L + 1) * (L + 2) * (L + 3) / 6);
}

// Primitive pairs whose contraction coefficients times Gaussian product factor fall below this are
// dropped when the shell pairs are built.
constexpr double pair_cutoff = 1e-15;

// sum_i x[i] y[i].
double dot_of(std::span<const double> x, std::span<const double> y) {
  double sum = 0;
  // The length is taken from x, so y must be at least as long.
  for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i];
  return sum;
}

}  // namespace

// The expansions of one shell pair: per primitive pair E(ab, h), and with derivatives dA_x(ab, h)
// and dB_x(ab, h) of the two centres, over the Hermite functions up to L (L + 1 with derivatives),
// ab = i + na j fastest.
struct ShellQuartets::Pair {
  struct Primitive {
    double p = 0;
    std::array<double, 3> P{};
    std::vector<double> e;
    // Left empty unless the object is built with derivatives. The first index is the Cartesian
    // direction.
    std::array<std::vector<double>, 3> da, db;
  };
  int a = 0, b = 0, L = 0;
  std::size_t na = 0, nab = 0;
  std::vector<Powers> hermite;
  std::vector<Primitive> primitives;
  // The square root of the largest |(ab|ab)| in the pair, filled in once all pairs exist.
  double bound = 0;
};

// Work arrays kept between calls to avoid allocating for each quartet. The const methods write to
// them, so one ShellQuartets object must not be used by two threads at a time.
struct ShellQuartets::Scratch {
  HermiteCoulomb R;
  std::vector<std::size_t> flat;  // R position of bra function h + ket function k
  std::vector<double> sign;       // (-1)^(degree of k) per ket function
  std::vector<double> m, w, z, zc;
  std::vector<double> v, vc;  // per ket primitive
  std::vector<double> swapped;

  /// The R position of bra function h + ket function k for the first nh and nk Hermite
  /// functions of each side, R over orders up to L, and the ket's signs.
  void place(const std::vector<Powers>& bra, std::size_t nh, const std::vector<Powers>& ket, std::size_t nk,
             int L) {
    // L must be the degree later passed to R.compute, because d sets the layout of R. With L = 2
    // and d = 3, h = (1,0,0) and k = (0,1,0) add to (1,1,0), at (1 * 3 + 1) * 3 + 0 = 12.
    const int d = L + 1;
    flat.resize(nh * nk);
    sign.resize(nk);
    for (std::size_t j = 0; j < nk; ++j) {
      const Powers& k = ket[j];
      sign[j] = (k[0] + k[1] + k[2]) % 2 == 0 ? 1.0 : -1.0;
      for (std::size_t i = 0; i < nh; ++i) {
        const Powers& h = bra[i];
        flat[i + nh * j] = to_size(((h[0] + k[0]) * d + h[1] + k[1]) * d + h[2] + k[2]);
      }
    }
  }
};

ShellQuartets::ShellQuartets(const GaussianBasis& basis, bool derivatives)
    : basis_(basis), scratch_(std::make_unique<Scratch>()) {
  // Differentiating a Gaussian raises its power by one, so both the axis tables and the Hermite
  // list go one degree further when derivatives are wanted.
  const int raise = derivatives ? 1 : 0;
  for (int ia = 0; ia < static_cast<int>(basis.shells.size()); ++ia)
    for (int ib = 0; ib <= ia; ++ib) {
      const GaussianShell &A = basis.shells[to_size(ia)], &B = basis.shells[to_size(ib)];
      const auto ca = components_of(A.l), cb = components_of(B.l);
      Pair pair;
      pair.a = ia;
      pair.b = ib;
      pair.L = A.l + B.l;
      pair.na = ca.size();
      pair.nab = ca.size() * cb.size();
      pair.hermite = hermite_by_degree(pair.L + raise);
      const std::size_t nh = pair.hermite.size();
      for (std::size_t i = 0; i < A.exponents.size(); ++i)
        for (std::size_t j = 0; j < B.exponents.size(); ++j) {
          const double a = A.exponents[i], b = B.exponents[j], p = a + b;
          double r2 = 0;
          for (std::size_t d = 0; d < 3; ++d) r2 += (A.centre[d] - B.centre[d]) * (A.centre[d] - B.centre[d]);
          const double c = A.coefficients[i] * B.coefficients[j];
          // A pair of distant shells may lose all its primitives here. It still keeps its place in
          // the list; its integrals come out as zero and so does its bound.
          if (std::abs(c) * std::exp(-a * b / p * r2) < pair_cutoff) continue;
          Pair::Primitive pp;
          pp.p = p;
          for (std::size_t d = 0; d < 3; ++d) pp.P[d] = (a * A.centre[d] + b * B.centre[d]) / p;
          const std::array<HermiteAxis, 3> axes = {
              HermiteAxis(A.l + raise, B.l + raise, a, b, A.centre[0], B.centre[0]),
              HermiteAxis(A.l + raise, B.l + raise, a, b, A.centre[1], B.centre[1]),
              HermiteAxis(A.l + raise, B.l + raise, a, b, A.centre[2], B.centre[2])};
          pp.e.assign(pair.nab * nh, 0.0);
          if (derivatives)
            for (std::size_t x = 0; x < 3; ++x) {
              pp.da[x].assign(pair.nab * nh, 0.0);
              pp.db[x].assign(pair.nab * nh, 0.0);
            }
          for (std::size_t h = 0; h < nh; ++h)
            for (std::size_t y = 0; y < cb.size(); ++y)
              for (std::size_t x = 0; x < ca.size(); ++x) {
                const Powers &pa = ca[x].powers, &pb = cb[y].powers, &ph = pair.hermite[h];
                const double factor = c * ca[x].norm * cb[y].norm;
                std::array<double, 3> plain{}, by_a{}, by_b{};
                for (std::size_t d = 0; d < 3; ++d) {
                  plain[d] = axes[d].get(pa[d], pb[d], ph[d]);
                  if (!derivatives) continue;  // the raised terms lie beyond a table built without raise
                  // Moving the centre A changes x_A^i exp(-a x_A^2) into 2a x_A^(i+1) - i
                  // x_A^(i-1), times the same exponential. For i = 1 this is 2a E(2, j, t) - E(0,
                  // j, t), and for i = 0 the second term is absent.
                  by_a[d] = 2 * a * axes[d].get(pa[d] + 1, pb[d], ph[d]) -
                            (pa[d] > 0 ? pa[d] * axes[d].get(pa[d] - 1, pb[d], ph[d]) : 0.0);
                  by_b[d] = 2 * b * axes[d].get(pa[d], pb[d] + 1, ph[d]) -
                            (pb[d] > 0 ? pb[d] * axes[d].get(pa[d], pb[d] - 1, ph[d]) : 0.0);
                }
                const std::size_t at = x + ca.size() * y + pair.nab * h;
                pp.e[at] = factor * plain[0] * plain[1] * plain[2];
                if (!derivatives) continue;
                // The derivative along d replaces the factor of that axis and keeps the plain
                // factors of the other two.
                for (std::size_t d = 0; d < 3; ++d) {
                  double fa = factor * by_a[d], fb = factor * by_b[d];
                  for (std::size_t other = 0; other < 3; ++other)
                    if (other != d) {
                      fa *= plain[other];
                      fb *= plain[other];
                    }
                  pp.da[d][at] = fa;
                  pp.db[d][at] = fb;
                }
              }
          pair.primitives.push_back(std::move(pp));
        }
      pairs_.push_back(std::move(pair));
    }
  std::vector<double> block;
  // Has to follow the loop above, since integrals reads the finished pairs. Only the diagonal of
  // each pair's block with itself is used.
  for (std::size_t x = 0; x < pairs_.size(); ++x) {
    const std::size_t nab = pairs_[x].nab;
    block.assign(nab * nab, 0.0);
    integrals(x, x, block);
    double largest = 0;
    for (std::size_t ab = 0; ab < nab; ++ab) largest = std::max(largest, std::abs(block[ab + nab * ab]));
    // By the Schwarz inequality no integral of a quartet exceeds bound(bra) * bound(ket) in size,
    // so a caller can discard a quartet before computing it.
    pairs_[x].bound = std::sqrt(largest);
  }
}

// Defined here because Pair and Scratch are complete types only in this source, and destroying the
// members needs their definitions.
ShellQuartets::~ShellQuartets() = default;

std::size_t ShellQuartets::pair_count() const {
  return pairs_.size();
}

std::array<int, 2> ShellQuartets::shells(std::size_t pair) const {
  // The first shell is never below the second. Pair (a, b) stands at a (a + 1) / 2 + b in the
  // list, so (2, 1) is number 4.
  return {pairs_[pair].a, pairs_[pair].b};
}

double ShellQuartets::bound(std::size_t pair) const {
  return pairs_[pair].bound;
}

// Overwrites block with (ab|cd), ab fastest, whichever way round the work is done. The caller
// provides exactly nab * ncd places, as the swapped copy takes its size from block.
void ShellQuartets::integrals(std::size_t bra, std::size_t ket, std::span<double> block) const {
  // The contraction over the ket's components runs for every primitive quartet, that over the
  // bra's once a bra primitive: the pair of more components goes to the bra.
  if (pairs_[ket].nab <= pairs_[bra].nab) {
    oriented_integrals(bra, ket, block);
    return;
  }
  std::vector<double>& swapped = scratch_->swapped;
  swapped.resize(block.size());
  oriented_integrals(ket, bra, swapped);
  const std::size_t nab = pairs_[bra].nab, ncd = pairs_[ket].nab;
  // (ab|cd) = (cd|ab), so exchanging the sides is a plain transposition.
  for (std::size_t cd = 0; cd < ncd; ++cd)
    for (std::size_t ab = 0; ab < nab; ++ab) block[ab + nab * cd] = swapped[cd + ncd * ab];
}

void ShellQuartets::oriented_integrals(std::size_t bra, std::size_t ket, std::span<double> block) const {
  const Pair &B = pairs_[bra], &K = pairs_[ket];
  Scratch& s = *scratch_;
  // The counts come from the degree of the pair and not from the length of its Hermite list. With
  // derivatives the list is one degree longer, and its tail is not needed for plain integrals.
  const std::size_t nab = B.nab, ncd = K.nab, h1 = hermite_count(B.L), h2 = hermite_count(K.L);
  const int L = B.L + K.L;
  s.place(B.hermite, h1, K.hermite, h2, L);
  std::fill(block.begin(), block.end(), 0.0);
  s.m.resize(h1 * h2);
  s.w.resize(h1 * ncd);
  const double prefactor = 2 * std::pow(std::numbers::pi, 2.5);
  // W gathers all ket primitives before the bra expansion is applied. With three primitive pairs
  // on each side the ket step runs nine times and the bra step three times.
  for (const Pair::Primitive& pp : B.primitives) {
    // W(h, cd) = sum_q sum_k M_pq(h, k) E_q(cd, k); then block(ab, cd) += sum_h E_p(ab, h) W(h, cd).
    std::fill(s.w.begin(), s.w.end(), 0.0);
    for (const Pair::Primitive& qq : K.primitives) {
      const double p = pp.p, q = qq.p;
      s.R.compute(L, p * q / (p + q), {pp.P[0] - qq.P[0], pp.P[1] - qq.P[1], pp.P[2] - qq.P[2]});
      const double scale = prefactor / (p * q * std::sqrt(p + q));
      for (std::size_t j = 0; j < h2; ++j) {
        const double f = scale * s.sign[j];
        for (std::size_t i = 0; i < h1; ++i) s.m[i + h1 * j] = f * s.R.at(s.flat[i + h1 * j]);
      }
      for (std::size_t cd = 0; cd < ncd; ++cd)
        for (std::size_t j = 0; j < h2; ++j) {
          const double e = qq.e[cd + ncd * j];
          // Zero coefficients are frequent, since a component reaches only Hermite functions
          // within its own powers, and each one skipped saves a whole column.
          if (e == 0) continue;
          double* w = s.w.data() + h1 * cd;
          const double* m = s.m.data() + h1 * j;
          for (std::size_t i = 0; i < h1; ++i) w[i] += m[i] * e;
        }
    }
    for (std::size_t cd = 0; cd < ncd; ++cd)
      for (std::size_t i = 0; i < h1; ++i) {
        const double w = s.w[i + h1 * cd];
        if (w == 0) continue;
        double* out = block.data() + nab * cd;
        const double* e = pp.e.data() + nab * i;
        for (std::size_t ab = 0; ab < nab; ++ab) out[ab] += e[ab] * w;
      }
  }
}

// Contracts the derivative integrals with weights(ab, cd), laid out like the block of integrals,
// without ever storing them. Entries 0 to 3 of the result belong to the shells a and b of the bra,
// then a and b of the ket, each with three directions; integrals receives the weighted sum of the
// undifferentiated integrals.
ShellQuartets::Contracted ShellQuartets::derivatives(std::size_t bra, std::size_t ket,
                                                     std::span<const double> weights) const {
  const Pair &B = pairs_[bra], &K = pairs_[ket];
  Scratch& s = *scratch_;
  const std::size_t nab = B.nab, ncd = K.nab;
  const std::size_t hb = hermite_count(B.L), hb1 = hermite_count(B.L + 1);
  const std::size_t hk = hermite_count(K.L), hk1 = hermite_count(K.L + 1);
  // Without the raised expansions the Hermite lists are too short for the counts below, so the
  // call ends here before reading beyond them.
  if (B.hermite.size() < hb1 || K.hermite.size() < hk1)
    throw std::logic_error("ShellQuartets: built without derivatives");
  // One more than for plain integrals, as a single side is raised at a time. Elements with h and k
  // both at their raised degree would need L + 1; the two loops that use m leave them unread.
  const int L = B.L + K.L + 1;
  s.place(B.hermite, hb1, K.hermite, hk1, L);
  // The bra's derivatives come from Z(ab, h) = sum_q sum_k M_pq(h, k) V_q(ab, k) over the raised
  // bra, V_q(ab, k) = sum_cd W(ab, cd) E_q(cd, k); the ket's from Z'_q(cd, k) = sum_p sum_h
  // M_pq(h, k) U_p(cd, h) over the raised ket, U_p(cd, h) = sum_ab W(ab, cd) E_p(ab, h).
  const std::size_t nq = K.primitives.size();
  const std::size_t v_size = nab * hk, z_size = ncd * hk1;
  s.v.assign(nq * v_size, 0.0);
  s.vc.assign(nq * z_size, 0.0);
  // V_q does not depend on the bra primitive, so it is formed once for each ket primitive before
  // the main loop.
  for (std::size_t q = 0; q < nq; ++q) {
    const Pair::Primitive& qq = K.primitives[q];
    for (std::size_t k = 0; k < hk; ++k)
      for (std::size_t cd = 0; cd < ncd; ++cd) {
        const double e = qq.e[cd + ncd * k];
        if (e == 0) continue;
        const double* w = weights.data() + nab * cd;
        double* v = s.v.data() + q * v_size + nab * k;
        for (std::size_t ab = 0; ab < nab; ++ab) v[ab] += w[ab] * e;
      }
  }
  Contracted result;
  auto& force = result.derivatives;
  s.m.resize(hb1 * hk1);
  s.z.resize(nab * hb1);
  s.w.resize(ncd * hb);
  const double prefactor = 2 * std::pow(std::numbers::pi, 2.5);
  for (const Pair::Primitive& pp : B.primitives) {
    for (std::size_t h = 0; h < hb; ++h)
      for (std::size_t cd = 0; cd < ncd; ++cd) {
        const double* w = weights.data() + nab * cd;
        const double* e = pp.e.data() + nab * h;
        double sum = 0;
        for (std::size_t ab = 0; ab < nab; ++ab) sum += w[ab] * e[ab];
        // w holds U_p for the current bra primitive only, and is assigned anew for each one.
        s.w[cd + ncd * h] = sum;
      }
    // z is summed over ket primitives for one bra primitive and must start from zero each time. vc
    // is summed over bra primitives and was therefore cleared once, before the loop.
    std::fill(s.z.begin(), s.z.end(), 0.0);
    for (std::size_t q = 0; q < nq; ++q) {
      const Pair::Primitive& qq = K.primitives[q];
      const double p = pp.p, qe = qq.p;
      s.R.compute(L, p * qe / (p + qe), {pp.P[0] - qq.P[0], pp.P[1] - qq.P[1], pp.P[2] - qq.P[2]});
      const double scale = prefactor / (p * qe * std::sqrt(p + qe));
      for (std::size_t j = 0; j < hk1; ++j) {
        const double f = scale * s.sign[j];
        for (std::size_t i = 0; i < hb1; ++i) s.m[i + hb1 * j] = f * s.R.at(s.flat[i + hb1 * j]);
      }
      // Here the bra runs over its raised functions and the ket over its plain ones; the loop
      // after it does the reverse. Both take their elements from the same m, so one evaluation of
      // R serves all four centres.
      for (std::size_t k = 0; k < hk; ++k) {
        const double* v = s.v.data() + q * v_size + nab * k;
        for (std::size_t h = 0; h < hb1; ++h) {
          const double m = s.m[h + hb1 * k];
          double* z = s.z.data() + nab * h;
          for (std::size_t ab = 0; ab < nab; ++ab) z[ab] += m * v[ab];
        }
      }
      for (std::size_t k = 0; k < hk1; ++k) {
        double* z = s.vc.data() + q * z_size + ncd * k;
        for (std::size_t h = 0; h < hb; ++h) {
          const double m = s.m[h + hb1 * k];
          const double* u = s.w.data() + ncd * h;
          for (std::size_t cd = 0; cd < ncd; ++cd) z[cd] += m * u[cd];
        }
      }
    }
    const std::span<const double> z(s.z.data(), nab * hb1);
    for (std::size_t x = 0; x < 3; ++x) {
      // The derivative expansions span the raised Hermite functions, so they match z at its full
      // length nab * hb1.
      force[0][x] += dot_of(pp.da[x], z);
      force[1][x] += dot_of(pp.db[x], z);
    }
    // The plain expansion needs only the functions up to degree B.L, which come first in both
    // arrays.
    result.integrals += dot_of(std::span<const double>(pp.e.data(), nab * hb), z.first(nab * hb));
  }
  // The ket's part can be closed only now, when vc has received the contributions of all bra
  // primitives.
  for (std::size_t q = 0; q < nq; ++q) {
    const std::span<const double> z(s.vc.data() + q * z_size, z_size);
    for (std::size_t x = 0; x < 3; ++x) {
      force[2][x] += dot_of(K.primitives[q].da[x], z);
      force[3][x] += dot_of(K.primitives[q].db[x], z);
    }
  }
  return result;
}

}  // namespace torvex::standin
