#pragma once

#include <optional>
#include <string_view>

namespace torvex::standin {

/// Element symbols by atomic number, 0 ("X", a ghost) to 103; as the job state's symbol table holds
/// them.
inline constexpr int element_count = 104;
std::string_view element_symbol(int atomic_number);

/// The atomic number of a symbol, in any case ("o", "CL", "Ag"); nothing for an unknown symbol or
/// the ghost.
std::optional<int> atomic_number_of(std::string_view symbol);

/// Standard atomic weight in atomic mass units (the most stable isotope for elements without one).
double atomic_mass(int atomic_number);

/// The Bragg-Slater radius in ångström (0.35 for hydrogen, 0.60 for oxygen), through krypton; 1.5
/// beyond and 1.0 for the ghost. The size by which the grid scales an atom's shells and the
/// near-pair rule measures its distances.
double bragg_slater_radius(int atomic_number);

}  // namespace torvex::standin
