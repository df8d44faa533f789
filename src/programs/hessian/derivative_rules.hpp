#pragma once

#include <array>
#include <span>
#include <string_view>

namespace torvex {

// The angular side of derivatives with respect to a Gaussian's centre. The radial factors (2a and
// -1 for first derivatives; 4a^2, -2a and 2 for second derivatives) sit in the contraction
// coefficients of the derivative sets; what is left is, per parent component k = (kx, ky, kz),
// integers and the normalisation ratio nu(k)/nu(k') between the parent component and the
// component k' of the derivative block, nu(k) = sqrt((2l-1)!! / ((2kx-1)!!(2ky-1)!!(2kz-1)!!)).
//
// Component order of every block (type = number of functions): s; p x, y, z; sp s, x, y, z; d xx,
// yy, zz, xy, xz, yz; f xxx, yyy, zzz, xyy, xxy, xxz, xzz, yzz, yyz, xyz; g zzzz, yzzz, yyzz,
// yyyz, yyyy, xzzz, xyzz, xyyz, xyyy, xxzz, xxyz, xxyy, xxxz, xxxy, xxxx.

/// The six direction pairs (u, v) of a Hessian block that the kernels fill: xx, yy, zz, xy, xz, yz.
inline constexpr std::array<std::array<int, 2>, 6> direction_pairs{
    {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}}};

/// The exponents of component c of a block of `type` functions (s, p, sp, d, f, g).
std::array<int, 3> block_component(int type, int c);
/// nu of that component.
double component_norm(int type, int c);

/// One term of a second derivative: H(u, v) += factor x D(parent, .) x X(block, .).
struct SecondDerivativeTerm {
  int pair = 0;    // index into direction_pairs
  int parent = 0;  // component of the parent block
  int block = 0;   // component of the derivative block
  double factor = 0.0;
};

/// The kernels of the second-derivative set, one per (parent, derivative block) pair. For a parent
/// component k and u = v: [k + 2e_u] from the l+2 block, (2k_u + 1)[k] from the l block and
/// k_u(k_u - 1)/2 [k - 2e_u] from the l-2 block (the l-2 coefficients carry 2c); for u != v:
/// [k + e_u + e_v]; k_v [k + e_u - e_v] and k_u [k - e_u + e_v]; k_u k_v / 2 [k - e_u - e_v];
/// each times nu(k)/nu(k'). An sp parent and an sp block pair their s and p parts separately.
struct SecondDerivativeKernel {
  std::string_view name;  // the stem; the member writing block (A, A) adds "2"
  int parent_type = 0;
  int block_type = 0;
  std::span<const SecondDerivativeTerm> terms;
};

/// The kernel for a parent block of type ptype and a second-derivative block of type dtype, as
/// the selection of the assembly routines chooses it: within a known parent type every block type
/// other than the listed ones takes the l+2 kernel. nullptr for a parent type other than 1, 3, 4, 6.
const SecondDerivativeKernel* second_derivative_kernel(int ptype, int dtype);
/// All sixteen (eight stems, each used for block (A, B) and for block (A, A); sp-parent rows share them).
std::span<const SecondDerivativeKernel> second_derivative_kernels();

/// One term of a first derivative on one side: d/dR_u of parent component `parent` is
/// factor x component `block` of the derivative block (l+1: 1, l-1: k_u, times nu(k)/nu(k')),
/// taken from the first-derivative term table that the orbital-basis derivative kernels use too.
struct FirstDerivativeTerm {
  int direction = 0;
  int parent = 0;
  int block = 0;
  double factor = 0.0;
};

/// One side of a mixed derivative: a parent block and one of its first-derivative blocks.
struct FirstDerivativeSide {
  std::string_view block_letters;   // letters of the derivative block in kernel names (P, S, D, SP, F)
  std::string_view parent_letters;  // letters of the parent as the kernel names give it
  int parent_type = 0;
  int block_type = 0;
  std::span<const FirstDerivativeTerm> terms;
};

/// The side for a parent of type ptype and a first-derivative block of type dtype, classified as
/// the dispatch of the mixed kernels does it (s: any block is p; p: s, else d; sp: sp, s, p, else
/// d; d: p, else f). An sp parent's terms refer to its s part (component 0) or its p part (1..3)
/// only, which is the reduction of the density to that part. nullptr for another parent type.
const FirstDerivativeSide* first_derivative_side(int ptype, int dtype);

}  // namespace torvex
