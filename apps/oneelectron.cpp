// The executable of the one-electron programs: the first ten characters of `nextex` choose the
// program; a name that matches none runs nothing and stops normally.

#include <span>

#include "runtime/process.hpp"

namespace {

// Filled as the programs are written; an empty table stops at once.
constexpr std::span<const torvex::ProgramEntry> programs{};

}  // namespace

int main(int argc, char** argv) {
  return torvex::run_process(argc, argv, programs, torvex::NextexFailure::program_errors);
}
