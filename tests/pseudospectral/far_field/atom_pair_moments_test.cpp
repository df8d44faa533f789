#include "pseudospectral/far_field/atom_pair_moments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "support/potential_reference.hpp"
#include "support/random_values.hpp"

namespace torvex {
namespace {

using Vec = std::array<double, 3>;

struct Shell {
  int l;
  int type;
  std::vector<double> exponents, coefficients, p_coefficients;
  Block block() const { return Block{l, type, 0, exponents, coefficients, p_coefficients, {}}; }
};

// Contracted shell pairs on two atoms and on one: the far field of their moments, added through
// the batches, against the exact potential integrals of the same density at 22 bohr, where every
// pair lies in bin 20. The expansion centres are the atoms, at most 0.9 bohr from the pair
// centres, so the order-6 remainder is below (0.9/22)^7 ~ 2e-10 of the potential.
TEST(AtomPairMoments, ShellPairsMatchExactPotential) {
  const std::vector<Vec> atoms{{0.1, -0.2, 0.3}, {0.8, 0.5, -0.2}};
  const Shell sp{1, 4, {2.2, 0.6}, {0.4, 0.7}, {0.5, 0.6}};
  const Shell d{2, 6, {1.4, 0.45}, {0.6, 0.5}, {}};
  const Shell p{1, 3, {0.9}, {1.0}, {}};
  const std::vector<Block> first_blocks{sp.block(), p.block()};
  const std::vector<Block> second_blocks{d.block()};
  const std::vector<double> smallest{0.6, 0.9}, smallest_second{0.45};
  const AtomShells A{0, atoms[0], first_blocks, 2, smallest, {}};
  const AtomShells B{1, atoms[1], second_blocks, 1, smallest_second, {}};

  FarFieldPassSettings settings;
  settings.two_pi = 2 * std::numbers::pi;
  settings.pair_cutoff = 1e-14;
  settings.cart_norm_d = std::sqrt(3.0);
  const MultipoleTerms terms = MULTMAP(6);
  FarFieldMoments moments(terms.count(), 2, 1, 1);
  FarFieldBatches batches(terms, gamma_half_table(std::sqrt(std::numbers::pi) / 2), moments, 1);

  struct Case {
    const AtomShells* i;
    int bi;
    const AtomShells* j;
    int bj;
    const Shell* si;
    const Shell* sj;
  };
  const std::vector<Case> cases{{&A, 0, &B, 0, &sp, &d}, {&A, 1, &A, 0, &p, &sp}};
  std::vector<std::vector<double>> densities;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    densities.push_back(testing::random_values(36, static_cast<unsigned>(c + 3)));
    // The pass's block: the stored rows x columns block through GETDEN, which scales d's mixed
    // components.
    const int rows = cases[c].si->type, columns = cases[c].sj->type;
    std::vector<double> stored;
    for (int nu = 0; nu < columns; ++nu)
      for (int mu = 0; mu < rows; ++mu) stored.push_back(densities[c][to_size(mu + 6 * nu)]);
    const std::array<double, 36> block = GETDEN(stored, rows, columns, settings.cart_norm_d);
    const double dmax = 1.0;
    const auto group = far_field_shell_pair(
        {cases[c].i, cases[c].bi, cases[c].j, cases[c].bj, block, dmax, 1}, settings, atoms, false, batches);
    ASSERT_FALSE(group.centres.empty());
  }
  batches.flush_all();
  ADDBINS(moments, 1);

  // The exact potential of sum D(mu, nu) phi_mu phi_nu, the d block's mixed components scaled by
  // sqrt(3) in the density, as the pass does.
  const auto exact = [&](const Vec& X) {
    double total = 0;
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const Shell& s1 = *cases[c].si;
      const Shell& s2 = *cases[c].sj;
      const auto k1 = far_field_kind(s1.block()), k2 = far_field_kind(s2.block());
      const auto comps1 = kind_components(k1), comps2 = kind_components(k2);
      for (std::size_t nu = 0; nu < comps2.size(); ++nu)
        for (std::size_t mu = 0; mu < comps1.size(); ++mu) {
          double w = densities[c][mu + 6 * nu];
          if (k1 == 3 && mu >= 3) w *= settings.cart_norm_d;
          if (k2 == 3 && nu >= 3) w *= settings.cart_norm_d;
          for (std::size_t a = 0; a < s1.exponents.size(); ++a)
            for (std::size_t b = 0; b < s2.exponents.size(); ++b) {
              const double ca = k1 == 4 && mu == 0 ? s1.coefficients[a]
                                                   : (k1 == 4 ? s1.p_coefficients[a] : s1.coefficients[a]);
              const double cb = k2 == 4 && nu == 0 ? s2.coefficients[b]
                                                   : (k2 == 4 ? s2.p_coefficients[b] : s2.coefficients[b]);
              total += w * ca * cb *
                       reference::nuclear_attraction(comps1[mu], s1.exponents[a], cases[c].i->centre,
                                                     comps2[nu], s2.exponents[b], cases[c].j->centre, X,
                                                     reference::boys_exact);
            }
        }
    }
    return total;
  };

  const auto v = testing::random_values(24, 5);
  std::vector<double> x, y, z;
  for (std::size_t k = 0; k < 8; ++k) {
    const double n = std::hypot(v[3 * k], v[3 * k + 1], v[3 * k + 2]);
    x.push_back(0.45 + 22 * v[3 * k] / n);
    y.push_back(0.15 + 22 * v[3 * k + 1] / n);
    z.push_back(0.05 + 22 * v[3 * k + 2] / n);
  }
  const std::vector<int> max_degree{4, 4};
  BlockPotential potential(1, 2, 1);
  std::vector<double> cutoffs(2);
  DRVMPL({&terms, max_degree, 0.0, 0}, moments, atoms, {x, y, z}, cutoffs, potential);
  for (std::size_t k = 0; k < x.size(); ++k) {
    const int point = static_cast<int>(k);
    const double far = potential.pot(point, 1, 1) + potential.pot1(point, 1, 1) + potential.pot1(point, 2, 1);
    const double reference = exact({x[k], y[k], z[k]});
    EXPECT_NEAR(far, reference, 1e-8 * std::abs(reference)) << k;
  }
  EXPECT_EQ(cutoffs[0], 20.0);
}

// RCUT against hand values of max(r1, r2), r1 = d + sqrt(ln(m / tau) / p) for m > tau and r2 =
// 2d (m / (tau (2d)^nsum))^(1/L) for d >= 1e-10: a whole density weighs m by the block's density
// maximum, an update does not.
TEST(AtomPairMoments, CutoffRadii) {
  struct Case {
    double d;
    int nsum, L;
    double p, magnitude, dmax;
    bool scale;
    double radius;
  };
  const Case cases[] = {
      {2.0, 3, 6, 0.8, 0.5, 0.1, true, 17.81797432810302},    // r2, m = 0.05
      {2.0, 3, 6, 0.8, 0.5, 0.1, false, 26.15320966929845},   // r2, m = 0.5
      {0.0, 3, 6, 0.8, 0.5, 0.1, true, 4.0500560745683245},   // the centre on the pair: r1 only
      {0.5, 1, 6, 0.8, 5e-7, 0.1, true, 0.8908987164051512},  // m below tau: r2 only
      {6.0, 5, 4, 0.3, 0.2, 0.1, true, 12.378629067400006},   // r1
  };
  for (const Case& c : cases) {
    const double r = RCUT({1.0000000116860974e-7, c.d, c.nsum, c.L, c.p, c.magnitude, c.dmax, c.scale});
    EXPECT_NEAR(r, c.radius, 1e-13 * c.radius) << c.d << " " << c.scale;
  }
}

class DensityBlocks : public testing::OutputTest {};

// GETDEN places the stored block by columns into the 6 x 6 block and scales the xy, xz, yz rows of
// a first d shell and columns of a second; GETDENO gives zeros; a shell beyond d stops the run.
TEST_F(DensityBlocks, StoredBlocksWithTheDScaling) {
  const double norm = std::sqrt(3.0);
  for (const auto& [rows, columns] : {std::pair{6, 3}, std::pair{4, 6}, std::pair{6, 6}, std::pair{1, 1}}) {
    std::vector<double> stored;
    for (int e = 0; e < rows * columns; ++e) stored.push_back(1.0 + e);
    const std::array<double, 36> block = GETDEN(stored, rows, columns, norm);
    for (int c = 0; c < 6; ++c)
      for (int r = 0; r < 6; ++r) {
        double want = r < rows && c < columns ? 1.0 + r + rows * c : 0.0;
        if (rows == 6 && r >= 3) want *= norm;
        if (columns == 6 && c >= 3) want *= norm;
        EXPECT_EQ(block[to_size(r + 6 * c)], want)
            << rows << " x " << columns << " (" << r << ", " << c << ")";
      }
    EXPECT_EQ(GETDENO(rows, columns), (std::array<double, 36>{}));
  }
  const std::vector<double> f_block(60, 1.0);
  EXPECT_NE(fatal_output([&] { GETDEN(f_block, 10, 6, norm); }).find("Change rho to 10 "), std::string::npos);
  EXPECT_NE(fatal_output([&] { GETDENO(3, 10); }).find("Change rho to 10 "), std::string::npos);
}

}  // namespace
}  // namespace torvex
