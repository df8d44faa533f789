/*
 * Translates component positions between the job's order and the integrals' order through tables
 * built on the first call and only read afterwards.
 */
#include "two_electron/tables/component_orders.hpp"

#include <array>
#include <vector>

#include "basis/cartesian_components.hpp"

namespace torvex {

namespace {

constexpr int max_order_l = 8;

// Job position -> integral position and back, for every l up to 8, built once from the job's order.
struct OrderMaps {
  // 45 is the component count at l = 8, 9 * 10 / 2; smaller shells leave the rest at 0, so an
  // index must stay below its own shell's count.
  std::array<std::array<int, 45>, max_order_l + 1> to_integral{};
  std::array<std::array<int, 45>, max_order_l + 1> to_job{};
  std::array<std::array<CartesianPowers, 45>, max_order_l + 1> job_powers{};
};

const OrderMaps& order_maps() {
  static const OrderMaps maps = [] {
    OrderMaps m;
    for (int l = 0; l <= max_order_l; ++l) {
      const std::vector<std::array<int, 3>> powers = package_component_powers(l);
      for (int j = 0; j < static_cast<int>(powers.size()); ++j) {
        const CartesianPowers p{powers[j][0], powers[j][1], powers[j][2]};
        // The powers link the two orders: d xy is job position 3 and integral position 1, so
        // to_integral[2][3] = 1 and to_job[2][1] = 3.
        const int i = standard_position(p);
        m.job_powers[l][j] = p;
        m.to_integral[l][j] = i;
        m.to_job[l][i] = j;
      }
    }
    return m;
  }();
  return maps;
}

}  // namespace

CartesianPowers component_powers(int l, JobComponent component) {
  return order_maps().job_powers.at(l).at(component.index);
}

IntegralComponent to_integral_order(int l, JobComponent component) {
  return {order_maps().to_integral.at(l).at(component.index)};
}

JobComponent to_job_order(int l, IntegralComponent component) {
  return {order_maps().to_job.at(l).at(component.index)};
}

}  // namespace torvex
