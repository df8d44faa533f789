// Basis values on grid points against the Gaussians written out, and their screening.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "grid_values_job.hpp"
#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using fixture::AtomInput;

class BasisValues : public testing::OutputTest {
 protected:
  /// The largest relative difference of every block's values from the written-out Gaussians.
  static void expect_reference_values(const std::vector<AtomInput>& atoms, const GridBlockColumns& R,
                                      const fixture::PointColumns& p, int blocks_of_first_atom = -1) {
    for (std::size_t a = 0; a < atoms.size(); ++a)
      for (std::size_t j = 0; j < atoms[a].shells.size(); ++j) {
        if (a == 0 && blocks_of_first_atom >= 0 && static_cast<int>(j) >= blocks_of_first_atom) continue;
        const fixture::ShellSpec& shell = atoms[a].shells[j];
        ASSERT_TRUE(R.has(static_cast<int>(a), static_cast<int>(j))) << a << " " << j;
        const ConstMatrixView block = R.get(static_cast<int>(a), static_cast<int>(j));
        ASSERT_EQ(block.columns(), to_size(shell.type));
        for (int m = 0; m < shell.type; ++m)
          for (std::size_t g = 0; g < p.x.size(); ++g) {
            const double want = fixture::reference_value(atoms[a], shell, m, p.x[g], p.y[g], p.z[g]);
            EXPECT_NEAR(block(g, to_size(m)), want, 1e-13 * std::max(1.0, std::abs(want)))
                << "atom " << a << " block " << j << " component " << m << " point " << g;
          }
      }
  }
};

TEST_F(BasisValues, EveryBlockTypeMatchesItsGaussians) {
  const std::vector<AtomInput> atoms = fixture::three_atoms();
  auto job = fixture::grid_job(atoms);
  const GridBasisSet basis = grid_basis_set(*job, ShellSet::basis);
  for (int npts : {1, 19, 24, 128}) {
    const fixture::PointColumns p = fixture::random_points(npts);
    GridBlockColumns R(basis.blocks_per_atom());
    ZSETRMAT(basis, p.points(), 0.0, R);
    expect_reference_values(atoms, R, p);
  }
}

TEST_F(BasisValues, DerivativeBlocksGetTheirOwnLevel) {
  // The f block of the first atom stands for a derivative block of its d block: the atom's basis
  // reaches l = 2 only, and the monomials must still reach l = 3.
  std::vector<AtomInput> atoms = {
      {{0.2, 0.1, -0.3}, {{1, {1.1}, {1.0}, {}}, {6, {0.9}, {1.0}, {}}, {10, {0.9}, {1.0}, {}}}},
      {{-0.7, 1.2, 0.5}, {{3, {0.7}, {1.0}, {}}}}};
  auto job = fixture::grid_job(atoms);
  job->shell_table.nsbl(1) = 2;
  const fixture::PointColumns p = fixture::random_points(40);
  const GridBasisSet basis = grid_basis_set(*job, ShellSet::basis_and_derivatives);
  EXPECT_EQ(basis.atoms[0].level, 3);
  GridBlockColumns R(basis.blocks_per_atom());
  ZSETRMAT(basis, p.points(), 0.0, R);
  expect_reference_values(atoms, R, p);

  // With the extra-level flag every atom goes one higher.
  job->function_atom_map.extra_level_flag = 1;
  EXPECT_EQ(grid_basis_set(*job, ShellSet::basis).atoms[1].level, 2);
  // A table too small for an atom's level ends the run.
  MonomialTable small(2);
  EXPECT_FATAL(SETRMAT(basis, p.points(), 0.0, small, monomials_to_level(2), R));
}

TEST_F(BasisValues, PrimitivesBelowTheCutoffAreSkippedAndAnEqualEstimatePasses) {
  const std::vector<AtomInput> atoms = {
      {{0.0, 0.3, -0.1}, {{1, {3.0, 0.2}, {0.5, 0.6}, {}}, {6, {8.0}, {1.0}, {}}}}};
  auto job = fixture::grid_job(atoms);
  const GridBasisSet basis = grid_basis_set(*job, ShellSet::basis);
  // Points 2 to 3 bohr away: the tight primitives are far below the loose one.
  fixture::PointColumns p;
  for (int g = 0; g < 24; ++g) {
    const double t = 0.26 * g;
    p.x.push_back(2.0 + 0.04 * g);
    p.y.push_back(std::cos(t));
    p.z.push_back(std::sin(t));
  }
  MonomialTable T(2);
  T.fill(basis.levels, 2, basis.atoms[0].centre, p.points(), MonomialScaling::scaled);
  const SquaredDistances d = GETXYZD(T);
  const std::vector<double> a = GETAMXLA(T);
  const Block& s = basis.atoms[0].shells[0].block;
  const double loose = primitive_estimate({s.exponents[1], s.coefficients[1], 0}, 1, d, a);
  const double tight = primitive_estimate({s.exponents[0], s.coefficients[0], 0}, 1, d, a);
  ASSERT_LT(tight, loose);

  GridBlockColumns R(basis.blocks_per_atom());
  ZSETRMAT(basis, p.points(), loose, R);  // equal passes: the loose primitive alone
  ASSERT_TRUE(R.has(0, 0));
  EXPECT_FALSE(R.has(0, 1));  // every primitive of the d block is below
  for (std::size_t g = 0; g < 24; ++g) {
    const double r2 = d.r2[g];
    EXPECT_NEAR(R.get(0, 0)(g, 0), s.coefficients[1] * std::exp(-s.exponents[1] * r2), 1e-15);
  }
  GridBlockColumns none(basis.blocks_per_atom());
  ZSETRMAT(basis, p.points(), std::nextafter(loose, 1.0), none);
  EXPECT_FALSE(none.has(0, 0));

  // The level maxima sample points 1, 6, 11, 16 of 24 (0-based 0, 5, 10, 15), but all of 19.
  double sampled = 0, every = 0;
  for (int g = 0; g < 24; ++g) {
    if (g % 5 == 0 && g < 20) sampled = std::max(sampled, std::abs(T.column(1)[to_size(g)]));
    every = std::max(every, std::abs(T.column(1)[to_size(g)]));
  }
  ASSERT_LT(sampled, every);
  for (int c = 1; c <= 3; ++c)
    for (int g : {0, 5, 10, 15}) EXPECT_GE(a[1], std::abs(T.column(c)[to_size(g)]));
  EXPECT_LT(a[1], every);
  const fixture::PointColumns first19{std::vector<double>(p.x.begin(), p.x.begin() + 19),
                                      std::vector<double>(p.y.begin(), p.y.begin() + 19),
                                      std::vector<double>(p.z.begin(), p.z.begin() + 19),
                                      {}};
  T.fill(basis.levels, 2, basis.atoms[0].centre, first19.points(), MonomialScaling::scaled);
  double largest19 = 0;
  for (int c = 1; c <= 3; ++c)
    for (int g = 0; g < 19; ++g) largest19 = std::max(largest19, std::abs(T.column(c)[to_size(g)]));
  EXPECT_EQ(GETAMXLA(T)[1], largest19);
}

TEST_F(BasisValues, PlainTablesDerivativesAndTheDenseLayout) {
  const std::vector<AtomInput> atoms = fixture::three_atoms();
  auto job = fixture::grid_job(atoms);
  const GridBasisSet basis = grid_basis_set(*job, ShellSet::basis);
  const fixture::PointColumns p = fixture::random_points(50);
  const GridAtom& atom = basis.atoms[0];
  MonomialTable scaled(5), plain(5);
  scaled.fill(basis.levels, 4, atom.centre, p.points(), MonomialScaling::scaled);
  plain.fill(basis.levels, 5, atom.centre, p.points(), MonomialScaling::plain);
  const SquaredDistances d = GETXYZD(scaled);
  std::array<double, grid_points_per_block> e{};
  const double h = 1e-5;
  for (const GridShell& shell : atom.shells) {
    const Block& b = shell.block;
    const Primitive prim{b.exponents[0], b.coefficients[0], b.is_sp() ? b.p_coefficients[0] : 0.0};
    const auto mi = to_size(b.type);
    std::vector<double> a(128 * mi, 0.0), c(128 * mi, 0.0), v(4 * 128 * mi, 0.0);
    DORMATA(prim, b.type, scaled, d, e, MatrixView(a.data(), 128, mi));
    DORMATB(prim, b.type, plain, basis.levels, d, e, MatrixView(c.data(), 128, mi));
    std::array<MatrixView, 4> blocks{};
    for (std::size_t k = 0; k < 4; ++k) blocks[k] = MatrixView(v.data() + k * 128 * mi, 128, mi);
    DORMATD(prim, b.type, plain, basis.levels, d, e, blocks);
    for (std::size_t m = 0; m < mi; ++m)
      for (std::size_t g = 0; g < 50; ++g) {
        EXPECT_NEAR(c[g + 128 * m], a[g + 128 * m], 1e-13 * std::max(1.0, std::abs(a[g + 128 * m])));
        EXPECT_NEAR(blocks[0](g, m), a[g + 128 * m], 1e-13 * std::max(1.0, std::abs(a[g + 128 * m])));
      }
    // The derivatives by a central difference of the values in each direction.
    for (std::size_t axis = 0; axis < 3; ++axis) {
      std::array<fixture::PointColumns, 2> moved{p, p};
      for (std::size_t g = 0; g < 50; ++g) {
        (axis == 0 ? moved[0].x : axis == 1 ? moved[0].y : moved[0].z)[g] += h;
        (axis == 0 ? moved[1].x : axis == 1 ? moved[1].y : moved[1].z)[g] -= h;
      }
      std::array<std::vector<double>, 2> values{std::vector<double>(128 * mi), std::vector<double>(128 * mi)};
      for (std::size_t s = 0; s < 2; ++s) {
        MonomialTable T(4);
        T.fill(basis.levels, 4, atom.centre, moved[s].points(), MonomialScaling::scaled);
        DORMATA0(prim, b.type, T, GETXYZD(T), e, MatrixView(values[s].data(), 128, mi));
      }
      for (std::size_t m = 0; m < mi; ++m)
        for (std::size_t g = 0; g < 50; ++g) {
          const double fd = (values[0][g + 128 * m] - values[1][g + 128 * m]) / (2 * h);
          EXPECT_NEAR(blocks[axis + 1](g, m), fd, 1e-7 * std::max(1.0, std::abs(fd))) << b.type << " " << m;
        }
    }
  }

  // The dense layout packs the blocks that survive, in order.
  GridBlockColumns R(basis.blocks_per_atom());
  ZSETRMAT(basis, p.points(), 0.0, R);
  const DenseGridValues dense = ZSETRMATX(basis, p.points(), 0.0, 0);
  int column = 0;
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < R.blocks(a); ++j) {
      EXPECT_EQ(dense.first_column[to_size(a)][to_size(j)], column);
      const ConstMatrixView block = std::as_const(R).get(a, j);
      for (std::size_t m = 0; m < block.columns(); ++m)
        for (std::size_t g = 0; g < 50; ++g)
          EXPECT_EQ(dense.values[g + 128 * (to_size(column) + m)], block(g, m));
      column += static_cast<int>(block.columns());
    }
  EXPECT_EQ(dense.columns, column);
  EXPECT_EQ(dense.p_column[0][1], dense.first_column[0][1] + 1);
}

TEST_F(BasisValues, CutoffRadiiAndBlockMaxima) {
  // One s primitive: c exp(-a r^2) >= t out to r = sqrt(ln(c / t) / a).
  const std::vector<AtomInput> atoms = {{{0.0, 0.0, 0.0}, {{1, {0.5}, {1.0}, {}}}},
                                        {{1.0, 1.0, 1.0}, {{1, {0.5}, {1.0}, {}}}},
                                        {{2.0, 0.0, 0.0}, {{1, {2.0}, {1.0}, {}}}}};
  auto job = fixture::grid_job(atoms);
  const GridBasisSet basis = grid_basis_set(*job, ShellSet::basis);
  const double t = 1e-8, c = basis.atoms[0].shells[0].block.coefficients[0];
  const double exact = std::sqrt(std::log(c / t) / 0.5);
  const double radius = FINDRC(basis.atoms[0], basis.levels, t);
  EXPECT_LE(radius, exact);
  EXPECT_GT(radius, exact - 0.03);
  const std::vector<int> elements{8, 8, 1};
  const CutoffRadii radii = SETRCUT(basis, elements, t, 0.0);
  EXPECT_EQ(radii.radius[1], radii.radius[0]);
  EXPECT_LT(radii.radius[2], radii.radius[0]);
  EXPECT_EQ(radii.largest, std::max(12.0, radii.radius[0]));
  EXPECT_EQ(SETRCUT(basis, elements, t, 20.0).largest, 20.0);

  const fixture::PointColumns p = fixture::random_points(30);
  GridBlockColumns R(basis.blocks_per_atom());
  ZSETRMAT(basis, p.points(), 0.0, R);
  block_maxima(R, 30);
  double largest = 0;
  for (std::size_t g = 0; g < 30; ++g) largest = std::max(largest, std::abs(R.get(2, 0)(g, 0)));
  EXPECT_EQ(R.maximum(2, 0), largest);
  R.clear();
  block_maxima(R, 30);
  EXPECT_EQ(R.maximum(2, 0), 0.0);
}

TEST_F(BasisValues, TheFactorsGoOnTheMixedMonomialsAndTheChecksNameTheirTable) {
  auto job = fixture::grid_job(fixture::three_atoms());
  const GridBasisSet basis = grid_basis_set(*job, ShellSet::basis);
  const fixture::PointColumns p = fixture::random_points(30);
  const Point centre = basis.atoms[0].centre;
  MonomialTable T(5);
  T.SETXYZL(basis.levels, 5, centre, p.points());
  std::vector<double> plain(T.view().data(), T.view().data() + 128 * monomials_to_level(5));
  T.ADDRMFAC(basis.levels);
  // The mixed d and f monomials (from the fourth component of their level on) and every monomial
  // from g on carry N(c, l); 1, x, y, z and the pure squares and cubes do not.
  for (int l = 0; l <= 5; ++l)
    for (int c = 0; c < level_components(l); ++c) {
      const bool scaled = l >= 4 || (l >= 2 && c >= 3);
      const double N = scaled ? basis.levels.factor[to_size(l)][to_size(c)] : 1.0;
      const int r = monomials_to_level(l - 1) + c;
      for (std::size_t g = 0; g < 30; ++g)
        EXPECT_EQ(T.column(r)[g], plain[g + 128 * to_size(r)] * N) << l << " " << c;
    }
  // The mixed d factor is not 1 in the job's tables, so the rule above is seen.
  ASSERT_NE(basis.levels.factor[2][3], 1.0);

  MonomialTable small(2);
  const std::string scaled_check =
      fatal_output([&] { small.fill(basis.levels, 3, centre, p.points(), MonomialScaling::scaled); });
  EXPECT_NE(scaled_check.find(" Illegal call to setxyza "), std::string::npos) << scaled_check;
  const std::string plain_check = fatal_output([&] { SETXYZB(small, basis.levels, 3, centre, p.points()); });
  EXPECT_NE(plain_check.find(" Illegal to setxyza"), std::string::npos) << plain_check;
  EXPECT_EQ(plain_check.find("Illegal call to setxyza"), std::string::npos) << plain_check;
}

}  // namespace
}  // namespace torvex
