/*
 * Builds the overlap and kinetic contributions to a gradient, together with the matrices that
 * weight them. EPSILON reads stored one-electron and two-electron matrices and combines them into
 * a multiplier matrix over the orbitals; EWDEN turns that matrix, or plain orbital energies, into
 * energy-weighted density rows for one atom. DOLKE walks the atoms, computes derivative integrals
 * and has GASSEM contract them with rows it obtains through the GradientDensities callbacks, not
 * by calling EWDEN itself. Atom indices passed between these functions are 0-based, while the job
 * tables are read with 1-based indices.
 */
#include "programs/gradient/overlap_kinetic_terms.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gradient/first_derivative_terms.hpp"
#include "integrals/overlap_kinetic/shell_list.hpp"
#include "numerics/blas.hpp"
#include "numerics/congruence.hpp"
#include "print/matrix_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

constexpr int max_shells = 150;

// The span covers rows() * columns() elements from data(), so the view must have no gaps between
// its columns.
void read_square(const JobState& job, int label, MatrixView a) {
  const int nbf = job.sizes.nbf;
  RDSTRIP(job, nbf, nbf, label, 0, {a.data(), a.rows() * a.columns()});
}

// The shell of every occupied orbital and the shell of every Hamiltonian (0 for a Hamiltonian that
// no occupied orbital belongs to, such as the core Hamiltonian without core orbitals). Numbers out
// of the coupling tables' range end the run before anything is read with them.
struct ShellAssignment {
  std::vector<int> orbital_shell;  // per orbital, 1-based shells
  std::vector<int> ham_shell;      // per Hamiltonian
};

// Both tables start at 0 and are filled from the orbitals: if orbitals 1 and 2 have shell 1 and
// Hamiltonian 1, and orbital 3 has shell 2 and Hamiltonian 2, ham_shell becomes {1, 2}. A later
// orbital of the same Hamiltonian overwrites the shell set by an earlier one.
ShellAssignment shell_assignment(const JobState& job, int norb) {
  const int nham = job.sizes.density_count;
  if (nham < 1 || nham > max_shells) fatal(" epsilon: number of hamiltonians out of range ", nham);
  ShellAssignment a;
  a.orbital_shell.assign(to_size(norb), 0);
  a.ham_shell.assign(to_size(nham), 0);
  for (int j = 1; j <= norb; ++j) {
    const int s = job.gvb_shell_tables.orbital_shell(to_size(j));
    const int h = job.gvb_shell_tables.orbital_hamiltonian(to_size(j));
    if (s < 1 || s > max_shells || h < 1 || h > nham)
      fatal(" epsilon: orbital ", j, " has shell ", s, " and hamiltonian ", h);
    a.orbital_shell[to_size(j - 1)] = s;
    a.ham_shell[to_size(h - 1)] = s;
  }
  return a;
}

}  // namespace

void EPSILON(const JobState& job, ConstMatrixView C, MatrixView eps, MatrixView aao, MatrixView amo,
             MatrixView tmp) {
  const int norb = static_cast<int>(C.columns());
  const ShellCoupling& coupling = job.shell_coupling;
  const ShellAssignment shells = shell_assignment(job, norb);

  read_square(job, strip::core_hamiltonian, aao);
  two_sided_product(C, aao, C, tmp, amo);  // C^T A C
  for (int j = 0; j < norb; ++j) {
    // The factor belongs to the shell of column j, so the matrix is in general not symmetric until
    // the averaging at the end.
    const double f = coupling.f(to_size(shells.orbital_shell[to_size(j)]));
    // Plain assignment initialises eps here; the J and K passes below add to it, so this step must
    // come first.
    for (int i = 0; i < norb; ++i) eps(to_size(i), to_size(j)) = f * amo(to_size(i), to_size(j));
  }

  const int l0 = job.fock_counts.jk_label_base;
  const int nham = static_cast<int>(shells.ham_shell.size());
  for (int k = 1; k <= nham; ++k) {
    const int t = shells.ham_shell[to_size(k - 1)];
    // Shell 0 means no orbital uses this Hamiltonian; going on would index the 1-based coupling
    // tables with 0.
    if (t == 0) continue;
    for (const bool exchange : {false, true}) {
      // With l0 = 20 and k = 2, J is read from label 23 and K from label 24. Each read replaces
      // the matrix in aao, whose transform must therefore be added before the next one.
      read_square(job, l0 + 2 * k - (exchange ? 0 : 1), aao);
      two_sided_product(C, aao, C, tmp, amo);  // C^T A C
      for (int j = 0; j < norb; ++j) {
        const auto s = to_size(shells.orbital_shell[to_size(j)]);
        const double c = exchange ? coupling.b(s, to_size(t)) : coupling.a(s, to_size(t));
        for (int i = 0; i < norb; ++i) eps(to_size(i), to_size(j)) += c * amo(to_size(i), to_size(j));
      }
    }
  }

  double asymmetry = 0.0;
  for (int q = 1; q < norb; ++q) {
    for (int p = 0; p < q; ++p) {
      double& upper = eps(to_size(p), to_size(q));
      double& lower = eps(to_size(q), to_size(p));
      // The difference is taken before both elements are overwritten: 0.2 and 0.4 record an
      // asymmetry of 0.2 and both become 0.3.
      asymmetry = std::max(asymmetry, std::abs(upper - lower));
      upper = lower = 0.5 * (upper + lower);
    }
  }
  if (job.print_levels[PrintLevel::gradient] >= 2)
    out().list(" largest asymmetry in lagrange multiplier matrix", asymmetry);
  if (job.print_levels[PrintLevel::lagrangian] >= 2) OUTMAT(job, "lagrange  ", eps);
}

// Works in two steps through an nf x norb intermediate: first the atom's rows of C times the
// energies or eps, then that times C^T, where factor is applied.
void EWDEN(const JobState& job, int atom, double factor, MatrixView W, ConstMatrixView C,
           ConstMatrixView eps) {
  const int nbf = job.sizes.nbf, norb = static_cast<int>(C.columns());
  const int nf = job.basis_indices.naf(to_size(atom + 1));
  const int offset = job.basis_indices.nast(to_size(atom + 1));
  WorkArray<double> tmp("tmp work", static_cast<std::int64_t>(nf) * norb);
  const MatrixView t(tmp.data(), to_size(nf), to_size(norb));
  const bool closed_shell = job.sizes.density_count == 1 && job.hamiltonian_switches.hamiltonian_kind < 3;
  if (closed_shell) {
    // Here the multiplier matrix is diagonal, so scaling each column of C replaces the full
    // product and eps is not read.
    for (int j = 0; j < norb; ++j) {
      const double e = job.orbital_energies.values(to_size(j + 1));
      for (int k = 0; k < nf; ++k) t(to_size(k), to_size(j)) = e * C(to_size(offset + k), to_size(j));
    }
  } else if (nf > 0) {
    SGEMM('n', 'n', nf, norb, norb, 1.0, &C(to_size(offset), 0), leading(C), eps.data(), leading(eps), 0.0,
          tmp.data(), nf);
  }
  // An atom without basis functions is passed over, because BLAS does not accept a leading
  // dimension of 0. The zero beta overwrites the rows of W instead of adding to them.
  if (nf > 0)
    SGEMM('n', 't', nf, nbf, norb, factor, tmp.data(), nf, C.data(), leading(C), 0.0, W.data(), leading(W));
}

void DOLKE(const JobState& job, Gradient& gS, Gradient& gT, MatrixView kinetic, MatrixView overlap,
           MatrixView weights, const GradientDensities& densities) {
  const int natoms = job.sizes.natoms, nbf = job.sizes.nbf;
  const auto coordinates = atom_coordinates(job);
  const ComponentTables components = job_component_tables(job);
  OverlapShellList list;
  for (int i = 0; i < natoms; ++i) {
    if (job.atom_table.table(to_size(i + 1), 1) == 0) continue;
    // Clearing covers the full leading dimension. When zero_integrals_mode is 1 the integral call
    // is skipped, and these zeros are what GASSEM contracts.
    std::fill_n(kinetic.data(), kinetic.leading_dimension() * kinetic.columns(), 0.0);
    std::fill_n(overlap.data(), overlap.leading_dimension() * overlap.columns(), 0.0);
    GETOLBS3(job, i, list);
    if (job.zero_integrals_mode != 1) {
      const OverlapKineticInput input{list, coordinates, components, overlap_kinetic_settings(job)};
      // AtomRange includes both ends: {i, i} is one atom and {0, natoms - 1} the whole molecule.
      OLKE(input, overlap, kinetic, AtomRange{i, i}, AtomRange{0, natoms - 1}, false);
    }
    const auto derivative_rows = to_size(job.basis_indices.naf1(to_size(i + 1)));
    const auto basis_rows = to_size(job.basis_indices.naf(to_size(i + 1)));
    const MatrixView t = kinetic.block(0, 0, derivative_rows, to_size(nbf));
    const MatrixView s = overlap.block(0, 0, derivative_rows, to_size(nbf));
    if (job.print_levels[PrintLevel::kinetic] > 1) OUTMAT(job, "KE-der    ", t);
    if (job.print_levels[PrintLevel::overlap] > 1) OUTMAT(job, "olap-der  ", s);

    // A view into weights, not a copy: it shows whatever the latest densities call wrote there.
    // The overlap contraction must therefore finish before the density call replaces the
    // energy-weighted rows.
    const MatrixView w = weights.block(0, 0, basis_rows, to_size(nbf));
    densities.energy_weighted(i, -4.0, weights);
    GASSEM(job, i, s, gS, w);
    densities.density(i, 4.0, weights);
    GASSEM(job, i, t, gT, w);
  }
}

// Sizes the scratch by the job's maximum function counts, so a single allocation serves all atoms
// in turn.
void DOLKE(const JobState& job, Gradient& gS, Gradient& gT, const GradientDensities& densities,
           std::string_view weights_name) {
  const int nbf = job.sizes.nbf;
  const int nd0 = job.derivative_counts.max_atom_functions;
  const int nd = job.derivative_counts.max_deriv_functions;
  WorkArray<double> kinetic("rkeder1a", array_size(nbf, nd));
  WorkArray<double> overlap("olapder1", array_size(nbf, nd));
  WorkArray<double> weights(weights_name, array_size(nbf, nd0));
  DOLKE(job, gS, gT, MatrixView(kinetic.data(), to_size(nd), to_size(nbf)),
        MatrixView(overlap.data(), to_size(nd), to_size(nbf)),
        MatrixView(weights.data(), to_size(nd0), to_size(nbf)), densities);
}

}  // namespace torvex
