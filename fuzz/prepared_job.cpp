/*
 * Builds a water job by running torvex-job commands through the shell, then reads its fort.50 in
 * two ways: as raw bytes split into records, and restored into a job state that yields the typed
 * field list. Both lists must have the same length, because one record index is used for both when
 * a word is changed.
 */
#include "prepared_job.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "program_run.hpp"
#include "records/units.hpp"
#include "storage/job_state_file.hpp"

namespace torvex::fuzz {
namespace {

namespace fs = std::filesystem;

int shell(const std::string& command) {
  // A command that did not exit normally gives -1, so comparing with 0 catches it too.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

JobKind job_kind_of(std::string_view program) {
  if (program == "lmp2gda" || program == "lmp2dip") return JobKind::lmp2_inputs;
  if (program == "lmp2gdb") return JobKind::lmp2_first_pass;
  return JobKind::orbitals;
}

std::string prepare_job(JobKind kind, const std::string& bin, const fs::path& folder, PreparedJob& job) {
  // Only the parent folder is created here, for water.xyz; the job folder itself is left to the
  // tool's "new" step.
  fs::remove_all(folder);
  fs::create_directories(folder.parent_path());
  const fs::path xyz = folder.parent_path() / "water.xyz";
  std::ofstream(xyz) << "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n";
  const std::string tool = "'" + bin + "/torvex-job' ";
  const std::string dir = " '" + folder.string() + "'";
  const bool lmp2 = kind != JobKind::orbitals;
  std::vector<std::string> steps{
      tool + "new" + dir + " --xyz '" + xyz.string() + "' --basis '6-31g**'" + (lmp2 ? " --grid coarse" : ""),
      tool + "run" + dir + " onee", tool + "orbitals" + dir + (lmp2 ? "" : " --guess")};
  // Steps run in order and stop at the first failure; lmp2gda comes last because it starts from
  // the inputs that the lmp2 step makes.
  if (lmp2) steps.push_back(tool + "lmp2" + dir);
  if (kind == JobKind::lmp2_first_pass) steps.push_back(tool + "run" + dir + " lmp2gda");
  for (const std::string& step : steps)
    if (shell(step + " >/dev/null 2>&1") != 0) return "the water job could not be prepared: " + step;

  job.folder = folder;
  job.state = read_bytes(folder / "fort.50");
  job.records = file_records(job.state);
  // READIT is given no path, so the process moves into the job folder for the restore and back
  // afterwards.
  const fs::path here = fs::current_path();
  fs::current_path(folder);
  auto restored = make_job_state();
  READIT(*restored);
  close_all_units();
  fs::current_path(here);
  job.layout = state_layout(*restored);
  if (job.layout.size() != job.records.size())
    return "the prepared fort.50 holds " + std::to_string(job.records.size()) + " records, the field list " +
           std::to_string(job.layout.size());
  return {};
}

}  // namespace torvex::fuzz
