#include "standin/molecular_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "pseudospectral/grid_block_file.hpp"
#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "pseudospectral/jk_driver.hpp"
#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "standin/elements.hpp"
#include "standin/job_input.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex::standin {
namespace {

using Point = std::array<double, 3>;

double distance(const Point& a, const Point& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The midpoint of the radial map r = R (1 + x) / (1 - x): the Bragg radius for hydrogen and
// helium, half of it for the heavier atoms.
double radial_midpoint(int atomic_number) {
  const double bragg = bragg_slater_radius(atomic_number) / angstrom_per_bohr;
  return atomic_number <= 2 ? bragg : 0.5 * bragg;
}

struct Node {
  double x = 0, weight = 0;
};

// Gauss-Legendre nodes and weights on [-1, 1] by Newton steps from Tricomi's first guess.
std::vector<Node> gauss_legendre(int n) {
  std::vector<Node> nodes(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double x = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5));
    double derivative = 1;
    for (int step = 0; step < 100; ++step) {
      double p0 = 1, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = n * (x * p1 - p0) / (x * x - 1);
      const double change = p1 / derivative;
      x -= change;
      if (std::abs(change) < 1e-15) break;
    }
    nodes[static_cast<std::size_t>(i)] = {x, 2 / ((1 - x * x) * derivative * derivative)};
  }
  return nodes;
}

struct SpherePoint {
  Point r{};
  double weight = 0;
};

// Unit-sphere points: polar Gauss-Legendre nodes in cos(theta) times 2 n equally spaced azimuths;
// the weights sum to 4 pi and integrate every spherical harmonic of degree below 2 n exactly.
std::vector<SpherePoint> sphere_points(int polar) {
  std::vector<SpherePoint> points;
  const int azimuths = 2 * polar;
  const double azimuth_weight = 2 * std::numbers::pi / azimuths;
  for (const Node& node : gauss_legendre(polar)) {
    const double sine = std::sqrt(std::max(0.0, 1 - node.x * node.x));
    for (int k = 0; k < azimuths; ++k) {
      const double phi = 2 * std::numbers::pi * (k + 0.5) / azimuths;
      points.push_back({{sine * std::cos(phi), sine * std::sin(phi), node.x}, node.weight * azimuth_weight});
    }
  }
  return points;
}

// Stratmann's cell function of the confocal coordinate mu: 1 inside, 0 outside, a polynomial
// step of half-width 0.64 between; its compact support lets most points skip the partition.
constexpr double cell_halfwidth = 0.64;
double cell_step(double mu) {
  if (mu <= -cell_halfwidth) return 1;
  if (mu >= cell_halfwidth) return 0;
  const double z = mu / cell_halfwidth, z2 = z * z;
  const double g = z * (35 + z2 * (-35 + z2 * (21 - 5 * z2))) / 16;
  return 0.5 * (1 - g);
}

// Becke's fuzzy-cell weight of atom `owner` at a point: P_owner / sum_B P_B with P_B the product
// over the other atoms C of cell_step((d_B - d_C) / R_BC).
class Partition {
 public:
  explicit Partition(std::span<const GridAtom> atoms) : atoms_(atoms), n_(atoms.size()) {
    separation_.resize(n_ * n_);
    nearest_.assign(n_, HUGE_VAL);
    for (std::size_t a = 0; a < n_; ++a) {
      for (std::size_t b = 0; b < n_; ++b) {
        separation_[a * n_ + b] = distance(atoms[a].r, atoms[b].r);
        if (a != b) nearest_[a] = std::min(nearest_[a], separation_[a * n_ + b]);
      }
    }
    distances_.resize(n_);
  }

  double weight(std::size_t owner, const Point& r) {
    // Inside the owner's sure region no other cell reaches.
    const double from_owner = distance(r, atoms_[owner].r);
    if (from_owner <= 0.5 * (1 - cell_halfwidth) * nearest_[owner]) return 1;
    for (std::size_t b = 0; b < n_; ++b) distances_[b] = distance(r, atoms_[b].r);
    const double own = cell_product(owner);
    if (own == 0) return 0;
    double total = 0;
    for (std::size_t b = 0; b < n_; ++b) total += b == owner ? own : cell_product(b);
    return own / total;
  }

 private:
  double cell_product(std::size_t b) const {
    double product = 1;
    for (std::size_t c = 0; c < n_ && product > 0; ++c) {
      if (c == b) continue;
      product *= cell_step((distances_[b] - distances_[c]) / separation_[b * n_ + c]);
    }
    return product;
  }

  std::span<const GridAtom> atoms_;
  std::size_t n_;
  std::vector<double> separation_, nearest_, distances_;
};

struct WeightedPoint {
  Point r{};
  double w = 0;
  std::uint64_t key = 0;
};

// Interleaves the bits of three 21-bit cell numbers: sorting by it keeps nearby points together.
std::uint64_t morton_key(const Point& offset, double cell) {
  std::uint64_t key = 0;
  std::array<std::uint64_t, 3> q{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double shifted = std::clamp(offset[k] / cell + 1048576.0, 0.0, 2097151.0);
    q[k] = static_cast<std::uint64_t>(shifted);
  }
  for (int bit = 20; bit >= 0; --bit) {
    for (std::size_t k = 0; k < 3; ++k) key = (key << 1) | ((q[k] >> bit) & 1U);
  }
  return key;
}

// The weighted points of one atom's sphere; the inner shells take fewer angular points.
std::vector<WeightedPoint> atom_points(std::span<const GridAtom> atoms, std::size_t owner,
                                       GridQuality quality, Partition& partition) {
  const GridAtom& atom = atoms[owner];
  const SphereRule rule = sphere_rule(quality, atom.atomic_number);
  const double midpoint = radial_midpoint(atom.atomic_number);
  const std::array<std::vector<SpherePoint>, 3> spheres{sphere_points(std::max(4, rule.polar / 3)),
                                                        sphere_points(std::max(4, 2 * rule.polar / 3)),
                                                        sphere_points(rule.polar)};
  std::vector<WeightedPoint> points;
  const int n = rule.radial;
  for (int i = 1; i <= n; ++i) {
    // Second-kind Gauss-Chebyshev in x, mapped to r.
    const double angle = std::numbers::pi * i / (n + 1);
    const double x = std::cos(angle);
    const double r = midpoint * (1 + x) / (1 - x);
    const double radial_weight =
        std::numbers::pi / (n + 1) * std::sin(angle) * r * r * 2 * midpoint / ((1 - x) * (1 - x));
    const std::size_t region = r < 0.25 * midpoint ? 0 : (r < 0.5 * midpoint ? 1 : 2);
    for (const SpherePoint& s : spheres[region]) {
      const Point p{atom.r[0] + r * s.r[0], atom.r[1] + r * s.r[1], atom.r[2] + r * s.r[2]};
      const double w = radial_weight * s.weight * partition.weight(owner, p);
      if (w < 1e-15) continue;
      points.push_back({p, w, morton_key({r * s.r[0], r * s.r[1], r * s.r[2]}, 0.25)});
    }
  }
  std::sort(points.begin(), points.end(),
            [](const WeightedPoint& a, const WeightedPoint& b) { return a.key < b.key; });
  return points;
}

template <class T>
void put(std::vector<std::byte>& record, std::size_t& at, const T& value) {
  std::memcpy(record.data() + at, &value, sizeof(T));
  at += sizeof(T);
}

}  // namespace

SphereRule sphere_rule(GridQuality quality, int atomic_number) {
  const int row_extra = atomic_number > 10 ? 10 : (atomic_number > 2 ? 5 : 0);
  switch (quality) {
    case GridQuality::coarse:
      return {25 + row_extra, 8};
    case GridQuality::medium:
      return {40 + row_extra, 11};
    case GridQuality::fine:
      return {60 + row_extra, 16};
  }
  return {};
}

std::vector<GridBlock> molecular_grid(std::span<const GridAtom> atoms, GridQuality quality) {
  Partition partition(atoms);
  std::vector<GridBlock> blocks;
  for (std::size_t owner = 0; owner < atoms.size(); ++owner) {
    const std::vector<WeightedPoint> points = atom_points(atoms, owner, quality, partition);
    for (std::size_t first = 0; first < points.size(); first += grid_block_points) {
      GridBlock& block = blocks.emplace_back();
      block.npts = static_cast<int>(std::min<std::size_t>(grid_block_points, points.size() - first));
      for (std::size_t k = 0; k < static_cast<std::size_t>(block.npts); ++k) {
        const WeightedPoint& p = points[first + k];
        block.x[k] = p.r[0];
        block.y[k] = p.r[1];
        block.z[k] = p.r[2];
        block.w[k] = p.w;
      }
      block.ngroup = 1;
      block.last[0] = block.npts;
      block.atom[0] = static_cast<std::int32_t>(owner + 1);
    }
  }
  return blocks;
}

std::vector<std::byte> grid_block_record(const GridBlock& block) {
  std::vector<std::byte> record(grid_record_bytes);
  std::size_t at = 0;
  put(record, at, static_cast<std::int32_t>(block.npts));
  for (const auto* column : {&block.x, &block.y, &block.z, &block.w}) {
    for (double value : *column) put(record, at, value);
  }
  put(record, at, static_cast<std::int32_t>(block.ngroup));
  for (std::int32_t value : block.last) put(record, at, value);
  for (std::int32_t value : block.atom) put(record, at, value);
  return record;
}

CoulombExchange grid_coulomb_exchange(JobState& job, std::span<const double> D) {
  const auto n = to_size(job.sizes.nbf);
  // The grid build itself, whatever the job's fully-analytic flag says about the J/K source.
  const JkProblem problem = energy_problem(job, ConstMatrixView(D.data(), n, n), JkRoute::grid);
  return std::move(build(job, problem).jk);
}

void write_weighted_q_file(JobState& job, ShellSet shells) {
  const int grid_unit = grid_block_unit_base + 1, q_unit = q_file_unit_base + 1;
  const GridBasisSet basis = grid_basis_set(job, shells);
  std::vector<std::array<double, 3>> centres;
  for (const torvex::GridAtom& a : basis.atoms) centres.push_back(a.centre);
  unit(grid_unit).rewind();
  if (!try_open_unit(q_unit,
                     {.file = "fort.31", .form = FileForm::unformatted, .status = FileStatus::replace})
           .ok())
    throw InputError("fort.31: cannot be written");
  const auto header = [q_unit](int atom, int block, int count) {
    RecordWriter w;
    for (int v : {atom, block, count, 0}) w.put(static_cast<std::int32_t>(v));
    unit(q_unit).write_record(w.bytes());
  };
  GridBlockColumns R(basis.blocks_per_atom());
  for (int b = 1; b <= job.grid_catalog.grid_block_count(1); ++b) {
    const GridBlockRecord block = read_grid_block(grid_unit, centres);
    const GridPointSet points = block.points();
    R.clear();
    ZSETRMAT(basis, GridPoints{points.x, points.y, points.z},
             job.keycut_settings[KeycutSetting::primitive_value_cutoff], R);
    int total = 0;
    for (int a = 0; a < R.atoms(); ++a)
      for (int k = 0; k < R.blocks(a); ++k) {
        if (!R.has(a, k)) continue;
        const ConstMatrixView r = R.get(a, k);
        const int mi = static_cast<int>(r.columns());
        RecordWriter w;
        double largest = 0;
        for (int m = 0; m < mi; ++m)
          for (int g = 0; g < grid_block_points; ++g) {
            const double q = g < block.npts ? block.w[to_size(g)] * r(to_size(g), to_size(m)) : 0.0;
            largest = std::max(largest, std::abs(q));
            w.put(q);
          }
        w.put(largest);
        header(a + 1, k + 1, mi);
        unit(q_unit).write_record(w.bytes());
        total += mi;
      }
    header(0, 0, total);
  }
  close_unit(q_unit);
  unit(grid_unit).rewind();
}

}  // namespace torvex::standin
