#pragma once

// The bc-pair stage of the new (aa|bc) path. A batch holds up to 128 bc shell pairs (b and c on two
// different atoms) of one shell class and one contraction degree ndeg. Its primitive-pair data are
// made once and serve every atom a; each (bc pair, atom a) combination then goes to a cell by the
// correction it needs (its aabc_mode) and by kcl, the number of the pair's primitive products that
// lie beyond their classical radius from a. A full cell is handed on at once; the rest when the
// atom kind is done.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "two_electron/pairs/pair_basis.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"
#include "two_electron/tables/boys_cutoffs.hpp"
#include "two_electron/tables/jk_requests.hpp"
#include "two_electron/tables/near_pairs.hpp"
#include "two_electron/three_centre/aabc_class.hpp"

namespace torvex {

/// Most bc pairs of a batch and most entries of a cell or sub-list.
inline constexpr int max_bc_batch = 128;

/// The significant primitive pairs of every pair of a batch, element (i, k) at i + 128 k for batch
/// position i and primitive pair k (b's primitives outer, c's inner; significant when |BC|^2 is
/// below the pair's cut-off). For exponents alpha (b) and beta (c), p = alpha + beta:
struct BcPrimitivePairs {
  int pairs = 0;
  int degree = 0;
  std::vector<double> radius_squared;         // 2 Tcut(Lmax) / p: beyond it from a the pair is a multipole
  std::array<std::vector<double>, 3> centre;  // P = (alpha B + beta C) / p
  std::vector<double> prefactor;              // sqrt 8 pi^(3/2) w(b, c) exp(-alpha beta / p |BC|^2)
  std::vector<double> half_inverse;           // 1/(2p)
  std::vector<double> alpha, beta;
  std::vector<double> coefficient_product;  // c_b c_c of the two primitives

  static std::size_t at(int i, int k) {
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(max_bc_batch) * static_cast<std::size_t>(k);
  }
  std::array<double, 3> P(int i, int k) const {
    return {centre[0][at(i, k)], centre[1][at(i, k)], centre[2][at(i, k)]};
  }
  /// |P - A|^2 of primitive pair (i, k).
  double distance_squared(int i, int k, const std::array<double, 3>& A) const;
  /// Whether the pair lies beyond its classical radius from A (strictly). Every stage asks this one
  /// function, so that the stages cannot disagree by a rounding (a fused multiply-add in one copy).
  bool is_far(int i, int k, const std::array<double, 3>& A) const;
};

/// What the bc stage reads of the molecule.
struct BcPairSource {
  const PairBasis& basis;
  std::span<const std::array<double, 3>> coordinates;  // per atom, bohr
  const PrimitivePairCutoffs& cutoffs;
  AtomPairSymmetry symmetry;
  const BoysCutoffs& boys_cutoffs;

  const PairBlock& block(int atom, int block) const;
  int first_function(int atom, int block) const;
  /// Visits (ip, jp) of every significant primitive pair of blocks (b, jb) and (c, jc) in order.
  void significant_pairs(const KetPair& pair, const std::function<void(int ip, int jp)>& visit) const;
};

/// The primitive-pair data of a batch (its pairs of degree ndeg; a pair with another count of
/// significant primitive pairs is fatal: "procbc: contraction degree mismatch."). `lmax` is the
/// highest L of the quartets the batch meets (the largest aa type's plus the bc type's).
BcPrimitivePairs bc_primitive_pairs(const BcPairSource& source, std::span<const KetPair> batch, int degree,
                                    int lmax);

/// The two exponents of every significant primitive pair of the pairs of a category (GETALPBET):
/// alpha (b's primitive) and beta (c's), each (count, ndeg) with the entry fastest, enumerated
/// again in the order of bc_primitive_pairs.
struct BcExponents {
  std::vector<double> alpha, beta;
};
BcExponents GETALPBET(const BcPairSource& source, std::span<const KetPair> pairs, int degree);

/// Where a category's factor blocks lie in its words, from `start` on (GETUPOINT; 0-based word
/// offsets, nc = count ndeg): the scaled density (nherm nc), the term coefficients (nterm nc), then
/// the scratch of the factors: power tables of 3 nc, 3 nc and 5 nc words, alpha (nc) and beta (nc).
/// Only the first two blocks outlive the category: the next one starts at `next`, the scratch.
struct BcFactorLayout {
  std::size_t scaled_density = 0;
  std::size_t term_coefficients = 0;
  std::array<std::size_t, 3> power_tables{};
  std::size_t alpha = 0;
  std::size_t beta = 0;
  std::size_t scaled_size = 0;  // nherm nc
  std::size_t next = 0;
  std::size_t end = 0;  // one past beta
};
BcFactorLayout GETUPOINT(std::size_t start, std::size_t nherm, std::size_t nterm, std::size_t count,
                         std::size_t degree);
/// The same for the term coefficients of one shifted pair of a derivative pass (GETUPOINTD): no
/// scaled density; the coefficients (nterm nc) first.
BcFactorLayout GETUPOINTD(std::size_t start, std::size_t count, std::size_t degree, std::size_t nterm);

/// `running` raised to the extent of the ket columns that `terms` reach (QVECMAX): for each term of
/// Hermite degree h the first word of degree h in the Hermite triples (1 + 3 H(h), three words a
/// triple, H(h) the triples of lower degree) plus its components; never lowered.
int QVECMAX(int running, std::span<const TermTuple> terms);

/// The expanded entries of a batch (SORTBC): the angular momenta lb and lc of the b and c shells
/// as the class driver collected them, sp blocks counted by their s part, with the sp flags of the blocks
/// (+1 the s part of an sp block, whose p part is the next block). Entries of one pair type form
/// a category; categories are in order of first appearance. More than 128 entries is reported on
/// the log ("Nbcf too large") and ends the run.
struct BcCategoryEntry {
  int b = 0, c = 0;
  int block_b = 0, block_c = 0;
  int batch_position = 0;
};
struct BcCategory {
  int pair_type = 0;
  std::vector<BcCategoryEntry> entries;
};
std::vector<BcCategory> SORTBC(int lb, int lc, std::span<const KetPair> batch,
                               const std::function<int(int atom, int block)>& sp_flag);

/// The entries a cell takes before it is handed on, per kcl = 0..ndeg (cell_batch_limit): the
/// largest n with n (8 ndeg + 6 + kcl (H(Lmax) + 1 + Lmax)) <= trunk / 3, at most `cap` = 128.
/// A cap from option 345 above 128 or below 1 is taken as 128: a cell never holds more.
std::vector<int> cell_batch_limits(int degree, int lmax, std::int64_t trunk_words, int cell_entry_cap);

/// One (bc pair, atom a) combination of a cell.
struct CellEntry {
  int batch_position = 0;
  int atom = 0;
  double nearest_far = 0;  // the smallest |P - A|^2 over the far primitive pairs (1e30 when none)
};
/// A cell as it is handed on: its entries and what they share.
struct BcCell {
  int mode = 0;  // aabc_mode 1..5
  int far = 0;   // kcl
  int kind = 0;
  std::span<const CellEntry> entries;
};
using CellFlush = std::function<void(const BcCell& cell)>;

/// What sorts the combinations of one atom kind into cells.
struct CellSorting {
  JkLevels levels;
  const NearPairFlags& near;      // 1-based atoms
  bool every_pair_exact = false;  // option 450 = 450: kcl is 0 and no distance is taken
  std::span<const int> limits;    // cell_batch_limits
};
/// The largest smallest-distance of an entry without far pairs: single precision's 1e30.
inline constexpr double no_far_distance = 1.0000000150474662e30;

/// Every atom a of `kind` with every pair of the batch: mode (dropped when 0), kcl and the smallest
/// far distance; a cell is flushed when it reaches its limit, the others after the kind's last
/// atom (modes 1..5, kcl ascending).
void sort_into_cells(const BcPairSource& source, std::span<const KetPair> batch,
                     const BcPrimitivePairs& pairs, int kind, const CellSorting& sorting,
                     const CellFlush& flush);

/// A cell's entries that belong to one category (LOADIPART), and the bc factor of each of their
/// primitive pairs: ubc(s, k) = K c_b c_c (1/(2p))^e, e = L(type) + 3/2 (+ 1 in derivative mode).
/// Each entry's significant primitive pairs are counted again against the batch's degree; a
/// sub-list of more than 128 entries ("ndo too large") or another count ("Kket bad in loadi") is
/// reported on the log and ends the run.
struct BcSubList {
  struct Entry {
    int category_position = 0;
    int atom = 0;
    int batch_position = 0;
    int cell_index = 0;
    double nearest_far = 0;
  };
  std::vector<Entry> entries;
  std::vector<double> ubc;  // (entries, ndeg)
  int degree = 0;
  double factor(int s, int k) const {
    return ubc[static_cast<std::size_t>(s) + entries.size() * static_cast<std::size_t>(k)];
  }
};
BcSubList LOADIPART(const BcPairSource& source, const BcCategory& category, const BcCell& cell,
                    const BcPrimitivePairs& pairs, double exponent);

/// P - A of every primitive pair of every cell entry (GETRT): rows (entry, k), entry fastest.
void GETRT(std::span<const CellEntry> entries, const BcPrimitivePairs& pairs,
           std::span<const std::array<double, 3>> coordinates, MatrixView pa);

}  // namespace torvex
