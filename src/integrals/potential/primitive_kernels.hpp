#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "integrals/potential/boys_readers.hpp"
#include "integrals/potential/potential_data.hpp"
#include "integrals/potential/recursion_tables.hpp"
#include "numerics/inverse_sqrt.hpp"
#include "numerics/single_precision.hpp"

// The primitive kernels of the point-set potential integrals, for two centres and for one centre
// (`OneCentre`: every product centre P is the atom A, so P - A = 0 and P - C = A - C for all pairs).
// Everything works on columns of 128 reals, the point index innermost; the level of degree l holds,
// for every primitive pair k and auxiliary order m, the ncart(l) Cartesian components of
// [l]^(m): layout (128, orders, ncon, ncart(l)), order fastest after the point.
namespace torvex::potential_kernels {

inline constexpr std::ptrdiff_t column = batch_points;

/// What every kernel of one block pair reads.
struct KernelContext {
  const PrimitivePairs& pairs;
  const PointRuns& runs;
  const BoysTableView& boys;
  const RecursionTables& tables;
  const PointBatch& batch;
  int np = 0;
};

/// P_d - C_d of one primitive pair along one axis, formed where a kernel reads it (bohr).
struct PairOffset {
  double centre;
  const double* points;
  double operator[](int i) const { return centre - points[i]; }
};

/// |P - C|^2 of one primitive pair, formed where a kernel reads it (bohr^2).
struct PairDistance2 {
  double px, py, pz;
  const double *x, *y, *z;
  double operator[](int i) const {
    const double dx = px - x[i], dy = py - y[i], dz = pz - z[i];
    return dx * dx + dy * dy + dz * dz;
  }
};

/// The columns of point geometry in front of the level area: none at two centres, where the
/// kernels form P - C from the pair centres and the batch as they read it; at one centre A - C
/// in x, y, z, |A - C|^2 and 1/|A - C| (0 on the centre), one column each (PCAA).
template <bool OneCentre>
constexpr int geometry_columns() {
  return OneCentre ? 5 : 0;
}

/// The point geometry of a block pair's primitive pairs, read through `pc` (P - C along axis d
/// of pair k) and `r2` (|P - C|^2), each indexed by the point: the stored columns at one centre,
/// P - C formed on the spot at two.
struct PointGeometry {
  const double* columns = nullptr;
  const PrimitivePairs* pairs = nullptr;
  const PointBatch* batch = nullptr;

  template <bool OneCentre>
  static PointGeometry of(const KernelContext& c, const double* work) {
    return OneCentre ? PointGeometry{work, nullptr, nullptr} : PointGeometry{nullptr, &c.pairs, &c.batch};
  }
  const double* axis(int d) const {
    return d == 0 ? batch->x.data() : d == 1 ? batch->y.data() : batch->z.data();
  }

  template <bool OneCentre>
  auto pc(int d, int k) const {
    if constexpr (OneCentre)
      return columns + column * d;
    else
      return PairOffset{pairs->centre[d][k], axis(d)};
  }
  template <bool OneCentre>
  auto r2(int k) const {
    if constexpr (OneCentre)
      return columns + column * 3;
    else
      return PairDistance2{pairs->centre[0][k], pairs->centre[1][k], pairs->centre[2][k],
                           batch->x.data(),     batch->y.data(),     batch->z.data()};
  }
  const double* inv_r() const { return columns + column * 4; }
};

using PairAxes = std::array<std::array<double, max_primitive_pairs>, 3>;

/// The values w_k F_m(T) of one primitive pair k over its runs, T = p r^2; out(i + column * m),
/// or with `Add` added to it.
template <bool OneCentre, int Orders, bool Add = false>
inline void boys_runs(const KernelContext& c, const PointGeometry& g, int k, int orders, double* out) {
  const auto& pr = c.pairs;
  const double w = pr.weight[k], p = pr.p[k], h = pr.half_inv_p[k], rp = pr.rsqrt_p[k];
  const auto r2 = g.r2<OneCentre>(k);
  const double* inv_r = OneCentre ? g.inv_r() : nullptr;
  alignas(64) double T[batch_points], s[batch_points];
  int start = 0;
  for (int r = 0; r < c.runs.count[k]; ++r) {
    const int end = c.runs.ends[k][r];
    const RunKind kind = c.runs.kinds[k][r];
    if (kind == RunKind::far) {
      if constexpr (OneCentre) {
        boys_far_range<Orders, Add>(c.boys.far_factor * w * rp, h, inv_r, orders, start, end, out, column);
      } else {
        boys_far_range_of<Orders, Add>(
            c.boys.far_factor * w * rp, h, [r2](int i) { return inverse_sqrt(r2[i]); }, orders, start, end,
            out, column);
      }
    } else {
      for (int i = start; i < end; ++i) {
        T[i] = p * r2[i];
        s[i] = OneCentre ? rp * inv_r[i] : inverse_sqrt(T[i]);
      }
      boys_from_table<Orders, Add>(c.boys, T, s, kind == RunKind::scaled, w, orders, start, end, out, column);
    }
    start = end;
  }
}

/// SSINTAB / SSINTAA: out(:, 0) = contracted (s|s) = sum_k w_k F_0(T_k).
template <bool OneCentre>
void contracted_ss(const KernelContext& c, const PointGeometry& g, double* out) {
  // The runs of each pair cover the np points: the first pair is stored, the others added.
  if (c.pairs.count == 0) {
    for (int i = 0; i < c.np; ++i) out[i] = 0.0;
    return;
  }
  boys_runs<OneCentre, 1>(c, g, 0, 1, out);
  for (int k = 1; k < c.pairs.count; ++k) boys_runs<OneCentre, 1, true>(c, g, k, 1, out);
}

/// Calls body(std::integral_constant<int, N>{}) with N = orders for 2 to 8 orders, N = 0 (the
/// count known at run time only) otherwise.
template <class Body>
inline void with_orders(int orders, Body&& body) {
  switch (orders) {
    case 2:
      return body(std::integral_constant<int, 2>{});
    case 3:
      return body(std::integral_constant<int, 3>{});
    case 4:
      return body(std::integral_constant<int, 4>{});
    case 5:
      return body(std::integral_constant<int, 5>{});
    case 6:
      return body(std::integral_constant<int, 6>{});
    case 7:
      return body(std::integral_constant<int, 7>{});
    case 8:
      return body(std::integral_constant<int, 8>{});
    default:
      return body(std::integral_constant<int, 0>{});
  }
}

/// SSNXTAB / SSNXTAA: the level of degree 0, w_k F_m(T_k) for m = 0..mmax, layout (128, mmax + 1, ncon).
template <bool OneCentre>
void boys_level(const KernelContext& c, const PointGeometry& g, int mmax, double* out) {
  const int orders = mmax + 1;
  with_orders(orders, [&](auto count) {
    for (int k = 0; k < c.pairs.count; ++k)
      boys_runs<OneCentre, decltype(count)::value>(c, g, k, orders, out + column * orders * k);
  });
}

/// Every primitive pair, the pair filter of the recursion's steps when none is given.
struct EveryPair {
  bool operator()(int) const { return true; }
};

/// The bracket ([g]^(e) - [g]^(e+1)) / (2p) of degree l, formed in place for e = 0..count-1 of
/// every pair that `keep` names: layout (128, orders, ncon, ncart(l)).
template <class Keep = EveryPair>
void bracket_in_place(const KernelContext& c, int l, int count, int orders, double* level, Keep keep = {}) {
  const int ncon = c.pairs.count, np = c.np;
  for (int comp = 0; comp < cartesian_count(l); ++comp) {
    for (int k = 0; k < ncon; ++k) {
      if (!keep(k)) continue;
      const double h = c.pairs.half_inv_p[k];
      double* b = level + column * orders * (k + ncon * comp);
      for (int e = 0; e < count; ++e) {
        double* b0 = b + column * e;
        const double* b1 = b0 + column;
        for (int i = 0; i < np; ++i) b0[i] = (b0[i] - b1[i]) * h;
      }
    }
  }
}

/// How one chain of `vertical_chain` takes degree l - 2: not at all (a power of 1 in the
/// recursion direction), as the bracket stored there already, or as the bracket formed from the
/// two orders it is made of.
enum class TwoDown { none, bracketed, formed };

/// Four consecutive points of one column in one vector register, or (`double`) one point: the
/// kernels that carry values from one order to the next hold them so, and the compiler is not
/// left to find the vectors itself.
using Lanes = double __attribute__((vector_size(4 * sizeof(double))));

template <class T>
[[gnu::always_inline]] inline T load(const double* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
[[gnu::always_inline]] inline void store(double* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}
/// P - C at points i .. (a stored column at one centre, formed from the batch at two).
template <class T>
[[gnu::always_inline]] inline T load(const PairOffset& pc, int i) {
  return pc.centre - load<T>(pc.points + i);
}
template <class T>
[[gnu::always_inline]] inline T load(const double* pc, int i) {
  return load<T>(pc + i);
}

/// V values of T (`Lanes` or one point) of one chain of `vertical_chain` from point i0: each
/// order m reads orders m and m + 1 of degree l - 1 and of an unbracketed degree l - 2, the upper
/// of which is the lower of order m + 1, so both stay in registers from one order to the next,
/// as P - C does.
template <bool OneCentre, TwoDown Down, class T, int V, class Offset>
[[gnu::always_inline]] inline void vertical_chunk(int i0, int nm, double pad, const Offset& pcd, double coef,
                                                  double h, const double* a, const double* b, double* o) {
  constexpr int step = sizeof(T) / sizeof(double);
  T pc[V], lower[V], lower_b[V];
  for (int v = 0; v < V; ++v) {
    pc[v] = load<T>(pcd, i0 + step * v);
    lower[v] = load<T>(a + i0 + step * v);
    if constexpr (Down == TwoDown::formed) lower_b[v] = load<T>(b + i0 + step * v);
  }
  for (int m = 0; m <= nm; ++m) {
    const double* upper = a + column * (m + 1) + i0;
    const double* bm = b + column * m + i0;
    double* om = o + column * m + i0;
    for (int v = 0; v < V; ++v) {
      const T up = load<T>(upper + step * v);
      T value = -pc[v] * up;
      if constexpr (!OneCentre) value = pad * lower[v] + value;
      if constexpr (Down == TwoDown::bracketed) value = value + coef * load<T>(bm + step * v);
      if constexpr (Down == TwoDown::formed) {
        const T up_b = load<T>(bm + column + step * v);
        value = value + coef * ((lower_b[v] - up_b) * h);
        lower_b[v] = up_b;
      }
      store(om + step * v, value);
      lower[v] = up;
    }
  }
}

/// One component c of one primitive pair over orders 0..nm, every point:
///   [c]^(m) = PA_d [e]^(m) - PC_d [e]^(m+1) + coef [g]'^(m),
/// `a` the orders of e (degree l - 1), `b` those of g (degree l - 2) and [g]'^(m) their bracket
/// ([g]^(m) - [g]^(m+1)) h, or [g]'^(m) = b^(m) when `Down` is bracketed; `o` the orders of c.
/// Every area holds one column of 128 points per order. The points go eight at a time, then
/// four, then one by one.
template <bool OneCentre, TwoDown Down, class Offset>
void vertical_chain(int np, int nm, double pad, const Offset& pcd, double coef, double h, const double* a,
                    const double* b, double* o) {
  int i0 = 0;
  for (; i0 + 8 <= np; i0 += 8) vertical_chunk<OneCentre, Down, Lanes, 2>(i0, nm, pad, pcd, coef, h, a, b, o);
  for (; i0 + 4 <= np; i0 += 4) vertical_chunk<OneCentre, Down, Lanes, 1>(i0, nm, pad, pcd, coef, h, a, b, o);
  for (; i0 < np; ++i0) vertical_chunk<OneCentre, Down, double, 1>(i0, nm, pad, pcd, coef, h, a, b, o);
}

/// PSNXTAB, XSNXTAB / PSNXTAA, XSNXTAA: degree l (orders 0..nm) on centre A from degree l - 1
/// (orders 0..nm+1) and degree l - 2 (orders 0..nm+2, d and up only), by Obara-Saika:
///   [c]^(m) = PA_d [e]^(m) - PC_d [e]^(m+1) + n_d(e) ([g]^(m) - [g]^(m+1)) / (2p),
/// e = c - 1_d, g = e - 1_d, d the recursion direction of c, for the pairs that `keep` names.
/// The bracket is formed where it is read and degree l - 2 is left as it was; with `bracketed`
/// degree l - 2 holds the bracket already in its orders 0..nm (as `first_levels` leaves degree 0).
/// At one centre PA = 0 and PC = A - C.
template <bool OneCentre, class Keep = EveryPair>
void vertical_level(const KernelContext& c, const PointGeometry& g, const PairAxes& pa, int l, int nm,
                    double* out, const double* in1, const double* in2, bool bracketed = false,
                    Keep keep = {}) {
  const int ncon = c.pairs.count, np = c.np;
  const int no = nm + 1, no1 = nm + 2, no2 = nm + 3;
  const RecursionTables& t = c.tables;
  for (int comp = 0; comp < cartesian_count(l); ++comp) {
    const int d = t.direction[l][comp];
    const int e = t.lower[l][comp][d];
    const int power = t.exponent(l, comp, d);
    // A power of 2 or more, which only d and up have, also takes degree l - 2.
    const bool two_down = l >= 2 && power >= 2;
    const double coef = two_down ? power - 1 : 0.0;
    const int gl = two_down ? t.lower[l - 1][e][d] : 0;
    for (int k = 0; k < ncon; ++k) {
      if (!keep(k)) continue;
      const double pad = pa[d][k], h = c.pairs.half_inv_p[k];
      const auto pcd = g.pc<OneCentre>(d, k);
      double* o = out + column * no * (k + ncon * comp);
      const double* a = in1 + column * no1 * (k + ncon * e);
      const double* b = two_down ? in2 + column * no2 * (k + ncon * gl) : nullptr;
      if (!two_down)
        vertical_chain<OneCentre, TwoDown::none>(np, nm, pad, pcd, coef, h, a, b, o);
      else if (bracketed)
        vertical_chain<OneCentre, TwoDown::bracketed>(np, nm, pad, pcd, coef, h, a, b, o);
      else
        vertical_chain<OneCentre, TwoDown::formed>(np, nm, pad, pcd, coef, h, a, b, o);
    }
  }
}

/// The far chain of one primitive pair from its per-point terms: x = 1/|P - C|, P - C along
/// the three directions of degree 1 (`pc`), F_0 = scale x and F_m = F_(m-1) (2m - 1) / (2T),
/// 1/(2T) = h x^2, each point's F_m held in registers; out as degree 1, one column of 128 per
/// order, and as degree 0's bracket. The outputs are distinct areas, which the compiler is told.
template <bool OneCentre, int Orders>
void far_chain(int np, double scale, double h, const std::array<double, 3>& pad, const double* __restrict x,
               const double* __restrict pc0, const double* __restrict pc1, const double* __restrict pc2,
               double* __restrict o0, double* __restrict o1, double* __restrict o2,
               double* __restrict bracket) {
  for (int i = 0; i < np; ++i) {
    const double half_inv_T = h * x[i] * x[i];
    std::array<double, Orders> F;
    F[0] = scale * x[i];
#pragma GCC unroll 8
    for (int m = 1; m < Orders; ++m) F[m] = F[m - 1] * ((2 * m - 1) * half_inv_T);
#pragma GCC unroll 8
    for (int m = 0; m + 1 < Orders; ++m) {
      if constexpr (OneCentre) {
        o0[i + column * m] = -pc0[i] * F[m + 1];
        o1[i + column * m] = -pc1[i] * F[m + 1];
        o2[i + column * m] = -pc2[i] * F[m + 1];
      } else {
        o0[i + column * m] = pad[0] * F[m] - pc0[i] * F[m + 1];
        o1[i + column * m] = pad[1] * F[m] - pc1[i] * F[m + 1];
        o2[i + column * m] = pad[2] * F[m] - pc2[i] * F[m + 1];
      }
    }
#pragma GCC unroll 8
    for (int m = 0; m + 2 < Orders; ++m) bracket[i + column * m] = (F[m] - F[m + 1]) * h;
  }
}

/// The levels of degrees 0 and 1 of pair k whose points all lie in one far run, in one pass over
/// the points (`far_chain`): degree 1, [1_d]^(m) = PA_d F_m - PC_d F_(m+1) for m = 0..Orders-2,
/// and degree 0 as its bracket (F_m - F_(m+1)) / (2p) for m = 0..Orders-3, the one term of
/// degree 0 that degree 2 reads; F_m (w times the far form of `boys_far_range_of`) is never
/// stored. Layouts as in `vertical_level`: level 1 (128, Orders - 1, ncon, 3), level 0
/// (128, Orders, ncon).
template <bool OneCentre, int Orders>
void far_first_levels(const KernelContext& c, const PointGeometry& g, const PairAxes& pa, int k,
                      double* level0, double* level1) {
  static_assert(Orders >= 3);
  constexpr int orders1 = Orders - 1;
  const auto& pr = c.pairs;
  const int ncon = pr.count, np = c.np;
  const RecursionTables& t = c.tables;
  const std::array<int, 3> direction{t.direction[1][0], t.direction[1][1], t.direction[1][2]};
  const std::array<double, 3> pad{pa[direction[0]][k], pa[direction[1]][k], pa[direction[2]][k]};
  // The per-point terms first, over contiguous points: at two centres formed here, at one read
  // from the stored geometry.
  alignas(64) double inverse[batch_points], d[3][batch_points];
  const double* x = inverse;
  const double* pc[3] = {d[0], d[1], d[2]};
  if constexpr (OneCentre) {
    x = g.inv_r();
    for (int comp = 0; comp < 3; ++comp) pc[comp] = g.pc<true>(direction[comp], k);
  } else {
    const auto r2 = g.r2<false>(k);
    const PairOffset p0 = g.pc<false>(direction[0], k), p1 = g.pc<false>(direction[1], k),
                     p2 = g.pc<false>(direction[2], k);
    for (int i = 0; i < np; ++i) {
      inverse[i] = inverse_sqrt(r2[i]);
      d[0][i] = p0[i];
      d[1][i] = p1[i];
      d[2][i] = p2[i];
    }
  }
  far_chain<OneCentre, Orders>(np, c.boys.far_factor * pr.weight[k] * pr.rsqrt_p[k], pr.half_inv_p[k], pad, x,
                               pc[0], pc[1], pc[2], level1 + column * orders1 * k,
                               level1 + column * orders1 * (k + ncon),
                               level1 + column * orders1 * (k + 2 * ncon), level0 + column * Orders * k);
}

/// The levels of degrees 0 and 1 up to total l `total` (>= 2), degree 0 left as the bracket
/// that degree 2 reads (`vertical_level` with `bracketed`): a pair in one far run through
/// `far_first_levels`, any other through the Boys runs, then degree 1 and the bracket formed from
/// the stored values.
template <bool OneCentre>
void first_levels(const KernelContext& c, const PointGeometry& g, const PairAxes& pa, int total,
                  double* level0, double* level1) {
  const int ncon = c.pairs.count, orders = total + 1;
  with_orders(orders, [&](auto count) {
    constexpr int Orders = decltype(count)::value;
    const auto stored = [&](int k) {
      return Orders < 3 || c.runs.count[k] != 1 || c.runs.kinds[k][0] != RunKind::far;
    };
    for (int k = 0; k < ncon; ++k) {
      if constexpr (Orders >= 3) {
        if (!stored(k)) {
          far_first_levels<OneCentre, Orders>(c, g, pa, k, level0, level1);
          continue;
        }
      }
      boys_runs<OneCentre, Orders>(c, g, k, orders, level0 + column * orders * k);
    }
    vertical_level<OneCentre>(c, g, pa, 1, total - 1, level1, level0, nullptr, false, stored);
    bracket_in_place(c, 0, total - 1, orders, level0, stored);
  });
}

/// TRACT, FINXS, FINXSP, FINXSP2: out column position(comp) = factor(comp) sum_k r_k [comp]^(0)_k
/// over the ncart components of a level with `orders` orders; r is 1 or the sp ratios.
template <class Position, class Factor>
void contract_level(const KernelContext& c, int ncomp, int orders, const double* level, const double* ratio,
                    double* out, Position position, Factor factor) {
  const int ncon = c.pairs.count, np = c.np;
  for (int comp = 0; comp < ncomp; ++comp) {
    double* o = out + column * position(comp);
    if (ncon == 0) {
      std::fill_n(o, np, 0.0);
      continue;
    }
    // The first pair is stored (0 + r v is r v), the others added.
    const double* v = level + column * orders * ncon * comp;
    const double r = ratio != nullptr ? ratio[0] : 1.0;
    for (int i = 0; i < np; ++i) o[i] = r * v[i];
    for (int k = 1; k < ncon; ++k) {
      const double* w = level + column * orders * (k + ncon * comp);
      const double rk = ratio != nullptr ? ratio[k] : 1.0;
      for (int i = 0; i < np; ++i) o[i] += rk * w[i];
    }
    const double f = factor(comp);
    if (f != 1.0)
      for (int i = 0; i < np; ++i) o[i] *= f;
  }
}

/// HRRAB / HRRAA: (a|b) = (a + 1_d|b - 1_d) + AB_d (a|b - 1_d), d the direction of b; blocks
/// (128, ncart(la), ncart(lb)), A fastest. `in2` is the (la + 1|lb - 1) block. At one centre
/// AB = 0 and the step only relabels.
template <bool OneCentre>
void horizontal_step(const KernelContext& c, int la, int lb, const std::array<double, 3>& ab, double* out,
                     const double* in1, const double* in2) {
  const RecursionTables& t = c.tables;
  const int na = cartesian_count(la), na1 = cartesian_count(la + 1);
  for (int jb = 0; jb < cartesian_count(lb); ++jb) {
    const int d = t.direction[lb][jb];
    const int jm = t.lower[lb][jb][d];
    for (int ia = 0; ia < na; ++ia) {
      double* o = out + column * (ia + na * jb);
      const double* x = in1 + column * (ia + na * jm);
      const double* y = in2 + column * (t.raise[la][ia][d] + na1 * jm);
      if constexpr (OneCentre) {
        for (int i = 0; i < c.np; ++i) o[i] = y[i];
      } else {
        const double abd = ab[d];
        for (int i = 0; i < c.np; ++i) o[i] = abd * x[i] + y[i];
      }
    }
  }
}

/// HRRFAB, HRRRAB / HRRFAA, HRRRAA: the last horizontal step (la|lb) from `in1` = (la|lb - 1),
/// followed by (la + 1|lb - 1), with the component factors norm(ia) norm(jb) (applied only when
/// they differ from 1 by more than 1e-8, the single-precision constant), into the block pair's
/// columns: the p part of an sp second block after its s column; `reversed` puts B's
/// component fastest (A is then the buffer's second atom).
template <bool OneCentre>
void final_horizontal_step(const KernelContext& c, int la, int lb, int ta, int tb, bool reversed,
                           const std::array<double, 3>& ab, const double* in1, double* out) {
  const RecursionTables& t = c.tables;
  const int na = cartesian_count(la), nb1 = cartesian_count(lb - 1);
  const int na1 = cartesian_count(la + 1);
  const double* in2 = in1 + column * na * nb1;
  const double tolerance = widened(1e-8f);
  const int shift = tb == 4 ? 1 : 0;
  for (int jb = 0; jb < cartesian_count(lb); ++jb) {
    const int d = t.direction[lb][jb];
    const int jm = t.lower[lb][jb][d];
    for (int ia = 0; ia < na; ++ia) {
      const int position = reversed ? (jb + shift) + tb * ia : ia + ta * (jb + shift);
      double* o = out + column * position;
      const double* x = in1 + column * (ia + na * jm);
      const double* y = in2 + column * (t.raise[la][ia][d] + na1 * jm);
      const double f = t.norm(la, ia) * t.norm(lb, jb);
      const double abd = ab[d];
      if (std::abs(f - 1.0) > tolerance) {
        if constexpr (OneCentre) {
          for (int i = 0; i < c.np; ++i) o[i] = f * y[i];
        } else {
          for (int i = 0; i < c.np; ++i) o[i] = f * (abd * x[i] + y[i]);
        }
      } else {
        if constexpr (OneCentre) {
          for (int i = 0; i < c.np; ++i) o[i] = y[i];
        } else {
          for (int i = 0; i < c.np; ++i) o[i] = abd * x[i] + y[i];
        }
      }
    }
  }
}

/// The horizontal recursion onto B from the pair sums (la .. la + lb|s) in `source`: step b
/// (1 .. lb - 1) forms (a|b), a = la .. la + lb - b, from (a|b - 1) and (a + 1|b - 1), writing
/// `target` and `source` in turn; the last step goes into the block pair's columns `out`
/// (`final_horizontal_step`). Both areas hold 128-point columns and are overwritten.
template <bool OneCentre>
void horizontal_levels(const KernelContext& c, int la, int lb, int ta, int tb,
                       const std::array<double, 3>& ab, bool reversed, double* source, double* target,
                       double* out) {
  const int total = la + lb;
  for (int b = 1; b <= lb - 1; ++b) {
    std::ptrdiff_t read = 0, written = 0;
    for (int a = la; a <= total - b; ++a) {
      const double* lower = source + column * read;
      const double* raised = lower + column * cartesian_count(a) * cartesian_count(b - 1);
      horizontal_step<OneCentre>(c, a, b, ab, target + column * written, lower, raised);
      read += cartesian_count(a) * cartesian_count(b - 1);
      written += cartesian_count(a) * cartesian_count(b);
    }
    std::swap(source, target);
  }
  final_horizontal_step<OneCentre>(c, la, lb, ta, tb, reversed, ab, source, out);
}

/// The sp ratios a closed form reads, per primitive pair, from a pair list or from a shared list's
/// block pair: `sp_ratio` of the sp block (of B when both are sp), `sp_ratio_first` of A when
/// both are sp, `ratio_both` their product.
struct SpRatios {
  const double* sp_ratio = nullptr;
  const double* sp_ratio_first = nullptr;
  const double* ratio_both = nullptr;

  template <class Pairs>
  static SpRatios of(const Pairs& pairs) {
    return {pairs.sp_ratio.data(), pairs.sp_ratio_first.data(), pairs.ratio_both.data()};
  }
};

/// The shape of a closed-form block pair: types TA (p or sp) on the recursion centre A and TB
/// (s, p or sp) on B, the sp ratios r_A (A's s part), r_B (B's) and r_A r_B per primitive pair,
/// and the output columns.
template <int TA, int TB>
struct ClosedFormShape {
  static_assert((TA == 3 || TA == 4) && (TB == 1 || TB == 3 || TB == 4));
  static constexpr bool sp_a = TA == 4, sp_b = TB == 4, p_b = TB != 1;
  static constexpr int oa = sp_a ? 1 : 0, ob = sp_b ? 1 : 0;
  /// (s|s) exists when A is sp and B is s or sp.
  static constexpr bool has_ss = sp_a && TB != 3;
  const double* ratio_a;
  const double* ratio_b;
  const double* ratio_both;
  double* out;

  ClosedFormShape(const SpRatios& r, double* o)
      : ratio_a(sp_a ? (sp_b ? r.sp_ratio_first : r.sp_ratio) : nullptr),
        ratio_b(sp_b ? r.sp_ratio : nullptr),
        ratio_both(sp_a && sp_b ? r.ratio_both : nullptr),
        out(o) {}
  double* col(int a, int b) const { return out + column * (a + TA * b); }
  /// The ratio of (s|s) of pair k: r_A r_B, or r_A with an s block on B.
  double ratio_ss(int k) const { return sp_b ? ratio_both[k] : ratio_a[k]; }
};

/// The degree-0 level a closed form reads: order m of primitive pair k in the column at
/// values + column (m + stride k), to be taken times weight_k with `Weighted` (the Boys values of
/// unit weights that a shared list takes once for its block pairs), as it stands otherwise.
template <bool Weighted>
struct DegreeZero {
  const double* values = nullptr;
  int stride = 0;
  const double* weight = nullptr;

  const double* order(int k, int m) const { return values + column * (m + stride * k); }
  double weight_of(int k) const { return Weighted ? weight[k] : 1.0; }
  /// w_k s_k^(m) at the point(s) from i, a `Lanes` or one value.
  template <class T>
  [[gnu::always_inline]] T weighted(int k, int m, int i) const {
    return weight_of(k) * load<T>(order(k, m) + i);
  }
};

/// Runs chunk.template operator()<T, V>(i0) over the points 0 .. np - 1, V values of T from
/// point i0: eight points at a time (two `Lanes`) when `Wide`, then four, then one by one
/// (T = double). A closed form holds its sums over the primitive pairs of one chunk in
/// registers and writes each output column once; `Wide` is for the forms with few sums.
template <bool Wide, class Chunk>
[[gnu::always_inline]] inline void over_point_chunks(int np, Chunk&& chunk) {
  int i0 = 0;
  if constexpr (Wide)
    for (; i0 + 8 <= np; i0 += 8) chunk.template operator()<Lanes, 2>(i0);
  for (; i0 + 4 <= np; i0 += 4) chunk.template operator()<Lanes, 1>(i0);
  for (; i0 < np; ++i0) chunk.template operator()<double, 1>(i0);
}

/// Calls body(std::integral_constant<int, q>{}) for q = 0 .. N - 1, so that sums indexed by q
/// stay in registers.
template <int N, class Body>
[[gnu::always_inline]] inline void for_each_index(Body&& body) {
  [&]<int... q>(std::integer_sequence<int, q...>) __attribute__((always_inline)) {
    (body(std::integral_constant<int, q>{}), ...);
  }
  (std::make_integer_sequence<int, N>{});
}

/// for_each_index over the axes d = 0, 1, 2.
template <class Body>
[[gnu::always_inline]] inline void for_axes(Body&& body) {
  for_each_index<3>(body);
}

/// A sum over the primitive pairs held in a register: the first pair stores its term, the others
/// add theirs.
template <bool First, class T>
[[gnu::always_inline]] inline void put(T& sum, const T& term) {
  if constexpr (First)
    sum = term;
  else
    sum += term;
}

/// Calls pair.template operator()<First>(k) for the primitive pairs k = 0 .. count - 1
/// (count >= 1), First for k = 0 alone.
template <class Pair>
[[gnu::always_inline]] inline void over_pairs(int count, Pair&& pair) {
  pair.template operator()<true>(0);
  for (int k = 1; k < count; ++k) pair.template operator()<false>(k);
}

/// (s|s) of a shared list's block pair: out(:) = sum_k w_k s_k^(0) from the unit-weight values.
inline void closed_form_ss(int np, int count, const DegreeZero<true>& s, double* out) {
  if (count == 0) {
    std::fill_n(out, np, 0.0);
    return;
  }
  over_point_chunks<true>(
      np, [&]<class T, int V>(int i0) __attribute__((always_inline)) {
        constexpr int step = sizeof(T) / sizeof(double);
        T sum[V]{};
        over_pairs(
            count, [&]<bool First>(int k) __attribute__((always_inline)) {
              const double* v0 = s.order(k, 0) + i0;
              for (int v = 0; v < V; ++v) put<First>(sum[v], s.weight[k] * load<T>(v0 + step * v));
            });
        for (int v = 0; v < V; ++v) store(out + i0 + step * v, sum[v]);
      });
}

/// The closed forms at one centre: per chunk of points the pair sums w s^(1), w s^(2),
/// D = w (s^(0) - s^(1)) / (2p) and those with the sp ratios, held in registers, then their
/// products with A - C into the columns.
template <int TA, int TB, bool Weighted>
void closed_form_one_centre(const KernelContext& c, const PointGeometry& g, const DegreeZero<Weighted>& s,
                            const ClosedFormShape<TA, TB> shape) {
  using Shape = ClosedFormShape<TA, TB>;
  constexpr bool sp_a = Shape::sp_a, sp_b = Shape::sp_b, p_b = Shape::p_b, has_ss = Shape::has_ss;
  constexpr int oa = Shape::oa, ob = Shape::ob;
  const auto& pr = c.pairs;
  const double* const ac[3] = {g.pc<true>(0, 0), g.pc<true>(1, 0), g.pc<true>(2, 0)};
  over_point_chunks<!p_b>(
      c.np, [&]<class T, int V>(int i0) __attribute__((always_inline)) {
        constexpr int step = sizeof(T) / sizeof(double);
        // s^(0) r (the (s|s) column), s^(1), s^(1) r_A, s^(1) r_B, s^(2), D; each is formed and read
        // under the same conditions.
        [[maybe_unused]] T s0r[V]{}, s1[V]{}, s1a[V]{}, s1b[V]{}, s2[V]{}, dd[V]{};
        over_pairs(
            pr.count, [&]<bool First>(int k) __attribute__((always_inline)) {
              for (int v = 0; v < V; ++v) {
                const int i = i0 + step * v;
                const T f0 = s.template weighted<T>(k, 0, i), f1 = s.template weighted<T>(k, 1, i);
                put<First>(s1[v], f1);
                if constexpr (has_ss) put<First>(s0r[v], T(shape.ratio_ss(k) * f0));
                if constexpr (sp_a && p_b) put<First>(s1a[v], T(shape.ratio_a[k] * f1));
                if constexpr (sp_b) put<First>(s1b[v], T(shape.ratio_b[k] * f1));
                if constexpr (p_b) {
                  put<First>(s2[v], s.template weighted<T>(k, 2, i));
                  put<First>(dd[v], T(pr.half_inv_p[k] * (f0 - f1)));
                }
              }
            });
        for (int v = 0; v < V; ++v) {
          const int i = i0 + step * v;
          const T d[3] = {load<T>(ac[0] + i), load<T>(ac[1] + i), load<T>(ac[2] + i)};
          for_axes([&](auto axis_a) __attribute__((always_inline)) {
            constexpr int a = decltype(axis_a)::value;
            if constexpr (!p_b) {
              store(shape.col(oa + a, 0) + i, T(-d[a] * s1[v]));
            } else {
              for_axes([&](auto axis_b) __attribute__((always_inline)) {
                constexpr int b = decltype(axis_b)::value;
                if constexpr (a == b)
                  store(shape.col(oa + a, ob + b) + i, T(d[a] * d[b] * s2[v] + dd[v]));
                else
                  store(shape.col(oa + a, ob + b) + i, T(d[a] * d[b] * s2[v]));
              });
              if constexpr (sp_b) store(shape.col(oa + a, 0) + i, T(-d[a] * s1b[v]));
              if constexpr (sp_a) store(shape.col(0, ob + a) + i, T(-d[a] * s1a[v]));
            }
          });
          if constexpr (has_ss) store(shape.col(0, 0) + i, s0r[v]);
        }
      });
}

/// The closed forms at two centres, per chunk of points with the sums over the primitive pairs
/// of every column in registers (eight points a step with B an s block, four otherwise), each
/// column written once.
template <int TA, int TB, bool Weighted>
void closed_form_two_centres(const KernelContext& c, const PairAxes& paA, const PairAxes& paB,
                             const DegreeZero<Weighted>& s, const ClosedFormShape<TA, TB> shape) {
  using Shape = ClosedFormShape<TA, TB>;
  constexpr bool sp_a = Shape::sp_a, sp_b = Shape::sp_b, p_b = Shape::p_b, has_ss = Shape::has_ss;
  constexpr int oa = Shape::oa, ob = Shape::ob;
  // The sum of column (a, b) is sum[a + TA b], as the columns lie.
  constexpr auto at = [](int a, int b) { return a + TA * b; };
  const auto& pr = c.pairs;
  const double* const point[3] = {c.batch.x.data(), c.batch.y.data(), c.batch.z.data()};
  double* const out = shape.out;
  over_point_chunks<!p_b>(
      c.np, [&]<class T, int V>(int i0) __attribute__((always_inline)) {
        constexpr int step = sizeof(T) / sizeof(double);
        T sum[TA * TB][V]{};
        over_pairs(
            pr.count, [&]<bool First>(int k) __attribute__((always_inline)) {
              for (int v = 0; v < V; ++v) {
                const int i = i0 + step * v;
                const T f0 = s.template weighted<T>(k, 0, i), f1 = s.template weighted<T>(k, 1, i);
                const T pc[3] = {pr.centre[0][k] - load<T>(point[0] + i),
                                 pr.centre[1][k] - load<T>(point[1] + i),
                                 pr.centre[2][k] - load<T>(point[2] + i)};
                if constexpr (has_ss) put<First>(sum[at(0, 0)][v], T(shape.ratio_ss(k) * f0));
                if constexpr (!p_b) {
                  for_axes([&](auto axis_a) __attribute__((always_inline)) {
                    constexpr int a = decltype(axis_a)::value;
                    put<First>(sum[at(oa + a, 0)][v], T(paA[a][k] * f0 - pc[a] * f1));
                  });
                } else {
                  const T f2 = s.template weighted<T>(k, 2, i);
                  const T d = pr.half_inv_p[k] * (f0 - f1);
                  for_axes([&](auto axis_a) __attribute__((always_inline)) {
                    constexpr int a = decltype(axis_a)::value;
                    const T p0 = paA[a][k] * f0 - pc[a] * f1, p1 = paA[a][k] * f1 - pc[a] * f2;
                    for_axes([&](auto axis_b) __attribute__((always_inline)) {
                      constexpr int b = decltype(axis_b)::value;
                      if constexpr (a == b)
                        put<First>(sum[at(oa + a, ob + b)][v], T(paB[b][k] * p0 - pc[b] * p1 + d));
                      else
                        put<First>(sum[at(oa + a, ob + b)][v], T(paB[b][k] * p0 - pc[b] * p1));
                    });
                    if constexpr (sp_b) put<First>(sum[at(oa + a, 0)][v], T(shape.ratio_b[k] * p0));
                    if constexpr (sp_a)
                      put<First>(sum[at(0, ob + a)][v], T(shape.ratio_a[k] * (paB[a][k] * f0 - pc[a] * f1)));
                  });
                }
              }
            });
        for_each_index<TA * TB>([&](auto position) __attribute__((always_inline)) {
          constexpr int q = decltype(position)::value;
          for (int v = 0; v < V; ++v) store(out + column * q + i0 + step * v, sum[q][v]);
        });
      });
}

/// The closed forms for a p or sp block (type TA = 3 or 4) on the recursion centre A with an s,
/// p or sp block (TB = 1, 3, 4) on B; `s` is the degree-0 level with orders 0..1 (TB = 1) or 0..2
/// (`Weighted`: the pair weights put in where it is read), `ratios` the sp ratios of the block
/// pair. With pA_a^(m) = PA_a s^(m) - PC_a s^(m+1) and D = (s^(0) - s^(1)) / (2p), summed over
/// the pairs:
///   (p_a|s) = pA_a^(0),  (p_a|p_b) = PB_b pA_a^(0) - PC_b pA_a^(1) + delta_ab D,
///   (s|p_b) = r_A (PB_b s^(0) - PC_b s^(1)),  (p_a|s) of an sp B = r_B pA_a^(0),
///   (s|s) = r_A s^(0) or r_A r_B s^(0).
/// At one centre the pair sums are taken first and multiplied by A - C afterwards. Columns:
/// component of A fastest (s of an sp block first), as the buffer wants whenever B is p or sp
/// (then A is the first atom) or B is s (one column per A component either way).
/// The six members by (TA, TB), two centres / one centre: (3, 1) PSAB / PSAA, (3, 3) PPAB / PPAA,
/// (3, 4) PSPAB / PSPAA, (4, 1) SPSAB / SPSAA, (4, 3) SPPAB / SPPAA, (4, 4) SPSPAB / SPSPAA.
template <bool OneCentre, int TA, int TB, bool Weighted>
void closed_form(const KernelContext& c, const PointGeometry& g, const PairAxes& paA, const PairAxes& paB,
                 const DegreeZero<Weighted>& s, const SpRatios& ratios, double* out) {
  const ClosedFormShape<TA, TB> shape(ratios, out);
  if (c.pairs.count == 0) {
    for (int q = 0; q < TA * TB; ++q)
      for (int i = 0; i < c.np; ++i) out[column * q + i] = 0.0;
    return;
  }
  if constexpr (OneCentre)
    closed_form_one_centre(c, g, s, shape);
  else
    closed_form_two_centres(c, paA, paB, s, shape);
}

}  // namespace torvex::potential_kernels
