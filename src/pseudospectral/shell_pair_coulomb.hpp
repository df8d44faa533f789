#pragma once

#include <cstddef>
#include <span>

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

}  // namespace torvex
