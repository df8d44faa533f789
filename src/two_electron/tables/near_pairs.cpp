/*
 * Compares a measure of separation with one cut-off for all ordered atom pairs and stores the
 * answers as 0 or 1. The measure is the plain distance, or the distance scaled by class radii over
 * atom spreads, and one choice holds for the whole table. The later rules in the loop can turn a
 * flag on but not off. The job state is only read, and the finished table is returned by value.
 */
#include "two_electron/tables/near_pairs.hpp"

#include <cmath>
#include <string>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

// Single-precision constants of the package, widened.
constexpr double default_radius = static_cast<double>(1.43F);
constexpr double radius_floor = static_cast<double>(1.0e-5F);
constexpr double forced_floor = static_cast<double>(0.001F);
constexpr double heavy_atom_reach = 8.0;  // bohr
constexpr int heavy_atom_z = 10;

// The class table is read at z + 1, so z = 0 uses entry 1. An atomic number outside 0 to 103
// becomes -1 without touching the table and then ends the run by the same test that catches a bad
// class.
int radius_class(const JobState& job, int atom) {
  const int z = job.atom_geometry.atomic_number(to_size(atom));
  const int c = z >= 0 && z <= 103 ? job.zmatrix_state.element_radius_class(to_size(z + 1)) : -1;
  if (c < 0 || c > 12) fatal(" spread: no radius class for atom ", atom, " of atomic number ", z);
  return c;
}

}  // namespace

std::array<double, 13> class_radii(const JobState& job) {
  // The package first gives class 1 the radius 0.61 and then every class 1.43; the 1.43 is what
  // its jobs have always used, so it stays.
  std::array<double, 13> radii{};
  for (std::size_t s = 0; s < radii.size(); ++s) {
    const double given = job.real_options(static_cast<std::size_t>(RealOption::radius_class_0) + s);
    radii[s] = given > radius_floor ? given : default_radius;
  }
  return radii;
}

NearPairFlags SPREAD(const JobState& job) {
  const int natoms = job.sizes.natoms;
  const std::array<double, 13> radii = class_radii(job);
  const double cut = job.keycut_settings[KeycutSetting::near_pair_threshold];
  const bool distance_mode = job.int_options[IntOption::near_pair_distance_mode] < 0;
  const bool heavy_rule = job.int_options[IntOption::heavy_atom_pairs] == 1;
  std::vector<double> radius(to_size(natoms) + 1, 0.0);
  // Classes are looked up only for the ratio test, so an element without one does not stop a run
  // in distance mode. Slot 0 is unused because atoms count from 1.
  if (!distance_mode)
    for (int i = 1; i <= natoms; ++i) radius[to_size(i)] = radii[to_size(radius_class(job, i))];

  NearPairFlags near(natoms);
  for (int j = 1; j <= natoms; ++j) {
    for (int i = 1; i <= natoms; ++i) {
      const double r = job.atom_pair_table.atom_distances(to_size(i), to_size(j));
      bool flag = false;
      if (distance_mode) {
        flag = r < cut;
      } else {
        const double spread =
            job.geometry_extras.atom_radii(to_size(i)) + job.geometry_extras.atom_radii(to_size(j));
        const double x = (radius[to_size(i)] + radius[to_size(j)]) * r / spread;
        // Zero spreads at zero distance give 0/0, which counts as near; at a positive distance
        // they give infinity, which fails this test. With radii 1.43 and spreads 2 on both atoms,
        // r = 3 gives 2.86 * 3 / 4 = 2.145.
        flag = std::isnan(x) || x < cut;
        if (cut > forced_floor && job.fragment_data.forced_near_pairs(to_size(i), to_size(j)) == 1)
          flag = true;
      }
      if (heavy_rule && r < heavy_atom_reach &&
          (job.atom_geometry.atomic_number(to_size(i)) > heavy_atom_z ||
           job.atom_geometry.atomic_number(to_size(j)) > heavy_atom_z))
        flag = true;
      near(i, j) = flag ? 1 : 0;
    }
  }

  if (job.print_levels[PrintLevel::near_pairs] >= 2) {
    out().list(" nearab");
    for (int i = 1; i <= natoms; ++i) {
      std::vector<int> row;
      for (int j = 1; j <= natoms; ++j) row.push_back(near(i, j));
      out().format("(2X,65I2)", row);
    }
  }
  return near;
}

}  // namespace torvex
