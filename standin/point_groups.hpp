#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "standin/job_input.hpp"

namespace torvex::standin {

// The point groups that `torvex-job new --symmetry` describes, for a geometry already in place:
// centred on the symmetry elements, principal axis z, a mirror in the xz plane for C2v and C3v,
// the twofold axes of Td along x, y and z.

/// One operation: R = det times the right-handed rotation by 2 pi k / n about the axis at polar
/// angle theta and azimuth phi (for a mirror, the axis is the plane's normal).
struct GroupOperation {
  std::string name;
  int order = 1, power = 1, det = 1;  // the three operation codes
  double theta = 0, phi = 0;
  std::array<double, 9> R{};  // row-major, a point r goes to R r
};

/// One row of the description's table: a one-dimensional irrep's characters, the diagonal element
/// D_ii of a real orthogonal representation of a degenerate irrep, or, for a complex pair, its
/// cosine row (images 2) and sine row (images 0).
struct GroupType {
  std::string name;
  int images = 1;
  std::vector<double> row;
};

struct PointGroup {
  std::string name;
  std::vector<GroupOperation> operations;
  std::vector<int> irrep_dimensions;
  std::vector<GroupType> types;
};

/// C2v, C3, C3v, D2h or Td (in any case); nothing for another name.
std::optional<PointGroup> point_group(const std::string& name);

/// Checks that every operation carries each atom onto an atom of the same element, and each point
/// charge onto an equal charge, within 1e-4 angstrom; throws InputError naming the first that
/// does not.
void check_symmetry(const PointGroup& group, const std::vector<InputAtom>& atoms,
                    const std::vector<InputCharge>& charges);

/// The text of symtry.lis for these atoms and charges (bohr).
std::string symmetry_file_text(const PointGroup& group, const std::vector<InputAtom>& atoms,
                               const std::vector<InputCharge>& charges);

}  // namespace torvex::standin
