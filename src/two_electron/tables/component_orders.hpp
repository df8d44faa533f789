#pragma once

// Two orders of the Cartesian components of a shell meet in the two-electron code: the job's, in
// which the basis functions and every matrix are stored (d xx, yy, zz, xy, xz, yz; f xxx, yyy, zzz,
// xyy, xxy, xxz, xzz, yzz, yyz, xyz), and the integrals' standard order, descending power of x, then
// of y (d xx, xy, xz, yy, yz, zz). Each has its own index type, so that one cannot stand for the
// other; the only ways across are the two conversions below.

#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// A component's position (0-based) among the components of its shell in the job's order.
struct JobComponent {
  int index = 0;
  constexpr bool operator==(const JobComponent&) const = default;
};

/// A component's position (0-based) among the components of its degree in the integrals' order.
struct IntegralComponent {
  int index = 0;
  constexpr bool operator==(const IntegralComponent&) const = default;
};

/// The powers of a component given in either order (l at most 8).
CartesianPowers component_powers(int l, JobComponent component);
constexpr CartesianPowers component_powers(int l, IntegralComponent component) {
  return standard_component(l, component.index);
}

/// The same component of a shell of angular momentum l (at most 8) in the other order.
IntegralComponent to_integral_order(int l, JobComponent component);
JobComponent to_job_order(int l, IntegralComponent component);

}  // namespace torvex
