#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "basis/true_basis.hpp"
#include "numerics/matrix_view.hpp"
#include "state/fixed_table.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Matrices and vectors on the printed output, in fixed column blocks. The block printers open
// and close with a line of two blanks; in condensed form (print_levels(99) at 2 or more) they
// print only the title and the sum of the squares of all elements. Every form that takes the job
// reads the condensed switch from it; the others take it as an argument.

/// print_levels(99) at 2 or more.
bool condensed_print(const JobState& job);

/// Blocks of 5 columns, values as 1PE15.6.
void OUTMAT(std::string_view title, ConstMatrixView a, bool condensed);
void OUTMAT(const JobState& job, std::string_view title, ConstMatrixView a);
/// Blocks of 6 columns, values as F12.6.
void OUTMAT2(std::string_view title, ConstMatrixView a, bool condensed);
void OUTMAT2(const JobState& job, std::string_view title, ConstMatrixView a);
/// The vector five values a line (1PE15.6), or six (F12.6).
void OUTVEC(std::string_view title, std::span<const double> v, bool condensed);
void OUTVEC(const JobState& job, std::string_view title, std::span<const double> v);
void OUTVEC2(std::string_view title, std::span<const double> v, bool condensed);
void OUTVEC2(const JobState& job, std::string_view title, std::span<const double> v);
/// Mode 'n': every row whole, else every column whole, ten values a line (F12.6); no sum.
void OUTMAT3(char mode, std::string_view title, ConstMatrixView a);
/// The lower triangle of the square matrix a in blocks of 5 columns; the sum covers the square.
void OUTSYM(std::string_view title, ConstMatrixView a, bool condensed);
void OUTSYM(const JobState& job, std::string_view title, ConstMatrixView a);

/// The working functions of each true-basis function (at most three), from the map.
struct TrueBasisMembers {
  std::span<std::int32_t> members;  // 3 per true function, 0-based working function numbers
  std::span<std::int32_t> counts;   // per true function
};

/// Row i of the true-basis matrix, columns j1..j2 (1-based, inclusive), into row[0..j2-j1]:
/// mode <= 0: a(k, m) / (f(k) f(m)) for the first members k of i and m of j; mode > 0: the sum over
/// all members k of i and m of j of f(k) a(k, m) f(m).
void MKDCN(ConstMatrixView a, int dcn_mode, std::span<double> row, int i, int j1, int j2,
           const TrueBasisMap& map, const TrueBasisMembers& members);
/// The lower triangle of the true-basis matrix (order nfbtru) as OUTSYM prints it. The member
/// table is built from the map into the scratch spans (3 nbf and nbf integers; `row` nbf reals).
void DCNPRT(std::string_view title, int dcn_mode, ConstMatrixView a, const TrueBasisMap& map, bool condensed,
            std::span<double> row, std::span<std::int32_t> members, std::span<std::int32_t> counts);
/// With `strip_label` >= 1, first reads the nbf x nbf matrix under that label into `a`. Then
/// OUTSYM when int_options(57) is set, else DCNPRT with its scratch from the memory manager.
void OUTDCN(const JobState& job, std::string_view title, int dcn_mode, int strip_label, MatrixView a);

/// Atom a's functions: offset and count (the job's nast and naf).
struct AtomFunctions {
  std::span<const std::int32_t> offsets;  // offsets[a]: functions on the atoms before atom a (1-based a)
  std::span<const std::int32_t> counts;   // counts[a]: functions of atom a
  int natoms = 0;
};
AtomFunctions atom_functions(const JobState& job);

/// One line per atom pair with the sum of squares of its block, then the total.
void OUTPAIR(std::string_view title, ConstMatrixView a, const AtomFunctions& atoms);
void OUTPAIR(const JobState& job, std::string_view title, ConstMatrixView a);

/// For each column, the labels and values of the rows whose magnitude exceeds 1e-10 (single
/// precision); rows are counted from `row_offset` + 1 in `labels`.
void OUTSPDF(std::string_view title, ConstMatrixView a, int row_offset, std::span<const FixedText<4>> labels);
void OUTSPDF(const JobState& job, std::string_view title, ConstMatrixView a, int row_offset);

/// Periodic-table layouts of 103 values indexed by atomic number (entry 0 is element 1).
void WRTELMI(std::span<const std::int32_t> values);
void WRTELMA(std::span<const FixedText<2>> values);

/// An atom x atom integer table (first dimension 200) on `unit_number`, blocks of 14 atoms, between
/// the first and the last text.
void PRTMATA(const FixedTable<std::int32_t, 200, 200>& table, int natoms,
             std::span<const FixedText<4>> labels, int unit_number, std::string_view first_text,
             std::string_view last_text);

/// Copies the Cartesian transformation of shell type `type` between the job's stores and the
/// caller's array (first dimension 45): "getaosh", "putaosh", "getshao", "putshao".
void MATZLM(JobState& job, std::string_view mode, int type, MatrixView a);
/// The same for the third store: "get" or "put"; 2 type - 1 columns.
void MATXLM(JobState& job, std::string_view mode, int type, MatrixView a);

}  // namespace torvex
