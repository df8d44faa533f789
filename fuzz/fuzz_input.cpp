/*
 * Gives the fuzz targets their scratch folder, input file and unit cleanup, and aborts on failed
 * setup or a forbidden result, so that such a case is not mistaken for a reader's ProcessExit.
 */
#include "fuzz_input.hpp"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace torvex::fuzz {

void enter_scratch_folder() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/torvex-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then names the folder that chdir enters.
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
    std::perror("fuzz: scratch folder");
    std::abort();
  }
  ::setenv("FORT6", "/dev/null", 1);
  ::setenv("FORT0", "/dev/null", 1);
}

void write_input(const char* name, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) {
    std::perror(name);
    std::abort();
  }
}

void close_units_quietly() {
  // Closing may itself take the fatal path; catching that here lets SETIONUM run either way.
  try {
    close_all_units();
  } catch (const ProcessExit&) {
  }
  SETIONUM();
}

void require_finite(double value, const char* what) {
  if (!std::isfinite(value)) {
    std::fprintf(stderr, "fuzz: %s is not a finite number\n", what);
    std::abort();
  }
}

void fail(const char* what) {
  std::fprintf(stderr, "fuzz: the reader returned %s\n", what);
  std::abort();
}

}  // namespace torvex::fuzz
