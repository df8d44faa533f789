/*
 * Turns the stored Fock matrix of the orthogonal basis into a new set of orbitals for one SCF
 * iteration. EIGSOL conditions the matrix and lets DIIS extrapolate it, then ZEISRS applies the
 * level shift and calls EISRS, which diagonalises, fixes types and signs, and back-transforms. The
 * steps pass matrices to one another through strip labels rather than arguments, each reading what
 * the previous one stored, so their order matters. Eigenvalues and orbital types live in the job
 * and are updated in place.
 */
#include "scf/eigen_step.hpp"

#include <algorithm>
#include <vector>

#include "basis/basis_bookkeeping.hpp"
#include "molecule/stored_matrices.hpp"
#include "numerics/blas.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "numerics/sorting.hpp"
#include "orthogonal_basis/orbital_types.hpp"
#include "print/matrix_print.hpp"
#include "print/orbital_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "scf/density_averaging.hpp"
#include "scf/diis.hpp"
#include "scf/lanczos.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "symmetry/symmetry_checks.hpp"

namespace torvex {
namespace {

// The point-group code of the species-blocked treatment.
constexpr int blocked_symmetry = 8;

// Writes from strip position 0 with nbf rows, so `a` must hold nbf * ncol elements, column after
// column: 2000 values for nbf = 100 and ncol = 20.
void store(JobState& job, int label, int ncol, std::span<const double> a) {
  int rows = job.sizes.nbf, columns = ncol;
  WRSTRIP(job, rows, columns, label, 0, a);
}

// A view into the job, not a copy: a solver given this span writes its eigenvalues straight into
// the job's table.
std::span<double> energies(JobState& job) {
  return std::span(job.orbital_energies.values.values).first(to_size(job.sizes.nbf));
}

// Also a live view, so a printout shows the types as they stand at that moment. The span counts
// from 0 while the table itself is indexed from 1.
std::span<const std::int32_t> orbital_types(const JobState& job, int count) {
  return std::span(job.orbital_symmetry_tables.imosy.values).first(to_size(count));
}

int verbose_level(const JobState& job) {
  return job.print_levels[PrintLevel::eigen_step];
}

void print_orbital_types(const JobState& job, int count, std::string_view heading) {
  out().list(heading);
  out().format("(16I5)", orbital_types(job, count));
}

/// Diagonalisation by symmetry block, the eigenvectors kept grouped by block; the columns are then
/// matched to the orbitals' symmetry types, and the functions left over fill the columns above nmo.
void block_typed_solution(JobState& job, MatrixView U, std::span<std::int32_t> types) {
  const int nbf = job.sizes.nbf, nmo = job.orbital_counts.kept_orbitals;
  const bool verbose = verbose_level(job) > 1;
  if (verbose) out().list("Refine orbitals using zdiablk, type 1");
  ZDIABLK(0, 1, U, energies(job), types, eigen_solver_options(job));
  // Zero is the mark for "already used" in the matching below, so every function must enter it
  // with a nonzero type.
  for (int i = 0; i < nbf; ++i) {
    if (types[to_size(i)] != 0) continue;
    GIVEUP();
    out().list(" EISRS   : SO -> Symmetry type ");
    out().list("  isosy(i)=0 for  i=", i + 1);
    out().format("(16I5)", types);
    SPLAT();
  }
  if (verbose) {
    out().list(" EISRS   : SO -> Symmetry type");
    out().format("(16I5)", types);
    print_orbital_types(job, nmo, " EISRS   : MO -> Symmetry type");
  }
  // map[k]: the first unused function of orbital k's type (any unused one above nmo); -1 when none,
  // which the reordering refuses.
  std::vector<int> map(to_size(nbf), -1);
  // Taking a function zeroes its type so that no later orbital can claim it. With nmo = 2,
  // function types {1, 2, 1} and orbital types {2, 1}, orbital 0 takes function 1, orbital 1 takes
  // function 0 and the leftover function 2 fills the last place: map = {1, 0, 2}. The orbital
  // types are those held before this diagonalisation, since EISRS calls GETMOSY only afterwards.
  for (int k = 0; k < nbf; ++k) {
    for (int i = 0; i < nbf; ++i) {
      const bool fits = k < nmo ? types[to_size(i)] == job.orbital_symmetry_tables.imosy(to_size(k + 1))
                                : types[to_size(i)] != 0;
      if (!fits) continue;
      map[to_size(k)] = i;
      types[to_size(i)] = 0;
      break;
    }
  }
  if (verbose) {
    std::vector<int> printed(map.size());
    std::transform(map.begin(), map.end(), printed.begin(), [](int i) { return i + 1; });
    out().list(" EISRS   : SO -> MO ");
    out().format("(16I5)", printed);
  }
  // Vectors and eigenvalues go through the same map, which keeps each column paired with its
  // energy.
  SORTMATJ(0, map, U);
  SORTVEC(0, map, energies(job));
}

/// Single-vector Lanczos refinement of the previous orbitals; returns the number refined.
int lanczos_solution(JobState& job, MatrixView U, std::span<const std::int32_t> types) {
  const int nbf = job.sizes.nbf, nmo = job.orbital_counts.kept_orbitals;
  // The occupied orbitals plus a chosen number of extra ones, capped at the kept orbitals: 10
  // occupied and 5 extra give 15, or 12 when only 12 are kept. The caller limits its orbital
  // typing to this count.
  const int nvec =
      std::min(nmo, job.orbital_counts.occupied + job.int_options[IntOption::lanczos_extra_vectors]);
  if (job.print_levels[PrintLevel::lanczos] > 1) {
    print_orbital_types(job, nvec, " EISRS   : MO -> Symmetry type (initial)");
    out().list(" EISRS   : Eigenvalues (initial) ");
    out().format("(6F12.6)", energies(job).first(to_size(nvec)));
  }
  ZEROSPC(U, types);
  if (verbose_level(job) > 1)
    out().list("Refine orbitals using single-vector Lanczos", job.jk_print_settings.krylov_dimension);
  // At least one column is allotted even when nvec is 0, so the work arrays are not empty.
  const auto n = to_size(nbf), m = to_size(std::max(nvec, 1));
  WorkArray<double> v("eigfcf  ", square_size(nbf));
  WorkArray<double> w("evsleisr", m * n);
  WorkArray<double> y("wk1lancz", m * n);
  WorkArray<double> s("wk2lancz", m * m);
  WorkArray<double> q("wk4lancz", to_size(krylov_basis_columns) * n);
  const LanczosWork work{MatrixView(v.data(), n, n), MatrixView(w.data(), n, m), MatrixView(y.data(), n, m),
                         MatrixView(s.data(), m, m), MatrixView(q.data(), n, to_size(krylov_basis_columns))};
  LANCZ(job, nvec, U, energies(job), work);
  return nvec;
}

// Picks the averaging routine: DAVGHF without DFT, DAVGDFT when every occupied orbital is a core
// one, DAVGDFTAB when some occupied orbitals lie outside the core. The occupations start at zero,
// and T views exactly nocc columns although its storage has room for at least one.
void average_densities(JobState& job, const ScfRun& run, MatrixView U, std::span<std::int32_t> types,
                       int iter) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  const auto n = to_size(nbf);
  WorkArray<double> dold("eigfcvsl", square_size(nbf));
  WorkArray<double> t("eigfcvsl", to_size(std::max(nocc, 1)) * n);
  std::vector<double> occupations(n);
  const MatrixView Dold(dold.data(), n, n), T(t.data(), n, to_size(nocc));
  if (job.job_flags.dft == 0)
    DAVGHF(job, U, Dold, T, occupations, types, iter);
  else if (nocc == job.orbital_counts.core)
    DAVGDFT(job, run, U, Dold, T, occupations, types);
  else
    DAVGDFTAB(job, run, U, Dold, T, occupations, types);
}

/// Label 6 = X (label 23): strip by strip over all columns, or in memory over the occupied ones.
void back_transform(JobState& job, MatrixView X) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied, nmo = job.orbital_counts.kept_orbitals;
  const auto n = to_size(nbf);
  // With no kept orbital above the occupied ones, the occupied columns are the whole set and the
  // in-memory product covers them all. Otherwise the work arrays hold one strip of mtrip columns
  // each.
  if (nmo > nocc) {
    const std::size_t strip = n * to_size(std::max(job.strips.mtrip, 1));
    WorkArray<double> w1("wk1eisrs", strip);
    WorkArray<double> w2("wk2eisrs", strip);
    OOCNXN(job, "n", X, strip::orthogonal_orbitals, strip::orbitals, w1.span(), w2.span());
    return;
  }
  const std::size_t size = std::max<std::size_t>(to_size(nocc) * n, 1);
  WorkArray<double> t("evsleisr", size);
  WorkArray<double> c("evsleis2", size);
  if (nocc < 1) return;
  RDSTRIP(job, nbf, nocc, strip::orthogonal_orbitals, 0, t.span());
  // Each column of t holds an orbital's coefficients in the orthogonal basis; multiplying by X
  // from the left gives its coefficients in the basis of X's rows.
  SGEMM('n', 'n', nbf, nocc, nbf, 1.0, X.data(), leading(X), t.data(), nbf, 0.0, c.data(), nbf);
  store(job, strip::orbitals, nocc, c.span());
}

}  // namespace

// A nonzero `hold` still records the DIIS pair but skips the extrapolation here, and further down
// the level shift and the density averaging. run.iteration.diis_hold blocks the extrapolation
// alone.
void EIGSOL(JobState& job, ScfRun& run, int iter, int hold) {
  const int nbf = job.sizes.nbf;
  {
    WorkArray<double> f("fockeigs", square_size(nbf));
    if (job.symmetry_control.isymm == blocked_symmetry) SYMZERO(job, strip::orthogonal_fock, f.span());
    RDSTRIP(job, nbf, nbf, strip::orthogonal_fock, 0, f.span());
    // Saved at this point, the comparison copy precedes ZEROSPC, the DIIS extrapolation and the
    // level shift.
    if (job.carried.store_eigen_matrix > 0) store(job, strip::compared_fock, nbf, f.span());
    RDSTRIP(job, nbf, nbf, strip::orthogonal_fock, 0, f.span());
    const std::vector<std::int32_t> types =
        kept_function_types(job, job.keycut_settings[KeycutSetting::small_eigenvalue]);
    ZEROSPC(MatrixView(f.data(), to_size(nbf), to_size(nbf)), types);
    // Written back because DIIS and the diagonalisation read the matrix from its label, not from
    // f. The enclosing block then ends f's lifetime before those steps allocate their own arrays.
    store(job, strip::orthogonal_fock, nbf, f.span());
  }
  if (job.scf_sizes.convergence_method == 1) {
    // Must run before ZDIIS, which replaces the Fock matrix with the combined one, and before
    // ZEISRS, which overwrites the orbitals the error matrix is built from.
    ZHFERRV(job, run, iter);
    if (run.iteration.diis_hold == 0 && hold == 0) ZDIIS(job, run, iter);
  }
  ZEISRS(job, run, iter, hold);
}

void ZEISRS(JobState& job, ScfRun& run, int iter, int hold) {
  const int nbf = job.sizes.nbf;
  const auto n = to_size(nbf);
  double s = job.scf_iteration_state.level_shift;
  const int halving = job.int_options[IntOption::level_shift_halving];
  // Halves a local copy, so the reduction happens once and does not compound. With a shift of 0.4
  // and the option at 5, iterations up to 5 use 0.4 and all later ones 0.2; an option of 0 or less
  // keeps the full shift.
  if (halving > 0 && iter > halving) s *= 0.5;
  // The shift comes after the DIIS pair was stored in EIGSOL, so the history receives this
  // iteration's matrix unshifted.
  if (s != 0.0 && hold == 0) {
    WorkArray<double> p("evsleigs", square_size(nbf));
    WorkArray<double> f("evsleigs", square_size(nbf));
    VSHIFTCO(job, s, MatrixView(p.data(), n, n), MatrixView(f.data(), n, n));
  }
  {
    WorkArray<double> u("eigfcfei", square_size(nbf));
    EISRS(job, run, MatrixView(u.data(), n, n), iter, hold);
  }
  if (job.symmetry_control.isymm > 0 && job.symmetry_state.irrep_count > 0)
    ZPOPSYM(job, job.orbital_counts.kept_orbitals, 1);
  if (job.symmetry_control.isymm == blocked_symmetry) {
    WorkArray<double> c("evsleigs", std::max<std::size_t>(to_size(job.orbital_counts.occupied) * n, 1));
    run.populations.EVECNT(job, c.span(), iter);
  }
}

// Opens the gap by lowering the occupied levels instead of raising the virtual ones. For
// orthonormal orbitals P is the projector on the chosen columns, and each pass subtracts s/4 times
// P. Core orbitals are in both passes and drop by s/2, the other occupied ones by s/4: with s =
// 0.4, by 0.2 and 0.1. The core orbitals must be the leading columns of the occupied set.
void VSHIFTCO(JobState& job, double s, MatrixView P, MatrixView F) {
  if (job.print_levels[PrintLevel::scf_steps] > 1) out().format("(A,F12.6)", " Level shift virtuals by ", s);
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  const std::span<double> f(F.data(), square_size(nbf)), p(P.data(), square_size(nbf));
  // Twice: once over the occupied orbitals, once more over the core ones.
  for (int columns : {nocc, job.orbital_counts.core}) {
    // F holds first the orbitals and then the Fock matrix, so P has to be formed before the Fock
    // matrix is read, and the orbitals are read again on the second pass.
    if (nocc > 0)
      RDSTRIP(job, nbf, nocc, strip::orthogonal_orbitals, 0, f.first(to_size(nbf) * to_size(nocc)));
    if (columns > 0)
      SGEMM('n', 't', nbf, nbf, columns, 1.0, F.data(), nbf, F.data(), nbf, 0.0, P.data(), leading(P));
    else
      std::fill(p.begin(), p.end(), 0.0);
    RDSTRIP(job, nbf, nbf, strip::orthogonal_fock, 0, f);
    SAXPY(static_cast<int>(f.size()), -s * 0.25, p.data(), 1, f.data(), 1);
    // Stored inside the loop because the second pass reads the matrix back and adds its shift to
    // that of the first.
    store(job, strip::orthogonal_fock, nbf, f);
  }
}

namespace {

// The Fock matrix of the orthogonal basis into U and the symmetry type of every function; a removed
// function (type < 0) sits at the top of the spectrum, alone in its block.
std::vector<std::int32_t> fock_and_types(JobState& job, MatrixView U, bool verbose) {
  const int nbf = job.sizes.nbf;
  const auto n = to_size(nbf);
  RDSTRIP(job, nbf, nbf, strip::orthogonal_fock, 0, std::span<double>(U.data(), square_size(nbf)));
  if (job.print_levels[PrintLevel::orthogonal_fock] > 1) OUTSYM(job, "Fock in CO", U);
  std::vector<std::int32_t> types =
      kept_function_types(job, job.keycut_settings[KeycutSetting::small_eigenvalue]);
  for (std::size_t i = 0; i < n; ++i)
    if (types[i] < 0) U(i, i) = static_cast<double>(i + 1) + 20000.0;
  if (verbose) {
    out().list(" EISRS   : SO -> Symmetry type");
    out().format("(16I5)", types);
    out().list(" EISRS   : Diagonals ");
    std::vector<double> diagonal(n);
    for (std::size_t i = 0; i < n; ++i) diagonal[i] = U(i, i);
    out().format("(6F12.6)", diagonal);
  }
  return types;
}

// The eigenvalues of the step, and the gap between the highest occupied and lowest virtual one.
void print_eigenvalues(JobState& job, bool verbose) {
  const int nmo = job.orbital_counts.kept_orbitals, ntot = job.orbital_counts.total;
  const int nocc = job.orbital_counts.occupied;
  if (verbose) {
    print_orbital_types(job, nmo, " EISRS   : MO -> Symmetry type");
    out().list(" EISRS   : Eigenvalues ");
    out().format("(6F12.6)", energies(job).first(to_size(nmo)));
  }
  if (job.print_levels[PrintLevel::orbital_energies] > 1) {
    out().list(" EISRS   : Eigenvalues ");
    out().format("(6F12.6)", energies(job).first(to_size(ntot)));
    // A gap needs one level on each side: nocc = 0 or nocc = nbf prints none. Counting from 0, the
    // highest occupied level is at nocc - 1 and the lowest virtual one at nocc.
    if (nocc >= 1 && nocc < job.sizes.nbf) {
      const double homo = energies(job)[to_size(nocc - 1)], lumo = energies(job)[to_size(nocc)];
      out().format("(A,4F12.6)", " GAP: ", lumo - homo, homo, lumo);
    }
  }
}

}  // namespace

// U changes its role on the way: it holds the Fock matrix, then the eigenvectors, and at the end
// the transformation X, so nothing may rely on the eigenvectors in it after they are stored.
void EISRS(JobState& job, ScfRun& run, MatrixView U, int iter, int hold) {
  const int nbf = job.sizes.nbf;
  const int nmo = job.orbital_counts.kept_orbitals, ntot = job.orbital_counts.total;
  const auto n = to_size(nbf);
  const std::span<double> u(U.data(), square_size(nbf));
  const bool verbose = verbose_level(job) > 1;
  std::vector<std::int32_t> types = fock_and_types(job, U, verbose);

  int nlim = std::min(ntot, nmo);
  if (job.symmetry_control.isymm == blocked_symmetry && job.jk_print_settings.block_typing == 1) {
    block_typed_solution(job, U, types);
  } else if (iter > job.int_options[IntOption::lanczos_first_iteration] &&
             job.jk_print_settings.krylov_dimension > 0 && job.scf_sizes.convergence_method < 3 &&
             job.sizes.density_count <= 1) {
    nlim = lanczos_solution(job, U, types);
  } else {
    if (verbose) out().list("Refine orbitals using zdiablk, type 2");
    ZDIABLK(0, 2, U, energies(job), types, eigen_solver_options(job));
  }
  if (job.print_levels[PrintLevel::orthogonal_fock] > 1) OUTMAT(job, "Urot in CO", U);
  GETMOSY(job, 1, nlim, U);
  print_eigenvalues(job, verbose);

  // Averaging and DIIS exclude each other within a step: ZDIIS has already run when EIGSOL is the
  // caller, so the flag tells whether extrapolation is in use. The types are determined again
  // afterwards, over the full range instead of nlim.
  if (job.scf_iteration_state.density_averaging != 0 && run.iteration.diis_in_use == 0 && hold == 0) {
    average_densities(job, run, U, types, iter);
    if (job.print_levels[PrintLevel::orthogonal_fock] > 1) OUTMAT(job, "Urot in CO", U);
    GETMOSY(job, 1, std::min(ntot, nmo), U);
    if (verbose) print_orbital_types(job, nmo, " EISRS   : MO -> Symmetry type");
  }

  const MatrixView orbitals(U.data(), n, to_size(nmo), n);
  // Signs are settled before storing, and back_transform starts from the stored columns, so both
  // sets of orbitals carry the same signs.
  if (job.int_options[IntOption::eigenvector_sign] < 0)
    SGNEVEC(orbitals);
  else
    SGN2EVEC(orbitals);
  store(job, strip::orthogonal_orbitals, nmo, u.first(n * to_size(nmo)));
  ZPRINTEV(job, job.print_levels[PrintLevel::orthogonal_orbitals], "CO space  ");

  // Overwrites the eigenvectors, which is why they are stored first; back_transform fetches them
  // again from their label.
  RDSTRIP(job, nbf, nbf, strip::orthogonal_basis, 0, u);
  back_transform(job, U);
}

}  // namespace torvex
