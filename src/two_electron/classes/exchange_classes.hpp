#pragma once

// The exchange-type classes: (ab|ab), the bra and ket pairs on the same two atoms, and (ab|cd),
// pairs on two different atom pairs (the fully analytic mode). Their batches join shell pairs of
// one bra unit and one ket unit (kind pairs on chunks of atom pairs) whose contraction classes are
// fixed, so every batch has one shape: N quartets times cb bra and ck ket primitive pairs.

#include <functional>
#include <span>

#include "two_electron/classes/exchange_pairs.hpp"
#include "two_electron/classes/term_offsets.hpp"

namespace torvex {

/// One quartet of an exchange batch: 0-based shell pairs of the bra and ket units and the
/// primitive pairs stored before each.
struct ExchangeQuartet {
  int bra_shell_pair = 0;
  int ket_shell_pair = 0;
  int bra_prim_offset = 0;
  int ket_prim_offset = 0;
};

/// A class of exchange quartets: the two units and their contraction classes.
struct ExchangeClass {
  const KindPairUnit& bra;
  const KindPairUnit& ket;
  int bra_class = 0;  // cb
  int ket_class = 0;  // ck
};

/// One batch: with `halve_same_shells` (a triangle batch of one unit and class) every quartet whose
/// bra and ket are the same two shells has half weight.
struct ExchangeBatch {
  const ExchangeClass& quartet_class;
  std::span<const ExchangeQuartet> quartets;
  bool halve_same_shells = false;
};

/// The builder takes one batch; it works in the trunk that the driver was handed.
using ExchangeBuilder = std::function<void(const ExchangeBatch&)>;
using ExchangeSizer = std::function<int(const ExchangeClass&, const BoysTable&, std::size_t)>;

/// The batch length of an exchange class (GTABAB): at most 128 quartets and as many as fit in
/// `available` trunk words. A class that fits no quartet, or needs more Boys orders than the
/// table holds, ends the run with a message.
int GTABAB(const ExchangeClass& quartet_class, const BoysTable& boys, std::size_t available);

/// How a batch with sp shells reaches its consumer.
enum class SpHanding {
  /// Once per s/p variant of its sp shells (one sp shell: its p part, then its s part; two: pp,
  /// sp, ss, ps), each a batch of its own pair types: the integral statistics and dumps count and
  /// print the batches so.
  by_parts,
  /// Once, every sp shell as one shell of four components (its s function, then its three p
  /// functions), the pair types those of the sp shells taken as p. A batch goes by parts when
  /// the trunk has no room for its whole block beyond the areas its length was planned on, so
  /// that the batch lengths stay those of the parts.
  whole,
};

/// The integrals of one batch (MKABAB), handed to `consume` as `handing` says.
void MKABAB(const ExchangeBatch& batch, const BoysTable& boys, TrunkArena& arena,
            const IntegralConsumer& consume, SpHanding handing = SpHanding::by_parts);

/// Forms the three Cartesian derivatives with respect to the centre of one shell (0 the first, 1
/// the second in pair order) of a two-atom pair of type 1..5 from its blocks: N rows by (raised +
/// lowered products), each pair block with the shell of larger l slowest; out N rows by 3 n_a n_b,
/// the direction fastest. Either view may have a leading dimension beyond its rows.
/// gradient_bindings.hpp binds DASSEM to it.
using TwoAtomPairAssembly =
    std::function<void(ConstMatrixView blocks, MatrixView derivatives, int pair_type, int shell)>;

/// Takes the derivatives of a batch with respect to the centre of one of its four shells: for i or
/// j, D(n, x, b, a, d, c); for k or l, D(n, b, a, x, d, c); the direction fastest in its pair.
using CentreDerivativeConsumer = std::function<void(const IntegralBatch& derivatives, QuartetShell centre)>;

/// The batch length of the derivative exchange builder (GTDABAB), at most 128.
int GTDABAB(const ExchangeClass& quartet_class, const BoysTable& boys, std::size_t available);

/// The first derivatives of one batch with respect to the centre of each of its four shells
/// (MKDABAB), from each shell raised and lowered; the units come from derivative-mode pair data (no
/// sp shells, one more power of 1/(2p) in the prefactor). When the trunk has room for one more
/// derivative block beyond the batch's planned areas, only shells l and j are raised and lowered:
/// the ket pair's translation (d/dC + d/dD, from its Hermite index raised) less those of l gives
/// those of k, and those of i are minus the sum of j's and the translation; they come in the order
/// l, k, j, i. Else all four are raised and lowered, in the order i, j, k, l. A pair beyond dd ends
/// the run with the assembly's own line, "invalid type " and the type (the bra's first), " in dassem.".
void MKDABAB(const ExchangeBatch& batch, const BoysTable& boys, TrunkArena& arena,
             const TwoAtomPairAssembly& assemble, const CentreDerivativeConsumer& consume);

/// The Schwarz factors of a unit's shell pairs, Q_ab = max |(mn|mn)|^(1/2) over the pair's block,
/// from the unit's own integrals (ab|ab); the two shells of each pair as `QuartetScreen` numbers
/// them; the largest factor of each contraction class.
struct UnitBounds {
  std::vector<double> schwarz;                      // per shell pair, in the unit's order
  std::vector<std::array<std::int32_t, 2>> shells;  // per shell pair
  std::array<double, max_contraction_class + 1> class_largest{};
};

/// The bounds of a unit built once with its pair data. Derivative-mode data (one more power of
/// 1/(2p) in the prefactor) are taken back to the integrals' own prefactor first.
UnitBounds unit_bounds(const KindPairUnit& unit, bool derivative_data, const QuartetScreen& screen,
                       const BoysTable& boys, TrunkArena& arena);

/// Q of every shell pair on two atoms into the screen's table (for the (aa|bc) class), from the
/// units of every atom pair as the four-centre class makes them.
void pair_schwarz_table(const ExchangeClassInput& input, QuartetScreen& screen, TrunkArena& arena);

/// The quartet bound of one class pair: the screen and the bounds of its bra and ket units.
struct ClassScreen {
  const QuartetScreen& screen;
  const UnitBounds& bra;
  const UnitBounds& ket;

  /// The Schwarz product of the bra and ket shell pairs' classes at their largest.
  double class_product(const ExchangeClass& c) const {
    return bra.class_largest[static_cast<std::size_t>(c.bra_class)] *
           ket.class_largest[static_cast<std::size_t>(c.ket_class)];
  }
  /// Whether bra shell pair s of the class meets any ket shell pair of it above the bound.
  bool bra_may_keep(const ExchangeClass& c, int s) const {
    return screen.may_keep(bra.schwarz[static_cast<std::size_t>(s)] *
                           ket.class_largest[static_cast<std::size_t>(c.ket_class)]);
  }
  /// Whether the quartet of bra shell pair s and ket shell pair t is formed.
  bool keeps(int s, int t) const {
    const auto& [a, b] = bra.shells[static_cast<std::size_t>(s)];
    const auto& [c, d] = ket.shells[static_cast<std::size_t>(t)];
    return screen.keeps(bra.schwarz[static_cast<std::size_t>(s)] * ket.schwarz[static_cast<std::size_t>(t)],
                        a, b, c, d);
  }
};

/// The same-atom-pair batcher (KEMU): every bra shell pair of the class with the ket shell pairs of
/// its own atom pair (with `triangle`, only those up to itself).
void KEMU(const ExchangeClass& quartet_class, int batch_length, bool triangle, const ExchangeBuilder& builder,
          const ClassScreen* screen = nullptr);

/// The cross-pair batcher (ABU): every bra shell pair with the ket shell pairs of every ket atom
/// pair (with `earlier_pairs`, of the atom pairs before its own in the same chunk).
void ABU(const ExchangeClass& quartet_class, int batch_length, bool earlier_pairs,
         const ExchangeBuilder& builder, const ClassScreen* screen = nullptr);

/// The (ab|ab) class (ABAB): the near atom pairs of the strip, chunk by chunk; every kind pair of a
/// chunk meets the kind pairs before it and itself.
void ABAB(const ExchangeClassInput& input, const ExchangeSizer& sizer, const ExchangeBuilder& builder,
          TrunkArena& arena);

/// The (ab|cd) class of two different atom pairs (ABCD): every pair of atoms, every unit meets every
/// unit made before it and itself. Atoms of element number 0 take no part; symmetry is not used.
/// With the input's screen, each unit's Schwarz factors are made with its pair data, and class
/// pairs, bra shell pairs and quartets below the bound never reach the sizer or the batches.
void ABCD(const ExchangeClassInput& input, const ExchangeSizer& sizer, const ExchangeBuilder& builder,
          TrunkArena& arena);

}  // namespace torvex
