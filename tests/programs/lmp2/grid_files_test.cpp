// The grid block file (fort.41) and the grid Q file (fort.31) belong to the job state they were
// written for: the set-up that writes them seals them in the state, and every program that builds
// on the grid refuses the file of another job, grid or basis with a message and status 1, the job
// state unchanged. Before, such a file was taken and gave J and K of the wrong points or functions.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "lmp2_chain.hpp"
#include "pseudospectral/grid_block_file.hpp"
#include "standin/molecular_grid.hpp"
#include "storage/work_files.hpp"

namespace torvex {
namespace {

using namespace testing;

standin::JobRequest grid_request(const std::string& molecule, const std::string& basis,
                                 const std::string& grid) {
  standin::JobRequest request;
  request.xyz_file = case_folder() + molecule + ".xyz";
  request.basis = basis;
  request.grid = grid;
  return request;
}

/// The job's grid Q file (Q = w R over the basis and derivative blocks, Q mode 1), written and
/// sealed by the stand-in's writer, as the set-up would.
void write_q_file(const JobFolder& folder) {
  with_job(
      folder.path(),
      [](JobState& job) {
        open_grid_input(job, grid_block_unit_base + 1, "qfile");
        standin::write_weighted_q_file(job, ShellSet::basis_and_derivatives);
        job.grid_block_lists.q_mode(1) = 1;
      },
      true);
}

/// The folders the cases start from and take their files from, made once: water in STO-3G on
/// the coarse grid, solved, with its LMP2 inputs (with the fit sets that new writes, and with its
/// own Q file); and jobs that only give their files (their fit sets, or their Q file): methane,
/// water on the medium grid, water in 6-31G.
class GridFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& made = folders();
    made["water"] = std::make_unique<JobFolder>();
    solved_job(*made["water"], grid_request("water", "sto-3g", "coarse"));
    ASSERT_EQ(torvex_job(*made["water"], "lmp2 ."), 0) << read_file(made["water"]->path() / "torvex-job.out");
    made["water, Q file"] = std::make_unique<JobFolder>();
    copy_folder(*made["water"], *made["water, Q file"]);
    write_q_file(*made["water, Q file"]);
    const struct {
      const char *name, *molecule, *basis, *grid;
    } givers[] = {{"methane", "methane", "sto-3g", "coarse"},
                  {"water, medium grid", "water", "sto-3g", "medium"},
                  {"water 6-31g", "water", "6-31g", "coarse"}};
    for (const auto& g : givers) {
      auto folder = std::make_unique<JobFolder>();
      make_job(*folder, grid_request(g.molecule, g.basis, g.grid));
      made[std::string(g.name) + ", fit sets"] = std::make_unique<JobFolder>();
      copy_folder(*folder, *made[std::string(g.name) + ", fit sets"]);
      write_q_file(*folder);
      made[g.name] = std::move(folder);
    }
  }
  static void TearDownTestSuite() { folders().clear(); }
  static std::map<std::string, std::unique_ptr<JobFolder>>& folders() {
    static std::map<std::string, std::unique_ptr<JobFolder>> made;
    return made;
  }
  static const JobFolder& start(const std::string& name) { return *folders().at(name); }
};

const char* const foreign_blocks =
    " unit 41 (grid block file, fort.41) does not hold the grid blocks of this job state";
const char* const foreign_q = " unit 31 (grid Q file, fort.31) does not hold the grid Q of this job state";

TEST_F(GridFiles, AGridFileOfAnotherJobGridOrBasisIsRefused) {
  const struct {
    const char* name;
    const char* folder;  // the job
    const char* from;    // the job that gives the file
    const char* file;
    const char* step;  // a program, or the stand-in's orbitals
    const char* message;
  } cases[] = {
      {"methane's grid block file taken by lmp2gda", "water", "methane", "fort.41", "lmp2gda",
       foreign_blocks},
      {"methane's grid block file taken by orbitals", "water", "methane", "fort.41", "orbitals",
       foreign_blocks},
      {"the medium grid's block file taken by lmp2dip", "water", "water, medium grid", "fort.41", "lmp2dip",
       foreign_blocks},
      {"methane's Q file taken by lmp2gda", "water, Q file", "methane", "fort.31", "lmp2gda", foreign_q},
      {"the 6-31G job's Q file taken by lmp2dip", "water, Q file", "water 6-31g", "fort.31", "lmp2dip",
       foreign_q},
      {"the medium grid's Q file taken by lmp2gda", "water, Q file", "water, medium grid", "fort.31",
       "lmp2gda", foreign_q},
      // The fit sets that new writes for the default Q, fitted on the fly (Q mode 0).
      {"the 6-31G job's fit sets taken by lmp2dip", "water", "water 6-31g, fit sets", "fort.31", "lmp2dip",
       foreign_q},
      {"methane's fit sets taken by orbitals", "water", "methane, fit sets", "fort.31", "orbitals",
       foreign_q},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobFolder folder;
    copy_folder(start(c.folder), folder);
    fs::copy_file(start(c.from).path() / c.file, folder.path() / c.file,
                  fs::copy_options::overwrite_existing);
    const std::string before = read_file(folder.path() / "fort.50");
    const int status =
        std::string(c.step) == "orbitals" ? torvex_job(folder, "orbitals .") : run_programs(folder, c.step);
    EXPECT_EQ(status, 1);
    EXPECT_NE(said(folder).find(c.message), std::string::npos) << said(folder);
    EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
  }
}

// The job's own files pass the same check, from the Q file too.
TEST_F(GridFiles, TheJobsOwnGridFilesAreTaken) {
  for (const char* start_from : {"water", "water, Q file"}) {
    SCOPED_TRACE(start_from);
    JobFolder folder;
    copy_folder(start(start_from), folder);
    EXPECT_EQ(run_programs(folder, "lmp2dip"), 0) << folder.output();
  }
}

}  // namespace
}  // namespace torvex
