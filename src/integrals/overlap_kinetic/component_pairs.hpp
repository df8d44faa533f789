#pragma once

#include <array>
#include <vector>

namespace torvex {

/// Highest angular momentum of the overlap and kinetic code: s..k.
inline constexpr int max_overlap_l = 8;
/// Cartesian components of the largest class (k, l = 8).
inline constexpr int max_class_components = 45;

/// The Cartesian components of one class in the order of the basis: the powers of x, y, z of
/// each component and its normalisation factor relative to the x^l component.
struct ComponentClass {
  int count = 0;
  std::array<std::array<int, 3>, max_class_components> powers{};
  std::array<double, max_class_components> norm{};
};

/// The classes s..k, indexed by angular momentum.
using ComponentTables = std::array<ComponentClass, max_overlap_l + 1>;

/// The package's component order (p x y z; d xx yy zz xy xz yz; f xxx yyy zzz xyy xxy xxz xzz yzz
/// yyz xyz; higher classes by descending power of x, then of y) with the factors
/// sqrt((2l-1)!! / ((2lx-1)!! (2ly-1)!! (2lz-1)!!)), which for d is cart_norm_d = sqrt(3).
ComponentTables standard_component_tables();

/// One entry of the component-pair list of a class pair.
///
/// Pair index k = jb * nci + ia (0-based, side-a component fastest). Powers are plain (0 = no power)
/// and directions 0 x, 1 y, 2 z. Three-direction entries use power_a/power_b of all three
/// directions; two-direction entries use direction[0], direction[1] with their powers and
/// `bare[0]`, the direction without power; one-direction entries use direction[0] and the two bare
/// directions. One-centre entries (PROLAA lists) keep the sum of the half power sums in `half_sum`.
struct ComponentPair {
  int pair = 0;
  std::array<int, 3> power_a{};
  std::array<int, 3> power_b{};
  std::array<int, 2> direction{};
  std::array<int, 2> bare{};
  int half_sum = 0;
  double factor = 1;
};

/// The component pairs of a class pair sorted into six groups: 0 three directions with a factor
/// other than 1, 1 three directions with factor 1, 2/3 two directions with/without factor, 4/5 one
/// direction with/without factor. Within a group the entries follow the pair index. The s-s pair,
/// which has no direction, is in no group. `group_end[g]` is one past the last entry of group g.
struct ComponentPairList {
  std::vector<ComponentPair> entries;
  std::array<int, 6> group_end{};

  int group_begin(int group) const { return group == 0 ? 0 : group_end[group - 1]; }
};

/// A factor within this distance of 1 is treated as 1 (the single-precision 1.0e-8).
inline constexpr double unit_factor_tolerance = 9.99999993922529e-09;

/// PROLE: the component-pair list of the class pair of angular momenta (la, lb), for two-centre buckets.
ComponentPairList PROLE(int la, int lb, const ComponentTables& tables);

}  // namespace torvex
