#include "two_electron/tables/near_pairs.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "setup_job.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using fixture::s_shell;

class NearPairs : public testing::OutputTest {
 protected:
  /// Atoms on a line at the given positions (bohr), off the axes.
  void line(const std::vector<double>& x, const std::vector<int>& z) {
    std::vector<fixture::AtomInput> atoms;
    atoms.reserve(x.size());
    for (double p : x) atoms.push_back({{p, 0.3 * p, -0.2 * p}, {s_shell({1.0}, {1.0})}});
    job_ = fixture::setup_job(atoms, z);
    // Radius classes: Z 1 class 1, Z 6 class 2, Z 14 class 3.
    job_->zmatrix_state.element_radius_class(2) = 1;
    job_->zmatrix_state.element_radius_class(7) = 2;
    job_->zmatrix_state.element_radius_class(15) = 3;
  }
  std::string flags(const NearPairFlags& near) {
    std::string s;
    for (int i = 1; i <= near.natoms(); ++i) {
      for (int j = 1; j <= near.natoms(); ++j) s += near.near(i, j) ? '1' : '0';
      s += i < near.natoms() ? "/" : "";
    }
    return s;
  }
};

// The ratio test with the default radii 1.43 everywhere: (2.86 R) / (s_i + s_j) < t.
TEST_F(NearPairs, TableOfGeometries) {
  struct Case {
    const char* what;
    std::vector<double> x;
    std::vector<int> z;
    double cut;
    int distance_mode, heavy_rule;
    const char* expected;
  };
  const double d = 1.0 / std::sqrt(1.0 + 0.09 + 0.04);  // x step of one bohr along the line
  const Case cases[] = {
      {"ratio, a pair at 2 bohr near, 4 bohr not", {0, 2 * d, 6 * d}, {1, 1, 1}, 3.0, 0, 0, "110/110/001"},
      {"every atom is near itself", {0, 10 * d}, {6, 6}, 1e-3, 0, 0, "10/01"},
      {"a cut-off of 0 leaves even the diagonal out", {0, 10 * d}, {6, 6}, 0.0, 0, 0, "00/00"},
      {"distance mode compares R alone", {0, 2.5 * d, 5.0 * d}, {1, 6, 1}, 3.0, -1, 0, "110/111/011"},
      {"heavy atoms within 8 bohr", {0, 7.5 * d, 16 * d}, {14, 1, 1}, 1.0, 0, 1, "110/110/001"},
      {"heavy rule adds nothing beyond 8 bohr", {0, 8.5 * d}, {14, 1}, 1.0, 0, 1, "10/01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    line(c.x, c.z);
    job_->keycut_settings[KeycutSetting::near_pair_threshold] = c.cut;
    job_->int_options[IntOption::near_pair_distance_mode] = c.distance_mode;
    job_->int_options[IntOption::heavy_atom_pairs] = c.heavy_rule;
    EXPECT_EQ(flags(SPREAD(*job_)), c.expected);
  }
}

TEST_F(NearPairs, ClassRadiiSpreadsAndForcedPairs) {
  const double d = 1.0 / std::sqrt(1.0 + 0.09 + 0.04);
  line({0, 4 * d}, {1, 6});
  job_->keycut_settings[KeycutSetting::near_pair_threshold] = 3.0;
  EXPECT_EQ(flags(SPREAD(*job_)), "10/01");  // 2.86 * 4 / 2 = 5.72
  // Class 1 (hydrogen) given radius 0.1, class 2 (carbon) 0.2: (0.3 * 4) / 2 = 0.6.
  job_->real_options(271) = 0.1;
  job_->real_options(272) = 0.2;
  EXPECT_EQ(flags(SPREAD(*job_)), "11/11");
  // A radius of exactly 1e-5 is taken (the single-precision threshold lies below it), 0 is not.
  job_->real_options(271) = 1e-5;
  EXPECT_EQ(class_radii(*job_)[1], 1e-5);
  job_->real_options(271) = 0.0;
  EXPECT_EQ(class_radii(*job_)[1], static_cast<double>(1.43F));
  job_->real_options(272) = 0.0;

  // Bonded atoms are near whatever their distance, unless the cut-off is 0.001 or less.
  job_->fragment_data.forced_near_pairs(1, 2) = 1;
  EXPECT_EQ(flags(SPREAD(*job_)), "11/01");
  job_->keycut_settings[KeycutSetting::near_pair_threshold] = 0.001;
  EXPECT_EQ(flags(SPREAD(*job_)), "10/01");
  job_->int_options[IntOption::near_pair_distance_mode] = -1;
  job_->keycut_settings[KeycutSetting::near_pair_threshold] = 3.0;
  EXPECT_EQ(flags(SPREAD(*job_)), "10/01");  // ignored in distance mode
}

// A ratio that is not a number (two atoms of spread 0 on one spot) counts as near.
TEST_F(NearPairs, UndefinedRatioCountsAsNear) {
  line({0, 0}, {1, 1});
  job_->geometry_extras.atom_radii(1) = job_->geometry_extras.atom_radii(2) = 0.0;
  job_->keycut_settings[KeycutSetting::near_pair_threshold] = 1e-3;
  EXPECT_EQ(flags(SPREAD(*job_)), "11/11");
}

TEST_F(NearPairs, PrintsTheTableAndRefusesAnUnknownElement) {
  line({0, 1, 2}, {1, 1, 1});
  job_->keycut_settings[KeycutSetting::near_pair_threshold] = 1e8;
  job_->print_levels[PrintLevel::near_pairs] = 2;
  SPREAD(*job_);
  EXPECT_EQ(printed(), "  nearab\n   1 1 1\n   1 1 1\n   1 1 1\n");
  job_->print_levels[PrintLevel::near_pairs] = 0;
  job_->atom_geometry.atomic_number(2) = 104;
  EXPECT_NE(fatal_output([&] { SPREAD(*job_); }).find("no radius class"), std::string::npos);
}

}  // namespace
}  // namespace torvex
