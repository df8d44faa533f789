#include "standin/grid_fit_sets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <numeric>
#include <string>

#include "numerics/blas.hpp"
#include "pseudospectral/grid_block_file.hpp"
#include "pseudospectral/grid_values/q_fit.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "standin/captured_report.hpp"
#include "standin/cartesian_tables.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/job_input.hpp"
#include "storage/job_state_file.hpp"
#include "storage/job_state_rules.hpp"
#include "storage/nxn_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::standin {

void write_fit_set(int unit_number, const FitSetRecord& set) {
  auto record = [&](const RecordWriter& w) { unit(unit_number).write_record(w.bytes()); };
  auto integers = [&](const auto& values) {
    RecordWriter w;
    for (int v : values) w.put(static_cast<std::int32_t>(v));
    record(w);
  };
  RecordWriter head;
  head.put(static_cast<std::int32_t>(set.number));
  head.put(static_cast<std::int32_t>(set.nfit));
  head.put(static_cast<std::int32_t>(set.nset));
  head.put(set.alpha);
  head.put(static_cast<std::int32_t>(set.damping_atom));
  record(head);
  for (int c = 0; set.nfit > 0 && c < set.nset; ++c) {
    RecordWriter column;
    column.put(std::span<const double>(set.B).subspan(to_size(c * set.nfit), to_size(set.nfit)));
    record(column);
  }
  std::vector<int> counts;
  for (const auto& atom : set.entries) counts.push_back(static_cast<int>(atom.size()));
  integers(counts);
  for (const auto& atom : set.entries) {
    if (atom.empty()) continue;
    RecordWriter coefficients, exponents;
    std::vector<int> levels, offsets, primitives, references;
    for (const FitShellRecord& e : atom) {
      coefficients.put(e.coefficient);
      exponents.put(e.exponent);
      levels.push_back(e.level);
      offsets.push_back(e.offset);
      primitives.push_back(e.primitives);
      references.push_back(e.reference);
    }
    record(coefficients);
    record(exponents);
    integers(levels);
    integers(offsets);
    integers(primitives);
    integers(references);
  }
  integers(std::vector<int>{static_cast<int>(set.codes.size())});
  if (!set.codes.empty()) {
    integers(set.codes);
    integers(set.first_rows);
  }
  if (!set.functions.empty()) integers(set.functions);
}

namespace {

int components(int l) {
  return (l + 1) * (l + 2) / 2;
}

double squared_distance(const std::array<double, 3>& p, const std::array<double, 3>& q) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return dx * dx + dy * dy + dz * dz;
}

/// The stand-in's Gaussians of one block (an sp block as its s and its p shell), numbered from
/// `first_function`.
std::vector<GaussianShell> block_gaussians(const Block& b, const Point& centre, int first_function) {
  auto shell = [&](int l, std::span<const double> exponents, std::span<const double> coefficients,
                   int first) {
    return GaussianShell{
        centre, l, first, {exponents.begin(), exponents.end()}, {coefficients.begin(), coefficients.end()}};
  };
  if (!b.is_sp()) return {shell(b.l, b.exponents, b.coefficients, first_function)};
  return {shell(0, b.exponents, b.coefficients, first_function),
          shell(1, b.p_part_exponents(), b.p_coefficients, first_function + 1)};
}

/// One fit shell of the molecule: a basis shell (an sp block as its s and its p part), a
/// dealiasing shell, or a shell of a derivative block, with what the file says of it.
enum class FitKind { basis, dealiasing, derivative };
struct FitShell {
  GaussianShell shell;  // first_function: its column among all fit functions
  int atom = 0;         // 0-based
  int reference = 0;    // primitive position of a basis or derivative shell; 0 for a dealiasing one
  FitKind kind = FitKind::basis;
};

/// The basis shells of the molecule (columns the basis functions), then every atom's dealiasing
/// shells and, from `blocks` (the basis with its derivative blocks), the shells of its derivative
/// blocks, numbered on from the basis functions.
std::vector<FitShell> fit_shells(const JobState& job, const GridBasisSet& basis, const GridBasisSet& blocks,
                                 const FitDesign& design) {
  std::vector<FitShell> shells;
  for (std::size_t a = 0; a < basis.atoms.size(); ++a)
    for (const GridShell& g : basis.atoms[a].shells) {
      const std::vector<GaussianShell> parts =
          block_gaussians(g.block, basis.atoms[a].centre, g.block.first_function);
      shells.push_back({parts[0], static_cast<int>(a), g.first_primitive, FitKind::basis});
      if (parts.size() == 2)
        shells.push_back({parts[1], static_cast<int>(a), g.first_primitive + g.p_offset, FitKind::basis});
    }
  int column = job.sizes.nbf;
  for (std::size_t a = 0; a < basis.atoms.size(); ++a)
    for (std::size_t j = basis.atoms[a].shells.size(); j < blocks.atoms[a].shells.size(); ++j) {
      const GridShell& d = blocks.atoms[a].shells[j];
      const std::vector<GaussianShell> parts = block_gaussians(d.block, basis.atoms[a].centre, column);
      shells.push_back({parts[0], static_cast<int>(a), d.first_primitive, FitKind::derivative});
      if (parts.size() == 2)
        shells.push_back(
            {parts[1], static_cast<int>(a), d.first_primitive + d.p_offset, FitKind::derivative});
      column += d.block.type;
    }
  if (!design.dealias) return shells;
  const std::size_t basis_shells = shells.size();
  for (std::size_t a = 0; a < basis.atoms.size(); ++a) {
    std::vector<GaussianShell> own;
    for (std::size_t s = 0; s < basis_shells; ++s)
      if (shells[s].atom == static_cast<int>(a)) own.push_back(shells[s].shell);
    const int z = static_cast<int>(std::lround(job.atom_geometry.charge(a + 1)));
    for (const DealiasingShell& d : dealiasing_shells(own, z, design.dealiasing)) {
      GaussianShell g{basis.atoms[a].centre, d.l, column, {d.exponent}, {primitive_norm(d.l, d.exponent)}};
      shells.push_back({std::move(g), static_cast<int>(a), 0, FitKind::dealiasing});
      column += components(d.l);
    }
  }
  return shells;
}

/// The least-squares fit of one atom's functions: its fit shells in the order of B's rows, and the
/// normal matrix N = Phi^T W' Phi over the grid.
struct AtomFit {
  std::vector<std::size_t> shells;
  std::vector<int> columns;  // of the fit functions, in row order
  std::vector<double> normal;
};

/// Which atoms lie within `neighbour_bonds` bonds of atom A (A itself included), two atoms being
/// bonded within `neighbour_distance`, or within `reach` of A.
std::vector<bool> fit_neighbours(const GridBasisSet& basis, std::size_t a, const FitDesign& design) {
  const std::size_t natoms = basis.atoms.size();
  const double reach = design.neighbour_distance * design.neighbour_distance;
  std::vector<bool> near(natoms, false);
  for (std::size_t b = 0; b < natoms; ++b)
    near[b] = squared_distance(basis.atoms[a].centre, basis.atoms[b].centre) <= design.reach * design.reach;
  near[a] = true;
  std::vector<std::size_t> front{a};
  for (int bond = 0; bond < design.neighbour_bonds && !front.empty(); ++bond) {
    std::vector<std::size_t> next;
    for (std::size_t from : front)
      for (std::size_t to = 0; to < natoms; ++to)
        if (!near[to] && squared_distance(basis.atoms[from].centre, basis.atoms[to].centre) <= reach) {
          near[to] = true;
          next.push_back(to);
        }
    front = std::move(next);
  }
  return near;
}

/// The fit shells of atom A: the basis shells of A and of its neighbours (`fit_neighbours`), A's
/// own dealiasing shells, and with `derivatives` the shells of A's derivative blocks (the fit of a
/// function must hold it, or its Q tends to that of its projection as the grid grows).
std::vector<std::size_t> set_shells(const std::vector<FitShell>& shells, const GridBasisSet& basis,
                                    std::size_t a, const FitDesign& design, bool derivatives) {
  std::vector<std::size_t> chosen;
  const std::vector<bool> near_atom = fit_neighbours(basis, a, design);
  for (std::size_t s = 0; s < shells.size(); ++s) {
    const auto atom = to_size(shells[s].atom);
    const bool own = atom == a;
    const bool near = near_atom[atom];
    if (shells[s].kind == FitKind::basis ? near
                                         : own && (shells[s].kind == FitKind::dealiasing || derivatives))
      chosen.push_back(s);
  }
  return chosen;
}

/// Values below this bound everywhere in a block are left out.
constexpr double value_cutoff = 1e-12;
/// The least reciprocal condition number of a normal matrix that still gives a fit.
constexpr double smallest_reciprocal_condition = 1e-13;

/// The values of every fit shell in one block (128 rows, the shell's columns at its first
/// function), and which shells reach the value cut-off there (the others are left unset).
struct BlockValues {
  std::vector<double> phi;
  std::vector<bool> present;
};
void fill_block_values(const std::vector<FitShell>& shells, const GridBlock& block, BlockValues& values) {
  const auto npts = to_size(block.npts);
  values.present.assign(shells.size(), false);
  for (std::size_t s = 0; s < shells.size(); ++s) {
    const GaussianShell& shell = shells[s].shell;
    double nearest = std::numeric_limits<double>::max(), farthest = 0;
    for (std::size_t g = 0; g < npts; ++g) {
      const double r2 = squared_distance({block.x[g], block.y[g], block.z[g]}, shell.centre);
      nearest = std::min(nearest, r2);
      farthest = std::max(farthest, r2);
    }
    double bound = 0;
    for (std::size_t p = 0; p < shell.exponents.size(); ++p)
      bound += std::abs(shell.coefficients[p]) * std::exp(-shell.exponents[p] * nearest);
    bound *= std::pow(std::max(1.0, farthest), 0.5 * shell.l);
    values.present[s] = bound >= value_cutoff;
    if (values.present[s])
      shell_values(
          shell, block,
          std::span<double>(values.phi).subspan(grid_points_per_block * to_size(shell.first_function)));
  }
}

/// The set's fit functions at the block's points, in row order (absent shells as zeros); false
/// when none of them reaches the block.
bool gather(const std::vector<FitShell>& shells, const AtomFit& fit, const BlockValues& values,
            std::vector<double>& phi) {
  phi.assign(grid_points_per_block * fit.columns.size(), 0.0);
  bool any = false;
  std::size_t c = 0;
  for (std::size_t s : fit.shells) {
    const auto nc = to_size(components(shells[s].shell.l));
    if (values.present[s]) {
      any = true;
      std::copy_n(values.phi.data() + grid_points_per_block * to_size(shells[s].shell.first_function),
                  grid_points_per_block * nc, phi.data() + grid_points_per_block * c);
    }
    c += nc;
  }
  return any;
}

/// w'(g) = w(g) exp(-alpha |r_g - R_A|^2) of one block.
std::array<double, grid_points_per_block> damped_weights(const GridBlock& block, const Point& centre,
                                                         double alpha) {
  std::array<double, grid_points_per_block> w{};
  for (std::size_t g = 0; g < to_size(block.npts); ++g)
    w[g] = block.w[g] * std::exp(-alpha * squared_distance({block.x[g], block.y[g], block.z[g]}, centre));
  return w;
}

/// Every atom's fit: its shells and its normal matrix over the grid; with the job's derivative
/// blocks, a second fit per atom for them (`derivative_atoms`), the first being that of the basis
/// alone.
struct MoleculeFit {
  GridBasisSet basis;
  GridBasisSet blocks;  // the basis and its derivative blocks
  std::vector<FitShell> shells;
  std::vector<AtomFit> atoms;
  std::vector<AtomFit> derivative_atoms;
  int fit_functions = 0;
};

/// The fit functions of some fit shells, as the rows and columns of a matrix over them: the
/// shells' columns in order, and the position of each fit function among them (-1 for none).
struct FunctionList {
  std::vector<std::size_t> shells;
  std::vector<int> columns;
  std::vector<std::ptrdiff_t> position;

  FunctionList(const std::vector<FitShell>& all, std::vector<std::size_t> chosen, int fit_functions)
      : shells(std::move(chosen)), position(to_size(fit_functions), -1) {
    for (std::size_t s : shells)
      for (int m = 0; m < components(all[s].shell.l); ++m) {
        position[to_size(all[s].shell.first_function + m)] = std::ssize(columns);
        columns.push_back(all[s].shell.first_function + m);
      }
  }
  std::size_t size() const { return columns.size(); }
};

/// The values sqrt(w_g) Phi_f(g) of the list's functions f that are present in one block, side by
/// side (128 rows), and their positions in the list: the block's share of Phi^T W Phi is P^T P.
struct Panel {
  std::vector<double> values;
  std::vector<std::size_t> positions;

  void fill(const std::vector<FitShell>& all, const FunctionList& list, const BlockValues& block,
            std::span<const double> root_weights) {
    values.clear();
    positions.clear();
    std::size_t position = 0;
    for (std::size_t s : list.shells) {
      const auto nc = to_size(components(all[s].shell.l));
      if (block.present[s]) {
        const double* phi = block.phi.data() + grid_points_per_block * to_size(all[s].shell.first_function);
        for (std::size_t m = 0; m < nc; ++m, phi += grid_points_per_block) {
          positions.push_back(position + m);
          for (std::size_t g = 0; g < grid_points_per_block; ++g) values.push_back(root_weights[g] * phi[g]);
        }
      }
      position += nc;
    }
  }
  int count() const { return static_cast<int>(positions.size()); }
};

/// G += P^T P for the panel of one block, into the upper triangle of G (n x n over the panel's
/// list): one SSYRK over the present functions, added at their positions.
void add_gram(const Panel& panel, int npts, std::vector<double>& product, std::vector<double>& G,
              std::size_t n) {
  const int m = panel.count();
  if (m == 0) return;
  product.resize(to_size(m * m));
  SSYRK('u', 't', m, npts, 1.0, panel.values.data(), grid_points_per_block, 0.0, product.data(), m);
  for (std::size_t j = 0; j < to_size(m); ++j)
    for (std::size_t i = 0; i <= j; ++i)
      G[panel.positions[i] + n * panel.positions[j]] += product[i + to_size(m) * j];
}

/// X += P^T Q for the panels of one block over two lists (X rows x columns over them).
void add_cross(const Panel& rows, const Panel& columns, int npts, std::vector<double>& product,
               std::vector<double>& X, std::size_t n) {
  const int m = rows.count(), k = columns.count();
  if (m == 0 || k == 0) return;
  product.resize(to_size(m * k));
  SGEMM('t', 'n', m, k, npts, 1.0, rows.values.data(), grid_points_per_block, columns.values.data(),
        grid_points_per_block, 0.0, product.data(), m);
  for (std::size_t j = 0; j < to_size(k); ++j)
    for (std::size_t i = 0; i < to_size(m); ++i)
      X[rows.positions[i] + n * columns.positions[j]] += product[i + to_size(m) * j];
}

/// The lower triangle of G (n x n) from its upper one.
void mirror_upper(std::vector<double>& G, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = j + 1; i < n; ++i) G[i + n * j] = G[j + n * i];
}

/// sqrt(w'(g)) of one block; 0 past its points.
std::array<double, grid_points_per_block> root_weights(const GridBlock& block, const Point& centre,
                                                       double alpha) {
  std::array<double, grid_points_per_block> root = damped_weights(block, centre, alpha);
  for (double& w : root) w = std::sqrt(w);
  return root;
}

MoleculeFit molecule_fit(const JobState& job, std::span<const GridBlock> grid, const FitDesign& design,
                         bool derivatives) {
  MoleculeFit fit{grid_basis_set(job, ShellSet::basis),
                  grid_basis_set(job, derivatives ? ShellSet::basis_and_derivatives : ShellSet::basis),
                  {},
                  {},
                  {},
                  0};
  fit.shells = fit_shells(job, fit.basis, fit.blocks, design);
  for (const FitShell& f : fit.shells)
    fit.fit_functions = std::max(fit.fit_functions, f.shell.first_function + components(f.shell.l));
  const std::size_t natoms = fit.basis.atoms.size();
  auto plan = [&](std::size_t a, bool with_derivatives) {
    AtomFit atom;
    atom.shells = set_shells(fit.shells, fit.basis, a, design, with_derivatives);
    for (std::size_t s : atom.shells)
      for (int m = 0; m < components(fit.shells[s].shell.l); ++m)
        atom.columns.push_back(fit.shells[s].shell.first_function + m);
    atom.normal.assign(atom.columns.size() * atom.columns.size(), 0.0);
    return atom;
  };
  for (std::size_t a = 0; a < natoms; ++a) {
    fit.atoms.push_back(plan(a, false));
    if (derivatives) fit.derivative_atoms.push_back(plan(a, true));
  }
  // An atom's normal matrix holds the elements of Phi^T W' Phi between its fit functions. Each
  // matrix below is formed over the grid from the functions present in each block, its upper
  // triangle by SSYRK, and the atoms' matrices are taken from it.
  BlockValues values{std::vector<double>(grid_points_per_block * to_size(fit.fit_functions)), {}};
  Panel panel, other;
  std::vector<double> product;
  const auto take = [](AtomFit& atom, const auto& element) {
    const std::size_t n = atom.columns.size();
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) atom.normal[i + n * j] = element(atom.columns[i], atom.columns[j]);
  };

  if (design.damping > 0) {
    // Damped weights differ per atom: each atom's matrix is formed alone, over the functions of its
    // derivative fit when it has one, of which those of its basis fit are a part.
    const auto widest = [&](std::size_t a) -> AtomFit& {
      return derivatives ? fit.derivative_atoms[a] : fit.atoms[a];
    };
    std::vector<FunctionList> lists;
    for (std::size_t a = 0; a < natoms; ++a)
      lists.emplace_back(fit.shells, widest(a).shells, fit.fit_functions);
    for (const GridBlock& block : grid) {
      fill_block_values(fit.shells, block, values);
      for (std::size_t a = 0; a < natoms; ++a) {
        panel.fill(fit.shells, lists[a], values,
                   root_weights(block, fit.basis.atoms[a].centre, design.damping));
        add_gram(panel, block.npts, product, widest(a).normal, lists[a].size());
      }
    }
    for (std::size_t a = 0; a < natoms; ++a) {
      const std::size_t n = lists[a].size();
      mirror_upper(widest(a).normal, n);
      if (!derivatives) continue;
      const std::vector<std::ptrdiff_t>& position = lists[a].position;
      take(fit.atoms[a], [&](int i, int j) {
        return widest(a).normal[to_size(position[to_size(i)]) + n * to_size(position[to_size(j)])];
      });
    }
    return fit;
  }

  // Undamped, every atom's matrix is in its basis and dealiasing part a part of one over all basis
  // and dealiasing functions of the molecule, formed once at a cost that does not grow with the
  // reach of the neighbours. The derivative fits add the products of the derivative functions
  // with those (one cross matrix over the molecule) and among each atom's own.
  std::vector<std::size_t> plain, derived;
  for (std::size_t s = 0; s < fit.shells.size(); ++s)
    (fit.shells[s].kind == FitKind::derivative ? derived : plain).push_back(s);
  const FunctionList whole(fit.shells, plain, fit.fit_functions);
  const FunctionList derivative(fit.shells, derived, fit.fit_functions);
  const std::size_t n = whole.size(), nd = derivative.size();
  std::vector<double> G(n * n, 0.0), X(derivatives ? n * nd : 0, 0.0), D(derivatives ? nd * nd : 0, 0.0);
  // The derivative functions of one atom, for the products among them.
  std::vector<std::vector<std::size_t>> own(natoms);
  for (std::size_t s : derived) own[to_size(fit.shells[s].atom)].push_back(s);
  std::vector<FunctionList> own_lists;
  for (std::size_t a = 0; derivatives && a < natoms; ++a)
    own_lists.emplace_back(fit.shells, own[a], fit.fit_functions);
  for (const GridBlock& block : grid) {
    fill_block_values(fit.shells, block, values);
    const auto root = root_weights(block, fit.basis.atoms.front().centre, 0.0);
    panel.fill(fit.shells, whole, values, root);
    add_gram(panel, block.npts, product, G, n);
    if (!derivatives) continue;
    other.fill(fit.shells, derivative, values, root);
    add_cross(panel, other, block.npts, product, X, n);
    for (const FunctionList& list : own_lists) {
      other.fill(fit.shells, list, values, root);
      // Positions within the atom's list, carried to the derivative list's.
      for (std::size_t& p : other.positions) p = to_size(derivative.position[to_size(list.columns[p])]);
      add_gram(other, block.npts, product, D, nd);
    }
  }
  mirror_upper(G, n);
  mirror_upper(D, nd);
  const auto element = [&](int i, int j) {
    const std::ptrdiff_t wi = whole.position[to_size(i)], wj = whole.position[to_size(j)];
    if (wi >= 0 && wj >= 0) return G[to_size(wi) + n * to_size(wj)];
    const std::ptrdiff_t di = derivative.position[to_size(i)], dj = derivative.position[to_size(j)];
    if (wi >= 0) return X[to_size(wi) + n * to_size(dj)];
    if (wj >= 0) return X[to_size(wj) + n * to_size(di)];
    return D[to_size(di) + nd * to_size(dj)];
  };
  for (std::size_t a = 0; a < natoms; ++a) {
    take(fit.atoms[a], element);
    if (derivatives) take(fit.derivative_atoms[a], element);
  }
  return fit;
}

/// B = N^-1 B for the symmetric positive definite normal matrix N (n x n, column-major) by its
/// Cholesky factor. A fit whose N is singular, or so near it that B would be noise, throws.
void solve_normal_equations(std::vector<double> N, std::size_t n, int columns, std::vector<double>& B,
                            int atom) {
  const int size = static_cast<int>(n);
  std::vector<double> work(3 * n);
  std::vector<int> iwork(n);
  const double norm = SLANSY('1', 'u', size, N.data(), size, work.data());
  int info = 0;
  SPOTRF('u', size, N.data(), size, info);
  double rcond = 0;
  if (info == 0) SPOCON('u', size, N.data(), size, norm, rcond, work.data(), iwork.data(), info);
  if (info != 0 || rcond < smallest_reciprocal_condition)
    throw InputError("the Q fit of atom " + std::to_string(atom) +
                     " is singular on this grid (reciprocal condition " + std::to_string(rcond) + ")");
  SPOTRS('u', size, columns, N.data(), size, B.data(), size, info);
}

/// B = N^+ B by the eigenvectors of N, leaving out the directions whose eigenvalue lies below
/// `relative_eigenvalue_cutoff` of the largest: the fit of the derivative blocks, whose shells
/// repeat basis shells (the derivative of an uncontracted sp shell is an sp shell of the same
/// exponent), so that their normal matrix is singular by construction.
constexpr double relative_eigenvalue_cutoff = 1e-12;
void solve_dependent_normal_equations(std::vector<double> N, std::size_t n, int columns,
                                      std::vector<double>& B) {
  const int size = static_cast<int>(n);
  std::vector<double> eigenvalues(n);
  int info = 0, iwork_size = 0;
  double work_size = 0;
  SSYEVD('v', 'u', size, N.data(), size, eigenvalues.data(), &work_size, -1, &iwork_size, -1, info);
  std::vector<double> work(static_cast<std::size_t>(work_size));
  std::vector<int> iwork(to_size(iwork_size));
  if (info == 0)
    SSYEVD('v', 'u', size, N.data(), size, eigenvalues.data(), work.data(), static_cast<int>(work.size()),
           iwork.data(), iwork_size, info);
  if (info != 0) throw InputError("the Q fit of the derivative blocks: no eigenvectors of its normal matrix");
  // B = V_k diag(1 / lambda_k) V_k^T B over the kept eigenvectors V_k, the last ones (ascending).
  const double largest = eigenvalues.back();
  const auto first_kept =
      to_size(std::ranges::find_if(
                  eigenvalues, [&](double lambda) { return lambda > relative_eigenvalue_cutoff * largest; }) -
              eigenvalues.begin());
  const int kept = size - static_cast<int>(first_kept);
  std::vector<double> along(to_size(kept) * to_size(columns));
  const double* V = N.data() + n * first_kept;
  SGEMM('t', 'n', kept, columns, size, 1.0, V, size, B.data(), size, 0.0, along.data(), std::max(kept, 1));
  for (std::size_t c = 0; c < to_size(columns); ++c)
    for (std::size_t k = 0; k < to_size(kept); ++k)
      along[k + to_size(kept) * c] /= eigenvalues[first_kept + k];
  SGEMM('n', 'n', size, columns, kept, 1.0, V, size, along.data(), std::max(kept, 1), 0.0, B.data(), size);
}

/// B_A = N_A^-1 <Phi|chi> for the functions of `targets` (their first_function their column of
/// B): the exact overlaps of the set's fit shells with them, solved.
std::vector<double> fit_coefficients(const MoleculeFit& fit, const AtomFit& atom, std::size_t a,
                                     const std::vector<GaussianShell>& targets, int target_functions,
                                     bool dependent = false) {
  const auto nfit = atom.columns.size();
  GaussianBasis rows;
  for (std::size_t s : atom.shells) {
    rows.shells.push_back(fit.shells[s].shell);
    rows.shells.back().first_function = rows.nbf;
    rows.nbf += components(fit.shells[s].shell.l);
  }
  std::vector<double> B = overlap_between(rows, GaussianBasis{targets, target_functions});
  if (dependent)
    solve_dependent_normal_equations(atom.normal, nfit, target_functions, B);
  else
    solve_normal_equations(atom.normal, nfit, target_functions, B, static_cast<int>(a) + 1);
  return B;
}

/// The Gaussians of the atom's blocks first .. last - 1, numbered from 0 in block order.
std::vector<GaussianShell> atom_targets(const torvex::GridAtom& atom, std::size_t first, std::size_t last,
                                        int& functions) {
  std::vector<GaussianShell> targets;
  functions = 0;
  for (std::size_t j = first; j < last; ++j) {
    const Block& b = atom.shells[j].block;
    for (GaussianShell& t : block_gaussians(b, atom.centre, functions)) targets.push_back(std::move(t));
    functions += b.type;
  }
  return targets;
}

GridPoints block_points(const GridBlock& block) {
  const auto n = to_size(block.npts);
  return {std::span<const double>(block.x).first(n), std::span<const double>(block.y).first(n),
          std::span<const double>(block.z).first(n)};
}

std::vector<double> block_weights(const GridBlock& block) {
  return std::vector<double>(block.w.begin(), block.w.begin() + block.npts);
}

}  // namespace

void shell_values(const GaussianShell& shell, const GridBlock& block, std::span<double> values) {
  const std::vector<Powers> powers = cartesian_components(shell.l);
  const auto npts = to_size(block.npts);
  std::array<double, grid_points_per_block> r2{}, radial{};
  double nearest = std::numeric_limits<double>::max();
  for (std::size_t g = 0; g < npts; ++g) {
    r2[g] = squared_distance({block.x[g], block.y[g], block.z[g]}, shell.centre);
    nearest = std::min(nearest, r2[g]);
  }
  // A primitive whose exponential is 0 in double precision at every point adds nothing.
  constexpr double underflow = 746;  // exp(-x) rounds to 0 beyond x = 745.13
  for (std::size_t p = 0; p < shell.exponents.size(); ++p) {
    const double a = shell.exponents[p], c = shell.coefficients[p];
    if (a * nearest > underflow) continue;
    for (std::size_t g = 0; g < npts; ++g) radial[g] += c * std::exp(-a * r2[g]);
  }
  // Component m: norm_m radial(g) times x^i, then y^j, then z^k, one factor at a time.
  std::array<std::array<double, grid_points_per_block>, 3> offset{};
  for (std::size_t g = 0; g < npts; ++g) {
    offset[0][g] = block.x[g] - shell.centre[0];
    offset[1][g] = block.y[g] - shell.centre[1];
    offset[2][g] = block.z[g] - shell.centre[2];
  }
  for (std::size_t m = 0; m < powers.size(); ++m) {
    const double norm = component_norm(powers[m]);
    double* column = values.data() + grid_points_per_block * m;
    for (std::size_t g = 0; g < npts; ++g) column[g] = norm * radial[g];
    for (std::size_t axis = 0; axis < 3; ++axis)
      for (int k = 0; k < powers[m][axis]; ++k)
        for (std::size_t g = 0; g < npts; ++g) column[g] *= offset[axis][g];
  }
}

std::vector<FitSetRecord> grid_fit_sets(const JobState& job, std::span<const GridBlock> grid,
                                        const FitDesign& design) {
  // With the job's derivative blocks each set also takes its atom's derivative functions, fitted
  // over the set's shells and the atom's own derivative shells; its basis functions keep the fit
  // of the basis alone (zero rows for the derivative shells), so that their Q is the same either
  // way.
  const bool derivatives = job.sizes.derivative_basis_4 > job.sizes.nbf;
  const MoleculeFit fit = molecule_fit(job, grid, design, derivatives);
  const std::size_t natoms = fit.basis.atoms.size();
  std::vector<FitSetRecord> sets;
  std::vector<int> list;
  for (std::size_t a = 0; a < natoms; ++a) {
    const AtomFit& atom = derivatives ? fit.derivative_atoms[a] : fit.atoms[a];
    FitSetRecord set;
    set.number = static_cast<int>(a) + 1;
    // No damping in the file's terms is a damping atom beyond the molecule.
    set.damping_atom = design.damping > 0 ? set.number : static_cast<int>(natoms) + 1;
    set.alpha = design.damping;
    set.nfit = static_cast<int>(atom.columns.size());
    set.entries.assign(natoms, {});
    set.codes.assign(atom.columns.size(), 0);
    set.first_rows.assign(atom.columns.size(), 0);
    int position = 0;
    for (std::size_t s : atom.shells) {
      const FitShell& f = fit.shells[s];
      const bool dealiasing = f.kind == FitKind::dealiasing;
      set.entries[to_size(f.atom)].push_back({dealiasing ? f.shell.coefficients.front() : 0.0,
                                              dealiasing ? f.shell.exponents.front() : 0.0, f.shell.l + 1,
                                              position, 1, f.reference});
      set.first_rows[to_size(position)] = position + 1;
      position += components(f.shell.l);
    }
    // The set's functions: the atom's basis blocks, then its derivative blocks.
    const torvex::GridAtom& blocks = fit.blocks.atoms[a];
    const std::size_t basis_blocks = fit.basis.atoms[a].shells.size();
    for (const GridShell& g : blocks.shells)
      for (int m = 1; m <= g.block.type; ++m) list.push_back(g.block.first_function + m);
    int basis_functions = 0, derivative_functions = 0;
    const std::vector<GaussianShell> basis_targets = atom_targets(blocks, 0, basis_blocks, basis_functions);
    const std::vector<GaussianShell> derivative_targets =
        atom_targets(blocks, basis_blocks, blocks.shells.size(), derivative_functions);
    set.nset = basis_functions + derivative_functions;
    const auto nfit = atom.columns.size();
    set.B.assign(nfit * to_size(set.nset), 0.0);
    if (basis_functions > 0) {
      const std::vector<double> B = fit_coefficients(fit, fit.atoms[a], a, basis_targets, basis_functions);
      const std::vector<int>& rows = fit.atoms[a].columns;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto row = to_size(std::ranges::find(atom.columns, rows[r]) - atom.columns.begin());
        for (std::size_t c = 0; c < to_size(basis_functions); ++c)
          set.B[row + nfit * c] = B[r + rows.size() * c];
      }
    }
    if (derivative_functions > 0) {
      const std::vector<double> B =
          fit_coefficients(fit, atom, a, derivative_targets, derivative_functions, true);
      std::ranges::copy(B, set.B.begin() + static_cast<std::ptrdiff_t>(nfit * to_size(basis_functions)));
    }
    sets.push_back(std::move(set));
  }
  for (FitSetRecord& set : sets) set.functions = list;
  return sets;
}

void write_fitted_q_file(JobState& job, std::span<const GridBlock> grid, const FitDesign& design, int q_unit,
                         double q_cutoff) {
  // The functions whose Q the file carries: those of the job's blocks, derivative blocks included
  // when the job has them; the basis blocks from the fit of the basis, the derivative blocks from
  // the fit that holds them.
  const bool derivatives = job.sizes.derivative_basis_4 > job.sizes.nbf;
  const MoleculeFit fit = molecule_fit(job, grid, design, derivatives);
  const std::size_t natoms = fit.basis.atoms.size();
  struct Part {
    const AtomFit* fit = nullptr;
    std::size_t first_block = 0, last_block = 0;
    int functions = 0;
    std::vector<double> B;
  };
  std::vector<std::vector<Part>> parts(natoms);
  for (std::size_t a = 0; a < natoms; ++a) {
    const std::size_t basis_blocks = fit.basis.atoms[a].shells.size();
    parts[a].push_back({&fit.atoms[a], 0, basis_blocks, 0, {}});
    if (derivatives)
      parts[a].push_back({&fit.derivative_atoms[a], basis_blocks, fit.blocks.atoms[a].shells.size(), 0, {}});
    for (Part& part : parts[a]) {
      const std::vector<GaussianShell> targets =
          atom_targets(fit.blocks.atoms[a], part.first_block, part.last_block, part.functions);
      if (part.functions > 0)
        part.B = fit_coefficients(fit, *part.fit, a, targets, part.functions, part.first_block > 0);
    }
  }
  BlockValues values{std::vector<double>(grid_points_per_block * to_size(fit.fit_functions)), {}};
  std::vector<double> phi, q;
  auto header = [&](int atom, int b, int mi) {
    RecordWriter h;
    for (int v : {atom, b, mi, 0}) h.put(static_cast<std::int32_t>(v));
    unit(q_unit).write_record(h.bytes());
  };
  for (const GridBlock& block : grid) {
    fill_block_values(fit.shells, block, values);
    int total = 0;
    for (std::size_t a = 0; a < natoms; ++a) {
      const auto w = damped_weights(block, fit.basis.atoms[a].centre, design.damping);
      for (const Part& part : parts[a]) {
        if (part.functions == 0 || !gather(fit.shells, *part.fit, values, phi)) continue;
        const auto nfit = part.fit->columns.size();
        q.assign(grid_points_per_block * to_size(part.functions), 0.0);
        SGEMM('n', 'n', block.npts, part.functions, static_cast<int>(nfit), 1.0, phi.data(),
              grid_points_per_block, part.B.data(), static_cast<int>(nfit), 0.0, q.data(),
              grid_points_per_block);
        int first = 0;
        for (std::size_t j = part.first_block; j < part.last_block; ++j) {
          const int mi = fit.blocks.atoms[a].shells[j].block.type;
          const std::span<double> columns_of_block(q.data() + grid_points_per_block * to_size(first),
                                                   grid_points_per_block * to_size(mi));
          first += mi;
          double largest = 0;
          for (int c = 0; c < mi; ++c)
            for (std::size_t g = 0; g < to_size(block.npts); ++g) {
              double& value = columns_of_block[g + grid_points_per_block * to_size(c)];
              value *= w[g];
              largest = std::max(largest, std::abs(value));
            }
          if (!(largest > q_cutoff)) continue;
          header(static_cast<int>(a) + 1, static_cast<int>(j) + 1, mi);
          RecordWriter data;
          data.put(std::span<const double>(columns_of_block));
          data.put(largest);
          unit(q_unit).write_record(data.bytes());
          total += mi;
        }
      }
    }
    header(0, 0, total);
  }
  seal_grid_file(job, q_unit);
}

void store_fit_sets(JobState& job, int unit_number, std::span<const FitSetRecord> sets) {
  int offset = 0;
  for (const FitSetRecord& set : sets) {
    write_fit_set(unit_number, set);
    job.function_index_lists.set_pointers(to_size(set.number)) = offset;
    offset += set.nset;
  }
  job.zmatrix_state.fit_set_count = static_cast<int>(sets.size());
  job.sizes.derivative_basis_4 = offset;
  seal_grid_file(job, unit_number);
}

void write_q_file(JobState& job, std::span<const GridBlock> grid, int fit_unit, int q_unit) {
  const GridBasisSet basis = grid_basis_set(job, ShellSet::basis);
  const FitContext context = fit_context(job, basis);
  for (const GridBlock& block : grid) {
    GridBlockColumns R(basis.blocks_per_atom()), Q(basis.blocks_per_atom());
    const std::vector<double> w = block_weights(block);
    ZSETRMAT(basis, block_points(block), context.primitive_cutoff, R);
    FLYQ(job, fit_unit, context, block_points(block), w, R, Q);
    int total = 0;
    auto header = [&](int atom, int b, int mi) {
      RecordWriter h;
      for (int v : {atom, b, mi, 0}) h.put(static_cast<std::int32_t>(v));
      unit(q_unit).write_record(h.bytes());
    };
    for (int a = 0; a < Q.atoms(); ++a)
      for (int j = 0; j < Q.blocks(a); ++j) {
        if (!Q.has(a, j)) continue;
        const ConstMatrixView q = std::as_const(Q).get(a, j);
        const int mi = static_cast<int>(q.columns());
        header(a + 1, j + 1, mi);
        RecordWriter data;
        data.put(std::span<const double>(q.data(), grid_points_per_block * to_size(mi)));
        data.put(Q.maximum(a, j));
        unit(q_unit).write_record(data.bytes());
        total += mi;
      }
    header(0, 0, total);
  }
  seal_grid_file(job, q_unit);
}

namespace {

constexpr int grid_unit = grid_block_unit_base + 1, fit_unit = q_file_unit_base + 1;

// The job's grid from fort.41, by the build's own reader.
std::vector<GridBlock> job_grid(const JobState& job) {
  const bool was_open = unit(grid_unit).is_open();
  if (!was_open) open_grid_input(job, grid_unit, "fitsets");  // a grid of another job is refused
  std::vector<GridBlock> grid = read_grid_blocks(job, grid_unit, "fitsets");
  if (!was_open) close_unit(grid_unit);
  return grid;
}

void write_fit_set_file(JobState& job, std::span<const FitSetRecord> sets) {
  if (!try_open_unit(fit_unit,
                     {.file = fit_set_file, .form = FileForm::unformatted, .status = FileStatus::replace})
           .ok())
    throw InputError(std::string(fit_set_file) + ": cannot be written");
  store_fit_sets(job, fit_unit, sets);
  close_unit(fit_unit);
}

// Whether the state's words are those that `store_fit_sets` would write for `sets`.
bool holds_fit_sets(const JobState& job, std::span<const FitSetRecord> sets) {
  if (job.zmatrix_state.fit_set_count != std::ssize(sets)) return false;
  int offset = 0;
  for (const FitSetRecord& set : sets) {
    if (job.function_index_lists.set_pointers(to_size(set.number)) != offset) return false;
    offset += set.nset;
  }
  return job.sizes.derivative_basis_4 == offset;
}

// The state of the job in the working folder, with its work files; false where the programs would
// refuse it (theirs to report, in their words).
bool read_job(JobState& job) {
  try {
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    READIT(job);
    check_job_state(job);
    if (job.sizes.nbf < 1) return false;
    INITIO(work_file_sizes(job));
    check_strip_store(job);
    check_nxn_file(job);
  } catch (const ProcessExit&) {
    return false;
  }
  return true;
}

}  // namespace

void write_job_fit_sets(JobState& job) {
  write_fit_set_file(job, grid_fit_sets(job, job_grid(job)));
}

bool refresh_fit_sets(const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::absolute(dir);
  if (!fs::exists(folder / "fort.50") || !fs::exists(folder / "fort.41")) return false;
  WorkingFolder inside(folder);
  const std::unique_ptr<JobState> owner = make_job_state();
  JobState& job = *owner;
  bool refreshed = false;
  const auto refresh = [&] {
    if (!read_job(job) || job.grid_block_lists.q_mode(1) % 10 != 0) return;
    const std::vector<FitSetRecord> sets = grid_fit_sets(job, job_grid(job));
    // The sets the job already holds (the state's words say so) are not written again.
    if (holds_fit_sets(job, sets) && fs::exists(fit_set_file)) return;
    write_fit_set_file(job, sets);
    SAVEIT(job);
    refreshed = true;
  };
  with_captured_report(dir, refresh, {job_state_unit, grid_unit, fit_unit, 81, 82, 69, 71, 72, 61});
  return refreshed;
}

}  // namespace torvex::standin
