#pragma once

#include <array>
#include <span>
#include <vector>

#include "basis/cartesian_components.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The one-dimensional factor of a product of two Cartesian Gaussians on one axis,
///   I(a, b) = sqrt(p/pi) * integral (x - A)^a (x - B)^b exp(-p (x - P)^2) dx,
/// with PA = P - A, PB = P - B and t = 1/p: I(0,0) = 1, I(1,0) = PA, I(1,1) = PA PB + t/2, ...
/// Powers up to 8; a larger one is fatal (" Illegal call to cvlpy " with the powers plus one).
double CVLPY(int a, int b, double PA, double PB, double t);

/// One primitive shell of an atom: its type code (1 s, 2 p, 3 d, ...), the 0-based first function
/// of its contracted shell (shared by the shell's primitives), exponent and contraction coefficient.
struct PrimitiveShell {
  int type = 1;
  int function_offset = 0;
  double exponent = 0;
  double coefficient = 0;
};

/// The primitive shells of one atom and its centre (bohr).
struct AtomPrimitives {
  std::array<double, 3> centre{};
  std::span<const PrimitiveShell> shells;
};

/// The matrices <mu|x|nu>, <mu|y|nu>, <mu|z|nu> about the origin (nbf x nbf, column-major, bohr
/// times overlap), summed over every ordered pair of atoms and of primitive shells:
///   K = c t^(3/2) exp(-alpha beta R^2 t) c_k c_l, element += K f_u f_v (T_x + B_x S_x) S_y S_z, ...
/// with S = I(u, v) and T = I(u, v + 1) on each axis. `components[type - 1]` gives the powers and
/// factors of each type's components; c is the prefactor constant (pi^(3/2)).
struct DipoleMatrices {
  std::vector<double> x, y, z;
};
DipoleMatrices DINTS(int nbf, std::span<const AtomPrimitives> atoms,
                     std::span<const ShellComponents> components, double c);

/// The dipole matrices of the job's basis (normalised coefficients, the overlap constant of the
/// job), stored under the labels 26 (x), 27 (y) and 28 (z).
void DIPOLE(JobState& job);

}  // namespace torvex
