#pragma once

// A small basis for the stand-in's integral tests: contracted s, p and d shells on three centres
// off the axes, with several shells on one centre.

#include <array>
#include <vector>

#include "standin/gaussian_integrals.hpp"

namespace torvex::standin {

inline constexpr std::array<std::array<double, 3>, 3> small_basis_centres{
    {{0.1, -0.2, 0.3}, {1.4, 0.5, -0.6}, {-0.7, 1.2, 0.9}}};

/// Shells s(3), p(2) on centre 0; d(1), s(2) on centre 1; p(1) and, with `extra_s`, s(1) on centre 2.
inline GaussianBasis small_test_basis(const std::array<std::array<double, 3>, 3>& at, bool extra_s) {
  GaussianBasis basis;
  auto add = [&](std::size_t centre, int l, std::vector<double> exponents, std::vector<double> coefficients) {
    GaussianShell shell{at[centre], l, basis.nbf, std::move(exponents), std::move(coefficients)};
    basis.nbf += (l + 1) * (l + 2) / 2;
    basis.shells.push_back(std::move(shell));
  };
  add(0, 0, {5.0, 1.2, 0.3}, {0.4, 0.6, 0.3});
  add(0, 1, {2.0, 0.5}, {0.7, 0.5});
  add(1, 2, {0.9}, {1.1});
  add(1, 0, {0.8, 0.2}, {0.5, 0.6});
  add(2, 1, {1.3}, {0.9});
  if (extra_s) add(2, 0, {0.6}, {1.0});
  return basis;
}

}  // namespace torvex::standin
