// The LMP2 programs on a changed job: the water job with its LMP2 inputs (for lmp2gda and lmp2dip)
// or after lmp2gda (for lmp2gdb), its fort.50 changed word by word with the LMP2 tables most often,
// and the pair file (fort.93) or the grid block file (fort.41) cut short or with a word changed;
// one program run through the real executable and judged as the state sweep judges it
// (program_run.hpp).
//
// The first byte picks the program. Bytes 1 to 4 change one side file: byte 1 picks the file (bits
// 0-1: none, the pair file, the grid block file, none) and what is done (bit 2: cut at the position,
// else a word set there; bit 3: an integer word, else a real one; bits 4-7: the value), bytes 2 to
// 4 the position. Then each group of five bytes changes one word of fort.50, as in program_state,
// except that a record byte with its top bit set picks one of the LMP2 records.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "prepared_job.hpp"
#include "program_run.hpp"
#include "state_layout.hpp"

namespace {

namespace fs = std::filesystem;
using torvex::fuzz::JobKind;
using torvex::fuzz::PreparedJob;

constexpr std::array<const char*, 3> programs{"lmp2gda", "lmp2gdb", "lmp2dip"};
constexpr std::array<std::string_view, 11> lmp2_entries{"151", "152", "153", "190", "191", "193",
                                                        "195", "196", "197", "204", "207"};
constexpr int hang_seconds = 30;

const PreparedJob& prepared_job(JobKind kind) {
  static const std::array<PreparedJob, 2> jobs = [] {
    std::array<PreparedJob, 2> p;
    for (const auto& [k, name] :
         {std::pair{JobKind::lmp2_inputs, "inputs"}, {JobKind::lmp2_first_pass, "first"}}) {
      const std::string failed =
          torvex::fuzz::prepare_job(k, TORVEX_FUZZ_BIN, fs::absolute(std::string("prepared-") + name),
                                    p[k == JobKind::lmp2_inputs ? 0 : 1]);
      if (!failed.empty()) {
        std::fprintf(stderr, "fuzz: %s\n", failed.c_str());
        std::abort();
      }
    }
    return p;
  }();
  return jobs[kind == JobKind::lmp2_inputs ? 0 : 1];
}

std::vector<std::size_t> lmp2_records(const PreparedJob& job) {
  std::vector<std::size_t> found;
  for (std::size_t r = 0; r < job.layout.size(); ++r)
    for (std::string_view entry : lmp2_entries)
      if (job.layout[r].entry == entry) found.push_back(r);
  return found;
}

void damage_side_file(const fs::path& folder, const std::uint8_t* d) {
  const int which = d[0] & 3;
  if (which == 0 || which == 3) return;
  const fs::path file = folder / (which == 1 ? "fort.93" : "fort.41");
  std::string bytes = torvex::fuzz::read_bytes(file);
  if (bytes.size() < 16) return;
  const std::size_t position = (d[1] | d[2] << 8 | d[3] << 16) % (bytes.size() - 8);
  if ((d[0] & 4) != 0) {
    bytes.resize(position);
  } else if ((d[0] & 8) != 0) {
    const std::vector<std::int32_t> integers = torvex::fuzz::integer_values();
    const std::int32_t v = integers[(d[0] >> 4) % integers.size()];
    std::memcpy(bytes.data() + position, &v, sizeof v);
  } else {
    const std::vector<double> reals = torvex::fuzz::real_values();
    const double v = reals[(d[0] >> 4) % reals.size()];
    std::memcpy(bytes.data() + position, &v, sizeof v);
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  torvex::fuzz::enter_scratch_folder();
  const char* program = programs[data[0] % programs.size()];
  const PreparedJob& job = prepared_job(torvex::fuzz::job_kind_of(program));
  const std::vector<std::size_t> tables = lmp2_records(job);
  const fs::path folder = fs::absolute("run");
  fs::remove_all(folder);
  fs::copy(job.folder, folder, fs::copy_options::recursive);
  damage_side_file(folder, data + 1);

  std::string state = job.state;
  const std::vector<std::int32_t> integers = torvex::fuzz::integer_values();
  const std::vector<double> reals = torvex::fuzz::real_values();
  for (std::size_t at = 5; at + 5 <= size; at += 5) {
    torvex::fuzz::WordChange c;
    const std::size_t pick = data[at] | (data[at + 1] & 0x7f) << 8;
    c.record = (data[at + 1] & 0x80) != 0 && !tables.empty() ? tables[pick % tables.size()]
                                                             : pick % job.layout.size();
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

  const int status = torvex::fuzz::run_program(TORVEX_FUZZ_BIN, folder, program, hang_seconds);
  const std::string fault = torvex::fuzz::judge_run(folder, state, status);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz: %s: %s (status %d)\n%s", program, fault.c_str(), status,
                 torvex::fuzz::read_bytes(folder / "stderr").substr(0, 4000).c_str());
    std::abort();
  }
  return 0;
}
