/*
 * Checks Mulliken populations per function, per atom and in total against a direct sum. Overlap,
 * orbitals, shell weights and atom ranges go into the job first; the function values then come
 * back through a callback, while the atom sums and the total are looked for in the captured text.
 */
#include "molecule/populations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/capture.hpp"
#include "support/strip_store_job.hpp"

namespace torvex {
namespace {

class Populations : public testing::StripStoreJob {};

TEST_F(Populations, FunctionAtomAndTotalPopulations) {
  const int nbf = 4, no = 2;
  prepare(nbf);
  JobState& job = *job_;
  job.sizes.natoms = 2;
  job.orbital_counts.occupied = no;
  job.gvb_shell_tables.orbital_shell(1) = 1;
  job.gvb_shell_tables.orbital_shell(2) = 2;
  job.shell_coupling.f(1) = 1.0;
  job.shell_coupling.f(2) = 0.5;
  job.basis_indices.naf(1) = 1, job.basis_indices.nast(1) = 0;
  job.basis_indices.naf(2) = 3, job.basis_indices.nast(2) = 1;
  auto S = random_matrix(nbf, nbf);
  // An overlap matrix is symmetric, so the lower triangle is copied over the upper one before S is
  // stored.
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < i; ++j) S[j + nbf * i] = S[i + nbf * j];
  const auto C = random_matrix(nbf, no);
  store(2, nbf, S);
  store(6, no, C);
  std::vector<double> P(nbf, 0.0);
  double total = 0;
  for (int i = 0; i < nbf; ++i) {
    for (int k = 0; k < no; ++k) {
      double sc = 0;
      for (int j = 0; j < nbf; ++j) sc += S[i + nbf * j] * C[j + nbf * k];
      // Each orbital adds 2 f C (S C) for the function, with f = 1 for the first and 0.5 for the
      // second.
      P[i] += 2 * (k == 0 ? 1.0 : 0.5) * C[i + nbf * k] * sc;
    }
    total += P[i];
  }
  std::vector<std::vector<double>> printed;
  testing::CapturedOutput captured;
  ZMULLPOP(job, [&](int, std::span<const double> p, double threshold) {
    EXPECT_EQ(threshold, 0.05);
    // A span does not own its values, so they are copied while the callback runs.
    printed.emplace_back(p.begin(), p.end());
  });
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_NEAR(printed[0][0], P[0], 1e-14);
  // Atom 2 starts after one function, so its local entry 2 is function 1 + 2 = 3.
  EXPECT_NEAR(printed[1][2], P[3], 1e-14);
  const auto lines = captured.output();
  char atoms[64], sum[64];
  std::snprintf(atoms, sizeof atoms, "%10.4f%10.4f", P[0], P[1] + P[2] + P[3]);
  std::snprintf(sum, sizeof sum, " Total Mulliken Population %12.6f", total);
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(atoms)), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(sum)), lines.end());
}

}  // namespace
}  // namespace torvex
