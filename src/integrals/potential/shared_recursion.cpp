#include "integrals/potential/shared_recursion.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace torvex {

namespace {

using namespace potential_kernels;

/// The columns of the blocks (a|b), a = la .. total - b, that horizontal step b of a block pair
/// of total l `total` writes; b = 0 counts its pair sums (la + i|s).
int horizontal_columns(int la, int total, int b) {
  int sum = 0;
  for (int a = la; a <= total - b; ++a) sum += cartesian_count(a);
  return cartesian_count(b) * sum;
}

using Contraction = SharedList::Contraction;

/// The points i0 .. of `weighted_sum` that V values of T (`Lanes` of four, or one point) hold,
/// each point's sum kept in a register over the pairs.
template <int Pairs, class T, int V>
[[gnu::always_inline]] inline void weighted_sum_chunk(int i0, int count, const double* first,
                                                      std::ptrdiff_t pair_stride, const double* weight,
                                                      double factor, double* out) {
  constexpr int step = sizeof(T) / sizeof(double);
  const int pairs = Pairs > 0 ? Pairs : count;
  T sum[V];
  for (int v = 0; v < V; ++v) sum[v] = weight[0] * load<T>(first + i0 + step * v);
  for (int k = 1; k < pairs; ++k) {
    const double* pair = first + pair_stride * k + i0;
    for (int v = 0; v < V; ++v) sum[v] = sum[v] + weight[k] * load<T>(pair + step * v);
  }
  for (int v = 0; v < V; ++v) store(out + i0 + step * v, factor * sum[v]);
}

/// out[i] = factor sum_k weight_k v_k[i] for the np points, v_k the column of primitive pair k
/// at first + pair_stride k; Pairs of them (0: `count`, known at run time only). One pass over
/// the points, eight a step, then four, then one.
template <int Pairs>
void weighted_sum(int np, int count, const double* first, std::ptrdiff_t pair_stride, const double* weight,
                  double factor, double* out) {
  int i0 = 0;
  for (; i0 + 8 <= np; i0 += 8)
    weighted_sum_chunk<Pairs, Lanes, 2>(i0, count, first, pair_stride, weight, factor, out);
  for (; i0 + 4 <= np; i0 += 4)
    weighted_sum_chunk<Pairs, Lanes, 1>(i0, count, first, pair_stride, weight, factor, out);
  for (; i0 < np; ++i0)
    weighted_sum_chunk<Pairs, double, 1>(i0, count, first, pair_stride, weight, factor, out);
}

/// Every contraction of one level (layout (128, orders, ncon, ncart(l))), component by
/// component, each target's sum in one pass with its norm in it.
template <int Pairs>
void contract_pairs(const KernelContext& c, int l, int orders, const double* level,
                    std::span<const Contraction> targets) {
  const int ncon = c.pairs.count;
  const std::ptrdiff_t pair_stride = column * orders;
  for (int comp = 0; comp < cartesian_count(l); ++comp) {
    const double* first = level + pair_stride * ncon * comp;
    const double norm = c.tables.norm(l, comp);
    for (const Contraction& t : targets)
      weighted_sum<Pairs>(c.np, ncon, first, pair_stride, t.weight, t.normed ? norm : 1.0,
                          t.out + column * t.stride * comp);
  }
}

/// `contract_pairs` with the pair count of the level's list fixed for one to three pairs, the
/// lists of the outer and polarisation shells.
void contract(const KernelContext& c, int l, int orders, const double* level,
              std::span<const Contraction> targets) {
  switch (c.pairs.count) {
    case 1:
      return contract_pairs<1>(c, l, orders, level, targets);
    case 2:
      return contract_pairs<2>(c, l, orders, level, targets);
    case 3:
      return contract_pairs<3>(c, l, orders, level, targets);
    default:
      return contract_pairs<0>(c, l, orders, level, targets);
  }
}

/// The closed form of a p or sp block on A (ta 3 or 4) with an s, p or sp block on B (tb 1, 3, 4).
template <bool OneCentre>
using ClosedForm = void (*)(const KernelContext&, const PointGeometry&, const PairAxes&, const PairAxes&,
                            const DegreeZero<true>&, const SpRatios&, double*);

template <bool OneCentre>
ClosedForm<OneCentre> closed_form_of(int ta, int tb) {
  static constexpr ClosedForm<OneCentre> forms[2][3] = {
      {closed_form<OneCentre, 3, 1>, closed_form<OneCentre, 3, 3>, closed_form<OneCentre, 3, 4>},
      {closed_form<OneCentre, 4, 1>, closed_form<OneCentre, 4, 3>, closed_form<OneCentre, 4, 4>}};
  return forms[ta - 3][tb == 1 ? 0 : tb - 2];
}

template <class Vector>
void grow(Vector& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
}

/// Copies the first n entries of an array of primitive pairs (of another list: they never
/// overlap). Most lists have one to four: those copy four entries, a copy of fixed length that
/// the compiler writes out, where a copy of n took a call to the library (a list reads no entry
/// beyond its count).
template <class Array>
void copy_pairs(int n, const Array& from, Array& to) {
  constexpr std::size_t fixed = 4;
  static_assert(std::tuple_size_v<Array> >= fixed);
  if (n == 1)
    to[0] = from[0];
  else if (n <= static_cast<int>(fixed))
    std::memcpy(to.data(), from.data(), fixed * sizeof(to[0]));
  else
    std::copy_n(from.begin(), n, to.begin());
}

/// The sp ratios that a block pair of types ta and tb reads: `sp_ratio` with an sp block,
/// `sp_ratio_first` and `ratio_both` when both are sp.
template <class From, class To>
void copy_sp_ratios(int ta, int tb, int n, const From& from, To& to) {
  if (ta != 4 && tb != 4) return;
  copy_pairs(n, from.sp_ratio, to.sp_ratio);
  if (ta != 4 || tb != 4) return;
  copy_pairs(n, from.sp_ratio_first, to.sp_ratio_first);
  copy_pairs(n, from.ratio_both, to.ratio_both);
}

/// The start of the level area in the work array, behind the point geometry.
template <bool OneCentre>
double* level_area(const PairLoopCall& call) {
  return call.work + column * geometry_columns<OneCentre>();
}

}  // namespace

bool SharedList::same_list(const PrimitivePairs& pairs) const {
  if (members_.empty() || pairs.count != list_.count) return false;
  const auto n = static_cast<std::ptrdiff_t>(list_.count);
  if (!std::equal(list_.p.begin(), list_.p.begin() + n, pairs.p.begin())) return false;
  for (std::size_t d = 0; d < 3; ++d)
    if (!std::equal(list_.centre[d].begin(), list_.centre[d].begin() + n, pairs.centre[d].begin()))
      return false;
  return true;
}

void SharedList::start(const PrimitivePairs& pairs) {
  members_.clear();
  sums_columns_ = target_columns_ = 0;
  const int n = pairs.count;
  list_.count = n;
  copy_pairs(n, pairs.p, list_.p);
  copy_pairs(n, pairs.half_inv_p, list_.half_inv_p);
  copy_pairs(n, pairs.rsqrt_p, list_.rsqrt_p);
  for (std::size_t d = 0; d < 3; ++d) {
    copy_pairs(n, pairs.centre[d], list_.centre[d]);
    copy_pairs(n, pairs.pa[d], list_.pa[d]);
    copy_pairs(n, pairs.pb[d], list_.pb[d]);
  }
}

void SharedList::add(const Block& a, const Block& b, const PrimitivePairs& pairs, int column) {
  const int li = angular_l(a), lj = angular_l(b);
  // Formed in place: a member put together on the stack and then copied was read back in
  // pieces wider than the stores that had just written it, a stall at every block pair.
  const std::size_t index = members_.size();
  SharedListMember& m = members_.emplace_back();
  m.swap = li < lj;
  m.la = m.swap ? lj : li;
  m.lb = m.swap ? li : lj;
  m.ta = m.swap ? b.type : a.type;
  m.tb = m.swap ? a.type : b.type;
  m.column = column;
  if (m.la >= 2 && m.lb > 0) {
    // Its area takes the pair sums and the even horizontal steps; the shared target the odd ones.
    const int total = m.la + m.lb;
    int even = 0, odd = 0;
    for (int step = 0; step < m.lb; ++step)
      (step % 2 == 0 ? even : odd) =
          std::max(step % 2 == 0 ? even : odd, horizontal_columns(m.la, total, step));
    m.sums = sums_columns_;
    sums_columns_ += even;
    target_columns_ = std::max(target_columns_, odd);
  }
  grow(weights_, index + 1);
  MemberWeights& w = weights_[index];
  const int n = pairs.count;
  copy_pairs(n, pairs.weight, w.weight);
  copy_sp_ratios(m.ta, m.tb, n, pairs, w);
  if (m.tb == 4)
    for (int k = 0; k < n; ++k) w.s_part[to_size(k)] = w.weight[to_size(k)] * w.sp_ratio[to_size(k)];
}

void SharedList::evaluate(bool one_centre, const AtomShells& i, const AtomShells& j,
                          const PairLoopCall& call) {
  if (members_.empty()) return;
  if (one_centre)
    evaluate_on<true>(i, j, call);
  else
    evaluate_on<false>(i, j, call);
  members_.clear();
}

template <bool OneCentre>
void SharedList::evaluate_on(const AtomShells& i, const AtomShells& j, const PairLoopCall& call) {
  const int ncon = list_.count;
  const KernelContext c{list_,      call.scratch.runs, call.settings.boys, call.settings.sizes->tables,
                        call.batch, call.batch.count};
  const PointGeometry g = PointGeometry::of<OneCentre>(c, call.work);
  int top = 0;
  bool first = false, second = false;
  for (const SharedListMember& m : members_) {
    top = std::max(top, m.la + m.lb);
    if (m.la >= 2) (m.swap ? second : first) = true;
  }
  const int orders = top + 1;
  grow(boys_values_, static_cast<std::size_t>(column * orders * ncon));
  grow(sums_, static_cast<std::size_t>(column * sums_columns_));
  grow(target_, static_cast<std::size_t>(column * target_columns_));
  // The weights come in at the contractions: the Boys values are those of w = 1.
  std::fill_n(list_.weight.begin(), ncon, 1.0);
  boys_level<OneCentre>(c, g, top, boys_values_.data());
  closed_forms<OneCentre>(c, g, call, orders);
  if constexpr (OneCentre) {
    if (first || second) recursion<true>(c, g, Centre::either, {0.0, 0.0, 0.0}, call, orders);
  } else {
    const std::array<double, 3> ij{i.centre[0] - j.centre[0], i.centre[1] - j.centre[1],
                                   i.centre[2] - j.centre[2]};
    if (first) recursion<false>(c, g, Centre::first, ij, call, orders);
    if (second) recursion<false>(c, g, Centre::second, {-ij[0], -ij[1], -ij[2]}, call, orders);
  }
}

/// The block pairs of total l 0 ((s|s), the weighted sum of the Boys values) and those with a p or
/// sp block on A (the closed forms, which put each pair's weight into the Boys values as they read
/// them).
template <bool OneCentre>
void SharedList::closed_forms(const KernelContext& c, const PointGeometry& g, const PairLoopCall& call,
                              int orders) {
  const int ncon = list_.count, np = c.np;
  for (std::size_t index = 0; index < members_.size(); ++index) {
    const SharedListMember& m = members_[index];
    if (m.la >= 2) continue;
    const MemberWeights& w = weights_[index];
    double* out = call.ints + column * m.column;
    const DegreeZero<true> s{boys_values_.data(), orders, w.weight.data()};
    if (m.la + m.lb == 0) {
      closed_form_ss(np, ncon, s, out);
      continue;
    }
    const PairAxes& pa = m.swap ? list_.pb : list_.pa;
    const PairAxes& pb = m.swap ? list_.pa : list_.pb;
    closed_form_of<OneCentre>(m.ta, m.tb)(c, g, pa, pb, s, SpRatios::of(w), out);
  }
}

/// The vertical recursion on one centre up to the highest total l of the block pairs it serves,
/// each level of degree 2 and up contracted at once into every block pair that reads it: its
/// pair sums, the s part of an sp block on B, or (B an s block) its columns. Then the
/// horizontal steps of each. The Boys values are read, not changed.
template <bool OneCentre>
void SharedList::recursion(const KernelContext& c, const PointGeometry& g, Centre centre,
                           const std::array<double, 3>& ab, const PairLoopCall& call, int orders) {
  const int ncon = list_.count;
  auto serves = [&](const SharedListMember& m) {
    return m.la >= 2 && (centre == Centre::either || m.swap == (centre == Centre::second));
  };
  int top = 0;
  for (const SharedListMember& m : members_)
    if (serves(m)) top = std::max(top, m.la + m.lb);
  const LevelOffsets& o = call.settings.sizes->offsets;
  double* const area = level_area<OneCentre>(call);
  double* const buffer[3] = {area + column * o.o1, area + column * o.o2, area + column * o.o3};
  // Degree 0 is the Boys values themselves when they have its orders.
  const double* degree0 = boys_values_.data();
  if (orders != top + 1) {
    double* copy = buffer[0];
    for (int k = 0; k < ncon; ++k)
      std::copy_n(boys_values_.data() + column * orders * k, column * (top + 1),
                  copy + column * (top + 1) * k);
    degree0 = copy;
  }
  auto level = [&](int l) { return buffer[l % 3]; };
  auto read = [&](int l) -> const double* { return l == 0 ? degree0 : buffer[l % 3]; };
  const PairAxes& pa = centre == Centre::second ? list_.pb : list_.pa;
  vertical_level<OneCentre>(c, g, pa, 1, top - 1, level(1), read(0), nullptr);
  for (int l = 2; l <= top; ++l) {
    vertical_level<OneCentre>(c, g, pa, l, top - l, level(l), read(l - 1), read(l - 2));
    contractions_.clear();
    for (std::size_t index = 0; index < members_.size(); ++index) {
      const SharedListMember& m = members_[index];
      if (!serves(m) || l < m.la || l > m.la + m.lb) continue;
      const MemberWeights& w = weights_[index];
      double* out = call.ints + column * m.column;
      if (m.lb == 0) {
        contractions_.push_back({out, 1, w.weight.data(), true});
        continue;
      }
      int below = 0;
      for (int lower = m.la; lower < l; ++lower) below += cartesian_count(lower);
      contractions_.push_back({sums_.data() + column * (below + m.sums), 1, w.weight.data(), false});
      if (m.tb == 4 && l == m.la) contractions_.push_back({out, m.swap ? 4 : 1, w.s_part.data(), true});
    }
    contract(c, l, top - l + 1, level(l), contractions_);
  }
  for (const SharedListMember& m : members_)
    if (serves(m) && m.lb > 0)
      horizontal_levels<OneCentre>(c, m.la, m.lb, m.ta, m.tb, ab, m.swap, sums_.data() + column * m.sums,
                                   target_.data(), call.ints + column * m.column);
}

}  // namespace torvex
