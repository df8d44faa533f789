/*
 * Adds the attraction of nuclei and point charges and the effective core potential to the
 * gradient. DRIVENA2 prepares settings and buffers and runs NAI2 once per point set; NAI2 loops
 * over atoms, point batches and partner atoms, filling one shared integral buffer that ORK2
 * consumes before the next pair overwrites it. ORK2 builds up a derivative matrix that GASSEM then
 * contracts with the atom's density rows, and ECP2 follows the same pattern with ECPK2 in place of
 * the batch integrals. The gradient arrays are not cleared here, so the caller has to supply them
 * with defined starting values.
 */
#include "programs/gradient/potential_terms.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gradient/ecp_gradient.hpp"
#include "gradient/first_derivative_terms.hpp"
#include "gradient/operator_centre.hpp"
#include "integrals/ecp/ecp_job.hpp"
#include "integrals/potential/potential_job.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

namespace {

// The atom's rows of the derivative matrix (its derivative functions) and of the density (its
// basis functions).
MatrixView derivative_rows(const JobState& job, int atom, MatrixView h) {
  return h.block(0, 0, to_size(job.basis_indices.naf1(to_size(atom + 1))), to_size(job.sizes.nbf));
}
MatrixView basis_rows(const JobState& job, int atom, MatrixView d) {
  return d.block(0, 0, to_size(job.basis_indices.naf(to_size(atom + 1))), to_size(job.sizes.nbf));
}

}  // namespace

namespace {

/// The points of a point set in batches of 128, each split into its point groups, with the
/// nearest point of every group to every atom.
struct PointBatches {
  // Entry b here and entry b of distances describe the same batch. Holding batches by pointer
  // keeps their addresses fixed while the vector grows.
  std::vector<std::unique_ptr<PointBatch>> batches;
  std::vector<BatchAtomNearest> distances;
};

PointBatches make_batches(const PointSet& points, int group_length, std::span<const Point> centres) {
  PointBatches b;
  const int ld = points.leading_dimension;
  for (int b0 = 0; b0 < points.count; b0 += batch_points) {
    // 300 points give batches of 128, 128 and 44, starting at points 0, 128 and 256. An empty
    // point set gives no batches.
    const int nb = std::min(points.count - b0, batch_points);
    auto batch = std::make_unique<PointBatch>();
    for (int k = 0; k < nb; ++k) {
      // Coordinates are stored as three columns of length ld, which may exceed the point count: x
      // at k, y at ld + k, z at 2 ld + k.
      batch->x[to_size(k)] = points.xyz[b0 + k];
      batch->y[to_size(k)] = points.xyz[b0 + k + ld];
      batch->z[to_size(k)] = points.xyz[b0 + k + 2 * ld];
    }
    set_point_groups(*batch, nb, group_length);
    b.distances.push_back(batch_distances(*batch, centres));
    // The batch is moved only after batch_distances has read it; moving it earlier would leave a
    // null pointer to dereference.
    b.batches.push_back(std::move(batch));
  }
  return b;
}

/// The integrals of atom pair (i, j) over one batch into the buffer: one centre, the molecular
/// frame, or the bond frame. ORK2 reads only the derivative-set blocks of i with the basis blocks
/// of j, so only those are computed, unless the check sums of all block pairs are printed.
void pair_integrals(const AttractionSetup& setup, const AtomShells& ai, const AtomShells& aj, bool rotated,
                    const PairLoopCall& call) {
  const bool all_pairs = setup.settings.check_print_level >= 2;
  const double r2 = setup.basis.pair_r2[to_size(ai.atom + PointSetBasis::pair_leading_dimension * aj.atom)];
  if (ai.atom == aj.atom) {
    if (all_pairs)
      NAIAT(ai, call);
    else
      derivative_row_pairs(ai, call);
  } else if (!rotated) {
    if (all_pairs)
      NAIMF(ai, aj, r2, call);
    else
      derivative_row_pairs(ai, aj, r2, call);
  } else {
    // Reached only in the diatomic frame, for which NAI2 has already ended the run if
    // setup.diatomic is null.
    setup.diatomic->integrals(ai, aj, call);
  }
}

/// How ORK2 reads the buffer of atom pair (i, j) over the batch of `count` points from `first`.
PointSetPairIntegrals pair_integrals_of(const AttractionSetup& setup, int i, int j, int count, int first,
                                        const PairLoopScratch& loop_scratch, const PointSet& points,
                                        bool operator_terms, bool rotated) {
  // The result borrows the integral buffer, the column table, the setup and the charges, so it is
  // valid only for the current pair and must be used before the next integrals are computed.
  PointSetPairIntegrals pair;
  pair.derivative_atom = i;
  pair.basis_atom = j;
  pair.points = count;
  pair.first_point = first;
  pair.values = setup.ints.data();
  // Block numbers arrive 1-based and are shifted to the 0-based column table.
  pair.block_pair_column = [&columns = loop_scratch.columns](int k, int m) { return columns(k - 1, m - 1); };
  pair.charges = std::span<const double>(points.charges + first, to_size(count));
  pair.operator_terms = operator_terms;
  // Left unset in the molecular frame, where the integrals need no back-rotation.
  if (rotated)
    pair.to_molecular_frame = [&setup](int w, int h, double* block) {
      setup.diatomic->to_molecular_frame(w, h, {block, to_size(w * h)});
    };
  return pair;
}

}  // namespace

void NAI2(const JobState& job, const AttractionSetup& setup, const PointSet& points, Gradient& gop,
          Gradient& gint, AtomTermScratch scratch, const AtomRows& density, bool operator_terms) {
  const PointSetBasis& basis = setup.basis;
  const int natoms = static_cast<int>(basis.atoms.size());
  // 500 points still select mode 1; 501 select mode 2. The full point count decides, not the batch
  // size, so all batches of a set run in the same mode.
  const int mode = points.count > 500 ? 2 : 1;
  if (setup.frame == PotentialFrame::diatomic && setup.diatomic == nullptr)
    fatal(" the diatomic frame is not available for the potential integrals");
  std::vector<Point> centres(to_size(natoms));
  for (int a = 0; a < natoms; ++a) centres[to_size(a)] = basis.atoms[to_size(a)].centre;
  // Every batch is set up once; the density rows of an atom then serve all batches.
  const PointBatches batches = make_batches(points, job.integral_flags.batch_group_length, centres);
  auto loop_scratch = std::make_unique<PairLoopScratch>();
  const GridSelection grid;
  constexpr int skip_ld = PointSetBasis::pair_leading_dimension;

  for (int i = 0; i < natoms; ++i) {
    if (basis.atom_flag[to_size(i)] == 0) continue;
    density(i, 4.0, scratch.density);
    const AtomShells& ai = basis.atoms[to_size(i)];
    for (std::size_t b = 0; b < batches.batches.size(); ++b) {
      const PointBatch& batch = *batches.batches[b];
      // Index of the batch's first point in the whole set, for example 256 for b = 2; it selects
      // the matching charges.
      const int b0 = static_cast<int>(b) * batch_points;
      const PairLoopCall call{batch,
                              batches.distances[b],
                              mode,
                              ShellSet::basis_and_derivatives,
                              setup.settings,
                              grid,
                              *loop_scratch,
                              setup.ints.data(),
                              setup.work.data(),
                              setup.cpu};
      // GASSEM adds to gint once per batch, so the matrix must start from zero each time;
      // otherwise the first batch would be counted again with the second.
      zero(scratch.matrix);
      for (int j = 0; j < natoms; ++j) {
        if (basis.atom_flag[to_size(j)] == 0) continue;
        if (basis.pair_skip[to_size(i + skip_ld * j)] == 1) continue;
        const AtomShells& aj = basis.atoms[to_size(j)];
        // A pair on one centre has no bond axis, so it stays in the molecular frame whatever the
        // setting.
        const bool rotated = i != j && setup.frame == PotentialFrame::diatomic;
        pair_integrals(setup, ai, aj, rotated, call);

        const PointSetPairIntegrals pair =
            pair_integrals_of(setup, i, j, batch.count, b0, *loop_scratch, points, operator_terms, rotated);
        // Must directly follow the integrals of this pair, since the next j reuses the same
        // buffer. The matrix gathers the columns of all partner atoms before GASSEM contracts it.
        ORK2(job, pair, scratch.matrix, scratch.density, gop);
      }
      GASSEM(job, i, derivative_rows(job, i, scratch.matrix), gint, basis_rows(job, i, scratch.density));
    }
  }
}

void DRIVENA2(const JobState& job, PotentialProgramState& state, Gradient& gop, Gradient& gint,
              Gradient& gopc, Gradient& gintc, AtomTermScratch scratch, const AtomRows& density,
              const AttractionServices& services) {
  state.cpu = TimePair{};
  state.frame =
      job.int_options[IntOption::diatomic_frame] <= 0 ? PotentialFrame::molecular : PotentialFrame::diatomic;
  // A cutoff of 1e-10 gives about 23.03; the cutoff must be positive for the logarithm to exist.
  // The frame and this value are set before potential_settings reads the state.
  state.boys_far_cut = -std::log(job.keycut_settings[KeycutSetting::potential_cutoff]);

  const PotentialAtoms atoms(job, ShellSet::basis_and_derivatives);
  auto sizes = std::make_unique<PotentialWorkSizes>();
  sizes->tables.components = job_cartesian_components(job);
  // Needs the component tables set just above, and comes before the settings and the work buffer,
  // which both depend on its sizes.
  NAISIZE(atoms.block_lists(), *sizes);
  const PotentialSettings settings = potential_settings(job, state, *sizes);
  const PointSetBasis basis = atoms.point_set_basis(job);

  const std::int64_t nd0 = job.derivative_counts.max_atom_functions;
  const std::int64_t nd = job.derivative_counts.max_deriv_functions;
  // Per point this holds two derivative-by-basis blocks and one basis-by-basis block at the
  // maximum counts: nd0 = 10 and nd = 30 give 128 * (600 + 100) = 89600 values.
  WorkArray<double> ints("nai ints", batch_points * (2 * nd0 * nd + nd0 * nd0));
  WorkArray<double> work("nai work", static_cast<std::int64_t>(batch_points) * sizes->columns);
  // The setup refers to the local basis and settings and to the two work arrays, so it must not
  // outlive this call.
  const AttractionSetup setup{basis,       settings,    state.frame, services.diatomic,
                              ints.span(), work.span(), &state.cpu};

  if (job.zero_integrals_mode != 1) {
    if (job.ecp_switches.ecp_switch <= 1) {
      // The leading dimension is the capacity of the coordinate table, not the number of atoms in
      // use; the y and z columns would be misplaced otherwise.
      const PointSet nuclei{max_atoms, job.sizes.natoms, job.atom_geometry.xyz.values.data(),
                            job.atom_geometry.charge.values.data()};
      NAI2(job, setup, nuclei, gop, gint, scratch, density, true);
    }
    if (job.point_charges.count > 0) {
      const PointSet charges{max_point_charges, job.point_charges.count, job.point_charges.xyz.values.data(),
                             job.point_charges.charge.values.data()};
      NAI2(job, setup, charges, gopc, gintc, scratch, density, false);
    }
  }
}

void ECP2(const JobState& job, const EcpTables& tables, Gradient& gop, Gradient& gint,
          AtomTermScratch scratch, const AtomRows& density) {
  const int natoms = job.sizes.natoms;
  const auto system = ecp_system(job);
  for (int c = 0; c < natoms; ++c) {
    const EcpAtomPotential& potential = system->system.potentials[to_size(c)];
    if (job.ecp_switches.ecp_switch <= 1 && potential.core_electrons == 0) continue;
    // SETVEFF takes the centre 1-based, while ECPK2 below gets the 0-based c.
    const EcpCentreTerms terms = SETVEFF(potential, c + 1);
    for (int a = 0; a < natoms; ++a) {
      density(a, 4.0, scratch.density);
      // Cleared for every pair of centre and atom because GASSEM adds the result to gint each
      // time; terms left from the previous centre would be counted twice.
      zero(scratch.matrix);
      for (int b = 0; b < natoms; ++b)
        ECPK2(job, tables, terms, c, a, b, scratch.matrix, scratch.density, gop);
      GASSEM(job, a, derivative_rows(job, a, scratch.matrix), gint, basis_rows(job, a, scratch.density));
    }
  }
}

// The services hold a plain pointer to the object that bond_frame owns, so the returned frame must
// stay alive while they are used. Moving the frame keeps the pointer valid; with the option off it
// stays null.
AttractionFrame attraction_frame(const JobState& job) {
  AttractionFrame frame;
  if (job.int_options[IntOption::diatomic_frame] > 0) {
    frame.bond_frame = job_diatomic_frame(job);
    frame.services.diatomic = frame.bond_frame.get();
  }
  return frame;
}

AtomTermArrays::AtomTermArrays(const JobState& job)
    : matrix("h0drivna", array_size(job.sizes.nbf, job.derivative_counts.max_deriv_functions)),
      density("dendrivn", array_size(job.sizes.nbf, job.derivative_counts.max_atom_functions)) {}

// Returns views into the two arrays, usable only while this object lives. The row counts are the
// job's maxima, from which derivative_rows and basis_rows cut the part of one atom.
AtomTermScratch AtomTermArrays::scratch(const JobState& job) {
  const auto nbf = to_size(job.sizes.nbf);
  return {MatrixView(matrix.data(), to_size(job.derivative_counts.max_deriv_functions), nbf),
          MatrixView(density.data(), to_size(job.derivative_counts.max_atom_functions), nbf)};
}

}  // namespace torvex
