/*
 * Chooses symmetry operations for the SCF, classifies atom pairs under them, and rotates shell
 * blocks and grid points. SYMSCF picks the operation lists and hands the folding list to IRATPR,
 * which fills the pair tables in the job state and the pair factors in the result. For matrix
 * blocks, atom_shell_layout lists the shell types of the atoms, operation_rotations collects the
 * GETROT matrices for those types, and ROTMAT applies them to one atom-pair block.
 * GridImages::SYMXYZ moves grid points with the same operations and relies on the ngrdop set
 * beside the list.
 */
#include "symmetry/shell_rotations.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "basis/cartesian_components.hpp"
#include "basis/shell_rotation.hpp"
#include "numerics/blas.hpp"
#include "print/matrix_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "state/fixed_table.hpp"

namespace torvex {
namespace {

void print_atom_rows(const JobState& job, std::string_view title, auto&& entry) {
  out().list(title);
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    std::vector<std::int32_t> row;
    for (int j = 1; j <= job.sizes.natoms; ++j) row.push_back(entry(i, j));
    out().format("(16I4)", row);
  }
  out().list();
}

int component_count(const JobState& job, int t) {
  return job.shell_size_tables.component_count(to_size(t));
}

/// Shell type code of a block of `functions` Cartesian components (0 for none).
int type_of_block(int functions) {
  // The component counts 1, 3, 6, 10 up to 45 give the types 1 to 9. A count of 4 matches none of
  // them, so atom_shell_layout has to treat an sp block before it asks here.
  for (int l = 0; l <= 8; ++l) {
    if ((l + 1) * (l + 2) / 2 == functions) return l + 1;
  }
  return 0;
}

}  // namespace

ScfSymmetry SYMSCF(JobState& job) {
  auto& control = job.symmetry_control;
  const int n = job.basis_label_tables.nsymop;
  ScfSymmetry scf;
  // Level 4 uses the operations as grid images; level 3 and levels from 5 on fold the matrix over
  // them instead. The remaining levels do neither.
  control.ngrdop = control.isymm == 4 ? n : 1;
  control.nfoldop = 1;
  if (control.isymm == 3 || control.isymm >= 5) {
    control.nfoldop = n;
    scf.ifoldop.resize(to_size(n));
    for (int k = 1; k <= n; ++k) scf.ifoldop[to_size(k - 1)] = k;
  }
  if (control.ngrdop == n) {
    scf.igrdop.resize(to_size(n));
    for (int k = 1; k <= n; ++k) scf.igrdop[to_size(k - 1)] = k;
  } else if (control.ngrdop != 1) {
    fatal(" Choosym : illegal value for ngrdop", control.ngrdop);
  }
  if (control.isymm > 0) IRATPR(job, scf.ifoldop, scf);
  if (job.print_levels[PrintLevel::symmetry_setup] > 1) {
    out().list(" SCF Sym Flags :", control.isymm, control.igrdsym, control.ngrdop, control.nfoldop);
  }
  return scf;
}

// Each pair (i, j), i >= j, has the number i(i-1)/2 + j, and the lowest number among its images
// names the class. A representative keeps its own number, the others get minus the lowest. With
// two atoms swapped by an operation, (1,1) gets 1, (2,1) gets 2 and (2,2), whose own number is 3,
// gets -1. The operations must form a group, or members of one class could find different lowest
// numbers.
void IRATPR(JobState& job, std::span<const int> ops, ScfSymmetry& scf) {
  const int nat = job.sizes.natoms;
  auto& isympr = job.point_group_tables.isympr;
  auto& iopspr = job.point_group_tables.iopspr;
  const auto& iopmap = job.symmetry_tables.iopmap;
  auto image = [&](int atom, int op) { return iopmap(to_size(atom), to_size(op)); };
  scf.natoms = nat;
  scf.pair_factor.assign(to_size(nat * nat), 0);
  auto factor = [&](int i, int j) -> std::int32_t& {
    return scf.pair_factor[to_size((i - 1) + (j - 1) * nat)];
  };

  if (job.print_levels[PrintLevel::atom_pair_symmetry] > 3) {
    out().list(" iratpr ", static_cast<int>(ops.size()));
    out().format("(16I4)", std::vector<int>(ops.begin(), ops.end()));
    for (int i = 1; i <= nat; ++i) {
      out().list(" iopmap ", i);
      std::vector<std::int32_t> row;
      for (int op : ops) row.push_back(image(i, op));
      out().format("(16I4)", row);
    }
  }
  for (int i = 1; i <= nat; ++i) {
    for (int j = 1; j <= i; ++j) {
      const int own = i * (i - 1) / 2 + j;
      int smallest = own;
      for (int op : ops) smallest = std::min(smallest, packed_pair(image(i, op), image(j, op)));
      isympr(to_size(i), to_size(j)) = smallest < own ? -smallest : own;
    }
  }
  // The factor of a representative counts the pairs of its class; other pairs stay 0. Off-diagonal
  // pairs are entered in both triangles, so the factors add up to nat squared: in the two-atom
  // example (1,1) has 2, (2,1) and (1,2) have 1 each, and (2,2) has 0.
  for (int i = 1; i <= nat; ++i) {
    for (int k = 1; k < i; ++k) {
      const auto [a, b] = IJM(std::abs(isympr(to_size(i), to_size(k))));
      ++factor(a, b);
      ++factor(b, a);
      // The upper triangle is made negative even for a representative, so a positive entry marks
      // one element per class, in the lower triangle or on the diagonal.
      isympr(to_size(k), to_size(i)) = -std::abs(isympr(to_size(i), to_size(k)));
    }
    const auto [a, b] = IJM(std::abs(isympr(to_size(i), to_size(i))));
    ++factor(a, b);
  }
  if (job.print_levels[PrintLevel::atom_pair_symmetry] > 1) {
    print_atom_rows(job, " Atom Pair Symmetry Correlation",
                    [&](int i, int j) { return isympr(to_size(i), to_size(j)); });
    print_atom_rows(job, " Atom Pair Symmetry Factor", [&](int i, int j) { return factor(i, j); });
  }
  for (int i = 1; i <= nat; ++i) {
    for (int j = 1; j <= nat; ++j) {
      if (isympr(to_size(i), to_size(j)) > 0) {
        iopspr(to_size(i), to_size(j)) = 1;
        continue;
      }
      for (int op : ops) {
        // The first operation in the list that reaches the representative is kept.
        if (packed_pair(image(i, op), image(j, op)) == -isympr(to_size(i), to_size(j))) {
          // A negative operation tells that the image lands with its atoms in reverse order, so
          // the block corresponds to the transpose of the representative's block.
          iopspr(to_size(i), to_size(j)) = image(i, op) < image(j, op) ? -op : op;
          break;
        }
      }
    }
  }
  if (job.print_levels[PrintLevel::atom_pair_symmetry] > 2) {
    print_atom_rows(job, " Atom Pair Operators",
                    [&](int i, int j) { return iopspr(to_size(i), to_size(j)); });
  }
}

// Inverts m = q(q-1)/2 + p with 1 <= p <= q. For m = 4, a is 8 and the root truncates to 2; as 2*3
// < 8, q becomes 3 and p = (8 - 6)/2 = 1, giving (3, 1). A negative m returns the pair reversed,
// so -4 gives (1, 3).
std::array<int, 2> IJM(int m) {
  const int a = 2 * std::abs(m);
  int q = static_cast<int>(std::sqrt(a * 1.00000000001));
  if (q * (q + 1) < a) ++q;
  const int partner = (a - q * (q - 1)) / 2;
  if (m >= 0) return {q, partner};
  return {partner, q};
}

// Types 1 to 5 are copied from stored matrices, while 6 to 9 are built from the 3 x 3 operation
// matrix on each call. Just the first two letters of the name are compared, and for types 1 and 2
// "ao" and "sh" give the same result.
void GETROT(const JobState& job, std::string_view name, MatrixView rot, int iop, int t, int noscale) {
  if (iop <= 0 || iop > job.basis_label_tables.nsymop) fatal(" 1)Illegal call to getrot ", iop);
  if (t < 1 || t > 9) fatal(" 2)Illegal call to getrot ", t);
  const int n = component_count(job, t);
  if (n > static_cast<int>(rot.leading_dimension()) || n > static_cast<int>(rot.rows()) ||
      n > static_cast<int>(rot.columns())) {
    fatal(" Illegal call to getrot ", n, static_cast<int>(rot.leading_dimension()));
  }
  const std::string_view key = name.substr(0, std::min<std::size_t>(2, name.size()));
  if (key != "ao" && key != "sh") fatal(" 3)Illegal call to getrot ", key);
  const bool ao = key == "ao";
  const auto& g = job.symmetry_group_tables;
  auto from_table = [&](const auto& table) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) rot(to_size(i), to_size(j)) = table(to_size(i + 1 + n * j), to_size(iop));
    }
  };
  switch (t) {
    case 1:
      rot(0, 0) = 1;
      break;
    case 2:
      for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i)
          rot(to_size(i), to_size(j)) =
              job.symmetry_tables.operation_matrix(to_size(i + 1 + 3 * j), to_size(iop));
      }
      break;
    case 3:
      from_table(ao ? g.d_rotation_ao : g.d_rotation_sh);
      break;
    case 4:
      from_table(ao ? g.f_rotation_ao : g.f_rotation_sh);
      break;
    case 5:
      from_table(ao ? g.g_rotation_ao : g.g_rotation_sh);
      break;
    default: {
      ConstMatrixView r(job.symmetry_tables.operation_matrix.column(to_size(iop)), 3, 3);
      const OwnedShellComponents components = shell_components(job, t);
      if (ao) {
        GETLROT(r, components.view(), rot, 0);
        break;
      }
      // 45 is the Cartesian component count of type 9, the largest accepted. Smaller types use the
      // leading n x n part with the same leading dimension.
      std::vector<double> rc(std::size_t{45} * 45), a(rc.size()), b(rc.size()), w(rc.size());
      GETLROT(r, components.view(), MatrixView(rc.data(), 45, 45, 45), 0);
      // The conversion tables are only read here.
      auto& store = const_cast<JobState&>(job);
      MATZLM(store, "getaosh", t, MatrixView(a.data(), 45, 45, 45));
      MATZLM(store, "getshao", t, MatrixView(b.data(), 45, 45, 45));
      // The Cartesian rotation Rc is taken to the "sh" form in two products: w = Rc B, then rot =
      // A^T w, with A from "getaosh" and B from "getshao".
      SGEMM('n', 'n', n, n, n, 1.0, rc.data(), 45, b.data(), 45, 0.0, w.data(), 45);
      SGEMM('t', 'n', n, n, n, 1.0, a.data(), 45, w.data(), 45, 0.0, rot.data(),
            static_cast<int>(rot.leading_dimension()));
    }
  }
  // Element (i, j) is multiplied by norm(j)/norm(i), which leaves the diagonal unchanged. The
  // matrix was filled afresh above, so repeated calls do not accumulate the factor.
  if (noscale == 0) {
    const OwnedShellComponents components = shell_components(job, t);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        rot(to_size(i), to_size(j)) *=
            components.normalisation[to_size(j)] / components.normalisation[to_size(i)];
      }
    }
  }
}

OperationRotations operation_rotations(const JobState& job, int iop, const AtomShellLayout& layout) {
  // Marking the types in use first avoids building matrices, costly for the high types, that no
  // atom needs.
  std::array<bool, 10> held{};
  for (const std::vector<int>& types : layout.types)
    for (const int t : types)
      if (t >= 1 && t <= 9) held[to_size(t)] = true;
  OperationRotations rotations;
  for (int t = 1; t <= 9; ++t) {
    if (!held[to_size(t)]) continue;
    const int n = component_count(job, t);
    if (n <= 0) continue;
    rotations.sizes[to_size(t)] = n;
    rotations.matrices[to_size(t)].assign(to_size(n * n), 0.0);
    // The last argument, 1, keeps the matrices free of the normalisation ratios.
    GETROT(job, "ao", MatrixView(rotations.matrices[to_size(t)].data(), to_size(n), to_size(n)), iop, t, 1);
  }
  return rotations;
}

AtomShellLayout atom_shell_layout(const JobState& job) {
  const int nat = job.sizes.natoms;
  AtomShellLayout layout;
  layout.types.resize(to_size(nat));
  int offset = 0;
  for (int a = 1; a <= nat; ++a) {
    auto& types = layout.types[to_size(a - 1)];
    for (int k = 1; k <= job.shell_table.nsbl(to_size(a)); ++k) {
      const int functions = job.shell_table.nblkf(to_size(a), to_size(k));
      if (functions == 4) {  // an sp block: its s function, then x, y, z
        types.push_back(1);
        types.push_back(2);
      } else if (const int t = type_of_block(functions); t > 0) {
        types.push_back(t);
      }
    }
    // Offsets are sums of naf, not of the sizes of the listed types: atoms with 5 and 2 functions
    // start at 0 and 5, and max_functions is 5.
    const int count = job.basis_indices.naf(to_size(a));
    layout.offsets.push_back(offset);
    layout.counts.push_back(count);
    layout.max_functions = std::max(layout.max_functions, count);
    offset += count;
  }
  return layout;
}

// The rotations must come from a layout that holds the types of both atoms, because sizes and
// matrices are looked up by type. The block lists only point into those matrices, so `rotations`
// has to stay alive during the call.
void ROTMAT(const OperationRotations& rotations, std::span<const int> types_a, std::span<const int> types_b,
            ConstMatrixView F, MatrixView Fout, MatrixView work, bool transposed) {
  auto shells = [&](std::span<const int> types) {
    std::vector<ShellBlockRotation> list;
    list.reserve(types.size());
    for (int t : types) {
      const int n = rotations.sizes[to_size(t)];
      // An s function does not change under rotation, so type 1 passes no matrix.
      list.push_back({t == 1 ? nullptr : rotations.matrices[to_size(t)].data(), n, n});
    }
    return list;
  };
  rotate_shell_blocks(shells(types_a), shells(types_b), F, Fout, work, transposed);
}

void GridImages::SYMXYZ(const JobState& job, const ScfSymmetry& scf, int k, int npts, MatrixView pts,
                        std::span<std::int32_t> list) {
  const int op = scf.igrdop[to_size(k - 1)];
  // The first image saves the untouched points and atom list, so a batch must start with k = 1.
  // Later calls work from that copy, as pts and list already hold the previous image. The copy has
  // room for 128 points.
  if (k == 1) {
    std::copy(list.begin(), list.end(), saved_list_.begin());
    for (int c = 0; c < 4; ++c) {
      for (int i = 0; i < npts; ++i) saved_points_[to_size(i + 128 * c)] = pts(to_size(i), to_size(c));
    }
  }
  for (std::size_t j = 0; j < list.size(); ++j)
    list[j] = job.symmetry_tables.iopmap(to_size(saved_list_[j]), to_size(op));
  const int ngrdop = job.symmetry_control.ngrdop;
  // Divided from the saved value, not the current one, so the factor is applied once: 0.8 with
  // four images becomes 0.2 in each of them. The product below writes the first three columns and
  // leaves this one alone.
  for (int i = 0; i < npts; ++i) pts(to_size(i), 3) = saved_points_[to_size(i + 3 * 128)] / ngrdop;
  // pts(i, :) = R r_i for each saved point: (points) x R^T.
  if (npts > 0) {
    SGEMM('n', 't', npts, 3, 3, 1.0, saved_points_.data(), 128,
          job.symmetry_tables.operation_matrix.column(to_size(op)), 3, 0.0, pts.data(),
          static_cast<int>(pts.leading_dimension()));
  }
}

// Returns polar angles with phi folded into 0 to pi. A negative phi is replaced by the angles of
// the opposite vector: (0, -1, 0) has theta = pi/2 and phi = -pi/2 and comes back as (pi/2, pi/2),
// the direction (0, 1, 0). The result therefore describes an axis and not its sense. Components
// below about 1e-8 count as zero, so the null vector gives (0, 0) and a vector along z gets phi =
// 0.
std::array<double, 2> RTOPOL(const std::array<double, 3>& v) {
  const double tiny = 9.99999993922529e-9;
  const double rho = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  double theta = std::abs(rho) < tiny && std::abs(v[2]) < tiny ? 0.0 : std::atan2(rho, v[2]);
  double phi = std::abs(v[1]) < tiny && std::abs(v[0]) < tiny ? 0.0 : std::atan2(v[1], v[0]);
  if (phi < 0) {
    phi += std::numbers::pi;
    theta = std::numbers::pi - theta;
  }
  return {theta, phi};
}

std::array<double, 3> CROSS(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace torvex
