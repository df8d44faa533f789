/*
 * Forwards each kernel to the double-precision Fortran routine of BLAS or LAPACK. Fortran takes
 * its arguments by address, so scalars go as pointers to the wrapper's own parameters, which live
 * until the call returns. A Selector supplies each option as one letter, matched by a trailing
 * length of 1. The wrappers do not examine info; that is left to the caller.
 */
#include "numerics/blas.hpp"

namespace torvex {

void SAXPY(int n, double a, const double* x, int incx, double* y, int incy) {
  daxpy_(&n, &a, x, &incx, y, &incy);
}

void SCOPY(int n, const double* x, int incx, double* y, int incy) {
  dcopy_(&n, x, &incx, y, &incy);
}

void SSCAL(int n, double a, double* x, int incx) {
  dscal_(&n, &a, x, &incx);
}

void SSWAP(int n, double* x, int incx, double* y, int incy) {
  dswap_(&n, x, &incx, y, &incy);
}

// For x = {1, -5, 3} the result is 2, which is x[1] in C++ indexing.
int ISAMAX(int n, const double* x, int incx) {
  return idamax_(&n, x, &incx);
}

double SASUM(int n, const double* x, int incx) {
  return dasum_(&n, x, &incx);
}

double SDOT(int n, const double* x, int incx, const double* y, int incy) {
  return ddot_(&n, x, &incx, y, &incy);
}

double SNRM2(int n, const double* x, int incx) {
  return dnrm2_(&n, x, &incx);
}

void SGEMM(Selector transa, Selector transb, int m, int n, int k, double alpha, const double* a, int lda,
           const double* b, int ldb, double beta, double* c, int ldc) {
  // With beta = 0 the old contents of C are not used, so C may be uninitialised.
  dgemm_(transa.letter(), transb.letter(), &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

void SSYRK(Selector uplo, Selector trans, int n, int k, double alpha, const double* a, int lda, double beta,
           double* c, int ldc) {
  dsyrk_(uplo.letter(), trans.letter(), &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}

void SGEMV(Selector trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
           double beta, double* y, int incy) {
  dgemv_(trans.letter(), &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}

// A positive info means an exactly zero pivot, and B then holds no solution.
void SGESV(int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb, int& info) {
  dgesv_(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
}

// Packed storage takes n(n + 1)/2 reals. In the upper form the zero-based element (i, j) lies at i
// + j(j + 1)/2, so (1, 2) is at 4.
void SPPTRF(Selector uplo, int n, double* ap, int& info) {
  dpptrf_(uplo.letter(), &n, ap, &info, 1);
}

// Take the norm before SPPTRF overwrites the matrix, since SPPCON needs the norm of the original.
double SLANSP(Selector norm, Selector uplo, int n, const double* ap, double* work) {
  return dlansp_(norm.letter(), uplo.letter(), &n, ap, work, 1, 1);
}

void SPPCON(Selector uplo, int n, const double* ap, double anorm, double& rcond, double* work, int* iwork,
            int& info) {
  dppcon_(uplo.letter(), &n, ap, &anorm, &rcond, work, iwork, &info, 1);
}

// uplo must be the one the factor was made with.
void SPPTRS(Selector uplo, int n, int nrhs, const double* ap, double* b, int ldb, int& info) {
  dpptrs_(uplo.letter(), &n, &nrhs, ap, b, &ldb, &info, 1);
}

void SPOTRF(Selector uplo, int n, double* a, int lda, int& info) {
  dpotrf_(uplo.letter(), &n, a, &lda, &info, 1);
}

double SLANSY(Selector norm, Selector uplo, int n, const double* a, int lda, double* work) {
  return dlansy_(norm.letter(), uplo.letter(), &n, a, &lda, work, 1, 1);
}

// anorm comes from SLANSY on the unfactored matrix, so the order is SLANSY, SPOTRF, SPOCON.
void SPOCON(Selector uplo, int n, const double* a, int lda, double anorm, double& rcond, double* work,
            int* iwork, int& info) {
  dpocon_(uplo.letter(), &n, a, &lda, &anorm, &rcond, work, iwork, &info, 1);
}

void SPOTRS(Selector uplo, int n, int nrhs, const double* a, int lda, double* b, int ldb, int& info) {
  dpotrs_(uplo.letter(), &n, &nrhs, a, &lda, b, &ldb, &info, 1);
}

// The chosen triangle of a is destroyed even when only eigenvalues are wanted; lwork must be at
// least 3n - 1.
void SSYEV(Selector jobz, Selector uplo, int n, double* a, int lda, double* w, double* work, int lwork,
           int& info) {
  dsyev_(jobz.letter(), uplo.letter(), &n, a, &lda, w, work, &lwork, &info, 1, 1);
}

// With eigenvectors the work space grows as 2n^2, against 3n for SSYEV.
void SSYEVD(Selector jobz, Selector uplo, int n, double* a, int lda, double* w, double* work, int lwork,
            int* iwork, int liwork, int& info) {
  dsyevd_(jobz.letter(), uplo.letter(), &n, a, &lda, w, work, &lwork, iwork, &liwork, &info, 1, 1);
}

// d is overwritten with the eigenvalues and e is destroyed.
void SSTEQR(Selector compz, int n, double* d, double* e, double* z, int ldz, double* work, int& info) {
  dsteqr_(compz.letter(), &n, d, e, z, &ldz, work, &info, 1);
}

}  // namespace torvex
