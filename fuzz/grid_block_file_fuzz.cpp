// The grid block file: any fort.41 gives blocks whose counts index their tables and whose points
// and weights are finite, or ends the run with status 1. The whole input is the file; up to eight
// blocks are read for the atoms of water.

#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "pseudospectral/grid_block_file.hpp"
#include "records/units.hpp"

namespace {

using namespace torvex;

constexpr int grid_unit = grid_block_unit_base + 1;
constexpr std::array<std::array<double, 3>, 3> water{
    {{0.0, 0.0, 0.2217}, {0.0, 1.4309, -0.8867}, {0.0, -1.4309, -0.8867}}};

void read_blocks() {
  open_unit(grid_unit, {.file = "fort.41", .form = FileForm::unformatted, .status = FileStatus::old});
  for (int k = 0; k < 8; ++k) {
    const GridBlockRecord b = read_grid_block(grid_unit, water);
    if (b.npts < 1 || b.npts > grid_block_capacity || b.ngroup < 1 || b.ngroup > grid_block_groups ||
        b.last[to_size(b.ngroup - 1)] != b.npts)
      fuzz::fail("a block whose counts do not cover its points");
    for (int d = 0; d < b.ngroup; ++d)
      if (b.atom[to_size(d)] < 1 || b.atom[to_size(d)] > static_cast<int>(water.size()))
        fuzz::fail("a group atom outside the molecule");
    for (std::size_t g = 0; g < to_size(b.npts); ++g)
      for (double v : {b.x[g], b.y[g], b.z[g], b.w[g]}) fuzz::require_finite(v, "a grid point or weight");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_folder();
  fuzz::write_input("fort.41", data, size);
  fuzz::run_reader(read_blocks);
  return 0;
}
