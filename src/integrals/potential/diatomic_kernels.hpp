#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "integrals/potential/boys_readers.hpp"
#include "integrals/potential/potential_data.hpp"

// The potential integrals of one block pair in the bond frame of its atom pair. The bond is the z
// axis, so both atoms and every product centre P lie on it: P - A has only a z component, and
// the x and y of C - P are the point's own frame x and y, the same for all primitive pairs.
//
// The auxiliary integrals [c]^(m) (component c on the recursion centre A, nothing on B, order m)
// are built level by level from the Boys function; a level array l holds, for every primitive
// pair k, order m and component c of level l, a column of 128 points:
// layout (128, orders, components, ncon), the point fastest, then the order, component and pair.
// Values are unnormalised Cartesian integrals times the pair's weight.
namespace torvex::bond_frame {

inline constexpr std::ptrdiff_t column = batch_points;
inline constexpr int max_level = 5;  // h, reached by (f|d)

/// The points of one batch in the bond frame of the atom pair in hand: x and y of C - P for any
/// P on the axis (the frame x', y' of C less those of atom i), z' of C, and the squared distance
/// from the axis; z' of the two atoms, and the smallest squared distance from the bond segment
/// to each point group's points (DIST2; a group whose nearest point is the same for both atoms
/// keeps its old value, which is then not read).
struct BondFrame {
  alignas(64) std::array<double, batch_points> x{};
  alignas(64) std::array<double, batch_points> y{};
  alignas(64) std::array<double, batch_points> z{};
  alignas(64) std::array<double, batch_points> perp2{};
  double axis_x = 0.0, axis_y = 0.0;
  double zi = 0.0, zj = 0.0;
  std::array<double, max_point_groups> segment_dist2{};
};

/// What the recursions and kernels of one block pair read. `pa_z` is P_z - z'(A) per pair, `ab_z`
/// z'(A) - z'(B); the ratios turn the pair weights (p-part coefficients) into those of the s part
/// of an sp block on A, on B, or on both (null where the block is not sp).
struct BondPairInputs {
  const PrimitivePairs& pairs;
  const PointRuns& runs;
  const BoysTableView& boys;
  const BondFrame& frame;
  const double* pa_z = nullptr;
  double ab_z = 0.0;
  const double* ratio_a = nullptr;
  const double* ratio_b = nullptr;
  const double* ratio_both = nullptr;
  double cart_norm_d = 0.0;
  int np = 0;
};

constexpr int level_size(int l) {
  return (l + 1) * (l + 2) / 2;
}

/// The components of levels 0..5 (x, y, z powers). Up to f they are the basis order: p x, y, z;
/// d xx, yy, zz, xy, xz, yz; f xxx, yyy, zzz, xyy, xxy, xxz, xzz, yzz, yyz, xyz. The g and h
/// levels, which only the f kernels read, run by the x power ascending, then the y power
/// ascending (zzzz, yzzz, yyzz, ..., xxxx).
inline constexpr auto level_powers = [] {
  std::array<std::array<std::array<int, 3>, 21>, max_level + 1> p{};
  p[0][0] = {0, 0, 0};
  p[1] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  p[2] = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}}};
  p[3] = {{{3, 0, 0},
           {0, 3, 0},
           {0, 0, 3},
           {1, 2, 0},
           {2, 1, 0},
           {2, 0, 1},
           {1, 0, 2},
           {0, 1, 2},
           {0, 2, 1},
           {1, 1, 1}}};
  for (int l = 4; l <= max_level; ++l) {
    int c = 0;
    for (int x = 0; x <= l; ++x)
      for (int y = 0; y <= l - x; ++y) p[l][c++] = {x, y, l - x - y};
  }
  return p;
}();

/// The direction of the step by which each component is reached from the level below (0 x,
/// 1 y, 2 z): the parent is the component less one power in that direction.
inline constexpr std::array<std::array<int, 21>, max_level + 1> level_steps = {{
    {},
    {0, 1, 2},
    {0, 1, 2, 1, 0, 1},
    {0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {2, 1, 1, 2, 1, 0, 1, 0, 0, 0, 1, 1, 2, 1, 0},
    {2, 1, 1, 1, 2, 1, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 1, 1, 2, 1, 0},
}};

/// Position of the component with powers (x, y, z) within level x + y + z.
constexpr int level_index(int x, int y, int z) {
  const int l = x + y + z;
  for (int c = 0; c < level_size(l); ++c)
    if (level_powers[l][c][0] == x && level_powers[l][c][1] == y && level_powers[l][c][2] == z) return c;
  return -1;
}

/// One step of the vertical recursion: component c of level l from its parent a = c - 1_t, and
/// when a has the power a_t > 0 in t, from g = a - 1_t of level l - 2.
struct RecursionStep {
  int direction = 0;
  int parent = 0;
  int power = 0;  // a_t
  int grandparent = -1;
};

inline constexpr auto recursion_steps = [] {
  std::array<std::array<RecursionStep, 21>, max_level + 1> steps{};
  for (int l = 1; l <= max_level; ++l) {
    for (int c = 0; c < level_size(l); ++c) {
      const int t = level_steps[l][c];
      auto a = level_powers[l][c];
      --a[t];
      RecursionStep& s = steps[l][c];
      s.direction = t;
      s.parent = level_index(a[0], a[1], a[2]);
      s.power = a[t];
      if (a[t] > 0) {
        --a[t];
        s.grandparent = level_index(a[0], a[1], a[2]);
      }
    }
  }
  return steps;
}();

/// w_k F_m(T) for m < Orders of primitive pair k at every point of its runs, T = p |P - C|^2,
/// from the Boys table (with the large-T scaling where T > 1 in a general run, always in a scaled
/// run) or in the far-range form, into out(i + 128 m); also cz(i) = C_z - P_z.
template <int Orders>
void boys_pair(const BondPairInputs& in, int k, double* out, double* cz) {
  const PrimitivePairs& pr = in.pairs;
  const BondFrame& f = in.frame;
  const double w = pr.weight[k], p = pr.p[k], h = pr.half_inv_p[k], rp = pr.rsqrt_p[k];
  const double pz = pr.centre[2][k];
  alignas(64) double T[batch_points], s[batch_points];
  int start = 0;
  for (int r = 0; r < in.runs.count[k]; ++r) {
    const int end = in.runs.ends[k][r];
    const RunKind kind = in.runs.kinds[k][r];
    for (int i = start; i < end; ++i) cz[i] = f.z[i] - pz;
    if (kind == RunKind::far) {
      for (int i = start; i < end; ++i) s[i] = 1.0 / std::sqrt(cz[i] * cz[i] + f.perp2[i]);
      boys_far_range<Orders>(in.boys.far_factor * w * rp, h, s, Orders, start, end, out, column);
    } else {
      for (int i = start; i < end; ++i) {
        T[i] = p * (cz[i] * cz[i] + f.perp2[i]);
        s[i] = 1.0 / std::sqrt(T[i]);
      }
      boys_from_table<Orders>(in.boys, T, s, kind == RunKind::scaled, w, Orders, start, end, out, column);
    }
    start = end;
  }
}

/// Level 0 of every pair, layout (128, Orders, ncon), and cp_z (128, ncon).
template <int Orders>
void boys_level(const BondPairInputs& in, double* aux_s, double* cp_z) {
  for (int k = 0; k < in.pairs.count; ++k)
    boys_pair<Orders>(in, k, aux_s + column * Orders * k, cp_z + column * k);
}

/// SSNXT: level 0 with `norders` orders (2 to 6; any other count writes nothing, cp_z included).
void SSNXT(const BondPairInputs& in, double* aux_s, double* cp_z, int norders);

/// Level L from level L - 1 (`lower1`, norders + 1 orders) and level L - 2 (`lower2`, norders + 2
/// orders; not read for L = 1), orders 0..norders-1 of points 0..np-1:
///   [c]^(m) = PA_t [a]^(m) + Q_t [a]^(m+1) + a_t h ([a - 1_t]^(m) - [a - 1_t]^(m+1)),
/// c = a + 1_t, with PA_x = PA_y = 0, PA_z = P_z - z'(A); Q the point's frame x, y, or
/// cp_z = C_z - P_z; h = 1/(2p).
template <int L>
void vertical_level(const BondPairInputs& in, const double* lower1, const double* lower2, double* out,
                    const double* cp_z, int np, int norders) {
  static_assert(L >= 1 && L <= max_level);
  constexpr int nc = level_size(L), nc1 = level_size(L - 1), nc2 = L >= 2 ? level_size(L - 2) : 0;
  const int no = norders, no1 = norders + 1, no2 = norders + 2;
  const PrimitivePairs& pr = in.pairs;
  const double* qx = in.frame.x.data();
  const double* qy = in.frame.y.data();
  for (int k = 0; k < pr.count; ++k) {
    const double pa = in.pa_z[k];
    const double h = pr.half_inv_p[k];
    const double* qz = cp_z + column * k;
    for (int c = 0; c < nc; ++c) {
      const RecursionStep& s = recursion_steps[L][c];
      const double coef = s.power == 2 ? h + h : s.power * h;
      const double* q = s.direction == 0 ? qx : s.direction == 1 ? qy : qz;
      for (int m = 0; m < norders; ++m) {
        double* o = out + column * (m + no * (c + nc * k));
        const double* a0 = lower1 + column * (m + no1 * (s.parent + nc1 * k));
        const double* a1 = a0 + column;
        if (s.power > 0) {
          const double* g0 = lower2 + column * (m + no2 * (s.grandparent + nc2 * k));
          const double* g1 = g0 + column;
          if (s.direction == 2) {
            for (int i = 0; i < np; ++i) o[i] = pa * a0[i] + q[i] * a1[i] + coef * (g0[i] - g1[i]);
          } else {
            for (int i = 0; i < np; ++i) o[i] = q[i] * a1[i] + coef * (g0[i] - g1[i]);
          }
        } else if (s.direction == 2) {
          for (int i = 0; i < np; ++i) o[i] = pa * a0[i] + q[i] * a1[i];
        } else {
          for (int i = 0; i < np; ++i) o[i] = q[i] * a1[i];
        }
      }
    }
  }
}

// The vertical recursions by the level they build; every one takes (level l - 1, level l - 2,
// output, cp_z, point count, orders).
inline constexpr auto PSNXT = &vertical_level<1>;
inline constexpr auto DSNXT = &vertical_level<2>;
inline constexpr auto FSNXT = &vertical_level<3>;
inline constexpr auto GSNXT = &vertical_level<4>;
inline constexpr auto HSNXT = &vertical_level<5>;

/// SSINT: the contracted (s|s) column, sum_k w_k F_0(T_k); no work area.
void SSINT(const BondPairInputs& in, double* out);

/// Angular momentum of a block type: 1 s, 3 p, 4 sp (counted as p), 6 d, 10 f.
constexpr int type_l(int type) {
  return type == 1 ? 0 : type == 3 || type == 4 ? 1 : type == 6 ? 2 : 3;
}

/// Where a kernel of block types TA (on A) and TB (on B) keeps its data, in columns of 128 reals
/// from the start of its work area: cp_z, then three level buffers taking levels 0, 1, 2 and
/// then 3, 4, 5 in turn (per pair: orders times components of each level), then the order-0
/// pair sums. Sums by weight: plain for levels la..la+lb; with A's sp ratio for levels 0..lb
/// (the s part of A); with B's ratio for level la; with both ratios for level 0.
struct KernelLayout {
  int la = 0, lb = 0, top = 0;
  std::array<int, 3> buffer{};  // columns per pair
  // First sum column of each weight (plain, A, B, both) and level; -1 where not kept.
  std::array<std::array<int, max_level + 1>, 4> sum{};
  int sum_columns = 0;

  constexpr KernelLayout(int ta, int tb) : la(type_l(ta)), lb(type_l(tb)), top(type_l(ta) + type_l(tb)) {
    for (int l = 0; l <= top; ++l) buffer[l % 3] = std::max(buffer[l % 3], (top - l + 1) * level_size(l));
    for (auto& w : sum) w.fill(-1);
    for (int l = la; l <= top; ++l) add(0, l);
    if (ta == 4)
      for (int l = 0; l <= lb; ++l) add(1, l);
    if (tb == 4) add(2, la);
    if (ta == 4 && tb == 4) add(3, 0);
  }
  constexpr long columns(long ncon) const {
    return ncon * (1 + buffer[0] + buffer[1] + buffer[2]) + sum_columns;
  }

 private:
  constexpr void add(int weight, int l) {
    sum[weight][l] = sum_columns;
    sum_columns += level_size(l);
  }
};

/// One term of the transfer to B: sum column, binomial coefficient, power of ab_z.
struct TransferTerm {
  int sum = 0;
  int binomial = 1;
  int power = 0;
};

/// The transfer of a component pair (a on A, b on B): the unnormalised integral is
///   sum over t = 0..b_z of binomial(b_z, t) ab_z^t [a + b - t 1_z]
/// of the order-0 pair sums, since moving an x or y power from B to A only relabels on the
/// axis. For an sp block the s component comes first.
struct ComponentPair {
  int terms = 0;
  std::array<TransferTerm, 3> term{};
  int a = 0, b = 0;            // component positions within the blocks
  int a_kind = 0, b_kind = 0;  // normalisation class: 0 none, 1 d off-diagonal, 2 f mixed, 3 f xyz
};

template <int TA, int TB>
inline constexpr auto transfer_table = [] {
  constexpr KernelLayout layout(TA, TB);
  std::array<ComponentPair, static_cast<std::size_t>(TA) * TB> table{};
  // Component `index` of a block of `type`: whether it is the s part of an sp block, its l and
  // its position among the components of that l.
  struct Component {
    bool s_part;
    int l, c;
  };
  auto component = [](int type, int index) {
    const bool s_part = type == 4 && index == 0;
    return Component{s_part, s_part ? 0 : type_l(type), type == 4 ? (s_part ? 0 : index - 1) : index};
  };
  auto kind = [](int type, int index) {
    if (type == 6) return index >= 3 ? 1 : 0;
    if (type == 10) return index == 9 ? 3 : index >= 3 ? 2 : 0;
    return 0;
  };
  for (int ib = 0; ib < TB; ++ib) {
    for (int ia = 0; ia < TA; ++ia) {
      const Component ca = component(TA, ia), cb = component(TB, ib);
      const auto pa = level_powers[ca.l][ca.c];
      const auto pb = level_powers[cb.l][cb.c];
      const int weight = (ca.s_part ? 1 : 0) + (cb.s_part ? 2 : 0);
      ComponentPair& e = table[ia + TA * ib];
      e.a = ia;
      e.b = ib;
      e.a_kind = kind(TA, ia);
      e.b_kind = kind(TB, ib);
      e.terms = pb[2] + 1;
      int binomial = 1;
      for (int t = 0; t <= pb[2]; ++t) {
        const int x = pa[0] + pb[0], y = pa[1] + pb[1], z = pa[2] + pb[2] - t;
        e.term[t] = {layout.sum[weight][x + y + z] + level_index(x, y, z), binomial, t};
        binomial = binomial * (pb[2] - t) / (t + 1);
      }
    }
  }
  return table;
}();

/// sum_k w_k [c]^(0) of every component c of one level (w = 1 without `weights`).
inline void contract_level(const BondPairInputs& in, const double* level, int orders, int ncomp,
                           const double* weights, double* sums) {
  const int ncon = in.pairs.count, np = in.np;
  for (int c = 0; c < ncomp; ++c) {
    double* o = sums + column * c;
    for (int i = 0; i < np; ++i) o[i] = 0.0;
    for (int k = 0; k < ncon; ++k) {
      const double* v = level + column * orders * (c + ncomp * k);
      const double w = weights != nullptr ? weights[k] : 1.0;
      for (int i = 0; i < np; ++i) o[i] += w * v[i];
    }
  }
}

/// The contracted integrals of a block pair with types TA on the recursion centre A and TB on B
/// (l(TA) >= l(TB)): the vertical recursion from [s] to level la + lb, the order-0 pair sums, the
/// transfer to B, and the normalisation: d components xy, xz, yz carry cart_norm_d (two of them
/// the constant 3), f components with two different powers sqrt(5), xyz sqrt(5) cart_norm_d.
/// Out: 128-row columns, the first atom's component fastest; A is the first atom when
/// `a_is_first`.
template <int TA, int TB>
void bond_frame_block(const BondPairInputs& in, double* work, double* out, bool a_is_first) {
  static constexpr KernelLayout layout(TA, TB);
  constexpr int top = layout.top;
  const long ncon = in.pairs.count;
  const int np = in.np;
  double* cp_z = work;
  double* buffer[3] = {work + column * ncon, work + column * ncon * (1 + layout.buffer[0]),
                       work + column * ncon * (1 + layout.buffer[0] + layout.buffer[1])};
  double* sums = work + column * ncon * (1 + layout.buffer[0] + layout.buffer[1] + layout.buffer[2]);
  auto level = [&](int l) { return buffer[l % 3]; };
  const double* weights[4] = {nullptr, in.ratio_a, in.ratio_b, in.ratio_both};
  auto contract = [&](int l) {
    for (int w = 0; w < 4; ++w)
      if (layout.sum[w][l] >= 0)
        contract_level(in, level(l), top - l + 1, level_size(l), weights[w],
                       sums + column * layout.sum[w][l]);
  };

  boys_level<top + 1>(in, level(0), cp_z);
  contract(0);
  if constexpr (top >= 1) {
    PSNXT(in, level(0), nullptr, level(1), cp_z, np, top);
    contract(1);
  }
  if constexpr (top >= 2) {
    DSNXT(in, level(1), level(0), level(2), cp_z, np, top - 1);
    contract(2);
  }
  if constexpr (top >= 3) {
    FSNXT(in, level(2), level(1), level(3), cp_z, np, top - 2);
    contract(3);
  }
  if constexpr (top >= 4) {
    GSNXT(in, level(3), level(2), level(4), cp_z, np, top - 3);
    contract(4);
  }
  if constexpr (top >= 5) {
    HSNXT(in, level(4), level(3), level(5), cp_z, np, top - 4);
    contract(5);
  }

  const double root5 = std::sqrt(5.0);
  const std::array<double, 4> norm = {1.0, in.cart_norm_d, root5, root5 * in.cart_norm_d};
  std::array<double, 3> ab_power = {1.0, in.ab_z, in.ab_z * in.ab_z};
  for (const ComponentPair& e : transfer_table<TA, TB>) {
    const double factor =
        TA == 6 && TB == 6 && e.a_kind == 1 && e.b_kind == 1 ? 3.0 : norm[e.a_kind] * norm[e.b_kind];
    const int position = a_is_first ? e.a + TA * e.b : e.b + TB * e.a;
    double* o = out + column * position;
    const double* s0 = sums + column * e.term[0].sum;
    if (e.terms == 1) {
      for (int i = 0; i < np; ++i) o[i] = factor * s0[i];
      continue;
    }
    const double c1 = e.term[1].binomial * ab_power[1];
    const double* s1 = sums + column * e.term[1].sum;
    if (e.terms == 2) {
      for (int i = 0; i < np; ++i) o[i] = factor * (s0[i] + c1 * s1[i]);
      continue;
    }
    const double c2 = e.term[2].binomial * ab_power[2];
    const double* s2 = sums + column * e.term[2].sum;
    for (int i = 0; i < np; ++i) o[i] = factor * (s0[i] + c1 * s1[i] + c2 * s2[i]);
  }
}

/// Columns of 128 reals that the kernel of block types ta (on A) and tb (on B) needs for `ncon`
/// primitive pairs; 0 for (s|s).
long bond_frame_work_columns(int ta, int tb, long ncon);

/// The kernel of a block pair of types ni (atom i) and nj (atom j), A being atom i when
/// `a_is_first`: fills the ni nj columns from `out`. A pair of types that the bond frame does not
/// serve (any type but s, p, sp, d, f, or two f blocks) is fatal (" naidf: bad block pair: mi,mj: "),
/// as is a contracted (f|d) pair (more than one primitive pair).
void bond_frame_integrals(int ni, int nj, bool a_is_first, const BondPairInputs& in, double* work,
                          double* out);

}  // namespace torvex::bond_frame
