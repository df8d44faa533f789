#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "records/units.hpp"
#include "standin/cartesian_tables.hpp"
#include "standin/grid_fit_sets.hpp"
#include "support/derivative_basis_fixture.hpp"

namespace torvex::fixture {

/// Three atoms off the axes with s, p, sp, d, f and g blocks, one pair of atoms far apart.
inline std::vector<AtomInput> three_atoms() {
  return {
      {{0.1, -0.2, 0.3},
       {{1, {5.0, 0.8}, {0.4, 0.7}, {}},
        {4, {2.5, 0.45}, {-0.3, 1.1}, {0.6, 0.5}},
        {6, {1.3}, {1.0}, {}},
        {15, {0.9}, {1.0}, {}}}},
      {{1.4, 0.9, -0.6}, {{3, {1.7, 0.35}, {0.5, 0.6}, {}}, {10, {0.8}, {1.0}, {}}}},
      {{-4.2, 5.1, 2.7}, {{1, {0.6}, {1.0}, {}}}},
  };
}

/// A job of `atoms` with the package's constant tables.
inline std::unique_ptr<JobState> grid_job(const std::vector<AtomInput>& atoms) {
  auto job = make_basis_job(atoms);
  standin::fill_constant_tables(*job);
  return job;
}

/// `n` points scattered around the atoms, and positive weights.
struct PointColumns {
  std::vector<double> x, y, z, w;
  GridPoints points() const { return {x, y, z}; }
};
inline PointColumns random_points(int n, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(-2.5, 2.5), weight(0.05, 0.4);
  PointColumns p;
  for (int g = 0; g < n; ++g) {
    p.x.push_back(u(random));
    p.y.push_back(u(random));
    p.z.push_back(u(random));
    p.w.push_back(weight(random));
  }
  return p;
}

/// sum_k c_k exp(-a_k r^2) f(p) (x - X)^px (y - Y)^py (z - Z)^pz of one component, evaluated
/// plainly from the shell description (coefficients over normalised primitives).
inline double reference_value(const AtomInput& atom, const ShellSpec& shell, int m, double x, double y,
                              double z) {
  const bool sp = shell.type == 4;
  const int l = sp ? (m == 0 ? 0 : 1) : l_of_type(shell.type);
  const std::vector<double>& c = sp && m > 0 ? shell.p_coefficients : shell.coefficients;
  // The job's component order (z^l first from l = 4 on), which the grid values follow.
  const reference::Powers p = standin::cartesian_components(l)[to_size(sp ? std::max(m - 1, 0) : m)];
  const double dx = x - atom.position[0], dy = y - atom.position[1], dz = z - atom.position[2];
  double radial = 0;
  for (std::size_t k = 0; k < shell.exponents.size(); ++k)
    radial += c[k] * reference::primitive_norm(l, shell.exponents[k]) *
              std::exp(-shell.exponents[k] * (dx * dx + dy * dy + dz * dz));
  return radial * reference::component_factor(p) * std::pow(dx, p[0]) * std::pow(dy, p[1]) *
         std::pow(dz, p[2]);
}

/// A fit set of the grid Q file, written as the stand-in writes it; the function list is 1..nset
/// unless given.
using FitEntrySpec = standin::FitShellRecord;
struct FitSetSpec : standin::FitSetRecord {
  /// Appends the set to `unit_number` (closed after it when `close`).
  void write(int unit_number, bool close = true) const {
    standin::FitSetRecord set = *this;
    if (set.functions.empty())
      for (int f = 1; f <= nset; ++f) set.functions.push_back(f);
    standin::write_fit_set(unit_number, set);
    if (close) close_unit(unit_number);
  }
};

}  // namespace torvex::fixture
