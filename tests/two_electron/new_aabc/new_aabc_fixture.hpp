#pragma once

// A small molecule for the new (aa|bc) path's tests: atom 0 with s, p and d blocks (the aa side),
// atoms 1 and 2 with two-primitive s, p and d shells (the bc side), a random symmetric density.

#include <limits>
#include <vector>

#include "numerics/boys.hpp"
#include "two_electron/classes/class_fixture.hpp"
#include "two_electron/new_aabc/bc_batch.hpp"
#include "two_electron/pairs/atom_pairs.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"

namespace torvex::testing {

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Atom 0 carries s, p and d blocks (two primitives each but d); atoms 1 and 2 the bc shells.
struct NewAabcMolecule {
  ClassMolecule molecule;
  PairBasis basis;
  AtomPairLists lists;
  PrimitivePairCutoffs cutoffs;
  BoysCutoffs tcut = boys_cutoffs(1e-12);
  std::vector<double> density;

  explicit NewAabcMolecule(double shift = 0.0) {
    // `shift` moves the bc atoms together away from atom 0 (bohr; large: far primitive pairs).
    const double s = shift;
    molecule.centres = {{0.21, -0.37, 0.12},
                        {1.45 + 0.62 * s, 0.61 + 0.71 * s, -0.52 - 0.33 * s},
                        {-0.94 + 0.62 * s, 1.22 + 0.71 * s, 0.71 - 0.33 * s}};
    molecule.kinds = {0, 1, 2};
    auto& f = molecule.basis;
    f.add(0, 0, {3.2, 0.45}, {0.9, 0.6});
    f.add(0, 1, {2.1, 0.38}, {1.1, 0.5});
    f.add(0, 2, {0.9}, {1.3});
    for (int atom : {1, 2}) {
      f.add(atom, 0, {1.4, 0.42}, {0.8, 0.55});
      f.add(atom, 1, {1.1, 0.35}, {0.7, 0.6});
      f.add(atom, 2, {0.8, 0.3}, {0.9, 0.4});
    }
    basis = f.basis(molecule.kinds);
    lists = ATPR(basis);
    cutoffs = SETAPCUT(1e-30, basis);
    density = symmetric_density(f.functions(), 21);
  }
  BcPairSource source() const { return {basis, molecule.centres, cutoffs, {}, tcut}; }
};

inline const BoysTable& boys() {
  static const BoysTable table = FNU();
  return table;
}

}  // namespace torvex::testing
