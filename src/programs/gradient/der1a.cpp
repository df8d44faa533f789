/*
 * Computes the one-electron part of the energy gradient together with the nuclear repulsion and
 * leaves the sum in the job state. DER1A reads the orbitals and, where needed, the Lagrangian,
 * sets up the derivative basis and then adds the terms one after another to a single total. The
 * integral terms get their densities through two callbacks that deliver the rows of one atom on
 * request. These callbacks look into the orbital and Lagrangian arrays, so the order in which
 * DER1A frees those arrays is tied to the order of the terms.
 */
#include "programs/gradient/der1a.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "gradient/derivative_basis.hpp"
#include "gradient/forces.hpp"
#include "integrals/ecp/ecp_job.hpp"
#include "integrals/potential/diatomic_frame.hpp"
#include "molecule/densities.hpp"
#include "print/basis_print.hpp"
#include "programs/gradient/overlap_kinetic_terms.hpp"
#include "programs/gradient/potential_terms.hpp"
#include "runtime/timer.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

// Compared with a squared distance, so it corresponds to a separation of 1e-6 in the units of the
// coordinates.
constexpr double charge_distance2_cut = 1e-12;

// The LMP2 programs mark their run with this real word; compared as a real with 1.0.
bool lmp2_run(const JobState& job) {
  return job.run_switches.lmp2_run_flag == 1.0;
}

// One gradient term: its arrays zeroed, computed, printed at gradient print level 2, added to the
// total, timed.
class GradientTerm {
 public:
  // The timer is a member and lives as long as the term, so a term function's whole body, printing
  // included, falls within its lifetime.
  GradientTerm(const JobState& job, std::string_view label) : job_(job), timer_(label) {
    for (Gradient& g : g_) GRAD0(job.sizes.natoms, g);
  }
  Gradient& operator[](int k) { return g_[to_size(k)]; }
  void show(std::string_view title, int k) const {
    if (job_.print_levels[PrintLevel::gradient] >= 2) DEROUT(job_, title, g_[to_size(k)]);
  }
  void add_to(Gradient& total, int k) const { ADDGRAD(job_.sizes.natoms, total, g_[to_size(k)]); }

 private:
  const JobState& job_;
  StepTimer timer_;
  // Four slots because the attraction term needs four; the other terms use the first two.
  std::array<Gradient, 4> g_{};
};

// Copies all gradient_atoms rows, not just natoms, from the 0-based total to the 1-based table of
// the job.
void store_total(JobState& job, const Gradient& total) {
  for (int d = 0; d < 3; ++d)
    for (int a = 0; a < gradient_atoms; ++a)
      job.gradient_saved.first(to_size(a + 1), to_size(d + 1)) = total(a, d);
  // A gradient afresh: neither the LMP2 terms nor the solvent forces are in it yet.
  job.carried.gradient_terms = 0;
  job.solvation_state.solvent_forces_added = 0;
}

}  // namespace

// The two settings follow HFREAD so that they replace whatever it leaves there. A density count of
// 1 also decides in read_orbitals whether the Lagrangian is formed.
void HFREAD2(JobState& job) {
  HFREAD(job);
  job.sizes.density_count = 1;
  job.jk_print_settings.exchange_layout = 1;
}

// The result is the derivative of the energy, not the force. Charges 2 at x = 0 and 1 at x = 2
// give f = 2 / (2 * 4) = 0.25 and dr = 2, so the second atom gets -0.5 and the first +0.5 along x.
// A single atom has no pairs and no nuclear part.
NuclearRepulsionGradient DENUC(std::span<const double> nuclear_charges, std::span<const Point> atoms,
                               ConstMatrixView distances, ConstMatrixView squared_distances,
                               const PointChargeSet& charges) {
  NuclearRepulsionGradient g;
  const int natoms = static_cast<int>(atoms.size());
  for (int i = 1; i < natoms; ++i) {
    // Visits each pair once and reads the distance tables at (i, j) with i > j. The distances must
    // not be zero, as their cube divides.
    for (int j = 0; j < i; ++j) {
      const auto si = to_size(i), sj = to_size(j);
      const double r3 = distances(si, sj) * squared_distances(si, sj);
      const double f = nuclear_charges[si] * nuclear_charges[sj] / r3;
      for (int d = 0; d < 3; ++d) {
        const double dr = atoms[si][to_size(d)] - atoms[sj][to_size(d)];
        g.nuclei(i, d) -= f * dr;
        g.nuclei(j, d) += f * dr;
      }
    }
  }
  for (int i = 0; i < natoms; ++i) {
    const Point& atom = atoms[to_size(i)];
    // charges.charges must have at least as many entries as charges.positions, whose size sets the
    // loop.
    for (std::size_t k = 0; k < charges.positions.size(); ++k) {
      std::array<double, 3> r{};
      double s = 0.0;
      for (std::size_t d = 0; d < 3; ++d) {
        r[d] = atom[d] - charges.positions[k][d];
        s += r[d] * r[d];
      }
      // A charge that sits on the nucleus is left out, since its 1/r^3 factor would divide by
      // zero.
      if (s < charge_distance2_cut) continue;
      const double f = nuclear_charges[to_size(i)] * charges.charges[k] / (s * std::sqrt(s));
      // Just the atom's side is accumulated; the opposite contribution on the point charge is not
      // kept.
      for (int d = 0; d < 3; ++d) g.field(i, d) -= f * r[to_size(d)];
    }
  }
  return g;
}

// The pair tables are dimensioned for max_atoms, so the views cover the natoms x natoms corner and
// step from column to column by max_atoms.
NuclearRepulsionGradient DENUC(const JobState& job) {
  const auto natoms = to_size(job.sizes.natoms);
  const std::vector<Point> atoms = atom_positions(job), positions = point_charge_positions(job);
  const std::span<const double> Z(job.atom_geometry.charge.values.data(), natoms);
  const std::span<const double> q(job.point_charges.charge.values.data(), positions.size());
  const auto& pairs = job.atom_pair_table;
  return DENUC(
      Z, atoms, ConstMatrixView(pairs.atom_distances.values.data(), natoms, natoms, to_size(max_atoms)),
      ConstMatrixView(pairs.atom_pair_r2.values.data(), natoms, natoms, to_size(max_atoms)), {positions, q});
}

namespace {

// The occupied orbitals (label 6, or the LMP2 ones), and the Lagrangian when the density count or
// the Hamiltonian asks for it.
void read_orbitals(JobState& job, WorkArray<double>& orbitals, WorkArray<double>& lagrangian) {
  const int nbf = job.sizes.nbf, norb = job.orbital_counts.occupied;
  RDSTRIP(job, nbf, norb, lmp2_run(job) ? strip::canonical_orbitals : strip::orbitals, 0, orbitals.span());
  // When neither condition holds, EPSILON is not run and the Lagrangian array stays as allocated.
  if (job.sizes.density_count > 1 || job.hamiltonian_switches.hamiltonian_kind >= 3) {
    WorkArray<double> aao("aaoepsil", array_size(nbf, nbf));
    WorkArray<double> amo("amoepsil", array_size(norb, norb));
    // Allocated as nbf x norb but viewed as norb x nbf below; the number of elements is the same.
    WorkArray<double> tmp("tmpepsil", array_size(nbf, norb));
    EPSILON(job, ConstMatrixView(orbitals.data(), to_size(nbf), to_size(norb)),
            MatrixView(lagrangian.data(), to_size(norb), to_size(norb)),
            MatrixView(aao.data(), to_size(nbf), to_size(nbf)),
            MatrixView(amo.data(), to_size(norb), to_size(norb)),
            MatrixView(tmp.data(), to_size(norb), to_size(nbf)));
  }
}

void nuclear_repulsion_term(JobState& job, Gradient& total) {
  GradientTerm term(job, "d(1e enuc)");
  const NuclearRepulsionGradient repulsion = DENUC(job);
  term[0] = repulsion.nuclei;
  term[1] = repulsion.field;
  term.show("d(nuc rep)", 0);
  term.show("d(n/ptrep)", 1);
  term.add_to(total, 0);
  term.add_to(total, 1);
}

void overlap_kinetic_term(JobState& job, const GradientDensities& densities, Gradient& total) {
  GradientTerm term(job, "d(1e olke)");
  // This is the one term that receives the energy-weighted density as well, and so the last that
  // may need the Lagrangian.
  DOLKE(job, term[0], term[1], densities, "dender1a");
  term.show("d(overlap)", 0);
  term.show("d(ke ints)", 1);
  term.add_to(total, 0);
  term.add_to(total, 1);
}

// The density of the occupied orbitals over the whole basis, formed at the first request; each
// atom's rows are then the rows DENTALA forms (the same product, row by row, and the same scale
// at the end), without one product over all orbitals per atom and term.
class WholeDensity {
 public:
  WholeDensity(const JobState& job, ConstMatrixView C) : job_(job), C_(C) {}

  void rows(int atom, double scale, MatrixView Da) {
    const auto nbf = to_size(job_.sizes.nbf);
    // The product over the orbitals is formed once, with scale 1, so that later requests with
    // different factors can share it. The orbitals behind C must still be in memory at the first
    // request.
    if (values_.empty()) {
      values_.resize(nbf * nbf);
      atom_density_rows(1.0, C_.block(0, 0, nbf, to_size(job_.orbital_counts.occupied)),
                        job_.orbital_counts.core, open_orbital_weights(job_), 0,
                        MatrixView(values_.data(), nbf, nbf));
    }
    const auto slot = to_size(atom + 1);
    // The index tables are 1-based by atom while nast itself is a 0-based row offset: with nast =
    // 5 and naf = 4, rows 5 to 8 of the density become rows 0 to 3 of Da.
    const auto offset = to_size(job_.basis_indices.nast(slot)), count = to_size(job_.basis_indices.naf(slot));
    const ConstMatrixView D(values_.data(), nbf, nbf);
    for (std::size_t j = 0; j < nbf; ++j)
      for (std::size_t i = 0; i < count; ++i) Da(i, j) = D(offset + i, j) * scale;
  }

 private:
  const JobState& job_;
  ConstMatrixView C_;
  std::vector<double> values_;  // nbf x nbf, unscaled
};

void attraction_term(JobState& job, PotentialProgramState& potential, const GradientDensities& densities,
                     Gradient& total) {
  GradientTerm term(job, "d(1e vnuc)");
  {
    AtomTermArrays arrays(job);
    const AttractionFrame frame = attraction_frame(job);
    // Of the four arrays handed over, slots 0, 1 and 3 enter the total and slot 2 stays out of it.
    // The inner scope releases the work arrays before anything is printed.
    DRIVENA2(job, potential, term[0], term[1], term[2], term[3], arrays.scratch(job), densities.density,
             frame.services);
  }
  term.show("d(nai op.)", 0);
  term.show("d(na ints)", 1);
  term.show("d(pt chrg)", 3);
  term.add_to(total, 0);
  term.add_to(total, 1);
  term.add_to(total, 3);
}

void core_potential_term(JobState& job, const EcpTables& ecp_tables, const GradientDensities& densities,
                         Gradient& total) {
  GradientTerm term(job, "d(1e vecp)");
  {
    AtomTermArrays arrays(job);
    ECP2(job, ecp_tables, term[0], term[1], arrays.scratch(job), densities.density);
  }
  term.show("d(ecp op.)", 0);
  term.show("d(ec ints)", 1);
  term.add_to(total, 0);
  term.add_to(total, 1);
}

}  // namespace

void DER1A(JobState& job) {
  // Checked before the job state is changed or any work array is taken.
  require_derivative_shells(job, "der1a");
  job.sizes.derivative_flag = 1;
  // Must precede the reading of nbf, norb and the density count below, because HFREAD2 sets the
  // density count and may be followed by different orbitals.
  if (lmp2_run(job)) HFREAD2(job);
  if (job.job_flags.solvation_method == 2 && job.int_options[IntOption::solvation_gradient_mode] == -1)
    job.point_charges.count = 0;
  PotentialProgramState potential;
  potential.boys = FNU();
  EcpTables ecp_tables;
  // The same switch guards the core potential term, so the tables are filled whenever that term
  // runs.
  if (job.ecp_switches.ecp_switch > 0) {
    StepTimer timer("  preecp  ");
    ecp_tables = PREECP(job);
  }

  const int nbf = job.sizes.nbf, norb = job.orbital_counts.occupied;
  WorkArray<double> orbitals("evslder1", array_size(nbf, norb));
  // Held by pointer so that it can be freed before the function ends, ahead of the attraction and
  // core potential terms.
  auto lagrangian = std::make_unique<WorkArray<double>>("epsilder", array_size(norb, norb));
  read_orbitals(job, orbitals, *lagrangian);
  const ConstMatrixView C(orbitals.data(), to_size(nbf), to_size(norb));
  const MatrixView eps(lagrangian->data(), to_size(norb), to_size(norb));
  DerivativeBasisOptions basis_options;
  basis_options.print_shells = PRINTBF1;
  basis_options.print_blocks = PRINTBL;
  DERIV1(job, basis_options);
  Gradient total;
  GRAD0(job.sizes.natoms, total);
  WholeDensity whole_density(job, C);
  // The first callback refers to whole_density and the second holds views of the orbitals and the
  // Lagrangian, so neither owns its data and neither may be called after the arrays are gone.
  const GradientDensities densities{
      [&whole_density](int atom, double factor, MatrixView rows) { whole_density.rows(atom, factor, rows); },
      [&job, C, eps](int atom, double factor, MatrixView rows) { EWDEN(job, atom, factor, rows, C, eps); }};

  nuclear_repulsion_term(job, total);
  overlap_kinetic_term(job, densities, total);
  // From here on eps points to freed storage; densities.energy_weighted must not be called by any
  // term placed below.
  lagrangian.reset();
  attraction_term(job, potential, densities, total);
  // zero_integrals_mode 1 drops this term even when the tables were prepared.
  if (job.zero_integrals_mode != 1 && job.ecp_switches.ecp_switch > 0)
    core_potential_term(job, ecp_tables, densities, total);

  // Assigning an empty array gives up the orbital storage, and C is no longer valid. Further
  // density terms have to be added above this line.
  orbitals = WorkArray<double>();
  store_total(job, total);
  if (job.print_levels[PrintLevel::gradient] >= 2) DEROUT(job, "tot so far", total);
}

}  // namespace torvex
