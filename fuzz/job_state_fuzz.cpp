// The job state file: any fort.50 restores or ends the run with status 1.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "state/job_state.hpp"
#include "storage/job_state_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace torvex;
  fuzz::enter_scratch_folder();
  fuzz::write_input("fort.50", data, size);
  auto job = make_job_state();
  fuzz::run_reader([&] {
    READIT(*job);
    SETIONUM();  // the restored output units are the fuzzer's numbers, not files to open here
  });
  return 0;
}
