#include "integrals/overlap_kinetic/olke.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "records/process_exit.hpp"
#include "support/overlap_kinetic_reference.hpp"

namespace torvex {
namespace {

struct ShellSpec {
  int l;
  std::vector<double> exponents;
  std::vector<double> coefficients;  // of normalised primitives
};

// Three atoms off the axes, each with s, p, an sp pair (s and p blocks over the same exponents), d,
// f and g blocks, contracted differently on each atom.
struct Fixture {
  std::vector<std::array<double, 3>> coordinates{{0.1, -0.2, 0.3}, {1.0, 0.7, -0.9}, {-0.8, 1.3, 0.5}};
  ComponentTables components = standard_component_tables();
  OverlapShellList list;
  std::vector<reference::Shell> shells;  // in function order
  int nbf = 0;

  explicit Fixture(int atoms = 3) {
    coordinates.resize(static_cast<std::size_t>(atoms));
    list.a.reset(atoms);
    for (int atom = 0; atom < atoms; ++atom) {
      const double s = 1.0 + 0.3 * atom;  // scales the exponents per atom
      const std::vector<ShellSpec> requests{
          {0, {18.7 * s, 2.8 * s, 0.61 * s}, {0.15, 0.53, 0.44}},
          {1, {4.1 * s, 0.9 * s}, {0.38, 0.72}},
          {0, {1.7 * s, 0.35 * s}, {-0.2, 1.05}},  // sp: s part
          {1, {1.7 * s, 0.35 * s}, {0.4, 0.7}},    // sp: p part
          {2, {2.2 * s, 0.55 * s}, {0.6, 0.5}},
          {3, {1.1 * s}, {1.0}},
          {4, {0.8 * s}, {1.0}},
      };
      int slot = 0;
      for (const ShellSpec& request : requests) {
        OverlapBlock block{slot, slot + static_cast<int>(request.exponents.size()) - 1, request.l, nbf};
        reference::Shell shell;
        shell.centre = coordinates[static_cast<std::size_t>(atom)];
        const ComponentClass& cc = components[static_cast<std::size_t>(request.l)];
        for (int c = 0; c < cc.count; ++c) shell.components.push_back(cc.powers[static_cast<std::size_t>(c)]);
        for (std::size_t p = 0; p < request.exponents.size(); ++p) {
          const double coefficient =
              request.coefficients[p] * reference::primitive_norm(request.l, request.exponents[p]);
          list.a.exponents[atom][static_cast<std::size_t>(slot)] = request.exponents[p];
          list.a.coefficients[atom][static_cast<std::size_t>(slot)] = coefficient;
          shell.exponents.push_back(request.exponents[p]);
          shell.coefficients.push_back(coefficient);
          ++slot;
        }
        list.a.blocks[atom].push_back(block);
        shells.push_back(shell);
        nbf += cc.count;
      }
    }
    list.b = list.a;
  }

  OverlapKineticInput input(std::int64_t memory_words) const {
    OverlapKineticSettings settings;
    settings.memory_words = memory_words;
    return {list, coordinates, components, settings};
  }
};

void expect_matrices_near(const std::vector<double>& got, const std::vector<double>& want, int rows, int cols,
                          int ld_want, int row0, double tolerance, const char* what) {
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      ASSERT_NEAR(got[static_cast<std::size_t>(i + j * rows)],
                  want[static_cast<std::size_t>(row0 + i + j * ld_want)], tolerance)
          << what << " element " << i << ", " << j;
}

// Every pair of s, p, sp, d, f and g blocks on one and two centres, in triangle and full mode, with
// the smallest batch (every bucket at its minimum size), a middling one and a large one.
TEST(Olke, MatchesThePlainFormulasForAllClassPairs) {
  const Fixture f;
  const reference::Matrices want = reference::contracted_matrices(f.shells);
  ASSERT_EQ(want.n, f.nbf);
  for (std::int64_t memory : {std::int64_t{1}, std::int64_t{20'000}, std::int64_t{5'000'000}}) {
    for (bool triangle : {true, false}) {
      std::vector<double> s(static_cast<std::size_t>(f.nbf * f.nbf), 0.0), t = s;
      OLKE(f.input(memory), MatrixView(s.data(), f.nbf, f.nbf), MatrixView(t.data(), f.nbf, f.nbf), {0, 2},
           {0, 2}, triangle);
      SCOPED_TRACE(testing::Message() << "memory " << memory << " triangle " << triangle);
      expect_matrices_near(s, want.overlap, f.nbf, f.nbf, f.nbf, 0, 1e-12, "S");
      expect_matrices_near(t, want.kinetic, f.nbf, f.nbf, f.nbf, 0, 1e-12, "T");
    }
  }
}

// The derivative programs' call: one atom on side a with its own row numbering, all atoms on side b.
TEST(Olke, OneAtomOnSideAGivesItsRows) {
  const Fixture f;
  const reference::Matrices want = reference::contracted_matrices(f.shells);
  Fixture g;
  const int atom = 1;
  const int row0 = g.list.a.blocks[atom].front().offset;
  for (int i = 0; i < 3; ++i)
    if (i != atom) g.list.a.blocks[static_cast<std::size_t>(i)].clear();
  for (OverlapBlock& b : g.list.a.blocks[atom]) b.offset -= row0;
  const int rows = f.nbf / 3;
  std::vector<double> s(static_cast<std::size_t>(rows * f.nbf), 0.0), t = s;
  OLKE(g.input(5000), MatrixView(s.data(), rows, f.nbf), MatrixView(t.data(), rows, f.nbf), {atom, atom},
       {0, 2}, false);
  expect_matrices_near(s, want.overlap, rows, f.nbf, f.nbf, row0, 1e-12, "S");
  expect_matrices_near(t, want.kinetic, rows, f.nbf, f.nbf, row0, 1e-12, "T");
}

// A block pair whose primitive pairs all fall below the cut-off leaves the caller's values; the
// one-centre blocks are never screened.
TEST(Olke, ScreenedBlockPairsKeepTheCallersValues) {
  Fixture f(2);
  f.coordinates[1] = {30.0, -20.0, 25.0};
  for (auto& shell : f.shells)
    if (shell.centre[0] > 0.5) shell.centre = f.coordinates[1];
  std::vector<double> s(static_cast<std::size_t>(f.nbf * f.nbf), -7.0), t = s;
  OLKE(f.input(100'000), MatrixView(s.data(), f.nbf, f.nbf), MatrixView(t.data(), f.nbf, f.nbf), {0, 1},
       {0, 1}, false);
  const int half = f.nbf / 2;
  for (int j = 0; j < f.nbf; ++j) {
    for (int i = 0; i < f.nbf; ++i) {
      const bool same_atom = (i < half) == (j < half);
      if (!same_atom) {
        ASSERT_EQ(s[static_cast<std::size_t>(i + j * f.nbf)], -7.0);
      }
    }
  }
  const reference::Matrices want = reference::contracted_matrices(f.shells);
  EXPECT_NEAR(s[0], want.overlap[0], 1e-12);
  EXPECT_NEAR(t.back(), want.kinetic.back(), 1e-12);
}

TEST(Olke, BatchLengthIsAWholeMultipleOfTheLargestBlockPair) {
  const ComponentTables c = standard_component_tables();
  const OlkeBatch small = olke_batch(2, 1, 6, 1, c);
  EXPECT_EQ(small.length, 6);
  EXPECT_EQ(small.cost, 2 * 6 * 3 + 6 * 3 * 2 + 9 * 6);
  EXPECT_EQ(small.words(), 6 * small.cost + 36);
  const OlkeBatch large = olke_batch(2, 1, 6, 6 * small.cost * 10 + 5, c);
  EXPECT_EQ(large.length, 60);
}

TEST(Olke, ClassesAboveKStop) {
  Fixture f(1);
  f.list.b.blocks[0].push_back({0, 0, 9, 0});
  try {
    GETLMAX(f.list);
    FAIL() << "no stop";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 1);
  }
}

}  // namespace
}  // namespace torvex
