#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "ecp_fixture.hpp"
#include "integrals/ecp/ecp_matrix.hpp"
#include "integrals/ecp/separable.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using testing::BlockStore;

// An ECP centre whose basis functions equal projector functions of the window [0, 21] (s 2.25,
// p 0.75, d 6.75, normalised as the projectors are), and a neighbour with an s and a p function.
struct Fixture {
  BlockStore store;
  std::vector<std::vector<Block>> blocks{2};
  EcpSystem system;

  Fixture() {
    const double pi32 = std::pow(std::acos(-1.0), 1.5);
    auto norm = [&](double z, double e, double f) {
      return 1 / std::sqrt(pi32 * std::pow(1 / (2 * z), e) * f);
    };
    blocks[0] = {store.make(0, {2.25}, {norm(2.25, 1.5, 1)}), store.make(1, {0.75}, {norm(0.75, 2.5, 0.5)}),
                 store.make(2, {6.75}, {norm(6.75, 3.5, 0.75)})};
    blocks[1] = {store.make(0, {0.9, 0.3}, {0.5, 0.6}), store.make(1, {0.7}, {1.0})};
    int first = 0;
    for (auto& atom : blocks)
      for (auto& b : atom) {
        b.first_function = first;
        first += b.type;
      }
    system.nbf = first;
    system.atoms = {{{0.1, -0.2, 0.15}, blocks[0], 2}, {{1.3, 0.8, -0.9}, blocks[1], 1}};
    system.potentials = {testing::synthetic_potential(3), EcpAtomPotential{}};
    system.component_norm = testing::unit_norms();
    system.separable.atom_kind = {0, 1};
    system.separable.kind_atom = {0, 1};
  }

  std::vector<double> matrix(int mode) const {
    std::vector<double> h(static_cast<std::size_t>(system.nbf) * system.nbf);
    GETECP00(testing::ecp_tables(), system, mode, MatrixView(h.data(), system.nbf, system.nbf));
    return h;
  }
};

TEST(EcpSeparable, ReproducesTheStandardFormOnProjectorFunctions) {
  Fixture f;
  const int n = f.system.nbf, centre_functions = 10;
  const auto standard = f.matrix(0);
  for (int inverse : {1, 2}) {
    f.system.separable.inverse_option = inverse;
    const auto separable = f.matrix(1);
    // xx, yy and zz (functions 4..6) have an s part r^2 exp(-a r^2) outside the projector space;
    // an element of U P (P U P)^-1 P U is exact when one of its functions lies in the space, one
    // of the projection P U P when both do.
    auto in_space = [](int i) { return i < 4 || i > 6; };
    for (int i = 0; i < centre_functions; ++i)
      for (int j = 0; j < centre_functions; ++j)
        if (inverse == 1 ? (in_space(i) || in_space(j)) : (in_space(i) && in_space(j))) {
          EXPECT_NEAR(separable[i + j * n], standard[i + j * n], 1e-8)
              << "IdoInv " << inverse << " " << i << " " << j;
        }
    // Mode 2 keeps the full integrals on the centre's own block, so it equals the standard one.
    const auto own = f.matrix(2);
    for (int i = 0; i < centre_functions; ++i)
      for (int j = 0; j < centre_functions; ++j) EXPECT_NEAR(own[i + j * n], standard[i + j * n], 1e-12);
  }
}

TEST(EcpSeparable, ProjectorBasisAndItsLimits) {
  SeparableSettings s;
  const EcpCentreTerms terms = SETVEFF(testing::synthetic_potential(2), 1);
  const ProjectorBasis basis = GENSEPPOT(s, terms, {0, 0, 0}, 0);
  ASSERT_EQ(basis.shells.exponent.size(), 10u);
  EXPECT_EQ(basis.shells.exponent.front(), 20.25);
  EXPECT_EQ(basis.shells.exponent.back(), 0.027799999341368675);
  // A normalised s projector has unit self-overlap.
  std::vector<double> S(100);
  SINTAB(basis.shells, basis.shells, s.norm_const, testing::unit_norms(), MatrixView(S.data(), 10, 10));
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(S[i + i * 10], 1.0, 1e-14);
  s.window_rule = 3;
  EXPECT_FATAL(GENSEPPOT(s, terms, {0, 0, 0}, 0));
  // SMIXAB refuses a result block too small for the atom pair.
  FunctionSet a{{0, 0, 0}, {0, 1}, {0, 1}, {1.0, 0.5}, {1.0, 1.0}};
  std::vector<double> W(40);
  EXPECT_FATAL(
      SMIXAB(a, 3, basis.shells, 10, s.norm_const, testing::unit_norms(), MatrixView(W.data(), 4, 10)));
  // An atom without shells leaves the result as it was.
  FunctionSet empty;
  W.assign(40, 7.0);
  SMIXAB(empty, 0, basis.shells, 10, s.norm_const, testing::unit_norms(), MatrixView(W.data(), 4, 10));
  EXPECT_EQ(W[0], 7.0);
}

TEST(EcpSeparable, SmallEigenvaluesAreDroppedFromTheInverse) {
  std::vector<double> v{2.0, 5e-8, -3e-7, 4.0};
  const std::vector<std::int32_t> iw{1, 2, 3, -1000};
  VAAINV(4, v, iw);
  EXPECT_EQ(v, (std::vector<double>{0.5, 0.0, -1 / 3e-7, 0.0}));
}

// The library file is read from the working folder: the test writes it in a folder of its own.
class EcpSeparableLibrary : public testing::OutputTest {};

TEST_F(EcpSeparableLibrary, ReadsProjectorShellsFromTheLibraryFile) {
  {
    std::ofstream file("basis.seppot");
    file << "S 1.5\nP 0.7\ns 0.3\n\nd 2.0\n";
  }
  SeparableSettings s;
  const ProjectorBasis basis = RDSEPPOT(s, {0, 0, 0}, 0);
  EXPECT_EQ(basis.shells.exponent, (std::vector<double>{1.5, 0.3}));
  {
    std::ofstream file("basis.seppot");
    file << "s 1.5x\n";
  }
  EXPECT_FATAL(RDSEPPOT(s, {0, 0, 0}, 0));
}

}  // namespace
}  // namespace torvex
