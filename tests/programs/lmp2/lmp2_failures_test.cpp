// The failures of the LMP2 programs on their inputs: a pair file or strip label that is missing,
// a pair file shorter than its tables say, and counts of the pair tables out of range. Each ends
// with its message and status 1, and the job state stays as the previous program saved it.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>

#include "lmp2_chain.hpp"

namespace torvex {
namespace {

using namespace testing;

// One row of the failure table. The damage function gets the job's directory and runs on a job
// whose LMP2 inputs are complete, so the one thing it spoils is what the program has to report.
// The message is matched as a substring of the program's output, which lets a row stop before a
// number that depends on the basis.
struct Failure {
  const char* name;
  const char* program;
  std::function<void(const fs::path&)> damage;
  const char* message;
};

// The programs run as separate executables and see only what is on disk, so the edit has to be
// written back; callers that only read a job leave out the final true.
void set_tables(const fs::path& folder, const std::function<void(JobState&)>& edit) {
  with_job(folder, edit, true);
}

class Lmp2Failures : public ::testing::TestWithParam<Failure> {};

// Every row builds its own job folder, so damage from one case can't reach another.
TEST_P(Lmp2Failures, StopWithTheirMessageAndLeaveTheJobState) {
  const Failure& f = GetParam();
  JobFolder folder;
  small_lmp2_job(folder);
  f.damage(folder.path());
  // Taken after the damage, because many rows edit the job state themselves; an earlier snapshot
  // would differ even when the program saved nothing.
  const std::string before = read_file(folder.path() / "fort.50");
  EXPECT_EQ(run_programs(folder, f.program), 1);
  EXPECT_NE(folder.output().find(f.message), std::string::npos) << folder.output();
  EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
}

// Half the file stays in place, so opening it succeeds and the length is what must be noticed,
// unlike the row that removes it.
void truncate_pair_file(const fs::path& folder) {
  const fs::path file = folder / "fort.93";
  fs::resize_file(file, fs::file_size(file) / 2);
}

// Each row's name becomes the test's suffix, so it must be unique and hold only letters, digits
// and underscores. The no_relaxed_density row damages nothing: it fails because lmp2gdb is started
// without lmp2gda before it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Lmp2Failures,
    ::testing::Values(
        Failure{"no_pair_file", "lmp2gda", [](const fs::path& d) { fs::remove(d / "fort.93"); },
                "lmp2 pair file not found"},
        Failure{"short_pair_file", "lmp2gda", truncate_pair_file, "lmp2 pair file shorter than its tables"},
        Failure{"short_pair_file_second_pass", "lmp2gdb", truncate_pair_file,
                "lmp2 pair file shorter than its tables"},
        Failure{"no_relaxed_density", "lmp2gdb", [](const fs::path&) {}, "Record     52 of IO unit  81"},
        Failure{"too_many_correlated", "lmp2gda",
                [](const fs::path& d) {
                  // One past the upper limit of 150.
                  set_tables(d, [](JobState& job) { job.lmp2_pair_domains.correlated_count = 151; });
                },
                " job state: entry 197, the correlated orbitals is 151, not 0 to 150"},
        Failure{"more_correlated_than_occupied", "lmp2dip",
                [](const fs::path& d) {
                  // Only the offset moves while the correlated count stays. Water has five
                  // occupied orbitals, so an offset of 1 leaves room for at most four correlated
                  // ones.
                  set_tables(d, [](JobState& job) { job.lmp2_controls.occupied_offset = 1; });
                },
                " job state: entry 193, the occupied offset is 1"},
        Failure{"member_outside_the_basis", "lmp2gda",
                [](const fs::path& d) {
                  // Indices are correlated orbital, then position in its domain, both from 1.
                  // Members are basis function numbers from 1 to nbf, so with water's 7 functions
                  // this stores 8.
                  set_tables(
                      d, [](JobState& job) { job.lmp2_virtual_sets.virt_members(2, 3) = job.sizes.nbf + 1; });
                },
                " job state: entry 191, domain member 3 of correlated orbital 2 is"},
        Failure{"domain_longer_than_248", "lmp2gda",
                [](const fs::path& d) {
                  // The member list is not extended to match, so the size must be rejected before
                  // the members are walked.
                  set_tables(d, [](JobState& job) { job.lmp2_virtual_sets.virt_count(1) = 249; });
                },
                " job state: entry 191, the domain size of correlated orbital 1 is 249, not 0 to 248"},
        Failure{"projected_functions_other_than_nbf", "lmp2gda",
                [](const fs::path& d) {
                  set_tables(d, [](JobState& job) { job.lmp2_sizes.projected_virtual_count -= 1; });
                },
                " job state: entry 190, the projected functions is"},
        Failure{"negative_record_base", "lmp2gdb",
                [](const fs::path& d) {
                  // A base counts the records stored ahead of an orbital's pairs, so 0, the first
                  // orbital's value, is the smallest valid one.
                  set_tables(d, [](JobState& job) { job.lmp2_orbital_map.record_base(3) = -1; });
                },
                " job state: entry 196, the pair records before correlated orbital 3 is -1"},
        Failure{"strips_in_memory", "lmp2gda",
                [](const fs::path& d) {
                  set_tables(d, [](JobState& job) { job.int_options[IntOption::strip_memory] = 1; });
                },
                "need the strip store on disk"},
        Failure{"no_lmp2_inputs", "lmp2gda",
                [](const fs::path& d) {
                  // A job whose strip store never saw the stand-in's LMP2 step.
                  set_tables(d, [](JobState& job) { job.strips.indnxn(10) = -1; });
                },
                "Record     10 of IO unit  81"}),
    [](const ::testing::TestParamInfo<Failure>& p) { return std::string(p.param.name); });

// The stand-in refuses what its own integrals cannot give, and leaves the job as it was.
TEST(Lmp2Inputs, RefusedBeforeTheOrbitalsAndAfterNothing) {
  JobFolder folder;
  standin::JobRequest request;
  request.xyz_file = case_folder() + "water.xyz";
  request.basis = "sto-3g";
  make_job(folder, request);
  ASSERT_EQ(run_programs(folder, "onee"), 0);
  // One snapshot serves all three refusals below, none of which may touch the state.
  const std::string before = read_file(folder.path() / "fort.50");
  EXPECT_EQ(torvex_job(folder, "lmp2 ."), 1);
  EXPECT_NE(read_file(folder.path() / "torvex-job.out").find("run orbitals first"), std::string::npos);
  EXPECT_EQ(torvex_job(folder, "lmp2 . --finish"), 1);
  EXPECT_NE(read_file(folder.path() / "torvex-job.out").find("run lmp2gdb first"), std::string::npos);
  EXPECT_EQ(torvex_job(folder, "lmp2 . --amplitudes some"), 1);
  EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
}

// The first pass consumes its inputs: a second lmp2gda or an lmp2dip after it is refused; the
// stand-in's lmp2 makes them afresh.
TEST(Lmp2Inputs, UsedInputsAreRefusedUntilMadeAfresh) {
  JobFolder folder;
  small_lmp2_job(folder);
  ASSERT_EQ(run_programs(folder, "lmp2gda"), 0) << folder.output();
  for (const char* program : {"lmp2gda", "lmp2dip"}) {
    // Taken anew for each program, so each is compared with the state just before its own run.
    const std::string before = read_file(folder.path() / "fort.50");
    EXPECT_EQ(run_programs(folder, program), 1);
    EXPECT_NE(folder.output().find("the lmp2 inputs were used by an earlier lmp2gda or lmp2dip"),
              std::string::npos);
    EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
  }
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0);
  // Success here shows that the refusals above came from the used inputs and not from anything
  // else lmp2gda left in the folder.
  EXPECT_EQ(run_programs(folder, "lmp2dip"), 0) << folder.output();
}

// --finish adds its term once, after lmp2gdb.
TEST(Lmp2Inputs, FinishRunsOnceAfterTheSecondPass) {
  JobFolder folder;
  small_lmp2_job(folder);
  ASSERT_EQ(run_programs(folder, "lmp2gda der1a"), 0) << folder.output();
  EXPECT_EQ(torvex_job(folder, "lmp2 . --finish"), 1);
  // This also shows that the refused --finish left the job fit to continue.
  ASSERT_EQ(run_programs(folder, "lmp2gdb"), 0) << folder.output();
  EXPECT_EQ(torvex_job(folder, "lmp2 . --finish"), 0) << read_file(folder.path() / "torvex-job.out");
  const std::string once = read_file(folder.path() / "fort.50");
  EXPECT_EQ(torvex_job(folder, "lmp2 . --finish"), 1);
  EXPECT_NE(read_file(folder.path() / "torvex-job.out").find("holds the MP2 pair term already"),
            std::string::npos);
  // Identical bytes mean the pair term was not added a second time.
  EXPECT_EQ(read_file(folder.path() / "fort.50"), once);
}

// A pair file of random bytes gave --finish a -nan gradient, saved in entry 78 with status 0.
TEST(Lmp2Inputs, FinishSavesNoNumberThatIsNotFinite) {
  JobFolder folder;
  small_lmp2_job(folder);
  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  {
    // Read before the stream below truncates the file. Keeping the length lets the length check
    // pass, so the values themselves are tested.
    const auto size = fs::file_size(folder.path() / "fort.93");
    std::ofstream pairs(folder.path() / "fort.93", std::ios::binary | std::ios::trunc);
    // The fixed seed makes every run write the same bytes; it must not be zero, since the shifts
    // and xors below would then yield zeros forever.
    std::uint64_t word = 0x9e3779b97f4a7c15;
    // Whole 8-byte words are written, so a size that is not a multiple of 8 is rounded up: 20
    // bytes would become 24.
    for (std::uintmax_t at = 0; at < size; at += sizeof word) {
      word ^= word << 13, word ^= word >> 7, word ^= word << 17;
      pairs.write(reinterpret_cast<const char*>(&word), sizeof word);
    }
  }
  const std::string before = read_file(folder.path() / "fort.50");
  EXPECT_EQ(torvex_job(folder, "lmp2 . --finish"), 1);
  EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
}

}  // namespace
}  // namespace torvex
