/*
 * Carries out one iteration for open-shell and GVB wave functions, first by orbital rotations and,
 * once the error is small enough, by DIIS on an effective Fock matrix. GVBDIIS4 drives the step:
 * PCAN makes the orbitals pseudo-canonical, FCKERR turns the orbital gradient into the effective
 * matrix F and the error E, and both go to the orthogonal basis for extrapolation and EIGSOL. The
 * stages share the strip labels and the energies in GvbRun, so their order matters. GETSABMO,
 * MO2COORD and ORTHZ stand apart from this path.
 */
#include "scf/gvb_diis.hpp"

#include <cmath>
#include <vector>

#include "basis/basis_bookkeeping.hpp"
#include "molecule/densities.hpp"
#include "molecule/orbital_transforms.hpp"
#include "numerics/blas.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "numerics/single_precision.hpp"
#include "print/matrix_print.hpp"
#include "print/orbital_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "runtime/work_array.hpp"
#include "scf/diis.hpp"
#include "scf/eigen_step.hpp"
#include "scf/gvb_steps.hpp"
#include "scf/orbital_rotations.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

// PCAN leaves its rotation under label 9, and GETSABMO overwrites the same label with an
// intermediate product. Label 10 must be written by orbital_overlap_with_basis before
// to_orthogonal_basis reads it.
constexpr int rotation_label = 9, transform_label = 10;

struct Square {
  // The values start at zero; views and spans refer to this storage and are valid only while the
  // object lives.
  explicit Square(int size) : n(size), values(to_size(size) * to_size(size)) {}
  MatrixView view() { return {values.data(), to_size(n), to_size(n)}; }
  std::span<double> span() { return values; }
  int n;
  std::vector<double> values;
};

void read_matrix(const JobState& job, int label, MatrixView a) {
  // The matrix moves as one contiguous run of rows times columns elements, so the view must have
  // nbf rows and no gap between columns.
  RDSTRIP(job, job.sizes.nbf, static_cast<int>(a.columns()), label, 0, {a.data(), a.rows() * a.columns()});
}
void write_matrix(JobState& job, int label, ConstMatrixView a) {
  int rows = job.sizes.nbf, columns = static_cast<int>(a.columns());
  WRSTRIP(job, rows, columns, label, 0, {a.data(), a.rows() * a.columns()});
}
/// C = op(A) op(B), all n x n.
void multiply(ConstMatrixView A, bool ta, ConstMatrixView B, bool tb, MatrixView C) {
  // C must be separate from A and B, because the product is written while the factors are still
  // being read.
  const int n = static_cast<int>(C.rows());
  SGEMM(ta ? "t" : "n", tb ? "t" : "n", n, n, n, 1.0, A.data(), leading(A), B.data(), leading(B), 0.0,
        C.data(), leading(C));
}
/// M = T^T M^T T with T = [10], the matrix of the orbital basis brought to the orthogonal basis.
void to_orthogonal_basis(const JobState& job, MatrixView M) {
  Square t(job.sizes.nbf), mt(job.sizes.nbf);
  read_matrix(job, transform_label, t.view());
  // M is consumed here and receives the final product in the next line. The transpose makes no
  // difference to a symmetric M but reverses the sign of an antisymmetric one.
  multiply(M, true, t.view(), false, mt.view());
  multiply(t.view(), true, mt.view(), false, M);
}
/// Label 10 = C^T S X over all nbf orbitals (A work): row i takes the orthogonal-basis functions to
/// orbital i.
void orbital_overlap_with_basis(JobState& job, MatrixView A) {
  const int nbf = job.sizes.nbf;
  Square c(nbf), sx(nbf);
  read_matrix(job, strip::overlap, A);
  read_matrix(job, strip::orthogonal_basis, c.view());
  // Once S X is formed, c is free to take the orbitals and A to take the result.
  multiply(A, false, c.view(), false, sx.view());
  read_matrix(job, strip::orbitals, c.view());
  multiply(c.view(), true, sx.view(), false, A);
  write_matrix(job, transform_label, A);
  if (job.print_levels[PrintLevel::orbital_transform] > 1) OUTMAT2(job, " Tco,mo   ", A);
}

std::vector<std::int32_t> first_types(const JobState& job, const auto& table) {
  return {table.values.begin(), table.values.begin() + job.sizes.nbf};
}

}  // namespace

void GVBDIIS4(JobState& job, ScfRun& scf, GvbRun& run, int iter, int noextrap) {
  TimePair timer = TIME1();
  IterationWords& words = scf.iteration;
  // The mode lives in ScfRun and survives between calls: 1 means rotation steps, 0 means DIIS.
  // Iteration 1 resets it.
  int& mode = scf.diis.rotation_mode;
  if (iter == 1) mode = 1;
  if (mode >= 1) {
    HAMCONV(job, scf, run, iter, 0);
    if (job.print_levels[PrintLevel::open_shell] > 2)
      out().format("(A, 2I5, 2F14.6)", " Iter iocbse xmax xstdiis ", iter, mode, words.current_error,
                   scf.diis.threshold);
    // With a threshold of 0.1, an error of 0.3 ends the call after the rotation step. An error of
    // 0.05 clears the mode, and the same call goes on to DIIS unless this is iteration 1; later
    // calls then skip the rotation block.
    if (words.current_error >= scf.diis.threshold) return;
    mode = 0;
    if (iter == 1) return;
  }

  const int nbf = job.sizes.nbf;
  const int error_form = job.int_options[IntOption::gvb_antisymmetric_error];
  {
    const auto n = to_size(nbf);
    WorkArray<double> fock("fockgvbd", square_size(nbf));
    WorkArray<double> error("errgvbdi", square_size(nbf));
    const MatrixView F(fock.data(), n, n), E(error.data(), n, n);
    {
      // The strip-sized pair of the package's transforms; the products here take whole matrices.
      WorkArray<double> w1("wnxs1gvb", std::int64_t{job.strips.mtrip} * nbf);
      WorkArray<double> w2("wnxs2gvb", std::int64_t{job.strips.mtrip} * nbf);
      std::vector<int> shells;
      for (int k = 1; k <= hamiltonian_count(job); ++k) shells.push_back(shell_of_hamiltonian(job, k));
      GETFOCK(job, 0, shells, F, E);
      // PCAN replaces the stored orbitals, so the transformation under label 10 has to be formed
      // after it; otherwise F and E would be brought back with the wrong orbitals.
      PCAN(job, run, iter, F);
      ZGETTCO(job);
      ZPRINTEV(job, job.print_levels[PrintLevel::gvb_orbitals], "Pcan orbs ");
      orbital_overlap_with_basis(job, E);
      // E served as scratch for the overlap just stored under label 10, so it can be reused here.
      ROTALL(job, run, F, E);
      CHCKROT(job, words, iter, F);
      FCKERR(job, run, F, E);
      // Couplings are removed in both bases, each time with the labels of the basis the matrix is
      // then in: imosy for orbitals, isosy screened by the overlap eigenvalues for the orthogonal
      // functions.
      const std::vector<std::int32_t> orbital_labels = first_types(job, job.orbital_symmetry_tables.imosy);
      ZEROSPC(F, orbital_labels);
      ZEROSPC(E, orbital_labels);
      const std::vector<std::int32_t> basis_labels = SMALLE(
          job.keycut_settings[KeycutSetting::small_eigenvalue],
          first_types(job, job.orbital_symmetry_tables.isosy),
          std::span<const double>(job.orthogonalisation_state.overlap_eigenvalues.values).first(to_size(nbf)),
          job.print_levels[PrintLevel::small_eigenvalues]);
      to_orthogonal_basis(job, F);
      ZEROSPC(F, basis_labels);
      // This store must precede GVBERRV, which reads F back from the label, and EIGSOL, which
      // starts from it.
      write_matrix(job, strip::orthogonal_fock, F);
      if (error_form < 2) {
        to_orthogonal_basis(job, E);
        ZEROSPC(E, basis_labels);
      }
    }
    if (error_form < 2) GVBERRV(job, scf, iter, F, E);
  }
  // The full-size work arrays are gone by now; this error form takes nothing from E, which was
  // left in the orbital basis.
  if (error_form >= 2) ZHFERRV(job, scf, iter);
  if (noextrap == 0) ZDIIS(job, scf, iter);
  TIME2(timer, "gvbdiis   ");
  // The eigen-step: after the open-shell set-up the convergence-method word is not 1, so EIGSOL
  // stores no closed-shell DIIS vector of its own.
  if (words.diis_in_use == 1) {
    // EIGSOL diagonalises the matrix under label 8; without DIIS the new orbitals come from a
    // rotation step instead.
    EIGSOL(job, scf, iter, noextrap);
  } else {
    HAMCONV(job, scf, run, iter, 0);
  }
}

// F enters as an atomic-orbital matrix and leaves holding the eigenvectors. It is first brought to
// the current orbitals as C^T F C, diagonalised in blocks, and the orbitals are then replaced by C
// times the eigenvectors. FCKERR later uses the energies kept in run.
void PCAN(JobState& job, GvbRun& run, int iter, MatrixView F) {
  const int nbf = job.sizes.nbf, norb = job.orbital_counts.occupied;
  if (job.print_levels[PrintLevel::open_shell] > 2) out().list(" PCAN ", iter);
  Square c(nbf), fc(nbf);
  read_matrix(job, strip::orbitals, c.view());
  multiply(F, false, c.view(), false, fc.view());
  multiply(c.view(), true, fc.view(), false, F);
  // Occupied orbitals mix within one shell and one type, virtual ones within one type.
  const int nirr = job.point_group_tables.nsytyp, nshell = job.gvb_shell_tables.nshells;
  std::vector<std::int32_t> labels(to_size(nbf));
  for (int i = 1; i <= nbf; ++i) {
    const int t = job.orbital_symmetry_tables.imosy(to_size(i));
    // The label combines shell and type so that different blocks never mix. With 4 types and 2
    // shells, type 3 gives 3 in shell 1, 7 in shell 2 and 11 among the virtual orbitals; a
    // negative virtual type keeps its value.
    labels[to_size(i - 1)] = i <= norb ? (shell_of_orbital(job, i) - 1) * nirr + t
                             : t >= 0  ? nirr * nshell + t
                                       : t;
  }
  run.orbital_energies.assign(to_size(nbf), 0.0);
  ZDIABLK(1, 0, F, run.orbital_energies, labels, eigen_solver_options(job));
  write_matrix(job, rotation_label, F);
  // c still holds the old orbitals, which is why it must not be overwritten before this product.
  multiply(c.view(), false, F, false, fc.view());
  write_matrix(job, strip::orbitals, fc.view());
}

namespace {

double occupation(const JobState& job, int orbital) {
  return job.orbital_occupations.occupations(to_size(orbital));
}

// The pseudo-canonical energy of a 1-based orbital, 0 beyond those PCAN made.
double pseudo_canonical_energy(const GvbRun& run, int orbital) {
  return orbital <= static_cast<int>(run.orbital_energies.size()) ? run.orbital_energies[to_size(orbital - 1)]
                                                                  : 0.0;
}

// The denominators of the rotation step, one per orbital: the shell counter (1 for the first shell,
// one more at each change of shell, the virtual orbitals a shell of their own) plus the
// pseudo-canonical energy, or the orbital number with GVB pairs or hamiltonian kind 1; the option
// gvb_denominator_form forces the number (1), the energy (2) or the counter plus energy (3).
std::vector<double> rotation_denominators(const JobState& job, const GvbRun& run, int n) {
  const int norb = job.orbital_counts.occupied;
  const bool by_number = job.gvb_counts.npairs > 0 || job.hamiltonian_switches.hamiltonian_kind == 1;
  std::vector<double> d(to_size(n));
  int counter = 0, previous = -1;
  for (int i = 1; i <= n; ++i) {
    const int shell = i <= norb ? shell_of_orbital(job, i) : 0;
    // For two orbitals in shell 1, one in shell 2 and one virtual the counter runs 1, 1, 2, 3. An
    // energy of -0.5 in shell 2 then gives 2 - 0.5 = 1.5. The counter keeps shells apart even
    // where their energies lie close together.
    if (shell != previous) ++counter;
    previous = shell;
    const double energy = pseudo_canonical_energy(run, i);
    double di = by_number ? i : counter + energy;
    switch (job.int_options[IntOption::gvb_denominator_form]) {
      case 1:
        di = i;
        break;
      case 2:
        di = energy;
        break;
      case 3:
        di = counter + energy;
        break;
      default:
        break;
    }
    d[to_size(i - 1)] = di;
  }
  return d;
}

// The error vector from the orbital gradient A (below the diagonal of E) and B (above it): A/B,
// A/sqrt|B| or A by gvb_error_form, weighted c (gvb_error_weight, 0.6 when unset) for orbitals of
// equal occupation or occupations 2 apart and 2c for occupations 1 apart; symmetric, or
// antisymmetric by option.
void weight_errors(const JobState& job, MatrixView E) {
  const int n = static_cast<int>(E.rows());
  // A weight of zero or below also selects the default, so the option cannot switch the error off.
  const double c = job.real_options[RealOption::gvb_error_weight] <= widened(1.0e-8f)
                       ? widened(0.6f)
                       : job.real_options[RealOption::gvb_error_weight];
  const int form = job.int_options[IntOption::gvb_error_form];
  const bool antisymmetric = job.int_options[IntOption::gvb_antisymmetric_error] != 0;
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      // Both halves are read before either is written, since A and B of a pair share the matrix
      // with the result.
      const double a = E(to_size(i), to_size(j)), b = E(to_size(j), to_size(i));
      double x = form == 0 ? a / b : form == 1 ? a / std::sqrt(std::abs(b)) : a;
      // The tenth power makes the weight flat between the whole numbers: a difference of 0 gives 2
      // - 1 = 1, a difference of 0.5 already about 1.999, and 1 gives 2. With a = 0.02, b = 0.4,
      // form 0 and equal occupations, x is 0.05 times 0.6, or 0.03.
      x *= c * (2.0 - std::pow(1.0 - std::abs(occupation(job, i + 1) - occupation(job, j + 1)), 10));
      E(to_size(i), to_size(j)) = x;
      E(to_size(j), to_size(i)) = antisymmetric ? -x : x;
    }
}

}  // namespace

void FCKERR(const JobState& job, const GvbRun& run, MatrixView F, MatrixView E) {
  const int n = static_cast<int>(F.rows());
  const int level = job.print_levels[PrintLevel::diis];
  if (level > 2) {
    std::vector<double> occupations, energies;
    for (int i = 1; i <= n; ++i) {
      occupations.push_back(occupation(job, i));
      energies.push_back(pseudo_canonical_energy(run, i));
    }
    out().list(" Occorb ");
    out().format("(6F12.6)", occupations);
    out().list(" Eval in fckerr ");
    out().format("(6F12.6)", energies);
  }
  // E takes its copy before SCLFCK touches F, so the error reflects the unscaled gradient while
  // the step in F is limited.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) E(to_size(i), to_size(j)) = F(to_size(i), to_size(j));

  const std::vector<double> d = rotation_denominators(job, run, n);
  for (int i = 0; i < n; ++i) {
    E(to_size(i), to_size(i)) = 0.0;
    // The denominators become the diagonal of the effective matrix and so play the part of orbital
    // energies when it is diagonalised.
    F(to_size(i), to_size(i)) = d[to_size(i)];
  }
  if (level > 2) {
    out().list(" Diag for fckerr ");
    out().format("(6F12.6)", d);
  }

  // The rotation step: -A, or (d_i - d_j)(-A)/B, after SCLFCK has scaled the gradient.
  const double rotmax = SCLFCK(job, F, largest_rotation(job));
  const bool plain_gradient = job.int_options[IntOption::gvb_plain_gradient] >= 2;
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      const double a = F(to_size(i), to_size(j)), b = F(to_size(j), to_size(i));
      // Diagonalisation divides a small coupling by the gap of the diagonal, so multiplying by
      // that gap here leaves a mixing of about a/b whatever denominators were chosen. With d = 3.2
      // and 1.2, a = 0.01 and b = 0.5, x is 2.0 times -0.01 / 0.5 = -0.04, and over the gap of 2.0
      // its size is 0.02.
      const double x = plain_gradient ? -a : (d[to_size(i)] - d[to_size(j)]) * (-a) / b;
      F(to_size(i), to_size(j)) = F(to_size(j), to_size(i)) = x;
    }

  weight_errors(job, E);
  if (level > 1) out().format("(A, F12.6)", " Occ-All: Maximum rotation      ", rotmax);
  if (job.print_levels[PrintLevel::gvb_diis_matrices] > 1) {
    OUTMAT2(job, "GDIIS Err ", E);
    OUTMAT2(job, "GDIIS Fock", F);
  }
}

void GVBERRV(JobState& job, ScfRun& scf, int iter, MatrixView F, MatrixView E) {
  const int n = static_cast<int>(E.rows());
  for (int i = 0; i < n; ++i) {
    E(to_size(i), to_size(i)) = 0.0;
    // The lower triangle decides; whatever stood above the diagonal is replaced by its negative.
    for (int j = 0; j < i; ++j) E(to_size(j), to_size(i)) = -E(to_size(i), to_size(j));
  }
  // F is work space only: its contents on entry are ignored in favour of the stored matrix.
  read_matrix(job, strip::orthogonal_fock, F);
  PULAY(job, scf, iter, {F.data(), F.rows() * F.columns()}, {E.data(), E.rows() * E.columns()});
}

// Forms A^T S B with three squares by reusing s for A and b for the result. Label 9 is overwritten
// with S B before label_a is read, so label_a must not be 9; label_out may equal either input
// label.
void GETSABMO(JobState& job, int label_a, int label_b, int label_out) {
  const int nbf = job.sizes.nbf;
  Square s(nbf), b(nbf), sb(nbf);
  read_matrix(job, strip::overlap, s.view());
  read_matrix(job, label_b, b.view());
  multiply(s.view(), false, b.view(), false, sb.view());
  write_matrix(job, rotation_label, sb.view());
  read_matrix(job, label_a, s.view());
  multiply(s.view(), true, sb.view(), false, b.view());
  write_matrix(job, label_out, b.view());
}

void MO2COORD(JobState& job, int label) {
  Square w(job.sizes.nbf);
  read_matrix(job, label, w.view());
  out().list(" imosy ");
  out().format("(16I5)", first_types(job, job.orbital_symmetry_tables.imosy));
  out().list(" isosy ");
  out().format("(16I5)", first_types(job, job.orbital_symmetry_tables.isosy));
  write_matrix(job, label, w.view());
}

// Orthonormalises the columns in place and in order by modified Gram-Schmidt with the plain dot
// product, so no overlap matrix enters. Earlier columns take precedence: the first is merely
// normalised, and each later one loses its components along those before it.
void ORTHZ(MatrixView A) {
  const int n = static_cast<int>(A.columns()), rows = static_cast<int>(A.rows());
  const double negligible = widened(1.0e-17f), lost = widened(1.0e-12f);
  double largest = 0;
  int jmax = 0, kmax = 0;
  for (int k = 1; k <= n; ++k) {
    const std::span<double> ak = A.column(to_size(k - 1));
    bool done = false;
    for (int pass = 1; pass <= 2 && !done; ++pass) {
      for (int j = 1; j < k; ++j) {
        const std::span<double> aj = A.column(to_size(j - 1));
        const double s = SDOT(rows, aj.data(), 1, ak.data(), 1);
        if (std::abs(s) >= negligible) SAXPY(rows, -s, aj.data(), 1, ak.data(), 1);
        // The largest overlap is recorded before it is removed, over both passes, with 1-based
        // column numbers for the closing message.
        if (std::abs(s) > largest) {
          largest = std::abs(s);
          jmax = j;
          kmax = k;
        }
      }
      const double norm2 = SDOT(rows, ak.data(), 1, ak.data(), 1);
      double factor = 0;
      if (std::abs(norm2) >= lost) {
        factor = 1.0 / std::sqrt(norm2);
        for (double& x : ak) {
          x *= factor;
          if (std::abs(x) < negligible) x = 0.0;
        }
      }
      // A column that lost most of its norm is orthogonalised once more.
      done = std::abs(norm2) >= lost && factor <= 10.0;
      // A squared norm below 1e-12 marks the column as linearly dependent on the earlier ones, and
      // a second pass could not recover it.
      if (!done && (pass == 2 || std::abs(norm2) < lost)) {
        GIVEUP();
        out().list();
        out().list();
        out().format("(5X, A, I2, A)", " orthd: vector no. ", k, " can't be renormalized");
        SPLAT();
      }
    }
  }
  out().list(" Largest Off-Diagonal in Orthd ", jmax, kmax, largest);
}

}  // namespace torvex
