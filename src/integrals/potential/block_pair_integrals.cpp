#include "integrals/potential/point_set_integrals.hpp"

namespace torvex {

namespace {

using namespace potential_kernels;

/// The closed forms of a p or sp block on A (code 2) with an s, p or sp block on B.
template <bool OneCentre>
void closed_form_pair(const KernelContext& c, const PointGeometry& g, int Lb, int ta, int tb,
                      const PairAxes& paA, const PairAxes& paB, double* level, double* out) {
  boys_level<OneCentre>(c, g, Lb, level);
  if (ta == 3 && tb == 1)
    closed_form<OneCentre, 3, 1>(c, g, paA, paB, level, out);
  else if (ta == 3 && tb == 3)
    closed_form<OneCentre, 3, 3>(c, g, paA, paB, level, out);
  else if (ta == 3 && tb == 4)
    closed_form<OneCentre, 3, 4>(c, g, paA, paB, level, out);
  else if (ta == 4 && tb == 1)
    closed_form<OneCentre, 4, 1>(c, g, paA, paB, level, out);
  else if (ta == 4 && tb == 3)
    closed_form<OneCentre, 4, 3>(c, g, paA, paB, level, out);
  else
    closed_form<OneCentre, 4, 4>(c, g, paA, paB, level, out);
}

/// The vertical recursion on A up to the total code through three rotating buffers (level L in
/// the buffer of level L - 3); with B above s, the order-0 pair sums of levels La..Ltot into
/// `sums`, one column per component, level after level. Returns the buffer of level Ltot.
template <bool OneCentre>
double* vertical_levels(const KernelContext& c, const PointGeometry& g, const PairAxes& paA, int La, int Lb,
                        double* const (&buffer)[3], double* sums) {
  const int Ltot = La + Lb - 1;
  auto level = [&](int L) { return buffer[(L - 1) % 3]; };
  boys_level<OneCentre>(c, g, Ltot - 1, level(1));
  vertical_level<OneCentre>(c, g, paA, 2, Ltot - 2, level(2), level(1), nullptr);
  int filled = 0;
  for (int L = 3; L <= Ltot; ++L) {
    vertical_level<OneCentre>(c, g, paA, L, Ltot - L, level(L), level(L - 1), level(L - 2));
    if (Lb > 1 && L >= La) {
      contract_level(
          c, components_of_code(L), Ltot - L + 1, level(L), nullptr, sums + column * filled,
          [](int comp) { return comp; }, [](int) { return 1.0; });
      filled += components_of_code(L);
    }
  }
  return level(Ltot);
}

/// The horizontal recursion onto B from the pair sums in `source`, through `source` and `target`
/// in turn, and its last step into the block pair's columns.
template <bool OneCentre>
void horizontal_levels(const KernelContext& c, int La, int Lb, int ta, int tb,
                       const std::array<double, 3>& AB, bool swap, double* source, double* target,
                       double* out) {
  const int Ltot = La + Lb - 1;
  for (int lb = 2; lb <= Lb - 1; ++lb) {
    int in_offset = 0, out_offset = 0;
    for (int la = La; la <= Ltot - lb + 1; ++la) {
      const double* in1 = source + column * in_offset;
      const double* in2 = in1 + column * components_of_code(la) * components_of_code(lb - 1);
      horizontal_step<OneCentre>(c, la, lb, AB, target + column * out_offset, in1, in2);
      in_offset += components_of_code(la) * components_of_code(lb - 1);
      out_offset += components_of_code(la) * components_of_code(lb);
    }
    std::swap(source, target);
  }
  final_horizontal_step<OneCentre>(c, La, Lb, ta, tb, swap, AB, source, out);
}

/// One body for both frames of a block pair: (s|s) summed directly, the closed forms below code 3
/// on A, otherwise the vertical recursion on A and the horizontal recursion onto B.
template <bool OneCentre>
void block_pair(const KernelContext& c, int La, int Lb, int ta, int tb, const PairAxes& paA,
                const PairAxes& paB, const std::array<double, 3>& AB, bool swap, const LevelOffsets& o,
                double* work, double* out) {
  const int ncon = c.pairs.count;
  const PointGeometry g{work, ncon};
  double* levels = work + column * (OneCentre ? 5 : 4 * ncon);
  const int Ltot = La + Lb - 1;
  if (Ltot == 1) {
    contracted_ss<OneCentre>(c, g, out);
    return;
  }
  double* const buffer[3] = {levels + column * o.o1, levels + column * o.o2, levels + column * o.o3};
  if (La == 2) {
    closed_form_pair<OneCentre>(c, g, Lb, ta, tb, paA, paB, buffer[0], out);
    return;
  }
  double* r1 = levels;
  double* r2 = levels + column * o.o5;
  const double* top = vertical_levels<OneCentre>(c, g, paA, La, Lb, buffer, r1);
  const RecursionTables& t = c.tables;
  if (Lb == 1) {
    contract_level(
        c, ta, 1, top, nullptr, out, [](int comp) { return comp; },
        [&](int comp) { return t.norm(La, comp); });
    return;
  }
  if (tb == 4) {
    // The s part of an sp block on B: the sp ratios on the order-0 level La.
    contract_level(
        c, ta, Ltot - La + 1, buffer[(La - 1) % 3], c.pairs.sp_ratio.data(), out,
        [&](int comp) { return swap ? 4 * comp : comp; }, [&](int comp) { return t.norm(La, comp); });
  }
  horizontal_levels<OneCentre>(c, La, Lb, ta, tb, AB, swap, r1, r2, out);
}

}  // namespace

void DOOT(const KernelContext& context, int La, int Lb, int ta, int tb, const PairAxes& paA,
          const PairAxes& paB, const std::array<double, 3>& AB, bool swap, const LevelOffsets& offsets,
          double* work, double* out) {
  block_pair<false>(context, La, Lb, ta, tb, paA, paB, AB, swap, offsets, work, out);
}

void DAAT(const KernelContext& context, int La, int Lb, int ta, int tb, bool swap,
          const LevelOffsets& offsets, double* work, double* out) {
  block_pair<true>(context, La, Lb, ta, tb, context.pairs.pa, context.pairs.pb, {0.0, 0.0, 0.0}, swap,
                   offsets, work, out);
}

}  // namespace torvex
