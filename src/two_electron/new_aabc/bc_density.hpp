#pragma once

// The density of a bc shell pair in Hermite form. With E(t; mu, nu) the transfer coefficients of
// the pair (the Cartesian product mu nu of the two shells as a sum over the Hermite blocks t at the
// pair's centre P, output factors included),
//
//   gamma(j, t) = 2 sum_(mu, nu) D(mu, nu) E(t; mu, nu)
//
// for category entry j; the 2 counts the pair (b, c) and its mirror (c, b). The coefficients depend
// only on the pair vector C - B, so they are made once per distinct atom pair of a category.

#include <array>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// One bc shell pair of a category: its atoms and the first functions of its two shells (0-based;
/// b is the pair type's first shell).
struct BcPairFunctions {
  int atom_b = 0;
  int atom_c = 0;
  int first_function_b = 0;
  int first_function_c = 0;
};

/// gamma (count x pair_hermite_2c_count(type)) of the entries of one category of pair type 0..5
/// (ss..dd), from the density's columns first_column .. (a strip; D(mu, nu) is density(mu, nu -
/// first_column)) and the atoms' coordinates. A type above dd has no transfer here and stops the
/// run ("finish trnsfgm for df..").
void MKGAMBC(int pair_type, std::span<const BcPairFunctions> entries,
             std::span<const std::array<double, 3>> coordinates, ConstMatrixView density, int first_column,
             MatrixView gamma);

}  // namespace torvex
