// The stand-in's MP2 correlation energy (torvex-job lmp2, from its own integrals transformed
// directly) against the canonical MP2 of the plain reference over the same orbitals: the whole
// AO integral list of the Obara-Saika reference with the exact Boys function, transformed by
// plain loops. Both are exact to rounding, so they agree to 1e-10 hartree.

#include <gtest/gtest.h>

#include "lmp2_chain.hpp"

namespace torvex {
namespace {

using namespace testing;

double printed_e2(const JobFolder& folder) {
  const std::string out = read_file(folder.path() / "torvex-job.out");
  const auto at = out.rfind(" E2 ");
  EXPECT_NE(at, std::string::npos) << out;
  return at == std::string::npos ? 0.0 : std::stod(out.substr(at + 4));
}

class Mp2Energy : public ::testing::TestWithParam<const char*> {};

TEST_P(Mp2Energy, MatchesTheCanonicalMp2OfThePlainReference) {
  JobFolder folder;
  solved_job(folder, fully_analytic(case_request(read_case(GetParam()))));
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0) << read_file(folder.path() / "torvex-job.out");
  const double want = reference_mp2_energy(folder);
  EXPECT_LT(want, -0.05);
  EXPECT_NEAR(printed_e2(folder), want, 1e-10);
}

// Above the largest pair domain the message names the limit and the way to the Hartree-Fock
// gradient, before anything of the job is read or written.
TEST(Mp2Energy, BeyondTheProgramsLimitsSaysWhatTheLimitIs) {
  JobFolder folder;
  standin::JobRequest request;
  request.xyz_file = source_dir() + "/benchmarks/workloads/water16.xyz";
  request.basis = "6-31g**";
  make_job(folder, request);
  const std::string before = read_file(folder.path() / "fort.50");
  EXPECT_EQ(torvex_job(folder, "lmp2 ."), 1);
  const std::string out = read_file(folder.path() / "torvex-job.out");
  EXPECT_NE(
      out.find("400 basis functions; MP2 amplitudes need full pair domains, which the LMP2 programs hold up "
               "to 248 functions (--amplitudes zero gives the Hartree-Fock gradient at any size)"),
      std::string::npos)
      << out;
  EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Mp2Energy, ::testing::Values("water", "water_in_charges", "methane"));

}  // namespace
}  // namespace torvex
