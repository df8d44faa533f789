#pragma once

#include <memory>

#include "gradient/gradient_array.hpp"
#include "integrals/ecp/ecp_tables.hpp"
#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/diatomic_frame.hpp"
#include "integrals/potential/point_set_driver.hpp"
#include "numerics/matrix_view.hpp"
#include "programs/gradient/density_rows.hpp"
#include "runtime/work_array.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// Per-atom scratch of the potential terms: the derivative matrix H (nd x nbf) of one atom's
/// derivative basis against the whole basis, and the atom's density rows D (nd0 x nbf).
struct AtomTermScratch {
  MatrixView matrix;
  MatrixView density;
};

/// The work arrays behind an AtomTermScratch ("h0drivna" and "dendrivn"), sized by the job.
struct AtomTermArrays {
  explicit AtomTermArrays(const JobState& job);
  AtomTermScratch scratch(const JobState& job);

  WorkArray<double> matrix, density;
};

/// What the point-set loop of the attraction gradient needs besides the job: the atoms with
/// their derivative sets, the integral settings, the frame and its diatomic path, and the two
/// buffers "nai ints" and "nai work".
struct AttractionSetup {
  const PointSetBasis& basis;
  const PotentialSettings& settings;
  PotentialFrame frame = PotentialFrame::molecular;
  DiatomicFramePairs* diatomic = nullptr;
  std::span<double> ints;
  std::span<double> work;
  TimePair* cpu = nullptr;
};

/// NAI2: over the points of `points` in batches of 128 (point groups of the integral flags'
/// length, checked as for the core Hamiltonian) and every active, not skipped atom pair (i, j),
/// with V = -sum_C q_C / |r - C|: gint(i) += tr P dV/dR_i from the derivative basis of i, and,
/// for the nuclei (`operator_terms`), gop(C) += the Hellmann-Feynman term of each point's atom.
/// The result does not depend on the batch division.
void NAI2(const JobState& job, const AttractionSetup& setup, const PointSet& points, Gradient& gop,
          Gradient& gint, AtomTermScratch scratch, const AtomRows& density, bool operator_terms);

/// The services of the attraction gradient that live elsewhere: the diatomic-frame pair path.
struct AttractionServices {
  DiatomicFramePairs* diatomic = nullptr;
};

/// The bond frame of the two-centre pairs when IntOption::diatomic_frame is above 0, and the
/// services that point to it.
struct AttractionFrame {
  std::unique_ptr<DiatomicFrame> bond_frame;
  AttractionServices services;
};
AttractionFrame attraction_frame(const JobState& job);

/// DRIVENA2: the attraction gradient of the nuclei (gop on the nuclei, gint on the basis
/// centres; left out when the ECP switch is above 1) and of the point charges (gintc; gopc, the
/// term on the charges, is not formed). `state` carries the Boys table; its frame (molecular
/// when IntOption::diatomic_frame is 0 or less), far cut and CPU words are set here.
void DRIVENA2(const JobState& job, PotentialProgramState& state, Gradient& gop, Gradient& gint,
              Gradient& gopc, Gradient& gintc, AtomTermScratch scratch, const AtomRows& density,
              const AttractionServices& services);

/// ECP2: for every ECP centre c (all atoms when the ECP switch is above 1, else the atoms with core
/// electrons in their potential) and every atom a: gop(c) += the operator-centre term and
/// gint(a) += tr P dU_c/dR_a from the derivative basis of a.
void ECP2(const JobState& job, const EcpTables& tables, Gradient& gop, Gradient& gint,
          AtomTermScratch scratch, const AtomRows& density);

}  // namespace torvex
