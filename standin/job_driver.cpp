#include "standin/job_driver.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>

#include "standin/grid_fit_sets.hpp"
#include "standin/job_input.hpp"

extern char** environ;

namespace torvex::standin {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::pair<const char*, ProgramTarget>, 10> targets = {{
    {"onee", {"oneelectron", "onee"}},
    {"solv", {"oneelectron", "solv"}},
    {"sole", {"oneelectron", "sole"}},
    {"dsolv", {"oneelectron", "dsolv"}},
    {"der1a", {"oneelectron", "der1a"}},
    {"der2a", {"oneelectron", "der2a"}},
    {"der2nda", {"oneelectron", "der2nda"}},
    {"lmp2gda", {"lmp2gradient", "lmp2ga"}},
    {"lmp2gdb", {"lmp2gradient", "lmp2gb"}},
    {"lmp2dip", {"lmp2gradient", "lmp2dip"}},
}};

// One line of the output, its runs of blanks made one and its ends trimmed.
std::string squeezed(const std::string& line) {
  std::string text;
  for (char c : line) {
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::streamoff output_size(const fs::path& dir) {
  std::error_code error;
  const auto size = fs::file_size(dir / "out", error);
  return error ? 0 : static_cast<std::streamoff>(size);
}

// What DIR/out says about the failure of the run that wrote it from byte `from` on: the lines of
// its fatal report and the record-file errors, joined; else its last " Reason for exit:" line.
std::string failure_cause(const fs::path& dir, std::streamoff from) {
  std::ifstream in(dir / "out");
  if (output_size(dir) >= from) in.seekg(from);
  std::string line, cause, reason;
  bool inside = false;
  while (std::getline(in, line)) {
    const std::string text = squeezed(line);
    if (text.find("ERROR: fatal error") != std::string::npos) {
      inside = true;
      cause.clear();
    } else if (text.find("-----") != std::string::npos) {
      inside = false;
    } else if (text.find("Reason for exit:") != std::string::npos) {
      reason = text;
    } else if ((inside || text.find("record-file error") != std::string::npos) && !text.empty() &&
               cause.find(text) == std::string::npos) {
      cause += (cause.empty() ? "" : "; ") + text;
    }
  }
  return cause.empty() ? reason : cause;
}

// Runs `executable` with the job path argument in `dir`; its exit status (128 + signal when killed).
int start_and_wait(const fs::path& executable, const fs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::string program = executable.string();
  std::string path_argument = "*PATH*job";
  std::array<char*, 3> argv = {program.data(), path_argument.data(), nullptr};
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw InputError(program + ": cannot be started: " + std::strerror(error));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw InputError(program + ": lost: " + std::strerror(errno));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// The LMP2 programs start from the inputs of `torvex-job lmp2` (the pair file, unit 93): without
// them they stop at the first record they miss, which names no step; the failure then says which.
// Inputs of orbitals solved since are refused in the programs' words, which name no command.
std::string missing_step(const fs::path& folder, const std::string& program, const std::string& reason) {
  if ((program == "lmp2gda" || program == "lmp2dip") && !fs::exists(folder / "fort.93"))
    return "; " + program + " reads the LMP2 inputs: run torvex-job lmp2 first (after onee and orbitals)";
  if (reason.find("run the lmp2 energy step again") != std::string::npos)
    return "; the orbitals were solved after torvex-job lmp2: run it again";
  return {};
}

// The files that the set-up's refresh of the fit sets rewrites, as they were before it: put back
// when the program then fails, so that a failed or killed step leaves the job as it found it.
class RefreshedFiles {
 public:
  explicit RefreshedFiles(const fs::path& folder) {
    for (const char* name : {"fort.50", fit_set_file}) {
      std::ifstream in(folder / name, std::ios::binary);
      if (!in) continue;
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      kept_.push_back({folder / name, std::move(bytes)});
    }
  }

  // Each file written beside itself and renamed over, so that a kill leaves one or the other.
  void put_back() const {
    for (const auto& [path, bytes] : kept_) {
      const fs::path scratch = path.string() + ".kept";
      {
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw InputError(path.string() + ": cannot be put back as it was");
      }
      fs::rename(scratch, path);
    }
  }

 private:
  std::vector<std::pair<fs::path, std::string>> kept_;
};

}  // namespace

const ProgramTarget* find_program_target(const std::string& program) {
  for (const auto& [name, target] : targets)
    if (program == name) return &target;
  return nullptr;
}

int run_programs(const std::string& self, const std::string& dir, const std::vector<std::string>& programs) {
  if (programs.empty()) throw InputError("run: name at least one program");
  for (const std::string& p : programs)
    if (!find_program_target(p)) throw InputError("run: unknown program \"" + p + "\"");
  fs::path folder(dir);
  if (!fs::exists(folder / "fort.50")) throw InputError(dir + ": holds no job (fort.50); make one with new");
  fs::path beside = fs::absolute(fs::path(self)).parent_path();
  for (const std::string& p : programs) {
    const ProgramTarget& target = *find_program_target(p);
    fs::path executable = beside / target.executable;
    if (!fs::exists(executable)) throw InputError(executable.string() + ": not found beside torvex-job");
    {
      std::ofstream nextex(folder / "nextex", std::ios::trunc);
      nextex << target.nextex << '\n';
      if (!nextex) throw InputError((folder / "nextex").string() + ": cannot be written");
    }
    // The programs that build J and K on the grid read the fit sets where lmp2gda leaves its
    // own function sets: the set-up writes them again first.
    std::optional<RefreshedFiles> refreshed;
    if (target.executable == "lmp2gradient") {
      RefreshedFiles before(folder);
      try {
        if (refresh_fit_sets(dir)) refreshed = std::move(before);
      } catch (...) {
        before.put_back();
        throw;
      }
    }
    const std::streamoff printed = output_size(folder);
    int status = start_and_wait(executable, folder);
    if (status != 0) {
      if (refreshed) refreshed->put_back();
      std::string reason = failure_cause(folder, printed);
      std::cerr << "torvex-job: " << p << " failed with status " << status
                << (reason.empty() ? std::string() : ": " + reason) << missing_step(folder, p, reason)
                << '\n';
      return status;
    }
  }
  return 0;
}

namespace {

/// The files of the job itself, which a failed step puts back: the units' fort.N files (and the
/// state's fort.50.new), the hand-off files, the solver's and the output. Other files of the
/// folder (a log the user keeps beside the job) are the user's and stay as they are.
bool job_file(const fs::path& name) {
  static const std::set<std::string> named = {"runflags", "nextex",  "out",      "symtry.lis",    "atom.ig",
                                              "zwq.spc",  "zwq.log", "delphcrg", "torvex-job.out"};
  const std::string text = name.filename().string();
  return text.starts_with("fort.") || named.contains(text);
}

/// True when `file` is this process's standard output or error.
bool written_by_this_process(const fs::path& file) {
  struct stat named {};
  if (::stat(file.c_str(), &named) != 0) return false;
  for (const int fd : {1, 2}) {
    struct stat output {};
    if (::fstat(fd, &output) == 0 && output.st_dev == named.st_dev && output.st_ino == named.st_ino)
      return true;
  }
  return false;
}

}  // namespace

int keeping_folder_on_failure(const std::string& dir, const std::function<int()>& step) {
  const fs::path folder(dir);
  const fs::path kept = folder / ".torvex-job-kept";
  std::error_code error;
  fs::remove_all(kept, error);
  std::vector<fs::path> before;
  if (fs::is_directory(folder, error)) {
    fs::create_directory(kept, error);
    if (error) throw InputError(kept.string() + ": cannot be made: " + error.message());
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path() == kept || !job_file(entry.path())) continue;
      fs::copy_file(entry.path(), kept / entry.path().filename(), error);
      if (error) throw InputError(entry.path().string() + ": cannot be kept: " + error.message());
      before.push_back(entry.path().filename());
    }
  }
  auto restore = [&] {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored))
      if (entry.is_regular_file() && job_file(entry.path()) &&
          std::find(before.begin(), before.end(), entry.path().filename()) == before.end())
        fs::remove(entry.path(), ignored);
    // Moved back rather than copied: a rename needs no room on the disk, so a step that failed
    // on a full disk still gets its files back whole. A file that this process writes as its own
    // standard output or error is copied into place instead, so that its report still reaches it.
    for (const fs::path& name : before) {
      if (!written_by_this_process(folder / name)) fs::rename(kept / name, folder / name, ignored);
      if (ignored || fs::exists(kept / name))
        fs::copy_file(kept / name, folder / name, fs::copy_options::overwrite_existing, ignored);
    }
    fs::remove_all(kept, ignored);
  };
  int status = 1;
  try {
    status = step();
  } catch (...) {
    restore();
    throw;
  }
  if (status != 0) {
    restore();
  } else {
    fs::remove_all(kept, error);
  }
  return status;
}

}  // namespace torvex::standin
