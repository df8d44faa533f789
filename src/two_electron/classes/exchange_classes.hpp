#pragma once

// The exchange-type classes: (ab|ab), the bra and ket pairs on the same two atoms, and (ab|cd),
// pairs on two different atom pairs (the fully analytic mode). Their batches join shell pairs of
// one bra unit and one ket unit (kind pairs on chunks of atom pairs) whose contraction classes are
// fixed, so every batch has one shape: N quartets times cb bra and ck ket primitive pairs.

#include <functional>
#include <span>

#include "two_electron/classes/exchange_pairs.hpp"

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

/// The integrals of one batch (MKABAB), handed to `consume` once per s/p variant of its sp shells
/// (one sp shell: its p part, then its s part; two: pp, sp, ss, ps).
void MKABAB(const ExchangeBatch& batch, const BoysTable& boys, TrunkArena& arena,
            const IntegralConsumer& consume);

/// The same-atom-pair batcher (KEMU): every bra shell pair of the class with the ket shell pairs of
/// its own atom pair (with `triangle`, only those up to itself).
void KEMU(const ExchangeClass& quartet_class, int batch_length, bool triangle,
          const ExchangeBuilder& builder);

/// The cross-pair batcher (ABU): every bra shell pair with the ket shell pairs of every ket atom
/// pair (with `earlier_pairs`, of the atom pairs before its own in the same chunk).
void ABU(const ExchangeClass& quartet_class, int batch_length, bool earlier_pairs,
         const ExchangeBuilder& builder);

/// The (ab|ab) class (ABAB): the near atom pairs of the strip, chunk by chunk; every kind pair of a
/// chunk meets the kind pairs before it and itself.
void ABAB(const ExchangeClassInput& input, const ExchangeSizer& sizer, const ExchangeBuilder& builder,
          TrunkArena& arena);

/// The (ab|cd) class of two different atom pairs (ABCD): every pair of atoms, every unit meets every
/// unit made before it and itself. Atoms of element number 0 take no part; symmetry is not used.
void ABCD(const ExchangeClassInput& input, const ExchangeSizer& sizer, const ExchangeBuilder& builder,
          TrunkArena& arena);

}  // namespace torvex
