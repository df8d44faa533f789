/*
 * Improves the orbitals of an open-shell or GVB wavefunction by one step and, separately, solves
 * for the coefficients of its electron pairs. HAMCONV first rotates the occupied orbitals among
 * the shells, then mixes the orbitals of each Hamiltonian that has some with the virtual ones.
 * ZCICOEF leaves the orbitals alone and changes the pair coefficients and shell occupations. The
 * orbital steps communicate through label 6: each reads the current matrix and writes the whole of
 * it back, so a later step, or the next Hamiltonian, starts from the columns just changed.
 */
#include "scf/gvb_steps.hpp"

#include <algorithm>
#include <cmath>

#include "molecule/densities.hpp"
#include "numerics/blas.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "numerics/single_precision.hpp"
#include "numerics/sorting.hpp"
#include "print/matrix_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "runtime/work_array.hpp"
#include "scf/open_shell_setup.hpp"
#include "scf/orbital_rotations.hpp"
#include "scf/wavefunction_summary.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

// Both labels are overwritten for each Hamiltonian that the virtual mixing treats, so nothing
// stored there survives it.
constexpr int rotation_label = 9, selection_label = 10;

// The columns of a must follow each other without gaps, because the data are passed as one run of
// nbf * ncol numbers.
void read_matrix(const JobState& job, int label, int ncol, MatrixView a) {
  RDSTRIP(job, job.sizes.nbf, ncol, label, 0, {a.data(), to_size(job.sizes.nbf) * to_size(ncol)});
}
// The same layout is needed here: a view with fewer than nbf rows would have its later columns
// taken from the wrong places.
void write_matrix(JobState& job, int label, int ncol, ConstMatrixView a) {
  int rows = job.sizes.nbf;
  WRSTRIP(job, rows, ncol, label, 0, {a.data(), to_size(job.sizes.nbf) * to_size(ncol)});
}

// Element 0 belongs to Hamiltonian 1: the vector is 0-based, the Hamiltonian numbers are not.
std::vector<int> hamiltonian_shells(const JobState& job) {
  std::vector<int> shells;
  for (int k = 1; k <= hamiltonian_count(job); ++k) shells.push_back(shell_of_hamiltonian(job, k));
  return shells;
}

/// F(0..n-1, 0..n-1) = T^T F T over the first n columns of T (nbf rows).
void reduce(MatrixView F, ConstMatrixView T, int n) {
  const int nbf = static_cast<int>(T.rows());
  std::vector<double> ft(to_size(nbf) * to_size(n));
  // F T needs an array of its own, since F is an input of this product and the target of the next.
  // Afterwards only the leading n x n corner of F is the reduced matrix.
  SGEMM("n", "n", nbf, n, nbf, 1.0, F.data(), leading(F), T.data(), leading(T), 0.0, ft.data(), nbf);
  SGEMM("t", "n", n, n, nbf, 1.0, T.data(), leading(T), ft.data(), nbf, 0.0, F.data(), leading(F));
}

/// Makes the diagonal element of every eigenvector column non-negative.
void positive_diagonal(MatrixView U) {
  // The sign of an eigenvector is arbitrary; a positive diagonal keeps a rotated orbital in phase
  // with the one it came from.
  for (std::size_t k = 0; k < U.columns(); ++k)
    if (U(k, k) < 0) SSCAL(static_cast<int>(U.rows()), -1.0, U.column(k).data(), 1);
}

/// The orbitals that Hamiltonian j may mix: its own and the virtual ones with a symmetry type.
struct Selection {
  std::vector<std::int32_t> labels;  // the symmetry type of each selected orbital
  std::vector<int> orbitals;         // 1-based orbital numbers
  /// indx as the selection leaves it (nbf entries): the selected types first, then what the
  /// compaction did not overwrite (-100 - type for another Hamiltonian's orbital).
  std::vector<std::int32_t> compacted;
};
// The list is ascending. Occupied orbitals are numbered before virtual ones, so the m orbitals of
// Hamiltonian j take the first m places, and VIRTMIX and ROTINFO tell occupied from virtual rows
// by that position alone.
Selection select_orbitals(const JobState& job, int j) {
  const int nbf = job.sizes.nbf;
  std::vector<std::int32_t> indx(to_size(nbf));
  for (int i = 1; i <= nbf; ++i) {
    int t = job.orbital_symmetry_tables.imosy(to_size(i));
    const int h = hamiltonian_of_orbital(job, i);
    // The offset makes the type negative but keeps it readable in the print: type 3 becomes -103
    // and fails the test for >= 0 below. An orbital with Hamiltonian 0 keeps its type.
    if (h != 0 && h != j && t > 0) t = -100 - t;
    indx[to_size(i - 1)] = t;
  }
  Selection s;
  s.compacted = indx;
  for (int i = 1; i <= nbf; ++i)
    if (indx[to_size(i - 1)] >= 0) {
      s.compacted[s.orbitals.size()] = indx[to_size(i - 1)];
      s.orbitals.push_back(i);
      s.labels.push_back(indx[to_size(i - 1)]);
    }
  return s;
}

std::vector<std::int32_t> orbital_numbers(const Selection& selection) {
  return {selection.orbitals.begin(), selection.orbitals.end()};
}

/// The damped step: the orbitals that keep most of the former ones of Hamiltonian j, from the
/// eigenvectors of M = U diag(w) U^T + (1 - fac)/fac diag(w) on the former orbitals.
void damp(const JobState& job, int m, double fac, MatrixView U, MatrixView M,
          std::span<const std::int32_t> labels) {
  const int nsm = static_cast<int>(U.rows());
  std::vector<double> w(to_size(nsm));
  // The weights fall slowly, from 0.0995 for i = 1 to 0.0990 for i = 2. Equal weights would leave
  // the m directions degenerate and their eigenvectors arbitrary mixtures.
  for (int i = 1; i <= m; ++i) w[to_size(i - 1)] = 1.0 / std::sqrt(100.0 + i);
  for (int k = 0; k < nsm; ++k)
    for (int i = 0; i < nsm; ++i) {
      double s = 0;
      for (int l = 0; l < m; ++l) s += U(to_size(i), to_size(l)) * U(to_size(k), to_size(l)) * w[to_size(l)];
      // The minus sign gives the m directions to be kept the lowest eigenvalues, ahead of those
      // without weight.
      M(to_size(i), to_size(k)) = -s;
    }
  // The former orbitals are unit vectors in this basis, so they add to the diagonal only. At fac =
  // 0.5 old and new count equally, and a single orbital ends at half its angle; for small angles
  // the result is about fac times the full rotation. fac must be above 0.
  for (int i = 0; i < m; ++i) M(to_size(i), to_size(i)) -= (1.0 - fac) * w[to_size(i)] / fac;
  // The weights are no longer needed: w is passed to receive the eigenvalues, and M comes back as
  // the eigenvectors.
  ZDIABLK(1, 0, M, w, labels, eigen_solver_options(job));
  if (job.print_levels[PrintLevel::diis] > 2) {
    out().list(" Eigenvalue of Averaging U_virt ");
    out().format("(6F12.6)", w);
  }
  positive_diagonal(M);
  // All nsm columns are replaced, not just the first m, so that the virtual orbitals stay
  // orthogonal to the damped ones.
  for (int k = 0; k < nsm; ++k)
    for (int i = 0; i < nsm; ++i) U(to_size(i), to_size(k)) = M(to_size(i), to_size(k));
}

}  // namespace

void HAMCONV(JobState& job, ScfRun& scf, GvbRun& run, int iter, int kstep) {
  TimePair timer = TIME1();
  // The reset stands here and not in the loop over Hamiltonians, because the error is the maximum
  // over all of them.
  if (kstep == 0) scf.iteration.current_error = 0.0;
  const OrbitalCounts& c = job.orbital_counts;
  if (c.occupied != c.core && kstep >= 0 && job.gvb_shell_tables.nshells > 1 && c.occupied > 1)
    ZOCCMIX(job, scf, run, iter);
  // Must follow the occupied mixing, whose rotated orbitals it reads back from label 6.
  ZVIRTMIX(job, scf, run, iter, kstep);
  TIME2(timer, "hamconv   ");
}

void ZOCCMIX(JobState& job, ScfRun& scf, GvbRun& run, int iter) {
  const std::int64_t nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  WorkArray<double> u("rotoccmi", nocc * nocc);
  WorkArray<double> w("wnxnoccm", nbf * nbf);
  // The strip-by-strip transforms of the package take two nbf x nocc arrays; here one serves.
  WorkArray<double> w1("wnxo1occ", nocc * nbf);
  WorkArray<double> w2("wnxo2occ", nocc * nbf);
  const auto n = to_size(static_cast<int>(nbf)), m = to_size(static_cast<int>(nocc));
  OCCMIX(job, scf, run, iter, MatrixView(u.data(), m, m), MatrixView(w.data(), n, n),
         MatrixView(w1.data(), n, m));
}

// U changes its meaning in place: rotation angles after ROTALL and ROTDNM, a rotation matrix after
// EXPMTX. The exponential of antisymmetric angles is orthogonal, so TRNUP keeps the orbitals
// orthonormal; the angles used directly would do so only to first order.
void OCCMIX(JobState& job, ScfRun& scf, GvbRun& run, int iter, MatrixView U, MatrixView W, MatrixView V) {
  ROTALL(job, run, U, W);
  ROTDNM(job, scf.iteration, iter, U);
  EXPMTX(U);
  TRNUP(job, U, W, V);
}

void TRNUP(JobState& job, ConstMatrixView U, MatrixView W, MatrixView V) {
  const int nbf = job.sizes.nbf, nocc = static_cast<int>(U.rows());
  if (job.print_levels[PrintLevel::diis] > 3) OUTMAT2(job, " Exp(Rot) ", U);
  read_matrix(job, strip::orbitals, nbf, W);
  // V holds a copy of the occupied columns because the product is written over them in W. The
  // virtual columns of W stay as read, so the full matrix can be written back.
  for (int k = 0; k < nocc; ++k) SCOPY(nbf, W.column(to_size(k)).data(), 1, V.column(to_size(k)).data(), 1);
  SGEMM("n", "n", nbf, nocc, nocc, 1.0, V.data(), leading(V), U.data(), leading(U), 0.0, W.data(),
        leading(W));
  write_matrix(job, strip::orbitals, nbf, W);
}

void ZVIRTMIX(JobState& job, ScfRun& scf, GvbRun& run, int iter, int kstep) {
  const std::int64_t nbf = job.sizes.nbf;
  if (nbf < job.strips.mtrip) fatal(" Can't have mtrip > nfb ", job.strips.mtrip, job.sizes.nbf);
  WorkArray<double> t("transvir", nbf * nbf);
  WorkArray<double> f("fockvirt", nbf * nbf);
  WorkArray<double> w("workspac", nbf * job.strips.mtrip);
  const auto n = to_size(static_cast<int>(nbf));
  VIRTMIX(job, scf, run, iter, kstep, MatrixView(t.data(), n, n), MatrixView(f.data(), n, n));
}

namespace {

// C_s: the selected orbitals of label 6 in the first nsm columns of T, the rest zero; also under
// the selection label.
void gather_selected(JobState& job, const Selection& selection, int nsm, MatrixView T) {
  const int nbf = job.sizes.nbf;
  read_matrix(job, strip::orbitals, nbf, T);
  for (int k = 1; k <= nsm; ++k) {
    const int from = selection.orbitals[to_size(k - 1)];
    // Since the list is ascending, from >= k, and a copy to the left never destroys a column still
    // to be moved. With orbitals 1, 4 and 5 selected, columns 4 and 5 go to places 2 and 3.
    if (from != k) SCOPY(nbf, T.column(to_size(from - 1)).data(), 1, T.column(to_size(k - 1)).data(), 1);
  }
  // Clears what remains of the full orbital matrix, including the second copies of columns moved
  // to the left.
  for (int k = nsm; k < nbf; ++k) std::fill_n(T.column(to_size(k)).data(), nbf, 0.0);
  write_matrix(job, selection_label, nbf, T);
  if (job.print_levels[PrintLevel::diis] > 4)
    OUTMAT2(job, "Sml_trn   ", T.block(0, 0, to_size(nbf), to_size(nsm)));
}

// The weight of each of the first m rotated orbitals U on the virtual rows m .. nsm - 1.
void print_virtual_overlaps(ConstMatrixView U, int m, int nsm) {
  std::vector<double> w;
  w.reserve(to_size(m));
  // The rotated columns have unit norm, so each value lies between 0, an orbital still wholly
  // within the former occupied ones, and 1.
  for (int i = 0; i < m; ++i) {
    double s = 0;
    for (int k = m; k < nsm; ++k) s += U(to_size(k), to_size(i)) * U(to_size(k), to_size(i));
    w.push_back(s);
  }
  out().list(" Overlap with previous virtuals");
  out().format("(6F12.6)", w);
}

// The new orbitals C_s U (U in F) go back into the selected columns of label 6; S is scratch.
void scatter_rotated(JobState& job, const Selection& selection, int nsm, MatrixView T, MatrixView F,
                     MatrixView S) {
  const int nbf = job.sizes.nbf;
  write_matrix(job, rotation_label, nsm, F.block(0, 0, to_size(nbf), to_size(nsm)));
  // T must still hold the compacted orbitals of gather_selected at this point; it is reused for
  // the full matrix only afterwards.
  SGEMM("n", "n", nbf, nsm, nsm, 1.0, T.data(), leading(T), F.data(), leading(F), 0.0, S.data(), leading(S));
  write_matrix(job, selection_label, nsm, S);
  MatrixView fresh = S.block(0, 0, to_size(nbf), to_size(nsm));
  if (job.int_options[IntOption::eigenvector_sign] < 0) {
    SGNEVEC(fresh);
  } else {
    SGN2EVEC(fresh);
  }
  // Read afresh because T was compacted: writing T as it stood would lose the orbitals of the
  // other Hamiltonians.
  read_matrix(job, strip::orbitals, nbf, T);
  for (int k = 1; k <= nsm; ++k) {
    // Undoes the compaction: place k returns to its orbital number, and columns outside the
    // selection keep their values.
    const int to = selection.orbitals[to_size(k - 1)];
    if (job.print_levels[PrintLevel::diis] > 1) out().list(" ibig ", k, to);
    SCOPY(nbf, fresh.column(to_size(k - 1)).data(), 1, T.column(to_size(to - 1)).data(), 1);
  }
  write_matrix(job, strip::orbitals, nbf, T);
}

/// A Hamiltonian's selection holds more orbitals than its own and the virtual ones: fatal.
[[noreturn]] void selection_too_large(const Selection& selection, int j, int nsma, int nsm) {
  GIVEUP();
  out().list(" virtmix: orbital mapping corrupted");
  out().list(" jham,nsma,nsm ", j, nsma, nsm);
  out().list(" indx ");
  out().format("(15I5)", selection.compacted);
  out().list(" ifew2all ");
  out().format("(15I5)", orbital_numbers(selection));
  SPLAT();
}

/// The damping of a Hamiltonian's rotation: its largest angle `theta` held to the job's largest,
/// and halved while DIIS holds; the first step of an iteration keeps `theta` as the error.
double rotation_factor(const JobState& job, IterationWords& words, double theta, int kstep) {
  const double xmax = largest_rotation(job);
  double fac = words.diis_hold > 0 ? 0.5 : 1.0;
  // With xmax = 0.2 and theta = 0.8 the factor is 0.25. This ratio replaces the 0.5 of a DIIS hold
  // and is not multiplied with it.
  if (theta > xmax) fac = xmax / theta;
  // Uses theta before damping, so the error tells how far the orbitals are from convergence, not
  // how far they were allowed to move.
  if (kstep == 0) words.current_error = std::max(words.current_error, theta);
  if (job.print_levels[PrintLevel::diis] > 2) {
    out().list(" rotamax rotmax xmax fac ");
    out().format("(6F12.6)", xmax, theta, words.current_error, fac);
  }
  return fac;
}

}  // namespace

void VIRTMIX(JobState& job, ScfRun& scf, GvbRun& run, int iter, int kstep, MatrixView T, MatrixView F) {
  IterationWords& words = scf.iteration;
  const int nbf = job.sizes.nbf, nham = hamiltonian_count(job), nvirt = job.orbital_counts.virtual_count;
  const std::vector<int> shells = hamiltonian_shells(job);
  std::vector<double> e(to_size(nbf)), scratch(to_size(nbf) * to_size(nbf));
  MatrixView S(scratch.data(), to_size(nbf), to_size(nbf));
  // The Hamiltonians share the virtual orbitals. Each one writes its result to label 6 before the
  // next gathers its selection, so the order of the loop affects the orbitals that come out.
  for (int j = 1; j <= nham; ++j) {
    const int m = job.gvb_shell_tables.hamiltonian_orbital_count(to_size(j));
    if (m == 0) continue;
    // An upper bound: nsm is smaller when some virtual orbitals have a negative type and are left
    // out.
    const int nsma = nvirt + m;
    Selection selection = select_orbitals(job, j);
    int nsm = static_cast<int>(selection.orbitals.size());
    if (job.print_levels[PrintLevel::diis] > 2) {
      out().list(" jham,nsma,nsm ", j, nsma, nsm);
      out().list(" indx for ham ", j);
      out().format("(15I5)", selection.compacted);
      out().list(" ifew2all for ham ", j);
      out().format("(15I5)", orbital_numbers(selection));
    }
    if (nsm > nsma) selection_too_large(selection, j, nsma, nsm);
    if (kstep == -1) {
      // Without virtual orbitals ROTINFO finds no pairs and theta is 0. A Hamiltonian with one
      // orbital then has nothing to mix and is skipped.
      nsm = m;
      if (m == 1) continue;
    }
    const std::span<const std::int32_t> labels =
        std::span<const std::int32_t>(selection.labels).first(to_size(nsm));

    gather_selected(job, selection, nsm, T);

    GETFOCK(job, j, shells, F, S);
    // Turns the AO operator into the basis of the selected orbitals. From here on only the nsm x
    // nsm corner, seen through Fs, matters.
    reduce(F, T, nsm);
    MatrixView Fs = F.block(0, 0, to_size(nsm), to_size(nsm));
    // Must come before the level shift, which would hide the true gaps: a coupling of 0.03 over a
    // gap of 0.3 is a rotation of 0.1, but with a shift of 0.5 it would look like 0.0375.
    const VirtualRotation rotation = ROTINFO(job, iter, m, Fs);
    const double theta = rotation.largest;

    const double fac = rotation_factor(job, words, theta, kstep);
    // A positive shift widens the gap and shortens the step. It touches only the virtual diagonal,
    // so orbitals whose occupied-virtual couplings are zero are not mixed by it.
    for (int k = m; k < nsm; ++k)
      Fs(to_size(k), to_size(k)) += words.extra_shift + job.scf_iteration_state.level_shift;
    if (job.print_levels[PrintLevel::ao_fock] > 1) OUTMAT2(job, "F_virtmix ", Fs);

    // Fs is a view into F, so the eigenvectors replace the operator there and scatter_rotated
    // later takes F as U. The labels keep different symmetry types apart.
    ZDIABLK(1, 0, Fs, std::span<double>(e).first(to_size(nsm)), labels, eigen_solver_options(job));
    if (nham == 1 && m > 0) {
      // The array grows but never shrinks; new entries start at 0. The values copied are those of
      // the undamped solution.
      run.core_diagonal.resize(std::max(run.core_diagonal.size(), to_size(nbf)), 0.0);
      std::copy_n(e.begin(), m, run.core_diagonal.begin());
    }
    if (job.print_levels[PrintLevel::orbital_energies] > 1) {
      out().list(" Eigenvalue of F_occ,virt ", j, nsm);
      out().format("(6F12.6)", std::span<const double>(e).first(to_size(nsm)));
    }
    if (job.print_levels[PrintLevel::diis] > 4) OUTMAT2(job, "U_virtmix ", Fs);
    positive_diagonal(Fs);
    if (job.print_levels[PrintLevel::diis] > 2) print_virtual_overlaps(Fs, m, nsm);
    // S is free again after GETFOCK; it holds the damping matrix here and the orbital product in
    // scatter_rotated.
    if (fac < 1.0) damp(job, m, fac, Fs, S.block(0, 0, to_size(nsm), to_size(nsm)), labels);
    if (job.print_levels[PrintLevel::diis] > 4) OUTMAT2(job, "U_virtmix ", Fs);

    scatter_rotated(job, selection, nsm, T, F, S);
  }
}

VirtualRotation ROTINFO(const JobState& job, int /*iter*/, int m, MatrixView F) {
  const int n = static_cast<int>(F.rows());
  VirtualRotation result;
  result.per_orbital.assign(to_size(n), 0.0);
  std::vector<double>& r = result.per_orbital;
  double gmax = 0, dmin = 1.0e6;
  int nneg = 0;
  const double replacement = widened(0.04f);
  for (int a = m; a < n; ++a)
    for (int i = 0; i < m; ++i) {
      // A reference, so that the replacement below changes the matrix VIRTMIX diagonalises; gmax
      // still records the original element.
      double& g = F(to_size(i), to_size(a));
      gmax = std::max(gmax, std::abs(g));
      const double d = F(to_size(a), to_size(a)) - F(to_size(i), to_size(i));
      dmin = std::min(dmin, d);
      if (d > 0) {
        // First-order estimate of the squared angle. With g = 0.03 and d = 0.3 the pair adds 0.01
        // to both orbitals; two such partners give r = 0.02, a rotation of about 0.141.
        const double q = (g / d) * (g / d);
        r[to_size(i)] += q;
        r[to_size(a)] += q;
      } else {
        // A pair with d <= 0 has no usable quotient: it is counted and adds nothing to r.
        ++nneg;
        // Only the upper element, the one the eigen-solver reads, is replaced.
        g = g >= 0 ? replacement : -replacement;
      }
    }
  int kmax = 1;
  double total = 0;
  // Among equal values the lowest orbital number wins. The total contains every pair twice, once
  // for each partner.
  for (int k = 0; k < n; ++k) {
    if (r[to_size(k)] > r[to_size(kmax - 1)]) kmax = k + 1;
    total += r[to_size(k)];
  }
  // The guard is for an empty matrix, where r has no first element.
  result.largest = n > 0 ? std::sqrt(r[to_size(kmax - 1)]) : 0.0;
  if (job.print_levels[PrintLevel::diis] > 1) {
    out().format("(A, 10I5)", " Occ-Virt: No of denominator <0. ", nneg);
    out().format("(A, F12.6)", " Occ-Virt: Minimum denominator   ", dmin);
    out().format("(A, F12.6)", " Occ-Virt: Maximum gradient      ", gmax);
    out().format("(A, I5, F12.6)", " Occ-Virt: Maximum rotation ", kmax, result.largest);
    out().format("(A, F12.6)", " Occ-Virt: Total   rotation      ", std::sqrt(total));
  }
  if (job.print_levels[PrintLevel::diis] > 2) {
    out().list(" Rotation for each orbital");
    out().format("(6F12.6)", r);
  }
  if (job.print_levels[PrintLevel::diis] > 4) OUTMAT2(job, "F_virtmix ", F);
  return result;
}

void ZCICOEF(JobState& job, GvbRun& run) {
  TimePair timer = TIME1();
  const std::int64_t nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied, ngvb = job.orbital_counts.gvb;
  const std::int64_t nham = hamiltonian_count(job);
  {
    // The inner scope ends the life of the work arrays before the timer is stopped.
    WorkArray<double> square("wnxncico", nbf * nbf);
    WorkArray<double> products("wnxgcico", ngvb * nbf);
    WorkArray<double> occupied("evslcico", nocc * nbf);
    WorkArray<double> coulomb("jmo cico", ngvb * nham);
    WorkArray<double> exchange("kmo cico", ngvb * nham);
    auto view = [](WorkArray<double>& a, std::int64_t rows, std::int64_t columns) {
      return MatrixView(a.data(), to_size(static_cast<int>(rows)), to_size(static_cast<int>(columns)));
    };
    CICOEF(job, run,
           {view(square, nbf, nbf), view(products, nbf, ngvb), view(occupied, nbf, nocc),
            view(coulomb, ngvb, nham), view(exchange, ngvb, nham)});
  }
  TIME2(timer, "cicoef    ");
}

namespace {

// The diagonal elements of H0 (into run.pair_core_diagonal), J_k and K_k (into the work's
// coulomb and exchange columns k) in the GVB orbitals.
void pair_diagonals(JobState& job, GvbRun& run, const PairCiWork& work) {
  const int nocc = job.orbital_counts.occupied, ngvb = job.orbital_counts.gvb;
  // The GVB orbitals follow the core and open ones, so noff is also the 0-based column of the
  // first of them.
  const int noff = job.orbital_counts.core + job.orbital_counts.open_shell;
  read_matrix(job, strip::orbitals, nocc, work.occupied);
  const ConstMatrixView Cg = work.occupied.block(0, to_size(noff), work.occupied.rows(), to_size(ngvb));
  run.pair_core_diagonal.assign(to_size(ngvb), 0.0);
  DIANERG(job, strip::core_hamiltonian, run.pair_core_diagonal, work.square, work.products, Cg);
  const int base = job.fock_counts.jk_label_base;
  for (int k = 1; k <= hamiltonian_count(job); ++k) {
    // J and K alternate in the labels: Hamiltonian 1 has base + 1 and base + 2, Hamiltonian 2 has
    // base + 3 and base + 4.
    DIANERG(job, base + 2 * k - 1, work.coulomb.column(to_size(k - 1)), work.square, work.products, Cg);
    DIANERG(job, base + 2 * k, work.exchange.column(to_size(k - 1)), work.square, work.products, Cg);
  }
}

// The closing reports of CICOEF: the iteration count and the pairs left unmixed.
void report_pair_coefficients(JobState& job, GvbRun& run, int count, int nmax) {
  // A count of nmax + 1 marks a loop that ran out of passes. The single pass of a one-pair job is
  // exempt, as it has no second energy to compare with.
  if (count == nmax + 1 && nmax > 1)
    out().list(" warning: GVB ci coefficients failed to converge in ", nmax, " iterations");
  if (count > 10)
    out().list(" warning: GVB ci coefficients", " required more than 10 iterations to converge");
  if (job.print_levels[PrintLevel::open_shell] > 1) out().list(" Number of gvb coef iter in Cicoef", count);
  // The passes change only the shell occupations; the orbital occupations are brought in line
  // once, here.
  for (int i = 1; i <= job.orbital_counts.occupied; ++i)
    job.orbital_occupations.occupations(to_size(i)) = job.shell_coupling.f(to_size(shell_of_orbital(job, i)));
  for (int p = 1; p <= job.gvb_counts.npairs; ++p) {
    // c1 this close to 1 leaves |c2| below about 0.0014, so the second orbital is practically
    // empty.
    if (std::abs(pair_coefficient(job, p, 1) - 1.0) < widened(1.0e-6f)) {
      out().list(" ");
      out().list("*** WARNING : GVB PAIR HAS LARGE CI COEFF");
      out().list("*** ENERGIES MAY NOT BE CONVERGED !!! ***");
      out().list(" ");
    }
  }
  if (job.print_levels[PrintLevel::open_shell] > 1) PAIROUT(job, run);
}

}  // namespace

void CICOEF(JobState& job, GvbRun& run, const PairCiWork& work) {
  const int npair = job.gvb_counts.npairs, nham = hamiltonian_count(job);
  const int noff = job.orbital_counts.core + job.orbital_counts.open_shell;
  ShellCoupling& sc = job.shell_coupling;

  // Diagonal elements of H0, J_k and K_k in the GVB orbitals, computed once for all passes.
  pair_diagonals(job, run, work);
  // i counts the GVB orbitals from 1, not all occupied ones, which is why noff is subtracted from
  // the pair's orbital numbers below.
  auto J = [&](int i, int k) { return work.coulomb(to_size(i - 1), to_size(k - 1)); };
  auto K = [&](int i, int k) { return work.exchange(to_size(i - 1), to_size(k - 1)); };

  // The field on a single pair does not depend on its own coefficients, so one pass is exact.
  // Several pairs change each other's fields and need repetition.
  const int nmax = npair <= 1 ? 1 : 100;
  double e_old = 0;
  int count = nmax + 1;
  for (int it = 1; it <= nmax; ++it) {
    double e = 0;
    for (int p = 1; p <= npair; ++p) {
      const int o1 = pair_orbital(job, p, 1), o2 = pair_orbital(job, p, 2);
      const int i1 = o1 - noff, i2 = o2 - noff;
      const int h1 = hamiltonian_of_orbital(job, o1), h2 = hamiltonian_of_orbital(job, o2);
      const auto s1 = to_size(shell_of_orbital(job, o1)), s2 = to_size(shell_of_orbital(job, o2));
      // The pair's own field enters here as half the exchange element, and through k12. The loop
      // below skips h1 and h2 so that it is not counted again.
      double h11 = run.pair_core_diagonal[to_size(i1 - 1)] + 0.5 * K(i1, h1);
      double h22 = run.pair_core_diagonal[to_size(i2 - 1)] + 0.5 * K(i2, h2);
      const double k12 = K(i2, h1);
      // The field of every other Hamiltonian, with the occupations as they stand in this pass.
      for (int k = 1; k <= nham; ++k) {
        if (k == h1 || k == h2) continue;
        const double f = sc.f(to_size(shell_of_hamiltonian(job, k)));
        h11 += (2 * J(i1, k) - K(i1, k)) * f;
        h22 += (2 * J(i2, k) - K(i2, k)) * f;
      }
      double c1 = 1.0, c2 = 0.0;
      if (k12 != 0.0) {
        const double xr = (h22 - h11) / k12;
        // t = c2/c1 is the negative root of t^2 - 2 xr t - 1 = 0, the lower state for positive
        // k12. With h22 - h11 = 0.3 and k12 = 0.4, xr = 0.75 and t = 0.75 - 1.25 = -0.5, so c1 =
        // 0.894, c2 = -0.447 and the occupations are 0.8 and 0.2.
        const double t = xr - std::sqrt(xr * xr + 1);
        c1 = 1 / std::sqrt(t * t + 1);
        c2 = t * c1;
      } else if (h22 < h11) {
        // Without exchange the pair does not mix: all of it goes into the lower orbital.
        c1 = 0.0;
        c2 = -1.0;
      }
      pair_coefficient(job, p, 1) = c1;
      pair_coefficient(job, p, 2) = c2;
      // The new occupations count at once: the next pair in the same pass already sees them.
      // AB_CALC follows each change because a and b depend on f.
      sc.f(s1) = c1 * c1;
      sc.f(s2) = c2 * c2;
      AB_CALC(job);
      const double ep = c1 * c1 * h11 + c2 * c2 * h22 + c1 * c2 * k12;
      e += ep;
      // In the example above ep = h11 - 0.1, so the two differences are 0.1 and 0.4 and the
      // lowering is 0.2.
      run.pair_lowering[to_size(p - 1)] = 2 * std::min(h11 - ep, h22 - ep);
    }
    run.pair_energy = e;
    // Since e_old starts at 0, a nonzero energy needs at least two passes to converge; without
    // pairs the first pass ends the loop.
    if (std::abs(e - e_old) <= widened(1.0e-9f)) {
      count = it;
      break;
    }
    e_old = e;
  }
  report_pair_coefficients(job, run, count, nmax);
}

}  // namespace torvex
