#include "symmetry/point_group.hpp"

#include <algorithm>
#include <cmath>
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
#include "symmetry/shell_rotations.hpp"

namespace torvex {
namespace {

constexpr double tolerance_4 = 9.999999747378752e-05;  // 1e-4 in single precision
constexpr double tolerance_6 = 9.999999974752427e-07;  // 1e-6 in single precision

constexpr std::size_t sz(int i) {
  return static_cast<std::size_t>(i);
}

const double* matrix_of(const JobState& job, int op) {
  return job.symmetry_tables.operation_matrix.column(sz(op));
}

std::array<double, 9> product(const JobState& job, int i, int j) {
  std::array<double, 9> p{};
  SGEMM('n', 'n', 3, 3, 3, 1.0, matrix_of(job, i), 3, matrix_of(job, j), 3, 0.0, p.data(), 3);
  return p;
}

bool is_real_atom(const JobState& job, int a) {
  for (int k = 1; k <= 4; ++k) {
    if (job.atom_table.table(sz(a), sz(k)) != 0) return true;
  }
  return false;
}

std::string_view name_of(const JobState& job, int op) {
  return job.point_group_tables.operation_names[sz(op - 1)].view();
}

std::array<double, 3> axis_of(const JobState& job, int op) {
  const auto& axes = job.symmetry_group_tables.operation_axes;
  return {axes(1, sz(op)), axes(2, sz(op)), axes(3, sz(op))};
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
  std::vector<int> iuse(sz(n + 1), 0);
  std::vector<int> complement;
  for (int j = 1; j <= n; ++j) {
    if (iuse[sz(j)] > 0) continue;
    complement.push_back(j);
    for (int h : subgroup) {
      const int k = analysis.product(h, j);
      if (iuse[sz(k)] > 0) {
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
      iuse[sz(k)] = j;
    }
  }
  return complement;
}

/// Adds the operation list as a subgroup unless an equal one is listed; returns its number.
int find_or_add_subgroup(JobState& job, const std::vector<int>& ops) {
  auto& g = job.symmetry_group_tables;
  int found = 0;
  for (int s = 1; s <= g.subgroup_count; ++s) {
    if (g.subgroup_size(sz(s)) != static_cast<int>(ops.size())) continue;
    bool equal = true;
    for (std::size_t i = 0; i < ops.size(); ++i) equal = equal && g.isubgr(i + 1, sz(s)) == ops[i];
    if (equal) found = s;  // the last equal one is taken
  }
  if (found > 0) return found;
  if (g.subgroup_count + 1 > max_operations) fatal(" time to redimension isubgr() ");
  const int s = ++g.subgroup_count;
  g.subgroup_size(sz(s)) = static_cast<int>(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) g.isubgr(i + 1, sz(s)) = ops[i];
  return s;
}

void print_subgroup(const JobState& job, int s) {
  const auto& g = job.symmetry_group_tables;
  std::vector<std::int32_t> line{s, g.subgroup_size(sz(s))};
  for (int i = 1; i <= g.subgroup_size(sz(s)); ++i) line.push_back(g.isubgr(sz(i), sz(s)));
  out().format("(16I5)", line);
}

}  // namespace

PointGroupAnalysis SETSYM0(JobState& job) {
  if (job.symmetry_control.isymm == 0) return {};
  StepTimer timer("setsym0   ");
  PointGroupAnalysis analysis = TBLMUL(job);
  if (job.print_levels[PrintLevel::symmetry_file] > 1) SYMGEO(job);
  ROTINV(job);
  SETDFGOP(job);
  IRATOM(job);
  IRATMPR(job);
  ATMGRP(job);
  ATPRGRP(job);
  COMPGRP(job, analysis);
  ORDSYM(job);
  ABEGRP(job, analysis);
  CUBGRP(job, analysis);
  return analysis;
}

PointGroupAnalysis TBLMUL(const JobState& job) {
  const int n = job.basis_label_tables.nsymop;
  PointGroupAnalysis analysis;
  analysis.operations = n;
  analysis.multiplication.assign(sz(n * n), 0);
  double worst = -1;
  int worst_i = 0, worst_j = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      const std::array<double, 9> p = product(job, i, j);
      int found = 0;
      double error = 0;
      for (int k = 1; k <= n && found == 0; ++k) {
        const double* r = matrix_of(job, k);
        double d = 0;
        for (int e = 0; e < 9; ++e) d += std::abs(p[sz(e)] - r[e]);
        if (d < tolerance_4) {
          found = k;
          error = d;
        }
      }
      if (found == 0) fatal(" Error in forming symmetry multiplication table");
      analysis.multiplication[sz((i - 1) + (j - 1) * n)] = found;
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
      const int b = job.symmetry_tables.iopmap(sz(a), sz(op));
      double d = 0;
      for (int i = 0; i < 3; ++i) {
        double y = 0;
        for (int j = 0; j < 3; ++j) y += r[i + 3 * j] * xyz(sz(a), sz(j + 1));
        d += std::abs(y - xyz(sz(b), sz(i + 1)));
      }
      worst = std::max(worst, d);
    }
  }
  out().list(" Geometry is off symmetry by at most ", worst);
  const auto natoms = sz(job.sizes.natoms);
  std::span<const double> all(job.atom_geometry.xyz.values);
  OUTGEO(job, job.sizes.natoms, all.subspan(0, natoms), all.subspan(max_atoms, natoms),
         all.subspan(2 * max_atoms, natoms));
}

void ROTINV(JobState& job) {
  const int n = job.basis_label_tables.nsymop;
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= n; ++k) {
      const std::array<double, 9> p = product(job, i, k);
      double d = 0;
      for (int e = 0; e < 9; ++e) d += std::abs(p[sz(e)] - (e % 4 == 0 ? 1.0 : 0.0));
      if (d < tolerance_6) {
        job.symmetry_group_tables.inverse_operation(sz(i)) = k;
        break;
      }
    }
  }
  if (p198(job) > 2) {
    out().list(" List of inverse symmetry operations");
    out().format(
        "(16I4)",
        std::span<const std::int32_t>(job.symmetry_group_tables.inverse_operation.values).subspan(0, sz(n)));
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
    const std::array<Shell, 3> shells{
        {{3, g.d_rotation_ao.column(sz(l)), g.d_rotation_sh.column(sz(l)), " DrotSH "},
         {4, g.f_rotation_ao.column(sz(l)), g.f_rotation_sh.column(sz(l)), " FrotSH "},
         {5, g.g_rotation_ao.column(sz(l)), g.g_rotation_sh.column(sz(l)), " GrotSH "}}};
    for (const Shell& shell : shells) {
      const int m = job.shell_size_tables.component_count(sz(shell.code));
      if (m <= 0) continue;
      const OwnedShellComponents components = shell_components(job, shell.code);
      GETLROT(r, components.view(), MatrixView(shell.ao, sz(m), sz(m), sz(m)), print);
      std::vector<double> t(45 * 45), tp(45 * 45), w(45 * 45);
      MATZLM(job, "getshao", shell.code, MatrixView(t.data(), 45, 45, 45));
      MATZLM(job, "getaosh", shell.code, MatrixView(tp.data(), 45, 45, 45));
      SGEMM('n', 'n', m, m, m, 1.0, shell.ao, m, t.data(), 45, 0.0, w.data(), 45);
      SGEMM('t', 'n', m, m, m, 1.0, tp.data(), 45, w.data(), 45, 0.0, shell.sh, m);
      if (print > 1) {
        out().list(shell.title, m);
        for (int i = 0; i < m; ++i) {
          std::vector<double> row;
          for (int j = 0; j < m; ++j) row.push_back(shell.sh[i + m * j]);
          out().format("(10F8.4)", row);
        }
      }
    }
  }
}

void IRATOM(JobState& job) {
  auto& unique = job.point_group_tables.atom_symmetry_array;
  const int n = job.basis_label_tables.nsymop;
  const auto& xyz = job.atom_geometry.xyz;
  const auto& centre = job.zmatrix_state.symmetry_reference_point;
  for (int a = 1; a <= max_atoms; ++a) unique(sz(a)) = 0;
  auto distance = [&](int b) {
    double d = 0;
    for (int k = 1; k <= 3; ++k)
      d += (xyz(sz(b), sz(k)) - centre(sz(k))) * (xyz(sz(b), sz(k)) - centre(sz(k)));
    return d;
  };
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    if (!is_real_atom(job, a)) continue;
    int chosen = a;
    double best = distance(a);
    for (int op = 1; op <= n; ++op) {
      const int b = job.symmetry_tables.iopmap(sz(a), sz(op));
      if (distance(b) < best) {
        best = distance(b);
        chosen = b;
      }
    }
    if (chosen != a) unique(sz(a)) = -chosen;
    ++unique(sz(chosen));
  }
  if (job.print_levels[PrintLevel::atom_pair_symmetry] > 1) {
    out().list(" Atom Symmetry array");
    std::vector<std::string> labels;
    for (int a = 1; a <= job.sizes.natoms; ++a) labels.emplace_back(job.atom_labels.symbol[sz(a - 1)].view());
    out().format("(2X,15(1X,A4))", labels);
    out().format("(15I5)", std::span<const std::int32_t>(unique.values).subspan(0, sz(job.sizes.natoms)));
    out().list(" ");
  }
}

void IRATMPR(JobState& job) {
  // The same classes as the run's pair tables, under every operation of the group.
  std::vector<int> all(sz(job.basis_label_tables.nsymop));
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k + 1);
  ScfSymmetry scratch;
  IRATPR(job, all, scratch);
}

void ATMGRP(JobState& job) {
  auto& g = job.symmetry_group_tables;
  const int n = job.basis_label_tables.nsymop;
  g.subgroup_count = 1;
  g.subgroup_size(1) = 1;
  g.isubgr(1, 1) = 1;
  if (n >= 2) {
    g.subgroup_count = 2;
    g.subgroup_size(2) = n;
    for (int op = 1; op <= n; ++op) g.isubgr(sz(op), 2) = op;
  }
  const bool print = p198(job) > 2;
  if (print) {
    out().list(" list of subgroups ");
    out().list(" nsu,nop,(isubgr(iop,nsu),iop=1,nop)");
    for (int s = 1; s <= g.subgroup_count; ++s) print_subgroup(job, s);
  }
  for (int a = 1; a <= max_atoms; ++a) g.atom_subgroup(sz(a)) = 1;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    if (job.point_group_tables.atom_symmetry_array(sz(a)) == 0) continue;
    std::vector<int> fixing;
    for (int op = 1; op <= n; ++op) {
      if (job.symmetry_tables.iopmap(sz(a), sz(op)) == a) fixing.push_back(op);
    }
    const int before = g.subgroup_count;
    const int s = find_or_add_subgroup(job, fixing);
    if (print && g.subgroup_count > before) print_subgroup(job, s);
    g.atom_subgroup(sz(a)) = s;
  }
  if (print) {
    out().list();
    out().list(" Subgroup for each atom");
    out().format("(16I4)",
                 std::span<const std::int32_t>(g.atom_subgroup.values).subspan(0, sz(job.sizes.natoms)));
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
    g.pair_subgroup(sz(a), sz(a)) = g.atom_subgroup(sz(a));
    for (int b = 1; b < a; ++b) {
      g.pair_subgroup(sz(a), sz(b)) = g.pair_subgroup(sz(b), sz(a)) = 1;
      if (unique(sz(a)) == 0 || unique(sz(b)) == 0) continue;
      std::vector<int> fixing;
      for (int op = 1; op <= n; ++op) {
        if (job.symmetry_tables.iopmap(sz(a), sz(op)) == a &&
            job.symmetry_tables.iopmap(sz(b), sz(op)) == b) {
          fixing.push_back(op);
        }
      }
      const int before = g.subgroup_count;
      const int s = find_or_add_subgroup(job, fixing);
      if (print && g.subgroup_count > before) {
        std::vector<std::int32_t> line{a, b, s, g.subgroup_size(sz(s))};
        for (int op : fixing) line.push_back(op);
        out().format("(16I5)", line);
      }
      g.pair_subgroup(sz(a), sz(b)) = g.pair_subgroup(sz(b), sz(a)) = s;
    }
  }
  if (print) {
    out().list(" Subgroup for each atom pair");
    for (int a = 1; a <= job.sizes.natoms; ++a) {
      std::vector<std::int32_t> row;
      for (int b = 1; b <= job.sizes.natoms; ++b) row.push_back(g.pair_subgroup(sz(a), sz(b)));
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
    for (int i = 1; i <= g.subgroup_size(sz(s)); ++i) subgroup.push_back(g.isubgr(sz(i), sz(s)));
    const std::vector<int> complement = complement_of(analysis, subgroup, s, "");
    g.complement_count(sz(s)) = static_cast<int>(complement.size());
    for (std::size_t i = 0; i < complement.size(); ++i) g.complement_operations(i + 1, sz(s)) = complement[i];
    if (print) {
      out().list(" For the following subgroup ", s);
      out().format("(16I4)", subgroup);
      out().list(" I have found the complement operations");
      out().format("(16I4)", complement);
      out().list(" ");
    }
    if (g.subgroup_size(sz(s)) * g.complement_count(sz(s)) != n) {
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
  std::vector<std::int32_t> negated(sz(n));
  for (int op = 1; op <= n; ++op) {
    int key =
        10000 * t.operation_codes_1(sz(op)) + 100 * t.operation_codes_2(sz(op)) + t.operation_codes_3(sz(op));
    if (key == 10101) key = 1;
    if (key == 20099) key = 2;
    job.symmetry_group_tables.operation_sort_key(sz(op)) = key;
    negated[sz(op - 1)] = -key;
  }
  const std::vector<int> order = INDEXI(negated);
  for (int k = 0; k < n; ++k) job.symmetry_group_tables.operation_order(sz(k + 1)) = order[sz(k)] + 1;
}

void ABEGRP(const JobState& job, PointGroupAnalysis& analysis) {
  const int n = job.basis_label_tables.nsymop;
  const bool print = p198(job) > 2;
  const std::string_view group = job.point_group_tables.point_group_name.view();
  auto fail = [](auto... lines) {
    GIVEUP();
    out().list(" Error in Setting Abelian Subgroup ");
    (out().list(lines), ...);
    SPLAT();
  };
  if (print) out().list(" Group name ", group);
  int inversion = 0, c2_count = 0, sigma_count = 0;
  std::vector<int> subgroup{1};
  if (n <= 2) {
    for (int op = 2; op <= n; ++op) {
      subgroup.push_back(op);
      inversion = name_of(job, op).starts_with("i") ? 1 : 0;
      c2_count = name_of(job, op).starts_with("C2") ? 1 : 0;
      sigma_count = name_of(job, op).starts_with("sigma") ? 1 : 0;
    }
  } else {
    std::vector<int> candidates;
    auto with_prefix = [&](std::string_view prefix) {
      std::vector<int> ops;
      for (int op = 1; op <= n; ++op) {
        if (name_of(job, op).starts_with(prefix)) ops.push_back(op);
      }
      return ops;
    };
    const char letter = group.empty() ? ' ' : group[0];
    if (letter == 'T' || letter == 'O' || letter == 'I') {
      const std::string_view prefix = letter == 'O' ? "C4" : "C2";
      const std::size_t required = letter == 'T' ? 3 : letter == 'O' ? 6 : 15;
      candidates = with_prefix(prefix);
      if (candidates.size() != required) {
        fail(letter == 'T'   ? " was expecting  3 C2 Sym Ops this group"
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
      int highest = 1;
      for (int op = 2; op <= n; ++op) {
        if (job.basis_label_tables.operation_codes_1(sz(op)) >
            job.basis_label_tables.operation_codes_1(sz(highest))) {
          highest = op;
        }
      }
      const int order = job.basis_label_tables.operation_codes_1(sz(highest));
      if (print) {
        out().list(" Maximum order for this group ", order);
        out().list("   for symmetry operation ", name_of(job, highest));
      }
      if (order < 2) fail(" was expecting the group order to be >2");
      candidates.push_back(highest);
      const std::vector<int> c2 = with_prefix("C2"), sigma = with_prefix("sigma");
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
    // Up to three mutually perpendicular axes, the first candidate's first.
    std::vector<std::array<double, 3>> perpendicular{axis_of(job, candidates.front())};
    std::vector<int> perpendicular_ops{candidates.front()};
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
    auto parallel = [&](int op) {
      for (const auto& p : perpendicular) {
        if (std::abs(std::abs(dot(axis_of(job, op), p)) - 1) < tolerance_6) return true;
      }
      return false;
    };
    std::vector<int> c2, sigma;
    for (int op = 1; op <= n; ++op) {
      if (name_of(job, op).starts_with("C2 ") && parallel(op)) c2.push_back(op);
    }
    for (int op = 1; op <= n; ++op) {
      if (name_of(job, op).starts_with("sigma") && parallel(op)) sigma.push_back(op);
    }
    if (print) {
      out().list(" Number of associated C2 axes", static_cast<int>(c2.size()), c2);
      out().list(" Number of associated SIGMA ", static_cast<int>(sigma.size()), sigma);
    }
    for (int op = 1; op <= n; ++op) {
      if (name_of(job, op).starts_with("i")) {
        subgroup.push_back(op);
        inversion = 1;
      }
    }
    subgroup.insert(subgroup.end(), c2.begin(), c2.end());
    subgroup.insert(subgroup.end(), sigma.begin(), sigma.end());
    c2_count = static_cast<int>(c2.size());
    sigma_count = static_cast<int>(sigma.size());
  }
  if (print) {
    out().list(" Abelian Subgroup contains following operations");
    std::vector<std::string> names;
    for (int op : subgroup) names.emplace_back(name_of(job, op));
    out().format("(6X,8A8)", names);
    out().format("(8I8)", subgroup);
  }
  const int count = static_cast<int>(subgroup.size());
  std::string_view name;
  if (count == 1 + inversion + c2_count + sigma_count) {
    if (count == 1) name = "C1      ";
    if (count == 2)
      name = inversion == 1 ? "Ci      " : sigma_count == 1 ? "Cs      " : c2_count == 1 ? "C2      " : "";
    if (count == 4 && sigma_count == 1 && inversion == 1 && c2_count == 1) name = "C2h     ";
    if (count == 4 && sigma_count == 0 && inversion == 0 && c2_count == 3) name = "D2      ";
    if (count == 4 && sigma_count == 2 && inversion == 0 && c2_count == 1) name = "C2v     ";
    if (count == 8) name = "D2h     ";
  }
  if (name.empty()) {
    GIVEUP();
    out().list(" Error in Setting Abelian Subgroup ");
    out().list(" inv,nc2,nsig", inversion, c2_count, sigma_count);
    SPLAT();
  }
  if (print) out().list(" Name of Abelian subgroup ", name);
  analysis.abelian_subgroup = subgroup;
  analysis.abelian_subgroup_name = std::string(name);
  analysis.abelian_complement = complement_of(analysis, subgroup, 0, " for abelian subgroup iop=");
  if (print) {
    out().list(" Complementary operations to abelian subgroup");
    std::vector<std::string> names;
    for (int op : analysis.abelian_complement) names.emplace_back(name_of(job, op));
    out().format("(6X,8A8)", names);
    out().format("(8I8)", analysis.abelian_complement);
    out().list(" ");
  }
  if (count * static_cast<int>(analysis.abelian_complement.size()) != n) {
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
    if (++axes > 3) fatal(" No of C2 axis > 3 ");
    const auto a = axis_of(job, op);
    for (int k = 1; k <= 3; ++k) g.cubic_axes(sz(k), sz(axes)) = a[sz(k - 1)];
    if (print) out().list(" C2 axis ", a[0], a[1], a[2]);
  }
  if (axes < 3) fatal(" No of C2 axis <> 3 :", axes);
}

std::array<double, 9> MAKESYMF(int n, int k, int det, double theta, double phi) {
  const double w = 2 * (4 * std::atan(1.0)) * k / n;
  double d = 1;
  if (det == -1) {
    d = k % 2 == 0 ? 1 : -1;
  } else if (det != 1) {
    fatal(" Incorrect determinant in makesymf ");
  }
  const std::array<double, 9> m{std::cos(w), -std::sin(w), 0, std::sin(w), std::cos(w), 0, 0, 0, d};
  const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  const std::array<double, 9> a{ct * cp, ct * sp, -st, -sp, cp, 0, st * cp, st * sp, ct};
  std::array<double, 9> r{};  // R = A^T M A, rows listed
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int p = 0; p < 3; ++p) {
        for (int q = 0; q < 3; ++q)
          r[sz(3 * i + j)] += a[sz(3 * p + i)] * m[sz(3 * p + q)] * a[sz(3 * q + j)];
      }
    }
  }
  return r;
}

}  // namespace torvex
