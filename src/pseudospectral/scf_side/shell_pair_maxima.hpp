#pragma once

#include <vector>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"
#include "two_electron/tables/driver_state.hpp"

namespace torvex {

// One number per pair of shells of a square matrix over the atomic orbitals, for screening.

/// The shells of every atom as one of the job's two descriptions gives them: first function
/// (0-based) and function count of each shell, atom by atom.
struct ShellSpans {
  struct Shell {
    int first = 0;
    int functions = 0;
  };
  std::vector<std::vector<Shell>> atoms;
  /// The most shells on one atom.
  int largest_shell_count() const;
};

/// The description of `shell_table`: per atom nsbl shells, nblkf functions from ifstrt.
ShellSpans shell_table_spans(const JobState& job);
/// The description of `basis_block_table`: per atom ncblk shells whose function counts come from
/// the components of their type code; the shells follow one another in atom and shell order.
ShellSpans basis_block_spans(const JobState& job);

/// X(a, i, b, j): shell i of atom a against shell j of atom b, all 0-based. The shell dimension is
/// the larger of the most shells per atom of the two descriptions, so that every pair has a place.
class ShellPairMaxima {
 public:
  ShellPairMaxima(int atoms, int shells_per_atom)
      : atoms_(atoms),
        shells_(shells_per_atom),
        values_(to_size(atoms) * to_size(shells_per_atom) * to_size(atoms) * to_size(shells_per_atom), 0.0) {}
  /// The table for every shell pair of the job under both descriptions.
  static ShellPairMaxima for_job(const JobState& job);

  double& operator()(int a, int i, int b, int j) { return values_.at(index(a, i, b, j)); }
  double operator()(int a, int i, int b, int j) const { return values_.at(index(a, i, b, j)); }
  int atoms() const { return atoms_; }
  int shells_per_atom() const { return shells_; }

 private:
  std::size_t index(int a, int i, int b, int j) const {
    return to_size(a) +
           to_size(atoms_) * (to_size(i) + to_size(shells_) * (to_size(b) + to_size(atoms_) * to_size(j)));
  }
  int atoms_;
  int shells_;
  std::vector<double> values_;
};

/// DBLCMAX: in the energy mode X(a, i, b, j) = max |M(mu, nu)| over mu in shell i of a and nu in
/// shell j of b (`shell_table` description); in the derivative mode X keeps the larger of its
/// value and a quarter of that maximum (`basis_block_table` description), so that several calls
/// leave the largest quarter-maximum seen.
void DBLCMAX(const JobState& job, AteiMode mode, ConstMatrixView M, ShellPairMaxima& X);

/// ABABQR (`basis_block_table` description): X1 = sqrt(max M1(mu, nu)) and
/// X2 = sqrt(max M2(mu, nu)) + sqrt(max M2(nu, mu)) over the shell pair's block; the maxima start at
/// 0 and take the elements with their signs.
void ABABQR(const JobState& job, ConstMatrixView M1, ConstMatrixView M2, ShellPairMaxima& X1,
            ShellPairMaxima& X2);

/// QRSDMX: the largest X over every atom pair and shell pair, starting from 0 (signs kept); the
/// shell counts of `basis_block_table` when `block_description` is set, else of `shell_table`.
double QRSDMX(const JobState& job, const ShellPairMaxima& X, bool block_description);

}  // namespace torvex
