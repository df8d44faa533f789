/*
 * Builds a local axis frame for each symmetry-unique atom, reading the job state without changing
 * it. ATOMGRP gathers the operations that leave an atom in place and passes them to SETUR, which
 * takes the stored cubic axes or combines the atom's position with a mirror plane. When SETUR
 * reports failure, NAYSYM starts again from the nearest bonded neighbours. Outside the cubic case
 * z is fixed first, y is chosen normal to it, and x = y x z closes a right-handed set.
 */
#include "symmetry/local_frames.hpp"

#include <cmath>
#include <string_view>

#include "numerics/sorting.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "state/fixed_table.hpp"
#include "symmetry/shell_rotations.hpp"

namespace torvex {

namespace {

constexpr double small = 9.999999974752427e-07;         // the fixed 1e-6
constexpr double small_square = 9.999999949504854e-13;  // the fixed 1e-12 of a squared length

using Vector = std::array<double, 3>;

double dot(const Vector& a, const Vector& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vector position(const JobState& job, int atom) {
  return {job.atom_geometry.xyz(to_size(atom), 1), job.atom_geometry.xyz(to_size(atom), 2),
          job.atom_geometry.xyz(to_size(atom), 3)};
}

Vector pair_vector(const JobState& job, int a, int b) {
  const auto& t = job.atom_pair_table;
  return {t.pair_matrix_3(to_size(a), to_size(b)), t.pair_matrix_4(to_size(a), to_size(b)),
          t.pair_matrix_5(to_size(a), to_size(b))};
}

/// The unit vector along the atom's position, or `fallback` for an atom at the origin.
Vector position_direction(const JobState& job, int atom, const Vector& fallback) {
  const Vector r = position(job, atom);
  const double r2 = dot(r, r);
  // The squared length is compared with 1e-6, so an atom within about 0.001 of the origin counts
  // as lying on it.
  if (r2 < small) return fallback;
  const double length = std::sqrt(r2);
  return {r[0] / length, r[1] / length, r[2] / length};
}

/// The horizontal direction (-sin phi, cos phi, 0) at the azimuth of zp.
Vector azimuth_normal(const Vector& zp) {
  // The horizontal part of zp points along (cos phi, sin phi), so this vector is normal to zp and
  // already has unit length; phi = 0 gives (0, 1, 0).
  const double phi = RTOPOL(zp)[1];
  return {-std::sin(phi), std::cos(phi), 0.0};
}

bool named(const JobState& job, int op, std::string_view prefix) {
  return job.point_group_tables.operation_names[to_size(op - 1)].view().starts_with(prefix);
}

}  // namespace

LocalFrameResult SETUR(const JobState& job, int atom, std::span<const int> site_ops, int print_level) {
  const auto& groups = job.symmetry_group_tables;
  LocalFrameResult result;
  auto& [xp, yp, zp] = result.frame;
  int threefold = 0;
  for (int op : site_ops) threefold += named(job, op, "C3") ? 1 : 0;
  // The cubic axes serve only sites on a threefold axis. CUBGRP must have run before, as it sets
  // cubic_group and the axes; column k of its table becomes row k of the frame.
  if (groups.cubic_group == 1 && threefold > 0) {
    if (print_level > 2) out().list(" Using cubic axis");
    for (int k = 1; k <= 3; ++k) {
      for (int i = 1; i <= 3; ++i)
        result.frame[to_size(k - 1)][to_size(i - 1)] = groups.cubic_axes(to_size(i), to_size(k));
    }
    return result;
  }
  // The first operation in ORDSYM's order, the one with the largest sort key, supplies z for an
  // atom at the origin.
  const int first = groups.operation_order(1);
  const Vector axis{groups.operation_axes(1, to_size(first)), groups.operation_axes(2, to_size(first)),
                    groups.operation_axes(3, to_size(first))};
  zp = position_direction(job, atom, axis);
  for (int op : site_ops) {
    if (!named(job, op, "sigma")) continue;
    const Vector n{groups.operation_axes(1, to_size(op)), groups.operation_axes(2, to_size(op)),
                   groups.operation_axes(3, to_size(op))};
    // A plane contains zp only if its normal is perpendicular to zp. With z = (0, 0, 1) and normal
    // (0, 1, 0), x becomes (1, 0, 0).
    if (std::abs(dot(n, zp)) >= small) continue;
    yp = n;
    xp = CROSS(yp, zp);
    return result;
  }
  // Here zp is set but xp and yp are still zero, so the frame must not be used as it is.
  result.ifail = 1;
  return result;
}

namespace {

// The nearest bonded neighbours of an atom, nearest first, and the sizes of their shells of equal
// distance (within `small`).
struct NeighbourShells {
  std::vector<int> atoms;
  std::vector<int> shell_sizes;
};

NeighbourShells nearest_neighbours(const JobState& job, int atom, bool trace) {
  const auto& separation = job.fragment_data.forced_near_pairs;
  // Widen the bond count until there are six.
  std::vector<int> neighbours;
  // The list is rebuilt at each width: with 4 atoms one bond away and 10 within two, it stops at k
  // = 2 with 10. After 11 bonds a shorter list is accepted.
  for (int k = 1; k <= 11 && neighbours.size() < 6; ++k) {
    neighbours.clear();
    for (int b = 1; b <= job.sizes.natoms; ++b) {
      const int s = separation(to_size(atom), to_size(b));
      if (s > 0 && s <= k) neighbours.push_back(b);
    }
  }
  if (neighbours.empty()) fatal(" Can't find neighbor to atom ", atom);
  std::vector<double> distance;
  distance.reserve(neighbours.size());
  for (int b : neighbours) distance.push_back(job.atom_pair_table.atom_distances(to_size(atom), to_size(b)));
  if (trace) {
    out().list(" Number of nearest neighbors ", static_cast<int>(neighbours.size()));
    out().format("(5I15)", neighbours);
    out().format("(5F15.6)", distance);
  }
  NeighbourShells result;
  std::vector<double> sorted_distance;
  for (int p : INDEXX(distance)) {
    result.atoms.push_back(neighbours[to_size(p)]);
    sorted_distance.push_back(distance[to_size(p)]);
  }
  if (trace) {
    out().list(" Ordered nearest neighbors ");
    out().format("(5I15)", result.atoms);
  }
  // Each distance is compared with the one before it, so 1.0, 1.0, 1.5 gives shells {2, 1}. The
  // list has at least one entry, because an empty one has already stopped the run.
  result.shell_sizes = {1};
  for (std::size_t i = 1; i < sorted_distance.size(); ++i) {
    if (std::abs(sorted_distance[i] - sorted_distance[i - 1]) < small)
      ++result.shell_sizes.back();
    else
      result.shell_sizes.push_back(1);
  }
  if (trace) {
    out().list(" Shells of nearest neighbors ", static_cast<int>(result.shell_sizes.size()));
    out().format("(16I5)", result.shell_sizes);
  }
  return result;
}

}  // namespace

LocalFrameResult NAYSYM(const JobState& job, int atom, int print_level) {
  const NeighbourShells near = nearest_neighbours(job, atom, print_level > 2);
  const std::vector<int>& sorted = near.atoms;

  // z along the atom's position; y normal to z and the nearest neighbour, or to z and the sum of
  // the two nearest when they are equally near; x = y x z.
  LocalFrameResult result;
  auto& [xp, yp, zp] = result.frame;
  zp = position_direction(job, atom, {0.0, 0.0, 1.0});
  const Vector p1 = pair_vector(job, atom, sorted[0]);
  if (near.shell_sizes[0] == 1) {
    yp = CROSS(zp, p1);
    // A neighbour on the z axis gives no direction for y, so the next one is tried.
    if (dot(yp, yp) < small_square && sorted.size() > 1) yp = CROSS(zp, pair_vector(job, atom, sorted[1]));
  } else if (near.shell_sizes[0] == 2) {
    const Vector p2 = pair_vector(job, atom, sorted[1]);
    Vector w{p1[0] + p2[0], p1[1] + p2[1], p1[2] + p2[2]};
    const double along = dot(w, zp);
    for (int i = 0; i < 3; ++i) w[to_size(i)] -= along * zp[to_size(i)];
    yp = CROSS(zp, w);
    // Two neighbours on opposite sides cancel: p1 = (1, 0, 0) and p2 = (-1, 0, 0) give w = 0. With
    // z upright, p1 alone then yields y = (0, 1, 0).
    if (dot(yp, yp) < small_square) yp = CROSS(zp, p1);
  } else {
    result.ifail = 1;
    yp = azimuth_normal(zp);
  }
  const double length = std::sqrt(dot(yp, yp));
  // This catches neighbours that all lie along z. The limit on the length matches the 1e-12 used
  // above for its square.
  if (length > small) {
    for (double& x : yp) x /= length;
  } else {
    result.ifail = 2;
    yp = azimuth_normal(zp);
  }
  xp = CROSS(yp, zp);
  return result;
}

std::vector<LocalFrameResult> ATOMGRP(const JobState& job) {
  const int nat = job.sizes.natoms, nsymop = job.basis_label_tables.nsymop;
  const int p198 = job.print_levels[PrintLevel::symmetry_setup];
  // Above the threshold of 2, so SETUR and NAYSYM print whatever the job's own print level is.
  constexpr int frame_print = 9;
  std::vector<LocalFrameResult> frames(to_size(nat));
  for (int a = 1; a <= nat; ++a) {
    // Skipped atoms keep a zero frame with ifail 0, so ifail alone does not show that a frame was
    // built.
    if (job.point_group_tables.atom_symmetry_array(to_size(a)) <= 0) continue;
    std::vector<int> site;
    for (int op = 1; op <= nsymop; ++op) {
      if (job.symmetry_tables.iopmap(to_size(a), to_size(op)) == a) site.push_back(op);
    }
    if (p198 > 2) {
      out().list(" Small group for atom ", a, " Number of sym op ", static_cast<int>(site.size()));
      std::vector<std::string> names;
      names.reserve(site.size());
      for (int op : site) names.emplace_back(job.point_group_tables.operation_names[to_size(op - 1)].view());
      out().format("(6X,8A8)", names);
      out().format("(8I8)", site);
    }
    LocalFrameResult result = SETUR(job, a, site, frame_print);
    if (result.ifail > 0) result = NAYSYM(job, a, frame_print);
    if (p198 > 2) {
      out().list(" ifail ", result.ifail);
      out().format("(A,3F15.6)", " zp ", result.frame[2]);
      out().format("(A,3F15.6)", " yp ", result.frame[1]);
      out().format("(A,3F15.6)", " xp ", result.frame[0]);
    }
    frames[to_size(a - 1)] = result;
  }
  return frames;
}

}  // namespace torvex
