// The quartet bound: the Schwarz factors against the plain reference integrals, and J, K and the
// gradient of a spread-out molecule with the bound on against every quartet formed, in the fully
// analytic build and in the correction build.

#include "two_electron/classes/quartet_screen.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "two_electron/classes/exchange_classes.hpp"
#include "two_electron/driver/driver_fixture.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex {
namespace {

using namespace testing;
using QuartetScreenTest = DriverTest;

ConstMatrixView square(const std::vector<double>& m, int n) {
  return ConstMatrixView(m.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
}

// Six atoms on a bent chain off the axes, 3.4 to 4 bohr apart: its two ends are 17 bohr apart, so
// the bound drops many quartets and keeps many.
ClassMolecule chain(int highest_l) {
  ClassMolecule m;
  m.centres = {{0.31, -0.22, 0.13}, {3.12, 1.54, -0.61}, {5.93, -0.37, 1.48},
               {8.85, 1.91, 0.52},  {11.6, 0.12, 2.07},  {14.3, 2.45, 1.16}};
  m.kinds = {0, 1, 0, 1, 0, 1};
  for (int atom = 0; atom < 6; ++atom) {
    const bool heavy = atom % 2 == 0;
    m.basis.add(atom, 0, {5.1, 0.82}, {0.45, 0.65});
    m.basis.add(atom, 1, {1.3, 0.36}, {0.4, 0.7}, {0.55, 0.6});  // sp
    if (heavy && highest_l >= 2) m.basis.add(atom, 2, {0.9, 0.33}, {0.7, 0.5});
  }
  return m;
}
const std::vector<int> chain_elements{8, 1, 8, 1, 8, 1};

// A density that falls off with the distance of its two functions' atoms, as a molecule's does.
std::vector<double> decaying_density(const ClassMolecule& m, unsigned seed) {
  const int n = m.basis.functions();
  std::vector<double> d = symmetric_density(n, seed);
  std::vector<int> atom_of;
  for (int atom = 0; atom < m.atoms(); ++atom)
    for (const Block& b : m.basis.blocks()[static_cast<std::size_t>(atom)])
      for (int f = 0; f < b.type; ++f) atom_of.push_back(atom);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const auto& a = m.centres[static_cast<std::size_t>(atom_of[static_cast<std::size_t>(i)])];
      const auto& b = m.centres[static_cast<std::size_t>(atom_of[static_cast<std::size_t>(j)])];
      const double r = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
      d[static_cast<std::size_t>(i + n * j)] *= std::exp(-0.8 * r);
    }
  return d;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (std::size_t e = 0; e < a.size(); ++e) d = std::max(d, std::abs(a[e] - b[e]));
  return d;
}

TEST_F(QuartetScreenTest, SchwarzFactorsAreTheLargestElementsOfTheReferencePairQuartets) {
  const ClassMolecule m = chain(2);
  const std::vector<reference::TwoElectronShell> shells = m.shells();
  std::vector<int> shell_first;  // first function of each reference shell
  for (int f = 0; const auto& s : shells) {
    shell_first.push_back(f);
    f += s.functions();
  }
  const reference::BoysOrders boys = reference::exact_boys();
  const std::vector<double> density(static_cast<std::size_t>(m.basis.functions() * m.basis.functions()), 1.0);
  const QuartetScreen screen =
      QuartetScreen::energy(m.basis.blocks(), square(density, m.basis.functions()), true, true);
  PrimitivePairCutoffs cutoffs(2, 40);
  for (int e = 0; e < 2; ++e)
    for (int l = 0; l < 2; ++l)
      for (int u = 0; u < 40; ++u)
        for (int v = 0; v < 40; ++v) cutoffs(e, u, l, v) = 1e30;
  std::vector<double> trunk(3'000'000);
  TrunkArena arena(trunk);
  // Derivative-mode data split the sp shells and carry one more power of 1/(2p): the same factors.
  for (const bool derivative : {false, true}) {
    SCOPED_TRACE(derivative ? "derivative data" : "energy data");
    const std::vector<ExchangeAtom> atoms =
        exchange_atoms(m.basis.blocks(), chain_elements, m.kinds, m.centres, derivative);
    const ExchangeClassInput input{atoms,        cutoffs,           nullptr, {},
                                   table_boys(), 5.568327996831708, 0,       m.atoms() - 1,
                                   derivative,   3'000'000,         nullptr};
    const ExchangeSetup setup = exchange_setup(input, PairListing::every_pair);
    int checked = 0;
    for (int i = 0; i < static_cast<int>(setup.present.size()); ++i)
      for (int j = 0; j <= i; ++j)
        for (const PairChunk& chunk : setup.chunks) {
          const KindPairUnit unit = kind_pair_unit(input, setup, chunk, i, j);
          const UnitBounds bounds = unit_bounds(unit, derivative, screen, table_boys(), arena);
          for (int s = 0; s < unit.shell_pairs(); ++s) {
            // The reference shells inside each of the pair's two shells (an sp shell holds two).
            std::array<std::vector<std::size_t>, 2> parts;
            for (std::size_t side = 0; side < 2; ++side) {
              const int f = unit.functions[static_cast<std::size_t>(s)][side];
              EXPECT_EQ(screen.shell_of(f), bounds.shells[static_cast<std::size_t>(s)][side]);
              const ShellKind kind = unit.kinds[side];
              const int begin = kind == ShellKind::sp ? f - 1 : f;
              const int end = begin + shell_kind_functions[static_cast<std::size_t>(kind)];
              for (std::size_t r = 0; r < shells.size(); ++r)
                if (shell_first[r] >= begin && shell_first[r] < end) parts[side].push_back(r);
            }
            double want = 0;
            for (std::size_t a : parts[0])
              for (std::size_t b : parts[1])
                for (double v : reference::quartet(shells[a], shells[b], shells[a], shells[b], boys))
                  want = std::max(want, std::abs(v));
            // The builder reads the interpolated Boys table: 1e-9 relative in the integral.
            EXPECT_NEAR(bounds.schwarz[static_cast<std::size_t>(s)], std::sqrt(want), 1e-9 * std::sqrt(want));
            ++checked;
          }
        }
    EXPECT_GT(checked, 50);
  }
  EXPECT_EQ(arena.used(), 0u);
}

struct ScreenedBuild {
  CoulombExchange jk;
  QuartetScreenCounts counts;
};

ScreenedBuild build(const ClassMolecule& m, const std::vector<double>& density, double threshold) {
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, chain_elements, 5.568327996831708};
  ScreenedBuild out;
  FullyAnalyticSettings settings;
  settings.quartet_threshold = threshold;
  settings.quartet_counts = &out.counts;
  out.jk = FULLY(molecule, square(density, m.basis.functions()), table_boys(), settings);
  return out;
}

// J and K within 1e-10 of their largest element, the energy 1/2 tr D (J - K/2) within 1e-10.
void expect_unchanged(const ScreenedBuild& screened, const ScreenedBuild& every,
                      const std::vector<double>& d) {
  EXPECT_LE(largest_difference(screened.jk.coulomb, every.jk.coulomb),
            1e-10 * largest_magnitude(every.jk.coulomb));
  EXPECT_LE(largest_difference(screened.jk.exchange, every.jk.exchange),
            1e-10 * largest_magnitude(every.jk.exchange));
  double energy_change = 0;
  for (std::size_t e = 0; e < d.size(); ++e)
    energy_change += 0.5 * d[e] *
                     ((screened.jk.coulomb[e] - every.jk.coulomb[e]) -
                      0.5 * (screened.jk.exchange[e] - every.jk.exchange[e]));
  EXPECT_LE(std::abs(energy_change), 1e-10);
  EXPECT_EQ(every.counts.skipped, 0);
  EXPECT_EQ(screened.counts.kept + screened.counts.skipped, every.counts.kept);
}

TEST_F(QuartetScreenTest, CoulombAndExchangeOfASpreadOutMoleculeAsWithEveryQuartet) {
  for (const Case c : {Case{"sp", 1}, Case{"d", 2}}) {
    SCOPED_TRACE(c.name);
    const ClassMolecule m = chain(c.highest_l);
    const std::vector<double> d = decaying_density(m, 23);
    const ScreenedBuild screened = build(m, d, quartet_screen_threshold);
    const ScreenedBuild every = build(m, d, 0);
    expect_unchanged(screened, every, d);
    // The bound does drop quartets here, and keeps most of the near ones; far (aa|bc) ket pairs go.
    EXPECT_GT(screened.counts.skipped, every.counts.kept / 10);
    EXPECT_GT(screened.counts.kept, every.counts.kept / 10);
    EXPECT_GT(screened.counts.ket_pairs_skipped, 0);
    EXPECT_EQ(every.counts.ket_pairs_skipped, 0);
  }
}

// Densities whose J and K sides differ: nonzero only in the atoms' own blocks, where the J side of a
// quartet on two atom pairs is zero while its K side is not; nonzero only in the block of atoms 0
// and 1, where far quartets have a zero K side but take J from it. A bound that read the J side's
// density for K (or the K side's for J) would drop quartets that count.
TEST_F(QuartetScreenTest, EachMatrixIsBoundedByTheDensityItReads) {
  const ClassMolecule m = chain(1);
  const int n = m.basis.functions();
  const std::vector<int> first = [&] {
    std::vector<int> f{0};
    for (int count : m.atom_functions()) f.push_back(f.back() + count);
    return f;
  }();
  const auto atom_of = [&](int function) {
    int atom = 0;
    while (first[static_cast<std::size_t>(atom) + 1] <= function) ++atom;
    return atom;
  };
  const std::vector<double> full = symmetric_density(n, 31);
  struct DensityCase {
    const char* name;
    bool (*keeps)(int, int);
  };
  for (const DensityCase c : {DensityCase{"atom blocks only", [](int a, int b) { return a == b; }},
                              DensityCase{"atoms 0 and 1 only", [](int a, int b) { return a + b == 1; }}}) {
    SCOPED_TRACE(c.name);
    std::vector<double> d = full;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (!c.keeps(atom_of(i), atom_of(j))) d[static_cast<std::size_t>(i + n * j)] = 0;
    const ScreenedBuild screened = build(m, d, quartet_screen_threshold);
    const ScreenedBuild every = build(m, d, 0);
    expect_unchanged(screened, every, d);
    EXPECT_GT(screened.counts.skipped, 0);
  }
}

/// The Coulomb (parts 1, 3, 5) and exchange (2, 4, 6) sums of the class parts.
std::array<Gradient, 2> summed(const GradientParts& parts) {
  std::array<Gradient, 2> out{};
  for (int c = 0; c < 3; ++c)
    for (std::size_t t = 0; t < 2; ++t)
      for (std::size_t e = 0; e < out[t].values.size(); ++e)
        out[t].values[e] += parts[GradientParts::class_part(c, t == 1)].values[e];
  return out;
}

/// The gradient of `gradient(threshold, counts)` (Coulomb and exchange sums) with the derivative
/// passes' bound against every quartet: within a tenth of the gradient's last printed digit, with
/// quartets and (aa|bc) ket pairs left out.
template <class Gradients>
void expect_gradient_unchanged(const Gradients& gradient) {
  QuartetScreenCounts screened_counts, every_counts;
  const std::array<Gradient, 2> screened = gradient(derivative_quartet_screen_threshold, screened_counts);
  const std::array<Gradient, 2> every = gradient(0, every_counts);
  for (std::size_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t == 0 ? "Coulomb" : "exchange");
    const std::vector<double> got(screened[t].values.begin(), screened[t].values.end());
    const std::vector<double> want(every[t].values.begin(), every[t].values.end());
    ASSERT_GT(largest_magnitude(want), 1e-3);
    EXPECT_LE(largest_difference(got, want), 1e-10);
  }
  EXPECT_GT(screened_counts.skipped, every_counts.kept / 10);
  EXPECT_EQ(screened_counts.kept + screened_counts.skipped, every_counts.kept);
  EXPECT_GT(screened_counts.ket_pairs_skipped, 0);
}

TEST_F(QuartetScreenTest, GradientOfASpreadOutMoleculeAsWithEveryQuartet) {
  const ClassMolecule m = chain(2);
  const int n = m.basis.functions();
  const std::vector<double> x = decaying_density(m, 41), y = decaying_density(m, 42);
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, chain_elements, 5.568327996831708};
  const auto gradient = [&](double threshold, QuartetScreenCounts& counts) {
    FullyAnalyticSettings settings;
    settings.derivative_quartet_threshold = threshold;
    settings.quartet_counts = &counts;
    GradientParts parts;
    FULLY(molecule, DerivativeMatrices{square(x, n), square(y, n), square(y, n), true}, table_boys(),
          settings, parts);
    return summed(parts);
  };
  expect_gradient_unchanged(gradient);
}

// The correction build at levels that run every class beyond one atom by the paths the grid's
// corrections take (the same-pair class (ab|ab), (aa|bb) and the new (aa|bc) path), every atom pair
// near, so that the far pairs of the chain meet the bound.
CorrectionSettings every_class_corrected(const NearPairFlags& near, double energy_threshold,
                                         double derivative_threshold, QuartetScreenCounts& counts) {
  CorrectionSettings settings{{5, 2, 0}, near};
  settings.quartet_threshold = energy_threshold;
  settings.derivative_quartet_threshold = derivative_threshold;
  settings.quartet_counts = &counts;
  return settings;
}

NearPairFlags every_pair_near(int atoms) {
  NearPairFlags near(atoms);
  for (int i = 1; i <= atoms; ++i)
    for (int j = 1; j <= atoms; ++j) near(i, j) = 1;
  return near;
}

TEST_F(QuartetScreenTest, CorrectionsOfASpreadOutMoleculeAsWithEveryQuartet) {
  const ClassMolecule m = chain(2);
  const int n = m.basis.functions();
  const std::vector<double> d = decaying_density(m, 23);
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, chain_elements, 5.568327996831708};
  const NearPairFlags near = every_pair_near(m.atoms());
  const auto build = [&](double threshold) {
    ScreenedBuild out;
    out.jk =
        PARTLY(molecule, square(d, n), table_boys(), every_class_corrected(near, threshold, 0, out.counts));
    return out;
  };
  const ScreenedBuild screened = build(quartet_screen_threshold);
  const ScreenedBuild every = build(0);
  expect_unchanged(screened, every, d);
  // The same-pair class drops far pairs' quartets, the new (aa|bc) path far ket pairs.
  EXPECT_GT(screened.counts.skipped, every.counts.kept / 10);
  EXPECT_GT(screened.counts.ket_pairs_skipped, 0);
  EXPECT_EQ(every.counts.ket_pairs_skipped, 0);
}

TEST_F(QuartetScreenTest, CorrectionGradientOfASpreadOutMoleculeAsWithEveryQuartet) {
  const ClassMolecule m = chain(2);
  const int n = m.basis.functions();
  const std::vector<double> x = decaying_density(m, 41), y = decaying_density(m, 42);
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, chain_elements, 5.568327996831708};
  const NearPairFlags near = every_pair_near(m.atoms());
  const auto gradient = [&](double threshold, QuartetScreenCounts& counts) {
    GradientParts parts;
    PARTLY(molecule, DerivativeMatrices{square(x, n), square(y, n), square(y, n)}, table_boys(),
           every_class_corrected(near, 0, threshold, counts), parts);
    return summed(parts);
  };
  expect_gradient_unchanged(gradient);
}

}  // namespace
}  // namespace torvex
