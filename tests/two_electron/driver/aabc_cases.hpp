#pragma once

// The molecules and levels of the tests of the three-centre class's two paths: the first atoms of
// the four-atom molecule, a molecule of plain p shells, one of atoms far apart, and levels whose screening
// puts the atom pairs in each of the three size classes.

#include <algorithm>
#include <functional>
#include <vector>

#include "two_electron/driver/driver_fixture.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex::testing::aabc_cases {

struct Molecule {
  const char* name = "";
  ClassMolecule shells;
  std::vector<int> elements;
  AnalyticMolecule view() const {
    return {shells.basis.blocks(), shells.kinds, shells.centres, elements, 5.568327996831708};
  }
};

// The molecules hold views of their own basis: each is built in place, never copied.
// The first `atoms` atoms of the four-atom molecule (sp shells, d on atoms 0 and 2).
inline void first_atoms(Molecule& out, int atoms, int highest_l, const char* name) {
  const ClassMolecule all = four_atoms(highest_l);
  out.name = name;
  out.shells.centres.assign(all.centres.begin(), all.centres.begin() + atoms);
  out.shells.kinds.assign(all.kinds.begin(), all.kinds.begin() + atoms);
  for (int atom = 0; atom < atoms; ++atom) {
    out.shells.basis.add(atom, 0, {3.4, 0.62}, {0.45, 0.65});
    if (highest_l >= 1) out.shells.basis.add(atom, 1, {1.1, 0.3}, {0.4, 0.7}, {0.55, 0.6});
    if (atom % 2 == 0 && highest_l >= 2) out.shells.basis.add(atom, 2, {0.9, 0.28}, {0.7, 0.5});
  }
  const std::vector<int> elements{8, 1, 8, 1};
  out.elements.assign(elements.begin(), elements.begin() + atoms);
}

// Plain p shells (no sp) on three atoms, a d shell on the middle one.
inline void plain_shells(Molecule& m) {
  m.name = "s, p, d without sp";
  m.elements = {6, 7, 1};
  m.shells.centres = {{0.12, 0.31, -0.27}, {1.34, -0.58, 0.66}, {-0.71, 1.18, 1.03}};
  m.shells.kinds = {0, 1, 2};
  for (int atom : {0, 1}) {
    m.shells.basis.add(atom, 0, {5.1, 0.8, 0.21}, {0.3, 0.6, 0.4});
    m.shells.basis.add(atom, 1, {2.3, 0.5}, {0.5, 0.6});
  }
  m.shells.basis.add(1, 2, {1.2}, {1.0});
  m.shells.basis.add(2, 0, {1.9, 0.35}, {0.6, 0.5});
}

/// The molecules both path comparisons run after their own two-atom case: three and four atoms
/// with s, sp and d shells, and plain p shells without sp.
inline std::vector<std::function<void(Molecule&)>> larger_molecules() {
  return {[](Molecule& m) { first_atoms(m, 3, 2, "three atoms, s sp d"); },
          [](Molecule& m) { first_atoms(m, 4, 0, "four atoms, s"); },
          [](Molecule& m) { first_atoms(m, 4, 1, "four atoms, s sp"); },
          [](Molecule& m) { first_atoms(m, 4, 2, "four atoms, s sp d"); }, plain_shells};
}

// Atoms far apart, for the multipole form: an oxygen with a d shell, two carbons some 4.5 bohr
// from it, a hydrogen on the other side (sp shells on the first three).
inline void far_atoms(Molecule& m) {
  m.name = "far apart";
  m.elements = {8, 6, 6, 1};
  m.shells.centres = {{0.31, -0.22, 0.13}, {4.52, 0.74, -0.41}, {5.67, 1.83, 0.35}, {-3.9, 2.2, 1.4}};
  m.shells.kinds = {0, 1, 1, 2};
  for (int atom : {0, 1, 2}) {
    m.shells.basis.add(atom, 0, {38.0, 5.7, 0.62}, {0.1, 0.45, 0.65});
    m.shells.basis.add(atom, 1, {4.1, 1.1, 0.3}, {0.2, 0.4, 0.7}, {0.15, 0.55, 0.6});
    if (atom == 0) m.shells.basis.add(atom, 2, {2.9, 0.28}, {0.7, 0.5});
  }
  m.shells.basis.add(3, 0, {3.4, 0.62, 0.16}, {0.3, 0.5, 0.4});
}

/// The levels of one case and whether the first and last atom are far apart.
struct Levels {
  int jcor, kcor;
  bool far_pair;  // the first and last atom are not near, and their ket pairs are screened out
};

inline NearPairFlags near_flags(const Levels& v, int natoms) {
  NearPairFlags flags(natoms);
  for (int i = 1; i <= natoms; ++i)
    for (int j = 1; j <= natoms; ++j)
      flags(i, j) = v.far_pair && std::min(i, j) == 1 && std::max(i, j) == natoms ? 0 : 1;
  return flags;
}

// Size classes 2, 1 and 0 by atom pair: aabc modes 4/5, 2/3 (a hydrogen atom a takes ss aa pairs
// only, others to pp; mode 3 keeps the exchange of the rest) and the exchange-only mode 1.
inline CorrectionSettings settings_of(const Levels& v, const NearPairFlags& flags, int natoms) {
  CorrectionSettings s{{v.jcor, v.kcor, 0}, flags};
  const int last = natoms - 1;
  s.screening.estimate = [last, far = v.far_pair](int b, int, int c, int) {
    if (far && std::min(b, c) == 0 && std::max(b, c) == last) return 1e-3;
    return (b + c) % 2 == 0 ? 3.0 : 1.5;
  };
  s.screening.first_threshold = 1.0;
  s.screening.second_threshold = 2.0;
  return s;
}

}  // namespace torvex::testing::aabc_cases
