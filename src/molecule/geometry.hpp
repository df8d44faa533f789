#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <vector>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

using Point = std::array<double, 3>;  // bohr

/// External point charges: positions (bohr) and charges (e).
struct PointChargeSet {
  std::span<const Point> positions;
  std::span<const double> charges;
};

/// The three electrostatic energies (hartree) and the value kept as the nuclear repulsion.
struct NuclearEnergies {
  double nuclear = 0;         // sum over atom pairs Z_i Z_j / R_ij
  double nucleus_charge = 0;  // sum over atoms and charges Z_i q_k / d
  double charge_charge = 0;   // sum over charge pairs q_k q_l / d
  double repulsion = 0;       // what the job keeps as the nuclear repulsion
};

/// The energies of nuclei and point charges. Atom pairs use the stored distances R (atom x atom);
/// charge distances of d^2 <= 1e-12 bohr^2 are skipped. Prints "nuclear repulsion energy..." and, when
/// there are charges and print level 117 is 2 or more, the two charge energies. Below print level 2
/// the kept repulsion includes the two charge energies, which later steps rely on.
NuclearEnergies NUCREP(std::span<const double> nuclear_charges, std::span<const Point> atoms,
                       ConstMatrixView distances, const PointChargeSet& charges, int print_level);

/// The job's atoms and point charges as the kernels take them.
std::vector<Point> atom_positions(const JobState& job);
std::vector<Point> point_charge_positions(const JobState& job);

/// NUCREP over the job: the stored distances, the point charges and print level 117; the three
/// energies go to the second, third and fourth words of the SCF energies.
NuclearEnergies NUCREP(JobState& job);

/// Centre of mass of the atoms with a non-zero flag (at least one of non-zero mass is required).
Point GETCOM(std::span<const double> masses, std::span<const std::int32_t> flags,
             std::span<const Point> atoms);

/// Total mass of the atoms with a positive flag and the principal moments of inertia (ascending,
/// amu bohr^2) about the centre of mass of the atoms with a non-zero flag.
struct Inertia {
  double total_mass = 0;
  std::array<double, 3> moments{};
  std::array<double, 9> axes{};  // column k is the axis of moment k
};
Inertia INERT(std::span<const double> masses, std::span<const std::int32_t> flags,
              std::span<const Point> atoms);

/// Distance between atoms i and j; 0 for i = j.
double BONDL(std::span<const Point> atoms, int i, int j);
/// Angle (radians) at atom i between the bonds i-j and i-k.
double THVAL(std::span<const Point> atoms, int i, int j, int k);

/// The angle at atom j between j-i and j-l, and the side of atom i relative to j, k, l:
/// +1 when (R_i - R_j) . ((R_j - R_k) x (R_j - R_l)) >= 0, else -1.
struct SignedAngle {
  double theta = 0;
  int sign = 1;
};
SignedAngle TH2VAL(std::span<const Point> atoms, int i, int j, int k, int l);

/// The dihedral angle of the chain i-j-k-l in (-pi, pi]: 0 for planar cis, pi for planar trans.
/// flag 1 when i, j, k are in line, 2 added when j, k, l are (|n|^2 < 1e-6); phi is 0 then.
struct Dihedral {
  double phi = 0;
  int flag = 0;
};
Dihedral FINPHI(std::span<const Point> atoms, int i, int j, int k, int l);

/// Damps the weights of grid points around centre a: w *= exp(-alpha |r - a|^2). P has the columns
/// x, y, z, w (one row a point). Returns the largest damped weight, 0 when there is none above 0.
double FIXWGT(MatrixView P, const Point& a, double alpha);

}  // namespace torvex
