#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "numerics/matrix_view.hpp"

namespace torvex {

// Whole vectors as records of unformatted sequential units: one record holds exactly the values
// of one vector (8-byte reals or 4-byte integers), with no header. The unit is opened and
// positioned by the caller.

/// Reads one record into `a` (n = a.size(); nothing when n is 0). A failed or short read ends the
/// process through DIE with "Error reading from unit " and the unit in 3 columns.
void RDVEC(int unit_number, std::span<double> a);
/// Writes `a` as one record (nothing when empty); a failed write ends the process through DIE.
void WRVEC(int unit_number, std::span<const double> a);
/// One record per column of `a` (rows() values each, columns leading_dimension() apart).
void RDVEC2(int unit_number, MatrixView a);
void WRVEC2(int unit_number, ConstMatrixView a);

/// The integer forms: no error branch, so a failure ends the process through the record-file
/// layer's own report.
void RDIVEC(int unit_number, std::span<std::int32_t> a);
void WRIVEC(int unit_number, std::span<const std::int32_t> a);
/// One record per column; with zero rows no record is transferred at all.
void RDIVEC2(int unit_number, BasicMatrixView<std::int32_t> a);
void WRIVEC2(int unit_number, BasicMatrixView<const std::int32_t> a);

/// The rotation matrices of one ordered atom pair, column by column: p (3 x 3), d (6 x 6),
/// f (10 x 10), g (15 x 15), in the Cartesian component order of each shell.
struct PairRotation {
  std::array<double, 9> p{};
  std::array<double, 36> d{};
  std::array<double, 100> f{};
  std::array<double, 225> g{};
};

/// Record length of the atom-pair rotation file (unit 61), in 4-byte units: three leading reals
/// that nothing here uses, then the p, d, f and g blocks (373 reals, 2984 bytes).
inline constexpr int pair_rotation_record_length = 746;

/// Reads the rotations of atoms i and j (1-based) from record j + (i - 1) * natoms of unit 61.
/// A failed read ends the process through RDERROR(61, "rotrd").
PairRotation ROTRD(int natoms, int i, int j);

}  // namespace torvex
