// The LMP2 programs on the grid when a file they read is missing or short, when the disk fills,
// when they run before their inputs exist, and when they are killed: each failure ends with its
// message and status 1, and fort.50 is always the old state or a whole new one.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include "lmp2_chain.hpp"
#include "support/traced_run.hpp"

namespace torvex {
namespace {

using namespace testing;

/// Water in STO-3G on the coarse grid, solved, with its LMP2 inputs; after lmp2gda when asked.
void grid_lmp2_job(const JobFolder& folder, bool first_pass = false) {
  standin::JobRequest request;
  request.xyz_file = case_folder() + "water.xyz";
  request.basis = "sto-3g";
  request.grid = "coarse";
  solved_job(folder, request);
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0) << read_file(folder.path() / "torvex-job.out");
  if (first_pass) {
    ASSERT_EQ(run_programs(folder, "lmp2gda"), 0) << folder.output();
  }
}

/// `program` through lmp2gradient, with `prefix` before the command in the shell (a variable, a
/// limit); standard error in the file "stderr".
int run_lmp2(const JobFolder& folder, const std::string& program, const std::string& prefix = "") {
  const std::string command = "cd '" + folder.path().string() + "' && " + prefix + " '" + binary_dir() +
                              "/bin/torvex-job' run . " + program + " >torvex-job.out 2>stderr";
  return exit_status(command);
}

void set_word(const fs::path& folder, const std::function<void(JobState&)>& edit) {
  with_job(folder, edit, true);
}

struct Failure {
  const char* name;
  const char* program;
  std::function<void(const fs::path&)> damage;
  const char* prefix;
  const char* message;           // in out or on standard error
  const char* absent = nullptr;  // a missing input, which must not be created
};

// Writes cut short by the file size limit (the signal ignored, so that write fails with EFBIG).
constexpr const char* small_disk = "trap '' XFSZ; ulimit -f 300;";

void read_q_from_file(const fs::path& folder) {
  set_word(folder, [](JobState& job) { job.grid_block_lists.q_mode(1) = 1; });
}

const Failure failures[] = {
    {"no grid block file", "lmp2gda", [](const fs::path& d) { fs::remove(d / "fort.41"); }, "",
     "Error opening file fort.41 in subr jkmake", "fort.41"},
    {"short grid block file", "lmp2gdb",
     [](const fs::path& d) { fs::resize_file(d / "fort.41", fs::file_size(d / "fort.41") / 3); }, "",
     "Error reading from unit 41 in subr jkmake"},
    // The first point of the first block: it went into the distances of the potential integrals
    // and their Boys table lookup (SIGSEGV).
    {"a grid point that is not a number", "lmp2gda",
     [](const fs::path& d) {
       std::fstream file(d / "fort.41", std::ios::in | std::ios::out | std::ios::binary);
       const double nan = std::numeric_limits<double>::quiet_NaN();
       file.seekp(8);
       file.write(reinterpret_cast<const char*>(&nan), sizeof nan);
     },
     "", "grid block file unit 41 holds a bad block: point 1 is nan"},
    {"no grid Q file", "lmp2dip", read_q_from_file, "", "Error opening file fort.31 in subr inqmat",
     "fort.31"},
    {"short grid Q file", "lmp2gda",
     [](const fs::path& d) {
       read_q_from_file(d);
       std::ofstream(d / "fort.31") << "short";
     },
     "", "Error reading from unit 31 in subr inqmat"},
    // The strip store may grow by less than a kilobyte: the first new strip fails.
    {"full disk", "lmp2gda", nullptr, "trap '' XFSZ; ulimit -f $(( $(stat -c %s fort.81) / 1024 + 1 ));",
     "Error writing to unit 81 in subr wrvecd"},
    {"file size limit", "lmp2gdb", nullptr, small_disk, "cannot write: File too large"},
};

TEST(Lmp2OnTheGrid, MissingShortOrUnwritableFilesEndWithAMessageAndTheOldState) {
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    JobFolder folder;
    grid_lmp2_job(folder, std::string(f.program) == "lmp2gdb");
    if (f.damage) f.damage(folder.path());
    const std::string before = read_file(folder.path() / "fort.50");
    EXPECT_EQ(run_lmp2(folder, f.program, f.prefix), 1);
    const std::string said = folder.output() + read_file(folder.path() / "stderr");
    EXPECT_NE(said.find(f.message), std::string::npos)
        << said.substr(said.size() > 3000 ? said.size() - 3000 : 0);
    EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
    EXPECT_FALSE(fs::exists(folder.path() / "fort.50.new"));
    if (f.absent != nullptr) {
      EXPECT_FALSE(fs::exists(folder.path() / f.absent));  // not created
    }
  }
}

// Before the orbitals there is nothing to correlate; before the LMP2 inputs no pair file.
TEST(Lmp2OnTheGrid, ProgramsRunBeforeTheirInputsExistAreRefused) {
  JobFolder folder;
  standin::JobRequest request;
  request.xyz_file = case_folder() + "water.xyz";
  request.basis = "sto-3g";
  request.grid = "coarse";
  make_job(folder, request);
  ASSERT_EQ(run_programs(folder, "onee"), 0) << folder.output();
  for (const char* program : {"lmp2gda", "lmp2gdb", "lmp2dip"}) {
    SCOPED_TRACE(program);
    const std::string before = read_file(folder.path() / "fort.50");
    EXPECT_EQ(run_lmp2(folder, program), 1);
    EXPECT_NE(folder.output().find("ERROR: fatal error"), std::string::npos) << folder.output();
    EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
  }
  ASSERT_EQ(torvex_job(folder, "orbitals ."), 0);
  for (const char* program : {"lmp2gda", "lmp2gdb", "lmp2dip"}) {
    SCOPED_TRACE(program);
    const std::string before = read_file(folder.path() / "fort.50");
    EXPECT_EQ(run_lmp2(folder, program), 1);
    EXPECT_NE(folder.output().find("ERROR: fatal error"), std::string::npos) << folder.output();
    EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
  }
}

/// Runs `program` of `executable` in `folder` and kills it as it enters its `kill_at`-th call that
/// changes a file (never, when 0). The number of such calls it entered.
int run_and_kill(const JobFolder& folder, const std::string& executable, const std::string& nextex,
                 int kill_at) {
  std::ofstream(folder.path() / "nextex") << nextex << '\n';
  const std::vector<std::string> argv{binary_dir() + "/bin/" + executable,
                                      "*PATH*" + (folder.path() / "job").string()};
  const TracedRun run =
      traced_run(folder.path(), argv, kill_at > 0 ? Disturbance::kill : Disturbance::none, kill_at);
  return static_cast<int>(run.calls.size());
}

// A kill of lmp2gda, lmp2gdb or lmp2dip before any of its writes, renames or removals, spread over
// the whole run and always including the last ones (the save): fort.50 is the old file or the new
// one, and the new one restores.
TEST(Lmp2OnTheGrid, AKillAtAnyWriteLeavesTheOldOrTheNewState) {
  struct Program {
    const char* name;
    const char* nextex;
    bool after_first_pass;
  };
  for (const Program& p : {Program{"lmp2gda", "lmp2ga", false}, Program{"lmp2gdb", "lmp2gb", true},
                           Program{"lmp2dip", "lmp2dip", false}}) {
    SCOPED_TRACE(p.name);
    JobFolder original;
    grid_lmp2_job(original, p.after_first_pass);
    const std::string old_state = read_file(original.path() / "fort.50");
    JobFolder whole_run;
    fs::copy(original.path(), whole_run.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const int calls = run_and_kill(whole_run, "lmp2gradient", p.nextex, 0);
    const std::string new_state = read_file(whole_run.path() / "fort.50");
    ASSERT_GT(calls, 4);
    ASSERT_NE(new_state, old_state);
    std::set<int> moments{1, 2, calls / 4, calls / 2, 3 * calls / 4, calls - 3, calls - 2, calls - 1, calls};
    int old_kept = 0;
    for (int moment : moments) {
      SCOPED_TRACE(moment);
      JobFolder folder;
      fs::copy(original.path(), folder.path(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      run_and_kill(folder, "lmp2gradient", p.nextex, moment);
      const std::string state = read_file(folder.path() / "fort.50");
      if (state == old_state) {
        ++old_kept;
        continue;
      }
      EXPECT_EQ(state.size(), new_state.size());
      EXPECT_TRUE(state_restores(folder.path()));
    }
    EXPECT_GT(old_kept, 0);
  }
}

}  // namespace
}  // namespace torvex
