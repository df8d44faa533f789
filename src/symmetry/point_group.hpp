#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/fixed_table.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The tables derived from the operations of the symmetry description file: multiplication table,
// inverses, shell rotations, unique atoms and atom pairs, site subgroups with their coset
// representatives, the operations' sort order, the largest Abelian subgroup and the cubic frame.
// All but the multiplication table and the Abelian subgroup go into the job state.

/// The tables of the analysis that the job state does not carry.
struct PointGroupAnalysis {
  int operations = 0;
  /// multiplication(i, j) = k with R(i) R(j) = R(k), 1-based.
  std::vector<std::int32_t> multiplication;
  std::int32_t product(int i, int j) const {
    return multiplication[to_size(i - 1) + to_size(j - 1) * to_size(operations)];
  }
  std::vector<int> abelian_subgroup;    // its operations, the identity first
  std::vector<int> abelian_complement;  // coset representatives
  std::string abelian_subgroup_name;    // 8 characters
};

/// Runs the whole analysis (nothing when isymm is 0) and returns the tables kept outside the job.
PointGroupAnalysis SETSYM0(JobState& job);

/// The multiplication table: entry (i, j) is the first k with sum |R(i)R(j) - R(k)| < 1e-4.
PointGroupAnalysis TBLMUL(const JobState& job);
/// Prints how far the geometry is from the symmetry, and the geometry.
void SYMGEO(const JobState& job);
/// inverse_operation(i): the first k with sum |R(i)R(k) - 1| < 1e-6 (left as it was if none).
void ROTINV(JobState& job);
/// The d, f and g rotations of every operation, in the Cartesian and the solid-harmonic sets.
void SETDFGOP(JobState& job);
/// atom_symmetry_array: at the unique atom of an orbit the orbit's size, at the other members
/// minus the unique atom, 0 for dummies. The unique atom is the member nearest to
/// symmetry_reference_point.
void IRATOM(JobState& job);
/// The atom-pair classes isympr and iopspr under all operations.
void IRATMPR(JobState& job);
/// The site subgroups of atoms and of atom pairs.
void ATMGRP(JobState& job);
void ATPRGRP(JobState& job);
/// The coset representatives of every subgroup.
void COMPGRP(JobState& job, const PointGroupAnalysis& analysis);
/// operation_sort_key from the operation codes and operation_order by descending key.
void ORDSYM(JobState& job);
/// The largest Abelian subgroup (C1, Ci, Cs, C2, C2h, D2, C2v or D2h) and its complement.
void ABEGRP(const JobState& job, PointGroupAnalysis& analysis);
/// cubic_group and, for T and O groups, the three C2 axes of the Abelian subgroup.
void CUBGRP(JobState& job, const PointGroupAnalysis& analysis);

/// The matrix R = A^T M A of a rotation by 2 pi k / n about the axis (theta, phi), improper when
/// det = -1; R(i, j) at r[3 * i + j].
std::array<double, 9> MAKESYMF(int n, int k, int det, double theta, double phi);

}  // namespace torvex
