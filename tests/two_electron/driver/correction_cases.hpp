#pragma once

// The correction mode's cases over the four atoms of the driver's molecule: the levels, which atom
// pairs are near, the ket-pair screening, and the centre pattern of each quartet, so that a test
// can mask the reference to what a level corrects.

#include <utility>
#include <vector>

#include "two_electron/driver/fully_analytic.hpp"

namespace torvex::testing::correction_cases {

/// The centre pattern of a quartet (i j | k l) by its four atoms.
enum class Pattern { aaaa, aabb, aabc, abab, abcd };

struct Quartet {
  Pattern pattern;
  int a = -1;      // the one-atom pair's atom (aabc)
  int first = -1;  // the two-atom pair's atoms (aabc), or the pair of aabb / abab
  int second = -1;
};

inline Quartet classify(int i, int j, int k, int l) {
  if (i == j && k == l) return {i == k ? Pattern::aaaa : Pattern::aabb, i, i, k};
  if (i == j) return {Pattern::aabc, i, k, l};
  if (k == l) return {Pattern::aabc, k, i, j};
  if ((i == k && j == l) || (i == l && j == k)) return {Pattern::abab, -1, i, j};
  return {Pattern::abcd};
}

/// The correction levels of one case over the four atoms.
struct Levels {
  int jcor, kcor;
  bool far_pair;          // atoms 0 and 3 are not near
  bool screened = false;  // and their overlap estimate is below "bc pair 1.": no (aa|bc) ket pair there
};

inline bool near(const Levels& v, int x, int y) {
  return !(v.far_pair && ((x == 0 && y == 3) || (x == 3 && y == 0)));
}

/// The near-pair flags of the four atoms (1-based).
inline NearPairFlags near_flags(const Levels& v) {
  NearPairFlags flags(4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) flags(i + 1, j + 1) = near(v, i, j) ? 1 : 0;
  return flags;
}

/// The settings of the levels; when screened, the ket pairs of atoms 0 and 3 fall below both thresholds.
inline CorrectionSettings settings_of(const Levels& v, const NearPairFlags& flags, std::vector<int> strips) {
  CorrectionSettings s{{v.jcor, v.kcor, 0}, flags};
  s.strip_last_atoms = std::move(strips);
  if (v.screened) {
    s.screening.estimate = [](int b, int, int c, int) {
      return (b == 0 && c == 3) || (b == 3 && c == 0) ? 1e-3 : 1.0;
    };
    s.screening.first_threshold = s.screening.second_threshold = 0.5;
  }
  return s;
}

}  // namespace torvex::testing::correction_cases
