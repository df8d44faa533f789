/*
 * Fills batches with random numbers, runs five contraction routines on them and compares each
 * output element with a sum from a plain loop. The routines share one input layout, batch element
 * fastest, then contraction index, then component, so one loop nest yields the reference for all
 * five. A second test passes empty dimensions and expects the output buffer unchanged.
 */
#include "two_electron/kernels/contraction.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace torvex {
namespace {

// Every member against a plain loop, for contraction lengths around the groups of ten and for
// batches below one run of elements (summed together in registers), of exactly one run, and of
// two runs and a remainder.
TEST(Contraction, AllMembersAgainstPlainSums) {
  std::mt19937 engine(5);
  std::uniform_real_distribution<double> value(-1, 1);
  const std::size_t ncomp = 3;
  for (std::size_t nb : {1u, 7u, 16u, 37u})
    for (std::size_t k : {1u, 2u, 9u, 10u, 11u, 20u, 23u}) {
      std::vector<double> in(nb * k * ncomp), coef(nb * k), per_pair(k), start(nb * ncomp);
      for (auto* v : {&in, &coef, &per_pair, &start})
        for (double& x : *v) x = value(engine);
      const ConstMatrixView input(in.data(), nb, k * ncomp);
      // Outputs start from random values, not zeros, so a storing routine that added, or an adding
      // one that overwrote, would miss its reference.
      std::vector<double> contra = start, plus = start, m = start, plain = start, plain_plus = start;
      CONTRA(ConstMatrixView(coef.data(), nb, k), input, MatrixView(contra.data(), nb, ncomp));
      CONTRAPLUS(ConstMatrixView(coef.data(), nb, k), input, MatrixView(plus.data(), nb, ncomp));
      CONTRAM(per_pair, input, MatrixView(m.data(), nb, ncomp));
      BALIWE(input, k, -1.0, MatrixView(plain.data(), nb, ncomp));
      BALIWEPLUS(input, k, 0.5, MatrixView(plain_plus.data(), nb, ncomp));
      for (std::size_t c = 0; c < ncomp; ++c)
        for (std::size_t i = 0; i < nb; ++i) {
          double weighted = 0, shared = 0, sum = 0;
          for (std::size_t p = 0; p < k; ++p) {
            // With nb = 7 and k = 2, element i = 3 of p = 1, c = 1 sits at (2 + 1) * 7 + 3 = 24.
            const double x = in[(c * k + p) * nb + i];
            weighted += coef[p * nb + i] * x;
            shared += per_pair[p] * x;
            sum += x;
          }
          const std::size_t at = c * nb + i;
          EXPECT_NEAR(contra[at], weighted, 1e-14) << "NB " << nb << " K " << k;
          EXPECT_NEAR(plus[at], start[at] + weighted, 1e-14);
          EXPECT_NEAR(m[at], shared, 1e-14);
          EXPECT_NEAR(plain[at], -sum, 1e-14);
          EXPECT_NEAR(plain_plus[at], start[at] + 0.5 * sum, 1e-14);
        }
    }
}

TEST(Contraction, EmptyBatchLeavesTheOutput) {
  std::vector<double> out(4, 3.0), in(8, 1.0);
  // Zero rows here and zero components in the next call cover both ways a batch can be empty.
  CONTRA(ConstMatrixView(in.data(), 0, 2), ConstMatrixView(in.data(), 0, 4), MatrixView(out.data(), 0, 2));
  BALIWE(ConstMatrixView(in.data(), 2, 0), 2, 1.0, MatrixView(out.data(), 2, 0));
  EXPECT_EQ(out, std::vector<double>(4, 3.0));
}

}  // namespace
}  // namespace torvex
