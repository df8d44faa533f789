/*
 * Computes the LMP2 contributions to the nuclear gradient and adds them to the gradient saved in
 * the job state. LMP2GDRIVB drives the work: overlap and kinetic terms first, then nuclear
 * attraction with optional core potentials, then the two-electron part. The one-electron terms
 * reuse the general derivative routines and differ only in the density callbacks from
 * lmp2_densities. Results gather in a local running gradient, and the saved one is touched only
 * after the last term is done. The job must arrive with gradient_terms at 0 and leaves with it at
 * 1.
 */
#include <memory>

#include "gradient/forces.hpp"
#include "integrals/ecp/ecp_job.hpp"
#include "integrals/potential/diatomic_frame.hpp"
#include "lmp2/lmp2_inputs.hpp"
#include "lmp2/multipole_moments.hpp"
#include "lmp2/stored.hpp"
#include "lmp2/weighted_densities.hpp"
#include "lmp2/zvector_densities.hpp"
#include "numerics/boys.hpp"
#include "programs/gradient/der1a.hpp"
#include "programs/gradient/overlap_kinetic_terms.hpp"
#include "programs/gradient/potential_terms.hpp"
#include "programs/lmp2/lmp2_programs.hpp"
#include "runtime/fatal.hpp"
#include "runtime/timer.hpp"
#include "runtime/work_array.hpp"
#include "two_electron/driver/analytic_gradient.hpp"

namespace torvex {

namespace {

// The one-electron terms of der1a weight the rows of the closed-shell densities P and W with
// 4 and -4 (two electrons an orbital, two functions a pair). The LMP2 densities are spin-summed
// and W carries its own sign, so their rows enter as 2 D and 2 W: half the factor, and W's
// reversed.
GradientDensities lmp2_densities(const JobState& job) {
  // Both callbacks hold the job by reference, so the returned object must not outlive it. They
  // receive atoms counted from 0 and pass them on counted from 1. A factor of 4 for P becomes 2,
  // and -4 for W becomes +2.
  return {
      [&job](int atom, double factor, MatrixView rows) { ZWDENFORKENAI(job, atom + 1, 0.5 * factor, rows); },
      [&job](int atom, double factor, MatrixView rows) { ZWDENFORS(job, atom + 1, -0.5 * factor, rows); }};
}

// A pair of term gradients A (operator centre or overlap) and B (integrals), printed at gradient
// print level 2 and added into the running gradient.
struct TermPair {
  const JobState& job;
  Gradient a{}, b{};
  // Both parts reach the running gradient whatever the print level; only the printing depends on
  // it.
  void finish(std::string_view title_a, std::string_view title_b, Gradient& running) const {
    if (job.print_levels[PrintLevel::gradient] >= 2) {
      DEROUT(job, title_a, a);
      DEROUT(job, title_b, b);
    }
    ADDGRAD(job.sizes.natoms, running, a);
    ADDGRAD(job.sizes.natoms, running, b);
  }
};

void show(const JobState& job, std::string_view title, const Gradient& g) {
  if (job.print_levels[PrintLevel::gradient] > 1) DEROUT(job, title, g);
}

}  // namespace

void DOLKELMP2G(JobState& job, Gradient& ga, Gradient& gb) {
  DOLKE(job, ga, gb, lmp2_densities(job), "temp1");
}

void DRIVENA2LMP2G(JobState& job, Gradient& ga, Gradient& gb) {
  Gradient charges_operator{}, charges_integrals{};
  AtomTermArrays arrays(job);
  PotentialProgramState potential;
  potential.boys = FNU();
  // The frame stays in a named local because DRIVENA2 works with the services it holds, so it has
  // to live through that call.
  const AttractionFrame frame = attraction_frame(job);
  DRIVENA2(job, potential, ga, gb, charges_operator, charges_integrals, arrays.scratch(job),
           lmp2_densities(job).density, frame.services);
  // The point charges enter through their integrals only.
  ADDGRAD(job.sizes.natoms, gb, charges_integrals);
}

void NAI2LMP2G(const JobState& job, const AttractionSetup& setup, const PointSet& points, Gradient& ga,
               Gradient& gb, AtomTermScratch scratch, bool nuclei) {
  NAI2(job, setup, points, ga, gb, scratch, lmp2_densities(job).density, nuclei);
}

void ECP2MP(JobState& job, const EcpTables& tables, Gradient& ga, Gradient& gb) {
  AtomTermArrays arrays(job);
  ECP2(job, tables, ga, gb, arrays.scratch(job), lmp2_densities(job).density);
}

// The one-argument DENUC returns the nuclear and field parts separately; this overload adds both
// to g and keeps what g already held.
void DENUC(const JobState& job, Gradient& g) {
  const NuclearRepulsionGradient repulsion = DENUC(job);
  ADDGRAD(job.sizes.natoms, g, repulsion.nuclei);
  ADDGRAD(job.sizes.natoms, g, repulsion.field);
}

void DENOCCADD(const JobState& job, MatrixView d) {
  WDENADD(d, DENFORM1(job));
}

// Writes s * a into b element by element, so b needs at least the shape of a. Passing the same
// storage for both scales it in place, since an element is read only for its own result.
void SCALDEN1(double s, ConstMatrixView a, MatrixView b) {
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < a.rows(); ++i) b(i, j) = s * a(i, j);
}

// Builds D = F1 - F2 + ZWDEN1FRZ + DENFORM1. Symmetrising comes last so that it covers the sum of
// all four pieces.
lmp2::Matrix DENJKLMP2D(const JobState& job, const PairTables& tables, const PairAmplitudes& pairs) {
  lmp2::Matrix d = A2FROMF1(job, pairs);
  WDENMINUS(d, A2FROMF2(job, tables));
  WDENADD(d, ZWDEN1FRZ(job));
  DENOCCADD(job, d);
  lmp2::symmetrise(d);
  return d;
}

void DER1BLMP2G(JobState& job, const TwoElectronGradientBuilder& builder, const PairTables& tables,
                const PairAmplitudes& pairs, Gradient& running) {
  // Set before the builders run, since they receive the job; it is still 1 on return.
  job.sizes.derivative_flag = 1;
  const lmp2::Matrix d = DENJKLMP2D(job, tables, pairs);
  // The DENFORM1 matrix goes to the builders on its own as well, although DENOCCADD has already
  // put it into d.
  const lmp2::Matrix d_hf = DENFORM1(job);
  const int natoms = job.sizes.natoms;
  Gradient coulomb{}, exchange{};

  // In a fully analytic run the analytic integrals hold all of the term: the grid passes would
  // count the terms over three and four atoms a second time.
  const bool fully_analytic = job.jk_mode.fully_analytic == 1;
  const bool analytic = builder.analytic || builder.analytic_classes;
  // Without an analytic builder the run needs a grid builder and a flag other than 1. With the
  // flag at 1 and only a grid builder set, for example, it stops here rather than leaving the term
  // out.
  if (!analytic && (fully_analytic || !builder.grid))
    fatal(" der1blmp2g: no two-electron gradient build for this run (fully analytic flag ",
          job.jk_mode.fully_analytic, ")");
  // When this branch is skipped, coulomb and exchange stay zero and the analytic part below makes
  // up the whole term.
  if (builder.grid && !fully_analytic && job.zero_integrals_mode != 1) {
    StepTimer timer(" JKMAKE  ");
    const TwoElectronGradient grid = builder.grid(job, d, d_hf);
    ADDGRAD(natoms, coulomb, grid.coulomb);
    ADDGRAD(natoms, exchange, grid.exchange);
  }
  if (analytic) {
    TwoElectronGradient corrections;
    // The class builder takes precedence if both analytic builders are set. The titles pair with
    // classes.parts by index, so their order must follow that of the parts.
    if (builder.analytic_classes) {
      static constexpr std::array<std::string_view, 6> titles = {"daabbj    ", "daabbk    ", "daabcj    ",
                                                                 "daabck    ", "dababj    ", "dababk    "};
      const GradientParts classes = builder.analytic_classes(job, d, d_hf);
      for (std::size_t k = 0; k < titles.size(); ++k) show(job, titles[k], classes.parts[k]);
      corrections = weighted_class_sums(classes);
    } else {
      corrections = builder.analytic(job, d, d_hf);
    }
    show(job, "d2ej-corr.", corrections.coulomb);
    show(job, "d2ek-corr.", corrections.exchange);
    // This sum serves the print only; the two parts are added to their own totals below.
    Gradient both = corrections.exchange;
    ADDGRAD(natoms, both, corrections.coulomb);
    show(job, "d(2J-K)2e ", both);
    ADDGRAD(natoms, coulomb, corrections.coulomb);
    ADDGRAD(natoms, exchange, corrections.exchange);
  }
  show(job, "d(J) tot ", coulomb);
  show(job, "d(K) tot  ", exchange);
  // From here exchange holds the combined two-electron gradient, so its separate print has to come
  // before this line.
  ADDGRAD(natoms, exchange, coulomb);
  show(job, "d(2J-K)tot", exchange);
  ADDGRAD(natoms, running, exchange);
  show(job, "lmp so far", running);
}

void LMP2GDRIVB(JobState& job, const Lmp2Builders& builders) {
  require_current_lmp2_inputs(job);
  // The terms are added to the saved gradient once: a second run would count them twice.
  if (job.carried.gradient_terms != 0)
    fatal(" lmp2gdb: the saved gradient holds the terms of lmp2gdb already (gradient terms ",
          job.carried.gradient_terms, "): run der1a first");
  // The order matters: the tables supply the record length for LMPIOLMP2G, and the pair file is
  // checked before PairFile is built on it.
  const PairTables tables(job);
  LMPIOLMP2G(tables.record_length());
  check_pair_file(tables);
  const PairFile pairs(tables);
  EcpTables ecp_tables;
  if (job.ecp_switches.ecp_switch > 0) {
    StepTimer timer("  preecp  ");
    ecp_tables = PREECP(job);
  }
  Gradient running{};
  {
    // The pair is declared outside the timed block, so its printing and adding are not charged to
    // dolkemp.
    TermPair term{job};
    {
      StepTimer timer("  dolkemp  ");
      DOLKELMP2G(job, term.a, term.b);
    }
    term.finish("d(olaplmp)", "d(ke lmp2)", running);
  }
  {
    StepTimer timer("  drivena2 ");
    TermPair attraction{job};
    DRIVENA2LMP2G(job, attraction.a, attraction.b);
    attraction.finish("d(nop.lmp)", "d(na.ilmp)", running);
    // The tables are prepared whenever the switch is positive, but this term also needs
    // zero_integrals_mode to differ from 1.
    if (job.ecp_switches.ecp_switch > 0 && job.zero_integrals_mode != 1) {
      TermPair ecp{job};
      ECP2MP(job, ecp_tables, ecp.a, ecp.b);
      ecp.finish("d(ecp op. mp)", "d(ecp ints mp)", running);
    }
  }
  show(job, "lmp so far", running);
  {
    StepTimer timer("  der1blmp  ");
    DER1BLMP2G(job, builders.two_electron, tables, pairs, running);
  }
  Gradient total{};
  for (int a = 0; a < job.sizes.natoms; ++a)
    for (int x = 0; x < 3; ++x) {
      // The saved table counts from 1 and the running gradient from 0, so running(0, 2) goes to
      // entry (1, 3). The total is a copy for printing.
      double& saved = job.gradient_saved.first(to_size(a + 1), to_size(x + 1));
      saved += running(a, x);
      total(a, x) = saved;
    }
  DEROUT(job, "total     ", total);
  // Set only after the whole sum is stored, so the check at the top stops a second pass over the
  // same state.
  job.carried.gradient_terms = 1;
  RESET(job);
  if (job.job_flags.solvation_run != 0 && job.job_flags.solvation_method == 2) job.point_charges.count = 0;
}

}  // namespace torvex
