#pragma once

#include <span>
#include <vector>

#include "standin/gaussian_integrals.hpp"

namespace torvex::standin {

// The dealiasing functions of a least-squares Q: single Gaussian primitives on an atom that widen
// the space the fit reproduces exactly beyond the basis. The integrands the grid must integrate
// against a basis function chi_k on atom A are products chi_m(r) V(r) of another basis function
// with a smooth potential; near A these are Gaussians of A's valence exponents carrying one or two
// more powers of x, y, z than the basis does. The shells therefore take A's valence range of
// exponents, at every angular momentum of the basis and one or two beyond it.

/// One uncontracted shell: angular momentum and exponent (bohr^-2).
struct DealiasingShell {
  int l = 0;
  double exponent = 0;
};

/// How the shells of an atom are chosen: angular momenta 0 .. (the basis's top l) + `extra_l`;
/// exponents an even-tempered series of ratio `ratio` from the atom's smallest basis exponent up
/// to `tightest_valence` (bohr^-2; `tightest_valence_hydrogen` on hydrogen and helium), and
/// `fewer_per_l` fewer tight ones for each step of l beyond the basis's top.
struct DealiasingDesign {
  int extra_l = 1;
  double ratio = 3.0;
  double tightest_valence = 8.0;
  double tightest_valence_hydrogen = 2.0;
  int fewer_per_l = 1;
};

/// The dealiasing shells of the atom whose basis shells are `atom_shells` (all on one centre).
std::vector<DealiasingShell> dealiasing_shells(std::span<const GaussianShell> atom_shells, int atomic_number,
                                               const DealiasingDesign& design);

/// The coefficient that normalises the x^l primitive exp(-a r^2) x^l:
/// (2a/pi)^(3/4) (4a)^(l/2) / sqrt((2l-1)!!).
double primitive_norm(int l, double exponent);

}  // namespace torvex::standin
