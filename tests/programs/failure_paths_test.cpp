// Failures from outside the programs, through the real executable: missing or damaged job files, a
// full disk, files that cannot be written, programs run before their inputs exist, and a kill at
// any moment. Each failure ends with its message and status 1, and the job state stays what the
// previous program saved.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "programs/program_job.hpp"

namespace torvex {
namespace {

using namespace testing;

std::string bytes_of(const fs::path& file) {
  return fs::exists(file) ? read_file(file) : std::string();
}

/// Runs `program` in `folder` through oneelectron; `prefix` goes before the command in the shell
/// (a variable, a limit, a change of user). Standard error is kept in the file "stderr".
int run_program(const fs::path& folder, const std::string& program, const std::string& prefix = "") {
  std::ofstream(folder / "nextex") << program << '\n';
  const std::string command = "cd '" + folder.string() + "' && " + prefix + " '" + binary_dir() +
                              "/bin/oneelectron' '*PATH*" + (folder / "job").string() +
                              "' >/dev/null 2>stderr";
  return exit_status(command);
}

/// Water in STO-3G: as `torvex-job new` leaves it, after onee, and with orbitals.
enum class Stage { built, after_onee, solved };

void prepare(const JobFolder& folder, Stage stage, const std::string& solvation = "") {
  standin::JobRequest request;
  request.xyz_file = case_folder() + "water.xyz";
  request.basis = "sto-3g";
  request.solvation = solvation;
  make_job(folder, request);
  if (stage == Stage::built) return;
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  if (stage == Stage::solved) {
    ASSERT_EQ(folder.solve_orbitals(), 0);
  }
}

struct Failure {
  const char* name;
  Stage stage;
  std::function<void(const fs::path&)> damage;
  const char* program;
  const char* prefix;
  const char* message;  // in the output or on standard error
};

void truncate_file(const fs::path& file, std::uintmax_t size) {
  fs::resize_file(file, size);
}

void replace_by_folder(const fs::path& file) {
  fs::remove(file);
  fs::create_directory(file);
}

// Writes cut short by the file size limit (the signal ignored, so that write fails with EFBIG).
constexpr const char* small_disk = "trap '' XFSZ; ulimit -f 2000;";

const Failure failures[] = {
    {"missing state", Stage::built, [](const fs::path& d) { fs::remove(d / "fort.50"); }, "onee", "",
     "is empty; no data restored"},
    {"empty state", Stage::built, [](const fs::path& d) { truncate_file(d / "fort.50", 0); }, "onee", "",
     "is empty; no data restored"},
    {"truncated state", Stage::after_onee, [](const fs::path& d) { truncate_file(d / "fort.50", 1000000); },
     "der1a", "", "unit 50, file \"fort.50\": the file ends inside a record"},
    // The check of the store on opening reads the records the state names, label by label.
    {"missing strip store", Stage::solved, [](const fs::path& d) { fs::remove(d / "fort.81"); }, "der1a", "",
     "unit 81, file \"fort.81\": record 3 was never written"},
    {"truncated strip store", Stage::solved, [](const fs::path& d) { truncate_file(d / "fort.81", 100); },
     "der1a", "", "unit 81, file \"fort.81\": record 3 was never written"},
    {"der1a before onee", Stage::built, nullptr, "der1a", "", "bad input to rdstrip"},
    {"der2a before the orbitals", Stage::after_onee, nullptr, "der2a", "",
     "Record      6 of IO unit  81 (ionbyn) is empty"},
    {"der2nda before the orbitals", Stage::after_onee, nullptr, "der2nda", "", "bad input to rdstrip"},
    {"full disk", Stage::built, nullptr, "onee", "FORT81=/dev/full",
     "Error writing to unit 81 in subr wrvecd"},
    {"file size limit", Stage::built, nullptr, "onee", small_disk,
     "unit 50, file \"fort.50.new\": cannot write: File too large"},
    // The signal as a shell leaves it: it ended the program and the part-written fort.50.new stayed.
    {"file size limit, the signal not ignored", Stage::built, nullptr, "onee", "ulimit -f 2000;",
     "unit 50, file \"fort.50.new\": cannot write: File too large"},
    {"run flags cannot be written", Stage::built,
     [](const fs::path& d) { replace_by_folder(d / "runflags"); }, "onee", "",
     "Error opening file runflags in subr nextup"},
    {"strip store cannot be opened", Stage::built,
     [](const fs::path& d) { replace_by_folder(d / "fort.81"); }, "onee", "",
     "unit 81, file \"fort.81\": cannot open the file: Is a directory"},
};

TEST(FailurePaths, EachEndsWithItsMessageAndLeavesTheStateAsItWas) {
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    JobFolder folder;
    prepare(folder, f.stage);
    if (f.damage) f.damage(folder.path());
    const std::string before = bytes_of(folder.path() / "fort.50");
    const bool had_state = fs::exists(folder.path() / "fort.50");

    EXPECT_EQ(run_program(folder.path(), f.program, f.prefix), 1);
    const std::string said = bytes_of(folder.path() / "out") + bytes_of(folder.path() / "stderr");
    EXPECT_NE(said.find(f.message), std::string::npos) << said;
    EXPECT_EQ(fs::exists(folder.path() / "fort.50"), had_state);
    EXPECT_TRUE(bytes_of(folder.path() / "fort.50") == before) << "the job state changed";
    EXPECT_FALSE(fs::exists(folder.path() / "fort.50.new"));
  }
}

// The derivative kernels stop at d shells: an f shell is refused before any work, with a line that
// names it, by every program that builds derivatives (der1a used to stop in the middle of its terms
// with " bad block in gassem ").
TEST(FailurePaths, FShellsAreRefusedByTheDerivativePrograms) {
  JobFolder folder;
  standin::JobRequest request;
  request.xyz_file = case_folder() + "water.xyz";
  request.basis = "cc-pvtz";
  make_job(folder, request);
  ASSERT_EQ(folder.run("onee"), 0) << folder.output();
  const std::string before = bytes_of(folder.path() / "fort.50");
  for (const std::string program : {"der1a", "der2a", "der2nda"}) {
    SCOPED_TRACE(program);
    const std::size_t printed = bytes_of(folder.path() / "out").size();
    EXPECT_EQ(run_program(folder.path(), program), 1);
    const std::string said = bytes_of(folder.path() / "out").substr(printed);
    EXPECT_NE(said.find(" " + program +
                        ": analytic derivatives are built for s, p and d shells; shell 10 of atom 1 holds f "
                        "functions"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("bad block"), std::string::npos) << said;
    EXPECT_TRUE(bytes_of(folder.path() / "fort.50") == before) << "the job state changed";
  }
}

TEST(FailurePaths, SolverFilesMissingBeforeSolvAndDsolv) {
  for (const auto& [program, message] : {std::pair{"solv", " Error opening file zwq.spc in subr zwqps"},
                                         std::pair{"dsolv", " Error opening file zwq.log in subr dzwqps"}}) {
    SCOPED_TRACE(program);
    JobFolder folder;
    prepare(folder, Stage::after_onee, "zwq");
    const std::string before = bytes_of(folder.path() / "fort.50");
    EXPECT_EQ(run_program(folder.path(), program), 1);
    EXPECT_NE(folder.output().find(message), std::string::npos) << folder.output();
    EXPECT_TRUE(bytes_of(folder.path() / "fort.50") == before);
  }
}

// Files that may only be read: the state file is neither written nor replaced, and a write to
// another unit names the reason. Root may write any file, so as root the program runs as the
// unprivileged user "nobody" on a folder given to it.
TEST(FailurePaths, FilesThatMayOnlyBeReadAreNotWritten) {
  const bool root = ::geteuid() == 0;
  if (root && exit_status("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is needed as root";
  const std::pair<const char*, const char*> files[] = {
      {"fort.50", "unit 50, file \"fort.50\": cannot write: Permission denied"},
      {"runflags", "unit 22, file \"runflags\": cannot write: Permission denied"},
  };
  for (const auto& [file, message] : files) {
    SCOPED_TRACE(file);
    JobFolder folder;
    prepare(folder, Stage::after_onee);
    std::ofstream stderr_file(folder.path() / "stderr");  // made now, so that it is chowned too
    stderr_file.close();
    if (root) {
      for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
    }
    fs::permissions(folder.path() / file,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::string before = bytes_of(folder.path() / "fort.50");

    EXPECT_EQ(
        run_program(folder.path(), "onee", root ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : ""),
        1);
    const std::string said = bytes_of(folder.path() / "out") + bytes_of(folder.path() / "stderr");
    EXPECT_NE(said.find(message), std::string::npos) << said;
    EXPECT_TRUE(bytes_of(folder.path() / "fort.50") == before);
  }
}

// SIGKILL at random moments of onee: the state file is always the old one or a whole new one.
TEST(FailurePaths, KillAtAnyMomentLeavesAWholeState) {
  JobFolder original;
  prepare(original, Stage::built);
  const std::string old_state = bytes_of(original.path() / "fort.50");

  JobFolder timing;
  fs::copy(original.path(), timing.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_program(timing.path(), "onee"), 0);
  const auto whole_run = std::chrono::steady_clock::now() - start;
  const std::string new_state = bytes_of(timing.path() / "fort.50");
  ASSERT_NE(new_state, old_state);

  std::mt19937 random(20261228);
  // The save comes last: the moments lean towards the end of the run.
  const long run_time = std::chrono::duration_cast<std::chrono::microseconds>(whole_run).count();
  std::uniform_int_distribution<long> moment(run_time / 3, run_time + run_time / 10);
  for (int attempt = 0; attempt < 25; ++attempt) {
    SCOPED_TRACE(attempt);
    JobFolder folder;
    fs::copy(original.path(), folder.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream(folder.path() / "nextex") << "onee\n";
    const std::string program = binary_dir() + "/bin/oneelectron";
    const std::string argument = "*PATH*" + (folder.path() / "job").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(folder.path().c_str()) != 0) ::_exit(2);
      ::execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
      ::_exit(2);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    const std::string state = bytes_of(folder.path() / "fort.50");
    if (state == old_state) continue;
    EXPECT_EQ(state.size(), new_state.size());
    EXPECT_TRUE(state_restores(folder.path()));
  }
}

}  // namespace
}  // namespace torvex
