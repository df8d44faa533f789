#pragma once

#include <array>
#include <span>
#include <stdexcept>
#include <vector>

#include "basis/block.hpp"
#include "basis/cartesian_components.hpp"
#include "numerics/boys.hpp"
#include "support/two_electron_reference.hpp"

// Header only, so that the reference itself needs nothing of src/: the reference's shells in the
// package's component order, from raw coefficients or from the package's blocks, and the job's
// interpolated Boys table as a choice of Boys function.
namespace torvex::reference {

/// The powers of the functions of a shell of angular momentum l in the package's order; an sp shell
/// is s, then x, y, z.
inline std::vector<Powers> package_functions(int l, bool sp = false) {
  if (!sp) return package_component_powers(l);
  std::vector<Powers> powers = package_component_powers(0);
  for (const Powers& p : package_component_powers(1)) powers.push_back(p);
  return powers;
}

/// A shell in the package's order from raw contraction coefficients over normalised primitives;
/// `raw_p` non-empty makes it an sp shell.
inline TwoElectronShell package_shell(int atom, const Point& centre, int l, std::vector<double> exponents,
                                      const std::vector<double>& raw, const std::vector<double>& raw_p = {}) {
  const bool sp = !raw_p.empty();
  return make_shell(atom, centre, sp ? 1 : l, package_functions(l, sp), std::move(exponents), raw, raw_p);
}

/// The reference shell of a package block (its coefficients already hold the primitive
/// normalisation) on `atom` at `centre`. Derivative-set sp blocks with p exponents of their own
/// have no reference form.
inline TwoElectronShell shell_of_block(const Block& block, int atom, const Point& centre) {
  if (block.is_sp() && !block.p_exponents.empty())
    throw std::invalid_argument("sp block with own p exponents");
  TwoElectronShell shell;
  shell.atom = atom;
  shell.centre = centre;
  shell.l = block.l;
  shell.exponents.assign(block.exponents.begin(), block.exponents.end());
  shell.coefficients.assign(block.coefficients.begin(), block.coefficients.end());
  shell.p_coefficients.assign(block.p_coefficients.begin(), block.p_coefficients.end());
  shell.components = package_functions(block.l, block.is_sp());
  return shell;
}

/// The Boys function read from the job's interpolated table, the one way the integral code reads
/// it. The table must outlive the result; asking for more orders than it holds throws.
inline BoysOrders table_boys(const BoysTable& table) {
  return [&table](double T, std::span<double> values) {
    if (static_cast<int>(values.size()) > table.orders())
      throw std::out_of_range("Boys order beyond the table");
    for (std::size_t m = 0; m < values.size(); ++m) values[m] = table(static_cast<int>(m), T);
  };
}

}  // namespace torvex::reference
