// Stand-in jobs made one after the other in one process: each sees its own grid, density and J
// and K, as a process that made only it. The fixture's guess density once read its orthogonal
// basis through a view of a vector already freed: right in a fresh process, zero or another job's
// numbers once the heap had been used.

#include <gtest/gtest.h>

#include <vector>

#include "pseudospectral/jk_driver.hpp"
#include "runtime/timer.hpp"
#include "standin_job.hpp"
#include "support/files.hpp"

namespace torvex {
namespace {

struct JkOfAJob {
  std::vector<double> density, coulomb, exchange;
  double occupied = 0;  // tr(D S): the doubly occupied orbitals the density holds
};

JkOfAJob jk_of(const std::filesystem::path& xyz, const std::string& basis) {
  test::StandinJob job(xyz, basis, "coarse");
  const ConstMatrixView d = job.density();
  JkOfAJob r;
  r.density.assign(d.data(), d.data() + job.n() * job.n());
  const std::vector<double> S = standin::overlap_matrix(standin::basis_of_job(job.job()));
  for (std::size_t k = 0; k < S.size(); ++k) r.occupied += r.density[k] * S[k];
  const CoulombExchange jk = JKMAKE0(job.job(), d);
  r.coulomb = jk.coulomb;
  r.exchange = jk.exchange;
  return r;
}

TEST(StandinJobs, ASecondJobInTheSameProcessGetsTheNumbersOfAFirst) {
  const std::filesystem::path water = test::source_dir() / "tests" / "data" / "cases" / "water.xyz";
  const std::filesystem::path methane = test::source_dir() / "tests" / "data" / "cases" / "methane.xyz";
  const JkOfAJob first = jk_of(water, "6-31g**");
  (void)jk_of(methane, "sto-3g");
  const JkOfAJob again = jk_of(water, "6-31g**");
  EXPECT_NEAR(first.occupied, 5.0, 1e-10);
  EXPECT_NEAR(again.occupied, 5.0, 1e-10);
  ASSERT_EQ(again.density.size(), first.density.size());
  for (std::size_t k = 0; k < first.density.size(); ++k) {
    EXPECT_EQ(again.density[k], first.density[k]) << k;
    EXPECT_EQ(again.coulomb[k], first.coulomb[k]) << k;
    EXPECT_EQ(again.exchange[k], first.exchange[k]) << k;
  }
}

// At the timing print level 3 a build times its steps in the order it takes them: the block
// classes first, then the grid part's preparation and completion, then the symmetric completion.
TEST(StandinJobs, AGridBuildTimesItsStepsInTheirOrder) {
  const std::filesystem::path water = test::source_dir() / "tests" / "data" / "cases" / "water.xyz";
  test::StandinJob job(water, "sto-3g", "coarse");
  clock_settings().timing_print_level = 3;
  (void)JKMAKE0(job.job(), job.density());
  clock_settings().timing_print_level = 0;
  close_unit(6);
  const std::string printed = ::torvex::testing::read_file("fort.6");
  std::size_t at = 0;
  for (const char* label : {"form D etc", "PS JK post ", "Sym Fock   "}) {
    const std::size_t found = printed.find(label, at);
    ASSERT_NE(found, std::string::npos) << label << " after " << at << " in\n" << printed;
    at = found;
  }
}

}  // namespace
}  // namespace torvex
