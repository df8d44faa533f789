// The new path's Coulomb contributions of whole molecules, every bc pair in batches as the class
// driver collects them, against the plain reference integrals contracted with the density. The
// trunk is filled with NaN, so that a region read before it is written spoils the result.

#include "two_electron/new_aabc/bc_pair_batch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/new_aabc/new_aabc_fixture.hpp"
#include "two_electron/pairs/one_centre_density.hpp"
#include "two_electron/three_centre/aabc_class.hpp"

namespace torvex {
namespace {

struct Settings {
  bool every_pair_exact = true;
  int cell_entry_cap = 0;
  JkLevels levels{4, 0, 0};
  int size_class = 2;  // mode 4: every aa pair type
  int element = 8;     // of every atom
  RouteChooser chooser = DECISOR;
  AabcConsumer exchange;                // the exchange builder's batches; none when empty
  const NearPairFlags* near = nullptr;  // every pair far when null
  std::vector<int> strip_last_atoms;    // column strips by atoms c; one strip when empty
  std::size_t trunk_words = 400'000;
};

struct PathRun {
  std::vector<double> coulomb;  // A + A^T
  std::vector<PerAtomReport> reports;
};

// Every bc pair (b, c != b, l_b >= l_c, c < b when the l are equal) whose atom c lies in atoms
// first .. last, in batches by type and degree.
std::map<std::pair<int, int>, std::vector<KetPair>> bc_batches(const PairBasis& basis,
                                                               const BcPairSource& source, int natoms,
                                                               int size_class, int first_atom,
                                                               int last_atom) {
  std::map<std::pair<int, int>, std::vector<KetPair>> batches;
  for (int b = 0; b < natoms; ++b)
    for (int c = first_atom; c <= last_atom; ++c) {
      if (c == b) continue;
      const auto& bb =
          basis.kinds[static_cast<std::size_t>(basis.atom_kind[static_cast<std::size_t>(b)])].blocks;
      const auto& cb =
          basis.kinds[static_cast<std::size_t>(basis.atom_kind[static_cast<std::size_t>(c)])].blocks;
      for (int jb = 0; jb < static_cast<int>(bb.size()); ++jb)
        for (int jc = 0; jc < static_cast<int>(cb.size()); ++jc) {
          const int lb = bb[static_cast<std::size_t>(jb)].l, lc = cb[static_cast<std::size_t>(jc)].l;
          if (lb < lc || (lb == lc && c > b)) continue;
          const KetPair pair{b, c, jb, jc, size_class};
          int degree = 0;
          source.significant_pairs(pair, [&](int, int) { ++degree; });
          batches[{pair_type_of(lb, lc), degree}].push_back(pair);
        }
    }
  return batches;
}

// The one-centre densities of every atom, in the pair form of the lists.
std::vector<double> one_centre_densities(const testing::ClassMolecule& molecule, const PairBasis& basis,
                                         const AtomPairLists& lists, const std::vector<double>& density) {
  const int nbf = molecule.basis.functions(), natoms = molecule.atoms();
  const std::vector<int> functions = molecule.atom_functions();
  const int m = *std::ranges::max_element(functions);
  std::vector<double> blocks(static_cast<std::size_t>(m * m * natoms), 0.0);
  std::vector<std::int32_t> offsets;
  for (int a = 0, f0 = 0; a < natoms; f0 += functions[static_cast<std::size_t>(a)], ++a) {
    offsets.push_back(f0);
    for (int q = 0; q < functions[static_cast<std::size_t>(a)]; ++q)
      for (int p = 0; p < functions[static_cast<std::size_t>(a)]; ++p)
        blocks[static_cast<std::size_t>(p + m * (q + m * a))] =
            density[static_cast<std::size_t>(f0 + p + nbf * (f0 + q))];
  }
  return ZTRNSFMAA(lists, basis, {blocks, m, offsets});
}

// Every bc pair in batches by type and degree, strip by strip, through the new path.
PathRun run_new_path(const testing::ClassMolecule& molecule, const PairBasis& basis,
                     const AtomPairLists& lists, const PrimitivePairCutoffs& cutoffs,
                     const std::vector<double>& density, const Settings& settings) {
  const BoysCutoffs tcut = boys_cutoffs(1e-12);
  const BcPairSource source{basis, molecule.centres, cutoffs, {}, tcut};
  const int nbf = molecule.basis.functions(), natoms = molecule.atoms();
  const std::vector<double> rho = one_centre_densities(molecule, basis, lists, density);
  const NearPairFlags far_pairs(natoms);
  const NearPairFlags& near = settings.near != nullptr ? *settings.near : far_pairs;
  std::vector<int> elements(static_cast<std::size_t>(natoms), settings.element);
  PathRun run;
  std::vector<double> A(static_cast<std::size_t>(nbf * nbf), 0.0);
  const MatrixView J(A.data(), nbf, nbf);
  std::vector<double> trunk(settings.trunk_words, testing::nan);
  TrunkArena arena(trunk);
  std::vector<int> strips = settings.strip_last_atoms;
  if (strips.empty()) strips.push_back(natoms - 1);
  const std::vector<int> first_function = [&] {
    std::vector<int> f{0};
    for (int count : molecule.atom_functions()) f.push_back(f.back() + count);
    return f;
  }();
  for (int first_atom = 0; const int last_atom : strips) {
    // The strip's density columns and its own J columns for the bc side.
    const int column0 = first_function[static_cast<std::size_t>(first_atom)];
    const int width = first_function[static_cast<std::size_t>(last_atom) + 1] - column0;
    std::vector<double> strip(static_cast<std::size_t>(nbf * width), 0.0);
    const MatrixView J_strip(strip.data(), nbf, static_cast<std::size_t>(width));
    const NewAabcInput input{source,
                             lists,
                             settings.levels,
                             near,
                             elements,
                             ConstMatrixView(density.data() + static_cast<std::ptrdiff_t>(nbf * column0), nbf,
                                             static_cast<std::size_t>(width)),
                             column0,
                             rho,
                             false,
                             settings.cell_entry_cap,
                             settings.every_pair_exact,
                             3'000'000,
                             testing::boys(),
                             settings.chooser};
    const CoulombConsumer consumer{[&](const CoulombBatch& b, int part) {
                                     if (part > 1) FLOUTBCDEB(b, J, 0);
                                   },
                                   [&](const CoulombBatch& b, int part) {
                                     if (part > 1) FLOUTBCDEB(b, J_strip, column0);
                                   },
                                   settings.exchange};
    for (const auto& [key, pairs] :
         bc_batches(basis, source, natoms, settings.size_class, first_atom, last_atom))
      for (std::size_t first = 0; first < pairs.size(); first += max_bc_batch) {
        const std::span<const KetPair> batch =
            std::span(pairs).subspan(first, std::min<std::size_t>(max_bc_batch, pairs.size() - first));
        for (PerAtomReport& r : PROCBCN(input, batch, key.second, arena, consumer)) run.reports.push_back(r);
      }
    for (int c = 0; c < width; ++c)
      for (int r = 0; r < nbf; ++r)
        A[static_cast<std::size_t>(r + nbf * (column0 + c))] += strip[static_cast<std::size_t>(r + nbf * c)];
    first_atom = last_atom + 1;
  }
  run.coulomb.resize(A.size());
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < nbf; ++j)
      run.coulomb[static_cast<std::size_t>(i + nbf * j)] =
          A[static_cast<std::size_t>(i + nbf * j)] + A[static_cast<std::size_t>(j + nbf * i)];
  return run;
}

// J of the quartets with one one-centre pair and one pair on two atoms.
std::vector<double> reference_coulomb(const testing::ClassMolecule& molecule,
                                      const std::vector<double>& density) {
  return testing::restricted_jk(
             molecule.shells(), density,
             [](int a1, int a2, int a3, int a4) { return (a1 == a2 && a3 != a4) || (a1 != a2 && a3 == a4); },
             reference::table_boys(testing::boys()))
      .coulomb;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

// s, p and d shells on three atoms, every product exact: the reference to rounding.
TEST(NewAabcBatches, ExactCoulombOfTheMoleculeAgainstTheReference) {
  const testing::NewAabcMolecule m;
  const PathRun run = run_new_path(m.molecule, m.basis, m.lists, m.cutoffs, m.density, {});
  const std::vector<double> want = reference_coulomb(m.molecule, m.density);
  const double scale = testing::largest_magnitude(want);
  EXPECT_GT(scale, 1e-2);
  EXPECT_LE(largest_difference(run.coulomb, want), 1e-11 * scale);
  // Cells of one entry, and column strips of one atom each, give the same numbers.
  Settings small;
  small.cell_entry_cap = 1;
  small.strip_last_atoms = {0, 1, 2};
  EXPECT_LE(largest_difference(
                run_new_path(m.molecule, m.basis, m.lists, m.cutoffs, m.density, small).coulomb, run.coulomb),
            1e-13 * scale);
  // A trunk that holds a few entries of a step at a time: more, shorter batches.
  Settings short_trunk;
  short_trunk.trunk_words = 30'000;
  const PathRun short_batches = run_new_path(m.molecule, m.basis, m.lists, m.cutoffs, m.density, short_trunk);
  const auto batches = [](const PathRun& r) {
    int n = 0;
    for (const PerAtomReport& p : r.reports) n += p.batches;
    return n;
  };
  EXPECT_GT(batches(short_batches), batches(run));
  // A trunk without room for a sub-list's tables stops the run.
  Settings tiny;
  tiny.trunk_words = 1000;
  EXPECT_FATAL(run_new_path(m.molecule, m.basis, m.lists, m.cutoffs, m.density, tiny));
  EXPECT_LE(largest_difference(short_batches.coulomb, run.coulomb), 1e-13 * scale);
}

// The bc atoms far from atom 0: far primitive pairs, mixed and classical steps. The multipole
// limit of [0]^(m) differs from the exact value by terms of order exp(-T), T beyond the Boys
// cut-off at the classical radii, so the reference holds to far better than 1e-9.
TEST(NewAabcBatches, MixedAndClassicalStepsAgainstTheReference) {
  const testing::NewAabcMolecule m(7.0);
  Settings settings;
  settings.every_pair_exact = false;
  const PathRun run = run_new_path(m.molecule, m.basis, m.lists, m.cutoffs, m.density, settings);
  int far = 0, classical = 0;
  for (const PerAtomReport& r : run.reports) far += r.far_products > 0, classical += r.classical_steps;
  EXPECT_GT(far, 0);
  EXPECT_GT(classical, 0);
  const std::vector<double> want = reference_coulomb(m.molecule, m.density);
  const double scale = testing::largest_magnitude(want);
  EXPECT_LE(largest_difference(run.coulomb, want), 1e-9 * scale);
  // Every product exact (option 450) gives the reference to rounding.
  const PathRun exact = run_new_path(m.molecule, m.basis, m.lists, m.cutoffs, m.density, {});
  EXPECT_LE(largest_difference(exact.coulomb, want), 1e-11 * scale);
}

// Three hydrogen atoms (one three-primitive s shell each), two 1.4 bohr apart and the third 4 bohr
// from their midpoint: the sub-lists of the distant atom have no all-exact entry, but their mixed
// steps read the far products' bra coefficients, which must be there (NaN in the trunk otherwise).
TEST(NewAabcBatches, DistantHydrogenReadsFilledFarCoefficients) {
  testing::ClassMolecule molecule;
  molecule.centres = {{0.1, 0.2, -0.3},
                      {0.1 + 1.4 * 0.6, 0.2 + 1.4 * 0.8, -0.3},
                      {0.1 + 0.42 + 4 * 0.48, 0.2 + 0.56 - 4 * 0.36, -0.3 + 4 * 0.8}};
  molecule.kinds = {0, 0, 0};
  const std::vector<double> exponents{3.43, 0.62, 0.17}, raw{0.15432897, 0.53532814, 0.44463454};
  std::vector<double> coefficients;
  for (std::size_t i = 0; i < 3; ++i)
    coefficients.push_back(raw[i] * std::pow(2 * exponents[i] / std::numbers::pi, 0.75));
  for (int atom = 0; atom < 3; ++atom) molecule.basis.add(atom, 0, exponents, coefficients);
  const PairBasis basis = molecule.basis.basis(molecule.kinds);
  const AtomPairLists lists = ATPR(basis);
  const PrimitivePairCutoffs cutoffs = SETAPCUT(1e-30, basis);
  const std::vector<double> density = testing::symmetric_density(3, 5);
  Settings settings;
  settings.every_pair_exact = false;
  settings.size_class = 1;  // mode 2: hydrogen takes ss pairs
  settings.element = 1;
  const PathRun run = run_new_path(molecule, basis, lists, cutoffs, density, settings);
  bool mixed_without_exact = false;
  for (const PerAtomReport& r : run.reports)
    mixed_without_exact |= r.far_products > 0 && r.classical_steps > 0;
  EXPECT_TRUE(mixed_without_exact);
  const std::vector<double> want = reference_coulomb(molecule, density);
  for (double v : run.coulomb) ASSERT_TRUE(std::isfinite(v));
  EXPECT_LE(largest_difference(run.coulomb, want), 1e-9 * testing::largest_magnitude(want));
}

// Every route forced in turn, in the exact and in the mixed variant: the same numbers.
TEST(NewAabcBatches, RoutesAgree) {
  for (double shift : {0.0, 7.0}) {
    const testing::NewAabcMolecule m(shift);
    Settings settings;
    settings.every_pair_exact = shift == 0.0;
    settings.chooser = [](const RouteSizes&, int) { return 1; };
    const PathRun first = run_new_path(m.molecule, m.basis, m.lists, m.cutoffs, m.density, settings);
    const double scale = testing::largest_magnitude(first.coulomb);
    for (int route = 2; route <= 4; ++route) {
      settings.chooser = [route](const RouteSizes&, int) { return route; };
      const PathRun run = run_new_path(m.molecule, m.basis, m.lists, m.cutoffs, m.density, settings);
      EXPECT_LE(largest_difference(run.coulomb, first.coulomb), 1e-11 * scale)
          << "route " << route << " shift " << shift;
    }
  }
}

// A molecule of four atoms with sp shells (split into their s and p parts), and one of two atoms.
struct SmallMolecule {
  testing::ClassMolecule molecule;
  PairBasis basis;
  AtomPairLists lists;
  PrimitivePairCutoffs cutoffs;
  std::vector<double> density;
  void finish() {
    basis = molecule.basis.basis(molecule.kinds);
    lists = ATPR(basis);
    cutoffs = SETAPCUT(1e-30, basis);
    density = testing::symmetric_density(molecule.basis.functions(), 33);
  }
};
SmallMolecule sp_molecule() {
  SmallMolecule m;
  m.molecule.centres = {{0.1, -0.2, 0.3}, {1.3, 0.9, -0.4}, {-0.7, 1.4, 0.8}, {0.6, -1.1, 1.5}};
  m.molecule.kinds = {0, 1, 1, 2};
  auto& f = m.molecule.basis;
  f.add(0, 1, {4.1, 0.9}, {0.7, 0.5}, {0.6, 0.45});
  f.add(0, 2, {1.1}, {1.0});
  for (int atom : {1, 2}) f.add(atom, 1, {2.2, 0.5}, {0.8, 0.4}, {0.7, 0.5});
  f.add(3, 0, {1.6, 0.3}, {0.6, 0.5});
  f.add(3, 1, {0.7}, {1.0});
  m.finish();
  return m;
}
SmallMolecule two_atoms() {
  SmallMolecule m;
  m.molecule.centres = {{0.1, -0.2, 0.3}, {1.2, 1.0, -0.6}};
  m.molecule.kinds = {0, 1};
  auto& f = m.molecule.basis;
  f.add(0, 0, {2.4, 0.5}, {0.7, 0.5});
  f.add(0, 1, {1.3, 0.4}, {0.6, 0.5});
  f.add(0, 2, {0.8}, {1.0});
  f.add(1, 0, {1.9, 0.45}, {0.8, 0.4});
  f.add(1, 2, {1.0, 0.35}, {0.7, 0.5});
  m.finish();
  return m;
}

// The old path's builder over the same molecule, its batches through the J/K consumer; and the new
// path with its Coulomb part scattered as above and its exchange part through the exchange-only
// consumer. J and K of both paths agree (every product exact on both sides) for every mode: size
// class 2 (modes 4, 5), size class 1 (modes 2, 3: aa pairs above pp only exchanged, above ss on
// hydrogen).
TEST(NewAabcBatches, EqualsTheOldPath) {
  const testing::NewAabcMolecule three;
  SmallMolecule base;
  base.molecule = three.molecule, base.basis = three.basis, base.lists = three.lists,
  base.cutoffs = three.cutoffs;
  base.density = three.density;
  const SmallMolecule sp = sp_molecule(), two = two_atoms();
  struct Case {
    const char* name;
    const SmallMolecule& m;
    int size_class, element;
  };
  for (const Case& c :
       {Case{"three atoms", base, 2, 8}, Case{"modes 2 and 3", base, 1, 8}, Case{"hydrogen", base, 1, 1},
        Case{"sp shells", sp, 2, 8}, Case{"sp, modes 2 and 3", sp, 1, 8}, Case{"two atoms", two, 2, 8}}) {
    SCOPED_TRACE(c.name);
    const SmallMolecule& m = c.m;
    const JkLevels levels{4, 2, 0};
    testing::ClassAssembly old_path(m.molecule, m.density, levels), new_path(m.molecule, m.density, levels);
    // Correction mode: the exchange of the entries with a on the bc pair (near pairs), the
    // Coulomb part of all.
    old_path.context.fully_analytic = new_path.context.fully_analytic = false;
    const std::vector<int> elements(static_cast<std::size_t>(m.molecule.atoms()), c.element);
    KetPairScreening screening{[&](int, int, int, int) { return c.size_class == 2 ? 3.0 : 1.5; }, 1.0, 2.0};
    const AabcClassInput input{m.basis,
                               m.lists,
                               m.molecule.centres,
                               elements,
                               m.cutoffs,
                               old_path.near,
                               {},
                               screening,
                               levels,
                               AteiMode::energy,
                               0,
                               m.molecule.atoms() - 1};
    std::vector<double> trunk(3'000'000, testing::nan);
    AABC(
        input,
        [&](const AabcGroup& group, const AabcItems& items, const AabcBra& bra, std::span<double> free) {
          MKAABC(group, items, bra, testing::boys(), free,
                 [&](const IntegralBatch& b, std::span<double> v, int code) {
                   consume_batch(JkConsumer::aabc, b, v, code, old_path.context);
                 });
        },
        trunk);
    Settings settings;
    settings.levels = levels;
    settings.size_class = c.size_class;
    settings.element = c.element;
    settings.near = &new_path.near;
    settings.exchange = [&](const IntegralBatch& b, std::span<double> v, int code) {
      consume_batch(JkConsumer::aabc_exchange, b, v, code, new_path.context);
    };
    const PathRun run = run_new_path(m.molecule, m.basis, m.lists, m.cutoffs, m.density, settings);
    const std::vector<double> old_coulomb = old_path.symmetrised_result(0),
                              old_exchange = old_path.symmetrised_result(1);
    const std::vector<double> new_exchange = new_path.symmetrised_result(1);
    const double j_scale = testing::largest_magnitude(old_coulomb),
                 k_scale = testing::largest_magnitude(old_exchange);
    EXPECT_GT(j_scale, 1e-3);
    EXPECT_GT(k_scale, 1e-3);
    EXPECT_LE(largest_difference(run.coulomb, old_coulomb), 1e-11 * j_scale);
    EXPECT_LE(largest_difference(new_exchange, old_exchange), 1e-11 * k_scale);
  }
}

// A trunk that holds the sub-list's tables but not one entry of a step's batch: the plan's line
// with the words that the entry would need, and the abort without the notice.
class NewAabcBatchStops : public testing::OutputTest {};
TEST_F(NewAabcBatchStops, AStepWithoutRoomForOneEntry) {
  const testing::NewAabcMolecule m;
  Settings settings;
  settings.trunk_words = 20'000;
  const std::string text =
      fatal_output([&] { run_new_path(m.molecule, m.basis, m.lists, m.cutoffs, m.density, settings); });
  const std::string message = " Need to much in gtof5", first_line = text.substr(0, text.find('\n'));
  ASSERT_EQ(first_line.substr(0, message.size()), message) << text;
  EXPECT_GT(std::stoll(first_line.substr(message.size())), 20'000);
}

}  // namespace
}  // namespace torvex
