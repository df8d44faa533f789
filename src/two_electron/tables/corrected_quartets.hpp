#pragma once

// Which two-electron quartets the correction levels take from the grid and give to the analytic
// integrals. The grid build leaves out exactly its own share of these quartets and the analytic
// driver adds exactly their exact value: a quartet that one side takes and the other does not is
// counted twice or never. Both sides ask this one type.

#include <cstdint>

#include "two_electron/tables/jk_requests.hpp"

namespace torvex {

/// The Coulomb correction levels (the jcor word of the cut-off sets), each taking the quartets of
/// the one before and more. The grid loop refuses `one_atom_pairs_analytic_only` (" jcor=2
/// disabled, sorry "): its grid share would not match. -1 is a value the package's tests use: the
/// (ab|ab) terms of the analytic side stay on.
enum class CoulombLevel : std::int32_t {
  test_value = -1,
  none = 0,
  one_atom = 1,                      // (aa|aa)
  one_atom_pairs_analytic_only = 2,  // + (aa|bb) on the analytic side only
  one_atom_pairs = 3,                // + (aa|bb)
  three_centre = 4,                  // + (aa|bc) of the ket pairs that reach the thresholds
  near_pairs = 5,                    // + (ab|ab) of near pairs
};

/// The exchange correction levels (the kcor word).
enum class ExchangeLevel : std::int32_t {
  test_value = -1,
  none = 0,
  one_atom = 1,    // (aa|aa)
  near_atoms = 2,  // + every quartet on two near atoms: (aa|bb), (aa|ab), (ab|ab) of near a and b
};

/// The highest levels: those of a fully analytic job and of the default cut-off set.
inline constexpr JkLevels highest_levels{static_cast<std::int32_t>(CoulombLevel::near_pairs),
                                         static_cast<std::int32_t>(ExchangeLevel::near_atoms), 0};

/// The corrected quartets of a pair of levels, by class, with the Coulomb (J) and exchange (K)
/// terms of each apart. Classes: (aa|aa) one atom; (aa|bb) two one-atom pairs on different atoms;
/// (aa|bc) a one-atom pair against a pair on two atoms (b or c may be a); (ab|ab) the same two
/// atoms in bra and ket. A quartet of four atoms, or (ab|cd) of two different atom pairs, is
/// never corrected. The exchange of (aa|bb), (aa|bc) and (ab|ab) counts only where the atoms are
/// near (the near-pair flags, SPREAD).
///
/// On the levels the grid takes (jcor 0, 1, 3, 4, 5; kcor 0, 1, 2) the grid's shares and the
/// analytic terms name the same quartets; the words outside them keep the package's reading of
/// each side, which differs.
class CorrectedQuartets {
 public:
  constexpr CorrectedQuartets() = default;
  constexpr explicit CorrectedQuartets(const JkLevels& levels)
      : levels_(levels),
        coulomb_(static_cast<CoulombLevel>(levels.jcor)),
        exchange_(static_cast<ExchangeLevel>(levels.kcor)) {}

  constexpr const JkLevels& levels() const { return levels_; }
  constexpr CoulombLevel coulomb_level() const { return coulomb_; }
  constexpr ExchangeLevel exchange_level() const { return exchange_; }

  /// Any quartet at all: the analytic side runs and the grid leaves shares out.
  constexpr bool any() const { return coulomb_ != CoulombLevel::none || exchange_ != ExchangeLevel::none; }
  /// A class beyond one atom: the analytic driver walks the strip passes over atom pairs.
  constexpr bool beyond_one_atom() const {
    return above(coulomb_, CoulombLevel::one_atom) || above(exchange_, ExchangeLevel::one_atom);
  }

  // ---- The analytic side: which classes run, and which terms each adds (energy mode).
  constexpr bool one_atom_class() const { return any(); }
  constexpr bool one_atom_pairs_class() const {
    return at_least(coulomb_, CoulombLevel::one_atom_pairs_analytic_only) ||
           at_least(exchange_, ExchangeLevel::near_atoms);
  }
  constexpr bool three_centre_class() const {
    return at_least(coulomb_, CoulombLevel::three_centre) || at_least(exchange_, ExchangeLevel::near_atoms);
  }
  constexpr bool same_pairs_class() const {
    return at_least(coulomb_, CoulombLevel::near_pairs) || at_least(exchange_, ExchangeLevel::near_atoms);
  }

  constexpr bool one_atom_coulomb() const { return coulomb_ != CoulombLevel::none; }
  constexpr bool one_atom_exchange() const { return exchange_ != ExchangeLevel::none; }
  constexpr bool one_atom_pairs_coulomb() const { return beyond_one_atom(coulomb_); }
  constexpr bool one_atom_pairs_exchange() const { return beyond_one_atom(exchange_); }
  /// (aa|bc) J of every ket pair (b, c) that the pair screening admits.
  constexpr bool three_centre_coulomb() const { return at_least(coulomb_, CoulombLevel::three_centre); }
  /// (aa|bc) K where a is b or c and (b, c) is near.
  constexpr bool three_centre_exchange() const { return at_least(exchange_, ExchangeLevel::near_atoms); }
  constexpr bool same_pairs_coulomb() const {
    return coulomb_ == CoulombLevel::near_pairs || coulomb_ == CoulombLevel::one_atom_pairs_analytic_only ||
           coulomb_ == CoulombLevel::test_value;
  }
  constexpr bool same_pairs_exchange() const { return beyond_one_atom(exchange_); }
  /// Level 2 screens no (aa|bc) ket pair: each is kept whatever its size.
  constexpr bool every_ket_pair_kept() const {
    return coulomb_ == CoulombLevel::one_atom_pairs_analytic_only;
  }

  // ---- Derivative mode: (aa|aa) has no derivative, (aa|bb) and (aa|bc) take the energy terms,
  // (ab|ab) its own.
  constexpr bool same_pairs_coulomb_derivative() const {
    return coulomb_ == CoulombLevel::near_pairs || coulomb_ == CoulombLevel::test_value;
  }
  constexpr bool same_pairs_exchange_derivative() const {
    return exchange_ == ExchangeLevel::near_atoms || exchange_ == ExchangeLevel::test_value;
  }

  // ---- The grid side: the shares the grid build leaves out.
  constexpr bool grid_coulomb() const { return above(coulomb_, CoulombLevel::none); }
  constexpr bool grid_exchange() const { return above(exchange_, ExchangeLevel::none); }
  /// Every (aa|bb) Coulomb quartet; below it only those of one atom.
  constexpr bool grid_one_atom_pairs_coulomb() const {
    return at_least(coulomb_, CoulombLevel::one_atom_pairs);
  }
  /// The (aa|bc) Coulomb quartets by overlap class and angular flags.
  constexpr bool grid_three_centre_coulomb() const { return at_least(coulomb_, CoulombLevel::three_centre); }
  /// The (ab|ab) Coulomb quartets of near pairs.
  constexpr bool grid_near_pairs_coulomb() const { return at_least(coulomb_, CoulombLevel::near_pairs); }
  /// The exchange quartets on two near atoms.
  constexpr bool grid_near_exchange() const { return at_least(exchange_, ExchangeLevel::near_atoms); }
  /// The fitted density carries the one-atom-pair levels of the grid potential (a level beyond 1).
  constexpr bool grid_one_atom_pair_potentials() const { return above(coulomb_, CoulombLevel::one_atom); }

 private:
  // The levels are ordered by their words; the test value -1 lies below none.
  template <class Level>
  static constexpr bool at_least(Level level, Level bound) {
    return static_cast<std::int32_t>(level) >= static_cast<std::int32_t>(bound);
  }
  template <class Level>
  static constexpr bool above(Level level, Level bound) {
    return static_cast<std::int32_t>(level) > static_cast<std::int32_t>(bound);
  }
  /// Neither none nor one atom: the test value -1 counts.
  template <class Level>
  static constexpr bool beyond_one_atom(Level level) {
    return level != Level::none && level != Level::one_atom;
  }

  JkLevels levels_;
  CoulombLevel coulomb_ = CoulombLevel::none;
  ExchangeLevel exchange_ = ExchangeLevel::none;
};

}  // namespace torvex
