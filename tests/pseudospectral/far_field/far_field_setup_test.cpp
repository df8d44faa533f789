/*
 * Checks the far-field pass from end to end, and the setup that reads its options from a job. The
 * fixture gives two atoms two shells each and random densities for their pairs. ATPAIR turns these
 * into moments and file records, ADDBINS follows, and DRVMPL evaluates the potential at distant
 * points, where it must match the direct sum over primitive integrals in exact(). Both sides of
 * that comparison read the same stored pairs, shells and normalisation factor, so a change to the
 * fixture's data moves them together.
 */
#include "pseudospectral/far_field/far_field_setup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "records/units.hpp"
#include "support/output_capture.hpp"
#include "support/potential_reference.hpp"
#include "support/random_values.hpp"

namespace torvex {
namespace {

using Vec = std::array<double, 3>;

// The type doubles as the number of components: 1 for s, 3 for p, 4 for s and p on shared
// exponents, 6 for d. Only a type 4 shell needs p_coefficients.
struct Shell {
  int l;
  int type;
  std::vector<double> exponents, coefficients, p_coefficients;
  Block block() const { return Block{l, type, 0, exponents, coefficients, p_coefficients, {}}; }
};

class FarFieldPass : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    open_unit(multipole_cutoff_unit, {"", FileForm::unformatted});
    for (std::size_t a = 0; a < 2; ++a) {
      blocks_[a] = {shells_[a][0].block(), shells_[a][1].block()};
      // Taking back() as the smallest exponent relies on shells_ listing exponents in descending
      // order, as in {3.1, 0.7}, which gives 0.7.
      smallest_[a] = {shells_[a][0].exponents.back(), shells_[a][1].exponents.back()};
      atoms_.push_back(AtomShells{static_cast<int>(a), centres_[a], blocks_[a], 2, smallest_[a], {}});
    }
    // Every block pair of every atom pair stored, random values.
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= i; ++j) {
        PairDensity pair{i, j, 2, 2, std::vector<std::int32_t>(4, 0), {}};
        for (int c = 1; c <= 2; ++c)
          for (int b = 1; b <= 2; ++b) {
            const int size = shell(i, b).type * shell(j, c).type;
            // Offsets count from 1, so each block starts one past the values stored so far. For
            // atoms (2, 1) the block sizes 4, 12, 6 and 18 give the offsets 1, 5, 17 and 23.
            pair.at(b, c) = static_cast<std::int32_t>(pair.values.size() + 1);
            const auto v = testing::random_values(static_cast<std::size_t>(size),
                                                  static_cast<unsigned>(10 * i + j + b * c));
            pair.values.insert(pair.values.end(), v.begin(), v.end());
          }
        pairs_.push_back(pair);
      }
    settings_.two_pi = 2 * std::numbers::pi;
    settings_.pair_cutoff = 1e-14;
    settings_.cart_norm_d = std::sqrt(3.0);
  }
  const Shell& shell(int atom, int b) const {
    return shells_[static_cast<std::size_t>(atom - 1)][static_cast<std::size_t>(b - 1)];
  }
  // Packed lower triangle in the order SetUp pushes the pairs: (1,1), (2,1) and (2,2) are at 0, 1
  // and 2. Callers must keep j <= i.
  const PairDensity& pair(int i, int j) const {
    return pairs_[static_cast<std::size_t>(i * (i - 1) / 2 + j - 1)];
  }

  // The density callback captures this fixture, so the input must not outlive it. Every block pair
  // reports a largest density of 1.0, whatever its random values are.
  FarFieldPassInput input(std::function<bool(int, int)> excluded) const {
    FarFieldPassInput in;
    in.atoms = atoms_;
    in.current_class = -1;
    in.excluded = std::move(excluded);
    in.density = [this](int i, int j) {
      return FarFieldPairDensity{pair(i, j), BlockDensityMax{2, std::vector<double>(4, 1.0)}};
    };
    return in;
  }

  // The exact potential at X of the stored blocks that the pass visits (sj <= si on one atom).
  double exact(const Vec& X, bool with_two_atoms) const {
    double total = 0;
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= i; ++j) {
        if (i != j && !with_two_atoms) continue;
        for (int si = 1; si <= 2; ++si)
          for (int sj = 1; sj <= (i == j ? si : 2); ++sj) {
            const Shell& s1 = shell(i, si);
            const Shell& s2 = shell(j, sj);
            const int k1 = far_field_kind(s1.block()), k2 = far_field_kind(s2.block());
            const auto c1 = kind_components(k1), c2 = kind_components(k2);
            const auto stored = pair(i, j).block(si, sj, s1.type * s2.type);
            for (std::size_t nu = 0; nu < c2.size(); ++nu)
              for (std::size_t mu = 0; mu < c1.size(); ++mu) {
                // Within a stored block the component of the first shell runs fastest.
                double w = stored[mu + c1.size() * nu];
                // The last three of the six d components carry the extra factor sqrt(3). It is
                // applied once per side, so a d-d element with both indices at 3 or above is
                // scaled by 3.
                if (k1 == 3 && mu >= 3) w *= settings_.cart_norm_d;
                if (k2 == 3 && nu >= 3) w *= settings_.cart_norm_d;
                for (std::size_t a = 0; a < s1.exponents.size(); ++a)
                  for (std::size_t b = 0; b < s2.exponents.size(); ++b) {
                    // In a combined s and p shell component 0 is the s function, with its own
                    // coefficients; the other three take the p coefficients.
                    const double ca = k1 == 4 && mu > 0 ? s1.p_coefficients[a] : s1.coefficients[a];
                    const double cb = k2 == 4 && nu > 0 ? s2.p_coefficients[b] : s2.coefficients[b];
                    total += w * ca * cb *
                             reference::nuclear_attraction(
                                 c1[mu], s1.exponents[a], centres_[static_cast<std::size_t>(i - 1)], c2[nu],
                                 s2.exponents[b], centres_[static_cast<std::size_t>(j - 1)], X,
                                 reference::boys_exact);
                  }
              }
          }
      }
    return total;
  }

  std::array<Vec, 2> centres_{{{0.1, -0.2, 0.3}, {0.9, 0.6, -0.4}}};
  std::array<std::array<Shell, 2>, 2> shells_{
      {{{{1, 4, {3.1, 0.7}, {0.4, 0.7}, {0.5, 0.6}}, {2, 6, {1.2, 0.4}, {0.6, 0.5}, {}}}},
       {{{0, 1, {2.0, 0.5}, {0.5, 0.6}, {}}, {1, 3, {0.8}, {1.0}, {}}}}}};
  std::array<std::vector<Block>, 2> blocks_;
  std::array<std::vector<double>, 2> smallest_;
  std::vector<AtomShells> atoms_;
  std::vector<PairDensity> pairs_;
  FarFieldPassSettings settings_;
};

// The whole pass: the far field beyond every radius equals the exact potential of the density it
// read; the file holds one group per shell pair of the layout; an excluded pair adds nothing.
TEST_F(FarFieldPass, MomentsAndRecordsOfAllAtomPairs) {
  for (const bool exclude_pair : {false, true}) {
    const MultipoleTerms terms = MULTMAP(6);
    FarFieldMoments moments(terms.count(), 2, 1, 1);
    const auto excluded = [exclude_pair](int i, int j) { return exclude_pair && i != j; };
    const FarFieldPassResult result = ATPAIR(input(excluded), settings_, terms,
                                             gamma_half_table(std::sqrt(std::numbers::pi) / 2), moments, 1);
    // Each atom alone gives three block pairs, (1,1), (2,1) and (2,2), which makes 6. The pair of
    // different atoms adds all 2 x 2 = 4, which makes 10.
    EXPECT_EQ(result.layout.pairs.size(), exclude_pair ? 6u : 10u);
    ADDBINS(moments, 1);

    const CutoffLists lists = RCUTMEM(result.layout);
    EXPECT_EQ(static_cast<int>(lists.centres.size()), result.entries);

    const auto v = testing::random_values(18, 9);
    std::vector<double> x, y, z;
    // Six random directions, each scaled to 23 bohr from (0.5, 0.2, 0). That point is less than
    // 0.7 bohr from either atom, so every evaluation point stays more than 22 bohr away from both.
    for (std::size_t k = 0; k < 6; ++k) {
      const double n = std::hypot(v[3 * k], v[3 * k + 1], v[3 * k + 2]);
      x.push_back(0.5 + 23 * v[3 * k] / n);
      y.push_back(0.2 + 23 * v[3 * k + 1] / n);
      z.push_back(23 * v[3 * k + 2] / n);
    }
    // Two d functions on one atom multiply to degree 4, which atom 1 needs. Atom 2, with s and p
    // alone, would need no more than 2.
    const std::vector<int> max_degree{4, 4};
    BlockPotential potential(1, 2, 1);
    std::vector<double> cutoffs(2);
    std::vector<Vec> centres(centres_.begin(), centres_.end());
    // With a threshold of 0.0 no term that contributes is dropped, so the comparison measures the
    // expansion itself and not the screening.
    DRVMPL({&terms, max_degree, 0.0, 0}, moments, centres, {x, y, z}, cutoffs, potential);
    // Shifts of at most 0.9 bohr at 23 bohr: the order-7 remainder is below 1e-9 of the potential.
    for (std::size_t k = 0; k < x.size(); ++k) {
      const int p = static_cast<int>(k);
      // The two-centre part and the one-centre part of each atom are kept apart; only their sum is
      // comparable with exact().
      const double far = potential.pot(p, 1, 1) + potential.pot1(p, 1, 1) + potential.pot1(p, 2, 1);
      const double reference = exact({x[k], y[k], z[k]}, !exclude_pair);
      EXPECT_NEAR(far, reference, 1e-8 * std::abs(reference)) << k;
    }
  }
}

class FarFieldOptions : public testing::OutputTest {};

// Zero options select order 6 and the single-precision thresholds; maxdeg follows each atom's
// highest l + 1; the job's sqrt(pi)/2 starts the Gamma table.
TEST_F(FarFieldOptions, SetUpReadsTheJob) {
  JobState& job = *job_;
  job.sizes.natoms = 3;
  job.sizes.density_count = 2;
  job.math_constants.pi = std::numbers::pi;
  job.math_constants.boys_far_factor = std::sqrt(std::numbers::pi) / 2;
  // The stored level is the highest l plus 1, so the three atoms reach s, p and d.
  for (std::size_t a = 1; a <= 3; ++a) job.function_atom_map.atom_top_level(a) = static_cast<std::int32_t>(a);
  FarFieldSetup setup = far_field_setup(job, 2, 0, job.sizes.density_count);
  // The powers of x, y and z plus twice the inverse-square power stay within the order. Order 6
  // gives 84 + 35 + 10 + 1 = 130 terms; order 2, used further down, gives 10 + 1 = 11.
  EXPECT_EQ(setup.terms.count(), 130);
  // This is 1e-7 rounded to single precision and widened again, and the next value is 1e-9 treated
  // likewise. The comparison is exact, so the plain double literals would not match.
  EXPECT_EQ(setup.settings.radius_threshold, 1.0000000116860974e-7);
  EXPECT_EQ(setup.term_threshold, 9.999999717180685e-10);
  EXPECT_FALSE(setup.settings.one_centre_with_two);
  // Twice the highest l for the p and d atoms, but 1 rather than 0 for the atom with s alone.
  EXPECT_EQ(setup.one_centre_degree, (std::vector<int>{1, 2, 4}));
  // Entry n is Gamma(n + 1/2) / 2, so entry 1 is half the starting value sqrt(pi)/2.
  EXPECT_DOUBLE_EQ(setup.gamma_half[1], std::sqrt(std::numbers::pi) / 4);
  EXPECT_EQ(setup.moments.densities(), 2);
  EXPECT_EQ(setup.moments.classes(), 2);
  EXPECT_TRUE(setup.settings.scale_by_density);  // whole densities weigh the radii

  job.int_options(static_cast<std::size_t>(IntOption::far_field_order)) = 2;
  job.int_options(static_cast<std::size_t>(IntOption::far_field_one_centre_with_two)) = 466;
  job.real_options(static_cast<std::size_t>(RealOption::far_field_radius_threshold)) = 1e-5;
  setup = far_field_setup(job, 1, 1, job.sizes.density_count);
  EXPECT_EQ(setup.terms.count(), 11);
  // A threshold given in the job arrives unrounded, unlike the single-precision default above.
  EXPECT_EQ(setup.settings.radius_threshold, 1e-5);
  EXPECT_TRUE(setup.settings.one_centre_with_two);
  EXPECT_FALSE(setup.settings.scale_by_density);  // an update does not
}

}  // namespace
}  // namespace torvex
