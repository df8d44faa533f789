#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The blocks of one shell set: per atom its block count, per (atom, block) the 1-based first and
/// last primitive (atom x block tables), and the exponents (primitive x atom).
struct ShellSetView {
  std::span<const std::int32_t> block_counts;
  BasicMatrixView<const std::int32_t> first_primitive;
  BasicMatrixView<const std::int32_t> last_primitive;
  ConstMatrixView exponents;
};

/// The smallest exponent (most diffuse primitive) of every block of every atom, 200 atoms x 36
/// blocks, atom fastest; 1e6 for a block without primitives, 0 beyond the atoms and their blocks.
/// The potential integrals bound a block pair's Gaussian-product prefactor with it.
struct CrudeEstimates {
  static constexpr int atoms = 200, blocks = 36;
  std::vector<double> values = std::vector<double>(std::size_t{atoms} * blocks, 0.0);
  double operator()(int atom, int block) const { return values[atom + atoms * block]; }
  double& operator()(int atom, int block) { return values[atom + atoms * block]; }
};
CrudeEstimates crude_estimates(const ShellSetView& set);
/// The estimates of the job's basis (block counts of the second per-atom count array).
CrudeEstimates CRUDEST(const JobState& job);
/// The basis estimates and those of the second shell set, which the caller passes in.
struct CrudeEstimatePair {
  CrudeEstimates basis, second;
};
CrudeEstimatePair CRUDEST2ND(const JobState& job, const ShellSetView& second_set);

/// The contraction map of n primitives in groups of sizes[g]: a group's first entry holds its size,
/// the others minus the 1-based position of the first; entries after the last group are 0.
std::vector<std::int32_t> SETJCONT(int n, std::span<const std::int32_t> sizes);

/// For every primitive (column i of the ld x natoms tables for atom i), the 0-based offset of its
/// contracted shell's first function, and the number of functions; component_count[type - 1] is the
/// Cartesian count of a type. An atom whose first primitive does not start a shell is fatal.
struct FunctionOffsets {
  std::vector<std::int32_t> nfsh;  // ld x natoms
  int nfun = 0;
};
FunctionOffsets SETNFSH(std::span<const std::int32_t> nblocks, BasicMatrixView<const std::int32_t> types,
                        BasicMatrixView<const std::int32_t> jcont,
                        std::span<const std::int32_t> component_count);

/// rcoef = coef 2^(l + 3/4) alpha^(l/2 + 3/4) / sqrt(c t[type - 1]), l = type - 1: the coefficient
/// times the normalisation of a primitive Cartesian Gaussian when c = pi^(3/2), t = (2l - 1)!!.
void SETRCOEF(std::span<const std::int32_t> nblocks, BasicMatrixView<const std::int32_t> types,
              ConstMatrixView alpha, ConstMatrixView coef, MatrixView rcoef, double c,
              std::span<const double> t);

/// The per-atom block count of the second shell set: 0 for flag 1, else the basis count.
void NSTWO(JobState& job, int flag);

/// keep[i] = labels[i], or -1 where a non-negative label's overlap eigenvalue has |e| < threshold
/// (an eigenvalue equal to it stays). Prints the lists and warnings at print level 22 of 2 or more.
std::vector<std::int32_t> SMALLE(double threshold, std::span<const std::int32_t> labels,
                                 std::span<const double> e, int print_level);

/// a = 0 (the count comes with the span).
void ZEROSP(std::span<double> a);
/// Drops the couplings between functions of different labels, and every coupling of a function of
/// negative label; the diagonal stays.
void ZEROSPC(MatrixView a, std::span<const std::int32_t> labels);

}  // namespace torvex
