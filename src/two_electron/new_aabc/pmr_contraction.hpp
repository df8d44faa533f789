#pragma once

// Where the bra meets the ket. A bra Hermite component a = (t, u, v) at atom a (from the one-centre
// aa pairs) and a ket component c = (t', u', v') at a bc pair's centre P meet in the Hermite integral
// of the combined component (t + t', u + u', v + v'), which the (r, m) table (rm_tables.hpp) gives
// as a sum over the zero-order values [0]^(m). Contracting the ket components with the scaled bc
// density u first leaves, per primitive product n, order m and bra component a,
//
//   pmr_bra(n, m, a) = sum_c u(n, c) coefficient of [0]^(m) in R_(a + c),
//
// so that sum_m pmr_bra(n, m, a) [0]^(m) is the bra component's integral with the whole bc density
// of product n. For products taken classically the Hermite integrals come from the multipole limit
// of [0]^(m) instead (PMRZEROCL), and their contraction with u is classic_bra (CLASPROJ).
//
// Rows of every per-product array are (entry, product) with the entry fastest, N entries and ndeg
// products each, the kcl far products first: the far rows are 0 .. N kcl - 1, the near ones follow.

#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "two_electron/new_aabc/rm_tables.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// The numbering of both sides and the combined component of every pair (PQTAB). Bra components
/// run over the atom kind's Hermite orders in the kind's order, every order counted: component j of
/// order l is bra_offset(l) + j. Ket components run over the bc pair type's terms in order, the
/// components of each term's level in standard order.
class ComponentPairing {
 public:
  ComponentPairing(std::span<const int> bra_orders, int ket_pair_type);

  int bra_count() const { return static_cast<int>(bra_.size()); }  // NA
  int ket_count() const { return static_cast<int>(ket_.size()); }  // W
  std::span<const int> bra_orders() const { return orders_; }
  int bra_offset(int order) const;  // bra_component_offset
  int bra_order(int a) const { return bra_[static_cast<std::size_t>(a)].degree(); }
  int ket_order(int c) const { return ket_[static_cast<std::size_t>(c)].degree(); }
  /// The Hermite component (t, u, v) of ket column c; columns of different terms can share one.
  CartesianPowers ket_component(int c) const { return ket_[static_cast<std::size_t>(c)]; }
  /// The column of the combined component in an R array of orders 1..Lmax; -1 for order 0.
  int combined(int a, int c) const {
    return combined_[static_cast<std::size_t>(a) * ket_.size() + static_cast<std::size_t>(c)];
  }
  /// The highest order of any combination.
  int highest_order() const { return highest_; }

 private:
  std::vector<int> orders_;
  std::vector<int> order_offset_;
  std::vector<CartesianPowers> bra_, ket_;
  std::vector<int> combined_;
  int highest_ = 0;
};

/// The lowest and highest order with a contribution to each bra component; -1 for none.
struct OrderRange {
  int low = -1;
  int high = -1;
};

/// pmr_bra over the rows first_row .. first_row + rows of the per-product arrays (all rows:
/// PMRBYUQK; the near rows of a cell with far products: PMRBYUQKCL). Bra components of orders
/// whose `order_flags` entry is 0 are neither zeroed nor written; the others are numbered as
/// `pairing` numbers them (every order of the kind counted). pmr_bra is (N ndeg, 0:Lmax, NA) with
/// one matrix column per (order, component): column m + (Lmax + 1) a. u is (N ndeg, W). A
/// component's columns are written for the orders of its range (`ranges`), the only ones its
/// readers take; the orders outside it keep what they held.
struct PmrBraTarget {
  MatrixView pmr_bra;
  std::span<OrderRange> ranges;  // per bra component
};
void PMRBYUQK(const ComponentPairing& pairing, std::span<const int> order_flags, const RmTable& table,
              ConstMatrixView scaled_density, std::size_t first_row, std::size_t rows,
              const PmrBraTarget& out);

/// The pairing table of a kind's bra orders with a ket pair type (PQTAB).
ComponentPairing PQTAB(std::span<const int> bra_orders, int ket_pair_type);
/// PMRBYUQK over the near rows of a cell with `far_products` far products per entry (PMRBYUQKCL):
/// the far rows 0 .. N kcl - 1 keep what they hold.
void PMRBYUQKCL(const ComponentPairing& pairing, std::span<const int> order_flags, const RmTable& table,
                ConstMatrixView scaled_density, int entries, int far_products, const PmrBraTarget& out);

/// far_r_pmr (PMRZEROCL): the Hermite integrals of the far rows from their classical zero-order
/// values zfar (N kcl, 0:Lmax): column 0 is [0]^(0), column r + 1 the integral of component r.
void PMRZEROCL(const RmTable& table, ConstMatrixView far_zero_order, MatrixView far_r);

/// classic_bra (CLASPROJ): per entry i and bra component a, sum over the far products f and ket
/// components c of u(i + N f, c) far_r(i + N f, combined(a, c) + 1). classic_bra is (N, NA).
void CLASPROJ(const ComponentPairing& pairing, ConstMatrixView far_r, ConstMatrixView scaled_density,
              int entries, MatrixView classic_bra);

/// C(i, m, a) += sum over the np products j of A(i, j, a) B(i, j, m) for the n rows i, orders
/// m = 0..mmax and the na components a (PZEROS): a product-indexed array contracted with zero-order
/// data. A is (n, ld, na) (ld >= np), B (n, np, mmax + 1), C (n, mmax + 1, na); C is not cleared.
void PZEROS(std::size_t rows, std::size_t leading_products, std::size_t products, int highest_order,
            std::size_t components, std::span<const double> A, std::span<const double> B,
            std::span<double> C);

/// The highest order of two term lists together (LMXFIND): the largest Hermite order of the first
/// list plus that of the second, 0 for an empty list.
int LMXFIND(std::span<const TermTuple> first, std::span<const TermTuple> second);

}  // namespace torvex
