#pragma once

#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "two_electron/setup/block_classes.hpp"
#include "two_electron/setup/build_blocks.hpp"

namespace torvex {

/// FINC: A(r0 + i, c0 + j) += S(i + nk j) for i < nk, j < ne: one slot's sub-block S (by columns)
/// added into the nbf x nbf matrix A.
void FINC(int nk, int ne, std::size_t r0, std::size_t c0, MatrixView a, std::span<const double> s);

/// BLINC1: A := A + B over the n m elements of two blocks of equal shape (n x m, by columns).
void BLINC1(int n, int m, std::span<double> a, std::span<const double> b);

/// The per-atom J and K rows of a build on the per-atom J/K block file (direct unit 80), in place
/// of whole matrices. For atom a (1-based) and Hamiltonian h the J row is record natom (2h - 1) + a
/// and the K row record natom 2h + a, each in the atom-row layout of BLIND: per slot (block of a,
/// block of the molecule) a leading word, left as it stands, then the sub-block by columns. Only
/// the rows of one atom are held at a time, as an nf(a) x nbf matrix per row.
class AtomRowFile {
 public:
  static constexpr int unit_number = 80;

  /// Opens unit 80 for the rows of `blocks` (INITIO2 of the largest row), nham Hamiltonians.
  AtomRowFile(const BuildBlocks& blocks, int nham);
  AtomRowFile(const AtomRowFile&) = delete;
  AtomRowFile& operator=(const AtomRowFile&) = delete;

  /// ZEROJK: every J and K record of every atom starts at zero.
  void ZEROJK();
  /// The J (coulomb) or K rows of 0-based atom a for Hamiltonian h: the matrix of the atom's
  /// functions (rows, from the atom's first) against all functions. Reads the atom's rows in, after
  /// writing back those held.
  MatrixView rows(int a, int h, bool coulomb);
  /// The 0-based atom whose functions include the 0-based function f, and that atom's first function.
  int atom_of(int f) const;
  int first_function(int a) const { return blocks_.first_function(a + 1); }
  /// Writes back the rows held.
  void flush();
  /// RUNDRY: adds the J (coulomb) or K rows of Hamiltonian h of every atom into A (nbf x nbf),
  /// slot by slot (FINC).
  void RUNDRY(MatrixView a, int h, bool coulomb);
  /// The record of atom a (0-based) for Hamiltonian h.
  int record(int a, int h, bool coulomb) const { return natoms_ * (2 * h - (coulomb ? 1 : 0)) + a + 1; }

 private:
  /// Moves between the record layout and the matrix of one atom's rows.
  void unpack(int a, const std::vector<double>& row, MatrixView m) const;
  void pack(int a, ConstMatrixView m, std::vector<double>& row) const;
  template <class Copy>
  void for_each_slot(int a, Copy copy) const;
  void load(int a);

  const BuildBlocks& blocks_;
  int natoms_, nham_, nbf_;
  std::vector<AtomRow> layouts_;
  int held_ = -1;
  std::vector<std::vector<double>> records_;   // per (h, J or K): the held atom's record
  std::vector<std::vector<double>> matrices_;  // the same as matrices
};

}  // namespace torvex
