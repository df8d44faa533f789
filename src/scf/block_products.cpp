/*
 * Multiplies small matrix blocks by shell size: each of four entry routines stands for one form,
 * finds the size pair in a constant table and runs the kernel stored there. The kernels are
 * instances of one template whose sizes and form are fixed at compile time, so the loops over the
 * block have constant lengths. A size pair that passes the entry checks but has no table entry
 * leaves B as it is. Nothing is kept between calls, and the offsets into T are 0-based.
 */
#include "scf/block_products.hpp"

#include <algorithm>
#include <cstddef>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {
namespace {

constexpr BlockForm plain_copy{};
constexpr BlockForm plain_accumulate{.accumulate = true};
constexpr BlockForm transposed_copy{.transposed = true};
constexpr BlockForm transposed_accumulate{.accumulate = true, .transposed = true};

/// One output column per pass over the rows, its MK factors read once and held.
template <int MJ, int MK, bool Accumulate, bool Transposed>
void block_product(ConstMatrixView A, MatrixView B, ConstMatrixView T, int i0, int j0) {
  const std::size_t n = A.rows();
  // With no rows, T is not read and no element address is taken in B.
  if (n == 0) return;
  const auto i_off = static_cast<std::size_t>(i0), j_off = static_cast<std::size_t>(j0);
  for (std::size_t j = 0; j < MJ; ++j) {
    std::array<double, MK> t;
    // The transposed form swaps the two indices of T: with i0 = 4 and j0 = 2, output column j = 1
    // and m = 0 read T(4, 3) in the plain form and T(3, 4) in the transposed one.
    for (std::size_t m = 0; m < MK; ++m)
      t[m] = Transposed ? T(j_off + j, i_off + m) : T(i_off + m, j_off + j);
    const double* a = A.data();
    const std::size_t lda = A.leading_dimension();
    double* b = &B(0, j);
    for (std::size_t k = 0; k < n; ++k) {
      // The sum starts from the first product and not from zero, because 0.0 + (-0.0) gives +0.0
      // and would change the sign bit of a result.
      double sum = Accumulate ? b[k] + t[0] * a[k] : t[0] * a[k];
      // Adds the columns of A from left to right, lda elements apart; another order would round
      // differently.
      for (std::size_t m = 1; m < MK; ++m) sum += t[m] * a[k + m * lda];
      // B must not share storage with A when MJ > 1, since a whole column of B is written before
      // the next output column reads A again.
      b[k] = sum;
    }
  }
}

// Name, sizes, form flags and function pointer are set together, so the flags and sizes that the
// lookup compares are those the kernel was built with.
template <int MJ, int MK, bool Accumulate, bool Transposed>
constexpr BlockKernelEntry entry(std::string_view name) {
  return {name, MJ, MK, BlockForm{Accumulate, Transposed}, &block_product<MJ, MK, Accumulate, Transposed>};
}

template <int MJ, int MK>
constexpr BlockKernelEntry copy(std::string_view name) {
  return entry<MJ, MK, false, false>(name);
}
template <int MJ, int MK>
constexpr BlockKernelEntry add(std::string_view name) {
  return entry<MJ, MK, true, false>(name);
}
template <int MJ, int MK>
constexpr BlockKernelEntry copy_t(std::string_view name) {
  return entry<MJ, MK, false, true>(name);
}
template <int MJ, int MK>
constexpr BlockKernelEntry add_t(std::string_view name) {
  return entry<MJ, MK, true, true>(name);
}

// Checks the number of output columns alone; an unlisted MK passes and then finds no kernel.
bool plain_mj(int mj) {
  return mj == 1 || mj == 2 || mj == 3 || mj == 4 || mj == 6 || mj == 10;
}

/// MJ = MK = 1 by the entry routines themselves: B(k, 1) = t A(k, 1).
void scale_column(ConstMatrixView A, MatrixView B, double t) {
  for (std::size_t k = 0; k < A.rows(); ++k) B(k, 0) = t * A(k, 0);
}

// MK comes before MJ here, as in the entry routines, while the lookup takes MJ first. Mixing them
// up would select the 3 x 4 kernel for a 4 x 3 block.
void dispatch(BlockForm form, int mk, int mj, int i0, int j0, ConstMatrixView T, ConstMatrixView A,
              MatrixView B) {
  if (const BlockKernelEntry* kernel = find_block_kernel(form, mj, mk)) kernel->kernel(A, B, T, i0, j0);
}

}  // namespace

// The extern declaration in the header gives this constexpr array external linkage. The 92 entries
// are 30 + 30 plain ones (6 MJ by 5 MK) and 16 + 16 transposed ones (4 by 4); a new kernel changes
// the count here and in the header.
constexpr std::array<BlockKernelEntry, 92> block_kernels = {
    // plain copy
    copy<1, 1>("ACT110"),
    copy<1, 3>("ACT130"),
    copy<1, 4>("ACT140"),
    copy<1, 6>("ACT160"),
    copy<1, 10>("ACT1100"),
    copy<2, 1>("ACT210"),
    copy<2, 3>("ACT230"),
    copy<2, 4>("ACT240"),
    copy<2, 6>("ACT260"),
    copy<2, 10>("ACT2100"),
    copy<3, 1>("ACT310"),
    copy<3, 3>("ACT330"),
    copy<3, 4>("ACT340"),
    copy<3, 6>("ACT360"),
    copy<3, 10>("ACT3100"),
    copy<4, 1>("ACT410"),
    copy<4, 3>("ACT430"),
    copy<4, 4>("ACT440"),
    copy<4, 6>("ACT460"),
    copy<4, 10>("ACT4100"),
    copy<6, 1>("ACT610"),
    copy<6, 3>("ACT630"),
    copy<6, 4>("ACT640"),
    copy<6, 6>("ACT660"),
    copy<6, 10>("ACT6100"),
    copy<10, 1>("ACT1010"),
    copy<10, 3>("ACT1030"),
    copy<10, 4>("ACT1040"),
    copy<10, 6>("ACT1060"),
    copy<10, 10>("ACT10100"),
    // plain accumulate
    add<1, 1>("ACT11"),
    add<1, 3>("ACT13"),
    add<1, 4>("ACT14"),
    add<1, 6>("ACT16"),
    add<1, 10>("ACT110B"),
    add<2, 1>("ACT21"),
    add<2, 3>("ACT23"),
    add<2, 4>("ACT24"),
    add<2, 6>("ACT26"),
    add<2, 10>("ACT210B"),
    add<3, 1>("ACT31"),
    add<3, 3>("ACT33"),
    add<3, 4>("ACT34"),
    add<3, 6>("ACT36"),
    add<3, 10>("ACT310B"),
    add<4, 1>("ACT41"),
    add<4, 3>("ACT43"),
    add<4, 4>("ACT44"),
    add<4, 6>("ACT46"),
    add<4, 10>("ACT410B"),
    add<6, 1>("ACT61"),
    add<6, 3>("ACT63"),
    add<6, 4>("ACT64"),
    add<6, 6>("ACT66"),
    add<6, 10>("ACT610B"),
    add<10, 1>("ACT101"),
    add<10, 3>("ACT103"),
    add<10, 4>("ACT104"),
    add<10, 6>("ACT106"),
    add<10, 10>("ACT1010B"),
    // transposed copy
    copy_t<1, 1>("ACT110G"),
    copy_t<1, 3>("ACT130G"),
    copy_t<1, 4>("ACT140G"),
    copy_t<1, 6>("ACT160G"),
    copy_t<3, 1>("ACT310G"),
    copy_t<3, 3>("ACT330G"),
    copy_t<3, 4>("ACT340G"),
    copy_t<3, 6>("ACT360G"),
    copy_t<4, 1>("ACT410G"),
    copy_t<4, 3>("ACT430G"),
    copy_t<4, 4>("ACT440G"),
    copy_t<4, 6>("ACT460G"),
    copy_t<6, 1>("ACT610G"),
    copy_t<6, 3>("ACT630G"),
    copy_t<6, 4>("ACT640G"),
    copy_t<6, 6>("ACT660G"),
    // transposed accumulate
    add_t<1, 1>("ACT11G"),
    add_t<1, 3>("ACT13G"),
    add_t<1, 4>("ACT14G"),
    add_t<1, 6>("ACT16G"),
    add_t<3, 1>("ACT31G"),
    add_t<3, 3>("ACT33G"),
    add_t<3, 4>("ACT34G"),
    add_t<3, 6>("ACT36G"),
    add_t<4, 1>("ACT41G"),
    add_t<4, 3>("ACT43G"),
    add_t<4, 4>("ACT44G"),
    add_t<4, 6>("ACT46G"),
    add_t<6, 1>("ACT61G"),
    add_t<6, 3>("ACT63G"),
    add_t<6, 4>("ACT64G"),
    add_t<6, 6>("ACT66G"),
};

const BlockKernelEntry* find_block_kernel(BlockForm form, int mj, int mk) {
  const auto* found =
      std::find_if(block_kernels.begin(), block_kernels.end(), [&](const BlockKernelEntry& e) {
        // A form and size pair occurs once in the table, so the first match is the only one.
        return e.form.accumulate == form.accumulate && e.form.transposed == form.transposed && e.mj == mj &&
               e.mk == mk;
      });
  return found == block_kernels.end() ? nullptr : found;
}

void ACCTR0(int mk, int mj, int i0, int j0, ConstMatrixView T, ConstMatrixView A, MatrixView B) {
  if (!plain_mj(mj)) {
    out().list("BAD MJ IN ACCTR0", mj);
    SPLAT();
  }
  // The 1 x 1 case skips the table search; the result equals that of the ACT110 kernel.
  if (mj == 1 && mk == 1) {
    if (A.rows() > 0) scale_column(A, B, T(static_cast<std::size_t>(i0), static_cast<std::size_t>(j0)));
    return;
  }
  dispatch(plain_copy, mk, mj, i0, j0, T, A, B);
}

void ACCTRI(int mk, int mj, int i0, int j0, ConstMatrixView T, ConstMatrixView A, MatrixView B) {
  if (!plain_mj(mj)) {
    out().list("BAD MJ IN ACCTRI", mj);
    SPLAT();
  }
  // Here 1 x 1 has no shortcut: it runs through ACT11, which adds to B, whereas scale_column
  // overwrites it.
  dispatch(plain_accumulate, mk, mj, i0, j0, T, A, B);
}

void ACCTR0G(int mk, int mj, int i0, int j0, ConstMatrixView T, ConstMatrixView A, MatrixView B) {
  // MJ = 2 passes this test, finds no transposed kernel and returns with B unchanged.
  if (mj == 10) {
    out().list("PUT FS IN ACCTR");
    SPLAT();
  }
  if (mj == 1 && mk == 1) {
    // The offsets trade places because the summation index i0 now counts columns of T.
    if (A.rows() > 0) scale_column(A, B, T(static_cast<std::size_t>(j0), static_cast<std::size_t>(i0)));
    return;
  }
  dispatch(transposed_copy, mk, mj, i0, j0, T, A, B);
}

void ACCTRIG(int mk, int mj, int i0, int j0, ConstMatrixView T, ConstMatrixView A, MatrixView B) {
  dispatch(transposed_accumulate, mk, mj, i0, j0, T, A, B);
}

}  // namespace torvex
