#pragma once

// A job folder for the end-to-end tests of the one-electron programs: built by the job stand-in,
// run through the real executable, and read back through the storage layer in this process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_builder.hpp"
#include "standin/job_input.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::testing {

namespace fs = std::filesystem;

inline std::string source_dir() {
  const char* s = std::getenv("TORVEX_SOURCE_DIR");
  return s != nullptr ? s : ".";
}
inline std::string binary_dir() {
  const char* b = std::getenv("TORVEX_BINARY_DIR");
  return b != nullptr ? b : ".";
}
inline std::string case_folder() {
  return source_dir() + "/tests/data/cases/";
}
inline nlohmann::json read_case(const std::string& name) {
  std::ifstream in(case_folder() + name + ".json");
  return nlohmann::json::parse(in);
}

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int exit_status(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// An empty folder of its own, removed at the end.
class JobFolder {
 public:
  JobFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("torvex-programs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // TORVEX_KEEP_JOBS keeps the folders for a look afterwards.
  ~JobFolder() {
    if (std::getenv("TORVEX_KEEP_JOBS") != nullptr) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;

  const fs::path& path() const { return path_; }
  std::string output() const { return read_file(path_ / "out"); }
  std::string log() const { return read_file(path_ / "job.txt"); }

  /// Writes `nextex` as it stands and runs oneelectron in the folder; the exit status.
  int run_named(const std::string& nextex) const {
    std::ofstream(path_ / "nextex") << nextex;
    std::string command = "cd '";
    command.append(path_.string()).append("' && '").append(binary_dir()).append("/bin/oneelectron' '*PATH*");
    command.append((path_ / "job").string()).append("' >/dev/null 2>&1");
    return exit_status(command);
  }
  int run(const std::string& program) const { return run_named(program + "\n"); }

  /// `torvex-job orbitals` on the folder, with the stand-in's exact integrals (the references
  /// are exact).
  int solve_orbitals() const {
    std::string command = "'";
    command.append(binary_dir()).append("/bin/torvex-job' orbitals '").append(path_.string());
    command.append("' --jk standin >/dev/null 2>&1");
    return exit_status(command);
  }

 private:
  fs::path path_;
};

/// Runs `body` inside the folder with the job state restored and the work files open, then
/// closes every unit; with `save` the state is saved afterwards.
inline void with_job(const fs::path& folder, const std::function<void(JobState&)>& body, bool save = false) {
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  auto job = make_job_state();
  try {
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    READIT(*job);
    forget_memory_strips();
    INITIO(work_file_sizes(*job));
    body(*job);
    if (save) SAVEIT(*job);
  } catch (const ProcessExit& e) {
    ADD_FAILURE() << "the storage layer stopped with status " << e.status;
  }
  close_all_units();
  fs::current_path(home);
}

/// True when the folder's fort.50 restores whole (the check after a program was killed).
inline bool state_restores(const fs::path& folder) {
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  bool whole = true;
  try {
    auto job = make_job_state();
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    READIT(*job);
  } catch (const ProcessExit&) {
    whole = false;
  }
  close_all_units();
  fs::current_path(home);
  return whole;
}

/// A square matrix stored under `label`.
inline std::vector<double> stored_matrix(const fs::path& folder, int label, int& n) {
  std::vector<double> a;
  with_job(folder, [&](JobState& job) {
    n = job.sizes.nbf;
    a.assign(static_cast<std::size_t>(n) * n, 0.0);
    RDSTRIP(job, n, n, label, 0, a);
  });
  return a;
}

/// A whole job state as the folder holds it.
inline std::unique_ptr<JobState> stored_state(const fs::path& folder) {
  auto copy = make_job_state();
  with_job(folder, [&](JobState& job) { *copy = job; });
  return copy;
}

inline standin::JobRequest case_request(const nlohmann::json& c) {
  standin::JobRequest request;
  request.xyz_file = case_folder() + c["input"]["xyz"].get<std::string>();
  request.basis = c["input"]["basis"].get<std::string>();
  if (c["input"].contains("point_charges"))
    request.point_charge_file = case_folder() + c["input"]["point_charges"].get<std::string>();
  return request;
}

/// Writes the job of `request` into `folder`, with the settings given as torvex-job's --set texts.
inline void make_job(const JobFolder& folder, standin::JobRequest request,
                     const std::vector<std::string>& settings = {}) {
  for (const std::string& s : settings) request.settings.push_back(standin::parse_option_setting(s));
  fs::remove_all(folder.path());
  standin::create_job(folder.path().string(), request);
}

inline std::vector<double> eigenvalues(std::vector<double> a, int n) {
  return standin::symmetric_eigen(a, n);
}

inline void expect_all_near(const std::vector<double>& got, const nlohmann::json& want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i].get<double>(), tolerance) << "at " << i;
}

/// The total one-electron gradient the job state holds, atom by atom.
inline std::vector<std::array<double, 3>> saved_gradient(const JobState& job) {
  std::vector<std::array<double, 3>> g(static_cast<std::size_t>(job.sizes.natoms));
  for (std::size_t a = 0; a < g.size(); ++a)
    for (std::size_t d = 0; d < 3; ++d) g[a][d] = job.gradient_saved.first(a + 1, d + 1);
  return g;
}

}  // namespace torvex::testing
