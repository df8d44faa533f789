#include "programs/gradient/der1a.hpp"

#include <cmath>
#include <cstdint>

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
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

constexpr int orbital_label = 6;
constexpr int lmp2_orbital_label = 1003;
constexpr double charge_distance2_cut = 1e-12;

std::size_t at(int i) {
  return static_cast<std::size_t>(i);
}

std::int64_t product(int a, int b) {
  return static_cast<std::int64_t>(a) * b;
}

// The LMP2 programs mark their run with this real word; compared as a real with 1.0.
bool lmp2_run(const JobState& job) {
  return job.run_switches.lmp2_run_flag == 1.0;
}

// One gradient term: its arrays zeroed, computed, printed at gradient print level 2, added to the
// total, timed.
class GradientTerm {
 public:
  GradientTerm(const JobState& job, std::string_view label) : job_(job), timer_(label) {
    for (Gradient& g : g_) GRAD0(job.sizes.natoms, g);
  }
  Gradient& operator[](int k) { return g_[at(k)]; }
  void show(std::string_view title, int k) const {
    if (job_.print_levels[PrintLevel::gradient] >= 2) DEROUT(job_, title, g_[at(k)]);
  }
  void add_to(Gradient& total, int k) const { ADDGRAD(job_.sizes.natoms, total, g_[at(k)]); }

 private:
  const JobState& job_;
  StepTimer timer_;
  std::array<Gradient, 4> g_{};
};

void store_total(JobState& job, const Gradient& total) {
  for (int d = 0; d < 3; ++d)
    for (int a = 0; a < gradient_atoms; ++a) job.gradient_saved.first(at(a + 1), at(d + 1)) = total(a, d);
}

}  // namespace

void HFREAD2(JobState& job) {
  HFREAD(job);
  job.sizes.density_count = 1;
  job.jk_print_settings.exchange_layout = 1;
}

void DENUC(const JobState& job, Gradient& nuclei, Gradient& field) {
  const int natoms = job.sizes.natoms;
  const auto& geometry = job.atom_geometry;
  const auto& pairs = job.atom_pair_table;
  for (int i = 2; i <= natoms; ++i) {
    for (int j = 1; j < i; ++j) {
      const double r3 = pairs.atom_distances(at(i), at(j)) * pairs.atom_pair_r2(at(i), at(j));
      const double f = geometry.charge(at(i)) * geometry.charge(at(j)) / r3;
      for (int d = 1; d <= 3; ++d) {
        const double dr = geometry.xyz(at(i), at(d)) - geometry.xyz(at(j), at(d));
        nuclei(i - 1, d - 1) -= f * dr;
        nuclei(j - 1, d - 1) += f * dr;
      }
    }
  }
  const auto& charges = job.point_charges;
  const int npc = charges.count;
  for (int i = 1; i <= natoms; ++i) {
    for (int k = 0; k < npc; ++k) {
      std::array<double, 3> r{};
      double s = 0.0;
      for (int d = 0; d < 3; ++d) {
        r[at(d)] = geometry.xyz(at(i), at(d + 1)) - charges.xyz(at(k + 1 + max_point_charges * d));
        s += r[at(d)] * r[at(d)];
      }
      if (s < charge_distance2_cut) continue;
      const double f = geometry.charge(at(i)) * charges.charge(at(k + 1)) / (s * std::sqrt(s));
      for (int d = 0; d < 3; ++d) field(i - 1, d) -= f * r[at(d)];
    }
  }
}

void DER1A(JobState& job) {
  // Set-up.
  job.sizes.derivative_flag = 1;
  if (lmp2_run(job)) HFREAD2(job);
  if (job.job_flags.flag4 == 2 && job.int_options[IntOption::solvation_gradient_mode] == -1)
    job.point_charges.count = 0;
  PotentialProgramState potential;
  potential.boys = FNU(10000, 16);
  EcpTables ecp_tables;
  if (job.ecp_switches.ecp_switch > 0) {
    StepTimer timer("  preecp  ");
    ecp_tables = PREECP(job);
  }

  const int nbf = job.sizes.nbf, norb = job.orbital_counts.occupied;
  WorkArray<double> orbitals("evslder1", product(nbf, norb));
  auto lagrangian = std::make_unique<WorkArray<double>>("epsilder", product(norb, norb));
  RDSTRIP(job, nbf, norb, lmp2_run(job) ? lmp2_orbital_label : orbital_label, 0, orbitals.span());
  const ConstMatrixView C(orbitals.data(), at(nbf), at(norb));
  const MatrixView eps(lagrangian->data(), at(norb), at(norb));
  if (job.sizes.density_count > 1 || job.hamiltonian_switches.hamiltonian_kind >= 3) {
    WorkArray<double> aao("aaoepsil", product(nbf, nbf));
    WorkArray<double> amo("amoepsil", product(norb, norb));
    WorkArray<double> tmp("tmpepsil", product(nbf, norb));
    EPSILON(job, C, eps, MatrixView(aao.data(), at(nbf), at(nbf)), MatrixView(amo.data(), at(norb), at(norb)),
            MatrixView(tmp.data(), at(norb), at(nbf)));
  }
  DerivativeBasisOptions basis_options;
  basis_options.print_shells = PRINTBF1;
  basis_options.print_blocks = PRINTBL;
  DERIV1(job, basis_options);
  const int natoms = job.sizes.natoms;
  Gradient total;
  GRAD0(natoms, total);

  const int nd0 = job.derivative_counts.max_atom_functions;
  const int nd = job.derivative_counts.max_deriv_functions;
  const GradientDensities densities{
      [&job, C](int atom, double factor, MatrixView rows) { DENTALA(job, atom + 1, factor, rows, C); },
      [&job, C, eps](int atom, double factor, MatrixView rows) { EWDEN(job, atom, factor, rows, C, eps); }};

  {
    GradientTerm term(job, "d(1e enuc)");
    DENUC(job, term[0], term[1]);
    term.show("d(nuc rep)", 0);
    term.show("d(n/ptrep)", 1);
    term.add_to(total, 0);
    term.add_to(total, 1);
  }
  {
    GradientTerm term(job, "d(1e olke)");
    {
      WorkArray<double> kinetic("rkeder1a", product(nbf, nd));
      WorkArray<double> overlap("olapder1", product(nbf, nd));
      WorkArray<double> weights("dender1a", product(nbf, nd0));
      DOLKE(job, term[0], term[1], MatrixView(kinetic.data(), at(nd), at(nbf)),
            MatrixView(overlap.data(), at(nd), at(nbf)), MatrixView(weights.data(), at(nd0), at(nbf)),
            densities);
    }
    term.show("d(overlap)", 0);
    term.show("d(ke ints)", 1);
    term.add_to(total, 0);
    term.add_to(total, 1);
  }
  lagrangian.reset();

  {
    GradientTerm term(job, "d(1e vnuc)");
    {
      WorkArray<double> matrix("h0drivna", product(nbf, nd));
      WorkArray<double> density("dendrivn", product(nbf, nd0));
      const AtomTermScratch scratch{MatrixView(matrix.data(), at(nd), at(nbf)),
                                    MatrixView(density.data(), at(nd0), at(nbf))};
      // The bond frame of the two-centre pairs when int_options(8) is above 0.
      std::unique_ptr<DiatomicFrame> bond_frame;
      AttractionServices services;
      if (job.int_options[IntOption::diatomic_frame] > 0) {
        bond_frame = job_diatomic_frame(job);
        services.diatomic = bond_frame.get();
      }
      DRIVENA2(job, potential, term[0], term[1], term[2], term[3], scratch, densities.density, services);
    }
    term.show("d(nai op.)", 0);
    term.show("d(na ints)", 1);
    term.show("d(pt chrg)", 3);
    term.add_to(total, 0);
    term.add_to(total, 1);
    term.add_to(total, 3);
  }
  if (job.zero_integrals_mode != 1 && job.ecp_switches.ecp_switch > 0) {
    GradientTerm term(job, "d(1e vecp)");
    {
      WorkArray<double> matrix("h0drivna", product(nbf, nd));
      WorkArray<double> density("dendrivn", product(nbf, nd0));
      const AtomTermScratch scratch{MatrixView(matrix.data(), at(nd), at(nbf)),
                                    MatrixView(density.data(), at(nd0), at(nbf))};
      ECP2(job, ecp_tables, term[0], term[1], scratch, densities.density);
    }
    term.show("d(ecp op.)", 0);
    term.show("d(ec ints)", 1);
    term.add_to(total, 0);
    term.add_to(total, 1);
  }

  // Close.
  orbitals = WorkArray<double>();
  store_total(job, total);
  if (job.print_levels[PrintLevel::gradient] >= 2) DEROUT(job, "tot so far", total);
}

}  // namespace torvex
