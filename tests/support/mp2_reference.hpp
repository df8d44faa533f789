#pragma once

#include <span>
#include <vector>

#include "support/two_electron_reference.hpp"

// Canonical closed-shell MP2 from the whole list of AO integrals of the plain two-electron
// reference, transformed one index at a time by plain loops: slow (n^5 a quarter, n^4 words) and
// meant for a few dozen functions.
namespace torvex::reference {

/// E2 = sum_ijab (ia|jb) [2 (ia|jb) - (ib|ja)] / (e_i + e_j - e_a - e_b), i, j over the first
/// `occupied` columns of `orbitals` (n x n column-major over the functions of `shells` in order),
/// a, b over the others; `energies` the n orbital energies. Hartree.
double canonical_mp2_energy(const std::vector<TwoElectronShell>& shells, std::span<const double> orbitals,
                            std::span<const double> energies, int occupied, const BoysOrders& boys);

}  // namespace torvex::reference
