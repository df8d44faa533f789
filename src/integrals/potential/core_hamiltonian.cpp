/*
 * Builds the core Hamiltonian by adding the attraction of the nuclei and then of the point charges
 * to the matrix held in the strip store. DRIVENA prepares the Boys table, settings and buffer
 * sizes and runs the two stages. They share one work matrix H, which each stage clears, and pass
 * their result on through the stored labels, so their order matters. The symmetry fold and the
 * print follow once both parts are in.
 */
#include "integrals/potential/core_hamiltonian.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "integrals/potential/potential_job.hpp"
#include "numerics/blas.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

/// The integral buffer and kernel work array of one NAI call.
struct PointSetBuffers {
  // Room for a block of the largest atom paired with itself at every point of a batch: 15
  // functions need 225 * batch_points words.
  WorkArray<double> ints;
  WorkArray<double> work;
  PointSetBuffers(int atom_functions, int columns)
      : ints("nai ints", static_cast<std::int64_t>(atom_functions) * atom_functions * batch_points),
        work("nai work", static_cast<std::int64_t>(columns) * batch_points) {}
};

/// H := H + the matrix stored under `label`; H is then stored under 17.
void add_stored_and_store(JobState& job, int label, WorkArray<double>& h) {
  int nbf = job.sizes.nbf;
  const std::size_t n = static_cast<std::size_t>(nbf) * static_cast<std::size_t>(nbf);
  {
    // The inner scope releases this nbf x nbf array before the sum is written.
    WorkArray<double> b("h0drivna", static_cast<std::int64_t>(n));
    RDSTRIP(job, nbf, nbf, label, 0, b.span());
    SAXPY(static_cast<int>(n), 1.0, b.data(), 1, h.data(), 1);
  }
  int rows = nbf, cols = nbf;
  WRSTRIP(job, rows, cols, strip::core_hamiltonian, 0, h.span());
}

}  // namespace

// The settings point to the Boys values in `state` and to `sizes`, so both must outlive them.
// boys_far_cut is copied, so it has to be set in `state` beforehand.
PotentialSettings potential_settings(const JobState& job, const PotentialProgramState& state,
                                     const PotentialWorkSizes& sizes) {
  PotentialSettings s;
  s.boys = {state.boys.values().data(), job.math_constants.boys_far_factor, state.boys_far_cut};
  s.sizes = &sizes;
  s.prefactor = job.math_constants.nai_prefactor;
  s.pair_cutoff = job.keycut_settings[KeycutSetting::pair_cutoff];
  s.check_print_level = job.print_levels[PrintLevel::integral_check_sums];
  return s;
}

namespace {

/// What the two stages of DRIVENA share: the job and its services, the atoms and settings of the
/// point-set integrals, the sizes of their buffers, and H (nbf x nbf).
struct AttractionStages {
  JobState& job;
  const CoreHamiltonianServices& services;
  PotentialProgramState& state;
  const PointSetBasis& basis;
  const PotentialSettings& settings;
  int atom_functions = 0;
  int columns = 0;
  // Being a reference, it lets the stages write H although they take this struct as const.
  WorkArray<double>& h;
  bool zero_mode = false;
  bool point_group = false;

  PointSetRequest request(bool use_shortcut) const {
    PointSetRequest r{basis,        state.frame, settings,          job.integral_flags.batch_group_length,
                      use_shortcut, {},          services.diatomic, ShellSet::basis,
                      &state.cpu};
    // The fold is attached for the shortcut alone. It refers to the job and the services by
    // address, so the request must not outlive them.
    if (use_shortcut) r.fold = [&j = job, &s = services](MatrixView m) { s.fold(j, m); };
    return r;
  }
  MatrixView matrix() const {
    const auto nbf = static_cast<std::size_t>(job.sizes.nbf);
    return MatrixView(h.data(), nbf, nbf);
  }
};

// T + V(nuclei) under label 17 (the nuclei left out above ECP switch 1), and under label 16 too
// with the keep flag.
void nuclei_stage(const AttractionStages& s, bool shortcut) {
  JobState& job = s.job;
  {
    // The scope frees the integral buffers before add_stored_and_store takes another nbf x nbf
    // array.
    PointSetBuffers buffers(s.atom_functions, s.columns);
    // If NAI is skipped below, H stays zero and the stored matrix passes through unchanged.
    std::fill(s.h.begin(), s.h.end(), 0.0);
    if (!s.zero_mode && job.ecp_switches.ecp_switch <= 1) {
      const PointSet nuclei{max_atoms, job.sizes.natoms, job.atom_geometry.xyz.values.data(),
                            job.atom_geometry.charge.values.data()};
      NAI(s.request(shortcut), nuclei, s.matrix(), buffers.ints.span(), buffers.work.span());
    }
  }
  // Label 17 holds the kinetic energy on entry. The sum is formed in H itself, so the write under
  // label 16 below stores the same total.
  add_stored_and_store(job, strip::core_hamiltonian, s.h);
  if (job.ecp_switches.solvation_keep_flag == 1) {
    int rows = job.sizes.nbf, cols = job.sizes.nbf;
    WRSTRIP(job, rows, cols, strip::core_hamiltonian_without_charges, 0, s.h.span());
    // The closing fold in DRIVENA covers label 17 alone, so this copy is folded here.
    if (!s.zero_mode && s.point_group) s.services.fold_stored(job, strip::core_hamiltonian_without_charges);
  }
}

// V(point charges) added to label 17, or in a solvation cycle to label 16, into label 17.
void charges_stage(const AttractionStages& s) {
  JobState& job = s.job;
  {
    PointSetBuffers buffers(s.atom_functions, s.columns);
    std::fill(s.h.begin(), s.h.end(), 0.0);
    // Without charges the stage still has work to do: in a solvation cycle it copies label 16 to
    // label 17.
    if (!s.zero_mode && job.point_charges.count > 0) {
      const PointSet charges{max_point_charges, job.point_charges.count, job.point_charges.xyz.values.data(),
                             job.point_charges.charge.values.data()};
      NAI(s.request(false), charges, s.matrix(), buffers.ints.span(), buffers.work.span());
    }
  }
  // In a solvation cycle label 17 already contains the charges of the cycle before, and adding to
  // it would count them twice. Starting from label 16 gives T + V(nuclei) plus the present charges
  // each time.
  add_stored_and_store(job,
                       job.ecp_switches.solvation_iteration > 0 ? strip::core_hamiltonian_without_charges
                                                                : strip::core_hamiltonian,
                       s.h);
}

}  // namespace

PotentialProgramState DRIVENA(JobState& job, const CoreHamiltonianServices& services) {
  PotentialProgramState state;
  state.boys = FNU();
  const int nbf = job.sizes.nbf;
  WorkArray<double> h("h0drivna", static_cast<std::int64_t>(nbf) * nbf);
  state.cpu = TimePair{};
  state.frame =
      job.int_options[IntOption::diatomic_frame] == 1 ? PotentialFrame::diatomic : PotentialFrame::molecular;
  // The cutoff must be positive; 1e-10 gives about 23.03. This has to precede potential_settings,
  // which copies the value.
  state.boys_far_cut = -std::log(job.keycut_settings[KeycutSetting::potential_cutoff]);

  const PotentialAtoms atoms(job, ShellSet::basis);
  auto sizes = std::make_unique<PotentialWorkSizes>();
  sizes->tables.components = job_cartesian_components(job);
  NAISIZE(atoms.block_lists(), *sizes);
  const PotentialSettings settings = potential_settings(job, state, *sizes);

  const bool point_group = job.symmetry_control.isymm == 8;
  // The shortcut needs the operations of the basis labels to match those of the fold in number;
  // otherwise the nuclei stage runs without it.
  const bool shortcut = point_group && job.basis_label_tables.nsymop == job.symmetry_control.nfoldop;
  const PointSetBasis basis = atoms.point_set_basis(job);
  const AttractionStages stages{job,
                                services,
                                state,
                                basis,
                                settings,
                                job.derivative_counts.max_atom_functions,
                                sizes->columns,
                                h,
                                job.zero_integrals_mode == 1,
                                point_group};
  // Later solvation cycles skip the nuclei and rely on label 16, which the first pass stores when
  // the keep flag is 1.
  if (job.ecp_switches.solvation_iteration == 0) nuclei_stage(stages, shortcut);
  charges_stage(stages);

  // Folded after the charges stage, because that stage rewrites label 17.
  if (!stages.zero_mode && point_group) services.fold_stored(job, strip::core_hamiltonian);
  if (job.print_levels[PrintLevel::kinetic] > 1)
    services.print_stored(job, "KE+NAI+PT.", strip::core_hamiltonian);
  return state;
}

}  // namespace torvex
