#pragma once

#include <array>
#include <span>
#include <string_view>

#include "two_electron/jk/quartet_batch.hpp"

namespace torvex {

/// The six contractions of an integral batch with one density pair block. Each gives one result
/// pair block, named by its two shells:
///
///   R(n, x, y) = f sum_{u, v} I(n, b, a, d, c) D(n, u, v)
///
/// where (x, y) are the result shells, (u, v) the density shells, f = 2 for the Coulomb pair
/// (ij and kl) and 1 for the four exchange pairs.
enum class Contraction : int { ij = 0, kl, jl, ik, jk, il };

struct ContractionRoles {
  std::string_view name;
  QuartetShell result_first, result_second;
  QuartetShell density_first, density_second;
  bool coulomb;  // the factor 2
};

inline constexpr std::array<ContractionRoles, 6> contraction_roles{{
    {"MARCHIJ", QuartetShell::i, QuartetShell::j, QuartetShell::k, QuartetShell::l, true},
    {"MARCHKL", QuartetShell::k, QuartetShell::l, QuartetShell::i, QuartetShell::j, true},
    {"MARCHJL", QuartetShell::j, QuartetShell::l, QuartetShell::i, QuartetShell::k, false},
    {"MARCHIK", QuartetShell::i, QuartetShell::k, QuartetShell::j, QuartetShell::l, false},
    {"MARCHJK", QuartetShell::j, QuartetShell::k, QuartetShell::i, QuartetShell::l, false},
    {"MARCHIL", QuartetShell::i, QuartetShell::l, QuartetShell::j, QuartetShell::k, false},
}};

constexpr const ContractionRoles& roles_of(Contraction c) {
  return contraction_roles[static_cast<std::size_t>(c)];
}

/// Overwrites the result block R(n, x, y) (N x n_x x n_y) with the contraction `which` of the
/// integrals I(n, b, a, d, c) and the density block D(n, u, v) (N x n_u x n_v); nothing else is
/// written, R's old values are never read, and N <= 0 touches nothing. R must not overlap D or I.
///
/// Shells of 1, 3, 4 or 6 components only (s, p, a whole sp shell, d) take the written-out body of
/// the two summed sizes: each element is formed as one sum, the terms in D's storage order. Larger
/// shells take the general loop, which streams I once in storage order and adds each term into R.
void march(Contraction which, const QuartetShape& shape, std::span<const double> integrals,
           std::span<const double> density, std::span<double> result);

}  // namespace torvex
