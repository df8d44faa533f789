// The gradient contraction of the new path's derivative batches: each Coulomb request's pair block
// against the contracted derivative integrals, unscaled, at the atom of the differentiated shell.

#include "two_electron/new_aabc/coulomb_gradient.hpp"

#include <gtest/gtest.h>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/three_centre/derivative_fixture.hpp"

namespace torvex {
namespace {

using namespace testing;
using CoulombGradient = OutputTest;

// Two atoms: s and p on atom 0, s and p on atom 1.
ClassMolecule two_atoms() {
  ClassMolecule m;
  m.centres = {{0.2, -0.1, 0.3}, {1.3, 0.7, -0.4}};
  m.kinds = {0, 1};
  for (int atom : {0, 1}) {
    m.basis.add(atom, 0, {1.2}, {1.0});
    m.basis.add(atom, 1, {0.8}, {1.0});
  }
  return m;
}

TEST_F(CoulombGradient, RequestBlockAgainstTheIntegralsAtTheShellsAtom) {
  const ClassMolecule m = two_atoms();
  const int n = m.basis.functions();  // 0: s0, 1-3: p0, 4: s1, 5-7: p1
  const std::vector<double> Y = symmetric_density(n, 81u);
  struct Case {
    const char* name;
    int pair_type, which, first_function, second_function, part;
    bool fully_analytic;
    int atom;  // 0-based atom that takes the gradient; -1 none
  };
  const std::vector<Case> cases{
      {"pp on one atom, which 1", 2, 1, 1, 1, 2, false, 0},
      {"ps across, the second shell's atom", 1, 2, 5, 0, 3, false, 0},
      {"ps across, the first shell's atom", 1, 1, 5, 0, 3, false, 1},
      {"ss, exchange part only", 0, 1, 4, 0, 1, false, -1},
      {"ss, exchange part only, fully analytic", 0, 1, 4, 0, 1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DerivativeCall call(m, symmetric_density(n, 82u), Y, {4, 2, 0});
    call.assembly.context.fully_analytic = c.fully_analytic;
    const auto [la, lb] = pair_angular[static_cast<std::size_t>(c.pair_type)];
    const int mb = cartesian_count(la), mc = cartesian_count(lb);
    const int N = 2;
    std::vector<double> DI(static_cast<std::size_t>(N * 3 * mc * mb));
    for (std::size_t e = 0; e < DI.size(); ++e) DI[e] = 0.1 + 0.37 * static_cast<double>(e % 11);
    const std::vector<std::int32_t> first(N, c.first_function), second(N, c.second_function);
    GradientParts parts;
    GRAABCNZ({N, c.pair_type, c.which, first, second, DI}, c.part, call.assembly.context, parts);
    std::array<double, 3> want{};
    for (int p = 0; p < N; ++p)
      for (int k = 0; k < mb; ++k)
        for (int j = 0; j < mc; ++j)
          for (int x = 0; x < 3; ++x)
            want[static_cast<std::size_t>(x)] +=
                Y[static_cast<std::size_t>(c.second_function + j + n * (c.first_function + k))] *
                DI[static_cast<std::size_t>(p + N * (x + 3 * (j + mc * k)))];
    // Only the one Coulomb request adds (the exchange one is passed over), into the Coulomb part.
    const Gradient& got = parts[GradientParts::class_part(1, false)];
    for (int a = 0; a < 2; ++a)
      for (int x = 0; x < 3; ++x)
        EXPECT_NEAR(got(a, x), a == c.atom ? want[static_cast<std::size_t>(x)] : 0.0, 1e-14) << a << " " << x;
    for (double v : parts[GradientParts::class_part(1, true)].values) EXPECT_EQ(v, 0.0);
  }
}

// Requests J, K, J: the K request between the two is passed over and each J request adds its own
// term. The second J request holds three times the first's density, so the sum is four times it.
TEST_F(CoulombGradient, EveryCoulombRequestAddsItsOwnTerm) {
  const ClassMolecule m = two_atoms();
  const int n = m.basis.functions();
  DerivativeCall call(m, symmetric_density(n, 85u), symmetric_density(n, 86u), {4, 2, 0});
  ClassAssembly& a = call.assembly;
  a.requests = {{jkty_density_matrix, JkKind::coulomb, 1001, 0, 0},
                {jkty_density_matrix, JkKind::exchange, 1002, 0, 0},
                {jkty_density_matrix, JkKind::coulomb, 1003, 0, 0}};
  for (std::vector<double>* slabs : {&a.strip_results, &a.atom_results}) {
    const std::size_t slab = slabs->size() / 2;
    slabs->resize(3 * slab);
    for (std::size_t e = 0; e < slab; ++e) (*slabs)[2 * slab + e] = 3 * (*slabs)[e];
  }
  a.context.requests = a.requests;
  a.context.strip_results = a.strip_results;
  a.context.atom_block_results = a.atom_results;
  // A ps pair across the atoms (p on atom 1, s on atom 0) and a pp pair on atom 0, which reads
  // the atom blocks.
  for (const auto& [pair_type, first_function, second_function] :
       {std::array<int, 3>{1, 5, 0}, std::array<int, 3>{2, 1, 1}}) {
    const int N = 3, mb = 3, mc = pair_type == 2 ? 3 : 1;
    std::vector<double> DI(static_cast<std::size_t>(N * 3 * mc * mb));
    for (std::size_t e = 0; e < DI.size(); ++e) DI[e] = 0.3 - 0.11 * static_cast<double>(e % 7);
    const std::vector<std::int32_t> first(N, first_function), second(N, second_function);
    const CoulombDerivativeBatch batch{N, pair_type, 1, first, second, DI};
    GradientParts once, all;
    a.context.requests = std::span(a.requests).first(1);
    GRAABCNZ(batch, 2, a.context, once);
    a.context.requests = a.requests;
    GRAABCNZ(batch, 2, a.context, all);
    const Gradient& one = once[GradientParts::class_part(1, false)];
    const Gradient& sum = all[GradientParts::class_part(1, false)];
    const int atom = first_function < 4 ? 0 : 1;
    for (int x = 0; x < 3; ++x) {
      ASSERT_NE(one(atom, x), 0.0);
      EXPECT_NEAR(sum(atom, x), 4 * one(atom, x), 1e-13 * std::abs(one(atom, x))) << pair_type << " " << x;
    }
  }
}

// GOUTN adds each row, unscaled, to the row of its function's atom; rows of one atom accumulate.
TEST(CoulombGradientRows, RowsGoToTheirFunctionsAtoms) {
  const std::vector<std::int32_t> function_atom{1, 1, 2, 3};  // functions 0..3 on atoms 1, 1, 2, 3
  const std::vector<std::int32_t> first{1, 3, 0, 2};
  std::vector<double> g(12);
  for (std::size_t e = 0; e < g.size(); ++e) g[e] = 1.0 + static_cast<double>(e);
  Gradient target;
  target(2, 1) = 0.5;
  GOUTN(first, function_atom, ConstMatrixView(g.data(), 4, 3), target);
  for (int x = 0; x < 3; ++x) {
    const auto G = [&](int row) { return g[static_cast<std::size_t>(row + 4 * x)]; };
    EXPECT_EQ(target(0, x), G(0) + G(2));
    EXPECT_EQ(target(1, x), G(3));
    EXPECT_EQ(target(2, x), G(1) + (x == 1 ? 0.5 : 0.0));
    EXPECT_EQ(target(3, x), 0.0);
  }
}

TEST_F(CoulombGradient, BatchesBeyond128Stop) {
  const ClassMolecule m = two_atoms();
  const int n = m.basis.functions();
  DerivativeCall call(m, symmetric_density(n, 83u), symmetric_density(n, 84u), {4, 2, 0});
  GradientParts parts;
  for (const int rows : {128, 129}) {
    const std::vector<double> DI(static_cast<std::size_t>(3 * rows), 1.0);
    const std::vector<std::int32_t> first(static_cast<std::size_t>(rows), 4),
        second(static_cast<std::size_t>(rows), 0);
    const CoulombDerivativeBatch batch{rows, 0, 1, first, second, DI};
    if (rows == 128) {
      GRAABCNZ(batch, 3, call.assembly.context, parts);
      EXPECT_NE(parts[GradientParts::class_part(1, false)](1, 0), 0.0);
    } else {
      EXPECT_FATAL(GRAABCNZ(batch, 3, call.assembly.context, parts));
      const std::string text = printed();
      EXPECT_NE(text.find(" batch too big graabc: "), std::string::npos) << text;
      EXPECT_NE(text.find("129"), std::string::npos) << text;
    }
  }
  // A pair beyond dd (fd: 60 components) does not fit the gathered density.
  const std::vector<double> DI(3 * 60, 1.0);
  const std::vector<std::int32_t> first(1, 1), second(1, 1);
  EXPECT_FATAL(GRAABCNZ({1, 8, 1, first, second, DI}, 3, call.assembly.context, parts));
  EXPECT_NE(printed().find(" shells beyond d in the derivative integrals: pair type "), std::string::npos);
}

}  // namespace
}  // namespace torvex
