#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pseudospectral/grid_values/basis_values.hpp"

// The grid block file of grid g (unit 40 + g, written by the grid program): one unformatted
// record per block, int32 npts; x, y, z, w as 128 reals each (bohr); int32 ngroup; 30 int32 last;
// 30 int32 atom. Group d covers points last(d-1) + 1 .. last(d) and belongs to atom(d).
namespace torvex {

inline constexpr int grid_block_capacity = 128;
inline constexpr int grid_block_groups = 30;
inline constexpr int grid_block_unit_base = 40;

/// One block as the build uses it: points, weights and point groups (1-based last and atom).
struct GridBlockRecord {
  int npts = 0;
  std::array<double, grid_block_capacity> x{}, y{}, z{}, w{};
  int ngroup = 0;
  std::array<std::int32_t, grid_block_groups> last{}, atom{};

  GridPointSet points() const {
    const auto n = to_size(npts);
    return {npts, {x.data(), n}, {y.data(), n}, {z.data(), n}, {w.data(), n}};
  }
};

/// Reads the next block of unit `unit_number`. A failed or short read ends the run
/// (RDERROR, routine "jkmake"), and so does a record whose counts cannot index the block:
/// npts outside 1..128, ngroup outside 0..30, a group end that does not increase or passes npts,
/// a group atom outside 1..natoms. Points after the last group become one more group (the last
/// group is extended when there are already 30), owned by the atom nearest to its first point,
/// so that every point has potential integrals.
GridBlockRecord read_grid_block(int unit_number, std::span<const std::array<double, 3>> atoms);

/// The record of a block, as the grid program writes it (4344 bytes).
std::vector<std::byte> grid_block_payload(const GridBlockRecord& block);

}  // namespace torvex
