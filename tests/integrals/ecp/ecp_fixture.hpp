/*
 * Supplies the ECP tests with common inputs and translates them for the reference quadrature, so
 * that both calculations see the same potential and shells. A potential is held as flat term
 * arrays cut up by block_terms, the local block first and then the projectors from s upwards; the
 * builder and the converter both rely on that order.
 */
#pragma once

#include <array>
#include <deque>
#include <vector>

#include "basis/block.hpp"
#include "integrals/ecp/ecp_tables.hpp"
#include "integrals/ecp/shell_pair.hpp"
#include "support/ecp_quadrature.hpp"

namespace torvex::testing {

/// Shared tables of the ECP tests.
inline const EcpTables& ecp_tables() {
  static const EcpTables t = PREECP();
  return t;
}

// With every factor one, no ratio of norms enters when components of different shells are
// combined.
inline const std::array<double, 20>& unit_norms() {
  static const std::array<double, 20> ones = [] {
    std::array<double, 20> a{};
    a.fill(1.0);
    return a;
  }();
  return ones;
}

/// Owns the storage behind Blocks.
struct BlockStore {
  // Adding to the end of a deque does not move its elements, so blocks made earlier stay valid;
  // the store must outlive them.
  std::deque<std::vector<double>> arrays;
  Block make(int l, std::vector<double> exponents, std::vector<double> coefficients,
             std::vector<double> p = {}) {
    Block b;
    b.l = l;
    // A block with p coefficients is marked sp by type 4, which no plain shell has: their counts
    // run 1, 3, 6, 10.
    b.type = p.empty() ? cartesian_count(l) : 4;
    arrays.push_back(std::move(exponents));
    b.exponents = arrays.back();
    arrays.push_back(std::move(coefficients));
    b.coefficients = arrays.back();
    if (!p.empty()) {
      arrays.push_back(std::move(p));
      b.p_coefficients = arrays.back();
    }
    return b;
  }
};

/// A potential with local powers 0, 1, 2 and projectors s .. (L - 1).
inline EcpAtomPotential synthetic_potential(int L) {
  EcpAtomPotential p;
  p.local_l = L;
  p.core_electrons = 10;
  p.block_terms.push_back(3);
  p.powers = {0, 1, 2};
  p.exponents = {4.1, 1.3, 0.7};
  p.coefficients = {-1.2, -6.5, -0.9};
  // For l = 1 this appends exponents 4.2, 1.4, 0.55 and coefficients 1.5, 15.0, -2.6.
  for (int l = 0; l < L; ++l) {
    p.block_terms.push_back(3);
    p.powers.insert(p.powers.end(), {0, 1, 2});
    p.exponents.insert(p.exponents.end(), {3.2 + l, 1.1 + 0.3 * l, 0.55});
    p.coefficients.insert(p.coefficients.end(), {2.5 - l, 14.0 + l, -3.1 + 0.5 * l});
  }
  return p;
}

inline reference::CorePotential quadrature_potential(const EcpAtomPotential& p,
                                                     const std::array<double, 3>& centre) {
  reference::CorePotential q;
  q.centre = centre;
  // k runs on across the blocks and is not reset, since the term arrays are flat.
  std::size_t k = 0;
  for (int j = 0; j < std::max(p.local_l, 0) + 1; ++j) {
    std::vector<reference::PotentialTerm> terms;
    for (int t = 0; t < p.block_terms[j]; ++t, ++k)
      terms.push_back({p.powers[k], p.exponents[k], p.coefficients[k]});
    if (j == 0)
      q.local = terms;
    else
      q.semilocal.push_back(terms);
  }
  return q;
}

/// The components of a block (or of one part of an sp block) in the basis order.
inline reference::QuadShell quadrature_shell(const Block& b, const std::array<double, 3>& centre,
                                             bool p_part = false) {
  reference::QuadShell s;
  s.centre = centre;
  const int l = b.is_sp() ? (p_part ? 1 : 0) : b.l;
  const auto& powers = basis_component_powers();
  const int offset = l * (l + 1) * (l + 2) / 6;
  for (int i = 0; i < cartesian_count(l); ++i) s.components.push_back(powers[offset + i]);
  s.exponents.assign(b.exponents.begin(), b.exponents.end());
  // Both parts of an sp block share the exponents and differ only in coefficients; p_part has no
  // effect on other blocks.
  const auto& c = (b.is_sp() && p_part) ? b.p_coefficients : b.coefficients;
  s.coefficients.assign(c.begin(), c.end());
  return s;
}

}  // namespace torvex::testing
