// The job state as the programs use it: a prepared water job (after onee and the orbitals) whose
// fort.50 has words changed by the input, its records' framing kept, and one program run on it
// through the real executable, judged as the state sweep judges it (program_run.hpp): status 0 with
// only finite numbers saved, or status 1 with a message and fort.50 as it was. A signal, another
// status, a hang, a sanitizer report, an index that the checked build's bounds checks stopped (where
// an unchecked build would run past its storage) or NaN saved is a fault.
//
// The first byte picks the program; then each group of five bytes changes one word, knowing the
// file's fields from the field list (state_layout.hpp): the record (2 bytes), the field of the
// record, the element (one of the used start of the field or the spread beyond it) and the value
// (a boundary value of the field's kind: -1, 0, 1, table limits and limits + 1, the largest int;
// NaN, a denormal, -1, 0 and 1e300 for reals).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_input.hpp"
#include "program_run.hpp"
#include "records/units.hpp"
#include "state_layout.hpp"
#include "storage/job_state_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 7> programs{"onee", "der1a", "der2a", "der2nda", "solv", "sole", "dsolv"};
constexpr int hang_seconds = 20;

struct PreparedJob {
  fs::path folder;
  std::string state;
  std::vector<torvex::fuzz::FileRecord> records;
  std::vector<torvex::fuzz::StateRecord> layout;
};

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const PreparedJob& prepared_job() {
  static const PreparedJob job = [] {
    PreparedJob p;
    p.folder = fs::absolute("prepared");
    fs::remove_all(p.folder);
    std::ofstream("water.xyz") << "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n";
    const std::string bin = TORVEX_FUZZ_BIN;
    const std::string folder = p.folder.string();
    if (shell(bin + "/torvex-job new '" + folder + "' --xyz water.xyz --basis '6-31g**' >/dev/null 2>&1") !=
            0 ||
        shell(bin + "/torvex-job run '" + folder + "' onee >/dev/null 2>&1") != 0 ||
        shell(bin + "/torvex-job orbitals '" + folder + "' --guess >/dev/null 2>&1") != 0) {
      std::fprintf(stderr, "fuzz: the prepared job could not be made\n");
      std::abort();
    }
    p.state = torvex::fuzz::read_bytes(p.folder / "fort.50");
    p.records = torvex::fuzz::file_records(p.state);
    const fs::path here = fs::current_path();
    fs::current_path(p.folder);
    auto restored = torvex::make_job_state();
    torvex::READIT(*restored);
    torvex::close_all_units();
    fs::current_path(here);
    p.layout = torvex::fuzz::state_layout(*restored);
    if (p.layout.size() != p.records.size()) {
      std::fprintf(stderr, "fuzz: the prepared fort.50 does not follow the field list\n");
      std::abort();
    }
    return p;
  }();
  return job;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  torvex::fuzz::enter_scratch_folder();
  const PreparedJob& job = prepared_job();
  const fs::path folder = fs::absolute("run");
  fs::remove_all(folder);
  fs::copy(job.folder, folder, fs::copy_options::recursive);

  std::string state = job.state;
  const std::vector<std::int32_t> integers = torvex::fuzz::integer_values();
  const std::vector<double> reals = torvex::fuzz::real_values();
  for (std::size_t at = 1; at + 5 <= size; at += 5) {
    torvex::fuzz::WordChange c;
    c.record = (data[at] | data[at + 1] << 8) % job.layout.size();
    const auto& fields = job.layout[c.record].fields;
    if (fields.empty()) continue;
    c.field = data[at + 2] % fields.size();
    const std::vector<std::size_t> elements = torvex::fuzz::chosen_elements(fields[c.field]);
    c.element = elements[data[at + 3] % elements.size()];
    c.integer = integers[data[at + 4] % integers.size()];
    c.real = reals[data[at + 4] % reals.size()];
    torvex::fuzz::apply_change(state, job.records, job.layout, c);
  }
  std::ofstream(folder / "fort.50", std::ios::binary | std::ios::trunc) << state;
  std::ofstream(folder / "nextex") << programs[data[0] % programs.size()] << '\n';

  const char* program = programs[data[0] % programs.size()];
  const int status = torvex::fuzz::run_oneelectron(TORVEX_FUZZ_BIN, folder, hang_seconds);
  const std::string fault = torvex::fuzz::judge_run(folder, state, status);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz: %s: %s (status %d)\n%s", program, fault.c_str(), status,
                 torvex::fuzz::read_bytes(folder / "stderr").substr(0, 4000).c_str());
    std::abort();
  }
  return 0;
}
