// The job state as the programs use it: a prepared water job (after onee and the orbitals) whose
// fort.50 has words changed by the input, its records' framing kept, and one program run on it
// through the real executable. The program must end with status 0 or 1; a signal, another status,
// a sanitizer report or an index that the checked build's bounds checks stopped (where an
// unchecked build would run past its storage) is a fault.
//
// The first byte picks the program; then each group of seven bytes changes one word: the record
// (2 bytes; with the top bit, one of the short records, where the counts are), the word of the
// record (2 bytes) and the value (3 bytes): the top two bits 0, a small number; 1, the word's own
// value moved by the signed low byte; else the 22 bits as they stand.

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

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 7> programs{"onee", "der1a", "der2a", "der2nda", "solv", "sole", "dsolv"};
constexpr int hang_seconds = 20;

struct Record {
  std::size_t offset;  // of the payload
  std::size_t words;   // of four bytes
};

struct PreparedJob {
  fs::path folder;
  std::string state;
  std::vector<Record> records;
  std::vector<std::size_t> short_records;  // of at most 16 words
};

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const PreparedJob& prepared_job() {
  static const PreparedJob job = [] {
    PreparedJob p;
    p.folder = fs::absolute("prepared");
    fs::remove_all(p.folder);
    std::ofstream("water.xyz") << "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n";
    const std::string bin = TORVEX_FUZZ_BIN;
    const std::string folder = p.folder.string();
    if (shell(bin + "/torvex-job new '" + folder + "' --xyz water.xyz --basis sto-3g >/dev/null 2>&1") != 0 ||
        shell(bin + "/torvex-job run '" + folder + "' onee >/dev/null 2>&1") != 0 ||
        shell(bin + "/torvex-job orbitals '" + folder + "' >/dev/null 2>&1") != 0) {
      std::fprintf(stderr, "fuzz: the prepared job could not be made\n");
      std::abort();
    }
    p.state = read_bytes(p.folder / "fort.50");
    for (std::size_t at = 0; at + 4 <= p.state.size();) {
      std::uint32_t length = 0;
      std::memcpy(&length, p.state.data() + at, 4);
      if (length / 4 <= 16) p.short_records.push_back(p.records.size());
      p.records.push_back({at + 4, length / 4});
      at += 8 + length;
    }
    return p;
  }();
  return job;
}

/// Runs oneelectron in `folder`; its exit status, or -1 for a signal or a hang.
int run_program(const fs::path& folder) {
  const std::string program = std::string(TORVEX_FUZZ_BIN) + "/oneelectron";
  const std::string argument = "*PATH*" + (folder / "job").string();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(2);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    ::_exit(2);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(hang_seconds);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      std::fprintf(stderr, "fuzz: the program hangs\n");
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  for (std::size_t at = 1; at + 7 <= size; at += 7) {
    const unsigned selector = data[at] | (data[at + 1] & 0x7F) << 8;
    const Record& r = (data[at + 1] & 0x80) != 0
                          ? job.records[job.short_records[selector % job.short_records.size()]]
                          : job.records[selector % job.records.size()];
    if (r.words == 0) continue;
    char* word = state.data() + r.offset + 4 * ((data[at + 2] | data[at + 3] << 8) % r.words);
    std::int32_t value = 0;
    std::memcpy(&value, word, 4);
    switch (data[at + 6] >> 6) {
      case 0:
        value = data[at + 4] % 8 - 2;
        break;
      case 1:
        value += static_cast<std::int8_t>(data[at + 4]);
        break;
      default:
        value = data[at + 4] | data[at + 5] << 8 | (data[at + 6] & 0x3F) << 16;
        if (value & 0x200000) value -= 0x400000;
    }
    std::memcpy(word, &value, 4);
  }
  std::ofstream(folder / "fort.50", std::ios::binary | std::ios::trunc) << state;
  std::ofstream(folder / "nextex") << programs[data[0] % programs.size()] << '\n';

  const char* program = programs[data[0] % programs.size()];
  const int status = run_program(folder);
  if (status != 0 && status != 1) {
    std::fprintf(stderr, "fuzz: %s ended with status %d\n", program, status);
    std::abort();
  }
  if (status == 1 && read_bytes(folder / "out").find(" outside a matrix of") != std::string::npos) {
    std::fprintf(stderr, "fuzz: %s indexed outside a matrix\n", program);
    std::abort();
  }
  return 0;
}
