#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "gradient/gradient_array.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// DEROUT: prints the forces table of a gradient term under "forces (hartrees/bohr) : " and the
/// title: per atom its number, label and the force -g (the gradient negated), then the total of
/// the printed columns. Changes nothing.
void DEROUT(const JobState& job, std::string_view title, const Gradient& g);

/// ADDGRAD: a += b; GRAD0: g := 0; SCALGRAD: g := s g; over atoms 0..natoms-1 only.
void ADDGRAD(int natoms, Gradient& a, const Gradient& b);
void GRAD0(int natoms, Gradient& g);
void SCALGRAD(int natoms, Gradient& g, double s);

/// The point group as the symmetrisers use it. Operations are 0-based indices into `rotation`,
/// `image` and `inverse`; `pair_operation` holds signed 1-based operation numbers.
struct PointGroupAction {
  int natoms = 0;
  std::vector<int> operations;                  // the operations in use (nop of them)
  std::vector<std::array<double, 9>> rotation;  // R(op), 3 x 3 by columns
  std::vector<std::vector<int>> image;          // image[op][atom], 0-based atoms
  std::vector<int> inverse;                     // inverse[op]
  std::vector<int> weight;                      // per atom: positive for a symmetry-unique atom
  std::vector<int> pair_class;                  // natoms x natoms, first atom fastest
  std::vector<int> pair_operation;              // natoms x natoms

  int nop() const { return static_cast<int>(operations.size()); }
};

/// SYMGRAD: each image of a unique atom receives R(b) times the average of R(b^-1) g over the group.
void SYMGRAD(const PointGroupAction& group, Gradient& g);
/// SYMGRAD2: copies the gradient of each unique atom, rotated, to its images.
void SYMGRAD2(const PointGroupAction& group, Gradient& g);
/// SYMHESS: symmetrises a Hessian (3 natoms rows and columns) over the group through the pair tables.
void SYMHESS(const PointGroupAction& group, MatrixView hessian);
/// SYMHESS2: copies the 3 x 3 blocks of unique atoms, rotated, to their images.
void SYMHESS2(const PointGroupAction& group, MatrixView hessian);
/// SYMDIPD2: copies the dipole derivatives of unique atoms, rotated, to their images.
void SYMDIPD2(const PointGroupAction& group, Gradient& dx, Gradient& dy, Gradient& dz);
/// ROT3X3: W := R(op) P and out := W R(op)^T, 3 x 3 matrices by columns.
void ROT3X3(const PointGroupAction& group, const double* p, double* out, double* w, int op);

}  // namespace torvex
