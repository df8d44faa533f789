/*
 * Prepares the tables for screening shell quartets: the largest absolute matrix element over each
 * pair of shells, held in dense shell-by-shell arrays. Both factories number the shells first,
 * because every table takes its size and indices from that numbering, then reduce their matrices
 * and derive one overall factor.
 */
#include "two_electron/classes/quartet_screen.hpp"

#include <algorithm>
#include <cmath>

namespace torvex {

void QuartetScreen::number_shells(std::span<const std::vector<Block>> atom_blocks) {
  // The map is sized by the furthest block end rather than by a sum of sizes, so blocks may come
  // in any function order.
  int functions = 0;
  for (const std::vector<Block>& blocks : atom_blocks)
    for (const Block& b : blocks) functions = std::max(functions, b.first_function + b.functions());
  shell_of_function_.assign(static_cast<std::size_t>(functions), 0);
  for (const std::vector<Block>& blocks : atom_blocks) {
    // The running count is the atom's first shell; atoms with 2, 0 and 3 blocks get 0, 2 and 2.
    atom_first_shell_.push_back(shells_);
    for (const Block& b : blocks) {
      for (int f = b.first_function; f < b.first_function + b.functions(); ++f)
        shell_of_function_[static_cast<std::size_t>(f)] = shells_;
      shell_first_.push_back(b.first_function);
      shell_end_.push_back(b.first_function + b.functions());
      ++shells_;
    }
  }
}

void QuartetScreen::set_pair_schwarz(int a, int b, double q) {
  const auto n = static_cast<std::size_t>(shells_);
  // Allocated on the first call, when the shell count must be final; pairs that are never set stay
  // at zero.
  if (pair_schwarz_.empty()) pair_schwarz_.assign(n * n, 0.0);
  pair_schwarz_[static_cast<std::size_t>(a) + n * static_cast<std::size_t>(b)] = q;
  pair_schwarz_[static_cast<std::size_t>(b) + n * static_cast<std::size_t>(a)] = q;
}

std::vector<double> QuartetScreen::block_maxima(ConstMatrixView m) const {
  const auto n = static_cast<std::size_t>(shells_);
  std::vector<double> maxima(n * n, 0.0);
  for (std::size_t y = 0; y < n; ++y)
    for (std::size_t x = 0; x < n; ++x) {
      double largest = 0;
      for (int g = shell_first_[y]; g < shell_end_[y]; ++g)
        for (int f = shell_first_[x]; f < shell_end_[x]; ++f)
          largest = std::max(largest, std::abs(m(static_cast<std::size_t>(f), static_cast<std::size_t>(g))));
      maxima[x + n * y] = largest;
    }
  return maxima;
}

namespace {

double largest_of(const std::vector<double>& table) {
  return table.empty() ? 0.0 : *std::max_element(table.begin(), table.end());
}

}  // namespace

QuartetScreen QuartetScreen::energy(std::span<const std::vector<Block>> atom_blocks, ConstMatrixView density,
                                    bool coulomb, bool exchange, double threshold) {
  QuartetScreen screen;
  screen.threshold_ = threshold;
  screen.number_shells(atom_blocks);
  std::vector<double> maxima = screen.block_maxima(density);
  screen.coulomb_side_ = coulomb;
  screen.exchange_side_ = exchange;
  // Read before the maxima are moved into the member below; with both sides off the factor is
  // zero.
  screen.largest_factor_ = coulomb || exchange ? largest_of(maxima) : 0.0;
  screen.density_ = std::move(maxima);
  return screen;
}

QuartetScreen QuartetScreen::derivative(std::span<const std::vector<Block>> atom_blocks,
                                        ConstMatrixView reference, ConstMatrixView coulomb,
                                        ConstMatrixView exchange, double threshold) {
  QuartetScreen screen;
  screen.threshold_ = threshold;
  screen.number_shells(atom_blocks);
  screen.reference_ = screen.block_maxima(reference);
  screen.coulomb_ = screen.block_maxima(coulomb);
  screen.exchange_ = screen.block_maxima(exchange);
  // The tables hold no negative values, so this product is at least as large as any of the six in
  // derivative_factor.
  screen.largest_factor_ =
      largest_of(screen.reference_) * std::max(largest_of(screen.coulomb_), largest_of(screen.exchange_));
  return screen;
}

// The reference on one pair meets the Coulomb matrix on the other, and the four mixed pairings
// meet the exchange matrix. The result is the largest single product, not their sum.
double QuartetScreen::derivative_factor(int a, int b, int c, int d) const {
  const auto r = [&](int x, int y) { return at(reference_, x, y); };
  return std::max({r(a, b) * at(coulomb_, c, d), r(c, d) * at(coulomb_, a, b), r(a, c) * at(exchange_, b, d),
                   r(b, d) * at(exchange_, a, c), r(a, d) * at(exchange_, b, c),
                   r(b, c) * at(exchange_, a, d)});
}

}  // namespace torvex
