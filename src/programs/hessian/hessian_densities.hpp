#pragma once

#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// What the density blocks of the Hessian are made of: the occupied orbitals C (nbf x nocc), their
/// energies, the SCF shell of each orbital (1-based) with the shells' occupation factors, the
/// Lagrangian L (nocc x nocc, open shell only) and the basis functions of each atom.
struct HessianOrbitals {
  ConstMatrixView c;
  std::span<const double> energies;    // nocc
  std::span<const int> shell_of;       // nocc, 1-based SCF shell
  std::span<const double> occupation;  // per SCF shell (shell s at s - 1)
  ConstMatrixView lagrangian;          // nocc x nocc; empty for one SCF shell
  int shells = 1;                      // nshell
  std::vector<int> atom_offset;        // first basis function of each atom, 0-based
  std::vector<int> atom_functions;     // basis functions of each atom
  int core_orbitals = 0;               // the first word of the orbital counts
};

/// The weight of orbital k in a density form.
enum class DensityWeight {
  unit,         // 1
  energy,       // epsilon(k)
  occupation,   // the occupation factor of orbital k's shell
  lagrangian,   // sum_o C(., o) L(o, k) in place of epsilon(k) C(., k); epsilon(k) with one shell
  unit_core,    // 1, the first n_c orbitals twice
  energy_core,  // epsilon(k), the first n_c orbitals twice
};

/// The one routine of the density blocks: P(i, j) = f sum_k C(off(a) + i, k) w(k) C(col(j), k),
/// i < n(a); col(j) = off(b) + j, j < n(b) (pair form, b >= 0) or j, j < nbf (row form, b < 0).
/// With `zero_all` the whole of P is cleared first; otherwise only the block is set.
void density_block(const HessianOrbitals& orbitals, DensityWeight weight, int a, int b, double f,
                   MatrixView p, bool zero_all);

// The named forms (a, b 0-based atoms; P has leading dimension Mb): pair blocks (n(a) x n(b)) and
// row blocks (n(a) x nbf) of the density (weight 1), of the density by shell occupations, and of
// the energy-weighted density (orbital energies, or the Lagrangian of an open-shell wavefunction).
// The plain forms clear all of P first; the open-shell (OP) forms set only the block.
void EWDEN2ND(const HessianOrbitals& o, int a, int b, double f, MatrixView p);
void EWDEN2NDOP(const HessianOrbitals& o, int a, int b, double f, MatrixView p);
void DENTALA2ND(const HessianOrbitals& o, int a, int b, double f, MatrixView p);
void DENTALA2NDOP(const HessianOrbitals& o, int a, int b, double f, MatrixView p);
void EWDENALL2ND(const HessianOrbitals& o, int a, double f, MatrixView w);
void EWDENALL2NDOP(const HessianOrbitals& o, int a, double f, MatrixView w);
void DENTALL2ND(const HessianOrbitals& o, int a, double f, MatrixView w);
void DENTALL2NDOP(const HessianOrbitals& o, int a, double f, MatrixView w);
// Variants in which the first n_c (core) orbitals count twice; no program calls them.
void EWDENUR(const HessianOrbitals& o, int a, int b, double f, MatrixView p);
void DENTALAUR(const HessianOrbitals& o, int a, int b, double f, MatrixView p);
void EWDENALLUR(const HessianOrbitals& o, int a, double f, MatrixView w);
void DENTALLUR(const HessianOrbitals& o, int a, double f, MatrixView w);

}  // namespace torvex
