#include "integrals/potential/point_set_integrals.hpp"

namespace torvex {

namespace {

using namespace potential_kernels;

/// The closed forms of a p or sp block on A with an s, p or sp block on B.
template <bool OneCentre>
void closed_form_pair(const KernelContext& c, const PointGeometry& g, int lb, int ta, int tb,
                      const PairAxes& paA, const PairAxes& paB, double* level, double* out) {
  boys_level<OneCentre>(c, g, lb + 1, level);
  const DegreeZero<false> s{level, lb + 2};
  const SpRatios ratios = SpRatios::of(c.pairs);
  if (ta == 3 && tb == 1)
    closed_form<OneCentre, 3, 1>(c, g, paA, paB, s, ratios, out);
  else if (ta == 3 && tb == 3)
    closed_form<OneCentre, 3, 3>(c, g, paA, paB, s, ratios, out);
  else if (ta == 3 && tb == 4)
    closed_form<OneCentre, 3, 4>(c, g, paA, paB, s, ratios, out);
  else if (ta == 4 && tb == 1)
    closed_form<OneCentre, 4, 1>(c, g, paA, paB, s, ratios, out);
  else if (ta == 4 && tb == 3)
    closed_form<OneCentre, 4, 3>(c, g, paA, paB, s, ratios, out);
  else
    closed_form<OneCentre, 4, 4>(c, g, paA, paB, s, ratios, out);
}

/// The vertical recursion on A up to the total angular momentum through three rotating buffers
/// (degree l in the buffer of degree l - 3); with B above s, the order-0 pair sums of degrees
/// la..total into `sums`, one column per component, degree after degree. Returns the buffer of
/// degree total.
template <bool OneCentre>
double* vertical_levels(const KernelContext& c, const PointGeometry& g, const PairAxes& paA, int la, int lb,
                        double* const (&buffer)[3], double* sums) {
  const int total = la + lb;
  auto level = [&](int l) { return buffer[l % 3]; };
  first_levels<OneCentre>(c, g, paA, total, level(0), level(1));
  int filled = 0;
  for (int l = 2; l <= total; ++l) {
    vertical_level<OneCentre>(c, g, paA, l, total - l, level(l), level(l - 1), level(l - 2), l == 2);
    if (lb > 0 && l >= la) {
      contract_level(
          c, cartesian_count(l), total - l + 1, level(l), nullptr, sums + column * filled,
          [](int comp) { return comp; }, [](int) { return 1.0; });
      filled += cartesian_count(l);
    }
  }
  return level(total);
}

/// One body for both frames of a block pair: (s|s) summed directly, the closed forms for p or sp
/// on A, otherwise the vertical recursion on A and the horizontal recursion onto B.
template <bool OneCentre>
void block_pair(const KernelContext& c, int la, int lb, int ta, int tb, const PairAxes& paA,
                const PairAxes& paB, const std::array<double, 3>& AB, bool swap, const LevelOffsets& o,
                double* work, double* out) {
  const PointGeometry g = PointGeometry::of<OneCentre>(c, work);
  double* levels = work + column * geometry_columns<OneCentre>();
  const int total = la + lb;
  if (total == 0) {
    contracted_ss<OneCentre>(c, g, out);
    return;
  }
  double* const buffer[3] = {levels + column * o.o1, levels + column * o.o2, levels + column * o.o3};
  if (la == 1) {
    closed_form_pair<OneCentre>(c, g, lb, ta, tb, paA, paB, buffer[0], out);
    return;
  }
  double* r1 = levels;
  double* r2 = levels + column * o.o5;
  const double* top = vertical_levels<OneCentre>(c, g, paA, la, lb, buffer, r1);
  const RecursionTables& t = c.tables;
  if (lb == 0) {
    contract_level(
        c, ta, 1, top, nullptr, out, [](int comp) { return comp; },
        [&](int comp) { return t.norm(la, comp); });
    return;
  }
  if (tb == 4) {
    // The s part of an sp block on B: the sp ratios on the order-0 level of degree la.
    contract_level(
        c, ta, total - la + 1, buffer[la % 3], c.pairs.sp_ratio.data(), out,
        [&](int comp) { return swap ? 4 * comp : comp; }, [&](int comp) { return t.norm(la, comp); });
  }
  horizontal_levels<OneCentre>(c, la, lb, ta, tb, AB, swap, r1, r2, out);
}

}  // namespace

void DOOT(const KernelContext& context, int la, int lb, int ta, int tb, const PairAxes& paA,
          const PairAxes& paB, const std::array<double, 3>& AB, bool swap, const LevelOffsets& offsets,
          double* work, double* out) {
  block_pair<false>(context, la, lb, ta, tb, paA, paB, AB, swap, offsets, work, out);
}

void DAAT(const KernelContext& context, int la, int lb, int ta, int tb, bool swap,
          const LevelOffsets& offsets, double* work, double* out) {
  block_pair<true>(context, la, lb, ta, tb, context.pairs.pa, context.pairs.pb, {0.0, 0.0, 0.0}, swap,
                   offsets, work, out);
}

}  // namespace torvex
