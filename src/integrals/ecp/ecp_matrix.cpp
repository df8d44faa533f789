/*
 * Assembles the ECP matrix over the basis functions by summing block-pair integrals over the atoms
 * that carry a potential. GETECP00 clears H, lets ecp_centre_block_pairs add each centre's
 * contribution, then folds the two triangles into a symmetric matrix. For modes of 1 and above,
 * the separable step follows on that folded matrix.
 */
#include "integrals/ecp/ecp_matrix.hpp"

#include <cmath>

#include "runtime/timer.hpp"

namespace torvex {

void ecp_centre_block_pairs(const EcpTables& tables, const EcpSystem& system, int centre, int mode,
                            MatrixView H) {
  const EcpCentreTerms terms = SETVEFF(system.potentials[centre], centre + 1);
  EcpShellPairs pairs(tables, terms, mode == 1 ? EcpPart::local : EcpPart::both, system.component_norm);
  const EcpAtom& c = system.atoms[centre];
  EcpBlockStorage storage{};
  const int natoms = static_cast<int>(system.atoms.size());
  // Atom pairs outermost, so that each pair's angular set-up is made once, for all its block pairs.
  for (int ia = 0; ia < natoms; ++ia)
    for (int ib = 0; ib <= ia; ++ib) {
      // Mode 2 sets the part anew before each atom pair, so the choice made for the previous pair
      // does not carry over.
      if (mode == 2) pairs.set_part(ia == centre && ib == centre ? EcpPart::both : EcpPart::local);
      const EcpAtom& a = system.atoms[ia];
      const EcpAtom& b = system.atoms[ib];
      for (int ja = 0; ja < static_cast<int>(a.blocks.size()); ++ja) {
        // Within one atom jb stops at ja: three blocks give 6 pairs, not 9. A pair done in both
        // orders would be counted twice by the later H(i, j) + H(j, i).
        const int jb_end = ib == ia ? ja + 1 : static_cast<int>(b.blocks.size());
        for (int jb = 0; jb < jb_end; ++jb) {
          const Block& ba = a.blocks[ja];
          const Block& bb = b.blocks[jb];
          storage.fill(0.0);
          MatrixView block = ecp_block_view(storage);
          pairs.ABCSUPER(centre, c, ia, a, ja, ib, b, jb, block);
          for (int i = 0; i < ba.type; ++i)
            for (int j = 0; j < bb.type; ++j) H(ba.first_function + i, bb.first_function + j) += block(i, j);
        }
      }
    }
}

void GETECP00(const EcpTables& tables, const EcpSystem& system, int mode, MatrixView H) {
  StepTimer total("  getecp0 ");
  TimePair local = TIME1();
  for (std::size_t j = 0; j < H.columns(); ++j)
    for (std::size_t i = 0; i < H.rows(); ++i) H(i, j) = 0;
  for (int ic = 0; ic < static_cast<int>(system.atoms.size()); ++ic)
    if (system.potentials[ic].core_electrons != 0) ecp_centre_block_pairs(tables, system, ic, mode, H);
  const int n = system.nbf;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      const double s = H(i, j) + H(j, i);
      H(i, j) = H(j, i) = std::fabs(s) >= ecp_drop_threshold ? s : 0.0;
    }
    if (std::fabs(H(i, i)) < ecp_drop_threshold) H(i, i) = 0;
  }
  // This comes after the fold, so the threshold above acts on the integral part alone.
  if (mode >= 1) {
    TIME2(local, " local  - ");
    GETSEPPOT(tables, system, mode, H);
  }
}

}  // namespace torvex
