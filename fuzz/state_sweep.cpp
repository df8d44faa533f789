// The sweep of single-word changes of a job state: a water job in 6-31G** after onee and the core
// guess of the orbitals; every record, every word of the small fields and the used start and a
// spread of the large ones, set to each boundary value of its kind, and one program run on each
// state through the executables of a build. A state passes when the program ends with status 0 and
// saved only finite numbers, or with status 1, a message, and fort.50 byte for byte as it was.
// Anything else (another status, a signal, a hang, a sanitizer report, an index stopped by the
// checked build's bounds checks, NaN saved) is a fault, printed as one row.
//
//   state_sweep BIN [--programs onee,der1a,der2a,der2nda] [--jobs N] [--seconds S] [--every K]
//               [--only ENTRY:FIELD:ELEMENT]
// BIN is the folder of oneelectron and torvex-job. --every K runs every K-th state of the list;
// --only the states of one element (1-based field and element of the first record of the entry,
// or of record R with ENTRY written as #R), every value and program, to reproduce a row.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/units.hpp"
#include "state_layout.hpp"
#include "storage/job_state_file.hpp"

namespace {

namespace fs = std::filesystem;
using torvex::fuzz::FileRecord;
using torvex::fuzz::StateRecord;
using torvex::fuzz::WordChange;

constexpr int hang_seconds = 60;

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Options {
  std::string bin;
  std::vector<std::string> programs{"onee", "der1a", "der2a", "der2nda"};
  int jobs = 2;
  double seconds = 1e9;
  std::size_t every = 1;
  std::string only;
};

Options parse(int argc, char** argv) {
  Options o;
  if (argc < 2) {
    std::fprintf(stderr, "usage: state_sweep BIN [--programs a,b] [--jobs N] [--seconds S] [--every K]\n");
    std::exit(1);
  }
  o.bin = fs::absolute(argv[1]).string();
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--programs") {
      o.programs.clear();
      std::stringstream list(value);
      for (std::string p; std::getline(list, p, ',');) o.programs.push_back(p);
    } else if (key == "--jobs") {
      o.jobs = std::max(1, std::atoi(value.c_str()));
    } else if (key == "--seconds") {
      o.seconds = std::atof(value.c_str());
    } else if (key == "--only") {
      o.only = value;
    } else if (key == "--every") {
      o.every = static_cast<std::size_t>(std::max(1, std::atoi(value.c_str())));
    }
  }
  return o;
}

/// Runs oneelectron in `folder` for the program named in its nextex; the exit status, or -1 for a
/// signal and -2 for a hang. Standard error goes to the folder's file "stderr".
int run_program(const std::string& bin, const fs::path& folder) {
  const std::string program = bin + "/oneelectron";
  const pid_t child = ::fork();
  if (child == 0) {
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
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Whether the saved state holds only finite reals (restored as a program would).
bool saved_state_is_finite(const fs::path& folder) {
  const fs::path here = fs::current_path();
  fs::current_path(folder);
  bool finite = true;
  try {
    auto job = torvex::make_job_state();
    torvex::READIT(*job);
    const std::string image = read_bytes("fort.50");
    const auto records = torvex::fuzz::file_records(image);
    const auto layout = torvex::fuzz::state_layout(*job);
    for (std::size_t k = 0; k < records.size() && k < layout.size(); ++k)
      for (const auto& f : layout[k].fields)
        if (f.real)
          for (std::size_t e = 0; e < f.count; ++e) {
            double x = 0;
            std::memcpy(&x, image.data() + records[k].offset + f.offset + 8 * e, 8);
            finite = finite && std::isfinite(x);
          }
  } catch (...) {
    finite = false;
  }
  torvex::close_all_units();
  fs::current_path(here);
  return finite;
}

/// The outcome of one state, empty when it passes.
std::string judge(const Options& o, const fs::path& folder, const std::string& state, int& status) {
  status = run_program(o.bin, folder);
  const std::string out = read_bytes(folder / "out");
  const std::string errors = read_bytes(folder / "stderr");
  if (errors.find("runtime error") != std::string::npos || errors.find("Sanitizer") != std::string::npos)
    return "sanitizer report";
  if (status == -2) return "hang";
  if (status == -1) return "signal";
  if (out.find(" outside a matrix of") != std::string::npos) return "index outside a matrix";
  if (status == 1) {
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

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const fs::path base = fs::temp_directory_path() / ("torvex-sweep-" + std::to_string(::getpid()));
  fs::create_directories(base);
  const fs::path prepared = base / "prepared";
  std::ofstream(base / "water.xyz")
      << "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n";
  const std::string job = o.bin + "/torvex-job";
  if (shell(job + " new '" + prepared.string() + "' --xyz '" + (base / "water.xyz").string() +
            "' --basis '6-31g**' >/dev/null") != 0 ||
      shell(job + " run '" + prepared.string() + "' onee >/dev/null") != 0 ||
      shell(job + " orbitals '" + prepared.string() + "' --guess >/dev/null") != 0) {
    std::fprintf(stderr, "state_sweep: the water job could not be prepared\n");
    return 1;
  }
  const std::string original = read_bytes(prepared / "fort.50");
  std::vector<StateRecord> layout;
  {
    const fs::path here = fs::current_path();
    fs::current_path(prepared);
    auto state = torvex::make_job_state();
    torvex::READIT(*state);
    torvex::close_all_units();
    layout = torvex::fuzz::state_layout(*state);
    fs::current_path(here);
  }
  const std::vector<FileRecord> records = torvex::fuzz::file_records(original);
  if (records.size() != layout.size()) {
    std::fprintf(stderr, "state_sweep: %zu records in fort.50, %zu in the field list\n", records.size(),
                 layout.size());
    return 1;
  }

  std::vector<WordChange> changes;
  std::size_t only_record = layout.size(), only_field = 0, only_element = 0;
  if (!o.only.empty()) {
    char entry[16] = {};
    std::sscanf(o.only.c_str(), "%15[^:]:%zu:%zu", entry, &only_field, &only_element);
    for (std::size_t r = 0; r < layout.size(); ++r)
      if ((entry[0] == '#' && std::to_string(r + 1) == entry + 1) ||
          (entry[0] != '#' && layout[r].entry == entry)) {
        only_record = r;
        break;
      }
    --only_field;
    --only_element;
  }
  for (std::size_t r = 0; r < layout.size(); ++r)
    for (std::size_t f = 0; f < layout[r].fields.size(); ++f)
      for (std::size_t e : torvex::fuzz::chosen_elements(layout[r].fields[f])) {
        if (!o.only.empty() && (r != only_record || f != only_field || e != only_element)) continue;
        if (layout[r].fields[f].real) {
          for (double v : torvex::fuzz::real_values()) changes.push_back({r, f, e, 0, v});
        } else {
          for (std::int32_t v : torvex::fuzz::integer_values()) changes.push_back({r, f, e, v, 0});
        }
      }
  const std::size_t total = changes.size() * o.programs.size();
  std::printf("state_sweep: %zu records, %zu word changes, %zu programs: %zu states\n", layout.size(),
              changes.size(), o.programs.size(), total);
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> workers;
  for (int w = 0; w < o.jobs; ++w) {
    const pid_t pid = ::fork();
    if (pid != 0) {
      workers.push_back(pid);
      continue;
    }
    const fs::path folder = base / ("run" + std::to_string(w));
    std::size_t ran = 0, refused = 0, faults = 0;
    for (std::size_t k = static_cast<std::size_t>(w) * o.every; k < total; k += o.every * o.jobs) {
      const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
      if (spent.count() > o.seconds) break;
      const WordChange& c = changes[k / o.programs.size()];
      const std::string& program = o.programs[k % o.programs.size()];
      fs::remove_all(folder);
      fs::copy(prepared, folder, fs::copy_options::recursive);
      std::string state = original;
      torvex::fuzz::apply_change(state, records, layout, c);
      std::ofstream(folder / "fort.50", std::ios::binary | std::ios::trunc) << state;
      std::ofstream(folder / "nextex") << program << '\n';
      int status = 0;
      const std::string fault = judge(o, folder, state, status);
      ++ran;
      if (!fault.empty()) {
        ++faults;
        std::printf("| %s | %s | %s |\n", torvex::fuzz::describe(layout, c).c_str(), program.c_str(),
                    fault.c_str());
        std::fflush(stdout);
      } else if (status == 1) {
        ++refused;
      }
    }
    std::printf("state_sweep: worker %d ran %zu states: %zu faults, %zu refused with status 1\n", w, ran,
                faults, refused);
    std::fflush(stdout);
    fs::remove_all(folder);
    ::_exit(faults == 0 ? 0 : 3);
  }
  int failed = 0;
  for (pid_t pid : workers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  std::printf("state_sweep: %.0f s\n", spent.count());
  fs::remove_all(base);
  return failed;
}
