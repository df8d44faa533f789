#pragma once

// The transfer of a shell pair (ss..dd) in transposed sparse form: for every Hermite input block j,
// the Cartesian products it feeds and the coefficient of each (output factor included). A caller
// carries a quantity given per product (a density block over the pair) back onto the Hermite
// blocks with it: value(j) = sum over the entries e of j of coefficient(e) quantity(product(e)).
// Product numbers count from 1: the product of components ia and ib is ia nB + ib + 1.
//
// Storage, as the callers read it: count(j) entries in block j; entry e of block j at e LD + j in
// `index` and `coefficients` (one-centre maps, constant coefficients, LD the caller's leading
// dimension) or at e nH + j in `index` and in column e nH + j of `coefficients` (two-centre maps,
// one coefficient per row of V). Only the counts and the entries e < count(j) are written.

#include <cstdint>
#include <span>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// Where a one-centre map goes.
struct OneCentreMapStorage {
  int leading_dimension = 0;
  std::span<std::int32_t> count;
  std::span<std::int32_t> index;
  std::span<double> coefficients;
};

/// Where a two-centre map goes: N rows of coefficients per entry.
struct TwoCentreMapStorage {
  std::span<std::int32_t> count;
  std::span<std::int32_t> index;
  MatrixView coefficients;
};

/// The one-centre map of pair type 1..5. Constant coefficients F c(ax+bx, i) c(ay+by, k)
/// c(az+bz, l); ps is the identity. Entries are in ascending product order except in the
/// blocks whose order dp and dd fix.
void one_centre_map(int pair_type, const OneCentreMapStorage& map);
/// The two-centre map of pair type 1..5 for the rows of the pair vector V (columns x, y, z):
/// entries in ascending product order, each coefficient F times the polynomial in V of the
/// transfer; the entries do not depend on V (a coefficient that V makes zero keeps its entry).
void two_centre_map(int pair_type, ConstMatrixView v, const TwoCentreMapStorage& map);

/// Entries of each block of a map, and their total (the tables the callers size from).
std::span<const std::int32_t> map_counts(int pair_type, int centres);

inline void PS1CM(const OneCentreMapStorage& map) {
  one_centre_map(1, map);
}
inline void PP1CM(const OneCentreMapStorage& map) {
  one_centre_map(2, map);
}
inline void DS1CM(const OneCentreMapStorage& map) {
  one_centre_map(3, map);
}
inline void DP1CM(const OneCentreMapStorage& map) {
  one_centre_map(4, map);
}
inline void DD1CM(const OneCentreMapStorage& map) {
  one_centre_map(5, map);
}
inline void PS2CM(ConstMatrixView v, const TwoCentreMapStorage& map) {
  two_centre_map(1, v, map);
}
inline void PP2CM(ConstMatrixView v, const TwoCentreMapStorage& map) {
  two_centre_map(2, v, map);
}
inline void DS2CM(ConstMatrixView v, const TwoCentreMapStorage& map) {
  two_centre_map(3, v, map);
}
inline void DP2CM(ConstMatrixView v, const TwoCentreMapStorage& map) {
  two_centre_map(4, v, map);
}
inline void DD2CM(ConstMatrixView v, const TwoCentreMapStorage& map) {
  two_centre_map(5, v, map);
}

}  // namespace torvex
