#include "pseudospectral/scf_side/shell_pair_maxima.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/random_values.hpp"
#include "two_electron/setup/setup_job.hpp"

namespace torvex {
namespace {

using fixture::s_shell;
using fixture::shell;

// Two atoms (s, sp, d) and (p, s): the two descriptions split atom 1 differently when the
// contracted blocks differ from the shells, so each table is checked against a plain loop over
// the description it names.
class ShellPairMaximaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job_ = fixture::setup_job(
        {{{0.1, 0.2, -0.3}, {s_shell({1.0}, {1.0}), {4, {1.2}, {1.0}, {1.0}}, shell(6, {0.6}, {1.0})}},
         {{1.4, -0.5, 0.9}, {shell(3, {0.8}, {1.0}), s_shell({0.4}, {1.0})}}},
        {6, 6});
    for (std::size_t L = 1; L <= 30; ++L)
      job_->shell_size_tables.component_count(L) = static_cast<int>(L * (L + 1) / 2);
    n_ = job_->sizes.nbf;
    m_ = testing::random_values(to_size(n_ * n_), 7);
  }
  ConstMatrixView view(const std::vector<double>& m) const { return {m.data(), to_size(n_), to_size(n_)}; }
  /// max f(M(mu, nu)) over the block, from 0.
  template <class F>
  double plain(const std::vector<double>& m, ShellSpans::Shell r, ShellSpans::Shell c, F f) const {
    double most = 0;
    for (int mu = r.first; mu < r.first + r.functions; ++mu)
      for (int nu = c.first; nu < c.first + c.functions; ++nu)
        most = std::max(most, f(m[to_size(mu + n_ * nu)]));
    return most;
  }
  std::unique_ptr<JobState> job_;
  int n_ = 0;
  std::vector<double> m_;
};

TEST_F(ShellPairMaximaTest, EachTableIsThePlainBlockMaximum) {
  const ShellSpans shells = shell_table_spans(*job_), blocks = basis_block_spans(*job_);
  ASSERT_EQ(shells.atoms[0].size(), 3);
  ASSERT_EQ(blocks.atoms[0].size(), 4);  // the sp shell is two contracted blocks
  ASSERT_EQ(blocks.atoms[1].back().first + blocks.atoms[1].back().functions, n_);
  const auto magnitude = [](double v) { return std::abs(v); };
  const auto signed_value = [](double v) { return v; };

  ShellPairMaxima X = ShellPairMaxima::for_job(*job_), Y = ShellPairMaxima::for_job(*job_);
  DBLCMAX(*job_, AteiMode::energy, view(m_), X);
  // Derivative mode: a quarter of the maximum, kept over repeated calls and over a smaller matrix.
  std::vector<double> half(m_);
  for (double& v : half) v *= 0.5;
  DBLCMAX(*job_, AteiMode::derivative, view(m_), Y);
  DBLCMAX(*job_, AteiMode::derivative, view(half), Y);
  DBLCMAX(*job_, AteiMode::derivative, view(m_), Y);

  ShellPairMaxima Q1 = ShellPairMaxima::for_job(*job_), Q2 = ShellPairMaxima::for_job(*job_);
  std::vector<double> m2 = testing::random_values(m_.size(), 8);
  ABABQR(*job_, view(m_), view(m2), Q1, Q2);

  double largest_shell = 0, largest_block = 0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      for (std::size_t i = 0; i < shells.atoms[to_size(a)].size(); ++i)
        for (std::size_t j = 0; j < shells.atoms[to_size(b)].size(); ++j) {
          const double e = plain(m_, shells.atoms[to_size(a)][i], shells.atoms[to_size(b)][j], magnitude);
          EXPECT_EQ(X(a, static_cast<int>(i), b, static_cast<int>(j)), e);
          largest_shell = std::max(largest_shell, e);
        }
      for (std::size_t i = 0; i < blocks.atoms[to_size(a)].size(); ++i)
        for (std::size_t j = 0; j < blocks.atoms[to_size(b)].size(); ++j) {
          const auto r = blocks.atoms[to_size(a)][i], c = blocks.atoms[to_size(b)][j];
          const int ii = static_cast<int>(i), jj = static_cast<int>(j);
          EXPECT_EQ(Y(a, ii, b, jj), 0.25 * plain(m_, r, c, magnitude));
          EXPECT_EQ(Q1(a, ii, b, jj), std::sqrt(plain(m_, r, c, signed_value)));
          EXPECT_EQ(Q2(a, ii, b, jj),
                    std::sqrt(plain(m2, r, c, signed_value)) + std::sqrt(plain(m2, c, r, signed_value)));
          largest_block = std::max(largest_block, Q1(a, ii, b, jj));
        }
    }
  EXPECT_EQ(QRSDMX(*job_, X, false), largest_shell);
  EXPECT_EQ(QRSDMX(*job_, Q1, true), largest_block);
}

// Signs are kept where the description says so: an all-negative matrix has maxima 0 in ABABQR and
// QRSDMX, and its largest magnitude in DBLCMAX.
TEST_F(ShellPairMaximaTest, NegativeBlocksGiveZeroWithoutMagnitudes) {
  std::vector<double> negative(m_.size());
  for (std::size_t e = 0; e < m_.size(); ++e) negative[e] = -std::abs(m_[e]) - 0.1;
  ShellPairMaxima X = ShellPairMaxima::for_job(*job_), Q1 = ShellPairMaxima::for_job(*job_),
                  Q2 = ShellPairMaxima::for_job(*job_);
  ABABQR(*job_, view(negative), view(negative), Q1, Q2);
  EXPECT_EQ(QRSDMX(*job_, Q1, true), 0.0);
  EXPECT_EQ(QRSDMX(*job_, Q2, true), 0.0);
  DBLCMAX(*job_, AteiMode::energy, view(negative), X);
  EXPECT_GT(QRSDMX(*job_, X, false), 0.1);
}

}  // namespace
}  // namespace torvex
