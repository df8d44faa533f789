/*
 * Completes a set of occupied orbitals with virtual ones and then rotates orbitals among
 * themselves to diagonalise a one-electron operator. GETVIRT takes the virtuals from the
 * eigenvectors of the projector onto the complement of the occupied space, computed in the
 * orthogonal basis. H0DIAG and DIAGVIRT then transform the core Hamiltonian or a Fock matrix to
 * the orbital basis, diagonalise it in blocks and multiply the orbitals by the eigenvectors. The
 * orbitals pass between these steps through label 6 and their symmetry types through imosy; both
 * must be filled for all nbf columns before either diagonalisation runs, which GETVIRT does. Label
 * 9 is overwritten by each of the three.
 */
#include "scf/virtual_orbitals.hpp"

#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

#include "basis/basis_bookkeeping.hpp"
#include "molecule/densities.hpp"
#include "molecule/stored_matrices.hpp"
#include "numerics/blas.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "numerics/single_precision.hpp"
#include "numerics/sorting.hpp"
#include "orthogonal_basis/orbital_types.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "runtime/work_array.hpp"
#include "scf/gvb_state.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

constexpr int rotation_label = 9, scratch_label = 10;
constexpr int beyond_orbitals = -1234;  // the type of orbitals past the orbital count

void read_matrix(const JobState& job, int label, int ncol, MatrixView a) {
  RDSTRIP(job, job.sizes.nbf, ncol, label, 0, {a.data(), to_size(job.sizes.nbf) * to_size(ncol)});
}
void write_matrix(JobState& job, int label, int ncol, ConstMatrixView a) {
  int rows = job.sizes.nbf;
  WRSTRIP(job, rows, ncol, label, 0, {a.data(), to_size(job.sizes.nbf) * to_size(ncol)});
}
/// A = C^T A C with C the orbitals of label 6, strip by strip through W1 and W2.
void transform(JobState& job, MatrixView A, std::span<double> W1, std::span<double> W2) {
  ABANXN(job, A, -1, strip::orbitals, -1, W1, W2);
}
/// Label 6 = C U, U the eigenvectors in A (label 9 keeps U; A leaves holding C).
void back_transform(JobState& job, MatrixView U, std::span<double> W1, std::span<double> W2) {
  // U has to be stored first, because its memory is reused for C on the next line and the product
  // then takes U from label 9.
  write_matrix(job, rotation_label, job.sizes.nbf, U);
  read_matrix(job, strip::orbitals, job.sizes.nbf, U);
  OOCNXN(job, "n", U, rotation_label, strip::orbitals, W1, W2);
}
/// The strip work arrays of the transforms: nbf x columns reals each.
struct StripWork {
  StripWork(const JobState& job, std::int64_t columns)
      : first("wk1gvirt", std::int64_t{job.sizes.nbf} * columns),
        second("wk2gvirt", std::int64_t{job.sizes.nbf} * columns) {}
  WorkArray<double> first, second;
};

// A writable view of the job's own table, so sorting through it changes imosy itself. The span
// counts from 0, while imosy(i) counts from 1.
std::span<std::int32_t> orbital_types(JobState& job) {
  return std::span<std::int32_t>(job.orbital_symmetry_tables.imosy.values).first(to_size(job.sizes.nbf));
}

void print_integers(std::string_view title, std::span<const std::int32_t> values) {
  out().list(title);
  out().format("(16I5)", values);
}

/// The virtual orbitals nocc+1 .. ntot in ascending order of their eigenvalues, unless
/// int_options(126) keeps the block order: columns of U, orbital types and e are reordered.
void sort_virtuals(JobState& job, MatrixView U, std::span<double> e, bool print) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied, ntot = job.orbital_counts.total;
  // Without virtual orbitals, or with the block order kept, nothing is moved and nothing is
  // printed, even when print is set.
  if (ntot - nocc < 1 || job.int_options[IntOption::virtual_block_order] != 0) return;
  std::vector<int> order(to_size(nbf));
  std::iota(order.begin(), order.end(), 0);
  const std::vector<int> ascending = INDEXX(e.subspan(to_size(nocc), to_size(ntot - nocc)));
  // INDEXX numbers positions within the virtual range, so each is shifted by nocc; the other
  // entries keep the identity. With nocc = 2, ntot = 5 and virtual eigenvalues 0.7, 0.2, 0.5,
  // ascending is 1, 2, 0 and order becomes 0, 1, 3, 4, 2.
  for (std::size_t k = 0; k < ascending.size(); ++k) order[to_size(nocc) + k] = nocc + ascending[k];
  // Columns, types and eigenvalues take the same permutation, so index k describes one orbital in
  // all three. This must precede the back transformation, since the column order of U becomes the
  // order of the new orbitals.
  SORTMATJ(0, order, U);
  SORTIVEC(0, order, orbital_types(job));
  SORTVEC(0, order, e);
  if (print) {
    const std::vector<std::int32_t> shown = one_based(order);
    print_integers(" isort ", shown);
    print_integers(" Imosy ", orbital_types(job));
    out().list(" eigenvalues of T*H0*T ");
    out().format("(8F9.3)", e);
  }
}

// The eigenvectors of the projector 1 - T T^T (columns of A, A overwritten) and their eigenvalues,
// diagonalised by symmetry type; the labels of SMALLE mark the directions of too small overlap.
struct ComplementEigenvectors {
  std::vector<double> e;
  // One label per basis direction; a value that is not positive marks a removed one.
  // order_complement sorts the columns and e but not these, so afterwards labels[k] no longer
  // belongs to column k.
  std::vector<std::int32_t> labels;
};
// With orthonormal columns in t, the matrix 1 - T T^T has eigenvalue 0 on the nocc occupied
// directions and 1 on their complement, which is what order_complement relies on to tell them
// apart.
ComplementEigenvectors complement_eigenvectors(JobState& job, std::span<const double> t, MatrixView A) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  SGEMM("n", "t", nbf, nbf, nocc, -1.0, t.data(), nbf, t.data(), nbf, 0.0, A.data(), leading(A));
  for (int i = 0; i < nbf; ++i) A(to_size(i), to_size(i)) += 1.0;
  const auto types =
      std::span<const std::int32_t>(job.orbital_symmetry_tables.isosy.values).first(to_size(nbf));
  ComplementEigenvectors result;
  // The labels must exist before ZDIABLK, which takes them as its block assignment.
  result.labels = SMALLE(
      job.keycut_settings[KeycutSetting::small_eigenvalue], types,
      std::span<const double>(job.orthogonalisation_state.overlap_eigenvalues.values).first(to_size(nbf)),
      job.print_levels[PrintLevel::small_eigenvalues]);
  result.e.assign(to_size(nbf), 0.0);
  ZDIABLK(1, 0, A, result.e, result.labels, eigen_solver_options(job));
  if (job.print_levels[PrintLevel::virtual_orbitals] > 1) {
    print_integers(" Isosy ", types);
    print_integers(" Indx ", result.labels);
    out().list(" eigenvalues of 1 - (X*S*D*S*X)");
    out().format("(9F8.5)", result.e);
  }
  return result;
}

// Puts the occupied directions (e near 0) first, then the virtual ones grouped by type, the removed
// ones last; a virtual eigenvalue below 0.999 ends the run.
void order_complement(const JobState& job, ComplementEigenvectors& v, MatrixView A) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  const int g = job.point_group_tables.nsytyp;
  std::vector<double> key(to_size(nbf));
  for (int i = 0; i < nbf; ++i) {
    const int l = v.labels[to_size(i)];
    // The product of label and eigenvalue gives both orderings in one key. An occupied direction
    // has e near 0 and so a key near 0 whatever its label, while a virtual one has e near 1 and a
    // key near its label: for l = 3, e = 1e-9 gives 3e-9 and e = 1 gives 3. Removed directions get
    // 4g + 4, for example 20 with g = 4, to place them behind the types.
    key[to_size(i)] = l > 0 ? l * v.e[to_size(i)] : 4.0 * g + 4.0;
  }
  const std::vector<int> order = INDEXX(key);
  SORTMATJ(0, order, A);
  SORTVEC(0, order, v.e);
  // Slot nocc is the first one after the occupied directions. If more than nocc eigenvalues were
  // near 0, the surplus one would land here, meaning that the occupied orbitals do not span nocc
  // independent directions. The test on nocc keeps the index in range when there are no virtuals.
  if (nocc < nbf && v.e[to_size(nocc)] < widened(0.999f)) {
    GIVEUP();
    out().list(" Error : found too small eigenvalue ");
    out().list(" while forming virtual orbitals ");
    out().format("(9F8.5)", v.e);
    SPLAT();
  }
}

}  // namespace

void ZGETVIRT(JobState& job) {
  TimePair timer = TIME1();
  const std::int64_t nbf = job.sizes.nbf;
  // The two work arrays serve both as nbf x nocc matrices and as strip buffers of mtrip columns,
  // so they are sized for the larger of the two.
  const std::int64_t nw = std::max(job.strips.mtrip, job.orbital_counts.occupied);
  WorkArray<double> a("tempgvir", nbf * nbf);
  WorkArray<double> b("tmpgvirt", nw * nbf);
  WorkArray<double> w("wk1lgvir", nw * nbf);
  GETVIRT(job, static_cast<int>(nw), MatrixView(a.data(), to_size(nbf), to_size(nbf)), b.span(), w.span());
  TIME2(timer, "getvirt   ");
}

// Rewrites label 6 with the occupied columns unchanged and new virtual columns behind them, and
// sets the types of all orbitals after nocc. A must be nbf x nbf; it holds in turn the overlap,
// X^T, the projector, its eigenvectors and the final orbitals, so each result is stored or used up
// before the next read.
void GETVIRT(JobState& job, int /*nw*/, MatrixView A, std::span<double> B, std::span<double> W) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied, ntot = job.orbital_counts.total;
  const int level = job.print_levels[PrintLevel::virtual_orbitals];
  if (level > 1) out().list(" GETVIRT ");
  const std::size_t occupied_size = to_size(nbf) * to_size(nocc);
  if (B.size() < occupied_size || W.size() < occupied_size)
    fatal(" work arrays too small for the virtual orbitals ", B.size(), W.size(), occupied_size);

  // T = X^T S C_occ, the occupied orbitals in the orthogonal basis, into B.
  read_matrix(job, strip::orbitals, nocc, MatrixView(B.data(), to_size(nbf), to_size(nocc)));
  read_matrix(job, strip::overlap, nbf, A);
  SGEMM("n", "n", nbf, nocc, nbf, 1.0, A.data(), leading(A), B.data(), nbf, 0.0, W.data(), nbf);
  read_matrix(job, strip::orthogonal_basis_transpose, nbf, A);
  SGEMM("n", "n", nbf, nocc, nbf, 1.0, A.data(), leading(A), W.data(), nbf, 0.0, B.data(), nbf);
  std::copy_n(B.data(), occupied_size, A.data());
  // A still holds X^T beyond column nocc, so just the first nocc columns written here are T.
  write_matrix(job, strip::orthogonal_orbitals, nbf, A);

  // The projector onto the complement of the occupied space, its eigenvectors in order.
  ComplementEigenvectors complement = complement_eigenvectors(job, B.first(occupied_size), A);
  order_complement(job, complement, A);

  write_matrix(job, rotation_label, nbf, A);
  // The types are derived from the sorted eigenvectors, so this has to follow order_complement.
  // Types of the occupied orbitals are left alone.
  GETMOSY(job, nocc + 1, ntot, A);
  // The marker is negative, so the label rules of H0DIAG and DIAGVIRT pass it on unchanged instead
  // of merging these columns with a virtual block.
  for (int k = ntot + 1; k <= nbf; ++k) job.orbital_symmetry_tables.imosy(to_size(k)) = beyond_orbitals;
  if (level > 1)
    print_integers(" Virtual : MO -> Symmetry type",
                   std::span<const std::int32_t>(job.orbital_symmetry_tables.imosy.values)
                       .subspan(to_size(nocc), to_size(nbf - nocc)));

  // The new orbitals X U (label 10), with the occupied columns put back as they were.
  read_matrix(job, strip::orthogonal_basis, nbf, A);
  // The product goes to label 10 because label 6 must still supply the old occupied orbitals
  // below. T in B is no longer needed, so B can serve as a strip buffer.
  OOCNXN(job, "n", A, rotation_label, scratch_label, B, W);
  read_matrix(job, scratch_label, nbf, A);
  read_matrix(job, strip::orbitals, nocc, MatrixView(W.data(), to_size(nbf), to_size(nocc)));
  // The occupied directions share the eigenvalue 0, so the solver may return them in any mixture;
  // copying the old columns back keeps the individual occupied orbitals.
  std::copy_n(W.data(), occupied_size, A.data());
  write_matrix(job, strip::orbitals, nbf, A);

  // A printed check: C^T S C over the orbitals just stored should be close to the unit matrix.
  if (level > 5) {
    read_matrix(job, strip::overlap, nbf, A);
    transform(job, A, B, W);
    out().list(" Overlap Matrix over Full Space ");
    out().format("(9F8.5)", std::span<const double>(A.data(), to_size(nbf) * to_size(nbf)));
  }
}

void ZH0DIAG(JobState& job) {
  TimePair timer = TIME1();
  const std::int64_t nbf = job.sizes.nbf;
  WorkArray<double> a("tempgvir", nbf * nbf);
  StripWork work(job, job.strips.mtrip);
  H0DIAG(job, MatrixView(a.data(), to_size(nbf), to_size(nbf)), work.first.span(), work.second.span());
  TIME2(timer, " h0virt   ");
}

// Diagonalises the core Hamiltonian within the core and within the virtual orbitals, type by type.
// Label 6 and the order of the virtual types change, but the eigenvalues are printed at most, not
// stored in the job.
void H0DIAG(JobState& job, MatrixView A, std::span<double> W1, std::span<double> W2) {
  const int nbf = job.sizes.nbf, ncore = job.orbital_counts.core, nocc = job.orbital_counts.occupied;
  const bool print = job.print_levels[PrintLevel::virtual_orbitals] > 1;
  if (print) out().list(" H0DIAG ");
  read_matrix(job, strip::core_hamiltonian, nbf, A);
  transform(job, A, W1, W2);
  // Core and virtual orbitals of one type are separate blocks; open and pair orbitals stay alone.
  std::vector<std::int32_t> labels(to_size(nbf));
  for (int i = 1; i <= nbf; ++i) {
    const int t = job.orbital_symmetry_tables.imosy(to_size(i));
    // The offset 2000 separates the spaces: type 3 becomes 3 for a core orbital, -2003 for an open
    // or pair orbital and 2003 for a virtual one.
    labels[to_size(i - 1)] = i <= ncore ? t : i <= nocc ? -2000 - t : t >= 0 ? t + 2000 : t;
  }
  if (print) {
    print_integers(
        " Isosy ",
        std::span<const std::int32_t>(job.orbital_symmetry_tables.isosy.values).first(to_size(nbf)));
    print_integers(" Imosy ", orbital_types(job));
    print_integers(" Indx ", labels);
  }
  write_matrix(job, rotation_label, nbf, A);
  std::vector<double> e(to_size(nbf));
  ZDIABLK(1, 0, A, e, labels, eigen_solver_options(job));
  if (print) {
    out().list(" eigenvalues of T*H0*T ");
    out().format("(8F9.3)", e);
  }
  sort_virtuals(job, A, e, print);
  back_transform(job, A, W1, W2);
}

void ZNERGV(JobState& job, int iprint) {
  const std::int64_t nbf = job.sizes.nbf;
  const auto n = to_size(job.sizes.nbf);
  WorkArray<double> a("amatnerg", nbf * nbf);
  {
    // The inner block releases this nbf x nbf array before the strip buffers are allocated.
    WorkArray<double> w("tmpnerg ", nbf * nbf);
    std::vector<int> shells;
    for (int k = 1; k <= hamiltonian_count(job); ++k) shells.push_back(shell_of_hamiltonian(job, k));
    GETFOCK(job, 0, shells, MatrixView(a.data(), n, n), MatrixView(w.data(), n, n));
  }
  // Stored before DIAGVIRT, which overwrites A with the transformed matrix. When no virtual
  // orbitals are kept, this is the routine's whole result.
  write_matrix(job, strip::ao_fock, job.sizes.nbf, MatrixView(a.data(), n, n));
  if (job.orbital_counts.occupied != job.orbital_counts.kept_orbitals) {
    StripWork work(job, job.strips.mtrip);
    DIAGVIRT(job, iprint, MatrixView(a.data(), n, n), work.first.span(), work.second.span());
  }
}

void DIAGVIRT(JobState& job, int iprint, MatrixView A, std::span<double> W1, std::span<double> W2) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied, nmo = job.orbital_counts.kept_orbitals;
  transform(job, A, W1, W2);
  // Every occupied orbital a block of its own: only the virtual orbitals rotate.
  std::vector<std::int32_t> labels(to_size(nbf));
  for (int i = 1; i <= nbf; ++i) {
    const int t = job.orbital_symmetry_tables.imosy(to_size(i));
    // Occupied labels run from 1 to nocc and virtual ones start at nocc + 1, so they cannot
    // collide: with nocc = 5, type 0 gives 6 and type 2 gives 8.
    labels[to_size(i - 1)] = i <= nocc ? i : t >= 0 ? t + nocc + 1 : t;
  }
  std::vector<double> e(to_size(nbf));
  ZDIABLK(1, 0, A, e, labels, eigen_solver_options(job));
  if (iprint > 1) {
    print_integers(" Imosy ", orbital_types(job));
    print_integers(" Indx ", labels);
    out().list(" Eigenvalue of T*Fock*T ");
    out().format("(8F9.3)", e);
  }
  sort_virtuals(job, A, e, iprint > 1);
  back_transform(job, A, W1, W2);
  // Read after sort_virtuals, so each energy matches its column in label 6. Energies of the
  // occupied orbitals are not touched.
  for (int i = nocc + 1; i <= nmo; ++i) job.orbital_energies.values(to_size(i)) = e[to_size(i - 1)];
}

}  // namespace torvex
