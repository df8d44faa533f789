/*
 * Computes two-electron integrals over contracted Cartesian Gaussians, their derivatives by
 * centre, and the Coulomb, exchange and gradient sums built from them. A shell quartet is split
 * into parts of one angular momentum each. For each part quartet the vertical recursion runs per
 * primitive quartet, the m = 0 results are summed with the contraction weights, and the horizontal
 * recursion then shifts angular momentum to the second and fourth centres. The flat numbering of
 * Cartesian powers ties these stages together, so the table, the recursions and the final lookup
 * must agree on it. The sums at the end visit every ordered shell quartet and use no permutational
 * symmetry.
 */
#include "support/two_electron_reference.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "support/boys_reference.hpp"
#include "support/potential_reference.hpp"

namespace torvex::reference {

namespace {

// Cartesian powers of every degree 0..max_degree in one "flat" order: degree after degree, each
// degree by descending power of x, then of y. The position of (lx, ly, lz) within its degree l is
// r (r + 1)/2 + lz with r = l - lx.
constexpr int max_degree = 24;

int count_of(int l) {
  return (l + 1) * (l + 2) / 2;
}
// Also the flat index of the first power of degree l, so below(l + 1) is the array length that
// covers degrees 0..l: below(3) = 10 for 1 + 3 + 6 powers.
int below(int l) {  // number of powers of degree < l
  return l * (l + 1) * (l + 2) / 6;
}
int degree(const Powers& p) {
  return p[0] + p[1] + p[2];
}
// For yz, (0, 1, 1), r = 2 and the result is 3 + 1 = 4, after xx, xy, xz and yy.
int position(const Powers& p) {
  const int r = degree(p) - p[0];
  return r * (r + 1) / 2 + p[2];
}
int flat(const Powers& p) {
  return below(degree(p)) + position(p);
}

struct CartesianTable {
  std::vector<Powers> powers;             // by flat index
  std::vector<std::array<int, 3>> lower;  // flat index of p - 1_i, -1 where p_i = 0
  std::vector<std::array<int, 3>> raise;  // flat index of p + 1_i, -1 beyond max_degree
  std::vector<int> direction;             // the first i with p_i > 0 (-1 for s)

  CartesianTable() {
    // This order must match flat(): the recursions use an index both to look up a power here and
    // to address their arrays.
    for (int l = 0; l <= max_degree; ++l)
      for (int x = l; x >= 0; --x)
        for (int y = l - x; y >= 0; --y) powers.push_back({x, y, l - x - y});
    for (const Powers& p : powers) {
      std::array<int, 3> down{-1, -1, -1}, up{-1, -1, -1};
      int first = -1;
      for (int i = 0; i < 3; ++i) {
        Powers q = p;
        if (p[i] > 0) {
          --q[i];
          down[i] = flat(q);
          if (first < 0) first = i;
          // Undoes the lowering, so that the raise below starts from p itself.
          ++q[i];
        }
        ++q[i];
        // Beyond max_degree the entry stays -1, and the recursions do not test for that when
        // raising; the degrees reached must therefore stay within the table.
        if (degree(q) <= max_degree) up[i] = flat(q);
      }
      lower.push_back(down);
      raise.push_back(up);
      direction.push_back(first);
    }
  }
};

const CartesianTable& cartesians() {
  // Built on the first call and shared from then on; it is never changed afterwards.
  static const CartesianTable table;
  return table;
}

// One contracted part of a shell: an angular momentum and its coefficients over the primitives.
struct Part {
  Point centre{};
  int l = 0;
  // Borrowed from the shell, not owned: the shell must outlive the part.
  const std::vector<double>* exponents = nullptr;
  std::vector<double> coefficients;
};

// A contracted class (la lb|lc ld) over the plain Cartesian primitives of the four parts:
// element pa + na (pb + nb (pc + nc pd)), p the position of each power within its degree.
struct ContractedClass {
  std::array<int, 4> n{};
  std::vector<double> values;
  // Each power must have the degree its slot was built for. The lookup uses only the position
  // within a degree, so a power of another degree would silently address a different element.
  double at(const Powers& a, const Powers& b, const Powers& c, const Powers& d) const {
    return values[static_cast<std::size_t>(position(a) +
                                           n[0] * (position(b) + n[1] * (position(c) + n[2] * position(d))))];
  }
};

// (a, b| for degrees la, lb from (e, 0| for e of degree la .. la + lb, by
// (a, b+1_i| = (a+1_i, b| + AB_i (a, b|. `e_values` is indexed by flat index; the result by
// position(a) + count(la) position(b).
std::vector<double> horizontal(const std::vector<double>& e_values, int la, int lb, const Point& AB) {
  const CartesianTable& t = cartesians();
  // Flat indices below this cover degrees up to la + lb, the highest that the shifts read. The
  // input may be longer, as it is for the derivative classes; the rest is ignored.
  const int ne = below(la + lb + 1);
  std::vector<double> work(static_cast<std::size_t>(below(lb + 1) * ne), 0.0);
  auto at = [&](int b, int a) -> double& { return work[static_cast<std::size_t>(b * ne + a)]; };
  for (int e = below(la); e < ne; ++e) at(0, e) = e_values[static_cast<std::size_t>(e)];
  // Flat order puts b1, one degree lower, before b, so its row is complete when it is read.
  for (int b = 1; b < below(lb + 1); ++b) {
    const int k = degree(t.powers[static_cast<std::size_t>(b)]);
    const int i = t.direction[static_cast<std::size_t>(b)];
    const int b1 = t.lower[static_cast<std::size_t>(b)][static_cast<std::size_t>(i)];
    // Each unit of degree moved to b uses up one degree of a. With la = 1 and lb = 2, rows of
    // degree 1 are needed for a of degrees 1 and 2, and rows of degree 2 for degree 1 alone.
    for (int a = below(la); a < below(la + lb - k + 1); ++a)
      at(b, a) = at(b1, t.raise[static_cast<std::size_t>(a)][static_cast<std::size_t>(i)]) +
                 AB[static_cast<std::size_t>(i)] * at(b1, a);
  }
  const int na = count_of(la);
  std::vector<double> result(static_cast<std::size_t>(na * count_of(lb)));
  // Only the rows of degree lb and columns of degree la are the answer; the others were
  // intermediates. Subtracting below() turns flat indices into positions within the degree.
  for (int b = below(lb); b < below(lb + 1); ++b)
    for (int a = below(la); a < below(la + 1); ++a)
      result[static_cast<std::size_t>(a - below(la) + na * (b - below(lb)))] = at(b, a);
  return result;
}

// [e0|f0]^(m) of one primitive quartet for |e| <= E, |f| <= F and |e| + |f| + m <= M, by the
// vertical recursion written at the top of the header.
struct Vertical {
  // M may be less than E + F. Elements with |e| + |f| > M are then never computed and keep the
  // zero from construction, so callers must not need them.
  int E, F, M;
  int ne, nf;
  std::vector<double> v;       // element (e nf + f) (M + 1) + m, by flat indices
  std::vector<double> boys_m;  // F_0 .. F_M

  Vertical(int E_, int F_, int M_)
      : E(E_),
        F(F_),
        M(M_),
        ne(below(E_ + 1)),
        nf(below(F_ + 1)),
        v(static_cast<std::size_t>(ne * nf * (M + 1)), 0.0),
        boys_m(static_cast<std::size_t>(M + 1)) {}

  double& at(int e, int f, int m) { return v[static_cast<std::size_t>((e * nf + f) * (M + 1) + m)]; }

  // Can be called again for the next primitive quartet without clearing: every element within the
  // M limit is overwritten, in an order that reads only values already written by this call.
  void fill(double a, const Point& A, double b, const Point& B, double c, const Point& C, double d,
            const Point& D, const BoysOrders& boys) {
    const CartesianTable& t = cartesians();
    // The exponents must be positive, since p, q and p + q are divisors here and below.
    const double p = a + b, q = c + d, rho = p * q / (p + q);
    Point P{}, Q{}, W{}, PA{}, WP{}, QC{}, WQ{};
    double ab2 = 0, cd2 = 0, pq2 = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      P[i] = (a * A[i] + b * B[i]) / p;
      Q[i] = (c * C[i] + d * D[i]) / q;
      W[i] = (p * P[i] + q * Q[i]) / (p + q);
      PA[i] = P[i] - A[i];
      WP[i] = W[i] - P[i];
      QC[i] = Q[i] - C[i];
      WQ[i] = W[i] - Q[i];
      ab2 += (A[i] - B[i]) * (A[i] - B[i]);
      cd2 += (C[i] - D[i]) * (C[i] - D[i]);
      pq2 += (P[i] - Q[i]) * (P[i] - Q[i]);
    }
    // The length of boys_m tells the callback which orders to fill, and the recursion starts from
    // all of them.
    boys(rho * pq2, boys_m);
    // The (ss|ss) integral apart from the Boys factor. With all exponents 1 and all centres equal,
    // p = q = 2 and this is 2 pi^2.5 / (4 * 2) = pi^2.5 / 4.
    const double prefactor = 2 * std::pow(std::numbers::pi, 2.5) / (p * q * std::sqrt(p + q)) *
                             std::exp(-a * b / p * ab2 - c * d / q * cd2);
    for (int m = 0; m <= M; ++m) at(0, 0, m) = prefactor * boys_m[static_cast<std::size_t>(m)];

    // The bra, f = 0.
    for (int e = 1; e < ne; ++e) {
      const std::size_t i = static_cast<std::size_t>(t.direction[static_cast<std::size_t>(e)]);
      const int e1 = t.lower[static_cast<std::size_t>(e)][i];
      // Is -1 when e1 has no power along i. The power in n1 is then zero as well, so the term is
      // skipped rather than read out of bounds.
      const int e2 = t.lower[static_cast<std::size_t>(e1)][i];
      const double n1 = t.powers[static_cast<std::size_t>(e1)][i] / (2 * p);
      // Each degree costs one order of m, because the step reads m + 1 of the lower element. With
      // M = 2, s is known for m = 0..2, p for 0..1 and d for 0 only.
      const int top = M - degree(t.powers[static_cast<std::size_t>(e)]);
      for (int m = 0; m <= top; ++m) {
        double value = PA[i] * at(e1, 0, m) + WP[i] * at(e1, 0, m + 1);
        if (e2 >= 0) value += n1 * (at(e2, 0, m) - rho / p * at(e2, 0, m + 1));
        at(e, 0, m) = value;
      }
    }
    // The ket, for every e.
    for (int f = 1; f < nf; ++f) {
      const std::size_t j = static_cast<std::size_t>(t.direction[static_cast<std::size_t>(f)]);
      const int f1 = t.lower[static_cast<std::size_t>(f)][j];
      const int f2 = t.lower[static_cast<std::size_t>(f1)][j];
      const double n1 = t.powers[static_cast<std::size_t>(f1)][j] / (2 * q);
      const int lf = degree(t.powers[static_cast<std::size_t>(f)]);
      for (int e = 0; e < ne; ++e) {
        const int e1 = t.lower[static_cast<std::size_t>(e)][j];
        // Couples bra and ket: raising f along j also brings in the element with e lowered along
        // j. The divisor is the sum of all four exponents, unlike the 2q of n1.
        const double ne1 = t.powers[static_cast<std::size_t>(e)][j] / (2 * (p + q));
        // Negative when |e| + |f| exceeds M; the loop then does nothing.
        const int top = M - lf - degree(t.powers[static_cast<std::size_t>(e)]);
        for (int m = 0; m <= top; ++m) {
          double value = QC[j] * at(e, f1, m) + WQ[j] * at(e, f1, m + 1);
          if (f2 >= 0) value += n1 * (at(e, f2, m) - rho / q * at(e, f2, m + 1));
          if (e1 >= 0) value += ne1 * at(e1, f1, m + 1);
          at(e, f, m) = value;
        }
      }
    }
  }
};

// The weights of a contraction: the product of the four contraction coefficients, times twice
// the exponent of one primitive for the raised classes of a derivative.
enum class Weight { plain, twice_a, twice_b, twice_c, twice_d };

// Contracted [e0|f0] (m = 0) sums, one array for each weight, indexed e + ne f by flat indices.
struct VerticalSums {
  int ne = 0;
  std::vector<std::vector<double>> sums;
};

VerticalSums contracted_sums(const std::array<Part, 4>& parts, int E, int F, int M,
                             std::span<const Weight> weights, const BoysOrders& boys) {
  // One work array serves the whole contraction, as fill overwrites what it uses.
  Vertical vertical(E, F, M);
  VerticalSums result{vertical.ne, {}};
  // The sums keep the order of the weights passed in, and callers pick them by that position.
  result.sums.assign(weights.size(),
                     std::vector<double>(static_cast<std::size_t>(vertical.ne * vertical.nf), 0.0));
  const std::vector<double>&ea = *parts[0].exponents, &eb = *parts[1].exponents, &ec = *parts[2].exponents,
        &ed = *parts[3].exponents;
  for (std::size_t i = 0; i < ea.size(); ++i)
    for (std::size_t j = 0; j < eb.size(); ++j)
      for (std::size_t k = 0; k < ec.size(); ++k)
        for (std::size_t l = 0; l < ed.size(); ++l) {
          // The recursion is the costly step and does not depend on the weights, so it runs once
          // per primitive quartet and its result is added to every weighted sum.
          vertical.fill(ea[i], parts[0].centre, eb[j], parts[1].centre, ec[k], parts[2].centre, ed[l],
                        parts[3].centre, boys);
          const double product = parts[0].coefficients[i] * parts[1].coefficients[j] *
                                 parts[2].coefficients[k] * parts[3].coefficients[l];
          for (std::size_t w = 0; w < weights.size(); ++w) {
            const double weight = product * (weights[w] == Weight::plain     ? 1.0
                                             : weights[w] == Weight::twice_a ? 2 * ea[i]
                                             : weights[w] == Weight::twice_b ? 2 * eb[j]
                                             : weights[w] == Weight::twice_c ? 2 * ec[k]
                                                                             : 2 * ed[l]);
            std::vector<double>& sum = result.sums[w];
            // The layouts differ: in the sum e runs fastest, in Vertical f runs faster than e.
            for (int f = 0; f < vertical.nf; ++f)
              for (int e = 0; e < vertical.ne; ++e)
                sum[static_cast<std::size_t>(e + vertical.ne * f)] += weight * vertical.at(e, f, 0);
          }
        }
  return result;
}

// The contracted class (la lb|lc ld) from contracted [e0|f0] sums, by the horizontal recursion on
// the bra for every f of degree lc .. lc + ld, then on the ket for every (ab).
ContractedClass horizontal_class(const std::vector<double>& sums, int ne, const std::array<int, 4>& l,
                                 const std::array<Part, 4>& parts) {
  // The degrees come from l and not from the parts, since derivative classes raise or lower one of
  // them. The parts supply only the centres.
  const int la = l[0], lb = l[1], lc = l[2], ld = l[3];
  Point AB{}, CD{};
  for (std::size_t i = 0; i < 3; ++i) {
    AB[i] = parts[0].centre[i] - parts[1].centre[i];
    CD[i] = parts[2].centre[i] - parts[3].centre[i];
  }
  const int nab = count_of(la) * count_of(lb), nf = below(lc + ld + 1);
  // Entries for f of degree below lc stay empty; the ket step does not read them.
  std::vector<std::vector<double>> bra(static_cast<std::size_t>(nf));
  std::vector<double> column(static_cast<std::size_t>(ne));
  for (int f = below(lc); f < nf; ++f) {
    for (int e = 0; e < ne; ++e)
      column[static_cast<std::size_t>(e)] = sums[static_cast<std::size_t>(e + ne * f)];
    bra[static_cast<std::size_t>(f)] = horizontal(column, la, lb, AB);
  }
  ContractedClass result;
  result.n = {count_of(la), count_of(lb), count_of(lc), count_of(ld)};
  result.values.resize(static_cast<std::size_t>(nab * count_of(lc) * count_of(ld)));
  std::vector<double> f_values(static_cast<std::size_t>(nf), 0.0);
  // The bra is already in its final form here, so each (ab) gives an independent ket shift. Its
  // result has c running fastest, which makes ab + nab k the layout that ContractedClass::at
  // expects.
  for (int ab = 0; ab < nab; ++ab) {
    for (int f = below(lc); f < nf; ++f)
      f_values[static_cast<std::size_t>(f)] = bra[static_cast<std::size_t>(f)][static_cast<std::size_t>(ab)];
    const std::vector<double> cd = horizontal(f_values, lc, ld, CD);
    for (std::size_t k = 0; k < cd.size(); ++k) result.values[static_cast<std::size_t>(ab) + nab * k] = cd[k];
  }
  return result;
}

// The functions of a shell grouped by part: an sp shell has an s and a p part, any other shell one.
struct ShellPart {
  Part part;
  std::vector<int> functions;  // function index within the shell
  std::vector<Powers> powers;
  std::vector<double> factors;  // cartesian_factor of each function
};

std::vector<ShellPart> parts_of(const TwoElectronShell& shell) {
  std::vector<ShellPart> parts;
  // Finds the part of degree l or adds it. The reference holds only until the next part is added,
  // as growth of the vector may move the parts.
  auto part_of_degree = [&](int l, const std::vector<double>& coefficients) -> ShellPart& {
    for (ShellPart& p : parts)
      if (p.part.l == l) return p;
    ShellPart p;
    p.part = {shell.centre, l, &shell.exponents, coefficients};
    parts.push_back(std::move(p));
    return parts.back();
  };
  for (int n = 0; n < shell.functions(); ++n) {
    const Powers& p = shell.components[static_cast<std::size_t>(n)];
    const int l = degree(p);
    // An sp shell may hold only s and p components, any other shell only components of degree l.
    // Anything else throws, before coefficients meant for another degree can be applied to it.
    if (shell.is_sp() ? l > 1 : l != shell.l) throw std::invalid_argument("component of the wrong degree");
    // The s functions of an sp shell use the ordinary coefficients, its p functions the separate p
    // set; both share the exponents.
    ShellPart& part = part_of_degree(l, shell.is_sp() && l == 1 ? shell.p_coefficients : shell.coefficients);
    part.functions.push_back(n);
    part.powers.push_back(p);
    part.factors.push_back(cartesian_factor(p));
  }
  return parts;
}

// Calls visit(class, parts) for every combination of the four shells' parts.
template <class Visit>
void for_each_part_quartet(const std::array<const TwoElectronShell*, 4>& shells, Visit visit) {
  // Owns the parts while the visits run; the pointers handed to visit are invalid once this
  // function returns.
  std::array<std::vector<ShellPart>, 4> parts;
  for (std::size_t s = 0; s < 4; ++s) parts[s] = parts_of(*shells[s]);
  for (const ShellPart& a : parts[0])
    for (const ShellPart& b : parts[1])
      for (const ShellPart& c : parts[2])
        for (const ShellPart& d : parts[3]) visit(std::array<const ShellPart*, 4>{&a, &b, &c, &d});
}

// The first index runs fastest. With three functions in each of the first two shells, i = 1, j =
// 2, k = l = 0 gives 1 + 3 * 2 = 7.
std::size_t element(const std::array<const TwoElectronShell*, 4>& s, int i, int j, int k, int l) {
  return static_cast<std::size_t>(i +
                                  s[0]->functions() * (j + s[1]->functions() * (k + s[2]->functions() * l)));
}

std::size_t quartet_size(const std::array<const TwoElectronShell*, 4>& s) {
  return static_cast<std::size_t>(s[0]->functions() * s[1]->functions() * s[2]->functions() *
                                  s[3]->functions());
}

// Calls visit(element index, i, j, k, l, powers of each, factor) for every function quartet of one
// part quartet.
template <class Visit>
void for_each_function(const std::array<const TwoElectronShell*, 4>& s,
                       const std::array<const ShellPart*, 4>& p, Visit visit) {
  for (std::size_t l = 0; l < p[3]->functions.size(); ++l)
    for (std::size_t k = 0; k < p[2]->functions.size(); ++k)
      for (std::size_t j = 0; j < p[1]->functions.size(); ++j)
        for (std::size_t i = 0; i < p[0]->functions.size(); ++i) {
          const double factor = p[0]->factors[i] * p[1]->factors[j] * p[2]->factors[k] * p[3]->factors[l];
          // Goes through the function numbers within the whole shell, so the s and p parts of an
          // sp shell land in their own places of the shared result.
          visit(element(s, p[0]->functions[i], p[1]->functions[j], p[2]->functions[k], p[3]->functions[l]),
                std::array<Powers, 4>{p[0]->powers[i], p[1]->powers[j], p[2]->powers[k], p[3]->powers[l]},
                factor);
        }
}

}  // namespace

BoysOrders exact_boys() {
  return [](double T, std::span<double> values) {
    // The span's length sets the highest order, so it must hold at least one value.
    const int top = static_cast<int>(values.size()) - 1;
    // Two directions keep the recursion accurate. Going down adds positive terms only, which loses
    // no digits at small T. Going up subtracts e and divides by 2T, which is harmful at small T
    // but harmless here, where exp(-T) is tiny.
    if (T <= 50) {
      long double f = boys_function(top, T);
      const long double e = std::exp(-static_cast<long double>(T));
      values[static_cast<std::size_t>(top)] = static_cast<double>(f);
      for (int m = top; m > 0; --m) {
        // F_(m-1) from F_m. At T = 0, e is 1 and this gives 1 / (2m - 1), so F_0 = 1 as it should
        // be.
        f = (2 * T * f + e) / (2 * m - 1);
        values[static_cast<std::size_t>(m - 1)] = static_cast<double>(f);
      }
      return;
    }
    const long double t = T;
    // F_0 in closed form, from which the loop climbs one order after each store.
    long double f = 0.5L * std::sqrt(std::numbers::pi_v<long double> / t) * std::erf(std::sqrt(t));
    const long double e = std::exp(-t);
    for (int m = 0; m <= top; ++m) {
      values[static_cast<std::size_t>(m)] = static_cast<double>(f);
      f = ((2 * m + 1) * f - e) / (2 * t);
    }
  };
}

TwoElectronShell make_shell(int atom, const Point& centre, int l, std::vector<Powers> components,
                            std::vector<double> exponents, const std::vector<double>& raw,
                            const std::vector<double>& raw_p) {
  TwoElectronShell shell;
  shell.atom = atom;
  shell.centre = centre;
  shell.l = l;
  shell.components = std::move(components);
  for (std::size_t k = 0; k < exponents.size(); ++k) {
    // A non-empty raw_p marks an sp shell: raw is then normalised as s and raw_p as p, whatever l
    // is. Each non-empty list needs a value for every exponent.
    shell.coefficients.push_back(raw[k] * gaussian_norm(raw_p.empty() ? l : 0, exponents[k]));
    if (!raw_p.empty()) shell.p_coefficients.push_back(raw_p[k] * gaussian_norm(1, exponents[k]));
  }
  // Moved only after the loop, which still reads the exponents.
  shell.exponents = std::move(exponents);
  return shell;
}

std::vector<double> quartet(const TwoElectronShell& a, const TwoElectronShell& b, const TwoElectronShell& c,
                            const TwoElectronShell& d, const BoysOrders& boys) {
  const std::array<const TwoElectronShell*, 4> shells{&a, &b, &c, &d};
  std::vector<double> result(quartet_size(shells), 0.0);
  for_each_part_quartet(shells, [&](const std::array<const ShellPart*, 4>& p) {
    const std::array<Part, 4> parts{p[0]->part, p[1]->part, p[2]->part, p[3]->part};
    const std::array<int, 4> l{parts[0].l, parts[1].l, parts[2].l, parts[3].l};
    const Weight plain[] = {Weight::plain};
    // The highest degrees of bra and ket are la + lb and lc + ld, and M is their sum, so every m =
    // 0 element up to those degrees is computed.
    const VerticalSums sums =
        contracted_sums(parts, l[0] + l[1], l[2] + l[3], l[0] + l[1] + l[2] + l[3], plain, boys);
    const ContractedClass values = horizontal_class(sums.sums[0], sums.ne, l, parts);
    for_each_function(shells, p, [&](std::size_t at, const std::array<Powers, 4>& w, double factor) {
      // Plain assignment is enough, because each function belongs to one part and so each element
      // is reached by a single part quartet.
      result[at] = factor * values.at(w[0], w[1], w[2], w[3]);
    });
  });
  return result;
}

std::array<std::vector<double>, 12> quartet_derivatives(const TwoElectronShell& a, const TwoElectronShell& b,
                                                        const TwoElectronShell& c, const TwoElectronShell& d,
                                                        const BoysOrders& boys) {
  const std::array<const TwoElectronShell*, 4> shells{&a, &b, &c, &d};
  std::array<std::vector<double>, 12> result;
  for (std::vector<double>& r : result) r.assign(quartet_size(shells), 0.0);
  for_each_part_quartet(shells, [&](const std::array<const ShellPart*, 4>& p) {
    // d/dX_i of a primitive on X = 2 alpha (l + 1_i) - l_i (l - 1_i): the raised classes weigh each
    // primitive by twice its exponent, the lowered ones take the plain weights. One vertical
    // recursion, one degree higher on the bra and the ket, serves all eight classes.
    const std::array<Part, 4> parts{p[0]->part, p[1]->part, p[2]->part, p[3]->part};
    const std::array<int, 4> l{parts[0].l, parts[1].l, parts[2].l, parts[3].l};
    // The order matters: sums[0] serves the lowered classes and sums[1 + s] the class raised on
    // centre s.
    const Weight weights[] = {Weight::plain, Weight::twice_a, Weight::twice_b, Weight::twice_c,
                              Weight::twice_d};
    // M is one above the plain total, not two, because a class raises either the bra or the ket.
    // Elements with both at their highest degree stay zero and are not read by any class.
    const VerticalSums sums = contracted_sums(parts, l[0] + l[1] + 1, l[2] + l[3] + 1,
                                              l[0] + l[1] + l[2] + l[3] + 1, weights, boys);
    for (std::size_t s = 0; s < 4; ++s) {
      std::array<int, 4> raised = l, lowered = l;
      ++raised[s];
      const ContractedClass up = horizontal_class(sums.sums[1 + s], sums.ne, raised, parts);
      // Stays empty for an s part. Its powers are all zero, so the test below keeps it from being
      // read.
      ContractedClass down;
      if (l[s] > 0) {
        --lowered[s];
        down = horizontal_class(sums.sums[0], sums.ne, lowered, parts);
      }
      for_each_function(shells, p, [&](std::size_t at, const std::array<Powers, 4>& w, double factor) {
        for (std::size_t i = 0; i < 3; ++i) {
          std::array<Powers, 4> plus = w, minus = w;
          ++plus[s][i];
          // For the x derivative of a p_x function this is the weighted d_xx element, from which
          // the plain s element is subtracted once, as the power is 1.
          double value = up.at(plus[0], plus[1], plus[2], plus[3]);
          if (w[s][i] > 0) {
            --minus[s][i];
            value -= w[s][i] * down.at(minus[0], minus[1], minus[2], minus[3]);
          }
          // The factor belongs to the undifferentiated function, so raising or lowering the power
          // does not change it. Entry 3s + i is direction i of centre s.
          result[3 * s + i][at] = factor * value;
        }
      });
    }
  });
  return result;
}

int function_count(const std::vector<TwoElectronShell>& shells) {
  int n = 0;
  for (const TwoElectronShell& s : shells) n += s.functions();
  return n;
}

namespace {

// Calls visit(shells, first functions) for every ordered quartet of shells.
template <class Visit>
void for_each_shell_quartet(const std::vector<TwoElectronShell>& shells, Visit visit) {
  // Running offsets: shells of 1, 3 and 1 functions start at 0, 1 and 4.
  std::vector<int> first;
  int n = 0;
  for (const TwoElectronShell& s : shells) {
    first.push_back(n);
    n += s.functions();
  }
  for (std::size_t a = 0; a < shells.size(); ++a)
    for (std::size_t b = 0; b < shells.size(); ++b)
      for (std::size_t c = 0; c < shells.size(); ++c)
        for (std::size_t d = 0; d < shells.size(); ++d)
          visit(std::array<const TwoElectronShell*, 4>{&shells[a], &shells[b], &shells[c], &shells[d]},
                std::array<int, 4>{first[a], first[b], first[c], first[d]});
}

// Calls visit(element index, i, j, k, l) with the global function indices of every function quartet.
template <class Visit>
void for_each_index(const std::array<const TwoElectronShell*, 4>& s, const std::array<int, 4>& first,
                    Visit visit) {
  // A running counter matches element() only because the loops put i innermost and l outermost;
  // reordering them would pair values with the wrong functions.
  std::size_t at = 0;
  for (int l = 0; l < s[3]->functions(); ++l)
    for (int k = 0; k < s[2]->functions(); ++k)
      for (int j = 0; j < s[1]->functions(); ++j)
        for (int i = 0; i < s[0]->functions(); ++i)
          visit(at++, first[0] + i, first[1] + j, first[2] + k, first[3] + l);
}

}  // namespace

CoulombExchange coulomb_exchange(const std::vector<TwoElectronShell>& shells, std::span<const double> density,
                                 const BoysOrders& boys) {
  const std::size_t n = static_cast<std::size_t>(function_count(shells));
  if (density.size() != n * n) throw std::invalid_argument("density of the wrong size");
  CoulombExchange result{std::vector<double>(n * n, 0.0), std::vector<double>(n * n, 0.0)};
  for_each_shell_quartet(
      shells, [&](const std::array<const TwoElectronShell*, 4>& s, const std::array<int, 4>& first) {
        const std::vector<double> values = quartet(*s[0], *s[1], *s[2], *s[3], boys);
        for_each_index(s, first, [&](std::size_t at, int i, int j, int k, int l) {
          const auto u = [n](int row, int column) { return static_cast<std::size_t>(row) + n * column; };
          // J_ij sums (ij|kl) D_kl, and K_ik sums the same integral with D_jl. Since all ordered
          // quartets are visited, no factor for equivalent permutations is needed.
          result.coulomb[u(i, j)] += values[at] * density[u(k, l)];
          result.exchange[u(i, k)] += values[at] * density[u(j, l)];
        });
      });
  return result;
}

std::vector<double> gradient_sum(const std::vector<TwoElectronShell>& shells, std::span<const double> x,
                                 std::span<const double> y, Pairing pairing, const BoysOrders& boys) {
  const std::size_t n = static_cast<std::size_t>(function_count(shells));
  if (x.size() != n * n || y.size() != n * n) throw std::invalid_argument("matrix of the wrong size");
  int atoms = 0;
  // The highest atom number, counted from 0, sets the length of the gradient. Atoms without shells
  // below it keep zero entries, and no shells at all give an empty result.
  for (const TwoElectronShell& s : shells) atoms = std::max(atoms, s.atom + 1);
  std::vector<double> gradient(static_cast<std::size_t>(3 * atoms), 0.0);
  for_each_shell_quartet(shells, [&](const std::array<const TwoElectronShell*, 4>& s,
                                     const std::array<int, 4>& first) {
    const std::array<std::vector<double>, 12> derivatives =
        quartet_derivatives(*s[0], *s[1], *s[2], *s[3], boys);
    for_each_index(s, first, [&](std::size_t at, int i, int j, int k, int l) {
      const auto u = [n](int row, int column) { return static_cast<std::size_t>(row) + n * column; };
      // The pairing decides which indices the matrices join: x with (ij) and y with (kl) for
      // Coulomb, x with (ik) and y with (jl) for exchange.
      const double weight = pairing == Pairing::coulomb ? x[u(i, j)] * y[u(k, l)] : x[u(i, k)] * y[u(j, l)];
      // Each centre's derivative goes to the atom that carries the shell, so centres on the same
      // atom add up. The y component for atom 2 is entry 3 * 2 + 1 = 7.
      for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t d = 0; d < 3; ++d)
          gradient[static_cast<std::size_t>(3 * s[c]->atom) + d] += 0.5 * weight * derivatives[3 * c + d][at];
    });
  });
  return gradient;
}

}  // namespace torvex::reference
