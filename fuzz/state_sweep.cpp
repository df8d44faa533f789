// The sweep of single-word changes of a job state: a water job in 6-31G** after onee and the core
// guess of the orbitals; every record, every word of the small fields and the used start and a
// spread of the large ones, set to each boundary value of its kind, and one program run on each
// state through the executables of a build. A state passes when the program ends with status 0 and
// saved only finite numbers, or with status 1, a message, and fort.50 byte for byte as it was.
// Anything else (another status, a signal, a hang, a sanitizer report, an index stopped by the
// checked build's bounds checks, NaN saved) is a fault, printed as one row.
//
//   state_sweep BIN [--programs onee,der1a,der2a,der2nda | --set lmp2] [--jobs N] [--seconds S]
//               [--every K] [--part I/N] [--only ENTRY:FIELD:ELEMENT] [--progress FILE] [--report]
// BIN is the folder of oneelectron, lmp2gradient and torvex-job. --set lmp2 sweeps lmp2gda,
// lmp2gdb and lmp2dip instead: lmp2gda and lmp2dip on the water job in 6-31G** on the coarse grid
// after its LMP2 inputs are written, lmp2gdb on that job after lmp2gda (the same records, so a
// change means the same word for all three); --programs may name them too. --every K runs every
// K-th state of the list; --part I/N the I-th of N disjoint parts (the states whose number leaves I - 1
// over N), so that a sweep too long for one sitting can be run and reported part by part;
// --only the states of one element (1-based field and element of the first record of the entry,
// or of record R with ENTRY written as #R), every value and program, to reproduce a row.
//
// --progress FILE makes the sweep resumable: each finished state is appended to FILE as one line,
// a later run with the same FILE skips the states it holds, and the summary counts every run so far
// and their time. A whole sweep takes many hours, so the states are visited in a fixed scattered
// order: a sweep cut off early has still touched every record. --report prints the summary of FILE
// and its faults without running anything.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "prepared_job.hpp"
#include "program_run.hpp"
#include "records/units.hpp"
#include "state_layout.hpp"
#include "storage/job_state_file.hpp"

namespace {

namespace fs = std::filesystem;
using torvex::fuzz::JobKind;
using torvex::fuzz::PreparedJob;
using torvex::fuzz::read_bytes;
using torvex::fuzz::StateRecord;
using torvex::fuzz::WordChange;

constexpr int hang_seconds = 60;

struct Options {
  std::string bin;
  std::vector<std::string> programs{"onee", "der1a", "der2a", "der2nda"};
  int jobs = 2;
  double seconds = 1e9;
  std::size_t every = 1;
  std::size_t part = 0, parts = 1;  // 0-based part of `parts`
  std::string only;
  std::string progress;
  bool report = false;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: state_sweep BIN [--programs a,b | --set lmp2] [--jobs N] [--seconds S] [--every K] "
               "[--part I/N] [--only ENTRY:FIELD:ELEMENT] [--progress FILE] [--report]\n");
  std::exit(1);
}

Options parse(int argc, char** argv) {
  Options o;
  if (argc < 2) usage();
  o.bin = fs::absolute(argv[1]).string();
  for (int i = 2; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--report") {
      o.report = true;
      continue;
    }
    if (i + 1 >= argc) usage();
    const std::string value = argv[++i];
    if (key == "--set") {
      if (value != "lmp2") usage();
      o.programs = {"lmp2gda", "lmp2gdb", "lmp2dip"};
    } else if (key == "--programs") {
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
    } else if (key == "--part") {
      long part = 0, parts = 0;
      char rest = 0;
      if (std::sscanf(value.c_str(), "%ld/%ld%c", &part, &parts, &rest) != 2 || parts < 1 || part < 1 ||
          part > parts)
        usage();
      o.part = static_cast<std::size_t>(part - 1), o.parts = static_cast<std::size_t>(parts);
    } else if (key == "--progress") {
      o.progress = fs::absolute(value).string();
    } else {
      usage();
    }
  }
  if (!o.only.empty() && !o.progress.empty()) {
    std::fprintf(stderr, "state_sweep: --only reproduces a row and keeps no progress\n");
    std::exit(1);
  }
  if (o.report && o.progress.empty()) usage();
  if (o.programs.empty()) usage();
  return o;
}

/// What the progress file says of the runs so far: the finished states with their statuses and
/// faults, how many runs there were and how long each ran.
struct Progress {
  std::string header;
  std::vector<char> done;  // one flag a state
  std::size_t finished = 0, refused = 0;
  std::vector<std::string> faults;
  std::vector<double> run_seconds;  // the longest time into each run at which a state ended

  double seconds() const {
    double total = 0;
    for (double s : run_seconds) total += s;
    return total;
  }
};

/// The first line of a progress file: the size of the sweep and a fingerprint of what its state
/// numbers mean (the records and fields of the prepared state, the values and the programs), so
/// that a run never resumes another sweep's numbering.
std::string progress_header(const std::vector<StateRecord>& layout, const Options& o, std::size_t total) {
  std::uint64_t hash = 1469598103934665603ULL;
  const auto mix = [&hash](std::string_view text) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
    hash = (hash ^ 0xffU) * 1099511628211ULL;
  };
  for (const StateRecord& r : layout) {
    mix(r.entry);
    mix(std::to_string(r.bytes));
    for (const auto& f : r.fields)
      mix(std::to_string(f.offset) + "/" + std::to_string(f.count) + "/" + std::to_string(f.rows));
  }
  for (std::int32_t v : torvex::fuzz::integer_values()) mix(std::to_string(v));
  for (double v : torvex::fuzz::real_values()) mix(std::to_string(v));
  for (const std::string& p : o.programs) mix(p);
  char text[96];
  std::snprintf(text, sizeof text, "state_sweep progress: %zu states, fingerprint %016llx", total,
                static_cast<unsigned long long>(hash));
  return text;
}

/// Reads a progress file; a line cut off by a kill is skipped. Each state line is
/// "STATE RUN SECONDS STATUS FAULT", FAULT "-" for a state that passed.
Progress read_progress(const std::string& file, std::size_t total) {
  Progress p;
  p.done.assign(total, 0);
  std::ifstream in(file);
  std::getline(in, p.header);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::size_t state = 0, run = 0;
    double seconds = 0;
    int status = 0;
    std::string fault;
    if (!(fields >> state >> run >> seconds >> status) || state >= total || run > 100000) continue;
    std::getline(fields >> std::ws, fault);
    if (fault.empty()) continue;  // cut off
    if (p.run_seconds.size() <= run) p.run_seconds.resize(run + 1, 0.0);
    p.run_seconds[run] = std::max(p.run_seconds[run], seconds);
    if (p.done[state]) continue;
    p.done[state] = 1;
    ++p.finished;
    if (fault != "-") {
      p.faults.push_back(fault);
    } else if (status == 1) {
      ++p.refused;
    }
  }
  return p;
}

void print_summary(const Progress& p, std::size_t total, const Options& o) {
  for (const std::string& row : p.faults) std::printf("%s\n", row.c_str());
  std::printf(
      "state_sweep: %zu of %zu states done in %zu runs, %.0f s in all: %zu faults, %zu refused with "
      "status 1\n",
      p.finished, total, p.run_seconds.size(), p.seconds(), p.faults.size(), p.refused);
  if (o.parts == 1) return;
  std::size_t in_part = 0, done = 0;
  for (std::size_t k = o.part; k < total; k += o.parts) {
    ++in_part;
    done += p.done[k] ? 1 : 0;
  }
  std::printf("state_sweep: part %zu of %zu: %zu of its %zu states done\n", o.part + 1, o.parts, done,
              in_part);
}

/// A scattered order of 0 .. n-1: steps of about 0.618 n, coprime with n.
std::size_t scattered_stride(std::size_t n) {
  if (n < 3) return 1;
  std::size_t stride = static_cast<std::size_t>(0.6180339887 * static_cast<double>(n));
  while (std::gcd(stride, n) != 1) ++stride;
  return stride;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const fs::path base = fs::temp_directory_path() / ("torvex-sweep-" + std::to_string(::getpid()));
  fs::create_directories(base);
  // One prepared job for each state the programs start from; the LMP2 jobs share the field list.
  std::map<JobKind, PreparedJob> prepared;
  for (const std::string& program : o.programs) {
    const JobKind kind = torvex::fuzz::job_kind_of(program);
    if (prepared.count(kind) != 0) continue;
    const fs::path folder =
        base / (prepared.empty() ? std::string("prepared") : "prepared-" + std::to_string(prepared.size()));
    const std::string failed = torvex::fuzz::prepare_job(kind, o.bin, folder, prepared[kind]);
    if (!failed.empty()) {
      std::fprintf(stderr, "state_sweep: %s\n", failed.c_str());
      fs::remove_all(base);
      return 1;
    }
  }
  const PreparedJob& first = prepared.at(torvex::fuzz::job_kind_of(o.programs.front()));
  const std::vector<StateRecord>& layout = first.layout;
  for (const auto& [kind, job] : prepared)
    if (job.records.size() != first.records.size()) {
      std::fprintf(stderr, "state_sweep: the prepared jobs hold different records\n");
      fs::remove_all(base);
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
  const std::string header = progress_header(layout, o, total);
  Progress progress;
  progress.done.assign(total, 0);
  if (!o.progress.empty()) {
    if (fs::exists(o.progress)) {
      progress = read_progress(o.progress, total);
      if (progress.header != header) {
        std::fprintf(stderr, "state_sweep: %s belongs to another sweep (%s); remove it to start again\n",
                     o.progress.c_str(), progress.header.c_str());
        fs::remove_all(base);
        return 1;
      }
    } else {
      fs::create_directories(fs::path(o.progress).parent_path());
      std::ofstream(o.progress) << header << '\n';
    }
    if (o.report) {
      print_summary(progress, total, o);
      fs::remove_all(base);
      return progress.faults.empty() ? 0 : 3;
    }
    // A kill may have cut the last line short: start this run's lines on a line of their own.
    const std::string text = read_bytes(o.progress);
    if (!text.empty() && text.back() != '\n') std::ofstream(o.progress, std::ios::app) << '\n';
  }
  const std::size_t run = progress.run_seconds.size();

  std::vector<std::size_t> pending;
  const std::size_t stride = scattered_stride(total);
  for (std::size_t i = 0, k = 0; i < total; ++i, k = (k + stride) % total)
    if (k % o.every == 0 && k % o.parts == o.part && !progress.done[k]) pending.push_back(k);
  std::printf("state_sweep: %zu records, %zu word changes, %zu programs: %zu states, %zu to run\n",
              layout.size(), changes.size(), o.programs.size(), total, pending.size());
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
    const int log = o.progress.empty() ? -1 : ::open(o.progress.c_str(), O_WRONLY | O_APPEND);
    std::size_t ran = 0, refused = 0, faults = 0;
    for (std::size_t i = static_cast<std::size_t>(w); i < pending.size();
         i += static_cast<std::size_t>(o.jobs)) {
      const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
      if (spent.count() > o.seconds) break;
      const std::size_t k = pending[i];
      const WordChange& c = changes[k / o.programs.size()];
      const std::string& program = o.programs[k % o.programs.size()];
      const PreparedJob& job = prepared.at(torvex::fuzz::job_kind_of(program));
      fs::remove_all(folder);
      fs::copy(job.folder, folder, fs::copy_options::recursive);
      std::string state = job.state;
      torvex::fuzz::apply_change(state, job.records, job.layout, c);
      std::ofstream(folder / "fort.50", std::ios::binary | std::ios::trunc) << state;
      const int status = torvex::fuzz::run_program(o.bin, folder, program, hang_seconds);
      const std::string fault = torvex::fuzz::judge_run(folder, state, status);
      const std::string row =
          fault.empty() ? std::string("-")
                        : "| " + torvex::fuzz::describe(layout, c) + " | " + program + " | " + fault + " |";
      ++ran;
      if (!fault.empty()) {
        ++faults;
        std::printf("%s\n", row.c_str());
        std::fflush(stdout);
        // The folder of a fault is kept beside the progress file, to reproduce it from.
        if (!o.progress.empty()) {
          std::error_code ignored;
          const fs::path kept = fs::path(o.progress + ".faults") / std::to_string(k);
          fs::create_directories(kept, ignored);
          fs::copy(folder, kept, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ignored);
        }
      } else if (status == 1) {
        ++refused;
      }
      if (log >= 0) {
        const std::chrono::duration<double> at = std::chrono::steady_clock::now() - start;
        char head[96];
        std::snprintf(head, sizeof head, "%zu %zu %.1f %d ", k, run, at.count(), status);
        const std::string line = head + row + "\n";
        if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
          std::fprintf(stderr, "state_sweep: cannot append to %s\n", o.progress.c_str());
          ::_exit(1);
        }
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
  std::printf("state_sweep: this run %.0f s\n", spent.count());
  if (!o.progress.empty()) {
    const Progress all = read_progress(o.progress, total);
    print_summary(all, total, o);
    failed = failed || !all.faults.empty();
  }
  fs::remove_all(base);
  return failed;
}
