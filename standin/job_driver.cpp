#include "standin/job_driver.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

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

// The last " Reason for exit:" line of DIR/out, trimmed; empty when there is none.
std::string reason_for_exit(const fs::path& dir) {
  std::ifstream in(dir / "out");
  std::string line, reason;
  while (std::getline(in, line)) {
    auto at = line.find("Reason for exit:");
    if (at != std::string::npos) reason = line.substr(at);
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return reason;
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
    int status = start_and_wait(executable, folder);
    if (status != 0) {
      std::string reason = reason_for_exit(folder);
      std::cerr << "torvex-job: " << p << " failed with status " << status
                << (reason.empty() ? std::string() : ": " + reason) << '\n';
      return status;
    }
  }
  return 0;
}

}  // namespace torvex::standin
