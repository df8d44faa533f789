#pragma once

#include <cstddef>
#include <string_view>

// The vector and matrix kernels under the single-precision names the package's routines call.
// All arithmetic is 8-byte: each name passes its arguments, unchanged and in order, to the
// double-precision routine of BLAS or LAPACK and returns its result. Matrices are column-major.

extern "C" {
// Fortran interfaces of the BLAS and LAPACK routines used; every character argument carries its
// hidden length after the other arguments.
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y, const int* incy);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
void dscal_(const int* n, const double* a, double* x, const int* incx);
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
int idamax_(const int* n, const double* x, const int* incx);
double dasum_(const int* n, const double* x, const int* incx);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dnrm2_(const int* n, const double* x, const int* incx);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t transa_length,
            std::size_t transb_length);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc,
            std::size_t uplo_length, std::size_t trans_length);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y, const int* incy,
            std::size_t trans_length);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
void dpptrf_(const char* uplo, const int* n, double* ap, int* info, std::size_t uplo_length);
double dlansp_(const char* norm, const char* uplo, const int* n, const double* ap, double* work,
               std::size_t norm_length, std::size_t uplo_length);
void dppcon_(const char* uplo, const int* n, const double* ap, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t uplo_length);
void dpptrs_(const char* uplo, const int* n, const int* nrhs, const double* ap, double* b, const int* ldb,
             int* info, std::size_t uplo_length);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_length);
double dlansy_(const char* norm, const char* uplo, const int* n, const double* a, const int* lda,
               double* work, std::size_t norm_length, std::size_t uplo_length);
void dpocon_(const char* uplo, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, std::size_t uplo_length);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, std::size_t uplo_length);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info, std::size_t jobz_length, std::size_t uplo_length);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info,
             std::size_t jobz_length, std::size_t uplo_length);
void dsteqr_(const char* compz, const int* n, double* d, double* e, double* z, const int* ldz, double* work,
             int* info, std::size_t compz_length);
}

namespace torvex {

/// A transpose, triangle, job or norm selector. Only its first character reaches the routine,
/// whether the caller writes 'T' or "transpose".
class Selector {
 public:
  Selector(char letter) : letter_(letter) {}
  Selector(std::string_view word) : letter_(word.empty() ? ' ' : word.front()) {}
  Selector(const char* word) : Selector(std::string_view(word)) {}

  const char* letter() const { return &letter_; }

 private:
  char letter_;
};

/// y := a x + y.
void SAXPY(int n, double a, const double* x, int incx, double* y, int incy);
/// y := x.
void SCOPY(int n, const double* x, int incx, double* y, int incy);
/// x := a x.
void SSCAL(int n, double a, double* x, int incx);
/// x <-> y.
void SSWAP(int n, double* x, int incx, double* y, int incy);
/// The 1-based index of the element of largest absolute value (0 when n < 1).
int ISAMAX(int n, const double* x, int incx);
/// sum |x_i|.
double SASUM(int n, const double* x, int incx);
/// sum x_i y_i.
double SDOT(int n, const double* x, int incx, const double* y, int incy);
/// The Euclidean norm of x.
double SNRM2(int n, const double* x, int incx);
/// C := alpha op(A) op(B) + beta C, op(A) m x k, op(B) k x n.
void SGEMM(Selector transa, Selector transb, int m, int n, int k, double alpha, const double* a, int lda,
           const double* b, int ldb, double beta, double* c, int ldc);
/// The `uplo` triangle of C := alpha A A^T + beta C with A n x k (trans 'N'), or of
/// C := alpha A^T A + beta C with A k x n (trans 'T'); C is n x n and its other triangle is not touched.
void SSYRK(Selector uplo, Selector trans, int n, int k, double alpha, const double* a, int lda, double beta,
           double* c, int ldc);
/// y := alpha op(A) x + beta y, A m x n.
void SGEMV(Selector trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx,
           double beta, double* y, int incy);
/// Solves A X = B by LU with partial pivoting; A and B are overwritten.
void SGESV(int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb, int& info);
/// Cholesky factor of a packed symmetric positive definite matrix, in place.
void SPPTRF(Selector uplo, int n, double* ap, int& info);
/// The norm ('M', '1', 'I' or 'F') of a packed symmetric matrix; `work` holds n reals.
double SLANSP(Selector norm, Selector uplo, int n, const double* ap, double* work);
/// Reciprocal condition number from the packed Cholesky factor; `work` 3n reals, `iwork` n ints.
void SPPCON(Selector uplo, int n, const double* ap, double anorm, double& rcond, double* work, int* iwork,
            int& info);
/// Solves A X = B with the packed Cholesky factor of A.
void SPPTRS(Selector uplo, int n, int nrhs, const double* ap, double* b, int ldb, int& info);
/// Cholesky factor of a symmetric positive definite matrix (n x n, leading dimension lda), in the
/// `uplo` triangle in place: the blocked form of SPPTRF.
void SPOTRF(Selector uplo, int n, double* a, int lda, int& info);
/// The norm ('M', '1', 'I' or 'F') of a symmetric matrix from its `uplo` triangle; `work` n reals.
double SLANSY(Selector norm, Selector uplo, int n, const double* a, int lda, double* work);
/// Reciprocal condition number from the Cholesky factor of SPOTRF; `work` 3n reals, `iwork` n ints.
void SPOCON(Selector uplo, int n, const double* a, int lda, double anorm, double& rcond, double* work,
            int* iwork, int& info);
/// Solves A X = B with the Cholesky factor of A from SPOTRF.
void SPOTRS(Selector uplo, int n, int nrhs, const double* a, int lda, double* b, int ldb, int& info);
/// Eigenvalues (ascending, in w) and with jobz 'V' eigenvectors (in a) of a symmetric matrix.
void SSYEV(Selector jobz, Selector uplo, int n, double* a, int lda, double* w, double* work, int lwork,
           int& info);
/// SSYEV by divide and conquer: the same results to rounding, far faster for large n. lwork or
/// liwork -1 asks for the sizes (returned in work[0] and iwork[0]).
void SSYEVD(Selector jobz, Selector uplo, int n, double* a, int lda, double* w, double* work, int lwork,
            int* iwork, int liwork, int& info);
/// Eigenvalues and vectors of a symmetric tridiagonal matrix (diagonal d, off-diagonal e).
void SSTEQR(Selector compz, int n, double* d, double* e, double* z, int ldz, double* work, int& info);

}  // namespace torvex
