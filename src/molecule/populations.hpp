#pragma once

#include <functional>
#include <span>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// Prints one atom's function populations (the atom printer with the atom number, 0, the slice and
/// the threshold 0.05).
using AtomPopulationPrinter =
    std::function<void(int atom, std::span<const double> populations, double threshold)>;

/// Mulliken populations of the orbitals (label 6) in the overlap (label 2):
///   P(i) = sum_k 2 f(s(k)) C(i, k) (S C)(i, k),
/// per function (printed at print level 74 of 2 or more), per atom and in total (always printed).
/// olap (nbf x nbf), product and orbitals (nbf x orbitals) are work arrays.
void MULLPOP(const JobState& job, MatrixView olap, MatrixView product, MatrixView orbitals,
             const AtomPopulationPrinter& print_atom);
/// MULLPOP with its work arrays from the memory manager.
void ZMULLPOP(const JobState& job, const AtomPopulationPrinter& print_atom);

}  // namespace torvex
