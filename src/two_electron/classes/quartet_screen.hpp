#pragma once

// The bound by which the classes on two atom pairs ((ab|cd) and the same-pair class (ab|ab)) leave
// out a shell quartet before any of its work, and the (aa|bc) paths a whole ket pair. By
// the Schwarz inequality |(ab|cd)| <= Q_ab Q_cd with Q_ab = max |(mn|mn)|^(1/2) over the functions m
// of shell a and n of shell b (the largest element of the block (ab|ab), as every element of it is
// bounded by its diagonal). A quartet adds to J and K, or to the gradient, at most Q_ab Q_cd times
// the largest density element it meets:
//   J:  J_ab += (ab|cd) D_cd, J_cd += (ab|cd) D_ab        -> max |D| over the blocks ab and cd;
//   K:  K_ac += (ab|cd) D_bd, and a, b and c, d exchanged -> max |D| over ac, ad, bc and bd;
// in a derivative pass with reference R and request matrices C (Coulomb) and X (exchange), the
// products that the contraction forms: R_ab C_cd and R_cd C_ab, R_ac X_bd, R_bd X_ac, R_ad X_bc and
// R_bc X_ad (both role orders give the same set). A quartet whose bound is below the threshold is
// never formed. The classes of pairs on one atom, (aa|aa) and (aa|bb), are not bounded: the J side
// of their quartets (D_aa' D_bb', or R_aa' C_bb') lies in the atoms' own blocks, which no distance
// makes small, and their Schwarz factors are those of one-centre pairs, so the bound would keep all.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "basis/block.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

/// The thresholds of the quartet bound, of J and K and of the derivative passes. A quartet left
/// out changes each element it adds to by less than its bound, and far less as a rule, as the bound
/// takes the largest element of every block. Measured on the density of the core Hamiltonian's
/// orbitals in 6-31G**: at 1e-12 J and K of water16 move by 8e-13 and 2.5e-12 of their largest
/// element and the two-electron energy tr D (2J - K) by 3.3e-11 hartree (water8: 2.5e-11), below
/// the energy's last printed digit (1e-10). The derivative integrals are larger than the Schwarz
/// product of the integrals by the exponents that the derivative brings down: the water8 gradient
/// moves by 2.4e-9 hartree/bohr at 1e-12, 3.2e-10 at 1e-13 and 3.5e-11 at 1e-14, so the derivative
/// passes take 1e-14, well below the gradient's last printed digit (1e-9).
inline constexpr double quartet_screen_threshold = 1e-12;
inline constexpr double derivative_quartet_screen_threshold = 1e-14;

/// Counts of the four-centre quartets a build met: those formed (kept) and those the bound left
/// out, one by one or with their whole shell-pair list or class pair; and the (aa|bc) ket pairs
/// left out whole.
struct QuartetScreenCounts {
  std::int64_t kept = 0;
  std::int64_t skipped = 0;
  std::int64_t ket_pairs_skipped = 0;  // (aa|bc) ket pairs left out with all their quartets
};

/// The density side of the bound over the shells of the molecule (every block one shell, an sp
/// block one shell of four functions), numbered atom by atom and block by block: per pair of
/// shells the largest |element| of each matrix over their block, shells x shells column-major.
class QuartetScreen {
 public:
  /// Energy mode: the J and K bounds of one symmetric density (`coulomb`, `exchange`: which
  /// matrices the build forms).
  static QuartetScreen energy(std::span<const std::vector<Block>> atom_blocks, ConstMatrixView density,
                              bool coulomb, bool exchange, double threshold = quartet_screen_threshold);
  /// Derivative mode: the products of the reference with the Coulomb and the exchange matrix.
  static QuartetScreen derivative(std::span<const std::vector<Block>> atom_blocks, ConstMatrixView reference,
                                  ConstMatrixView coulomb, ConstMatrixView exchange,
                                  double threshold = derivative_quartet_screen_threshold);

  double threshold() const { return threshold_; }
  /// The shell that basis function f (0-based) belongs to.
  int shell_of(int function) const { return shell_of_function_[static_cast<std::size_t>(function)]; }
  /// The shell of basis block `block` (an sp block one block) of atom `atom`, both 0-based.
  int shell_of_block(int atom, int block) const {
    return atom_first_shell_[static_cast<std::size_t>(atom)] + block;
  }
  /// The density factor of the quartet (ab|cd) of shells a, b, c, d.
  double factor(int a, int b, int c, int d) const {
    if (!reference_.empty()) return derivative_factor(a, b, c, d);
    const auto m = [&](int x, int y) { return at(density_, x, y); };
    double largest = coulomb_side_ ? std::max(m(a, b), m(c, d)) : 0.0;
    if (exchange_side_) largest = std::max({largest, m(a, c), m(b, d), m(a, d), m(b, c)});
    return largest;
  }
  /// The largest density factor of any quartet: what a whole pair list is bounded by.
  double largest_factor() const { return largest_factor_; }
  /// Whether a quartet whose Schwarz product is `schwarz` is kept at any density.
  bool may_keep(double schwarz) const { return schwarz * largest_factor_ >= threshold_; }
  /// Whether the quartet (ab|cd) with Schwarz product `schwarz` is formed.
  bool keeps(double schwarz, int a, int b, int c, int d) const {
    return may_keep(schwarz) && schwarz * factor(a, b, c, d) >= threshold_;
  }

  // The Schwarz factors that the (aa|bc) class reads, made once per build before the classes:
  // Q of every pair of shells on two atoms, and the largest Q of a pair of shells on one atom.
  // Until they are set the class keeps every ket pair.
  void set_pair_schwarz(int a, int b, double q);
  void set_one_centre_largest(double q) { one_centre_largest_ = q; }
  /// Whether the (aa|bc) quartets of ket pair (b, c) (shells) may reach the bound with any bra pair. (A
  /// bound per bra atom would drop nothing: J_bc takes D over the bra pair's own block, which no
  /// distance makes small.)
  bool keeps_ket_pair(int b, int c) const {
    return pair_schwarz_.empty() || may_keep(at(pair_schwarz_, b, c) * one_centre_largest_);
  }

  QuartetScreenCounts* counts = nullptr;  // when set, the build adds its counts here

 private:
  double at(const std::vector<double>& table, int x, int y) const {
    return table[static_cast<std::size_t>(x) +
                 static_cast<std::size_t>(shells_) * static_cast<std::size_t>(y)];
  }
  void number_shells(std::span<const std::vector<Block>> atom_blocks);
  std::vector<double> block_maxima(ConstMatrixView m) const;

  double threshold_ = quartet_screen_threshold;
  int shells_ = 0;
  std::vector<std::int32_t> shell_of_function_;
  std::vector<std::int32_t> shell_first_, shell_end_;  // function range of each shell
  std::vector<std::int32_t> atom_first_shell_;         // per atom: its first shell
  std::vector<double> pair_schwarz_;                   // shells x shells; empty until set
  double one_centre_largest_ = 0;
  double derivative_factor(int a, int b, int c, int d) const;

  // Energy mode: the maxima of |D|, and which sides of the bound the build forms.
  std::vector<double> density_;
  bool coulomb_side_ = false, exchange_side_ = false;
  // Derivative mode: the maxima of the reference and of the two request matrices.
  std::vector<double> reference_;  // empty in energy mode
  std::vector<double> coulomb_;
  std::vector<double> exchange_;
  double largest_factor_ = 0;
};

}  // namespace torvex
