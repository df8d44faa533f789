#include "integrals/ecp/ecp_job.hpp"

#include <cmath>
#include <vector>

#include "basis/basis_view.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

std::size_t sz(int i) {
  return static_cast<std::size_t>(i);
}

void print_rows(const char* title, ConstMatrixView a, int n) {
  if (title != nullptr) out().list(title);
  std::vector<double> row(sz(n));
  for (int i = 0; i < n; ++i) {
    out().list(i + 1);
    for (int j = 0; j < n; ++j) row[sz(j)] = a(sz(i), sz(j));
    out().format("(6F12.6)", row);
  }
}

}  // namespace

EcpTables PREECP(const JobState& job) {
  std::array<Powers, 20> powers{};
  int k = 0;
  for (int code = 1; code <= 4; ++code)
    for (int c = 1; c <= code * (code + 1) / 2; ++c, ++k)
      for (int d = 0; d < 3; ++d)
        powers[sz(k)][sz(d)] = job.angular_tables.cart_exponents(sz(c + 153 * (code - 1)), sz(d + 1)) - 1;
  return PREECP(powers);
}

std::unique_ptr<EcpJobSystem> ecp_system(const JobState& job) {
  auto result = std::make_unique<EcpJobSystem>();
  EcpSystem& s = result->system;
  const int natoms = job.sizes.natoms;
  const BasisView view(job);
  result->blocks.resize(sz(natoms));
  s.nbf = job.sizes.nbf;
  int k = 0;
  for (int code = 1; code <= 4; ++code)
    for (int c = 1; c <= code * (code + 1) / 2; ++c, ++k)
      s.component_norm[sz(k)] = job.angular_tables.cart_norm(sz(c), sz(code));
  for (int a = 0; a < natoms; ++a) {
    result->blocks[sz(a)] = view.blocks(a);
    std::array<double, 3> p{};
    for (int d = 0; d < 3; ++d) p[sz(d)] = job.atom_geometry.xyz(sz(a + 1), sz(d + 1));
    s.atoms.push_back({p, result->blocks[sz(a)], atom_max_l(result->blocks[sz(a)])});
    EcpAtomPotential potential;
    potential.local_l = job.ecp_atom_data.ecp_count_1(sz(a + 1));
    potential.core_electrons = job.ecp_atom_data.ecp_count_2(sz(a + 1));
    int slot = 1;
    for (int j = 1; j <= std::max(potential.local_l, 0) + 1 && j <= 16; ++j) {
      const int count = job.ecp_atom_data.ecp_term_counts(sz(j + 16 * a));
      potential.block_terms.push_back(count);
      for (int t = 0; t < count && slot <= 150; ++t, ++slot) {
        potential.powers.push_back(job.carried.ecp_powers(sz(slot), sz(a + 1)));
        potential.exponents.push_back(job.carried.ecp_exponents(sz(slot), sz(a + 1)));
        potential.coefficients.push_back(job.carried.ecp_coefficients(sz(slot), sz(a + 1)));
      }
    }
    s.potentials.push_back(potential);
  }
  SeparableSettings& sep = s.separable;
  sep.window_rule = job.int_options[IntOption::ecp_window_rule];
  sep.inverse_option = job.int_options[IntOption::ecp_inverse];
  sep.window_low = job.real_options[RealOption::ecp_window_low];
  sep.window_high = job.real_options[RealOption::ecp_window_high];
  sep.print_level = job.print_levels[PrintLevel::ecp];
  for (int a = 0; a < natoms; ++a) {
    const int kind = job.basis_primitives.atom_kind(sz(a + 1)) - 1;
    sep.atom_kind.push_back(kind);
    if (kind >= static_cast<int>(sep.kind_atom.size())) sep.kind_atom.resize(sz(kind + 1), -1);
    if (kind >= 0 && sep.kind_atom[sz(kind)] < 0) sep.kind_atom[sz(kind)] = a;
  }
  std::erase(sep.kind_atom, -1);
  return result;
}

void GETECP0(const JobState& job, const EcpTables& tables, const EcpSystem& system, MatrixView P,
             MatrixView Q) {
  const int n = system.nbf;
  const int level = job.print_levels[PrintLevel::ecp];
  GETECP00(tables, system, job.int_options[IntOption::ecp_mode], P);
  if (level > 1) GETECP00(tables, system, 0, Q);
  if (level > 4) {
    print_rows("Vecp(Standard)", Q, n);
    print_rows("Vecp(SEPPOT)", P, n);
  }
  if (level > 1) {
    double largest = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        Q(sz(i), sz(j)) -= P(sz(i), sz(j));
        if (std::fabs(Q(sz(i), sz(j))) > std::fabs(largest)) largest = Q(sz(i), sz(j));
      }
    out().format("(A,F20.12)", "Vecp(Standard-SEPPOT) ", largest);
    const double shown = static_cast<double>(1e-6f);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (std::fabs(Q(sz(i), sz(j))) > shown) out().format("(2I5,F12.6)", i + 1, j + 1, Q(sz(i), sz(j)));
  }
  if (level > 2) print_rows(nullptr, Q, n);
}

void MRGECP0(JobState& job, ConstMatrixView V) {
  int n = job.sizes.nbf;
  WorkArray<double> w("getvint1", static_cast<std::int64_t>(n) * n);
  auto merge = [&](int label) {
    RDSTRIP(job, n, n, label, 0, w.span());
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) w[sz(i + n * j)] += V(sz(i), sz(j));
    int rows = n, cols = n;
    WRSTRIP(job, rows, cols, label, 0, w.span());
  };
  merge(17);
  if (job.ecp_switches.solvation_keep_flag == 1) merge(16);
}

}  // namespace torvex
