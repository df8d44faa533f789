/*
 * Evaluates contracted Gaussian basis functions at blocks of grid points, as sums of exponential
 * times monomial over primitives, and finds the radii beyond which they are negligible. For each
 * atom SETXYZA must refill the shared monomial table first, since GETXYZD and GETAMXLA read the
 * distances and per-level figures from it. Those two results feed primitive_estimate, which
 * decides whether a primitive is evaluated at all. SETRMAT keeps the surviving blocks as separate
 * columns, while ZSETRMATX packs them into one dense array. FINDRC applies the same estimate along
 * an axis, so radii and screening follow one criterion.
 */
#include "pseudospectral/grid_values/basis_grid_values.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "basis/basis_view.hpp"
#include "numerics/blas.hpp"
#include "numerics/exponential.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"

namespace torvex {

std::vector<int> GridBasisSet::blocks_per_atom() const {
  std::vector<int> counts;
  for (const GridAtom& atom : atoms) counts.push_back(static_cast<int>(atom.shells.size()));
  return counts;
}

// Counts the monomials of all levels up to the highest of any atom, not of that level alone: level
// 2 gives 1 + 3 + 6 = 10. A set without atoms is treated as level 0.
int GridBasisSet::monomial_room() const {
  int level = 0;
  for (const GridAtom& atom : atoms) level = std::max(level, atom.level);
  return monomials_to_level(level);
}

GridBasisSet grid_basis_set(const JobState& job, ShellSet shells) {
  GridBasisSet set;
  set.levels = job_monomial_levels(job);
  const BasisView view(job);
  const ShellTable& t = job.shell_table;
  // One level above the highest shell gives the table the raised monomials that DORMATD demands.
  const int extra = job.function_atom_map.extra_level_flag >= 1 ? 1 : 0;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto sa = to_size(a);
    GridAtom atom;
    atom.centre = {job.atom_geometry.xyz(sa, 1), job.atom_geometry.xyz(sa, 2), job.atom_geometry.xyz(sa, 3)};
    const int count = shells == ShellSet::basis ? t.nsbl(sa) : t.nsbl1(sa);
    // The atom is counted from 0 here but the shells from 1, whereas the job's tables count both
    // from 1; block k therefore sits at index k - 1.
    const std::vector<Block> blocks = view.block_range(a - 1, 1, count);
    int level = 0;
    for (int k = 1; k <= count; ++k) {
      const Block& b = blocks[to_size(k - 1)];
      atom.shells.push_back({b, t.icstr2(sa, to_size(k)), t.iskip2(sa, to_size(k))});
      level = std::max(level, level_of_shell_type(b.type));
    }
    atom.level = level + extra;
    set.atoms.push_back(std::move(atom));
  }
  return set;
}

namespace {

enum class Accumulate { store, add };

/// The exponential part of a primitive at the points: c exp(-a r^2), without c for sp.
void radial_parts(const Primitive& p, int mi, const SquaredDistances& d, int npts, std::span<double> e) {
  const double c = mi == 4 ? 1.0 : p.coefficient;
  for (std::size_t g = 0; g < to_size(npts); ++g) e[g] = c * exponential(-p.exponent * d.r2[g]);
}

// Returns the level for a component count and stops the run for a count without a level or above
// 45, the 9 * 10 / 2 components of level 8.
int checked_level(int mi, const char* routine) {
  const int l = level_of_shell_type(mi);
  if (l < 0 || mi > 45) fatal(std::string(" bad angular momentum in ") + routine + ", mi= ", mi);
  return l;
}

/// R(g, m) (+)= e(g) f_m T(g, tot(l - 1) + m), the sp block taking c and c_p on its s and p parts;
/// f_m the component factor when the table is plain, 1 when it is scaled.
template <Accumulate mode>
void add_primitive(const Primitive& p, int mi, const MonomialTable& T, const MonomialLevels* plain_levels,
                   const SquaredDistances& d, std::span<double> e, MatrixView R, const char* routine) {
  const int l = checked_level(mi, routine);
  const int npts = T.points();
  radial_parts(p, mi, d, npts, e);
  // Columns run level by level, so a d block (mi = 6, l = 2) starts after the 1 + 3 lower
  // monomials and reads columns 4 to 9. An sp block instead reads columns 0 to 3, its s and p
  // monomials together.
  const int first = monomials_to_level(l - 1);
  for (int m = 0; m < mi; ++m) {
    double factor = 1.0;
    // The sp coefficients enter here because radial_parts left them out; one exponential then
    // serves both parts.
    if (mi == 4) {
      factor = m == 0 ? p.coefficient : p.p_coefficient;
    } else if (plain_levels != nullptr && l >= 2) {
      factor = plain_levels->factor[to_size(l)][to_size(m)];
    }
    const std::span<const double> monomial = T.column(mi == 4 ? m : first + m);
    const std::span<double> out = R.column(to_size(m));
    for (std::size_t g = 0; g < to_size(npts); ++g) {
      const double v = factor * e[g] * monomial[g];
      // Storing overwrites whatever R held, so it suits a first primitive; adding needs R to hold
      // zeros or an earlier partial sum.
      if constexpr (mode == Accumulate::add)
        out[g] += v;
      else
        out[g] = v;
    }
  }
}

}  // namespace

// Passing no levels means factor 1, so the table must already carry the component factors. The
// array e is scratch, overwritten on each call, with room for every point of T.
void DORMATA(const Primitive& p, int mi, const MonomialTable& T, const SquaredDistances& d,
             std::span<double> e, MatrixView R) {
  add_primitive<Accumulate::add>(p, mi, T, nullptr, d, e, R, "dormat");
}

void DORMATA0(const Primitive& p, int mi, const MonomialTable& T, const SquaredDistances& d,
              std::span<double> e, MatrixView R) {
  add_primitive<Accumulate::store>(p, mi, T, nullptr, d, e, R, "dormat");
}

// Takes the plain table and applies the component factors itself; with a scaled table they would
// count twice.
void DORMATB(const Primitive& p, int mi, const MonomialTable& T, const MonomialLevels& levels,
             const SquaredDistances& d, std::span<double> e, MatrixView R) {
  add_primitive<Accumulate::add>(p, mi, T, &levels, d, e, R, "dormat");
}

// Adds the values to blocks[0] and the x, y and z derivatives to blocks[1] to blocks[3]. Each
// derivative follows the product rule: x^n exp(-a r^2) gives n x^(n-1) - 2a x^(n+1), times the
// exponential. The table must be plain, since the factor belongs to the undifferentiated component
// and not to the monomials looked up for it.
void DORMATD(const Primitive& p, int mi, const MonomialTable& T, const MonomialLevels& levels,
             const SquaredDistances& d, std::span<double> e, std::array<MatrixView, 4> blocks) {
  const int l = checked_level(mi, "dormatd");
  if (T.level() < l + 1) fatal(" Illegal to setxyzd ", l + 2);  // the stored code of level l + 1
  const int npts = T.points();
  radial_parts(p, mi, d, npts, e);
  const double two_a = 2.0 * p.exponent;
  auto monomial = [&](std::array<int, 3> q) { return T.column(levels.position(q[0], q[1], q[2])); };
  for (int m = 0; m < mi; ++m) {
    // An sp block: the s function with c, then the p functions with c_p.
    const int level = mi == 4 ? (m == 0 ? 0 : 1) : l;
    // For sp, m = 0 is the s function and m = 1 to 3 become p components 0 to 2.
    const int c = mi == 4 ? (m == 0 ? 0 : m - 1) : m;
    const std::array<int, 3> powers = levels.powers[to_size(level)][to_size(c)];
    double factor = levels.factor[to_size(level)][to_size(c)];
    if (mi == 4) factor *= m == 0 ? p.coefficient : p.p_coefficient;
    const std::span<const double> value = monomial(powers);
    for (std::size_t g = 0; g < to_size(npts); ++g) blocks[0](g, to_size(m)) += factor * e[g] * value[g];
    for (std::size_t axis = 0; axis < 3; ++axis) {
      std::array<int, 3> up = powers;
      ++up[axis];
      const std::span<const double> raised = monomial(up);
      const std::span<double> out = blocks[axis + 1].column(to_size(m));
      for (std::size_t g = 0; g < to_size(npts); ++g) out[g] -= factor * e[g] * two_a * raised[g];
      // A zero power has no lowered term, and looking it up would ask for a power of -1. For
      // powers (2, 0, 0) only the x axis gets here, adding 2 times the (1, 0, 0) monomial.
      if (powers[axis] == 0) continue;
      std::array<int, 3> down = powers;
      --down[axis];
      const std::span<const double> lowered = monomial(down);
      const double n = powers[axis];
      for (std::size_t g = 0; g < to_size(npts); ++g) out[g] += factor * e[g] * n * lowered[g];
    }
  }
}

// Combines the exponential at the nearest point, its largest value for a positive exponent, with
// the figure a holds for the shell's level. For sp the larger coefficient is paired with the
// larger of levels 0 and 1, so neither part is judged by the smaller numbers of the other. With
// exponent 0.5 and a minimum of 40 the radial part is exp(-20), about 2e-9.
double primitive_estimate(const Primitive& p, int mi, const SquaredDistances& d, std::span<const double> a) {
  const double radial = std::exp(-p.exponent * d.minimum);
  if (mi == 4)
    return std::max(std::abs(p.coefficient), std::abs(p.p_coefficient)) * radial * std::max(a[0], a[1]);
  return std::abs(p.coefficient) * radial * a[to_size(level_of_shell_type(mi))];
}

namespace {

Primitive primitive_of(const Block& b, std::size_t k) {
  return {b.exponents[k], b.coefficients[k], b.is_sp() ? b.p_coefficients[k] : 0.0};
}

/// The checks of one block before its primitives are screened.
void check_block(int mi, int latmx, const char* routine) {
  if (level_of_shell_type(mi) < 0) fatal(std::string(" Illegal call to ") + routine + " ", mi, 0);
  // The component count is held against the table's total monomial count, so an sp block of 4
  // needs at least level 1.
  if (mi > latmx) fatal(std::string(" Illegal call to ") + routine + " ", mi, latmx);
  if (mi > 45) fatal(" bad angular momentum in setrmat, mi= ", mi);
}

}  // namespace

// Recovers the level from the monomial count, for example 10 gives level 2, and allocates one
// table that serves all atoms in turn.
void ZSETRMAT(const GridBasisSet& basis, const GridPoints& points, double primitive_cutoff,
              GridBlockColumns& R) {
  const int latmx = basis.monomial_room();
  int level = 0;
  while (monomials_to_level(level) < latmx) ++level;
  MonomialTable T(level);
  SETRMAT(basis, points, primitive_cutoff, T, latmx, R);
}

// A block gets columns only when its first primitive passes the cut-off, so has() stays false for
// one that is screened out entirely. Columns already in R are added to, not reset.
void SETRMAT(const GridBasisSet& basis, const GridPoints& points, double primitive_cutoff, MonomialTable& T,
             int latmx, GridBlockColumns& R) {
  std::array<double, grid_points_per_block> e{};
  for (int ia = 0; ia < static_cast<int>(basis.atoms.size()); ++ia) {
    const GridAtom& atom = basis.atoms[to_size(ia)];
    if (monomials_to_level(atom.level) > latmx)
      fatal(" Illegal Latmx in setrmat ", monomials_to_level(atom.level), latmx);
    SETXYZA(T, basis.levels, atom.level, atom.centre, points);
    const SquaredDistances d = GETXYZD(T);
    const std::vector<double> a = GETAMXLA(T);
    for (int j = 0; j < static_cast<int>(atom.shells.size()); ++j) {
      const Block& b = atom.shells[to_size(j)].block;
      check_block(b.type, latmx, "setrmat");
      for (std::size_t k = 0; k < b.primitives(); ++k) {
        const Primitive p = primitive_of(b, k);
        if (primitive_estimate(p, b.type, d, a) < primitive_cutoff) continue;
        if (!R.has(ia, j)) R.create(ia, j, b.type);
        DORMATA(p, b.type, T, d, e, R.get(ia, j));
      }
    }
  }
}

DenseGridValues ZSETRMATX(const GridBasisSet& basis, const GridPoints& points, double primitive_cutoff,
                          int print_level) {
  DenseGridValues dense;
  int top = 0;
  for (const GridAtom& atom : basis.atoms) top = std::max(top, atom.level);
  // Level 8 is the limit because the scratch block below has 45 columns.
  if (top > 8) fatal(" Illegal Latmx in setrmat ", top + 1);  // the stored code
  const int latmx = monomials_to_level(top);
  MonomialTable T(top);
  std::array<double, grid_points_per_block> e{};
  std::vector<double> block(to_size(grid_points_per_block) * 45);
  for (const GridAtom& atom : basis.atoms) {
    SETXYZA(T, basis.levels, atom.level, atom.centre, points);
    const SquaredDistances d = GETXYZD(T);
    const std::vector<double> a = GETAMXLA(T);
    // The -1 entries mark blocks without columns and remain for those that do not survive the
    // screening.
    std::vector<int>& first = dense.first_column.emplace_back(atom.shells.size(), -1);
    std::vector<int>& p_first = dense.p_column.emplace_back(atom.shells.size(), -1);
    for (std::size_t j = 0; j < atom.shells.size(); ++j) {
      const Block& b = atom.shells[j].block;
      check_block(b.type, latmx, "setrmatx");
      const MatrixView values(block.data(), grid_points_per_block, to_size(b.type));
      // The scratch block is reused for every shell and DORMATA only adds, so without clearing it
      // the previous shell would leak in.
      zero(values);
      bool survived = false;
      for (std::size_t k = 0; k < b.primitives(); ++k) {
        const Primitive p = primitive_of(b, k);
        if (primitive_estimate(p, b.type, d, a) < primitive_cutoff) continue;
        DORMATA(p, b.type, T, d, e, values);
        survived = true;
      }
      if (!survived) continue;
      // Column numbers count from 0 over all atoms. An sp block followed by a d block gives first
      // columns 0 and 4, p column 1 for the sp block, and 10 columns in total.
      first[j] = dense.columns;
      if (b.is_sp()) p_first[j] = dense.columns + 1;
      // Whole columns of grid_points_per_block rows are copied even when fewer points are in use,
      // which keeps the column stride constant.
      dense.values.insert(dense.values.end(), block.begin(),
                          block.begin() + std::ptrdiff_t{grid_points_per_block} * b.type);
      dense.columns += b.type;
    }
  }
  if (print_level > 1) {
    double sum = 0;
    for (double v : dense.values) sum += v;
    out().list(" RMAT sumr ", dense.columns, sum);
  }
  return dense;
}

// Steps along the x axis from 0.03 to 30 with the atom at the origin and returns the last distance
// at which some primitive reaches the cut-off, or 0 if none does. The scan does not stop at the
// first failure, because the monomial of a higher shell can make the estimate rise with distance
// before it decays.
double FINDRC(const GridAtom& atom, const MonomialLevels& levels, double radius_cutoff) {
  if (monomials_to_level(atom.level) > 165) fatal(" Illegal call to findrc ", monomials_to_level(atom.level));
  MonomialTable T(atom.level);
  double radius = 0.0;
  for (int k = 1; k <= 1000; ++k) {
    const std::array<double, 1> x{0.03 * k}, zero_coordinate{0.0};
    const GridPoints point{x, zero_coordinate, zero_coordinate};
    SETXYZA(T, levels, atom.level, Point{0, 0, 0}, point);
    const SquaredDistances d = GETXYZD(T);
    const std::vector<double> a = GETAMXLA(T);
    for (const GridShell& shell : atom.shells) {
      const Block& b = shell.block;
      if (level_of_shell_type(b.type) < 0) fatal(" bad angular momentum in dormat, mi= ", b.type);
      if (b.type > 45) fatal(" bad angular momentum in setrat, mi= ", b.type);
      for (std::size_t p = 0; p < b.primitives(); ++p)
        if (primitive_estimate(primitive_of(b, p), b.type, d, a) >= radius_cutoff) radius = x[0];
    }
  }
  return radius;
}

CutoffRadii SETRCUT(const GridBasisSet& basis, std::span<const int> element_keys, double radius_cutoff,
                    double largest_override) {
  constexpr double override_floor = 9.999999747378752e-06;  // 1e-5 in single precision
  StepTimer timer("Set R cut ");
  CutoffRadii radii;
  radii.radius.assign(basis.atoms.size(), -1.0);
  for (std::size_t a = 0; a < basis.atoms.size(); ++a) {
    // Atoms with equal keys share the radius of the first one, so equal keys must mean equal
    // shells. With keys 8, 1, 1 the third atom copies the second and FINDRC runs twice.
    std::size_t earlier = 0;
    while (earlier < a && element_keys[earlier] != element_keys[a]) ++earlier;
    radii.radius[a] =
        earlier < a ? radii.radius[earlier] : FINDRC(basis.atoms[a], basis.levels, radius_cutoff);
    radii.largest = std::max(radii.largest, radii.radius[a]);
  }
  // The override replaces only the overall largest radius; the radii of the atoms keep their
  // computed values.
  if (largest_override > override_floor) radii.largest = largest_override;
  return radii;
}

void block_maxima(GridBlockColumns& columns, int npts) {
  for (int a = 0; a < columns.atoms(); ++a)
    for (int j = 0; j < columns.blocks(a); ++j) {
      double largest = 0.0;
      if (columns.has(a, j)) {
        const ConstMatrixView block = std::as_const(columns).get(a, j);
        for (std::size_t m = 0; m < block.columns(); ++m) {
          const std::span<const double> column = block.column(m);
          // ISAMAX counts from 1 and returns 0 for an empty vector, hence the test and the shift
          // by one. Only the first npts rows are searched.
          const int g = ISAMAX(npts, column.data(), 1);
          if (g >= 1) largest = std::max(largest, std::abs(column[to_size(g - 1)]));
        }
      }
      // A block without columns is recorded as 0.
      columns.maximum(a, j) = largest;
    }
}

}  // namespace torvex
