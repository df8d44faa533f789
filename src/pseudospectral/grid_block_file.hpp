#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/grid_values/basis_values.hpp"
#include "state/job_state.hpp"
#include "symmetry/shell_rotations.hpp"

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
/// A failed or short read names `routine` (RDERROR).
GridBlockRecord read_grid_block(int unit_number, std::span<const std::array<double, 3>> atoms,
                                std::string_view routine = "jkmake");

/// The record of a block, as the grid program writes it (4344 bytes).
std::vector<std::byte> grid_block_payload(const GridBlockRecord& block);

/// Hands `step` every image of `block` under the `count` grid operations (SYMXYZ of `images`:
/// points turned, weights over the image count, group atoms mapped), in the order of the
/// operations; with one operation the block itself.
template <class Step>
void for_each_image(const JobState& job, const ScfSymmetry& scf, GridImages& images, int count,
                    const GridBlockRecord& block, Step step) {
  if (count == 1) {
    step(block);
    return;
  }
  constexpr std::size_t ld = grid_block_capacity;
  std::array<double, 4 * ld> points{};  // x, y, z, w columns
  const auto n = to_size(block.npts);
  const std::array<const std::array<double, ld>*, 4> from = {&block.x, &block.y, &block.z, &block.w};
  for (std::size_t c = 0; c < 4; ++c) std::copy_n(from[c]->begin(), n, points.begin() + c * ld);
  for (int s = 1; s <= count; ++s) {
    GridBlockRecord image = block;
    images.SYMXYZ(job, scf, s, block.npts, MatrixView(points.data(), n, 4, ld),
                  std::span<std::int32_t>(image.atom.data(), to_size(image.ngroup)));
    const std::array<std::array<double, ld>*, 4> to = {&image.x, &image.y, &image.z, &image.w};
    for (std::size_t c = 0; c < 4; ++c) std::copy_n(points.begin() + c * ld, n, to[c]->begin());
    step(static_cast<const GridBlockRecord&>(image));
  }
}

}  // namespace torvex
