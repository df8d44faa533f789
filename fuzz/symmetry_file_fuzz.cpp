// The symmetry description file: any symtry.lis describes the group or ends the run with status 1.
// The first byte picks the molecule and the print flag; the rest is the file.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "runtime/work_array.hpp"
#include "state/job_state.hpp"
#include "symmetry/symmetry_file.hpp"
#include "symmetry/symmetry_fixture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace torvex;
  if (size < 1) return 0;
  fuzz::enter_scratch_folder();
  fuzz::write_input("symtry.lis", data + 1, size - 1);
  const int choice = data[0];
  const int molecule = choice & 3;  // 0 and 3 water, 1 ammonia, 2 methane; bit 4: quiet
  const auto atoms = molecule == 1   ? testing::ammonia()
                     : molecule == 2 ? testing::methane()
                                     : testing::water();
  auto job = make_job_state();
  testing::set_atoms(*job, atoms);
  job->print_levels(61) = 4;
  fuzz::run_reader([&] {
    MEMINIT(MemorySettings{});
    RDSYM(*job, (choice & 4) != 0 ? 1 : 0);
    for (int op = 1; op <= job->basis_label_tables.nsymop; ++op) {
      for (int k = 1; k <= 9; ++k)
        fuzz::require_finite(job->symmetry_tables.operation_matrix(k, op), "an operation matrix element");
    }
  });
  return 0;
}
