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

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "prepared_job.hpp"
#include "program_run.hpp"
#include "state_layout.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 7> programs{"onee", "der1a", "der2a", "der2nda", "solv", "sole", "dsolv"};
constexpr int hang_seconds = 20;

const torvex::fuzz::PreparedJob& prepared_job() {
  static const torvex::fuzz::PreparedJob job = [] {
    torvex::fuzz::PreparedJob p;
    const std::string failed = torvex::fuzz::prepare_job(torvex::fuzz::JobKind::orbitals, TORVEX_FUZZ_BIN,
                                                         fs::absolute("prepared"), p);
    if (!failed.empty()) {
      std::fprintf(stderr, "fuzz: %s\n", failed.c_str());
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
  const torvex::fuzz::PreparedJob& job = prepared_job();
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

  const char* program = programs[data[0] % programs.size()];
  const int status = torvex::fuzz::run_program(TORVEX_FUZZ_BIN, folder, program, hang_seconds);
  const std::string fault = torvex::fuzz::judge_run(folder, state, status);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz: %s: %s (status %d)\n%s", program, fault.c_str(), status,
                 torvex::fuzz::read_bytes(folder / "stderr").substr(0, 4000).c_str());
    std::abort();
  }
  return 0;
}
