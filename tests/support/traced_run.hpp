#pragma once

// Runs a program under ptrace and disturbs it at one of the system calls that change a file: a
// SIGKILL as it enters that call, or a full disk from that call on. The moments repeat from run
// to run, as the calls a program makes do, so a kill or a full disk can be put before any write,
// rename or removal it makes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace torvex::testing {

/// What happens at the chosen call.
enum class Disturbance {
  none,
  kill,       // SIGKILL as the program enters the call
  full_disk,  // that call, when it writes, and every later write fail with ENOSPC
  // No file may grow beyond `moment` bytes: a write across the limit is cut short, the next one
  // fails with EFBIG (RLIMIT_FSIZE with SIGXFSZ ignored, as `trap '' XFSZ; ulimit -f` in a shell)
  file_size_limit,
};

/// The system calls that change a file: a kill just before any of them is a kill at a moment that
/// matters.
inline bool changes_a_file(long call) {
  static const std::set<long> calls{
      SYS_write,     SYS_pwrite64,  SYS_writev, SYS_pwritev,  SYS_sendfile,  SYS_splice, SYS_copy_file_range,
      SYS_ftruncate, SYS_fallocate, SYS_rename, SYS_renameat, SYS_renameat2, SYS_unlink, SYS_unlinkat};
  return calls.contains(call);
}

/// The calls that a full disk refuses: those that write data (renames, removals and truncations
/// need no new blocks, so they still succeed on a full disk).
inline bool needs_space(long call) {
  static const std::set<long> calls{SYS_write,    SYS_pwrite64, SYS_writev,          SYS_pwritev,
                                    SYS_sendfile, SYS_splice,   SYS_copy_file_range, SYS_fallocate};
  return calls.contains(call);
}

inline bool is_rename(long call) {
  return call == SYS_rename || call == SYS_renameat || call == SYS_renameat2;
}

struct TracedRun {
  std::vector<long> calls;  // the calls that change a file, as the program entered them
  int status = 0;           // the exit status, or -N when signal N ended the program
  int refused_writes = 0;   // writes that the full disk refused
};

/// Whether descriptor `fd` of process `pid` is a pipe or a socket, which a full disk leaves
/// writable (a sanitized program probes its memory through a pipe of its own).
inline bool writes_a_pipe(pid_t pid, unsigned long long fd) {
  std::error_code error;
  const std::filesystem::path target =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  if (error) return false;
  const std::string name = target.string();
  return name.starts_with("pipe:") || name.starts_with("socket:");
}

/// Runs `argv` (the program's path first) in `folder`, its standard output and error in the files
/// "stdout" and "stderr" there, and disturbs it at its `moment`-th call that changes a file
/// (1-based; never when 0), or limits the size of its files to `moment` bytes. Standard output and
/// error stay writable on a full disk, so that the run's own report can be read.
inline TracedRun traced_run(const std::filesystem::path& folder, const std::vector<std::string>& argv,
                            Disturbance disturbance, int moment) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    const int out = ::open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (disturbance == Disturbance::file_size_limit) {
      const rlimit limit{static_cast<rlim_t>(moment), static_cast<rlim_t>(moment)};
      if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // A sanitized program's leak check stops the world by tracing the process, which a traced
    // process cannot: it is turned off for the run (the option given last wins).
    std::string sanitizer = "detect_leaks=0";
    if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && *given != '\0')
      sanitizer = std::string(given) + ":" + sanitizer;
    if (::setenv("ASAN_OPTIONS", sanitizer.c_str(), 1) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  TracedRun run;
  int status = 0;
  ::waitpid(child, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  bool entering = true;
  bool refusing = false;  // the current call is being refused
  int signal = 0;         // a signal of the program's own, handed on
  while (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) == 0 &&
         ::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    signal = 0;
    const int stop = WSTOPSIG(status);
    if (stop == SIGTRAP) continue;  // the stop after exec
    if (stop != (SIGTRAP | 0x80)) {
      signal = stop;
      continue;
    }
    user_regs_struct registers{};
    ::ptrace(PTRACE_GETREGS, child, nullptr, &registers);
    if (!entering) {
      if (refusing) {
        registers.rax = static_cast<unsigned long long>(-ENOSPC);
        ::ptrace(PTRACE_SETREGS, child, nullptr, &registers);
        refusing = false;
      }
      entering = true;
      continue;
    }
    entering = false;
    const auto call = static_cast<long>(registers.orig_rax);
    if (!changes_a_file(call)) continue;
    run.calls.push_back(call);
    const bool reached = disturbance != Disturbance::file_size_limit && moment > 0 &&
                         static_cast<int>(run.calls.size()) >= moment;
    if (reached && disturbance == Disturbance::kill) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      run.status = -SIGKILL;
      return run;
    }
    // The file a call writes: its first argument (sendfile's too), the third of splice and
    // copy_file_range.
    const auto written = call == SYS_splice || call == SYS_copy_file_range ? registers.rdx : registers.rdi;
    const bool own_report = call != SYS_fallocate && (written == 1 || written == 2);
    if (reached && disturbance == Disturbance::full_disk && needs_space(call) && !own_report &&
        !writes_a_pipe(child, written)) {
      registers.orig_rax = static_cast<unsigned long long>(-1);  // the kernel skips the call
      ::ptrace(PTRACE_SETREGS, child, nullptr, &registers);
      refusing = true;
      ++run.refused_writes;
    }
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
  return run;
}

}  // namespace torvex::testing
