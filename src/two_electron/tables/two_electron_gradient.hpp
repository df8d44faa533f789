#pragma once

#include "gradient/gradient_array.hpp"

namespace torvex {

/// The two-electron gradient of a pair of fixed densities A and B (nbf x nbf, symmetric):
///   E(A, B) = sum_abcd A(a, b) B(c, d) [2 (ab|cd) - (ac|bd)] = tr(A G[B]),
/// its coulomb part d/dR of the first term and its exchange part d/dR of the second (with its
/// minus sign), each +dE/dR in hartree/bohr over every centre of the four functions.
struct TwoElectronGradient {
  Gradient coulomb{};
  Gradient exchange{};
};

}  // namespace torvex
