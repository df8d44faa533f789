#pragma once

#include <array>
#include <vector>

#include "state/job_state.hpp"

namespace torvex::standin {

/// The powers (x, y, z) of one Cartesian component.
using Powers = std::array<int, 3>;

/// The Cartesian components of angular momentum l in the package's order: p x, y, z; d xx, yy, zz,
/// xy, xz, yz; f xxx, yyy, zzz, xyy, xxy, xxz, xzz, yzz, yyz, xyz; from g on by ascending power of
/// x, then of y.
std::vector<Powers> cartesian_components(int l);

/// (2n - 1)!!, with (-1)!! = 1.
double double_factorial_odd(int n);

/// Norm of a component relative to x^l: sqrt((2l-1)!! / ((2a-1)!! (2b-1)!! (2c-1)!!)).
double component_norm(const Powers& p);

/// Overlap of two normalised Cartesian components of one shell on one centre with one exponent;
/// column-major ncart x ncart.
std::vector<double> one_centre_overlap(int l);

/// The two matrices of a shell of angular momentum l (column-major ncart x ncart): "aosh", whose
/// columns are orthonormal in the one-centre overlap S, the 2l+1 solid harmonics first and the
/// lower-l combinations (r^2 times lower shells) after, and "shao" = S aosh.
struct HarmonicPair {
  std::vector<double> aosh;
  std::vector<double> shao;
};
HarmonicPair harmonic_matrices(int l);

/// Fills the constant tables of the job: the Cartesian exponents and norms of all 17 shell codes,
/// the component counts and offsets, the component index, the harmonic matrices, the mathematical
/// constants and the element symbols.
void fill_constant_tables(JobState& job);

}  // namespace torvex::standin
