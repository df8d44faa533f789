// The LMP2 programs on the grid when a file they read is missing or short, when the disk fills,
// when they run before their inputs exist, and when they are killed: each failure ends with its
// message and status 1, and fort.50 is always the old state or a whole new one.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include "lmp2_chain.hpp"
#include "standin/grid_fit_sets.hpp"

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
    // The fit sets, which lmp2gda's function sets displace, as the set-up writes them before
    // lmp2gdb: the tests below start the program themselves.
    ASSERT_TRUE(standin::refresh_fit_sets(folder.path().string()));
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

// Q from the Q file (Q mode 1) in place of the fit sets that fort.31 holds for the default Q.
void read_q_from_file(const fs::path& folder) {
  set_word(folder, [](JobState& job) { job.grid_block_lists.q_mode(1) = 1; });
  fs::remove(folder / "fort.31");
}

const Failure failures[] = {
    {"no grid block file", "lmp2gda", [](const fs::path& d) { fs::remove(d / "fort.41"); }, "",
     "Error opening file fort.41 in subr jkmake", "fort.41"},
    {"short grid block file", "lmp2gdb",
     [](const fs::path& d) { fs::resize_file(d / "fort.41", fs::file_size(d / "fort.41") / 3); }, "",
     "Error reading from unit 41 in subr fitsets"},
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

// The system calls that change a file: a kill just before any of them is a kill at a moment that
// matters.
bool changes_a_file(long call) {
  static const std::set<long> calls{SYS_write,  SYS_pwrite64, SYS_writev,    SYS_pwritev, SYS_ftruncate,
                                    SYS_rename, SYS_renameat, SYS_renameat2, SYS_unlink,  SYS_unlinkat};
  return calls.contains(call);
}

/// Runs `program` in `folder` under ptrace and kills it (SIGKILL) as it enters its `kill_at`-th
/// call that changes a file (never, when 0). The number of such calls it entered.
int run_and_kill(const JobFolder& folder, const std::string& executable, const std::string& nextex,
                 int kill_at) {
  std::ofstream(folder.path() / "nextex") << nextex << '\n';
  const std::string program = binary_dir() + "/bin/" + executable;
  const std::string argument = "*PATH*" + (folder.path() / "job").string();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.path().c_str()) != 0) ::_exit(2);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  int calls = 0;
  bool entering = true;
  while (::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0 && ::waitpid(child, &status, 0) == child &&
         WIFSTOPPED(status)) {
    const int stop = WSTOPSIG(status);
    if (stop == SIGTRAP) continue;   // the stop after exec
    if (stop != (SIGTRAP | 0x80)) {  // a signal of the program's own is a fault here
      ADD_FAILURE() << executable << " received signal " << stop;
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    if (entering) {
      user_regs_struct registers{};
      ::ptrace(PTRACE_GETREGS, child, nullptr, &registers);
      if (changes_a_file(static_cast<long>(registers.orig_rax)) && ++calls == kill_at) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        break;
      }
    }
    entering = !entering;
  }
  return calls;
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

// A killed LMP2 program leaves every strip the old state names as it was: the program run again
// (and lmp2gdb after lmp2gda) gives the numbers of a run that was never disturbed. Before, lmp2gda
// rewrote the orbitals of label 6 in place, and the rerun took the half-changed matrix.
TEST(Lmp2OnTheGrid, AKilledStepRunAgainGivesTheNumbersOfAnUndisturbedRun) {
  struct Step {
    const char* name;
    const char* nextex;
    bool after_first_pass;
    const char* then;  // the programs after it whose numbers are compared
  };
  // The gradient, or the dipole moment of lmp2dip.
  const auto numbers = [](const fs::path& folder) {
    const auto job = stored_state(folder);
    std::vector<double> all;
    for (const auto& atom : saved_gradient(*job)) all.insert(all.end(), atom.begin(), atom.end());
    for (double d : dipole_of(*job)) all.push_back(d);
    return all;
  };
  for (const Step& step : {Step{"lmp2gda", "lmp2ga", false, "lmp2gdb"}, Step{"lmp2gdb", "lmp2gb", true, ""},
                           Step{"lmp2dip", "lmp2dip", false, ""}}) {
    SCOPED_TRACE(step.name);
    JobFolder original;
    grid_lmp2_job(original, step.after_first_pass);
    const std::string old_state = read_file(original.path() / "fort.50");
    const auto copy_of_original = [&](const JobFolder& folder) {
      fs::copy(original.path(), folder.path(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    };
    const auto finish = [&](const JobFolder& folder, bool rerun) {
      const std::string programs = (rerun ? std::string(step.name) + " " : std::string()) + step.then;
      if (programs.find_first_not_of(' ') != std::string::npos) {
        ASSERT_EQ(run_programs(folder, programs), 0) << folder.output();
      }
    };
    JobFolder undisturbed;
    copy_of_original(undisturbed);
    const int calls = run_and_kill(undisturbed, "lmp2gradient", step.nextex, 0);
    ASSERT_GT(calls, 4);
    finish(undisturbed, false);
    const std::vector<double> want = numbers(undisturbed.path());

    for (int moment : std::set<int>{calls / 8, calls / 4, calls / 2, 3 * calls / 4, calls - 2}) {
      SCOPED_TRACE(moment);
      JobFolder folder;
      copy_of_original(folder);
      run_and_kill(folder, "lmp2gradient", step.nextex, moment);
      finish(folder, read_file(folder.path() / "fort.50") == old_state);
      const std::vector<double> got = numbers(folder.path());
      for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-10) << "number " << k;
    }
  }
}

}  // namespace
}  // namespace torvex
