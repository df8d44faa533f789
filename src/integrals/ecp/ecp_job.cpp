/*
 * Connects the ECP integral code to the job state. PREECP and ecp_system turn the job's tables,
 * geometry and options into the EcpTables and EcpSystem that GETECP0 takes, so both must be built
 * before it runs. GETECP0 fills a matrix in the configured mode and, at higher print levels,
 * compares it with mode 0. MRGECP0 adds a given matrix to matrices held in the strip store,
 * changing them in place.
 */
#include "integrals/ecp/ecp_job.hpp"

#include <cmath>
#include <vector>

#include "basis/basis_view.hpp"
#include "numerics/single_precision.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

// Prints the leading n x n part row by row, each after its 1-based row number; a null title prints
// no heading.
void print_rows(const char* title, ConstMatrixView a, int n) {
  if (title != nullptr) out().list(title);
  std::vector<double> row(to_size(n));
  for (int i = 0; i < n; ++i) {
    out().list(i + 1);
    for (int j = 0; j < n; ++j) row[to_size(j)] = a(to_size(i), to_size(j));
    out().format("(6F12.6)", row);
  }
}

}  // namespace

// k numbers the components of codes 1 to 4 consecutively and must stay below 20. Each code starts
// 153 rows after the last, so component 2 of code 3 reads row 2 + 153 * 2 = 308. The table holds
// each exponent plus one, hence the subtraction.
EcpTables PREECP(const JobState& job) {
  std::array<Powers, 20> powers{};
  int k = 0;
  for (int code = 1; code <= 4; ++code)
    for (int c = 1; c <= components_of_code(code); ++c, ++k)
      for (int d = 0; d < 3; ++d)
        powers[to_size(k)][to_size(d)] =
            job.angular_tables.cart_exponents(to_size(c + 153 * (code - 1)), to_size(d + 1)) - 1;
  return PREECP(powers);
}

// Walks codes and components in the same order as PREECP, so entry k of the norms and of the
// powers describes the same component.
std::array<double, 20> ecp_component_norms(const JobState& job) {
  std::array<double, 20> norm{};
  int k = 0;
  for (int code = 1; code <= 4; ++code)
    for (int c = 1; c <= components_of_code(code); ++c, ++k)
      norm[to_size(k)] = job.angular_tables.cart_norm(to_size(c), to_size(code));
  return norm;
}

namespace {

// The core potential of atom a (0-based): its local code, core electrons and the terms of each
// block, as the ECP tables of the job hold them.
EcpAtomPotential atom_potential(const JobState& job, int a) {
  EcpAtomPotential potential;
  potential.local_l = job.ecp_atom_data.ecp_count_1(to_size(a + 1));
  potential.core_electrons = job.ecp_atom_data.ecp_count_2(to_size(a + 1));
  // The slot runs on across blocks: with counts 2 and 3, the first block takes slots 1 and 2, the
  // second 3 to 5.
  int slot = 1;
  // A local code of 2 gives three blocks; zero or a negative code still gives one. The limit of 16
  // keeps j inside this atom's stretch of the count table.
  for (int j = 1; j <= std::max(potential.local_l, 0) + 1 && j <= 16; ++j) {
    const int count = job.ecp_atom_data.ecp_term_counts(to_size(j + 16 * a));
    potential.block_terms.push_back(count);
    for (int t = 0; t < count && slot <= 150; ++t, ++slot) {
      potential.powers.push_back(job.carried.ecp_powers(to_size(slot), to_size(a + 1)));
      potential.exponents.push_back(job.carried.ecp_exponents(to_size(slot), to_size(a + 1)));
      potential.coefficients.push_back(job.carried.ecp_coefficients(to_size(slot), to_size(a + 1)));
    }
  }
  return potential;
}

// The options of the separable form, and the atom kinds with one representative atom each.
SeparableSettings separable_settings(const JobState& job) {
  SeparableSettings sep;
  sep.window_rule = job.int_options[IntOption::ecp_window_rule];
  sep.inverse_option = job.int_options[IntOption::ecp_inverse];
  sep.window_low = job.real_options[RealOption::ecp_window_low];
  sep.window_high = job.real_options[RealOption::ecp_window_high];
  sep.print_level = job.print_levels[PrintLevel::ecp];
  for (int a = 0; a < job.sizes.natoms; ++a) {
    const int kind = job.basis_primitives.atom_kind(to_size(a + 1)) - 1;
    sep.atom_kind.push_back(kind);
    if (kind >= static_cast<int>(sep.kind_atom.size())) sep.kind_atom.resize(to_size(kind + 1), -1);
    // The first atom of a kind stays its representative: atoms of kinds 0, 1, 0 give the list 0,
    // 1.
    if (kind >= 0 && sep.kind_atom[to_size(kind)] < 0) sep.kind_atom[to_size(kind)] = a;
  }
  std::erase(sep.kind_atom, -1);
  return sep;
}

}  // namespace

std::unique_ptr<EcpJobSystem> ecp_system(const JobState& job) {
  auto result = std::make_unique<EcpJobSystem>();
  EcpSystem& s = result->system;
  const int natoms = job.sizes.natoms;
  const BasisView view(job);
  // Sized once before the loop, so the block lists do not move while atoms are built from them.
  result->blocks.resize(to_size(natoms));
  s.nbf = job.sizes.nbf;
  s.component_norm = ecp_component_norms(job);
  for (int a = 0; a < natoms; ++a) {
    const std::vector<Block>& blocks = result->blocks[to_size(a)] = view.blocks(a);
    std::array<double, 3> p{};
    for (int d = 0; d < 3; ++d) p[to_size(d)] = job.atom_geometry.xyz(to_size(a + 1), to_size(d + 1));
    s.atoms.push_back({p, blocks, atom_max_l(blocks)});
    s.potentials.push_back(atom_potential(job, a));
  }
  s.separable = separable_settings(job);
  return result;
}

// P receives the result in the configured mode. Q is scratch for the comparison and is written
// only when the print level exceeds 1; it then ends as the mode 0 matrix minus P.
void GETECP0(const JobState& job, const EcpTables& tables, const EcpSystem& system, MatrixView P,
             MatrixView Q) {
  const int n = system.nbf;
  const int level = job.print_levels[PrintLevel::ecp];
  GETECP00(tables, system, job.int_options[IntOption::ecp_mode], P);
  if (level > 1) GETECP00(tables, system, 0, Q);
  // This must come before the subtraction below, which overwrites the mode 0 values in Q.
  if (level > 4) {
    print_rows("Vecp(Standard)", Q, n);
    print_rows("Vecp(SEPPOT)", P, n);
  }
  if (level > 1) {
    double largest = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        Q(to_size(i), to_size(j)) -= P(to_size(i), to_size(j));
        // Compares magnitudes but keeps the sign, so the printed extreme shows which way the two
        // results differ.
        if (std::fabs(Q(to_size(i), to_size(j))) > std::fabs(largest)) largest = Q(to_size(i), to_size(j));
      }
    out().format("(A,F20.12)", "Vecp(Standard-SEPPOT) ", largest);
    const double shown = widened(1e-6f);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (std::fabs(Q(to_size(i), to_size(j))) > shown)
          out().format("(2I5,F12.6)", i + 1, j + 1, Q(to_size(i), to_size(j)));
  }
  if (level > 2) print_rows(nullptr, Q, n);
}

// Each call adds V to what is already stored, so a second call with the same V would count it
// twice.
void MRGECP0(JobState& job, ConstMatrixView V) {
  int n = job.sizes.nbf;
  WorkArray<double> w("getvint1", static_cast<std::int64_t>(n) * n);
  auto merge = [&](int label) {
    RDSTRIP(job, n, n, label, 0, w.span());
    // The buffer is column by column: for n = 3, element (1, 2) is at 1 + 3 * 2 = 7.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) w[to_size(i + n * j)] += V(to_size(i), to_size(j));
    int rows = n, cols = n;
    WRSTRIP(job, rows, cols, label, 0, w.span());
  };
  merge(17);
  // The matrix under label 16 gets the same addition only when the flag is exactly 1; label 17 is
  // updated on every call.
  if (job.ecp_switches.solvation_keep_flag == 1) merge(16);
}

}  // namespace torvex
