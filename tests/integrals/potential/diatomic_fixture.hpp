#pragma once

#include <array>
#include <span>

#include "integrals/potential/frame_rotation.hpp"
#include "potential_fixture.hpp"

namespace torvex::test {

/// The shell components of degree l of a component table.
inline ShellComponents shell_of(const CartesianComponents& c, int l) {
  const auto n = static_cast<std::size_t>(cartesian_count(l));
  return {std::span<const std::array<int, 3>>(c.exponents[l].data(), n),
          std::span<const double>(c.norm[l].data(), n)};
}

/// The rotations of the bond from `from` to `to`, as the rotation file holds them.
inline PairRotation bond_rotation(const std::array<double, 3>& from, const std::array<double, 3>& to,
                                  const CartesianComponents& c) {
  PairRotation r;
  r.p = SETPROT1({to[0] - from[0], to[1] - from[1], to[2] - from[2]}, 0);
  r.d = SETDROT1(r.p, shell_of(c, 2), 0);
  r.f = SETFROT1(r.p, shell_of(c, 3), 0);
  r.g = SETGROT1(r.p, shell_of(c, 4), 0);
  return r;
}

}  // namespace torvex::test
