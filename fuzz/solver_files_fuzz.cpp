// The outside solvers' files: any delphcrg (both layouts), zwq.spc or zwq.log gives the charges,
// energies or forces, or ends the run with status 1. The first byte picks the file and reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "programs/solvation/dsolv.hpp"
#include "programs/solvation/surface_charges.hpp"
#include "records/units.hpp"

namespace {

using namespace torvex;

void require_finite(const std::vector<SurfaceCharge>& charges) {
  for (const SurfaceCharge& c : charges) {
    for (double v : {c.x, c.y, c.z, c.q}) fuzz::require_finite(v, "a surface charge");
  }
}

void require_finite(const Gradient& g) {
  for (double v : g.values) fuzz::require_finite(v, "a solvent force");
}

void read_file(int choice) {
  // Status old expects an existing file, so the input has to be written to solver.file before this
  // runs.
  open_unit(solver_file_unit, {.file = "solver.file", .status = FileStatus::old});
  // Reader and cavity flag come from the same byte. Byte 3 reads the energies with the flag false
  // and byte 8 reads them with it true, since 8 % 5 is 3 and 8 has this bit set.
  const bool cavity = (choice & 8) != 0;
  switch (choice % 5) {
    case 0:
      require_finite(read_delphcrg_charges(solver_file_unit, DelphcrgLayout::fixed_columns));
      break;
    case 1:
      require_finite(read_delphcrg_charges(solver_file_unit, DelphcrgLayout::free_format));
      break;
    case 2:
      require_finite(read_zwq_charges(solver_file_unit));
      break;
    case 3: {
      const ZwqEnergies e = read_zwq_energies(solver_file_unit, cavity);
      fuzz::require_finite(e.poisson, "the reaction-field energy");
      fuzz::require_finite(e.cavity, "the cavity energy");
      break;
    }
    // Taken for a remainder of 4, as the choice comes from an unsigned byte: 4 reads the forces
    // with cavity false, 9 with it true.
    default: {
      constexpr std::array<int, 3> atoms{0, 1, 2};
      const SolventForces f = read_solvent_forces(solver_file_unit, atoms, cavity, 0.01);
      require_finite(f.reaction_field);
      require_finite(f.cavity);
      require_finite(f.point_charge);
      fuzz::require_finite(f.poisson_energy, "the reaction-field energy");
      fuzz::require_finite(f.cavity_energy, "the cavity energy");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no reader to pick, and size - 1 would wrap round to a huge
  // length. A single byte is enough and gives an empty file.
  if (size < 1) return 0;
  fuzz::enter_scratch_folder();
  fuzz::write_input("solver.file", data + 1, size - 1);
  fuzz::run_reader([&] { read_file(data[0]); });
  return 0;
}
