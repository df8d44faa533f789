#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "integrals/potential/pair_loop.hpp"
#include "state/job_state.hpp"
#include "two_electron/tables/coulomb_exchange.hpp"

namespace torvex::standin {

// The molecular integration grid that the package's grid program would write: atom-centred
// spheres (a radial rule times an angular rule), divided among the atoms by Becke's fuzzy cells,
// cut into blocks of at most 128 nearby points.

enum class GridQuality { coarse, medium, fine };

struct GridAtom {
  int atomic_number = 0;
  std::array<double, 3> r{};  // bohr
};

/// Most points of one block, and most point groups of one block.
inline constexpr int grid_block_points = 128;
inline constexpr int grid_block_groups = 30;

/// One block of points as the grid block file stores it. Group d covers points last[d-1] + 1 ..
/// last[d] (1-based, last[-1] = 0) and belongs to the 1-based atom atom[d].
struct GridBlock {
  int npts = 0;
  std::array<double, grid_block_points> x{}, y{}, z{}, w{};  // bohr; weights with the partition
  int ngroup = 0;
  std::array<std::int32_t, grid_block_groups> last{}, atom{};
};

/// The radial and angular sizes of one atom's sphere at a quality.
struct SphereRule {
  int radial = 0;  // radial shells
  int polar = 0;   // Gauss-Legendre nodes in cos(theta); 2 polar azimuthal points each
};
SphereRule sphere_rule(GridQuality quality, int atomic_number);

/// The blocks of the grid over `atoms`. Every block holds points of one atom only, as one group;
/// points whose weight is below 1e-15 are left out.
std::vector<GridBlock> molecular_grid(std::span<const GridAtom> atoms, GridQuality quality);

/// The grid block file's record of one block: int32 npts, then x, y, z, w as 128 reals each, int32
/// ngroup, 30 int32 last, 30 int32 atom (4344 bytes, native byte order).
inline constexpr std::size_t grid_record_bytes =
    4 + 4 * grid_block_points * 8 + 4 + 2 * grid_block_groups * 4;
std::vector<std::byte> grid_block_record(const GridBlock& block);

/// J and K (nbf x nbf; J_mn = sum (mn|ls) D_ls, K_kl = sum (km|ln) D_mn) of the symmetric density
/// D by the package's pseudospectral build over the job's grid (JKMAKE0's set-up and build, on the
/// grid whatever the job's fully-analytic flag), run in the job folder with its work files open:
/// what the SCF of a grid job iterates on.
CoulombExchange grid_coulomb_exchange(JobState& job, std::span<const double> D);

/// The grid Q file of grid 1 in its Q-matrix form (Q mode 1) with Q = w R: for every block of the
/// grid block file (unit 41, read from its start) one record group on unit 31, a header (atom,
/// block, components, 0) and the 128 x mi values with their largest magnitude for every block
/// that has basis values there, then the closing header (0, 0, total). Run in the job folder.
/// With `shells` the basis and its derivative blocks, those blocks' Q are written too (the file of
/// a build with derivatives).
void write_weighted_q_file(JobState& job, ShellSet shells = ShellSet::basis);

}  // namespace torvex::standin
