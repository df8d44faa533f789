#pragma once

#include <array>
#include <cmath>
#include <span>

namespace torvex {

// The terms of the first derivative of a contracted Cartesian block with respect to its centre.
// The derivative set carries the radial factors in its contraction coefficients (2a on the block of
// l+1, -1 on the block of l-1), so what is left is Cartesian bookkeeping. For a parent component
// k = (kx, ky, kz) and direction c:
//
//   d/dc [k] = [k + e_c] (from the l+1 block)  +  k_c [k - e_c] (from the l-1 block)
//
// each term weighted by N(k)/N(k'), N the relative normalisation of a component: 1 for s, p and
// the axis powers of d and f, cart_norm_d for d xy, xz, yz, sqrt5 for f xyy, xxy, xxz, xzz, yzz,
// yyz and sqrt15 for xyz. A combined sp block takes its p part from the s function and its s
// part from the matching p function, both with weight 1.
//
// Component numbers, from 0, in the order of the one-electron derivative codes:
//   s 0;  p x0 y1 z2;  sp s0 x1 y2 z3;  d xx0 yy1 zz2 xy3 xz4 yz5;
//   f xxx0 yyy1 zzz2 xyy3 xxy4 xxz5 xzz6 yzz7 yyz8 xyz9.
//
// The table lists, per kind of (parent -> derivative) block, every (direction, parent component,
// derivative component, weight) with a non-zero weight.

/// The six kinds of derivative block, named derivative FROM parent.
enum class DerivativeKind { SFROMP, PFROMS, SPFROMSP, PFROMD, DFROMP, FFROMD };

/// The weights that occur, n_d = cart_norm_d.
enum class TermWeight : unsigned char {
  one,            // 1
  two,            // 2 (d xx -> p x and alike)
  inverse_d,      // 1/n_d (p -> d xy, xz, yz)
  cart_d,         // n_d (d xy, xz, yz -> p)
  inverse_root5,  // 1/sqrt5 (d xx -> f xyy type)
  d_over_root5,   // n_d/sqrt5, sqrt(3/5) when n_d = sqrt3 (d xy -> f xxy type)
  d_over_root15,  // n_d/sqrt15, 1/sqrt5 when n_d = sqrt3 (d xy, xz, yz -> f xyz)
};

struct DerivativeTerm {
  unsigned char direction;   // 0 x, 1 y, 2 z
  unsigned char parent;      // component of the parent block
  unsigned char derivative;  // component of the derivative block
  TermWeight weight;
};

namespace derivative_term_lists {

using W = TermWeight;

inline constexpr DerivativeTerm sfromp[] = {{0, 0, 0, W::one}, {1, 1, 0, W::one}, {2, 2, 0, W::one}};
inline constexpr DerivativeTerm pfroms[] = {{0, 0, 0, W::one}, {1, 0, 1, W::one}, {2, 0, 2, W::one}};
inline constexpr DerivativeTerm spfromsp[] = {{0, 0, 1, W::one}, {0, 1, 0, W::one}, {1, 0, 2, W::one},
                                              {1, 2, 0, W::one}, {2, 0, 3, W::one}, {2, 3, 0, W::one}};
inline constexpr DerivativeTerm pfromd[] = {{0, 0, 0, W::two}, {0, 3, 1, W::cart_d}, {0, 4, 2, W::cart_d},
                                            {1, 1, 1, W::two}, {1, 3, 0, W::cart_d}, {1, 5, 2, W::cart_d},
                                            {2, 2, 2, W::two}, {2, 4, 0, W::cart_d}, {2, 5, 1, W::cart_d}};
inline constexpr DerivativeTerm dfromp[] = {
    {0, 0, 0, W::one},       {0, 1, 3, W::inverse_d}, {0, 2, 4, W::inverse_d},
    {1, 0, 3, W::inverse_d}, {1, 1, 1, W::one},       {1, 2, 5, W::inverse_d},
    {2, 0, 4, W::inverse_d}, {2, 1, 5, W::inverse_d}, {2, 2, 2, W::one}};
inline constexpr DerivativeTerm ffromd[] = {
    {0, 0, 0, W::one},           {0, 1, 3, W::inverse_root5}, {0, 2, 6, W::inverse_root5},
    {0, 3, 4, W::d_over_root5},  {0, 4, 5, W::d_over_root5},  {0, 5, 9, W::d_over_root15},
    {1, 0, 4, W::inverse_root5}, {1, 1, 1, W::one},           {1, 2, 7, W::inverse_root5},
    {1, 3, 3, W::d_over_root5},  {1, 4, 9, W::d_over_root15}, {1, 5, 8, W::d_over_root5},
    {2, 0, 5, W::inverse_root5}, {2, 1, 8, W::inverse_root5}, {2, 2, 2, W::one},
    {2, 3, 9, W::d_over_root15}, {2, 4, 6, W::d_over_root5},  {2, 5, 7, W::d_over_root5}};

}  // namespace derivative_term_lists

/// The terms of one kind, directions in order x, y, z.
constexpr std::span<const DerivativeTerm> derivative_terms(DerivativeKind kind) {
  namespace t = derivative_term_lists;
  switch (kind) {
    case DerivativeKind::SFROMP:
      return t::sfromp;
    case DerivativeKind::PFROMS:
      return t::pfroms;
    case DerivativeKind::SPFROMSP:
      return t::spfromsp;
    case DerivativeKind::PFROMD:
      return t::pfromd;
    case DerivativeKind::DFROMP:
      return t::dfromp;
    case DerivativeKind::FFROMD:
      return t::ffromd;
  }
  return {};
}

/// Components of the parent and of the derivative block of a kind.
struct DerivativeShape {
  int parent;
  int derivative;
};

constexpr DerivativeShape derivative_shape(DerivativeKind kind) {
  switch (kind) {
    case DerivativeKind::SFROMP:
      return {3, 1};
    case DerivativeKind::PFROMS:
      return {1, 3};
    case DerivativeKind::SPFROMSP:
      return {4, 4};
    case DerivativeKind::PFROMD:
      return {6, 3};
    case DerivativeKind::DFROMP:
      return {3, 6};
    case DerivativeKind::FFROMD:
      return {6, 10};
  }
  return {0, 0};
}

/// The value of each TermWeight, indexed by the enumerator, for a given cart_norm_d.
inline std::array<double, 7> term_weight_values(double cart_norm_d) {
  return {1.0,
          2.0,
          1.0 / cart_norm_d,
          cart_norm_d,
          1.0 / std::sqrt(5.0),
          cart_norm_d / std::sqrt(5.0),
          cart_norm_d / std::sqrt(15.0)};
}

}  // namespace torvex
