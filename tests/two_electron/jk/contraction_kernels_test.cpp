#include "two_electron/jk/contraction_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "support/random_values.hpp"

namespace torvex {
namespace {

using testing::random_values;

// The contraction straight from its definition, one element at a time.
std::vector<double> plain_contraction(Contraction which, const QuartetShape& q, const std::vector<double>& I,
                                      const std::vector<double>& D) {
  const ContractionRoles& role = roles_of(which);
  const int N = q.quartets, ni = q.sizes[0], nj = q.sizes[1], nk = q.sizes[2], nl = q.sizes[3];
  const int nx = q.size(role.result_first), nu = q.size(role.density_first);
  std::vector<double> R(q.pair_block(role.result_first, role.result_second), 0.0);
  for (int a = 0; a < ni; ++a)
    for (int b = 0; b < nj; ++b)
      for (int c = 0; c < nk; ++c)
        for (int d = 0; d < nl; ++d) {
          const std::array<int, 4> comp{a, b, c, d};
          auto at = [&](QuartetShell s) { return comp[static_cast<std::size_t>(s)]; };
          for (int n = 0; n < N; ++n) {
            const double integral = I[static_cast<std::size_t>(n + N * (b + nj * (a + ni * (d + nl * c))))];
            const double density =
                D[static_cast<std::size_t>(n + N * (at(role.density_first) + nu * at(role.density_second)))];
            R[static_cast<std::size_t>(n + N * (at(role.result_first) + nx * at(role.result_second)))] +=
                (role.coulomb ? 2.0 : 1.0) * integral * density;
          }
        }
  return R;
}

constexpr std::array<Contraction, 6> all_contractions{Contraction::ij, Contraction::kl, Contraction::jl,
                                                      Contraction::ik, Contraction::jk, Contraction::il};

// Both paths against the definition: every combination of small shells that a pair can have
// (written-out bodies) and shells of f and g (general loop), at 1 and several quartets. The
// written-out bodies sum 16 quartets together: a batch of one such run, and one of two runs and a
// rest, reach both their run and their rest.
TEST(ContractionKernels, EveryContractionMatchesItsDefinition) {
  const std::vector<std::array<int, 2>> pairs{{1, 1}, {3, 1},  {3, 3},  {6, 1},   {6, 3},
                                              {6, 6}, {10, 1}, {10, 6}, {15, 10}, {15, 15}};
  unsigned seed = 1;
  for (int quartets : {1, 7, 16, 21, 35}) {
    for (const auto& bra : pairs)
      for (const auto& ket : pairs) {
        if (bra[0] * ket[0] > 100 && quartets > 1) continue;  // keep the largest cases at one quartet
        const QuartetShape q{quartets, {bra[0], bra[1], ket[0], ket[1]}};
        const std::vector<double> I = random_values(q.integral_count(), seed++);
        for (Contraction which : all_contractions) {
          const ContractionRoles& role = roles_of(which);
          const std::vector<double> D =
              random_values(q.pair_block(role.density_first, role.density_second), seed++);
          std::vector<double> R(q.pair_block(role.result_first, role.result_second), 99.0);
          march(which, q, I, D, R);
          const std::vector<double> expected = plain_contraction(which, q, I, D);
          double largest = 0;
          for (double x : expected) largest = std::max(largest, std::abs(x));
          for (std::size_t e = 0; e < R.size(); ++e)
            ASSERT_NEAR(R[e], expected[e], 1e-13 * std::max(1.0, largest))
                << role.name << " sizes " << bra[0] << bra[1] << ket[0] << ket[1] << " element " << e;
        }
      }
  }
}

TEST(ContractionKernels, AllSShellsAndUnitDensity) {
  const QuartetShape ssss{3, {1, 1, 1, 1}};
  const std::vector<double> I{0.5, -0.25, 2.0}, D{3.0, 4.0, -1.0};
  for (Contraction which : all_contractions) {
    std::vector<double> R(3);
    march(which, ssss, I, D, R);
    const double f = roles_of(which).coulomb ? 2.0 : 1.0;
    for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(R[n], f * I[n] * D[n]) << roles_of(which).name;
  }
  // With D all ones a dp|ss batch gives, in MARCHKL, twice the sum of each quartet's integrals,
  // and MARCHIJ copies twice the integrals into all 18 bra elements.
  const QuartetShape dpss{2, {6, 3, 1, 1}};
  const std::vector<double> J = random_values(dpss.integral_count(), 5);
  std::vector<double> ones(dpss.pair_block(QuartetShell::i, QuartetShell::j), 1.0), R(2);
  march(Contraction::kl, dpss, J, ones, R);
  for (std::size_t n = 0; n < 2; ++n) {
    double sum = 0;
    for (std::size_t e = 0; e < 18; ++e) sum += J[n + 2 * e];
    EXPECT_NEAR(R[n], 2 * sum, 1e-14);
  }
  std::vector<double> bra(36), one_pair{1.0, 1.0};
  march(Contraction::ij, dpss, J, one_pair, bra);
  for (std::size_t a = 0; a < 6; ++a)
    for (std::size_t b = 0; b < 3; ++b)
      for (std::size_t n = 0; n < 2; ++n) EXPECT_EQ(bra[n + 2 * (a + 6 * b)], 2 * J[n + 2 * (b + 3 * a)]);
}

TEST(ContractionKernels, NothingIsTouchedForAnEmptyBatch) {
  std::vector<double> R{7.0, 8.0};
  const std::vector<double> nothing;
  march(Contraction::jl, QuartetShape{0, {6, 6, 6, 6}}, nothing, nothing, R);
  march(Contraction::ij, QuartetShape{2, {3, 0, 1, 1}}, nothing, nothing, R);
  EXPECT_EQ(R, (std::vector<double>{7.0, 8.0}));
}

}  // namespace
}  // namespace torvex
