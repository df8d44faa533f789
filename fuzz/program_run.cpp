/*
 * Runs one program on a job folder in a child process and turns the way it ended into a fault
 * message, empty when there is none. run_program reduces the end to one number: the exit status,
 * -1 for a signal or -2 for a timeout. judge_run combines that number with the out, stderr and
 * fort.50 files left in the folder, and after status 0 it also restores the saved state in this
 * process to look at its reals.
 */
#include "program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "records/units.hpp"
#include "state_layout.hpp"
#include "storage/job_state_file.hpp"

namespace torvex::fuzz {
namespace {

namespace fs = std::filesystem;

/// Whether the saved state holds only finite reals (restored as a program would).
bool saved_state_is_finite(const fs::path& folder) {
  const fs::path here = fs::current_path();
  fs::current_path(folder);
  bool finite = true;
  try {
    auto job = make_job_state();
    READIT(*job);
    const std::string image = read_bytes("fort.50");
    const auto records = file_records(image);
    const auto layout = state_layout(*job);
    for (std::size_t k = 0; k < records.size() && k < layout.size(); ++k)
      for (const auto& f : layout[k].fields)
        if (f.real)
          for (std::size_t e = 0; e < f.count; ++e) {
            double x = 0;
            // The image is plain bytes with no promise of alignment, hence the copy. Element e = 2
            // lies 16 bytes after the start of its field.
            std::memcpy(&x, image.data() + records[k].offset + f.offset + 8 * e, 8);
            finite = finite && std::isfinite(x);
          }
  } catch (...) {
    // A state that cannot be restored, ProcessExit included, counts as not finite.
    finite = false;
  }
  close_all_units();
  fs::current_path(here);
  return finite;
}

}  // namespace

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run_program(const std::string& bin, const fs::path& folder, const std::string& name, int hang_seconds) {
  // The LMP2 programs are entered through lmp2gradient, whose nextex words differ from their names.
  struct Entry {
    const char* name;
    const char* executable;
    const char* nextex;
  };
  static constexpr std::array<Entry, 3> lmp2_entries{{{"lmp2gda", "lmp2gradient", "lmp2ga"},
                                                      {"lmp2gdb", "lmp2gradient", "lmp2gb"},
                                                      {"lmp2dip", "lmp2gradient", "lmp2dip"}}};
  // A name missing from the table runs oneelectron with the name itself as its nextex word;
  // lmp2gda instead runs lmp2gradient with lmp2ga.
  std::string executable = "oneelectron", word = name;
  for (const Entry& e : lmp2_entries)
    if (name == e.name) {
      executable = e.executable;
      word = e.nextex;
    }
  // The temporary stream closes at the end of this statement, so the word is on file before the
  // child starts.
  std::ofstream(folder / "nextex") << word << '\n';
  // The child changes folder before execl, so a relative bin would be looked up from the job
  // folder.
  const std::string program = bin + "/" + executable;
  const pid_t child = ::fork();
  if (child == 0) {
    // _exit skips the exit handlers and stdio buffers inherited from the parent. Status 2 reaches
    // judge_run as a fault, since only 0 and 1 can pass there.
    if (::chdir(folder.c_str()) != 0) ::_exit(2);
    const int quiet = ::open("/dev/null", O_WRONLY);
    const int errors = ::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(quiet, 1);
    ::dup2(errors, 2);
    ::execl(program.c_str(), program.c_str(), "*PATH*job", static_cast<char*>(nullptr));
    ::_exit(2);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(hang_seconds);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, which leaves room for the deadline
  // check between polls.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The signal's number stays in the folder for whoever looks into the fault.
  if (WIFSIGNALED(status)) std::ofstream(folder / "signal") << WTERMSIG(status) << '\n';
  return -1;
}

std::string judge_run(const fs::path& folder, const std::string& state, int status) {
  const std::string out = read_bytes(folder / "out");
  const std::string errors = read_bytes(folder / "stderr");
  // Sanitizer text is looked for first, so the message names the cause whatever status the process
  // ended with.
  if (errors.find("runtime error") != std::string::npos || errors.find("Sanitizer") != std::string::npos)
    return "sanitizer report";
  if (status == -2) return "hang";
  if (status == -1) return "signal";
  if (out.find(" outside a matrix of") != std::string::npos) return "index outside a matrix";
  if (status == 1) {
    // The caller must pass the exact bytes it wrote to fort.50: a fatal end has to leave them
    // untouched.
    if (read_bytes(folder / "fort.50") != state) return "status 1 but fort.50 changed";
    if (out.find("ERROR: fatal error") == std::string::npos &&
        out.find("record-file error") == std::string::npos &&
        errors.find("record-file error") == std::string::npos)
      return "status 1 without a message";
    return {};
  }
  if (status != 0) return "status " + std::to_string(status);
  if (!saved_state_is_finite(folder)) return "status 0 with a number that is not finite saved";
  return {};
}

}  // namespace torvex::fuzz
