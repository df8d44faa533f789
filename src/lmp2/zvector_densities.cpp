/*
 * Builds densities over the basis functions from the stored Z vector, label 50 and the canonical
 * orbitals, and supplies small in-place matrix helpers. The ZWDEN builders load their matrices
 * from the job and pass them to the WDEN routine of the matching name, which does the algebra
 * without touching storage. WDEN1FRZG and WDEN2FRZ both end in WDEN1FRZ plus a symmetrisation. The
 * helpers change the caller's matrix through a view.
 */
#include "lmp2/zvector_densities.hpp"

#include <algorithm>
#include <utility>

#include "lmp2/jk_builder.hpp"
#include "lmp2/lmp2_inputs.hpp"
#include "lmp2/stored.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {

using lmp2::Matrix;
using lmp2::N;
using lmp2::T;

namespace {

Matrix canonical(const JobState& job) {
  return stored(job, strip::canonical_orbitals, job.sizes.nbf, job.sizes.nbf);
}
Matrix zvector(const JobState& job) {
  return stored(job, strip::zvector, job.sizes.nbf, job.orbital_counts.occupied);
}
}  // namespace

Matrix WDEN1FRZ(ConstMatrixView orbitals, ConstMatrixView z, int occupied) {
  // The occupied rows of Z are zero, so although the full C multiplies from the left, only virtual
  // orbitals contribute there.
  const Matrix t = lmp2::product(z, N, lmp2::column_block(orbitals, 0, occupied), T);
  return lmp2::product(orbitals, t);
}

Matrix ZWDEN1FRZ(const JobState& job) {
  return WDEN1FRZ(canonical(job), zvector(job), job.orbital_counts.occupied);
}

Matrix WDEN1FRZG(ConstMatrixView orbitals, ConstMatrixView z, int occupied) {
  Matrix w = WDEN1FRZ(orbitals, z, occupied);
  lmp2::symmetrise(w);
  return w;
}

Matrix ZWDEN1FRZG(const JobState& job) {
  return WDEN1FRZG(canonical(job), zvector(job), job.orbital_counts.occupied);
}

Matrix WDEN2FRZ(ConstMatrixView orbitals, Matrix z, std::span<const double> energies, int occupied) {
  // z was passed by value, so the weights change only this copy; energies needs an entry for each
  // column of z.
  for (int i = 0; i < z.columns(); ++i)
    for (int r = 0; r < z.rows(); ++r) z(r, i) *= energies[to_size(i)];
  return WDEN1FRZG(orbitals, z, occupied);
}

Matrix ZWDEN2FRZ(const JobState& job) {
  const int o = job.orbital_counts.occupied;
  return WDEN2FRZ(canonical(job), zvector(job),
                  std::span<const double>(job.hf_saved_state.orbital_energies.values.data(), to_size(o)), o);
}

Matrix WDEN7FRZ(ConstMatrixView orbitals, ConstMatrixView y, int occupied) {
  const int n = static_cast<int>(y.rows());
  const int o = occupied;
  Matrix u(n, n);
  // The three loops together take the elements of Y above the diagonal, block by block; those
  // below it are not read.
  for (int e = o; e < n; ++e)
    for (int r = o; r < e; ++r) u(r, e) = y(to_size(r), to_size(e));
  for (int g = 0; g < o; ++g)
    for (int r = 0; r < g; ++r) u(r, g) = y(to_size(r), to_size(g));
  for (int m = o; m < n; ++m)
    for (int r = 0; r < o; ++r) u(r, m) = y(to_size(r), to_size(m));
  // The diagonal is halved because symmetrising halves the rest: Y(0, 0) = Y(0, 1) = 2 give U(0,
  // 0) = 1 and U(0, 1) = 2, and (U + U^T)/2 holds 1 in both places.
  for (int k = 0; k < n; ++k) u(k, k) += 0.5 * y(to_size(k), to_size(k));
  return lmp2::product(lmp2::product(orbitals, N, u, T), N, orbitals, T);
}

Matrix ZWDEN7FRZ(const JobState& job) {
  const int n = job.sizes.nbf;
  const int o = job.orbital_counts.occupied;
  Matrix y(n, n);
  const Matrix stored_y = stored(job, strip::lmp2_y, n, o);
  // Columns from o on stay zero, so only the occupied block's upper triangle and diagonal reach
  // the result.
  for (int c = 0; c < o; ++c)
    for (int r = 0; r < n; ++r) y(r, c) = stored_y(r, c);
  Matrix w = WDEN7FRZ(canonical(job), y, o);
  lmp2::symmetrise(w);
  return w;
}

Matrix DENFORM1(const JobState& job) {
  const Matrix occupied = occupied_orbitals(job);
  return lmp2::product(occupied, N, occupied, T);
}
Matrix DENVALENCE(const JobState& job) {
  return DENFORM1(job);
}
Matrix DENFORM3(const JobState& job) {
  return DENFORM1(job);
}

Matrix DENFORM2(const JobState& job) {
  const Matrix occupied = occupied_orbitals(job);
  Matrix weighted = occupied;
  // Only one of the two factors is weighted, as weighting both would give eps_k squared. The
  // energy table counts from 1.
  for (int k = 0; k < weighted.columns(); ++k)
    for (int i = 0; i < weighted.rows(); ++i)
      weighted(i, k) *= job.hf_saved_state.orbital_energies(to_size(k + 1));
  return lmp2::product(weighted, N, occupied, T);
}

Matrix WDEN6FRZ(const JobState& job, const Matrix& d) {
  return lmp2::product(lmp2::product(d, ZTWOJMK(job)), N, d, T);
}

void DENGENADD(MatrixView a, ConstMatrixView b) {
  lmp2::add(a, b.block(0, 0, a.rows(), a.columns()));
}
void DENGENMINUS(MatrixView a, ConstMatrixView b) {
  lmp2::add(a, b.block(0, 0, a.rows(), a.columns()), -1.0);
}
void ZEROGEN(MatrixView a) {
  for (std::size_t j = 0; j < a.columns(); ++j) std::ranges::fill(a.column(j), 0.0);
}
void WDENADD(MatrixView a, ConstMatrixView b) {
  DENGENADD(a, b);
}
void WDENMINUS(MatrixView a, ConstMatrixView b) {
  DENGENMINUS(a, b);
}
void COPYMATRX(ConstMatrixView a, MatrixView b) {
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < a.rows(); ++i) b(i, j) = a(i, j);
}
void GENSCAL1(double s, MatrixView a) {
  lmp2::scale(a, s);
}
void TRANSPO1(MatrixView a) {
  // Stopping at i < j exchanges each pair once; a full sweep would exchange it twice and leave A
  // unchanged.
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < j; ++i) std::swap(a(i, j), a(j, i));
}
void ZTRANSPO1(MatrixView a) {
  TRANSPO1(a);
}
void TRANS(MatrixView a) {
  TRANSPO1(a);
}
void ZTRANS(MatrixView a) {
  TRANSPO1(a);
}

SavedOrbitalCounts VIRTSAVE(const JobState& job) {
  return {job.orbital_counts};
}
void VIRTREAD(JobState& job, const SavedOrbitalCounts& saved) {
  // Replaces the whole set of counts, so changes made to them since VIRTSAVE are lost.
  job.orbital_counts = saved.counts;
}

}  // namespace torvex
