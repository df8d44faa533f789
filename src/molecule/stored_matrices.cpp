/*
 * Adds, copies and multiplies matrices kept in the strip store under integer labels. Two helpers
 * move a whole matrix as strip 0, while OOCNXN takes a product through memory one strip at a time.
 * ABANXN builds triple products from two OOCNXN passes with the scratch label between them, and
 * ZABANXN uses it to transform a stored matrix in place. A serves there both as operand and as
 * read buffer, so the order of the steps matters.
 */
#include "molecule/stored_matrices.hpp"

#include "numerics/blas.hpp"
#include "numerics/vector_routines.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

std::int64_t strip_buffer_size(const JobState& job) {
  // nbf is widened first, so the product is formed in 64 bits.
  return std::int64_t{job.sizes.nbf} * job.strips.mtrip;
}

void read_whole(const JobState& job, int label, int ncol, std::span<double> a) {
  RDSTRIP(job, job.sizes.nbf, ncol, label, 0, a);
}

void write_whole(JobState& job, int label, int ncol, std::span<const double> a) {
  int nrow = job.sizes.nbf;
  WRSTRIP(job, nrow, ncol, label, 0, a);
}

}  // namespace

void ZAXPYNXN(JobState& job, double alpha, int la, int lb) {
  const int nbf = job.sizes.nbf;
  const std::int64_t size = std::int64_t{nbf} * nbf;
  WorkArray<double> a("aofaofoc", size);
  WorkArray<double> b("aovaofoc", size);
  read_whole(job, la, nbf, a.span());
  read_whole(job, lb, nbf, b.span());
  // The element count is passed as an int, which limits nbf to 46340.
  SAXPY(static_cast<int>(size), alpha, a.data(), 1, b.data(), 1);
  write_whole(job, lb, nbf, b.span());
}

void COPYNXN(JobState& job, int la, int lb, int ncol) {
  WorkArray<double> a("copynxn ", std::int64_t{job.sizes.nbf} * ncol);
  read_whole(job, la, ncol, a.span());
  write_whole(job, lb, ncol, a.span());
}

void MADDNXN(const JobState& job, int l0, std::span<const double> coef, MatrixView B, MatrixView W) {
  const int nbf = job.sizes.nbf;
  for (std::size_t k = 0; k < coef.size(); ++k) {
    // With l0 = 20 and three coefficients this reads labels 21, 22 and 23. No coefficients leave B
    // as it was.
    read_whole(job, l0 + 1 + static_cast<int>(k), nbf, {W.data(), static_cast<std::size_t>(nbf) * nbf});
    for (int j = 0; j < nbf; ++j)
      for (int i = 0; i < nbf; ++i) B(i, j) += coef[k] * W(i, j);
  }
}

void OOCNXN(JobState& job, std::string_view mode, MatrixView A, int la, int lb, std::span<double> W,
            std::span<double> R) {
  // Only the first character counts; an empty mode becomes a blank and ends in the fatal branch.
  const char letter = mode.empty() ? ' ' : mode.front();
  if (letter != 'n' && letter != 't')
    fatal(" Illegal to oocnxn, first variable: ", std::string_view(&letter, 1));
  const int nbf = job.sizes.nbf;
  if (letter == 't') TRNSPOZ(A, nbf);
  // Each result strip needs only the same strip of the operand, so la = lb works in place.
  for (int s = 1; s <= job.strips.nstrip; ++s) {
    int rows = nbf;
    int width = job.strips.strip_columns(static_cast<std::size_t>(s));
    RDSTRIP(job, rows, width, la, s, W);
    // W and R are packed with nbf rows, while A keeps its own leading dimension.
    SGEMM("n", "n", nbf, width, nbf, 1.0, A.data(), static_cast<int>(A.leading_dimension()), W.data(), nbf,
          0.0, R.data(), nbf);
    WRSTRIP(job, rows, width, lb, s, R);
  }
  if (letter == 't') TRNSPOZ(A, nbf);
}

// The first pass overwrites the scratch label, so lx must not be that label, nor may lb when lx <
// 0, because lb is then read a second time.
void ABANXN(JobState& job, MatrixView A, int lout, int lb, int lx, std::span<double> W, std::span<double> R) {
  const int nbf = job.sizes.nbf;
  const std::span<double> whole(A.data(), static_cast<std::size_t>(nbf) * nbf);
  OOCNXN(job, "n", A, lb, product_scratch_label, W, R);
  if (lx >= 0) {
    // A B is already stored, so A can be overwritten with the left factor.
    read_whole(job, lx, nbf, whole);
    if (lout >= 0) {
      OOCNXN(job, "n", A, product_scratch_label, lout, W, R);
    } else {
      OOCNXN(job, "n", A, product_scratch_label, product_scratch_label, W, R);
      read_whole(job, product_scratch_label, nbf, whole);
    }
  } else {
    // A now holds M = A B, and the "t" pass gives M^T B = B^T A^T B without a separate transpose
    // of B.
    read_whole(job, product_scratch_label, nbf, whole);
    if (lout >= 0) {
      OOCNXN(job, "t", A, lb, lout, W, R);
    } else {
      OOCNXN(job, "t", A, lb, product_scratch_label, W, R);
      read_whole(job, product_scratch_label, nbf, whole);
    }
  }
}

void ZABANXN(JobState& job, int la, int lb) {
  const int nbf = job.sizes.nbf;
  WorkArray<double> a("tempgvir", std::int64_t{nbf} * nbf);
  WorkArray<double> r("tmpgvirt", strip_buffer_size(job));
  WorkArray<double> w("wk1lgvir", strip_buffer_size(job));
  read_whole(job, la, nbf, a.span());
  MatrixView A(a.data(), nbf, nbf);
  // The negative lout leaves the result in A, ready to be stored under la. For a symmetric stored
  // matrix it is the usual B^T A B.
  ABANXN(job, A, -1, lb, -1, w.span(), r.span());
  write_whole(job, la, nbf, a.span());
}

}  // namespace torvex
