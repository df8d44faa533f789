#include "symmetry/local_frames.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "state/fixed_table.hpp"
#include "support/output_capture.hpp"
#include "symmetry/point_group.hpp"
#include "symmetry/symmetry_file.hpp"
#include "symmetry/symmetry_fixture.hpp"

namespace torvex {
namespace {

using namespace testing;

class LocalFrames : public OutputTest {
 protected:
  void prepare(SymmetryFile (*file)(), const std::vector<FileAtom>& atoms) {
    set_atoms(*job_, atoms);
    write_file("symtry.lis", symmetry_file_text(atoms, file()));
    RDSYM(*job_, 1);
    job_->symmetry_control.isymm = 5;
    SETSYM0(*job_);
  }

  /// Bonds as given (separation 1), everything else two bonds apart; pair vectors b - a.
  void connect(const std::vector<FileAtom>& atoms, const std::vector<std::pair<int, int>>& bonds) {
    const int n = static_cast<int>(atoms.size());
    set_atoms(*job_, atoms);
    for (int a = 1; a <= n; ++a) {
      for (int b = 1; b <= n; ++b) {
        std::array<double, 3> v{};
        for (int k = 0; k < 3; ++k)
          v[to_size(k)] = atoms[to_size(b - 1)].xyz[to_size(k)] - atoms[to_size(a - 1)].xyz[to_size(k)];
        auto& t = job_->atom_pair_table;
        t.pair_matrix_3(to_size(a), to_size(b)) = v[0];
        t.pair_matrix_4(to_size(a), to_size(b)) = v[1];
        t.pair_matrix_5(to_size(a), to_size(b)) = v[2];
        t.atom_distances(to_size(a), to_size(b)) = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        job_->fragment_data.forced_near_pairs(to_size(a), to_size(b)) = a == b ? 0 : 2;
      }
    }
    for (auto [a, b] : bonds)
      job_->fragment_data.forced_near_pairs(to_size(a), to_size(b)) =
          job_->fragment_data.forced_near_pairs(to_size(b), to_size(a)) = 1;
  }
};

void expect_frame(const LocalFrame& f, const LocalFrame& expected) {
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(f[to_size(r)][to_size(k)], expected[to_size(r)][to_size(k)], 1e-12) << r << " " << k;
  }
}

/// Orthonormal and right-handed: xp x yp = zp.
void expect_right_handed(const LocalFrame& f) {
  const auto& [x, y, z] = f;
  for (int r = 0; r < 3; ++r) {
    for (int s = 0; s < 3; ++s) {
      double d = 0;
      for (int k = 0; k < 3; ++k) d += f[to_size(r)][to_size(k)] * f[to_size(s)][to_size(k)];
      EXPECT_NEAR(d, r == s ? 1.0 : 0.0, 1e-12);
    }
  }
  EXPECT_NEAR(x[1] * y[2] - x[2] * y[1], z[0], 1e-12);
  EXPECT_NEAR(x[2] * y[0] - x[0] * y[2], z[1], 1e-12);
  EXPECT_NEAR(x[0] * y[1] - x[1] * y[0], z[2], 1e-12);
}

// Water: each unique atom points zp along its position and yp along the normal of a mirror plane
// that contains it; methane's atoms take the cubic frame.
TEST_F(LocalFrames, SiteOperationsGiveTheFrame) {
  prepare(c2v_file, water());
  const auto frames = ATOMGRP(*job_);
  printed();
  EXPECT_EQ(frames[0].ifail, 0);
  expect_frame(frames[0].frame, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  int unique_h = job_->point_group_tables.atom_symmetry_array(2) > 0 ? 2 : 3;
  const auto& h = frames[to_size(unique_h - 1)];
  EXPECT_EQ(h.ifail, 0);
  const double r = std::hypot(1.43, 0.98), y = unique_h == 2 ? 1.43 : -1.43;
  EXPECT_NEAR(h.frame[2][1], y / r, 1e-12);
  EXPECT_NEAR(h.frame[2][2], -0.98 / r, 1e-12);
  EXPECT_NEAR(std::abs(h.frame[1][0]), 1.0, 1e-12);
  for (const auto& f : frames) {
    if (f.frame[2] != std::array<double, 3>{}) expect_right_handed(f.frame);
  }

  job_ = make_job_state();
  prepare(td_file, methane());
  for (const auto& f : ATOMGRP(*job_)) {
    if (f.frame[2] == std::array<double, 3>{}) continue;
    EXPECT_EQ(f.ifail, 0);
    for (int k = 1; k <= 3; ++k) {
      for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(f.frame[to_size(k - 1)][to_size(i - 1)],
                  job_->symmetry_group_tables.cubic_axes(to_size(i), to_size(k)));
    }
  }
  EXPECT_NE(printed().find(" Using cubic axis"), std::string::npos);
}

// Neighbours: two at equal distance put yp normal to their mean direction; a terminal atom whose
// only nearest neighbour lies on its zp line falls back to the second; no neighbour stops the run.
TEST_F(LocalFrames, NeighboursGiveTheFrame) {
  const std::vector<FileAtom> bent{{{0.1, 0.2, 1.0}}, {{1.5, 0.2, 2.0}}, {{-1.3, 0.2, 2.0}}};
  connect(bent, {{1, 2}, {1, 3}});
  const LocalFrameResult o = NAYSYM(*job_, 1, 0);
  EXPECT_EQ(o.ifail, 0);
  expect_right_handed(o.frame);
  // p1 + p2 = (0, 0, 2); yp = zp x w is normal to it.
  const double n = std::sqrt(0.01 + 0.04 + 1.0);
  const std::array<double, 3> zp{0.1 / n, 0.2 / n, 1.0 / n};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(o.frame[2][to_size(k)], zp[to_size(k)], 1e-12);
  EXPECT_NEAR(o.frame[1][2], 0.0, 1e-12);
  EXPECT_GT(std::abs(o.frame[1][0]) + std::abs(o.frame[1][1]), 0.9);

  const std::vector<FileAtom> terminal{{{0, 0, 3}}, {{0, 0, 1}}, {{1, 0, 1}}};
  connect(terminal, {{1, 2}, {2, 3}});
  const LocalFrameResult h = NAYSYM(*job_, 1, 0);
  EXPECT_EQ(h.ifail, 0);
  expect_frame(h.frame, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});

  job_->fragment_data.forced_near_pairs(1, 2) = job_->fragment_data.forced_near_pairs(1, 3) = 0;
  const std::string text = fatal_output([&] { NAYSYM(*job_, 1, 0); });
  EXPECT_NE(text.find(" Can't find neighbor to atom"), std::string::npos) << text;
}

// Three nearest neighbours at one distance leave yp to the azimuth of zp.
TEST_F(LocalFrames, ThreeEqualNeighboursUseTheAzimuth) {
  std::vector<FileAtom> atoms{{{0, 0, 2}}};
  for (int k = 0; k < 3; ++k) {
    const double w = 2 * std::numbers::pi / 3 * k;
    atoms.push_back({{std::cos(w), std::sin(w), 1.5}});
  }
  connect(atoms, {{1, 2}, {1, 3}, {1, 4}});
  const LocalFrameResult r = NAYSYM(*job_, 1, 0);
  EXPECT_EQ(r.ifail, 1);
  expect_frame(r.frame, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
}

}  // namespace
}  // namespace torvex
