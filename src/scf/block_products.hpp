#pragma once

#include <array>
#include <string_view>

#include "numerics/matrix_view.hpp"

namespace torvex {

// Small block products by shell size: B = A t (copy) or B += A t (accumulate) for the n rows of
// A (MK columns) and an MK x MJ block t of a larger matrix T:
//   plain forms       t(m, j) = T(i0 + m, j0 + j),
//   transposed forms  t(m, j) = T(j0 + j, i0 + m),           m = 1..MK, j = 1..MJ.
// Every element is one sum in a fixed order, each product and each addition rounded on its own:
//   copy        B(k, j) = ((t(1, j) A(k, 1) + t(2, j) A(k, 2)) + ...) + t(MK, j) A(k, MK),
//   accumulate  B(k, j) = (((B(k, j) + t(1, j) A(k, 1)) + t(2, j) A(k, 2)) + ...),
// so that the results are the same bit for bit on every build (the file is compiled without
// contraction into fused multiply-adds). Only B(1..n, 1..MJ) is written; A.rows() is n, and A and
// B share the leading dimension lda.

/// The form of a block product.
struct BlockForm {
  bool accumulate = false;
  bool transposed = false;
};

/// A kernel of fixed sizes: B from A and the block of T at offsets i0 (summation index) and j0
/// (output column).
using BlockKernel = void (*)(ConstMatrixView A, MatrixView B, ConstMatrixView T, int i0, int j0);

/// One named kernel of the family.
struct BlockKernelEntry {
  std::string_view name;
  int mj = 0;
  int mk = 0;
  BlockForm form;
  BlockKernel kernel = nullptr;
};

/// The 92 kernels: ACTjk0 plain copy, ACTjk plain accumulate (ACTj10B for MK = 10), ACTjk0G
/// transposed copy, ACTjkG transposed accumulate.
extern const std::array<BlockKernelEntry, 92> block_kernels;

/// The kernel of a form and size pair; null when the table has none.
const BlockKernelEntry* find_block_kernel(BlockForm form, int mj, int mk);

// The entry routines. A bad MJ in the plain forms (outside 1, 2, 3, 4, 6, 10), and MJ = 10 in
// ACCTR0G, end the run with "BAD MJ IN ACCTR0", "BAD MJ IN ACCTRI" or "PUT FS IN ACCTR"; every
// other size outside the tables returns at once without touching B.

/// Plain copy; MJ in 1, 2, 3, 4, 6, 10 and MK in 1, 3, 4, 6, 10.
void ACCTR0(int mk, int mj, int i0, int j0, ConstMatrixView T, ConstMatrixView A, MatrixView B);
/// Plain accumulate; the same sizes.
void ACCTRI(int mk, int mj, int i0, int j0, ConstMatrixView T, ConstMatrixView A, MatrixView B);
/// Transposed copy; MJ and MK in 1, 3, 4, 6.
void ACCTR0G(int mk, int mj, int i0, int j0, ConstMatrixView T, ConstMatrixView A, MatrixView B);
/// Transposed accumulate; the same sizes.
void ACCTRIG(int mk, int mj, int i0, int j0, ConstMatrixView T, ConstMatrixView A, MatrixView B);

}  // namespace torvex
