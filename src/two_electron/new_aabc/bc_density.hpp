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
#include <cstdint>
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

/// The transfer data of one category for its distinct atom pairs (TRNSFMGAM): per Hermite block t
/// its entry count, and per entry e the component-pair number (1-based, i_b m_c + i_c + 1 for
/// components i_b of the b shell and i_c of the c shell, m_c the c shell's components) and one
/// coefficient per distinct pair, the pair vector C - B being a row of `vectors`. Entry e of block
/// t sits at e blocks + t. ss is the one entry 1 with coefficient 1; a type above dd has no
/// transfer and stops the run ("finish trnsfgm for df..").
struct BcTransfer {
  std::size_t pairs = 0;
  std::size_t blocks = 0;
  int second_components = 1;
  std::vector<std::int32_t> count;
  std::vector<std::int32_t> index;
  std::vector<double> coefficients;  // (pairs, entries): column e blocks + t

  double coefficient(std::size_t pair, std::size_t at) const { return coefficients[pair + pairs * at]; }
};
BcTransfer TRNSFMGAM(int pair_type, ConstMatrixView vectors);

/// gamma(row, t) = sum_e 2 D(f_b + i_b(e), f_c + i_c(e)) E(pair; t, e) for the category entries
/// `entries` of distinct pair `pair`, written to the rows `rows` of gamma (RHOSUM); a block
/// without entries gives 0. D(mu, nu) is density(mu, nu - first_column).
void RHOSUM(const BcTransfer& transfer, std::size_t pair, std::span<const BcPairFunctions> entries,
            std::span<const std::size_t> rows, ConstMatrixView density, int first_column, MatrixView gamma);

/// gamma (count x pair_hermite_2c_count(type)) of the entries of one category of pair type 0..5
/// (ss..dd), from the density's columns first_column .. (a strip; D(mu, nu) is density(mu, nu -
/// first_column)) and the atoms' coordinates. A type above dd has no transfer here and stops the
/// run ("finish trnsfgm for df..").
void MKGAMBC(int pair_type, std::span<const BcPairFunctions> entries,
             std::span<const std::array<double, 3>> coordinates, ConstMatrixView density, int first_column,
             MatrixView gamma);

}  // namespace torvex
