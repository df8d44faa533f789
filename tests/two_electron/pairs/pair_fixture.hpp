#pragma once

#include <deque>
#include <span>
#include <vector>

#include "basis/block.hpp"
#include "support/two_electron_reference.hpp"
#include "two_electron/pairs/pair_basis.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex::testing {

/// A small basis built in the test: blocks per atom, with the storage their spans point into.
class PairBasisFixture {
 public:
  /// Adds a block of angular momentum l (type 4: an sp block with `p_coefficients`) to the atom.
  void add(int atom, int l, std::vector<double> exponents, std::vector<double> coefficients,
           std::vector<double> p_coefficients = {}) {
    if (static_cast<std::size_t>(atom) >= blocks_.size()) blocks_.resize(static_cast<std::size_t>(atom) + 1);
    auto& e = store_.emplace_back(std::move(exponents));
    auto& c = store_.emplace_back(std::move(coefficients));
    Block b;
    b.l = l;
    b.exponents = e;
    b.coefficients = c;
    b.type = cartesian_count(l);
    if (!p_coefficients.empty()) {
      b.type = 4;
      b.p_coefficients = store_.emplace_back(std::move(p_coefficients));
    }
    b.first_function = next_function_;
    next_function_ += b.type;
    blocks_[static_cast<std::size_t>(atom)].push_back(b);
  }

  /// The pair basis with the given kind of each atom (0-based kinds, atoms in order).
  PairBasis basis(const std::vector<int>& kind_of_atom, bool derivative_mode = false,
                  bool mark_sp = true) const {
    PairBasis basis = pair_basis(blocks_, kind_of_atom, 5.568327996831708);  // pi^(3/2)
    basis.derivative_mode = derivative_mode;
    basis.mark_sp_blocks = mark_sp;
    return basis;
  }

  const std::vector<std::vector<Block>>& blocks() const { return blocks_; }
  int functions() const { return next_function_; }

 private:
  std::deque<std::vector<double>> store_;
  std::vector<std::vector<Block>> blocks_;
  int next_function_ = 0;
};

/// The reference shells of a fixture's split blocks (an sp block as its s and its p part), atom by
/// atom, functions in the integrals' component order.
inline std::vector<reference::TwoElectronShell> reference_shells(const PairBasisFixture& basis,
                                                                 std::span<const reference::Point> centres) {
  std::vector<reference::TwoElectronShell> out;
  for (std::size_t atom = 0; atom < centres.size(); ++atom)
    for (const PairBlock& b : pair_blocks(basis.blocks()[atom])) {
      reference::TwoElectronShell s;
      s.atom = static_cast<int>(atom);
      s.centre = centres[atom];
      s.l = b.l;
      s.exponents.assign(b.exponents.begin(), b.exponents.end());
      s.coefficients.assign(b.coefficients.begin(), b.coefficients.end());
      for (int c = 0; c < cartesian_count(b.l); ++c) {
        const CartesianPowers p = standard_component(b.l, c);
        s.components.push_back({p.x, p.y, p.z});
      }
      out.push_back(s);
    }
  return out;
}

}  // namespace torvex::testing
