#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "integrals/potential/pair_loop.hpp"
#include "standin/angular_rules.hpp"
#include "state/job_state.hpp"
#include "two_electron/tables/coulomb_exchange.hpp"

namespace torvex::standin {

// The molecular integration grid that the package's grid program would write: atom-centred
// spheres of radial shells times angular rules (turned by one fixed rotation), the angular degree
// pruned by region, divided among the atoms by Becke's fuzzy cells with Stratmann's step, and cut
// into compact blocks of at most 128 points that may hold the points of several atoms, one group
// per atom.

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

/// One radial shell: its radius (bohr) and weight, r^2 dr included, so that
/// int_0^inf f(r) r^2 dr = sum f(r_i) w_i.
struct RadialShell {
  double r = 0, weight = 0;
};

/// `count` shells of second-kind Gauss-Chebyshev points in x mapped by
/// r = (scale / ln 2) (1 + x)^0.6 ln(2 / (1 - x)); the middle of x lies at r = scale. Innermost first.
std::vector<RadialShell> radial_shells(int count, double scale);

/// One angular region of a sphere: the shells out to `end` (in the atom's Bragg-Slater radii, from
/// where the region before ends) take the angular rule of `degree`.
struct AngularRegion {
  double end = 0;
  int degree = 0;
};
/// Most angular regions of one sphere; the entries past the last one used have degree 0.
inline constexpr std::size_t max_angular_regions = 5;

/// The sphere of one atom at a quality: its radial shells and map scale, and its angular regions
/// from the nucleus out, the last one used ending at infinity.
struct SphereRule {
  int radial = 0;
  double scale = 0;  // bohr
  std::array<AngularRegion, max_angular_regions> regions{};

  /// The angular degree of a shell at `reduced` Bragg-Slater radii: that of the first region whose
  /// end lies beyond it.
  int degree_at(double reduced) const;
};
SphereRule sphere_rule(GridQuality quality, int atomic_number);

/// The blocks of the grid over `atoms`, each of at most 128 points and 30 groups; points whose
/// weight is below 1e-15 are left out.
std::vector<GridBlock> molecular_grid(std::span<const GridAtom> atoms, GridQuality quality);

/// The grid block file's record of one block: int32 npts, then x, y, z, w as 128 reals each, int32
/// ngroup, 30 int32 last, 30 int32 atom (4344 bytes, native byte order).
inline constexpr std::size_t grid_record_bytes =
    4 + 4 * grid_block_points * 8 + 4 + 2 * grid_block_groups * 4;
std::vector<std::byte> grid_block_record(const GridBlock& block);

/// The job's blocks of grid 1 from the grid block file open on `unit_number`, read from its start
/// by the build's own reader, with its checks: a short or bad record ends the run (fatal, naming
/// `routine`).
std::vector<GridBlock> read_grid_blocks(const JobState& job, int unit_number, std::string_view routine);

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
