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
}

}  // namespace
}  // namespace torvex
