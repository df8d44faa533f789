#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/block_columns.hpp"
#include "pseudospectral/block_memory.hpp"

// The Coulomb pieces of one shell pair (s of atom a, t of atom b) of the atom-pair loop: the
// one-orbital pair density formed on the fly, and a projected block X_mu,nu = sum_g w(g) A_mu,nu(g)
// stored into the current atom's Coulomb row. Blocks are nfs x nft with a's function fastest.
namespace torvex {

/// One orbital slot's coefficients on the shell pair: ca from the first function of shell s of
/// atom a on, cb from that of shell t of atom b, and the shells' largest |coefficient|.
struct OrbitalShellPair {
  std::span<const double> ca, cb;
  double max_a = 0, max_b = 0;
};

/// FLYDEN: d(x, y) = f ca(x) cb(y), f = 1 on the diagonal shell pair of an atom and 2 otherwise;
/// with the previous orbitals (the incremental build) d = f (ca cb - ca' cb'). The block is
/// written only when max_a max_b (or, incrementally, either product) reaches `cutoff` (keycut 18,
/// "D matrix.."); else d is left as it was. Returns negl: true unless some written |d| exceeds
/// the cut-off.
bool FLYDEN(bool diagonal_pair, int nfs, int nft, const OrbitalShellPair& orbital,
            const OrbitalShellPair* previous, double cutoff, std::span<double> d);

/// JCOPY: X added into the sub-block of the Coulomb row whose leading word is row[leading_word]
/// (its values follow it; the leading word is not touched): once when sb(b, t) <= sb(a, s), and
/// once more, off the diagonal shell pair, when sb(a, s) <= sb(b, t). Equal block set numbers off
/// the diagonal thus add X twice: the half form of the matrix.
void JCOPY(std::span<double> row, std::size_t leading_word, int block_set_s, int block_set_t,
           bool diagonal_pair, std::span<const double> x);

/// What the Coulomb pair loop of one atom pair (a, b) reads. Shells 1-based.
struct CoulombPairInputs {
  AtomShellLevels a, b;
  /// A(g, mu + nf(a, s) nu) of shell pair (s, t), npts rows; no columns when not computed.
  std::function<ConstMatrixView(int s, int t)> potentials;
  /// Density 1 of the pair (pair_density_vector from its inden position); empty: none stored.
  std::function<std::span<const double>(int s, int t)> pair_density;
  /// FLYDEN of orbital slot k into d; returns negl. Unset: one density only.
  std::function<bool(int k, int s, int t, std::span<double> d)> orbital_density;
  /// psolij of the pair; the angular flags of each atom's blocks (index s - 1).
  std::function<double(int s, int t)> overlap;
  std::span<const int> angular_a, angular_b;
  /// DF2MFBL of a two-centre projected block (potential_frame 0); unset: the molecular frame.
  std::function<void(MatrixView x)> to_molecular_frame;
  /// JCOPY into the Coulomb row, or JCOPYG with the gradient flag, for density ih.
  std::function<void(int ih, int s, int t, std::span<const double> x)> store;
};

/// The switches of a Coulomb pair loop: densities, jcor, the GVB switch (density 1 left out of
/// the pair potential), the gradient flag, and "bc pair 1." and "bc pair 2." (keycut 21, 24).
struct CoulombPairSettings {
  int nham = 1;
  int jcor = 0;
  bool gvb = false;
  bool gradient = false;
  double first_pair = 0;
  double second_pair = 0;
};

/// JGUTS: the Coulomb terms of the shell pairs (s of a, t of b; t <= s on one atom) of class pass
/// i whose levels are at least i and which have integrals. With the near-field level sel (0 unless
/// jcor > 3; then on one atom 1 when either shell has the angular flag, on two by the overlap
/// estimate: 2 from "bc pair 2.", 1 from "bc pair 1.", else 0):
///   u(g) += sum_k d(k) A(g, k) into column (ih, 1, kJ + sel), made cleared when absent: density 1
///   from its stored pair density (not under the GVB switch), densities 2.. from FLYDEN (basis
///   blocks only, when not negligible);
///   X(k) = sum_g w(g) A(g, k), w the column (ih, 1, kD + sel) when present, for pairs of which
///   both levels exceed i (in the gradient run only pairs with a derivative block): turned to the
///   molecular frame on two atoms, then stored.
void JGUTS(BlockMemory& memory, const CoulombPairInputs& in, const CoulombPairSettings& settings, int i,
           int npts, int kJ, int kD);

/// JGUTSOP: JGUTS for density ih alone: the pair density (the caller's index and vector, in
/// in.pair_density) into column (ih, 1, kJ + sel), no on-the-fly densities, the projection of
/// density ih only; no GVB test.
void JGUTSOP(BlockMemory& memory, const CoulombPairInputs& in, const CoulombPairSettings& settings, int i,
             int npts, int kJ, int kD, int ih);

}  // namespace torvex
