
/*
 * Runs the LMP2 gradient's first program and the LMP2 dipole program on a common first pass.
 * open_lmp2_inputs checks the job, copies the input matrices to working labels and opens the pair
 * data; lmp2_first_pass then goes from the pair amplitudes to the Z vector. LMP2GDRIVA continues
 * with the energy-weighted densities and the derivative basis, LMP2DIP0 with the relaxed density
 * and its moments. The steps pass matrices to each other through labelled strips of the job, and
 * label 6 changes from localised to canonical orbitals on the way, so their order matters.
 */
#include <algorithm>

#include "gradient/derivative_basis.hpp"
#include "lmp2/function_sets.hpp"
#include "lmp2/jk_densities.hpp"
#include "lmp2/lmp2_inputs.hpp"
#include "lmp2/multipole_moments.hpp"
#include "lmp2/pair_density.hpp"
#include "lmp2/projected_response.hpp"
#include "lmp2/stored.hpp"
#include "lmp2/weighted_densities.hpp"
#include "lmp2/zvector.hpp"
#include "lmp2/zvector_densities.hpp"
#include "molecule/densities.hpp"
#include "molecule/geometry.hpp"
#include "molecule/stored_matrices.hpp"
#include "print/basis_print.hpp"
#include "programs/lmp2/lmp2_programs.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {

namespace {

// Labels 53 and 59 must reach lmp2gdb, which runs in another process after der1a.
void require_strips_on_disk(const JobState& job) {
  if (job.int_options[IntOption::strip_memory] != 0)
    fatal(" the lmp2 programs need the strip store on disk: int_options(5) = ",
          job.int_options[IntOption::strip_memory]);
}

// lmp2gda and lmp2dip overwrite label 6 with the canonical orbitals (and lmp2gda adds to label 51),
// so a second run on the same inputs would take the canonical orbitals for the localised ones.
void require_fresh_inputs(const JobState& job) {
  // No strip under the label of the saved localised orbitals means that the input copies have not
  // been made yet, so there is nothing to compare.
  if (job.strips.indnxn(to_size(strip::localised_orbitals)) <= 0) return;
  const int n = job.sizes.nbf;
  const lmp2::Matrix orbitals = stored(job, strip::orbitals, n, n);
  const lmp2::Matrix canonical = stored(job, strip::canonical_orbitals, n, n);
  // An exact comparison is enough: after an earlier run label 6 is a plain copy of the canonical
  // orbitals, not a recomputed set.
  if (std::ranges::equal(orbitals.span(), canonical.span()))
    fatal(" the lmp2 inputs were used by an earlier lmp2gda or lmp2dip (label 6 holds the canonical",
          " orbitals): start from a fresh copy of them");
}

// The centre of mass of the flagged atoms, the origin of the moments.
std::array<double, 3> centre_of_mass(const JobState& job) {
  const auto natoms = to_size(job.sizes.natoms);
  std::vector<double> masses(natoms);
  std::vector<std::int32_t> flags(natoms);
  for (std::size_t a = 0; a < natoms; ++a) {
    masses[a] = job.geometry_extras.atom_masses(a + 1);
    flags[a] = job.atom_table.table(a + 1, 1);
  }
  return GETCOM(masses, flags, atom_positions(job));
}

}  // namespace

void require_current_lmp2_inputs(const JobState& job) {
  if (job.run_switches.lmp2_run_flag != 1.0)
    fatal(" the lmp2 inputs are not those of these orbitals (lmp2 run flag ", job.run_switches.lmp2_run_flag,
          "): run the lmp2 energy step again");
}

// The three checks come before copy_lmp2_inputs because the copies replace label 6; a job refused
// by them keeps its inputs as they were.
std::unique_ptr<PairTables> open_lmp2_inputs(JobState& job) {
  StepTimer timer("pre-getymi");
  require_current_lmp2_inputs(job);
  require_strips_on_disk(job);
  require_fresh_inputs(job);
  copy_lmp2_inputs(job);
  auto tables = std::make_unique<PairTables>(job);
  LMPIOLMP2G(tables->record_length());
  check_pair_file(*tables);
  return tables;
}

void copy_lmp2_inputs(JobState& job) {
  const int n = job.sizes.nbf;
  // COPYNXN takes the source label first. The localised orbitals must be saved before the third
  // copy puts the canonical ones over them in label 6.
  COPYNXN(job, strip::orbitals, strip::localised_orbitals, n);
  COPYNXN(job, strip::lmp2_projector_input, strip::projector, n);
  COPYNXN(job, strip::canonical_orbitals, strip::orbitals, n);
  HFREAD(job);
  const int p = job.lmp2_sizes.projected_virtual_count;
  // The count gives the dimension of the two copies below, so it is tested first: with nbf 100, 1
  // to 100 pass, while 0 and 101 are fatal.
  if (p < 1 || p > n) fatal(" lmp2 tables: projected functions ", p, " with nbf ", n);
  COPYNXN(job, strip::lmp2_projected_overlap_input, strip::projected_overlap, p);
  COPYNXN(job, strip::lmp2_projected_fock_input, strip::projected_fock, p);
}

// The inner braces end each timer with its step; the last one runs to the end of the function.
// BUIFRVB and ZZVECTOR build on what the steps before them leave in the job.
void lmp2_first_pass(JobState& job, const JkBuilder& jk, const PairTables& tables,
                     const PairAmplitudes& pairs) {
  {
    StepTimer timer("ymifrbd123");
    ZFOCKBOY(job);
    YMIFRBD123(job, jk, tables, pairs);
  }
  {
    StepTimer timer("buifrvb   ");
    BUIFRVB(job, tables, pairs);
    HFVIBYMIADD(job);
  }
  StepTimer timer("zzvector  ");
  ZZVECTOR(job, jk, 2);
}

void LMP2GDRIVA(JobState& job, const Lmp2Builders& builders) {
  // `tables` is declared before `pairs`, which is built from it, and is therefore destroyed after
  // it.
  const std::unique_ptr<PairTables> tables = open_lmp2_inputs(job);
  const PairFile pairs(*tables);
  lmp2_first_pass(job, builders.jk, *tables, pairs);
  {
    StepTimer timer("totwdenfrs");
    TOTWDENFORS(job, builders.jk, *tables, pairs);
  }
  {
    StepTimer timer("totwdenfke");
    TOTWDENFORKENAI(job, *tables, pairs);
  }
  job.sizes.derivative_flag = 1;
  DerivativeBasisOptions options;
  options.print_shells = PRINTBF1;
  options.print_blocks = PRINTBL;
  DERIV1(job, options);
  FunctionSets sets = CNTRWR2(job);
  PIKFUN2(job, sets);
}

// W need not be symmetric, since its antisymmetric part cancels against F. With W = (1 2; 0 3) and
// F = (5 1; 1 4) the sum is 5 + 0 + 2 + 12 = 19, the same as with both off-diagonal elements of W
// set to 1.
double ADENTEST(const JobState& job, ConstMatrixView w) {
  const int n = job.sizes.nbf;
  const lmp2::Matrix fock = stored(job, strip::ao_fock, n, n);
  // sum_ij W(j, i) F(i, j): F is symmetric, so this is the elementwise sum of W F^T.
  double e = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) e += w(to_size(j), to_size(i)) * fock(i, j);
  out().list("E2 From LMP density", e);
  return e;
}

void TOTDENHIJ(JobState& job, const PairTables& tables, const PairAmplitudes& pairs) {
  const int n = job.sizes.nbf;
  lmp2::Matrix w = A2FROMF1(job, pairs);
  WDENMINUS(w, A2FROMF2(job, tables));
  // Called before the Z-vector term and the factor 1/2 enter w, so that the printed energy belongs
  // to the amplitude part alone.
  ADENTEST(job, w);
  lmp2::Matrix t = ZWDEN1FRZ(job);
  // The full t is added first and both are halved afterwards: elements 0.6 in w and 0.2 in t end
  // as 0.4 and 0.1. Halving t before the addition would count the factor twice in w.
  WDENADD(w, t);
  lmp2::scale(w, 0.5);
  lmp2::scale(t, 0.5);
  lmp2::symmetrise(t);
  store(job, strip::zvector_density, t);
  // The occupied density of label 6, which holds the canonical orbitals by now.
  lmp2::Matrix occupied(n, n), orbitals(n, job.orbital_counts.occupied);
  // Weight 1.0 gives the half density C_o C_o^T. It joins w after the scaling, so it is not halved
  // again, and LMP2DIPOLE supplies the missing 2.
  DENTAL(job, 1.0, occupied, orbitals);
  store(job, strip::density, occupied);
  WDENADD(w, occupied);
  lmp2::symmetrise(w);
  store(job, strip::relaxed_density, w);
}

void LMP2DIPOLE(JobState& job, const std::array<double, 3>& origin, ConstMatrixView d) {
  job.dipole_results.moment_orders = 2;
  out().list(" Moments from quantum mechanical wavefunction:");
  DENTS(job, origin, d);
  // The electrons' charge, and the half density of the closed shells.
  for (int t = 1; t <= 2; ++t)
    for (int c = 1; c <= t * (t + 1) / 2; ++c) job.dipole_results.moments(to_size(c), to_size(t)) *= -2.0;
  POLES(job, origin);
}

// Reads label 52, so TOTDENHIJ must have stored the relaxed density before.
void ZLMP2DIPOLE(JobState& job) {
  const int n = job.sizes.nbf;
  LMP2DIPOLE(job, centre_of_mass(job), stored(job, strip::relaxed_density, n, n));
}

void LMP2DIP0(JobState& job, const Lmp2Builders& builders) {
  const std::array<double, 3> origin = centre_of_mass(job);
  const std::unique_ptr<PairTables> tables = open_lmp2_inputs(job);
  const PairFile pairs(*tables);
  lmp2_first_pass(job, builders.jk, *tables, pairs);
  {
    StepTimer timer("totdenhij");
    TOTDENHIJ(job, *tables, pairs);
  }
  const int n = job.sizes.nbf;
  LMP2DIPOLE(job, origin, stored(job, strip::relaxed_density, n, n));

  const bool restore_jk =
      job.energy_weights.count > 0 || job.run_switches.restore_localised_orbitals > 0 ||
      job.multipole_moments.moments_switch > 0 ||
      (job.job_flags.solvation_method > 0 &&
       (job.dipole_results.solvation_moments_switch > 0 || job.dipole_results.moment_orders == 2));
  if (restore_jk) {
    COPYNXN(job, strip::saved_coulomb, strip::coulomb, n);
    COPYNXN(job, strip::saved_exchange, strip::exchange, n);
  }
  // Reverses the first two copies of copy_lmp2_inputs. Label 6 then holds the localised orbitals
  // again, which is what require_fresh_inputs looks for in a later run; without the switch the
  // canonical ones stay there.
  if (job.run_switches.restore_localised_orbitals != 0) {
    COPYNXN(job, strip::localised_orbitals, strip::orbitals, n);
    COPYNXN(job, strip::projector, strip::lmp2_projector_input, n);
  }
}

}  // namespace torvex
