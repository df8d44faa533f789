#include "scf/virtual_orbitals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "gvb_fixture.hpp"

namespace torvex {
namespace {

using testing::GvbJob;

class VirtualOrbitals : public GvbJob {
 protected:
  void SetUp() override {
    GvbJob::SetUp();
    molecule_h4_ = testing::hydrogen_centres(
        {{0.0, 0.1, 0.0}, {1.5, -0.1, 0.2}, {1.6, 1.5, 0.1}, {0.1, 1.4, -0.3}}, {1.3, 0.25});
    load(molecule_h4_, 5);
    job_->gvb_counts.reported_2 = 2;
    job_->point_group_tables.nsytyp = 1;
    SETHAMS(*job_, run_, 0);
  }
  /// C^T M C over the orbitals of label 6.
  std::vector<double> in_orbitals(const std::vector<double>& M) {
    const int n = molecule_h4_.nbf;
    const std::vector<double> C = stored(6, n);
    return testing::product(n, testing::product(n, C, true, M, false), false, C, false);
  }
  testing::SmallMolecule molecule_h4_;
};

TEST_F(VirtualOrbitals, NewVirtualOrbitalsAreOrthonormalAndKeepTheOccupiedOnes) {
  const int n = molecule_h4_.nbf, nocc = job_->orbital_counts.occupied;
  // Virtual columns replaced by arbitrary vectors.
  std::vector<double> C = stored(6, n);
  const std::vector<double> noise = random_matrix(n, n);
  std::copy(noise.begin() + n * nocc, noise.end(), C.begin() + n * nocc);
  store(6, n, C);
  ZGETVIRT(*job_);
  const std::vector<double> after = stored(6, n);
  for (int k = 0; k < n * nocc; ++k) EXPECT_EQ(after[to_size(k)], C[to_size(k)]);
  const std::vector<double> overlap = in_orbitals(molecule_h4_.S);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(overlap[to_size(i + n * j)], i == j ? 1.0 : 0.0, 1e-12) << i << " " << j;
  for (int k = nocc + 1; k <= n; ++k) EXPECT_EQ(job_->orbital_symmetry_tables.imosy(to_size(k)), 1);
}

TEST_F(VirtualOrbitals, AnOccupiedOrbitalOfNormBelowOneLeavesASmallVirtualEigenvalue) {
  // Two symmetry types of four orthogonal functions each; the orbitals X t with t the unit vectors
  // 1, 2, 3 of type 1 and half the unit vector 5 of type 2. Its eigenvalue 0.75 of 1 - T T^T sorts
  // after the one virtual direction of type 1.
  const int n = molecule_h4_.nbf;
  job_->orbital_counts.occupied = 4;
  job_->point_group_tables.nsytyp = 2;
  for (int i = 5; i <= 8; ++i) job_->orbital_symmetry_tables.isosy(to_size(i)) = 2;
  std::vector<double> t(to_size(n * n), 0.0);
  for (int k = 0; k < 3; ++k) t[to_size(k + n * k)] = 1.0;
  t[to_size(4 + n * 3)] = 0.5;
  store(6, n, testing::product(n, stored(1, n), false, t, false));
  const std::string text = fatal_output([&] { ZGETVIRT(*job_); });
  EXPECT_NE(text.find(" Error : found too small eigenvalue "), std::string::npos) << text;
  EXPECT_NE(text.find(" 0.75000"), std::string::npos) << text;
}

TEST_F(VirtualOrbitals, CoreHamiltonianDiagonalWithinCoreAndVirtualsWithOpenOrbitalsKept) {
  const int n = molecule_h4_.nbf, ncore = job_->orbital_counts.core, nocc = job_->orbital_counts.occupied;
  ZGETVIRT(*job_);
  const std::vector<double> before = stored(6, n);
  ZH0DIAG(*job_);
  const std::vector<double> after = stored(6, n);
  for (int r = 0; r < n; ++r)
    EXPECT_NEAR(std::abs(after[to_size(r + n * ncore)]), std::abs(before[to_size(r + n * ncore)]), 1e-14);
  const std::vector<double> h = in_orbitals(molecule_h4_.H);
  auto H = [&](int i, int j) { return h[to_size(i + n * j)]; };
  EXPECT_NEAR(H(0, 1), 0.0, 1e-12);
  for (int i = nocc; i < n; ++i)
    for (int j = nocc; j < i; ++j) EXPECT_NEAR(H(i, j), 0.0, 1e-12);
  for (int i = nocc + 1; i < n; ++i) EXPECT_LE(H(i - 1, i - 1), H(i, i));
}

TEST_F(VirtualOrbitals, FockOperatorOfTheVirtualsIsDiagonalAfterZnergv) {
  const int n = molecule_h4_.nbf, nocc = job_->orbital_counts.occupied;
  ZGETVIRT(*job_);
  build_coulomb_exchange();
  const std::vector<double> occupied = stored(6, n);
  ZNERGV(*job_, 0);
  const std::vector<double> F = stored(4, n);
  const std::vector<double> f = in_orbitals(F);
  const std::vector<double> after = stored(6, n);
  for (int k = 0; k < n * nocc; ++k) EXPECT_NEAR(after[to_size(k)], occupied[to_size(k)], 1e-14);
  for (int i = nocc; i < n; ++i) {
    EXPECT_NEAR(job_->orbital_energies.values(to_size(i + 1)), f[to_size(i + n * i)], 1e-12);
    for (int j = nocc; j < i; ++j) EXPECT_NEAR(f[to_size(i + n * j)], 0.0, 1e-12);
  }
}

// Each driver takes its work arrays under their own names (they show in the memory statistics)
// and gives them all back.
TEST_F(VirtualOrbitals, TheDriversNameTheirWorkArraysAndFreeThem) {
  ASSERT_EQ(live_work_arrays(), 0);
  build_coulomb_exchange();
  printed();
  MEMINIT({.memory_print_level = 3});
  // The names of the first `count` arrays taken since the last look (the block diagonalisation
  // takes its own after them).
  const auto allocated = [&](std::size_t count) {
    std::istringstream text(printed());
    std::vector<std::string> names;
    for (std::string line; std::getline(text, line) && names.size() < count;)
      if (line.rfind("  fmalloc ", 0) == 0 && line.size() == 18) names.push_back(line.substr(10));
    return names;
  };
  using Names = std::vector<std::string>;
  ZGETVIRT(*job_);
  EXPECT_EQ(allocated(3), (Names{"tempgvir", "tmpgvirt", "wk1lgvir"}));
  ZH0DIAG(*job_);
  EXPECT_EQ(allocated(3), (Names{"tempgvir", "wk1gvirt", "wk2gvirt"}));
  ZNERGV(*job_, 0);
  // The Fock build's own arrays come between the operator's and the transforms'.
  const std::vector<std::string> nerg = allocated(100);
  ASSERT_GE(nerg.size(), 4u);
  EXPECT_EQ(nerg[0], "amatnerg");
  EXPECT_EQ(nerg[1], "tmpnerg ");
  const Names transforms = {"wk1gvirt", "wk2gvirt"};
  EXPECT_NE(std::search(nerg.begin(), nerg.end(), transforms.begin(), transforms.end()), nerg.end());
  EXPECT_EQ(live_work_arrays(), 0);
}

}  // namespace
}  // namespace torvex
