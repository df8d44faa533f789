#pragma once

// The ket side of the route-1 and classical contributions, finished once per sub-list after every
// aa pair of the kind has added its increments. For ket column c of term b and entry j:
//
//   exact:     ket(j, c) = sum_(g, d) q(j, d, b) sum_m coefficient_m(R_(g + c))(j, d) work(j, d, m, g)
//   classical: ket(j, c) = sum_g classic_work(j, g) sum_(d far) q(j, d, b) far_r(j, d, g + c)
//
// q the ket term coefficients, g every bra component of the kind (numbered as the bra steps number
// them, whichever orders were flagged), the coefficients those of the (r, m) table.

#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "two_electron/new_aabc/bra_steps.hpp"
#include "two_electron/new_aabc/pmr_contraction.hpp"
#include "two_electron/new_aabc/rm_tables.hpp"

namespace torvex {

/// The exact part (KETFIN, and KETFINDER for a shifted ket): ket (nb, W) from work (N ndeg, (Lmax +
/// 1) NA), the table (N ndeg rows) and the term coefficients (N ndeg, TB). Placement::add adds to
/// what ket holds. `derivative_marks`, parallel to the kind's order list, passes over the orders
/// that only the raised aa types of a derivative use: no increment has them, and their components
/// meet a shifted ket beyond the table's orders.
void KETFIN(const ComponentPairing& pairing, int ket_pair_type, const RmTable& table,
            ConstMatrixView term_coefficients, ConstMatrixView work, const BatchRows& rows, MatrixView ket,
            bool add, std::span<const int> derivative_marks = {});

/// One ket of KETFIN over several kets: its pairing (the bra side numbered as in every other),
/// pair type, term coefficients (N ndeg, TB) and block (nb, W).
struct KetFinish {
  const ComponentPairing& pairing;
  int pair_type = 0;
  ConstMatrixView term_coefficients;
  MatrixView ket;
};

/// KETFIN of several kets that read one work area and table (the shifted kets of a derivative).
/// The inner sum over g and m depends on the ket column's Hermite component alone, so it is formed
/// once per component and product and taken by every column, of every ket, that has it.
void KETFIN(std::span<const KetFinish> kets, const RmTable& table, ConstMatrixView work,
            const BatchRows& rows, bool add, std::span<const int> derivative_marks = {});

/// The far products reduced with the ket term coefficients (MKDELRQ): reduced (nb, (H + 1) TB),
/// column u + (H + 1) b, = sum over the far products d of q(j, d, b) far_r(j, d, u); far_r is
/// (N kcl, H + 1), rows entry + N d. With `wanted` (one flag per column of reduced) only the
/// flagged columns are formed; the others keep what they hold.
void MKDELRQ(ConstMatrixView far_r, ConstMatrixView term_coefficients, const BatchRows& rows,
             int far_products, MatrixView reduced, std::span<const char> wanted = {});

/// The columns of MKDELRQ's reduced (H + 1 = `hermite` per ket term) that KETFINCL reads for a
/// pairing and ket type: u = combined(g, c) + 1 for the ket columns c and the bra components g
/// that the marks leave.
std::vector<char> classical_ket_columns(const ComponentPairing& pairing, int ket_pair_type,
                                        std::size_t hermite, std::span<const int> derivative_marks = {});

/// The classical part (KETFINCL, KETFINCLD) from classic_work (N, NA) and the reduced far products.
void KETFINCL(const ComponentPairing& pairing, int ket_pair_type, ConstMatrixView reduced,
              ConstMatrixView classic_work, const BatchRows& rows, MatrixView ket, bool add,
              std::span<const int> derivative_marks = {});

}  // namespace torvex
