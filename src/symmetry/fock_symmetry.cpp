/*
 * Symmetrises, prints and projects the J, K and Fock-type matrices that the strip store keeps
 * under integer labels. Hamiltonian i has J under base + 2i - 1 and K under base + 2i, and the
 * routines load one matrix at a time into an nbf by nbf work array. SYMFOCK chooses between
 * averaging triangles and folding. The CANPROJ routines first build a projector under a scratch
 * label and then apply it to a run of labels, or leave the matrices alone when no orbital is
 * dropped.
 */
#include "symmetry/fock_symmetry.hpp"

#include <vector>

#include "basis/basis_bookkeeping.hpp"
#include "molecule/stored_matrices.hpp"
#include "print/matrix_print.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "symmetry/folding.hpp"

namespace torvex {
namespace {

int hamiltonians(const JobState& job) {
  return job.sizes.density_count;
}

/// The widest strip of the store, for the two strip-sized work arrays.
std::size_t strip_work_size(const JobState& job) {
  // Starting at 1 keeps the work arrays non-empty even when the store has no strips.
  int widest = 1;
  for (int k = 1; k <= job.strips.nstrip; ++k)
    widest = std::max(widest, job.strips.strip_columns(to_size(k)));
  return to_size(job.sizes.nbf) * to_size(widest);
}

// Scratch labels of the projection: the masked X^T, then the projector P.
constexpr int masked_transpose_label = 9, projector_label = 10;

/// The projection of steps shared by both forms: P = a^T a S under label 10; false when no
/// orbital is dropped.
bool build_projector(JobState& job, std::vector<double>& a, std::vector<double>& w1,
                     std::vector<double>& w2) {
  const int nbf = job.sizes.nbf;
  RDSTRIP(job, nbf, nbf, strip::orthogonal_basis_transpose, 0, a);
  const std::vector<std::int32_t> keep =
      SMALLE(job.keycut_settings[KeycutSetting::small_eigenvalue_update],
             std::span<const std::int32_t>(job.orbital_symmetry_tables.isosy.values).subspan(0, to_size(nbf)),
             std::span<const double>(job.orthogonalisation_state.overlap_eigenvalues.values)
                 .subspan(0, to_size(nbf)),
             job.print_levels[PrintLevel::small_eigenvalues]);
  int dropped = 0;
  for (int i = 0; i < nbf; ++i) {
    // A negative entry from SMALLE marks an orbital to drop.
    if (keep[to_size(i)] >= 0) continue;
    ++dropped;
    // Storage is by columns, so orbital i is a row with stride nbf: for nbf = 3 and i = 1 this
    // clears elements 1, 4 and 7.
    for (int j = 0; j < nbf; ++j) a[to_size(i + nbf * j)] = 0;
  }
  // Returns before anything is written, so neither scratch label is touched.
  if (dropped == 0) return false;
  int rows = nbf, columns = nbf;
  WRSTRIP(job, rows, columns, masked_transpose_label, 0, a);
  MatrixView A(a.data(), to_size(nbf), to_size(nbf));
  OOCNXN(job, "t", A, masked_transpose_label, projector_label, w1, w2);
  // A is a view of a, so this read makes a^T a the left factor of the next product. That product
  // replaces label 10 with P; on return a still holds a^T a, and callers use it only as work
  // space.
  RDSTRIP(job, nbf, nbf, projector_label, 0, a);
  OOCNXN(job, "n", A, strip::overlap, projector_label, w1, w2);
  return true;
}

// Needs the projector under label 10, so it may run only after build_projector has returned true.
// The contents of a are overwritten for each label.
void project_labels(JobState& job, int first, int count, std::vector<double>& a, std::vector<double>& w1,
                    std::vector<double>& w2) {
  const int nbf = job.sizes.nbf;
  for (int label = first; label < first + count; ++label) {
    RDSTRIP(job, nbf, nbf, label, 0, a);
    ABANXN(job, MatrixView(a.data(), to_size(nbf), to_size(nbf)), label, projector_label, -1, w1, w2);
  }
}

}  // namespace

void SYMFOCK(JobState& job, const ScfSymmetry& scf, int mode) {
  std::vector<double> w(to_size(job.sizes.nbf * job.sizes.nbf));
  // This base comes from the job flags, whereas the projections take theirs from fock_counts. With
  // base = 20, Hamiltonian 2 has the labels 23 and 24.
  const int base = job.flags.jk_result_label_base;
  for (int i = 1; i <= hamiltonians(job); ++i) {
    for (int label : {base + 2 * i - 1, base + 2 * i}) {
      if (mode == 0) {
        SYMMET(job, label, w);
      } else if (job.symmetry_control.nfoldop > 1) {
        FOLDMAT(job, scf, label, w);
      }
    }
  }
}

// Rewrites the matrix under `label` as a symmetric one; `a` is work space for at least nbf * nbf
// values and ends up holding the result. For a pair 1.0 and 3.0, both places become 2.0 within a
// superblock and 4.0 across two.
void SYMMET(JobState& job, int label, std::span<double> a) {
  const int nbf = job.sizes.nbf;
  RDSTRIP(job, nbf, nbf, label, 0, a);
  const auto& superblock = job.block_set_tables.function_superblock;
  for (int c = 1; c <= nbf; ++c) {
    for (int r = 1; r <= c; ++r) {
      double& upper = a[to_size((r - 1) + nbf * (c - 1))];
      double& lower = a[to_size((c - 1) + nbf * (r - 1))];
      // The sum is taken before either place is written. On the diagonal both references name one
      // element d, so s is 2d and the halving gives d back.
      const double s = upper + lower;
      // Within a superblock the two triangles are two estimates of one element; across two
      // superblocks each holds a part of it.
      upper = lower = superblock(to_size(r)) == superblock(to_size(c)) ? s / 2 : s;
    }
  }
  int rows = nbf, columns = nbf;
  WRSTRIP(job, rows, columns, label, 0, a);
}

void ZPRINTJK(JobState& job, int label_base) {
  std::vector<double> w(to_size(job.sizes.nbf * job.sizes.nbf));
  PRINTJK(job, w, label_base);
}

// `w` is scratch space of nbf * nbf values, used in turn for J and K, so its contents do not
// matter on entry.
void PRINTJK(JobState& job, std::span<double> w, int label_base) {
  if (job.jk_print_settings.jksep != 1) {
    out().list(" J and K matrices printed below are actually");
    out().list(" J-X and K-2*X.  For proper J and K output,");
    out().list(" rerun program with jksep=1 ");
  }
  const int nbf = job.sizes.nbf;
  const int base = label_base;
  for (int i = 1; i <= hamiltonians(job); ++i) {
    out().list(" Hamiltonian number ", i);
    OUTDCN(job, "J in AO   ", 1, base + 2 * i - 1, MatrixView(w.data(), to_size(nbf), to_size(nbf)));
    OUTDCN(job, "K in AO   ", 1, base + 2 * i, MatrixView(w.data(), to_size(nbf), to_size(nbf)));
  }
}

void CANPROJ(JobState& job) {
  const int nbf = job.sizes.nbf;
  std::vector<double> a(to_size(nbf * nbf)), w1(strip_work_size(job)), w2(strip_work_size(job));
  if (!build_projector(job, a, w1, w2)) return;
  // Two labels per Hamiltonian: with two Hamiltonians the run is base + 1 to base + 4, J and K
  // alternating.
  project_labels(job, job.fock_counts.jk_label_base + 1, 2 * hamiltonians(job), a, w1, w2);
}

// One projector serves both groups of matrices, and each group is chosen independently. The second
// group has one label per Hamiltonian, counted from the DIIS base, not a J and K pair.
void CANPROJORKB(JobState& job, int iupdat, bool project_fock_updates) {
  const int nbf = job.sizes.nbf;
  std::vector<double> a(to_size(nbf * nbf)), w1(strip_work_size(job)), w2(strip_work_size(job));
  if (!build_projector(job, a, w1, w2)) return;
  // The job's no-update word (jk_mode.noupdat) means the opposite: 1 turns incremental builds off.
  if (iupdat == 1) project_labels(job, job.fock_counts.jk_label_base + 1, 2 * hamiltonians(job), a, w1, w2);
  // The SCF run's flag: its Fock-type matrices are projected too.
  if (project_fock_updates)
    project_labels(job, job.fock_counts.diis_label_base + 1, hamiltonians(job), a, w1, w2);
}

void ZCANPROJ(JobState& job) {
  // The timer object lives until the function ends, so an early return inside CANPROJ is covered
  // as well.
  StepTimer timer("canproj   ");
  CANPROJ(job);
}

void ZCANPROJORKB(JobState& job, int iupdat, bool project_fock_updates) {
  StepTimer timer("canproj   ");
  CANPROJORKB(job, iupdat, project_fock_updates);
}

}  // namespace torvex
