#include "programs/derivative_matrices/orbital_derivative_kernels.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "basis/cartesian_components.hpp"

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using Exponents = std::array<int, 3>;

std::vector<Exponents> components(int l) {
  return package_component_powers(l);
}

double norm(const Exponents& e, double nd) {
  const int l = e[0] + e[1] + e[2];
  const int ones = (e[0] == 1) + (e[1] == 1) + (e[2] == 1);
  if (l == 2 && ones == 2) return nd;
  if (l == 3 && ones == 1) return std::sqrt(5.0);
  if (l == 3 && ones == 3) return std::sqrt(15.0);
  return 1.0;
}

// The weight of parent component p (degree lp) in derivative component d (degree ld) for
// direction c, from d/dc x^k = x^(k + e_c) (radial part in the block) + k_c x^(k - e_c).
double weight(int lp, int p, int ld, int d, int c, double nd) {
  Exponents k = components(lp)[static_cast<std::size_t>(p)];
  const Exponents parent = k;
  k[static_cast<std::size_t>(c)] += ld > lp ? 1 : -1;
  const Exponents target = components(ld)[static_cast<std::size_t>(d)];
  if (k != target) return 0.0;
  const double factor = ld > lp ? 1.0 : parent[static_cast<std::size_t>(c)];
  return factor * norm(parent, nd) / norm(target, nd);
}

// One derivative block as the reference sees it: (parent degree, parent rows), (block degree,
// block rows). An sp block is its s and its p part.
struct Part {
  int lp, prow, ld, drow;
};

TEST(OrbitalDerivativeKernels, EveryBlockKindFollowsTheCentreDerivative) {
  const double nd = std::sqrt(3.0);
  // Atom functions: sp (rows 0-3), d (4-9), s (10). Derivative functions in block order.
  const std::vector<DerivativeBlockRows> blocks = {
      {12, 4, 0, 4, 0},    // sp from sp
      {13, 6, 4, 4, 0},    // d from the p part of sp
      {14, 3, 10, 6, 4},   // p from d
      {15, 10, 13, 6, 4},  // f from d
      {16, 3, 23, 1, 10},  // p from s
      {17, 1, 26, 4, 0},   // s from the p part of sp
  };
  const std::vector<Part> parts = {{1, 1, 0, 0},  {0, 0, 1, 1},   {1, 1, 2, 4}, {2, 4, 1, 10},
                                   {2, 4, 3, 13}, {0, 10, 1, 23}, {1, 1, 0, 26}};
  const int nbf = 7, nocc = 3, mxb = 11, mxd = 27;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> u(-1, 1);
  auto fill = [&](int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = u(random);
    return v;
  };
  const std::vector<double> a = fill(mxb * nocc), b = fill(mxb * nbf);
  const std::vector<double> c0 = fill(mxd * nbf), d0 = fill(mxd * nocc);
  std::vector<double> c = c0, d = d0, q(3 * nbf * nocc, 0.0);
  GASSCIJG(0, blocks, ConstMatrixView(a.data(), mxb, nocc), ConstMatrixView(b.data(), mxb, nbf),
           MatrixView(c.data(), mxd, nbf), MatrixView(d.data(), mxd, nocc), {q, nbf, nocc}, nd);

  std::vector<double> want(q.size(), 0.0);
  for (const Part& part : parts) {
    const int np = static_cast<int>(components(part.lp).size()),
              nq = static_cast<int>(components(part.ld).size());
    for (int cdir = 0; cdir < 3; ++cdir)
      for (int p = 0; p < np; ++p)
        for (int r = 0; r < nq; ++r) {
          const double w = weight(part.lp, p, part.ld, r, cdir, nd);
          if (w == 0.0) continue;
          const int mu = part.prow + p, delta = part.drow + r;
          for (int k = 0; k < nocc; ++k)
            for (int j = 0; j < nbf; ++j)
              want[static_cast<std::size_t>(j + nbf * (k + nocc * cdir))] +=
                  w *
                  (a[static_cast<std::size_t>(mu + mxb * k)] * c0[static_cast<std::size_t>(delta + mxd * j)] +
                   b[static_cast<std::size_t>(mu + mxb * j)] * d0[static_cast<std::size_t>(delta + mxd * k)]);
        }
  }
  for (std::size_t m = 0; m < q.size(); ++m) EXPECT_NEAR(q[m], want[m], 1e-13) << m;

  // The family over the virtual orbitals gives the first rows of the same matrices.
  const int nvirt = 4;
  c = c0;
  d = d0;
  std::vector<double> qv(3 * nvirt * nocc, 0.0);
  GASSCIJ(0, blocks, ConstMatrixView(a.data(), mxb, nocc), ConstMatrixView(b.data(), mxb, nbf),
          MatrixView(c.data(), mxd, nbf), MatrixView(d.data(), mxd, nocc), {qv, nvirt, nocc}, nd);
  for (int cdir = 0; cdir < 3; ++cdir)
    for (int k = 0; k < nocc; ++k)
      for (int j = 0; j < nvirt; ++j)
        EXPECT_NEAR(qv[static_cast<std::size_t>(j + nvirt * (k + nocc * cdir))],
                    want[static_cast<std::size_t>(j + nbf * (k + nocc * cdir))], 1e-13);

  // No derivative blocks: Q is left as it was.
  std::vector<double> kept = q;
  GASSCIJG(0, {}, ConstMatrixView(a.data(), mxb, nocc), ConstMatrixView(b.data(), mxb, nbf),
           MatrixView(c.data(), mxd, nbf), MatrixView(d.data(), mxd, nocc), {kept, nbf, nocc}, nd);
  EXPECT_EQ(kept, q);
}

class OrbitalDerivativeDispatch : public testing::OutputTest {};

TEST_F(OrbitalDerivativeDispatch, ABlockOfAnotherTypeEndsTheRunWithItsNumbers) {
  open_unit(6, {.file = "fort.6", .status = FileStatus::replace});
  std::vector<double> a(15 * 2), b(15 * 2), c(15 * 2), d(15 * 2), q(3 * 2 * 2);
  // A g block from an f parent: 15 rows that no kernel has.
  const std::vector<DerivativeBlockRows> blocks = {{21, 15, 0, 10, 0}};
  for (const bool virtuals : {false, true}) {
    auto call = [&] {
      const OrbitalDerivatives out{q, 2, 2};
      if (virtuals)
        GASSCIJ(2, blocks, ConstMatrixView(a.data(), 15, 2), ConstMatrixView(b.data(), 15, 2),
                MatrixView(c.data(), 15, 2), MatrixView(d.data(), 15, 2), out, std::sqrt(3.0));
      else
        GASSCIJG(2, blocks, ConstMatrixView(a.data(), 15, 2), ConstMatrixView(b.data(), 15, 2),
                 MatrixView(c.data(), 15, 2), MatrixView(d.data(), 15, 2), out, std::sqrt(3.0));
    };
    EXPECT_FATAL(call());
  }
  close_unit(6);
  const std::string text = read_file("fort.6");
  EXPECT_NE(text.find(" bad block in gasscijg            3          21          15          10"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" bad block in gasscij "), std::string::npos);
}

}  // namespace
}  // namespace torvex
