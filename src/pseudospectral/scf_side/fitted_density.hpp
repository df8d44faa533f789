#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/block_memory.hpp"
#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"
#include "pseudospectral/scf_side/orbital_values.hpp"

namespace torvex {

// The fitted density of a grid-block image on a grid of two block classes, at five nested
// levels (kinds 51..55 of a density slot), from the products of the density with Q and R:
//   51  rho(g) = sum_nu R_nu(g) (QD)_nu(g), (QD)_nu = f_nu sum_mu Q_mu(g) D_mu,nu over the
//       first-class blocks mu (f_nu = 2 for a second-class nu);
//   52  rho without the one-centre pairs of which neither block has high angular momentum;
//   53  rho without every one-centre pair;
//   55  53 without the two-centre pairs whose overlap estimate reaches "bc pair 2.";
//   54  55 without those between "bc pair 1." and "bc pair 2.".
// Taking a block pair (mu on the Q side, nu on the R side) away subtracts
// f_nu sum D_mu,nu Q_mu(g) R_nu(g). The levels beyond 51 are formed only where the Coulomb
// correction level asks (52 and 53 from jcor 2, 54 and 55 from jcor 4); otherwise they are
// copies. On a grid of one class nothing is formed.

/// What the products read of one image: the R and Q columns with their block maxima, each
/// block's class level (1 or 2, 0-based atoms and blocks), the high-angular-momentum flags, the
/// overlap estimate of two blocks (psolij), and the cut-offs "qdrat.....", "bc pair 1.", "bc pair 2.".
struct FittedDensityImage {
  const GridBasisSet& basis;
  const GridBlockColumns& r;
  const GridBlockColumns& q;
  const std::vector<std::vector<int>>& levels;
  const std::vector<std::vector<bool>>& high_angular;
  std::function<double(int a, int ba, int b, int bb)> overlap;
  double screen = 0;       // keycut 14
  double first_pair = 0;   // keycut 21
  double second_pair = 0;  // keycut 24
  int class_word = 1;      // L
  int coulomb_level = 0;   // jcor
  int npts = 0;
};

/// Where the columns of the levels go: one column of npts values for (slot, kind).
class FittedColumns {
 public:
  virtual ~FittedColumns() = default;
  /// The column, cleared at its first use.
  virtual std::span<double> accumulate(int slot, int kind) = 0;
  /// The column, or none when it was never made.
  virtual std::span<double> find(int slot, int kind) = 0;
  /// A new column in place of none, not cleared (the target of a copy).
  virtual std::span<double> create(int slot, int kind) = 0;
};

/// The columns as one-column blocks (slot, 1, kind) of the paged block memory.
class PagedFittedColumns final : public FittedColumns {
 public:
  PagedFittedColumns(BlockMemory& memory, int npts) : memory_(memory), npts_(npts) {}
  std::span<double> accumulate(int slot, int kind) override;
  std::span<double> find(int slot, int kind) override;
  std::span<double> create(int slot, int kind) override;

 private:
  BlockMemory& memory_;
  int npts_;
};

/// A density slot: its density (nbf x nbf) and, when exchange is built, its Q D products of the
/// blocks (an empty view for a block without them); without them the first level is formed
/// block pair by block pair.
struct FittedDensitySlot {
  ConstMatrixView density;
  std::function<ConstMatrixView(int a, int b)> qd_products;
};

/// The orbital slots k = 1.. (density slots after the densities) as one-orbital densities
/// c c^T of C's columns, with their atom maxima; with previous orbitals (the incremental
/// build) their products are taken away again.
struct FittedOrbitalSlots {
  ConstMatrixView C{};
  OrbitalSlots slots{};
  const OrbitalAtomMaxima* cmax = nullptr;
  ConstMatrixView previous{};
  const OrbitalAtomMaxima* previous_cmax = nullptr;
};

/// QDRAT2: column (slot, kind) -= sum over the blocks of atom c with R (largest value at least
/// the screen) of sum_nu X_nu(g) R_nu(g), X the slot's Q D products.
void QDRAT2(const FittedDensityImage& image, int c, const FittedDensitySlot& density, int slot, int kind,
            FittedColumns& columns);
/// QDRAT: column (slot, kdef or kalt) -= f_nu sum D_mu,nu Q_mu(g) R_nu(g) over the first-class
/// blocks mu of atom a with Q and the blocks nu of atom b with R whose Qmax Davg Rmax reaches the
/// screen. mode 1: pairs with overlap below "bc pair 1." are left out, those reaching
/// "bc pair 2." go to kalt; mode -1: pairs with a high-angular block go to kalt; mode 0: kdef.
void QDRAT(const FittedDensityImage& image, int a, int b, int mode, int kdef, int kalt,
           ConstMatrixView density, int slot, FittedColumns& columns);
/// QCCRAT: QDRAT for the one-orbital density of orbital slot k (column slot k + first_slot),
/// -f (sum_nu R_nu c_nu)(sum_mu Q_mu c_mu), screened by Qmax Rmax cmax(a) cmax(b); with
/// `add_back` (the previous orbitals) the product is added.
void QCCRAT(const FittedDensityImage& image, int a, int b, int mode, int k, bool add_back, int kdef, int kalt,
            ConstMatrixView C, const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, int slot,
            FittedColumns& columns);

/// The products of atom c (0-based) as QDR's atom loop forms them: of the density slots 1.. and
/// of the orbital slots (orbital slot k in slot orbital_offset + k). With `atom_flags` a pair
/// step runs only for atoms that have Q of the first class on the Q side and R on the R side.
struct FittedAtomStep {
  int c = 0;
  std::span<const FittedDensitySlot> densities{};
  const FittedOrbitalSlots* orbitals = nullptr;
  int orbital_offset = 0;
  bool atom_flags = true;
};
void fitted_density_atom(const FittedDensityImage& image, const FittedAtomStep& step, FittedColumns& columns);
/// CPRC: column (s, kto) += column (s, kfrom); an absent source does nothing, an absent
/// destination is made as a copy.
void CPRC(FittedColumns& columns, int s, int kfrom, int kto, int npts);
/// The finished levels of slots 1..count: the first negated, then chained 51 -> 52 -> 53 -> 55
/// -> 54 (CPRC, or CPRCJJ in superblock storage). At `print` (print_levels 195) 2 or more, the
/// sum of absolute values of each level, " sum qdrx(ig,i,ih) ".
void finish_fitted_density(int count, int npts, FittedColumns& columns, int print);

/// QDR: the levels of density slot 1 and of the orbital slots 2.. (nham in all).
void QDR(const FittedDensityImage& image, const FittedDensitySlot& density,
         const FittedOrbitalSlots* orbitals, FittedColumns& columns, int print);
/// QDROP: the levels of the closed- and the open-shell density (slots 1 and 2).
void QDROP(const FittedDensityImage& image, const FittedDensitySlot& closed, const FittedDensitySlot& open,
           FittedColumns& columns, int print);

/// The fitted-density columns of a superblock: words 7..11 (for kinds 51..55) of the vector-slot
/// table T(n, 11, nblk), each word with its own resident array of one column of 128 reals per
/// (slot, grid block), the column of slot s in grid block i at ((i - 1) n + s - 1) 128.
class SuperblockVectors {
 public:
  static constexpr int words = 11;
  SuperblockVectors(int slots, int blocks);
  int slots() const { return slots_; }
  int blocks() const { return blocks_; }
  /// The table word (slot s, word w, grid block i), all 1-based: 0, or 1 + the column's position.
  std::int64_t& table(int s, int w, int i);
  /// The column of (s, w, i) in word w's array.
  std::span<double> column(int s, int w, int i);
  /// Word w of every slot of grid block i set to 0.
  void clear(int w, int i);

 private:
  int slots_, blocks_;
  std::vector<std::int64_t> table_;
  std::vector<std::vector<double>> arrays_;
};

/// The fitted-density levels of grid block i in superblock storage: kind 50 + t is word 6 + t.
class SuperblockFittedColumns final : public FittedColumns {
 public:
  SuperblockFittedColumns(SuperblockVectors& vectors, int block, int npts)
      : vectors_(vectors), block_(block), npts_(npts) {}
  std::span<double> accumulate(int slot, int kind) override;
  std::span<double> find(int slot, int kind) override;
  std::span<double> create(int slot, int kind) override;

 private:
  SuperblockVectors& vectors_;
  int block_, npts_;
};

/// CPRCJJ: the column of word wto += that of wfrom for slot s of grid block i; an absent source
/// does nothing, an absent destination is placed in its own array as a copy.
void CPRCJJ(SuperblockVectors& vectors, int s, int wfrom, int wto, int i, int npts);

// The one-density (OP) and superblock (B) members of the pair products share the bodies of
// QDRAT2, QDRAT and QCCRAT: the one-density forms take the density and the slot it writes as
// arguments; the superblock forms write through SuperblockFittedColumns, whose column is placed
// in its word's array and cleared at its first use.

/// QDRATOP: QDRAT for density `slot` alone, its density given.
inline void QDRATOP(const FittedDensityImage& image, int a, int b, int mode, int kdef, int kalt,
                    ConstMatrixView density, int slot, FittedColumns& columns) {
  QDRAT(image, a, b, mode, kdef, kalt, density, slot, columns);
}
/// QDRAT2OP: QDRAT2 for density ih: its Q D products, its column (ih, kind).
inline void QDRAT2OP(const FittedDensityImage& image, int c, const FittedDensitySlot& density, int ih,
                     int kind, FittedColumns& columns) {
  QDRAT2(image, c, density, ih, kind, columns);
}
/// QDRATB, QDRAT2B, QCCRATB: QDRAT, QDRAT2 and QCCRAT into the columns of a superblock.
inline void QDRATB(const FittedDensityImage& image, int a, int b, int mode, int kdef, int kalt,
                   ConstMatrixView density, int slot, SuperblockFittedColumns& columns) {
  QDRAT(image, a, b, mode, kdef, kalt, density, slot, columns);
}
inline void QDRAT2B(const FittedDensityImage& image, int c, const FittedDensitySlot& density, int ih,
                    int kind, SuperblockFittedColumns& columns) {
  QDRAT2(image, c, density, ih, kind, columns);
}
inline void QCCRATB(const FittedDensityImage& image, int a, int b, int mode, int k, bool add_back, int kdef,
                    int kalt, ConstMatrixView C, const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax,
                    int slot, SuperblockFittedColumns& columns) {
  QCCRAT(image, a, b, mode, k, add_back, kdef, kalt, C, slots, cmax, slot, columns);
}

/// QDRBIGHF: QDR's density part for atom c (0-based) and grid block i of the superblock, the
/// densities in slots 1..: at the first atom the slots' words 7..11 of the block are cleared, at
/// the last the levels are finished. No test of which atoms have Q and R.
void QDRBIGHF(const FittedDensityImage& image, int c, int natoms, int i,
              std::span<const FittedDensitySlot> densities, SuperblockVectors& vectors);
/// QDRBIG: QDR's orbital part for every atom and grid block i: orbital slot k in slot k.
void QDRBIG(const FittedDensityImage& image, int i, const FittedOrbitalSlots& orbitals,
            SuperblockVectors& vectors);

}  // namespace torvex
