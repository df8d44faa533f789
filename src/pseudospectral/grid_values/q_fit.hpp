#pragma once

#include <memory>
#include <span>
#include <vector>

#include "basis/harmonic_transformation.hpp"
#include "pseudospectral/grid_values/basis_grid_values.hpp"

// The fit on the fly (Q mode 0): for every fit set of the grid Q file,
//   Q(g, c) = w'(g) sum_f Phi(g, f) B(f, c),
// c over the basis functions of the set, f over its fit functions (the transformed components of
// its fit shells), w'(g) = w(g) exp(-alpha |r_g - R_atom|^2) the weights damped about one atom.
// A fit shell is a basis shell, whose values are its R block, or a dealiasing shell of the set,
// evaluated here. B comes ready in the file.
//
// One fit set in the file (unit 30 + g, unformatted): a header (set number, nfit, nset int32,
// alpha real, damping atom int32); nset records of nfit reals (the columns of B; none when nfit
// < 1); natoms int32 (fit-shell entries of each atom, at most 150); for each atom with entries six
// records (coefficients, exponents real; level codes l + 1, position offsets, primitive counts,
// basis references int32); nlist int32; when nlist > 0 the component codes and the first rows of
// B (int32 each); when the function-list length of the job is above 0, the function list.
namespace torvex {

/// One fit-shell entry of an atom. A basis reference above 0 is the primitive position of the
/// basis shell it stands for (for the p part of an sp block, of its first p coefficient); at or
/// below 0 the entry is a dealiasing shell of `primitives` primitives at this and the following
/// entries (continuations have a count below 1).
struct FitShellEntry {
  double coefficient = 0;
  double exponent = 0;
  int level = 0;  // angular momentum l of the shell's monomials (the file holds l + 1)
  int offset = 0;
  int primitives = 0;
  int basis_reference = 0;
};

struct FitSet {
  int number = 0;
  int nfit = 0;  // rows of B: fit functions
  int nset = 0;  // columns of B: basis functions of the set
  double damping_exponent = 0;
  int damping_atom = 0;                             // 1-based; above the atom count: no damping
  std::vector<double> B;                            // nfit x nset, column-major
  std::vector<std::vector<FitShellEntry>> entries;  // by atom
  std::vector<int> codes;       // by position 1..nlist (stored 0-based): how component p enters
  std::vector<int> first_rows;  // by position: 1-based row of B where the shell's functions start
  std::vector<int> function_list;

  /// The column of B of basis function `function` (1-based) in this set, 0-based, or -1.
  int column_of(int function, int list_offset) const;
};

/// What the fit needs of the job besides the set.
struct FitContext {
  const GridBasisSet& basis;
  HarmonicTerms harmonics;
  double weight_cutoff = 0;     // keycut(5)
  double primitive_cutoff = 0;  // keycut(7)
  double q_cutoff = 0;          // keycut(23)
  bool zero_integrals = false;
  std::span<const int> set_offsets;  // listed functions before set s, by s (1-based: [s - 1])
  int trace_level = 0;               // print level 245
  int sum_trace_level = 0;           // print level 144
};
FitContext fit_context(const JobState& job, const GridBasisSet& basis);

/// FLYQ: every fit set of `unit_number` (rewound first) builds the Q blocks of the image; `R`
/// holds the image's values, which the fit leaves as they are. No fit set, or a set whose numbers
/// lie outside the molecule, the set tables or B, ends the run before it touches Q.
void FLYQ(JobState& job, int unit_number, const FitContext& context, const GridPoints& points,
          std::span<const double> weights, const GridBlockColumns& R, GridBlockColumns& Q);
/// FLYQ on sets read before (read_fit_sets): each set's job-state words (those RHSIN sets) are
/// set again before its Q, so the job ends as a reading of the file would leave it.
void FLYQ(JobState& job, std::span<const FitSet> sets, const FitContext& context, const GridPoints& points,
          std::span<const double> weights, const GridBlockColumns& R, GridBlockColumns& Q);

/// Every fit set of `unit_number` (rewound first), read and checked as FLYQ reads them, to be
/// kept for the blocks that follow. No fit set ends the run.
std::vector<FitSet> read_fit_sets(JobState& job, int unit_number, const FitContext& context);

/// RHSIN: records 2 to 7 of a set whose header is in `set`; the number of positions is also
/// written to the fourth basis-size word of the job. The ranges are checked (fatal).
void RHSIN(JobState& job, int unit_number, FitSet& set, const FitContext& context);

/// The terms of one set at one block, gathered for one product: the transformed values of each
/// fit shell present side by side, W (npts x K), and the rows of B they take, B_K (K x nset); then
/// Q~ += W B_K, the sum over the fit functions of all those shells in one matrix product.
class FitTerms {
 public:
  /// `qtilde` is 128 x nset (rows 0..npts-1 used). With the Q-fit trace above 3 every shell is
  /// added at once, and the running sum of |Q~| printed after it.
  FitTerms(const FitSet& set, const FitContext& context, int npts, MatrixView qtilde);
  /// One shell: the nc component columns of V (rows 0..npts-1) transformed by the codes from
  /// position `position` on, into the next columns of W (V stays as it is), with its rows of B.
  void add(int position, ConstMatrixView V);
  /// Q~ += W B_K over the shells added since the last call.
  void add_to_qtilde();

 private:
  const FitSet& set_;
  const FitContext& context_;
  int npts_;
  MatrixView qtilde_;
  std::unique_ptr<double[]> values_;  // W, 128 x capacity_, column-major; K columns filled
  std::size_t capacity_ = 0;
  std::vector<int> rows_;  // the 0-based row of B of each column of W; its size is K
};

/// QNOW: the Q blocks of one set. Q~ is 128 x nset scratch.
void QNOW(const FitSet& set, const FitContext& context, const GridPoints& points,
          std::span<const double> weights, const GridBlockColumns& R, GridBlockColumns& Q);

/// USER: the terms of the set's basis shells, from their R blocks.
void USER(const FitSet& set, const FitContext& context, const GridBlockColumns& R, FitTerms& terms);
/// ZSETDFN and SETDFN: the terms of the set's dealiasing shells, evaluated at the points.
void ZSETDFN(const FitSet& set, const FitContext& context, const GridPoints& points, FitTerms& terms);
void SETDFN(const FitSet& set, const FitContext& context, const GridPoints& points, MonomialTable& T,
            MatrixView V, FitTerms& terms);
/// QFINAL: one shell's term, Q~ += V' B(first_row .., :), V' the nc component columns of V (rows
/// 0..npts-1) transformed by the codes from position `position` on (V stays as it is).
void QFINAL(const FitSet& set, const FitContext& context, int position, ConstMatrixView V, int npts,
            MatrixView qtilde);

}  // namespace torvex
