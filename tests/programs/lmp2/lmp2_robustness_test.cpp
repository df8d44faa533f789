// The LMP2 programs on the grid when a file they read is missing or short, when the disk fills and
// when they run before their inputs exist: each failure ends with its message and status 1, and
// fort.50 stays the old state. Kills at chosen moments are in the disturbed-step table of the
// executables' tests.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>

#include "lmp2_chain.hpp"
#include "pseudospectral/grid_block_file.hpp"
#include "standin/grid_fit_sets.hpp"
#include "storage/work_files.hpp"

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

/// The grid block file sealed as it now stands, as though the set-up had written it so.
void seal_grid_block_file(const fs::path& folder) {
  set_word(folder, [](JobState& job) {
    open_unit(grid_block_unit_base + 1, {.file = "fort.41", .form = FileForm::unformatted});
    seal_grid_file(job, grid_block_unit_base + 1);
  });
}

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
    // The first point of the first block, as the set-up wrote it: it went into the distances of
    // the potential integrals and their Boys table lookup (SIGSEGV).
    {"a grid point that is not a number", "lmp2gda",
     [](const fs::path& d) {
       std::fstream file(d / "fort.41", std::ios::in | std::ios::out | std::ios::binary);
       const double nan = std::numeric_limits<double>::quiet_NaN();
       file.seekp(8);
       file.write(reinterpret_cast<const char*>(&nan), sizeof nan);
       file.close();
       seal_grid_block_file(d);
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

}  // namespace
}  // namespace torvex
