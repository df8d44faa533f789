/*
 * Walks a finished integral batch with the function numbers of every integral at hand, to scale
 * the integrals in place or to print them. One visitor works out the storage offset and the four
 * functions; its callers differ in the action they pass and in whether d components are
 * renumbered. No state is kept between calls.
 */
#include "two_electron/jk/integral_dumps.hpp"

#include <cmath>

#include "records/units.hpp"
#include "two_electron/jk/jk_consumers.hpp"
#include "two_electron/tables/component_orders.hpp"

namespace torvex {

namespace {

// The position of component c of a shell of `size` components among its functions.
int function_position(int size, int c, bool remap_d) {
  // The size alone marks a d shell: component 1 (xy) moves to position 3, while sizes other than 6
  // keep their order.
  return remap_d && size == 6 ? to_job_order(2, IntegralComponent{c}).index : c;
}

// Visits every integral of a batch: a, b, c, d from the outside in, the quartet innermost, with the
// 0-based functions of the four components.
template <class Visit>
void for_each_integral(const QuartetShape& q, const std::array<std::span<const std::int32_t>, 4>& first,
                       bool remap_d, Visit&& visit) {
  const int N = q.quartets, ni = q.sizes[0], nj = q.sizes[1], nk = q.sizes[2], nl = q.sizes[3];
  for (int a = 0; a < ni; ++a)
    for (int b = 0; b < nj; ++b)
      for (int c = 0; c < nk; ++c)
        for (int d = 0; d < nl; ++d) {
          const std::array<int, 4> position{
              function_position(ni, a, remap_d), function_position(nj, b, remap_d),
              function_position(nk, c, remap_d), function_position(nl, d, remap_d)};
          // Storage runs n, b, a, d, c from the fastest out, unlike the loops, so the offset is
          // computed rather than stepped. For N = 2 and four p shells, a = 1, b = 2, c = 0, d = 1
          // give 2 + 3 (1 + 3 (1 + 0)) = 14, hence base 28.
          const auto base =
              static_cast<std::size_t>(N) * static_cast<std::size_t>(b + nj * (a + ni * (d + nl * c)));
          for (int n = 0; n < N; ++n) {
            const auto un = static_cast<std::size_t>(n);
            visit(base + un, std::array<int, 4>{first[0][un] + position[0], first[1][un] + position[1],
                                                first[2][un] + position[2], first[3][un] + position[3]});
          }
        }
}

void dump_line(const std::array<int, 4>& f, double integral) {
  unit(integral_dump_unit).format("(4I5,2X,E22.14)", f[0] + 1, f[1] + 1, f[2] + 1, f[3] + 1, integral);
}

}  // namespace

void DOMGVB(const QuartetShape& shape, const std::array<std::span<const std::int32_t>, 4>& first,
            std::span<double> integrals, std::span<const double> weights) {
  // The weights are looked up by job function, so the d remapping has to be on here.
  for_each_integral(shape, first, true, [&](std::size_t e, const std::array<int, 4>& f) {
    double& x = integrals[e];
    for (int function : f) x *= weights[static_cast<std::size_t>(function)];
  });
}

void DMPINT(const IntegralBatch& batch) {
  for_each_integral(batch.shape, batch.first, true, [&](std::size_t e, const std::array<int, 4>& f) {
    if (std::abs(batch.integrals[e]) > 1.0) dump_line(f, batch.integrals[e]);
  });
}

void DMPBTCH(const IntegralBatch& batch) {
  // The offsets follow from these sizes, so the pair types must agree with the layout in which the
  // integrals were stored.
  const QuartetShape shape = quartet_shape(batch.shape.quartets, batch.bra_type, batch.ket_type);
  for_each_integral(shape, batch.first, false,
                    [&](std::size_t e, const std::array<int, 4>& f) { dump_line(f, batch.integrals[e]); });
}

}  // namespace torvex
