/*
 * Looks up element data in fixed tables indexed by atomic number, with entry 0 kept for the ghost.
 * The symbol and mass tables both have element_count entries and throw for a number outside them,
 * while the radius table is shorter and gives way to a constant. The search from symbol to number
 * scans the same symbol table that serves the other direction, so the two agree for 1 to 103.
 */
#include "standin/elements.hpp"

#include <array>
#include <cctype>
#include <string>

namespace torvex::standin {
namespace {

constexpr std::array<std::string_view, element_count> symbols = {
    "X",  "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si",
    "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu",
    "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru",
    "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr",
    "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",
    "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac",
    "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr",
};

// The ghost's mass is 0.0, so code that divides by a mass has to treat entry 0 apart.
constexpr std::array<double, element_count> masses = {
    0.0,     1.008,        4.002602, 6.94,        9.0121831, 10.81,      12.011,  14.007,
    15.999,  18.998403163, 20.1797,  22.98976928, 24.305,    26.9815385, 28.085,  30.973761998,
    32.06,   35.45,        39.948,   39.0983,     40.078,    44.955908,  47.867,  50.9415,
    51.9961, 54.938044,    55.845,   58.933194,   58.6934,   63.546,     65.38,   69.723,
    72.630,  74.921595,    78.971,   79.904,      83.798,    85.4678,    87.62,   88.90584,
    91.224,  92.90637,     95.95,    98.0,        101.07,    102.90550,  106.42,  107.8682,
    112.414, 114.818,      118.710,  121.760,     127.60,    126.90447,  131.293, 132.90545196,
    137.327, 138.90547,    140.116,  140.90766,   144.242,   145.0,      150.36,  151.964,
    157.25,  158.92535,    162.500,  164.93033,   167.259,   168.93422,  173.045, 174.9668,
    178.49,  180.94788,    183.84,   186.207,     190.23,    192.217,    195.084, 196.966569,
    200.592, 204.38,       207.2,    208.98040,   209.0,     210.0,      222.0,   223.0,
    226.0,   227.0,        232.0377, 231.03588,   238.02891, 237.0,      244.0,   243.0,
    247.0,   247.0,        251.0,    252.0,       257.0,     258.0,      259.0,   262.0,
};

}  // namespace

// A negative number becomes a huge std::size_t in the cast, so at() rejects it with
// std::out_of_range just as it does 104 and above. The view points at a string literal and stays
// valid for the whole run.
std::string_view element_symbol(int atomic_number) {
  return symbols.at(static_cast<std::size_t>(atomic_number));
}

std::optional<int> atomic_number_of(std::string_view symbol) {
  if (symbol.empty() || symbol.size() > 2) return std::nullopt;
  std::string wanted;
  for (std::size_t i = 0; i < symbol.size(); ++i) {
    // The character functions are undefined for negative values, which a plain char can hold.
    auto c = static_cast<unsigned char>(symbol[i]);
    if (!std::isalpha(c)) return std::nullopt;
    // Brings the input to the table's spelling: "CL" and "cl" both become "Cl".
    wanted += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  // Starts at 1, so "X" yields nothing although the table holds it.
  for (int z = 1; z < element_count; ++z)
    if (symbols[static_cast<std::size_t>(z)] == wanted) return z;
  return std::nullopt;
}

double atomic_mass(int atomic_number) {
  return masses.at(static_cast<std::size_t>(atomic_number));
}

double bragg_slater_radius(int atomic_number) {
  static constexpr std::array<double, 37> radii{1.00, 0.35, 0.35, 1.45, 1.05, 0.85, 0.70, 0.65, 0.60, 0.50,
                                                0.45, 1.80, 1.50, 1.25, 1.10, 1.00, 1.00, 1.00, 1.00, 2.20,
                                                1.80, 1.60, 1.40, 1.35, 1.40, 1.40, 1.40, 1.35, 1.35, 1.35,
                                                1.35, 1.30, 1.25, 1.15, 1.15, 1.15, 1.15};
  // Numbers 0 to 36 read the table; 37 and above, and negative ones too, take the constant below
  // instead of throwing.
  if (atomic_number >= 0 && atomic_number < static_cast<int>(radii.size()))
    return radii[static_cast<std::size_t>(atomic_number)];
  return 1.5;
}

}  // namespace torvex::standin
