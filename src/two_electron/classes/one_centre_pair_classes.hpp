#pragma once

// The classes whose two shell pairs each sit on one atom: (aa|aa), all four shells on one atom,
// and (aa|bb), the bra pair on atom A and the ket pair on another atom C. Both are built from the
// one-centre pair data of the atom kinds by the McMurchie-Davidson scheme: for primitive pairs of
// exponent sums p and q, W = 1/(1/(2p) + 1/(2q)), T = W |C - A|^2 / 2 and the prefactor K_bra K_ket
// give the auxiliary values [0]^(m), the Hermite R-integrals over Q - P = C - A (zero on one
// atom), the bra and ket transfers to one-centre Hermite blocks and the Cartesian transforms.
//
// A batch holds at most 128 quartets of one class: the same two pair types and the same two
// contraction degrees. Its integrals I(n, bra product, ket product), quartet fastest and the bra
// product (first shell's component slowest) before the ket product, go to the consumer.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "numerics/boys.hpp"
#include "two_electron/classes/trunk_arena.hpp"
#include "two_electron/jk/quartet_batch.hpp"
#include "two_electron/pairs/atom_pairs.hpp"
#include "two_electron/pairs/pair_basis.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// The symmetry weighting of the analytic classes: with int option 60 at 0 and more than one
/// operation, only atom pairs that represent their orbit are built, each weighted by its orbit size.
struct AtomPairSymmetry {
  bool active = false;
  int natoms = 0;
  std::span<const std::int32_t> orbit_index;  // (natoms, natoms), 0-based atoms: > 0 a representative
  std::span<const double> factor;             // (natoms, natoms): the orbit's size

  bool represents(int a, int b) const { return orbit_index[index(a, b)] > 0; }
  double weight(int a, int b) const { return factor[index(a, b)]; }

 private:
  std::size_t index(int a, int b) const {
    return static_cast<std::size_t>(a) + static_cast<std::size_t>(natoms) * static_cast<std::size_t>(b);
  }
};

/// What the one-centre-pair classes read: the kinds' pair data, where the atoms are, the symmetry
/// weighting, the Boys table and the atoms of the current strip (the ket atoms of (aa|bb)).
struct OneCentrePairData {
  const PairBasis& basis;
  const AtomPairLists& lists;
  std::span<const std::array<double, 3>> coordinates;  // per atom (0-based), bohr
  const BoysTable& boys;
  AtomPairSymmetry symmetry;
  int strip_first_atom = 0;  // 0-based, inclusive
  int strip_last_atom = 0;
};

/// A class of quartets: the two pair types (bra not after ket in the type order) and degrees.
struct QuartetClass {
  int bra_type = 0;
  int ket_type = 0;
  int bra_degree = 0;  // primitive pairs of the bra block pair (kab)
  int ket_degree = 0;  // and of the ket's (kcd)

  int total_l() const { return pair_angular[bra_type].L() + pair_angular[ket_type].L(); }
};

/// One quartet of two block pairs, each on one atom (0-based throughout).
struct PairQuartet {
  int bra_atom = 0, ket_atom = 0;
  int bra_kind = 0, ket_kind = 0;
  int bra_pair = 0, ket_pair = 0;                // block pairs of the kinds
  std::array<std::int32_t, 4> first_function{};  // shells i, j, k, l
};

/// One batch as a builder sees it.
struct PairQuartetBatch {
  QuartetClass quartet_class;
  std::span<const PairQuartet> quartets;
};

/// Takes every finished batch; `integrals` is the batch's own storage (the consumer may scale it).
using IntegralConsumer = std::function<void(const IntegralBatch& batch, std::span<double> integrals)>;

/// The words that the builders' work areas take for a batch of the class.
BatchWords one_centre_pair_areas(const QuartetClass& quartet_class);

/// The batch length of a class of one-centre pairs, at most 128 and as many quartets as fit in
/// `available` trunk words (GTAABB). Not one quartet: "egads.". A class that needs more Boys orders
/// than the table holds ends the run with a message before anything is read.
int GTAABB(const QuartetClass& quartet_class, const BoysTable& boys, std::size_t available);

/// The integrals of one batch of (aa|bb) quartets, handed to `consume` (MKAABB).
void MKAABB(const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& arena,
            const IntegralConsumer& consume);

/// The integrals of one batch of (aa|aa) quartets (MKAAAA): as MKAABB with the pair centres equal,
/// and each quartet of a block pair with itself at half weight.
void MKAAAA(const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& arena,
            const IntegralConsumer& consume);

/// Forms the three Cartesian derivatives of a one-atom pair of type 1..5 (ps..dd) from its blocks:
/// N rows by (raised + lowered products) columns, the raised pair (first shell raised, carrying
/// twice the exponent sum) then the lowered one, each with its shell of larger l slowest; out N rows
/// by 3 n_a n_b, the direction fastest. gradient_bindings.hpp binds DASSEM to it.
using OneAtomPairAssembly =
    std::function<void(ConstMatrixView blocks, MatrixView derivatives, int pair_type)>;

/// Takes the derivative integrals of a batch: `integrals` holds dI/dA, A the bra pair's atom, as
/// D(n, x, b, a, d, c), the direction fastest; the ket atom's derivative is its negative. Like the
/// integrals, they carry the pair data's half weight of a block paired with itself.
using DerivativeIntegralConsumer = std::function<void(const IntegralBatch& derivatives)>;

/// The batch length of the derivative (aa|bb) builder (GTDAABB), on the terms of GTAABB ("egads.").
int GTDAABB(const QuartetClass& quartet_class, const BoysTable& boys, std::size_t available);

/// The first derivatives of one batch of (aa|bb) quartets with respect to the bra pair's atom
/// (MKDAABB), from the bra pair raised and lowered. A bra pair beyond dd ends the run with the
/// assembly's own line, "invalid type ", the type and " in dassem.", before any raise or lower
/// table is read.
void MKDAABB(const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& arena,
             const OneAtomPairAssembly& assemble, const DerivativeIntegralConsumer& consume);

/// The builder and sizer that the (aa|bb) driver is handed: energy or derivative.
using PairQuartetBuilder =
    std::function<void(const OneCentrePairData&, const PairQuartetBatch&, TrunkArena&)>;
using PairQuartetSizer = std::function<int(const QuartetClass&, const BoysTable&, std::size_t)>;

/// The (aa|aa) class (AAAA): every quartet of block pairs on one atom once, (P|Q) only with Q not
/// after P when the two have one type, atom by atom of each kind.
void AAAA(const OneCentrePairData& data, TrunkArena& arena, const IntegralConsumer& consume);

/// The (aa|bb) class (AABB): bra atoms in tiles of 15 over the molecule, ket atoms in tiles of 15
/// over the strip; every pair of different atoms, both orders unless the two pair types are equal
/// (then the ket atom before the bra atom).
void AABB(const OneCentrePairData& data, const PairQuartetBuilder& builder, const PairQuartetSizer& sizer,
          TrunkArena& arena);

}  // namespace torvex
