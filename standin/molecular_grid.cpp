#include "standin/molecular_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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
#include "storage/work_files.hpp"

namespace torvex::standin {
namespace {

using Point = std::array<double, 3>;

double distance(const Point& a, const Point& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

double bragg_radius_bohr(int atomic_number) {
  return bragg_slater_radius(atomic_number) / angstrom_per_bohr;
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

// A cell whose atom lies this many times farther from a point than the nearest atom is 0 there:
// mu_BC >= (d_B - d_C) / (d_B + d_C) reaches the half-width when d_B / d_C >= 1.64 / 0.36.
constexpr double cell_reach = (1 + cell_halfwidth) / (1 - cell_halfwidth);

// Becke's fuzzy-cell weight of atom `owner` at a point: P_owner / sum_B P_B with P_B the product
// over the other atoms C of cell_step((d_B - d_C) / R_BC). Only the atoms within cell_reach of
// the nearest one have a cell there, and only they enter the products.
//
// At a point r = |r - R_owner| from the owner the nearest atom lies within r of the point, so
// within 2r of the owner, and an atom within the reach lies within (1 + cell_reach) r of it:
// only those atoms are looked at, the owner's neighbours nearest first, and the first one within
// r / cell_reach of the point shows that the owner's cell is 0 there.
class Partition {
 public:
  explicit Partition(std::span<const GridAtom> atoms) : atoms_(atoms), n_(atoms.size()) {
    separation_.resize(n_ * n_);
    nearest_.assign(n_, HUGE_VAL);
    neighbours_.resize(n_);
    for (std::size_t a = 0; a < n_; ++a) {
      for (std::size_t b = 0; b < n_; ++b) {
        separation_[a * n_ + b] = distance(atoms[a].r, atoms[b].r);
        if (a != b) nearest_[a] = std::min(nearest_[a], separation_[a * n_ + b]);
        if (a != b) neighbours_[a].push_back(b);
      }
      std::ranges::stable_sort(neighbours_[a], {}, [&](std::size_t b) { return separation_[a * n_ + b]; });
    }
    distances_.resize(n_);
  }

  double weight(std::size_t owner, const Point& r) {
    // Inside the owner's sure region no other cell reaches.
    const double from_owner = distance(r, atoms_[owner].r);
    if (from_owner <= 0.5 * (1 - cell_halfwidth) * nearest_[owner]) return 1;
    // The atoms that can be the nearest or within the reach: an atom at R from the owner lies at
    // least R - r from the point, and beyond the reach once R >= r + cell_reach d for any distance
    // d found so far (the rounding of the distances aside).
    const auto horizon = [from_owner](double nearest) {
      return (from_owner + cell_reach * nearest) * (1 + 1e-12) + 1e-12;
    };
    distances_[owner] = from_owner;
    nearest_atom_ = owner;
    seen_.assign(1, owner);
    double beyond = horizon(from_owner);
    for (std::size_t b : neighbours_[owner]) {
      if (separation_[owner * n_ + b] >= beyond) break;
      distances_[b] = distance(r, atoms_[b].r);
      // Then the reach, cell_reach times the nearest distance, is at most the owner's distance.
      if (from_owner >= cell_reach * distances_[b]) return 0;
      if (distances_[b] < distances_[nearest_atom_]) {
        nearest_atom_ = b;
        beyond = horizon(distances_[b]);
      }
      seen_.push_back(b);
    }
    const double reach = cell_reach * distances_[nearest_atom_];
    if (from_owner >= reach) return 0;
    // The near atoms in the order of their numbers, as the sums below take them.
    std::ranges::sort(seen_);
    near_.clear();
    for (std::size_t b : seen_)
      if (distances_[b] < reach) near_.push_back(b);
    if (outside_nearest_cell(owner)) return 0;
    const double own = cell_product(owner);
    if (own == 0) return 0;
    // A product of 0 adds nothing to the sum.
    double total = 0;
    for (std::size_t b : near_)
      if (b == owner)
        total += own;
      else if (!outside_nearest_cell(b))
        total += cell_product(b);
    return own / total;
  }

 private:
  // P_b over the atoms within the reach only. An atom beyond it has no cell here, but b's step
  // against it is 1 only where d_b - d_c <= -0.64 R_bc, so leaving it out lets the weights jump
  // where an atom crosses the reach; taking every atom in moved no error of the accuracy harness
  // beyond the spread that the angular rules' turn gives (docs/pseudospectral-grid.md).
  double cell_product(std::size_t b) const {
    double product = 1;
    for (std::size_t c : near_) {
      if (c == b) continue;
      product *= cell_step(confocal(b, c));
      if (product == 0) break;
    }
    return product;
  }

  // mu_bc = (d_b - d_c) / R_bc at the point.
  double confocal(std::size_t b, std::size_t c) const {
    return (distances_[b] - distances_[c]) / separation_[b * n_ + c];
  }

  // Whether b's step against the nearest atom is 0, and so its cell product: most atoms within
  // the reach are told apart so, with one step where the product would take several.
  bool outside_nearest_cell(std::size_t b) const {
    return b != nearest_atom_ && confocal(b, nearest_atom_) >= cell_halfwidth;
  }

  std::span<const GridAtom> atoms_;
  std::size_t n_;
  std::vector<double> separation_, nearest_, distances_;
  std::vector<std::vector<std::size_t>> neighbours_;  // of each atom, nearest first
  std::vector<std::size_t> seen_, near_;
  std::size_t nearest_atom_ = 0;  // to the point
};

struct WeightedPoint {
  Point r{};
  double w = 0;
  std::int32_t atom = 0;  // 1-based
};

// The fixed turn of every atom's angular rule: by 0.7 rad about (1, 2, 3)/sqrt 14 (Rodrigues'
// formula). Unturned, the rules' axes and cube diagonals meet the bonds of molecules set up on the
// axes (methane with its hydrogens on the diagonals: an energy error of 4e-5 hartree on the
// medium grid where the turned rule gives 3e-6).
const std::array<Point, 3>& sphere_turn() {
  static const std::array<Point, 3> turn = [] {
    const double angle = 0.7, c = std::cos(angle), s = std::sin(angle);
    const Point n{1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)};
    std::array<Point, 3> m{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) m[i][j] = (i == j ? c : 0) + (1 - c) * n[i] * n[j];
    m[0][1] -= s * n[2];
    m[0][2] += s * n[1];
    m[1][0] += s * n[2];
    m[1][2] -= s * n[0];
    m[2][0] -= s * n[1];
    m[2][1] += s * n[0];
    return m;
  }();
  return turn;
}

// The sizes of one grid quality for one element row: the radial shells and the angular regions,
// in Bragg-Slater radii from the nucleus out, the last one ending at infinity.
struct RowSizes {
  int radial = 0;
  std::array<AngularRegion, max_angular_regions> regions{};
};
// Element rows: hydrogen and helium, lithium to neon, sodium on.
using GridSizes = std::array<RowSizes, 3>;

constexpr double beyond = std::numeric_limits<double>::infinity();

// The coarse grid, for quick runs: half of the default grid's points on oxygen and two fifths on
// hydrogen (water: 2,096 and 1,156); at levels (5, 2) water's J and K in 6-31G** are 7 to 18 times
// further from the exact ones than on the default grid before glycine's sizes (700 water16 blocks).
constexpr GridSizes coarse_grid_sizes{{
    {.radial = 20, .regions = {{{0.4, 7}, {8.0, 15}, {beyond, 9}}}},
    {.radial = 25, .regions = {{{0.4, 7}, {8.0, 19}, {beyond, 9}}}},
    {.radial = 30, .regions = {{{0.4, 7}, {8.0, 19}, {beyond, 9}}}},
}};

// The default grid, measured with the fitted Q against the exact integrals: water16 in 6-31G** on
// its converged density, and the whole LMP2 chain of water, hydrogen sulfide, methane and
// acetonitrile, each held to half of the 2e-5 asked. One size at a time and then together, from a
// grid of 25 / 30 / 35 shells at degree 23 from 0.4 to 8 radii (1,065 blocks for water16): degree
// 19 on hydrogen, the core to 0.5 radii (0.8 on hydrogen), degree 15 out to 1.0 radii on the heavier
// atoms and 1.7 on hydrogen, and 21 beyond 3 radii on the heavier atoms left 700 blocks, water16's
// energy 1.4e-6 hartree off and the chain's largest error 7.3e-6 (acetonitrile's gradient, hartree/
// bohr). Each of these missed: the core to 0.6 radii (acetonitrile's gradient 2.5e-5), the tail's
// degree 7 (its dipole 1.1e-5 au), degree 17 on hydrogen (1.9e-5), 25 shells on the first row
// (1.3e-5), the tail from 6 radii (8.1e-5), degree 17 out to 2.0 radii (2.5e-5), degree 5 in the
// core (2.4e-5); 30 shells on the second row took hydrogen sulfide's gradient from 2.0e-6 to 5.9e-6
// and 25 to 1.2e-4, so its 35 stay.
//
// Glycine in 6-31G* then missed on that grid: its dipole by 1.1e-4 au and its gradient by 2.7e-5,
// its dipole in ten other orientations by 2.5e-5 to 1.3e-4 (the fine grid: 1.3e-6). Its dipole
// needs more points on hydrogen, out to 8 radii, and its gradient a higher degree on the heavier
// atoms between 1 and 3 radii; on that grid a higher degree in the heavier atoms' core or tail,
// Becke's size adjustment of the cells, wider near pairs and dealiasing shells left it where it
// was, and so did more radial shells on the heavier atoms until that degree was raised.
// Hydrogen's 35 shells with degree 23 out to 8 radii, and on the first row 35 shells with degree
// 31 (the product rule) from 1 to 3 radii, bring its largest error in seventeen orientations to
// 1.7e-5 (the dipoles) and 7.9e-6 (the gradients), at 1,335 water16 blocks. With 30 shells on the
// first row (1,208 blocks) one orientation's dipole reached 2.3e-5; in eleven of the orientations,
// where this grid's dipoles stay within 1.2e-5, each grid tried on the way (961 to 1,306 blocks)
// left some dipole at 1.8e-5 to 3.3e-5.
constexpr GridSizes medium_grid_sizes{{
    {.radial = 35, .regions = {{{0.8, 7}, {1.7, 15}, {8.0, 23}, {beyond, 11}}}},
    {.radial = 35, .regions = {{{0.5, 7}, {1.0, 15}, {3.0, 31}, {8.0, 21}, {beyond, 11}}}},
    {.radial = 35, .regions = {{{0.5, 7}, {1.0, 15}, {3.0, 23}, {8.0, 21}, {beyond, 11}}}},
}};

// The fine grid: where Q = w R reaches what the default grid reaches with the fitted Q.
// Acetonitrile in 6-31G* with w R: gradient 7.0e-6 hartree/bohr and dipole 1.6e-5 au here (60 to
// 70 shells gave the same), where the default grid gave 1.5e-5 and 4.2e-5; 35 to 45 shells of
// degree 23 or 25 leave the dipole at 3.8e-5 to 4.5e-5, and 30 to 40 of degree 31 at 3.5e-5.
// Measured at the default grid's cut-offs; the fine grid's own level adds more near pairs and a
// tighter primitive cut-off.
constexpr GridSizes fine_grid_sizes{{
    {.radial = 40, .regions = {{{0.4, 11}, {8.0, 31}, {beyond, 15}}}},
    {.radial = 45, .regions = {{{0.4, 11}, {8.0, 31}, {beyond, 15}}}},
    {.radial = 50, .regions = {{{0.4, 11}, {8.0, 31}, {beyond, 15}}}},
}};

// The weighted points of one atom's sphere, pruned by region.
void add_atom_points(std::span<const GridAtom> atoms, std::size_t owner, GridQuality quality,
                     Partition& partition, std::vector<WeightedPoint>& points) {
  const GridAtom& atom = atoms[owner];
  const SphereRule rule = sphere_rule(quality, atom.atomic_number);
  const double bragg = bragg_radius_bohr(atom.atomic_number);
  const std::array<Point, 3>& turn = sphere_turn();
  for (const RadialShell& shell : radial_shells(rule.radial, rule.scale)) {
    const AngularRule& sphere = angular_rule(rule.degree_at(shell.r / bragg));
    for (std::size_t k = 0; k < sphere.weights.size(); ++k) {
      Point p = atom.r;
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) p[i] += shell.r * turn[i][j] * sphere.directions[k][j];
      const double w = shell.weight * sphere.weights[k] * partition.weight(owner, p);
      if (w < 1e-15) continue;
      points.push_back({p, w, static_cast<std::int32_t>(owner + 1)});
    }
  }
}

// Cuts the points into blocks of at most 128 points and 30 atoms by halving along the longest
// side of their bounding box, at a multiple of 128 points where the count allows, so that the
// blocks are full and compact: a block's points see few atom pairs.
void cut_into_blocks(std::span<WeightedPoint> points, std::vector<GridBlock>& blocks) {
  const std::size_t n = points.size();
  if (n == 0) return;
  int atom_count = 0;
  if (n <= grid_block_points) {
    std::sort(points.begin(), points.end(),
              [](const WeightedPoint& a, const WeightedPoint& b) { return a.atom < b.atom; });
    atom_count = 1;
    for (std::size_t k = 1; k < n; ++k) atom_count += points[k].atom != points[k - 1].atom;
  }
  if (n <= grid_block_points && atom_count <= grid_block_groups) {
    GridBlock& block = blocks.emplace_back();
    block.npts = static_cast<int>(n);
    for (std::size_t k = 0; k < n; ++k) {
      block.x[k] = points[k].r[0];
      block.y[k] = points[k].r[1];
      block.z[k] = points[k].r[2];
      block.w[k] = points[k].w;
      if (k + 1 == n || points[k + 1].atom != points[k].atom) {
        block.last[static_cast<std::size_t>(block.ngroup)] = static_cast<std::int32_t>(k + 1);
        block.atom[static_cast<std::size_t>(block.ngroup)] = points[k].atom;
        ++block.ngroup;
      }
    }
    return;
  }
  Point low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const WeightedPoint& p : points)
    for (std::size_t d = 0; d < 3; ++d) {
      low[d] = std::min(low[d], p.r[d]);
      high[d] = std::max(high[d], p.r[d]);
    }
  std::size_t axis = 0;
  for (std::size_t d = 1; d < 3; ++d)
    if (high[d] - low[d] > high[axis] - low[axis]) axis = d;
  const std::size_t block_count = (n + grid_block_points - 1) / grid_block_points;
  const std::size_t half = block_count > 1 ? (block_count / 2) * grid_block_points : n / 2;
  std::nth_element(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(half), points.end(),
                   [axis](const WeightedPoint& a, const WeightedPoint& b) { return a.r[axis] < b.r[axis]; });
  cut_into_blocks(points.first(half), blocks);
  cut_into_blocks(points.subspan(half), blocks);
}

template <class T>
void put(std::vector<std::byte>& record, std::size_t& at, const T& value) {
  std::memcpy(record.data() + at, &value, sizeof(T));
  at += sizeof(T);
}

}  // namespace

std::vector<RadialShell> radial_shells(int count, double scale) {
  // Second-kind Gauss-Chebyshev in x on (-1, 1), int f(x) dx = pi / (n + 1) sum sin(t_i) f(x_i) with
  // x_i = cos(t_i), t_i = i pi / (n + 1), carried to r by r = (scale / ln 2) (1 + x)^0.6 ln(2 / (1 - x)).
  constexpr double power = 0.6;
  std::vector<RadialShell> shells;
  shells.reserve(static_cast<std::size_t>(count));
  for (int i = count; i >= 1; --i) {
    const double t = std::numbers::pi * i / (count + 1);
    const double x = std::cos(t);
    const double log_part = std::log(2 / (1 - x));
    const double r = scale / std::numbers::ln2 * std::pow(1 + x, power) * log_part;
    const double dr = scale / std::numbers::ln2 *
                      (power * std::pow(1 + x, power - 1) * log_part + std::pow(1 + x, power) / (1 - x));
    shells.push_back({r, std::numbers::pi / (count + 1) * std::sin(t) * dr * r * r});
  }
  return shells;
}

int SphereRule::degree_at(double reduced) const {
  int degree = regions.front().degree;
  for (const AngularRegion& region : regions) {
    if (region.degree == 0) break;  // past the last region used
    degree = region.degree;
    if (reduced < region.end) break;
  }
  return degree;
}

SphereRule sphere_rule(GridQuality quality, int atomic_number) {
  const GridSizes& sizes = quality == GridQuality::coarse   ? coarse_grid_sizes
                           : quality == GridQuality::medium ? medium_grid_sizes
                                                            : fine_grid_sizes;
  const RowSizes& row = sizes[atomic_number <= 2 ? 0 : (atomic_number <= 10 ? 1 : 2)];
  return {.radial = row.radial, .scale = bragg_radius_bohr(atomic_number), .regions = row.regions};
}

std::vector<GridBlock> molecular_grid(std::span<const GridAtom> atoms, GridQuality quality) {
  Partition partition(atoms);
  std::vector<WeightedPoint> points;
  for (std::size_t owner = 0; owner < atoms.size(); ++owner)
    add_atom_points(atoms, owner, quality, partition, points);
  std::vector<GridBlock> blocks;
  cut_into_blocks(points, blocks);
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

std::vector<GridBlock> read_grid_blocks(const JobState& job, int unit_number, std::string_view routine) {
  std::vector<std::array<double, 3>> centres;
  for (int a = 1; a <= job.sizes.natoms; ++a)
    centres.push_back({job.atom_geometry.xyz(to_size(a), 1), job.atom_geometry.xyz(to_size(a), 2),
                       job.atom_geometry.xyz(to_size(a), 3)});
  unit(unit_number).rewind();
  std::vector<GridBlock> blocks(to_size(job.grid_catalog.grid_block_count(1)));
  for (GridBlock& block : blocks) {
    const GridBlockRecord record = read_grid_block(unit_number, centres, routine);
    block.npts = record.npts;
    block.x = record.x;
    block.y = record.y;
    block.z = record.z;
    block.w = record.w;
    block.ngroup = record.ngroup;
    block.last = record.last;
    block.atom = record.atom;
  }
  unit(unit_number).rewind();
  return blocks;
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
  seal_grid_file(job, q_unit);
  close_unit(q_unit);
  unit(grid_unit).rewind();
}

}  // namespace torvex::standin
