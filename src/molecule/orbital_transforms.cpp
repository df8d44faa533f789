/*
 * Transforms orbital coefficients between the nonorthogonal and orthogonal bases by matrix
 * products whose operands and results live in labelled strip storage. One square matrix A is
 * reused for successive operands, so each product must finish before the next read. The
 * out-of-core products pass their intermediate through product_scratch_label, overwriting whatever
 * it held.
 */
#include "molecule/orbital_transforms.hpp"

#include <algorithm>

#include "molecule/stored_matrices.hpp"
#include "numerics/blas.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

void read_into(const JobState& job, int label, int ncol, MatrixView A) {
  // Columns are read contiguously at stride nbf, so A must have nbf as its leading dimension.
  RDSTRIP(job, job.sizes.nbf, ncol, label, 0, {A.data(), static_cast<std::size_t>(job.sizes.nbf) * ncol});
}

}  // namespace

void GETTCO(JobState& job, MatrixView A, std::span<double> W, std::span<double> R) {
  read_into(job, strip::overlap, job.sizes.nbf, A);
  // The scratch label receives S C; the second product multiplies it from the left by the
  // transposed orthogonal basis.
  OOCNXN(job, "n", A, strip::orbitals, product_scratch_label, W, R);
  read_into(job, strip::orthogonal_basis_transpose, job.sizes.nbf, A);
  OOCNXN(job, "n", A, product_scratch_label, strip::orthogonal_orbitals, W, R);
}

void ZGETTCO(JobState& job) {
  const std::int64_t nbf = job.sizes.nbf, strip = nbf * job.strips.mtrip;
  WorkArray<double> a("gettco  ", nbf * nbf);
  WorkArray<double> w("wnxs1tco", strip);
  WorkArray<double> r("wnxs2tco", strip);
  GETTCO(job, MatrixView(a.data(), nbf, nbf), w.span(), r.span());
}

void SETTCO(JobState& job, MatrixView A, std::span<double> W, std::span<double> B) {
  const int nbf = job.sizes.nbf, no = job.orbital_counts.occupied;
  // When the occupied count equals the kept count, the orbitals are transformed in memory and the
  // scratch label stays untouched. W and B must then each hold nbf x no values.
  if (no == job.orbital_counts.kept_orbitals) {
    RDSTRIP(job, nbf, no, strip::orbitals, 0, B.first(static_cast<std::size_t>(nbf) * no));
    read_into(job, strip::overlap, nbf, A);
    SGEMM("n", "n", nbf, no, nbf, 1.0, A.data(), nbf, B.data(), nbf, 0.0, W.data(), nbf);
    // A can be overwritten now because S C is already in W.
    read_into(job, strip::orthogonal_basis_transpose, nbf, A);
    SGEMM("n", "n", nbf, no, nbf, 1.0, A.data(), nbf, W.data(), nbf, 0.0, B.data(), nbf);
    int rows = nbf, columns = no;
    WRSTRIP(job, rows, columns, strip::orthogonal_orbitals, 0, B.first(static_cast<std::size_t>(nbf) * no));
  } else {
    read_into(job, strip::overlap, nbf, A);
    OOCNXN(job, "n", A, strip::orbitals, product_scratch_label, W, B);
    read_into(job, strip::orthogonal_basis_transpose, nbf, A);
    OOCNXN(job, "n", A, product_scratch_label, strip::orthogonal_orbitals, W, B);
  }
}

void ZSETTCO(JobState& job) {
  const std::int64_t nbf = job.sizes.nbf;
  // Either route of SETTCO may run: the in-memory one needs a column per occupied orbital, the
  // other a strip of mtrip columns.
  const std::int64_t width = std::max(job.strips.mtrip, job.orbital_counts.occupied);
  WorkArray<double> a("dumdiini", nbf * nbf);
  WorkArray<double> w("evtmpdii", nbf * width);
  WorkArray<double> b("evsldiin", nbf * width);
  SETTCO(job, MatrixView(a.data(), nbf, nbf), w.span(), b.span());
}

void MO2CO(JobState& job, int lout, MatrixView A, std::span<double> W, std::span<double> R,
           const MatrixPrinter& print) {
  const int nbf = job.sizes.nbf, no = job.orbital_counts.occupied;
  read_into(job, strip::overlap, nbf, A);
  OOCNXN(job, "n", A, strip::orthogonal_basis, product_scratch_label, W, R);
  // The orbitals fill the first columns; the rest of A stays zero, so the rows past them are zero.
  for (int j = 0; j < nbf; ++j)
    for (int i = 0; i < nbf; ++i) A(i, j) = 0.0;
  // Only the first no columns are replaced; without the clearing, the others would still hold the
  // overlap.
  read_into(job, strip::orbitals, no, A);
  // The result is C^T S X, with one row per orbital and X the orthogonal basis.
  OOCNXN(job, "t", A, product_scratch_label, lout, W, R);
  if (job.print_levels[PrintLevel::orbital_transform] >= 2 && print) {
    // A is free again once the product is stored, so it serves as the print buffer.
    read_into(job, lout, nbf, A);
    print(ConstMatrixView(A.data(), nbf, nbf), " Tco,mo   ");
  }
}

}  // namespace torvex
