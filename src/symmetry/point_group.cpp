/*
 * Derives the point-group tables from the operation matrices: products, inverses, shell rotations,
 * atom classes, the subgroups that fix atoms and atom pairs, coset representatives, and an abelian
 * subgroup with its axes. SETSYM0 runs the steps in an order where later ones read what earlier
 * ones left. Most results go into the job state, while the multiplication table and the abelian
 * subgroup travel in the returned PointGroupAnalysis. Atoms, operations and subgroups are numbered
 * from 1, which leaves 0 free for "none". MAKESYMF stands apart and builds a single operation
 * matrix from its order, power and axis angles.
 */
#include "symmetry/point_group.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <string_view>

#include "basis/cartesian_components.hpp"
#include "basis/shell_rotation.hpp"
#include "numerics/blas.hpp"
#include "numerics/sorting.hpp"
#include "print/geometry_print.hpp"
#include "print/matrix_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "state/fixed_table.hpp"
#include "symmetry/shell_rotations.hpp"

namespace torvex {
namespace {

// The looser bound is for matching a product to a known operation, where nine absolute differences
// are summed; the tighter one is for the inverse and for tests on axes.
constexpr double tolerance_4 = 9.999999747378752e-05;  // 1e-4 in single precision
constexpr double tolerance_6 = 9.999999974752427e-07;  // 1e-6 in single precision

// Nine consecutive values, stored column by column: element (i, j), counted from 0, is r[i + 3 *
// j].
const double* matrix_of(const JobState& job, int op) {
  return job.symmetry_tables.operation_matrix.column(to_size(op));
}

// The matrix product R_i R_j, so operation j acts first. The result is stored by columns like its
// factors.
std::array<double, 9> product(const JobState& job, int i, int j) {
  std::array<double, 9> p{};
  SGEMM('n', 'n', 3, 3, 3, 1.0, matrix_of(job, i), 3, matrix_of(job, j), 3, 0.0, p.data(), 3);
  return p;
}

// A centre whose four table entries are all zero takes no part in the geometry check or the atom
// classes, and its atom_symmetry_array entry stays 0.
bool is_real_atom(const JobState& job, int a) {
  for (int k = 1; k <= 4; ++k) {
    if (job.atom_table.table(to_size(a), to_size(k)) != 0) return true;
  }
  return false;
}

std::string_view name_of(const JobState& job, int op) {
  return job.point_group_tables.operation_names[to_size(op - 1)].view();
}

std::array<double, 3> axis_of(const JobState& job, int op) {
  const auto& axes = job.symmetry_group_tables.operation_axes;
  return {axes(1, to_size(op)), axes(2, to_size(op)), axes(3, to_size(op))};
}

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

int p198(const JobState& job) {
  return job.print_levels[PrintLevel::symmetry_setup];
}

/// The coset representatives of a subgroup, in increasing order: each j not yet covered starts a
/// coset {h j : h in the subgroup}, which must not meet an earlier one.
std::vector<int> complement_of(const PointGroupAnalysis& analysis, std::span<const int> subgroup, int s,
                               std::string_view where) {
  const int n = analysis.operations;
  // Holds, for each operation, the representative j of the coset that covers it, or 0. With four
  // operations, the subgroup {1, 2} and product(2, 3) = 4, it ends as 1, 1, 3, 3 and the
  // representatives are {1, 3}.
  std::vector<int> iuse(to_size(n + 1), 0);
  std::vector<int> complement;
  for (int j = 1; j <= n; ++j) {
    if (iuse[to_size(j)] > 0) continue;
    complement.push_back(j);
    for (int h : subgroup) {
      // The subgroup element stands on the left, so these are the cosets Hj; swapping the
      // arguments would give the other kind, which can differ in a non-abelian group.
      const int k = analysis.product(h, j);
      // Cosets of a true subgroup are either equal or disjoint, so a clash means that the list is
      // no subgroup or does not fit the product table.
      if (iuse[to_size(k)] > 0) {
        GIVEUP();
        out().list(" operation ", k, " already used ");
        if (where.empty()) {
          out().list(" for subgroup ", s, " iop=", j);
        } else {
          out().list(where, j);
        }
        out().list(" iuse()=", std::span<const int>(iuse).subspan(1));
        SPLAT();
      }
      iuse[to_size(k)] = j;
    }
  }
  return complement;
}

/// Adds the operation list as a subgroup unless an equal one is listed; returns its number.
int find_or_add_subgroup(JobState& job, const std::vector<int>& ops) {
  auto& g = job.symmetry_group_tables;
  int found = 0;
  for (int s = 1; s <= g.subgroup_count; ++s) {
    if (g.subgroup_size(to_size(s)) != static_cast<int>(ops.size())) continue;
    bool equal = true;
    // Lists are compared place by place, so equal sets match only if they are in the same order.
    // The callers collect operations in increasing number, which ensures that.
    for (std::size_t i = 0; i < ops.size(); ++i) equal = equal && g.isubgr(i + 1, to_size(s)) == ops[i];
    if (equal) found = s;  // the last equal one is taken
  }
  if (found > 0) return found;
  // The number of subgroups has the same limit as the number of operations. The run stops here
  // when the list is full, before the count is raised.
  if (g.subgroup_count + 1 > max_operations) fatal(" time to redimension isubgr() ");
  const int s = ++g.subgroup_count;
  g.subgroup_size(to_size(s)) = static_cast<int>(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) g.isubgr(i + 1, to_size(s)) = ops[i];
  return s;
}

void print_subgroup(const JobState& job, int s) {
  const auto& g = job.symmetry_group_tables;
  std::vector<std::int32_t> line{s, g.subgroup_size(to_size(s))};
  for (int i = 1; i <= g.subgroup_size(to_size(s)); ++i) line.push_back(g.isubgr(to_size(i), to_size(s)));
  out().format("(16I5)", line);
}

}  // namespace

PointGroupAnalysis SETSYM0(JobState& job) {
  // With symmetry switched off no table is touched, and the caller gets a default analysis.
  if (job.symmetry_control.isymm == 0) return {};
  StepTimer timer("setsym0   ");
  PointGroupAnalysis analysis = TBLMUL(job);
  if (job.print_levels[PrintLevel::symmetry_file] > 1) SYMGEO(job);
  ROTINV(job);
  SETDFGOP(job);
  // Must come before ATMGRP and ATPRGRP, which read the class array to pass over centres that are
  // not atoms.
  IRATOM(job);
  IRATMPR(job);
  ATMGRP(job);
  ATPRGRP(job);
  // Has to follow both subgroup searches: a subgroup added after this call would have no
  // complement.
  COMPGRP(job, analysis);
  ORDSYM(job);
  // Needs the product table for its cosets, and must come before CUBGRP, which picks the cubic
  // axes out of the abelian subgroup.
  ABEGRP(job, analysis);
  CUBGRP(job, analysis);
  return analysis;
}

PointGroupAnalysis TBLMUL(const JobState& job) {
  const int n = job.basis_label_tables.nsymop;
  PointGroupAnalysis analysis;
  analysis.operations = n;
  analysis.multiplication.assign(to_size(n * n), 0);
  // Starts below zero so that the first pair is recorded even when its error is exactly 0.
  double worst = -1;
  int worst_i = 0, worst_j = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      const std::array<double, 9> p = product(job, i, j);
      int found = 0;
      double error = 0;
      // The first operation within the tolerance is accepted, not the closest, so distinct
      // operations must differ by more than that. A product that matches none means the set is not
      // closed, and the run stops.
      for (int k = 1; k <= n && found == 0; ++k) {
        const double* r = matrix_of(job, k);
        double d = 0;
        for (int e = 0; e < 9; ++e) d += std::abs(p[to_size(e)] - r[e]);
        if (d < tolerance_4) {
          found = k;
          error = d;
        }
      }
      if (found == 0) fatal(" Error in forming symmetry multiplication table");
      // Stored by columns: with n = 4, the product of 2 and 3 goes to index 1 + 2 * 4 = 9.
      analysis.multiplication[to_size((i - 1) + (j - 1) * n)] = found;
      if (error > worst) {
        worst = error;
        worst_i = i;
        worst_j = j;
      }
    }
  }
  if (p198(job) > 2) {
    out().list(" Group Multiplication Table ");
    if (n <= 24) {
      for (int i = 1; i <= n; ++i) {
        std::vector<std::int32_t> row;
        for (int j = 1; j <= n; ++j) row.push_back(analysis.product(i, j));
        out().format("(2X,24I3)", row);
      }
    }
    out().list(" Maximum Error for Operation Pair ", worst_i, worst_j, worst);
  }
  return analysis;
}

void SYMGEO(const JobState& job) {
  const int n = job.basis_label_tables.nsymop;
  const auto& xyz = job.atom_geometry.xyz;
  double worst = 0;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    if (!is_real_atom(job, a)) continue;
    for (int op = 1; op <= n; ++op) {
      const double* r = matrix_of(job, op);
      const int b = job.symmetry_tables.iopmap(to_size(a), to_size(op));
      double d = 0;
      for (int i = 0; i < 3; ++i) {
        double y = 0;
        // Applies the matrix to the raw coordinates, so the operations are taken to pass through
        // the origin.
        for (int j = 0; j < 3; ++j) y += r[i + 3 * j] * xyz(to_size(a), to_size(j + 1));
        // The deviation is the sum of the three absolute component differences, not a Euclidean
        // distance. A shift of 0.01 along each axis counts as 0.03.
        d += std::abs(y - xyz(to_size(b), to_size(i + 1)));
      }
      worst = std::max(worst, d);
    }
  }
  out().list(" Geometry is off symmetry by at most ", worst);
  const auto natoms = to_size(job.sizes.natoms);
  // The coordinates lie as all x, then all y, then all z, each run max_atoms long. Only the first
  // natoms of each run are in use, hence the three subspans.
  std::span<const double> all(job.atom_geometry.xyz.values);
  OUTGEO(job, job.sizes.natoms, all.subspan(0, natoms), all.subspan(to_size(max_atoms), natoms),
         all.subspan(2 * to_size(max_atoms), natoms));
}

void ROTINV(JobState& job) {
  const int n = job.basis_label_tables.nsymop;
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= n; ++k) {
      const std::array<double, 9> p = product(job, i, k);
      double d = 0;
      // Elements 0, 4 and 8 are the diagonal, so the product is compared with the unit matrix.
      for (int e = 0; e < 9; ++e) d += std::abs(p[to_size(e)] - (e % 4 == 0 ? 1.0 : 0.0));
      if (d < tolerance_6) {
        job.symmetry_group_tables.inverse_operation(to_size(i)) = k;
        break;
      }
    }
  }
  if (p198(job) > 2) {
    out().list(" List of inverse symmetry operations");
    out().format("(16I4)", std::span<const std::int32_t>(job.symmetry_group_tables.inverse_operation.values)
                               .subspan(0, to_size(n)));
    out().list();
  }
}

void SETDFGOP(JobState& job) {
  auto& g = job.symmetry_group_tables;
  const int print = job.print_levels[PrintLevel::shell_operations];
  for (int l = 1; l <= job.basis_label_tables.nsymop; ++l) {
    if (print > 1) out().list(" Doing symmetry operation ", name_of(job, l));
    ConstMatrixView r(matrix_of(job, l), 3, 3);
    struct Shell {
      int code;
      double* ao;
      double* sh;
      const char* title;
    };
    // The ao and sh pointers lead straight into the job's tables, in the column of operation l, so
    // the steps below fill those tables without a further copy.
    const std::array<Shell, 3> shells{
        {{3, g.d_rotation_ao.column(to_size(l)), g.d_rotation_sh.column(to_size(l)), " DrotSH "},
         {4, g.f_rotation_ao.column(to_size(l)), g.f_rotation_sh.column(to_size(l)), " FrotSH "},
         {5, g.g_rotation_ao.column(to_size(l)), g.g_rotation_sh.column(to_size(l)), " GrotSH "}}};
    for (const Shell& shell : shells) {
      const int m = job.shell_size_tables.component_count(to_size(shell.code));
      // Shell kinds with no components in this job are passed over, and their table columns are
      // left alone.
      if (m <= 0) continue;
      const OwnedShellComponents components = shell_components(job, shell.code);
      GETLROT(r, components.view(), MatrixView(shell.ao, to_size(m), to_size(m), to_size(m)), print);
      // These buffers have leading dimension 45, while ao and sh are packed m x m. Each SGEMM call
      // must therefore be given the leading dimension of its own operand.
      std::vector<double> t(std::size_t{45} * 45), tp(t.size()), w(t.size());
      MATZLM(job, "getshao", shell.code, MatrixView(t.data(), 45, 45, 45));
      MATZLM(job, "getaosh", shell.code, MatrixView(tp.data(), 45, 45, 45));
      // First w = ao * t, then sh = tp^T * w, which carries the rotation over to the second basis.
      // GETLROT must have filled ao by now.
      SGEMM('n', 'n', m, m, m, 1.0, shell.ao, m, t.data(), 45, 0.0, w.data(), 45);
      SGEMM('t', 'n', m, m, m, 1.0, tp.data(), 45, w.data(), 45, 0.0, shell.sh, m);
      if (print > 1) {
        out().list(shell.title, m);
        for (int i = 0; i < m; ++i) {
          std::vector<double> row;
          row.reserve(to_size(m));
          for (int j = 0; j < m; ++j) row.push_back(shell.sh[i + static_cast<std::ptrdiff_t>(m) * j]);
          out().format("(10F8.4)", row);
        }
      }
    }
  }
}

// Codes the classes in one array: a representative gets the size of its class, another atom gets
// minus its representative, and a centre that is no atom gets 0. Suppose atoms 2 and 3 are
// exchanged and lie at squared distances 1.2 and 0.8 from the reference point. Atom 2 then gets
// -3, and atom 3 counts both and gets 2.
void IRATOM(JobState& job) {
  auto& unique = job.point_group_tables.atom_symmetry_array;
  const int n = job.basis_label_tables.nsymop;
  const auto& xyz = job.atom_geometry.xyz;
  const auto& centre = job.zmatrix_state.symmetry_reference_point;
  for (int a = 1; a <= max_atoms; ++a) unique(to_size(a)) = 0;
  auto distance = [&](int b) {
    double d = 0;
    for (int k = 1; k <= 3; ++k)
      d += (xyz(to_size(b), to_size(k)) - centre(to_size(k))) *
           (xyz(to_size(b), to_size(k)) - centre(to_size(k)));
    return d;
  };
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    if (!is_real_atom(job, a)) continue;
    int chosen = a;
    double best = distance(a);
    for (int op = 1; op <= n; ++op) {
      const int b = job.symmetry_tables.iopmap(to_size(a), to_size(op));
      // Only a strictly nearer image takes over, so at equal distance an atom stays its own
      // representative. The reference point therefore has to lie at different distances from
      // equivalent atoms.
      if (distance(b) < best) {
        best = distance(b);
        chosen = b;
      }
    }
    if (chosen != a) unique(to_size(a)) = -chosen;
    ++unique(to_size(chosen));
  }
  if (job.print_levels[PrintLevel::atom_pair_symmetry] > 1) {
    out().list(" Atom Symmetry array");
    std::vector<std::string> labels;
    for (int a = 1; a <= job.sizes.natoms; ++a)
      labels.emplace_back(job.atom_labels.symbol[to_size(a - 1)].view());
    out().format("(2X,15(1X,A4))", labels);
    out().format("(15I5)",
                 std::span<const std::int32_t>(unique.values).subspan(0, to_size(job.sizes.natoms)));
    out().list(" ");
  }
}

void IRATMPR(JobState& job) {
  // The same classes as the run's pair tables, under every operation of the group.
  std::vector<int> all(to_size(job.basis_label_tables.nsymop));
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k + 1);
  // IRATPR needs somewhere to put its SCF-side results; this one is dropped on return, and what
  // counts is what it leaves in the job.
  ScfSymmetry scratch;
  IRATPR(job, all, scratch);
}

void ATMGRP(JobState& job) {
  auto& g = job.symmetry_group_tables;
  const int n = job.basis_label_tables.nsymop;
  // Subgroup 1 is operation 1 alone and subgroup 2, if there are two or more operations, is the
  // whole group. Number 1 then serves as the default for atoms and pairs.
  g.subgroup_count = 1;
  g.subgroup_size(1) = 1;
  g.isubgr(1, 1) = 1;
  if (n >= 2) {
    g.subgroup_count = 2;
    g.subgroup_size(2) = n;
    for (int op = 1; op <= n; ++op) g.isubgr(to_size(op), 2) = op;
  }
  const bool print = p198(job) > 2;
  if (print) {
    out().list(" list of subgroups ");
    out().list(" nsu,nop,(isubgr(iop,nsu),iop=1,nop)");
    for (int s = 1; s <= g.subgroup_count; ++s) print_subgroup(job, s);
  }
  for (int a = 1; a <= max_atoms; ++a) g.atom_subgroup(to_size(a)) = 1;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    // Only the value 0 is skipped, so atoms that are not representatives, with negative entries,
    // get their subgroup too.
    if (job.point_group_tables.atom_symmetry_array(to_size(a)) == 0) continue;
    std::vector<int> fixing;
    for (int op = 1; op <= n; ++op) {
      if (job.symmetry_tables.iopmap(to_size(a), to_size(op)) == a) fixing.push_back(op);
    }
    const int before = g.subgroup_count;
    // An atom left in place by every operation matches subgroup 2, and no new entry is made.
    const int s = find_or_add_subgroup(job, fixing);
    if (print && g.subgroup_count > before) print_subgroup(job, s);
    g.atom_subgroup(to_size(a)) = s;
  }
  if (print) {
    out().list();
    out().list(" Subgroup for each atom");
    out().format("(16I4)",
                 std::span<const std::int32_t>(g.atom_subgroup.values).subspan(0, to_size(job.sizes.natoms)));
    out().list();
  }
}

void ATPRGRP(JobState& job) {
  auto& g = job.symmetry_group_tables;
  const int n = job.basis_label_tables.nsymop;
  const bool print = p198(job) > 2;
  if (print) out().list(" ia,ja,nsu,nop,(isubgr(iop,nsu),iop=1,nop)");
  const auto& unique = job.point_group_tables.atom_symmetry_array;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    g.pair_subgroup(to_size(a), to_size(a)) = g.atom_subgroup(to_size(a));
    for (int b = 1; b < a; ++b) {
      // Set before the test below, so a pair with a centre that is no atom keeps the trivial
      // subgroup. Both orders of the pair are written because the loop visits only b < a.
      g.pair_subgroup(to_size(a), to_size(b)) = g.pair_subgroup(to_size(b), to_size(a)) = 1;
      if (unique(to_size(a)) == 0 || unique(to_size(b)) == 0) continue;
      std::vector<int> fixing;
      for (int op = 1; op <= n; ++op) {
        // Each atom must stay where it is; an operation that exchanges a and b does not count.
        if (job.symmetry_tables.iopmap(to_size(a), to_size(op)) == a &&
            job.symmetry_tables.iopmap(to_size(b), to_size(op)) == b) {
          fixing.push_back(op);
        }
      }
      const int before = g.subgroup_count;
      const int s = find_or_add_subgroup(job, fixing);
      if (print && g.subgroup_count > before) {
        std::vector<std::int32_t> line{a, b, s, g.subgroup_size(to_size(s))};
        for (int op : fixing) line.push_back(op);
        out().format("(16I5)", line);
      }
      g.pair_subgroup(to_size(a), to_size(b)) = g.pair_subgroup(to_size(b), to_size(a)) = s;
    }
  }
  if (print) {
    out().list(" Subgroup for each atom pair");
    for (int a = 1; a <= job.sizes.natoms; ++a) {
      std::vector<std::int32_t> row;
      for (int b = 1; b <= job.sizes.natoms; ++b) row.push_back(g.pair_subgroup(to_size(a), to_size(b)));
      out().format("(16I4)", row);
    }
    out().list();
  }
}

void COMPGRP(JobState& job, const PointGroupAnalysis& analysis) {
  auto& g = job.symmetry_group_tables;
  const int n = analysis.operations;
  const bool print = p198(job) > 2;
  if (print) out().list(" Found complimentary operations for each subgroup");
  for (int s = 1; s <= g.subgroup_count; ++s) {
    std::vector<int> subgroup;
    for (int i = 1; i <= g.subgroup_size(to_size(s)); ++i)
      subgroup.push_back(g.isubgr(to_size(i), to_size(s)));
    const std::vector<int> complement = complement_of(analysis, subgroup, s, "");
    g.complement_count(to_size(s)) = static_cast<int>(complement.size());
    for (std::size_t i = 0; i < complement.size(); ++i)
      g.complement_operations(i + 1, to_size(s)) = complement[i];
    if (print) {
      out().list(" For the following subgroup ", s);
      out().format("(16I4)", subgroup);
      out().list(" I have found the complement operations");
      out().format("(16I4)", complement);
      out().list(" ");
    }
    // Disjoint cosets of equal size must fill the group, so size times count has to equal n: a
    // subgroup of 2 in a group of 4 needs 2 representatives.
    if (g.subgroup_size(to_size(s)) * g.complement_count(to_size(s)) != n) {
      GIVEUP();
      out().list(" Fatal error in compgrp ");
      out().list(" Did not find correct number of elements");
      SPLAT();
    }
  }
}

void ORDSYM(JobState& job) {
  const int n = job.basis_label_tables.nsymop;
  const auto& t = job.basis_label_tables;
  std::vector<std::int32_t> negated(to_size(n));
  for (int op = 1; op <= n; ++op) {
    // The first code weighs most, then the second: codes 4, 1, 1 give 40101, which ranks ahead of
    // 20101 from 2, 1, 1.
    int key = 10000 * t.operation_codes_1(to_size(op)) + 100 * t.operation_codes_2(to_size(op)) +
              t.operation_codes_3(to_size(op));
    // Codes 1, 1, 1 give 10101 and become 1; 20099, reached for instance by 2, 1, -1, becomes 2.
    // These operations drop to the end of the order, behind the larger keys.
    if (key == 10101) key = 1;
    if (key == 20099) key = 2;
    job.symmetry_group_tables.operation_sort_key(to_size(op)) = key;
    negated[to_size(op - 1)] = -key;
  }
  // Sorting the negated keys puts the largest key first. INDEXI returns positions from 0, hence
  // the 1 added when they are stored.
  const std::vector<int> order = INDEXI(negated);
  for (int k = 0; k < n; ++k)
    job.symmetry_group_tables.operation_order(to_size(k + 1)) = order[to_size(k)] + 1;
}

namespace {

void abelian_failure(std::string_view line) {
  GIVEUP();
  out().list(" Error in Setting Abelian Subgroup ");
  out().list(line);
  SPLAT();
}

/// The operations whose name starts with `prefix`, in order.
std::vector<int> operations_named(const JobState& job, std::string_view prefix) {
  std::vector<int> ops;
  for (int op = 1; op <= job.basis_label_tables.nsymop; ++op) {
    if (name_of(job, op).starts_with(prefix)) ops.push_back(op);
  }
  return ops;
}

/// The axes the subgroup may be built on: the C2 (C4 for O) axes of a cubic or icosahedral
/// group; otherwise the operation of highest order, then the C2 axes and the mirror planes.
std::vector<int> candidate_axes(const JobState& job, bool print) {
  const std::string_view group = job.point_group_tables.point_group_name.view();
  const char letter = group.empty() ? ' ' : group[0];
  std::vector<int> candidates;
  if (letter == 'T' || letter == 'O' || letter == 'I') {
    // T has three twofold axes and the icosahedral group fifteen. O has three fourfold axes with
    // two quarter turns each, so six operations; its C2 list would also bring in the diagonal
    // axes, which is why C4 is asked for.
    const std::size_t required = letter == 'T' ? 3 : letter == 'O' ? 6 : 15;
    candidates = operations_named(job, letter == 'O' ? "C4" : "C2");
    if (candidates.size() != required) {
      abelian_failure(letter == 'T'   ? " was expecting  3 C2 Sym Ops this group"
                      : letter == 'O' ? " was expecting  6 C4 Sym Ops this group"
                                      : " was expecting 15 C2 Sym Ops this group");
    }
    if (print) {
      std::string line(" Group type ");
      line.push_back(letter);
      out().list(line);
      out().list(" Found ", static_cast<int>(candidates.size()),
                 letter == 'O' ? " C4 axes in group " : " C2 axes in group ");
    }
  } else {
    if (print) out().list(" Group type other");
    const auto& orders = job.basis_label_tables.operation_codes_1;
    int highest = 1;
    for (int op = 2; op <= job.basis_label_tables.nsymop; ++op) {
      // The strict comparison keeps the lowest-numbered operation among those of equal order.
      if (orders(to_size(op)) > orders(to_size(highest))) highest = op;
    }
    const int order = orders(to_size(highest));
    if (print) {
      out().list(" Maximum order for this group ", order);
      out().list("   for symmetry operation ", name_of(job, highest));
    }
    if (order < 2) abelian_failure(" was expecting the group order to be >2");
    // The position matters: abelian_members builds on the first candidate only, and the rest just
    // appear in the printed list.
    candidates.push_back(highest);
    const std::vector<int> c2 = operations_named(job, "C2"), sigma = operations_named(job, "sigma");
    if (print) out().list(" Found ", static_cast<int>(c2.size()), " C2 axes ");
    candidates.insert(candidates.end(), c2.begin(), c2.end());
    if (print) out().list(" Found ", static_cast<int>(sigma.size()), " sigma axes ");
    candidates.insert(candidates.end(), sigma.begin(), sigma.end());
  }
  if (print) {
    out().list(" List of possible axes ");
    for (int op : candidates) {
      const auto a = axis_of(job, op);
      out().format("(3F20.16)", a[0], a[1], a[2]);
    }
  }
  return candidates;
}

/// Up to three mutually perpendicular axes, the first candidate's first.
std::vector<std::array<double, 3>> perpendicular_axes(const JobState& job, int first, bool print) {
  const int n = job.basis_label_tables.nsymop;
  std::vector<std::array<double, 3>> perpendicular{axis_of(job, first)};
  std::vector<int> perpendicular_ops{first};
  // The search takes the first operation of any kind with a perpendicular axis and does not go
  // back on that choice if no third axis fits. The result can therefore hold one, two or three
  // axes.
  for (int op = 1; op <= n; ++op) {
    if (std::abs(dot(axis_of(job, op), perpendicular[0])) < tolerance_6) {
      perpendicular.push_back(axis_of(job, op));
      perpendicular_ops.push_back(op);
      break;
    }
  }
  if (perpendicular.size() == 2) {
    for (int op = 1; op <= n; ++op) {
      const auto a = axis_of(job, op);
      if (std::abs(dot(a, perpendicular[0])) + std::abs(dot(a, perpendicular[1])) < tolerance_6) {
        perpendicular.push_back(a);
        perpendicular_ops.push_back(op);
        break;
      }
    }
  }
  if (print)
    out().list(" Number of Perpendicular axes", static_cast<int>(perpendicular.size()), perpendicular_ops);
  return perpendicular;
}

/// The abelian subgroup's operations, the identity first, and how many of each kind it holds.
struct AbelianMembers {
  std::vector<int> subgroup{1};
  int inversion = 0;
  int c2_count = 0;
  int sigma_count = 0;
};

/// The identity, the inversion, and the C2 axes and mirror planes along the perpendicular axes.
AbelianMembers abelian_members(const JobState& job, bool print) {
  const int n = job.basis_label_tables.nsymop;
  AbelianMembers members;
  // A group of one or two operations is abelian as it stands, so no axes are needed. With one
  // operation the loop does not run and the subgroup is {1}.
  if (n <= 2) {
    for (int op = 2; op <= n; ++op) {
      members.subgroup.push_back(op);
      members.inversion = name_of(job, op).starts_with("i") ? 1 : 0;
      members.c2_count = name_of(job, op).starts_with("C2") ? 1 : 0;
      members.sigma_count = name_of(job, op).starts_with("sigma") ? 1 : 0;
    }
    return members;
  }
  const std::vector<int> candidates = candidate_axes(job, print);
  const auto perpendicular = perpendicular_axes(job, candidates.front(), print);
  auto parallel = [&](int op) {
    for (const auto& p : perpendicular) {
      // The absolute value lets an axis pointing the opposite way count as parallel. Axes must be
      // unit vectors for the comparison with 1 to hold.
      if (std::abs(std::abs(dot(axis_of(job, op), p)) - 1) < tolerance_6) return true;
    }
    return false;
  };
  std::vector<int> c2, sigma;
  for (int op = 1; op <= n; ++op) {
    // The blank belongs to the prefix, so C2 names that go on with another character are left out
    // here, although the candidate list admits them.
    if (name_of(job, op).starts_with("C2 ") && parallel(op)) c2.push_back(op);
  }
  for (int op = 1; op <= n; ++op) {
    // For a mirror plane the stored axis is its normal, so a plane is kept when it is
    // perpendicular to one of the axes.
    if (name_of(job, op).starts_with("sigma") && parallel(op)) sigma.push_back(op);
  }
  if (print) {
    out().list(" Number of associated C2 axes", static_cast<int>(c2.size()), c2);
    out().list(" Number of associated SIGMA ", static_cast<int>(sigma.size()), sigma);
  }
  for (int op = 1; op <= n; ++op) {
    if (name_of(job, op).starts_with("i")) {
      members.subgroup.push_back(op);
      members.inversion = 1;
    }
  }
  // The order is identity, inversion, C2, planes. CUBGRP numbers its axes by the order in which
  // the C2 operations stand here.
  members.subgroup.insert(members.subgroup.end(), c2.begin(), c2.end());
  members.subgroup.insert(members.subgroup.end(), sigma.begin(), sigma.end());
  members.c2_count = static_cast<int>(c2.size());
  members.sigma_count = static_cast<int>(sigma.size());
  return members;
}

/// The subgroup's name from its order and its kinds of operation; a set that names no abelian
/// group ends the run.
std::string_view abelian_name(const AbelianMembers& m) {
  const int count = static_cast<int>(m.subgroup.size());
  std::string_view name;
  // Every member must be the identity or one of the counted kinds, or the name stays empty and the
  // run ends. D2h, for example, passes with 1 + 1 + 3 + 3 = 8.
  if (count == 1 + m.inversion + m.c2_count + m.sigma_count) {
    if (count == 1) name = "C1      ";
    if (count == 2)
      name = m.inversion == 1     ? "Ci      "
             : m.sigma_count == 1 ? "Cs      "
             : m.c2_count == 1    ? "C2      "
                                  : "";
    if (count == 4 && m.sigma_count == 1 && m.inversion == 1 && m.c2_count == 1) name = "C2h     ";
    if (count == 4 && m.sigma_count == 0 && m.inversion == 0 && m.c2_count == 3) name = "D2      ";
    if (count == 4 && m.sigma_count == 2 && m.inversion == 0 && m.c2_count == 1) name = "C2v     ";
    if (count == 8) name = "D2h     ";
  }
  if (name.empty()) {
    GIVEUP();
    out().list(" Error in Setting Abelian Subgroup ");
    out().list(" inv,nc2,nsig", m.inversion, m.c2_count, m.sigma_count);
    SPLAT();
  }
  return name;
}

void print_operations(const JobState& job, const std::vector<int>& ops) {
  std::vector<std::string> names;
  names.reserve(ops.size());
  for (int op : ops) names.emplace_back(name_of(job, op));
  out().format("(6X,8A8)", names);
  out().format("(8I8)", ops);
}

}  // namespace

void ABEGRP(const JobState& job, PointGroupAnalysis& analysis) {
  const bool print = p198(job) > 2;
  if (print) out().list(" Group name ", job.point_group_tables.point_group_name.view());
  const AbelianMembers members = abelian_members(job, print);
  if (print) {
    out().list(" Abelian Subgroup contains following operations");
    print_operations(job, members.subgroup);
  }
  const std::string_view name = abelian_name(members);
  if (print) out().list(" Name of Abelian subgroup ", name);
  analysis.abelian_subgroup = members.subgroup;
  analysis.abelian_subgroup_name = std::string(name);
  // The text given here replaces the subgroup number in the error message, so the 0 is never
  // printed.
  analysis.abelian_complement = complement_of(analysis, members.subgroup, 0, " for abelian subgroup iop=");
  if (print) {
    out().list(" Complementary operations to abelian subgroup");
    print_operations(job, analysis.abelian_complement);
    out().list(" ");
  }
  const int count = static_cast<int>(members.subgroup.size());
  // The cosets must again fill the group: an abelian subgroup of 8 in a group of 48 needs 6
  // representatives.
  if (count * static_cast<int>(analysis.abelian_complement.size()) != job.basis_label_tables.nsymop) {
    GIVEUP();
    out().list(" Fatal error in abegrp ");
    out().list(" Did not find correct number of elements");
    SPLAT();
  }
}

void CUBGRP(JobState& job, const PointGroupAnalysis& analysis) {
  auto& g = job.symmetry_group_tables;
  const std::string_view group = job.point_group_tables.point_group_name.view();
  if (!group.starts_with("T") && !group.starts_with("O")) {
    // With the flag at 0 SETUR ignores cubic_axes, so the old contents can stay.
    g.cubic_group = 0;
    return;
  }
  const bool print = p198(job) > 2;
  if (print) {
    out().list(" ");
    out().list(" Orient atomic grid using cubic point group");
  }
  g.cubic_group = 1;
  int axes = 0;
  for (int op : analysis.abelian_subgroup) {
    if (!name_of(job, op).starts_with("C2")) continue;
    // Tested before the column is written, so a fourth C2 axis stops the run instead of going past
    // the third column.
    if (++axes > 3) fatal(" No of C2 axis > 3 ");
    const auto a = axis_of(job, op);
    for (int k = 1; k <= 3; ++k) g.cubic_axes(to_size(k), to_size(axes)) = a[to_size(k - 1)];
    if (print) out().list(" C2 axis ", a[0], a[1], a[2]);
  }
  if (axes < 3) fatal(" No of C2 axis <> 3 :", axes);
}

std::array<double, 9> MAKESYMF(int n, int k, int det, double theta, double phi) {
  // The factor 4 * atan(1) is pi, so the angle is 2 pi k / n; the product is already a double when
  // divided, and no fraction is lost. n must not be 0.
  const double w = 2 * (4 * std::atan(1.0)) * k / n;
  double d = 1;
  if (det == -1) {
    // `det` describes the operation before it is raised to the power k, so an even power has +1
    // along the axis. With n = 2, k = 1 and det = -1 the matrix is diag(-1, -1, -1), the
    // inversion.
    d = k % 2 == 0 ? 1 : -1;
  } else if (det != 1) {
    fatal(" Incorrect determinant in makesymf ");
  }
  const std::array<double, 9> m{std::cos(w), -std::sin(w), 0, std::sin(w), std::cos(w), 0, 0, 0, d};
  const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  // The third row is the axis direction itself, so A turns the axis onto z, M acts there, and A^T
  // turns the result back. With theta = phi = 0, A is the unit matrix and R equals M.
  const std::array<double, 9> a{ct * cp, ct * sp, -st, -sp, cp, 0, st * cp, st * sp, ct};
  std::array<double, 9> r{};  // R = A^T M A, rows listed
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int p = 0; p < 3; ++p) {
        for (int q = 0; q < 3; ++q)
          r[to_size(3 * i + j)] += a[to_size(3 * p + i)] * m[to_size(3 * p + q)] * a[to_size(3 * q + j)];
      }
    }
  }
  // The nine values run along rows, whereas operation_matrix is read by columns. Copied across
  // unchanged they would be the transpose, which for these orthogonal matrices is the inverse
  // operation.
  return r;
}

}  // namespace torvex
