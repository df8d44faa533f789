// The job-level two-electron gradient of two densities against finite differences of the
// stand-in's own exact integrals, in the job's component order (d shells reordered on the way).

#include "two_electron/driver/analytic_gradient.hpp"

#include <gtest/gtest.h>

#include "standin/lmp2_builders.hpp"
#include "support/derivative_basis_fixture.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/driver/driver_fixture.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex {
namespace {

using namespace testing;
using AnalyticGradient = DriverTest;

// Gives the first `count` of three fixed atoms, so `count` runs from 1 to 3; a larger one would
// make the resize append atoms without these shells. The second atom has no sp or d shell, which
// makes the atoms unequal.
std::vector<fixture::AtomInput> atoms(int count) {
  const fixture::ShellSpec s{1, {3.1, 0.52}, {0.45, 0.65}, {}};
  const fixture::ShellSpec sp{4, {1.2, 0.31}, {0.4, 0.7}, {0.55, 0.6}};
  const fixture::ShellSpec d{6, {0.85}, {1.0}, {}};
  const fixture::ShellSpec p{3, {0.9}, {1.0}, {}};
  std::vector<fixture::AtomInput> all{
      {{0.23, -0.17, 0.11}, {s, sp, d}}, {{1.47, 0.69, -0.38}, {s, p}}, {{-0.81, 1.29, 0.74}, {s, sp, d}}};
  all.resize(static_cast<std::size_t>(count));
  return all;
}

// Builds a job from the request and fills in by hand the kinds, atomic numbers and distances the
// gradient calls rely on. Job tables count atoms from 1, the request from 0, hence the a - 1
// below.
std::unique_ptr<JobState> job_of(const std::vector<fixture::AtomInput>& request) {
  auto job = fixture::make_basis_job(request);
  const int n = static_cast<int>(request.size());
  for (int a = 1; a <= n; ++a) {
    // Each atom is a kind of its own, even where two atoms carry the same shells, so kind and atom
    // number coincide.
    job->basis_primitives.atom_kind(to_size(a)) = a;
    job->atom_geometry.atomic_number(to_size(a)) = a == 2 ? 1 : 8;
    for (int b = 1; b <= n; ++b) {
      double r2 = 0;
      for (std::size_t x = 0; x < 3; ++x) {
        const double d = request[to_size(a - 1)].position[x] - request[to_size(b - 1)].position[x];
        r2 += d * d;
      }
      // The whole square is filled, diagonal included (distance 0). For atoms 1 and 2 the
      // differences are 1.24, 0.86 and -0.49, so r2 = 2.517 and the distance is 1.587.
      job->atom_pair_table.atom_distances(to_size(a), to_size(b)) = std::sqrt(r2);
    }
  }
  // Every pair near: distance mode with a cut-off beyond the molecule.
  job->int_options[IntOption::near_pair_distance_mode] = -1;
  // The largest distance among the three atoms is about 2.61, between the second and the third, so
  // a cut-off of 100 leaves no pair out.
  job->keycut_settings[KeycutSetting::near_pair_threshold] = 100.0;
  return job;
}

// Keeps the order of the request, since the rows of the gradients are compared atom by atom.
std::vector<std::array<double, 3>> centres_of(const std::vector<fixture::AtomInput>& request) {
  std::vector<std::array<double, 3>> out;
  out.reserve(request.size());
  for (const fixture::AtomInput& a : request) out.push_back(a.position);
  return out;
}

// Compares Coulomb and exchange apart, each against a tolerance scaled by its own largest
// reference element, so that a larger part cannot hide an error in a smaller one.
void expect_same(const TwoElectronGradient& got, const TwoElectronGradient& want, int atoms,
                 double tolerance) {
  for (const auto& [g, w, what] : {std::tuple{&got.coulomb, &want.coulomb, "coulomb"},
                                   std::tuple{&got.exchange, &want.exchange, "exchange"}}) {
    double largest = 0;
    for (int a = 0; a < atoms; ++a)
      for (int x = 0; x < 3; ++x) largest = std::max(largest, std::abs((*w)(a, x)));
    // A vanishing reference would shrink the tolerance to nothing and make agreement meaningless.
    // The ASSERT leaves only this helper: the calling test is marked failed but runs on.
    ASSERT_GT(largest, 1e-3) << what;
    for (int a = 0; a < atoms; ++a)
      for (int x = 0; x < 3; ++x)
        EXPECT_NEAR((*g)(a, x), (*w)(a, x), tolerance * largest)
            << what << " atom " << a << " direction " << x;
  }
}

// Three atoms are the fewest that give quartets with three different centres. The two densities
// come from different seeds, so a mix-up of their roles can show.
TEST_F(AnalyticGradient, ExactGradientOfAJobAgainstFiniteDifferences) {
  const std::vector<fixture::AtomInput> request = atoms(3);
  const auto job = job_of(request);
  const int n = job->sizes.nbf;
  const std::vector<double> A = symmetric_density(n, 71), B = symmetric_density(n, 72);
  const ConstMatrixView a(A.data(), to_size(n), to_size(n)), b(B.data(), to_size(n), to_size(n));
  const TwoElectronGradient got = exact_two_electron_gradient(*job, a, b);
  const std::vector<std::array<double, 3>> centres = centres_of(request);
  const TwoElectronGradient want =
      standin::exact_two_electron_gradient(standin::basis_of_job(*job), centres, a, b);
  // The differences are good to about 1e-10 of the largest element; the Boys table to 1e-12.
  expect_same(got, want, 3, 1e-8);
}

// One pass that takes both orders adds to every class part what two passes with the roles of the
// matrices exchanged add: aabb, aabc and the pairs on two atom pairs, s, p (from sp) and d shells.
TEST_F(AnalyticGradient, BothOrdersInOnePassAreTheTwoPasses) {
  // The fourth field of the matrices asks for both orders at once. `apart` is passed to two calls
  // and collects their sum, so it must not be reset between them.
  const auto job = job_of(atoms(3));
  const int n = job->sizes.nbf;
  const std::vector<double> A = symmetric_density(n, 75), B = symmetric_density(n, 76);
  const ConstMatrixView a(A.data(), to_size(n), to_size(n)), b(B.data(), to_size(n), to_size(n));
  GradientParts both, apart;
  exact_gradient_parts(*job, {a, b, b, true}, both);
  exact_gradient_parts(*job, {a, b, b}, apart);
  exact_gradient_parts(*job, {b, a, a}, apart);
  // The parts are compared one by one, not as a total, since a contribution booked under the wrong
  // class would cancel in a sum. Each part must also be clearly non-zero, or its comparison would
  // prove nothing.
  for (std::size_t p = 0; p < GradientParts::class_parts; ++p) {
    double largest = 0;
    for (double v : apart.parts[p].values) largest = std::max(largest, std::abs(v));
    ASSERT_GT(largest, 1e-3) << "part " << p + 1;
    for (std::size_t e = 0; e < apart.parts[p].values.size(); ++e)
      EXPECT_NEAR(both.parts[p].values[e], apart.parts[p].values[e], 1e-13 * largest)
          << "part " << p + 1 << " element " << e;
  }
}

using AnalyticGradientStop = OutputTest;

// The second and third matrices differ here (a and b) while both orders are asked for, the
// combination that must stop with a message. The passing case above gives b twice.
TEST_F(AnalyticGradientStop, TheCorrectionGradientTakesBothOrdersWithOneRequestMatrix) {
  const auto job = job_of(atoms(2));
  const int n = job->sizes.nbf;
  const std::vector<double> A = symmetric_density(n, 77), B = symmetric_density(n, 78);
  const ConstMatrixView a(A.data(), to_size(n), to_size(n)), b(B.data(), to_size(n), to_size(n));
  GradientParts parts;
  EXPECT_FATAL(correction_gradient_parts(*job, {5, 2, 0}, {a, a, b, true}, parts));
  EXPECT_NE(printed().find(" the correction gradient takes both orders only with one request matrix."),
            std::string::npos);
}

TEST_F(AnalyticGradient, CorrectionGradient) {
  // No level: nothing. A diatomic at (5, 2) with its pair near: every quartet, the exact gradient.
  const std::vector<fixture::AtomInput> request = atoms(2);
  const auto job = job_of(request);
  const int n = job->sizes.nbf;
  const std::vector<double> A = symmetric_density(n, 73), B = symmetric_density(n, 74);
  const ConstMatrixView a(A.data(), to_size(n), to_size(n)), b(B.data(), to_size(n), to_size(n));
  const TwoElectronGradient none = analytic_correction_gradient(*job, {0, 0, 0}, a, b);
  for (int x = 0; x < 3; ++x)
    for (int at = 0; at < 2; ++at) {
      EXPECT_EQ(none.coulomb(at, x), 0.0);
      EXPECT_EQ(none.exchange(at, x), 0.0);
    }
  // With two atoms no quartet has three or four different centres, so these levels leave nothing
  // uncorrected. Both sides are analytic, hence a tolerance far tighter than the one against
  // finite differences.
  expect_same(analytic_correction_gradient(*job, {5, 2, 0}, a, b), exact_two_electron_gradient(*job, a, b), 2,
              1e-12);
  // In zero-integrals mode no class runs.
  job->zero_integrals_mode = 1;
  // The mode is switched on only after the comparison above, whose reference must be non-zero.
  // Zeros are checked exactly, as no class may add even a rounding error.
  for (const TwoElectronGradient& g :
       {exact_two_electron_gradient(*job, a, b), analytic_correction_gradient(*job, {5, 2, 0}, a, b)})
    for (int x = 0; x < 3; ++x)
      for (int at = 0; at < 2; ++at) {
        EXPECT_EQ(g.coulomb(at, x), 0.0);
        EXPECT_EQ(g.exchange(at, x), 0.0);
      }
}

}  // namespace
}  // namespace torvex
