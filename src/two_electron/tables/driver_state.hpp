#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvex {

// What the analytic two-electron package keeps for the length of one call of its entry: the
// constants it derives from the job, the strip of columns being worked on, the atom of every
// function, the trunk planner's bounds and the integral statistics. The entry builds it anew on every
// call and hands it to the driving modes, class drivers, builders and consumers by reference. The
// Boys cut-offs T(m) are an object of their own.

/// Whether the builders make integrals or their first derivatives.
enum class AteiMode : std::int32_t { energy = 0, derivative = 1 };

/// Integral classes of the statistics, in the order they are printed.
enum class IntegralClass : std::size_t {
  aabc_exchange_only = 1,
  aabc_coulomb_only = 2,
  aabc_both = 3,
  aaaa = 4,
  aabb = 5,
  abab = 6,
};

/// Sums of squares of the integrals of each class (statistics print level 2 and above), by class
/// and by the pair types of bra and ket: sums[class - 1][bra type][ket type], types 0 ss .. 14 gg.
struct ClassSquareSums {
  static constexpr std::size_t classes = 6;
  static constexpr std::size_t pair_types = 15;

  std::array<std::array<std::array<double, pair_types>, pair_types>, classes> sums{};
  std::array<double, classes> totals{};

  void add(IntegralClass c, int bra_type, int ket_type, double square) {
    const auto k = static_cast<std::size_t>(c) - 1;
    sums[k][static_cast<std::size_t>(bra_type)][static_cast<std::size_t>(ket_type)] += square;
    totals[k] += square;
  }
};

/// The words of the trunk, the one large scratch of the class builders: every layout places its
/// regions from `fill` on and must stay within `size` words.
struct TrunkBounds {
  static constexpr std::int64_t words = 3'000'000;

  std::int64_t size = words;  // also called the trunk length
  std::int64_t fill = 0;      // first free word (0-based) after the layout in force
};

/// The column strip that one pass of the correction mode works on. In the fully analytic mode the
/// whole matrix is one strip.
struct StripPass {
  std::vector<std::int32_t> member;  // per function (0-based): 1 when its column lies in the strip
  int column_offset = 0;             // columns before the strip
  int width = 0;                     // column capacity of the strip arrays (nbf when fully analytic)
  int first_atom = 1;                // 1-based atoms whose columns the strip holds
  int last_atom = 1;
};

struct AteiDriverState {
  AteiMode mode = AteiMode::energy;
  std::int32_t mode_word_2 = 0;  // always 0

  // Component normalisation of the f shells: sqrt of the two reals the job carries for them
  // (sqrt 5 and sqrt 15 in a job of this package), and the roots the d-d transfer reads.
  double cart_norm_f1 = 0;
  double cart_norm_f2 = 0;
  double sqrt2 = 0;
  double sqrt12 = 0;
  double sqrt27 = 0;

  std::vector<std::int32_t> grad_atom_map;  // per function (0-based): its atom, 1-based
  StripPass strip;
  TrunkBounds trunk;
  ClassSquareSums statistics;
};

}  // namespace torvex
