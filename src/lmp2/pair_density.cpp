/*
 * Builds the pair density P of local MP2 as a virtual part A less an occupied part B, both
 * symmetrised. A is summed over the stored pairs i >= k in the projected functions and carried to
 * the basis once at the end. B comes from the coupling matrix N, a sum over orbital triples that
 * is worked off one column of pairs at a time. The kernels take their matrices as arguments, while
 * the routines given the job read the input from storage and leave N there on the way to P.
 */
#include "lmp2/pair_density.hpp"

#include <vector>

#include "lmp2/stored.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {

using lmp2::Matrix;
using lmp2::N;
using lmp2::T;

Matrix FOCKBOY(ConstMatrixView fock, ConstMatrixView localised) {
  return lmp2::product(lmp2::product(localised, T, fock, N), localised);
}

void ZFOCKBOY(JobState& job) {
  const int n = job.sizes.nbf;
  const int o = job.orbital_counts.occupied;
  const Matrix local =
      FOCKBOY(stored(job, strip::ao_fock, n, n), stored(job, strip::localised_orbitals, n, o));
  // The stored shape does not show o, so a reader needs the occupied count from the job to cut the
  // block out again.
  Matrix padded(n, n);
  for (int j = 0; j < o; ++j)
    for (int i = 0; i < o; ++i) padded(i, j) = local(i, j);
  store(job, strip::local_fock, padded);
}

// `weights` must be made by CIJALL from this same pair: the factor 1/2 of a diagonal pair sits in
// t1 and t2, so nothing here looks at i or k. `projected` is added to and not cleared, since the
// domains of different pairs overlap.
void WDEND1(const ProjectedSpace& space, const PairMatrix& pair, const PairWeights& weights,
            Matrix& projected) {
  const Matrix overlap = lmp2::select(space.overlap, pair.domain, pair.domain);
  Matrix inner = lmp2::product(lmp2::product(pair.amplitudes, overlap), weights.t2);
  lmp2::gemm(N, N, 1.0, lmp2::product(weights.transpose, overlap), weights.t1, 1.0, inner);
  lmp2::add_selected(projected, pair.domain, pair.domain, inner);
}

Matrix ZWDEND1(const ProjectedSpace& space, const PairAmplitudes& pairs) {
  // The pairs' terms gathered over the projected functions, then carried to the basis once.
  const auto np = static_cast<int>(space.coefficients.columns());
  Matrix projected(np, np);
  // Pairs with k > i are left out because the second term of WDEND1, C^T S~ T1, is the share of
  // the reversed pair.
  for (int i = 1; i <= pairs.correlated(); ++i)
    for (int k = 1; k <= i; ++k) {
      const PairMatrix pair = pairs.fetch(i, k);
      WDEND1(space, pair, CIJALL(i, k, pair.amplitudes), projected);
    }
  return lmp2::product(lmp2::product(space.coefficients, projected), N, space.coefficients, T);
}

// `t_jl` must already be 4C - 2C^T over the domain of `jl`. The two domains may differ in size, so
// x and y are rectangular and v is square over L2.
double RNIK(const ProjectedSpace& space, const PairMatrix& kj, const PairMatrix& jl, const Matrix& t_jl) {
  const Matrix x = lmp2::select(space.overlap, jl.domain, kj.domain);
  const Matrix y = lmp2::select(space.overlap, kj.domain, jl.domain);
  const Matrix v = lmp2::product(lmp2::product(x, kj.amplitudes), y);
  // tr(V T_jl) = sum_rc V(r, c) T_jl(c, r).
  return lmp2::dot(v, lmp2::transposed(t_jl));
}

Matrix coupling_matrix(const ProjectedSpace& space, const PairAmplitudes& pairs) {
  // For each j, with L1 = [kj] and L2 = [jl], tr(S~[L2, L1] C_kj S~[L1, L2] T_jl) is
  //   sum_(c in L1, a in L2) (C_kj S~[L1, L2])(c, a) (T_jl S~[L2, L1])(a, c)
  //   = sum_c sum_a B_k(L2_a, c) E_l(a, L1_c),  B_k = (C_kj S~[L1, :])^T, E_l = T_jl S~[L2, :],
  // so the products are made once a pair and the triples only gather.
  const int nc = pairs.correlated();
  Matrix traces(nc, nc);  // sum over the j done so far, by (l, k)
  for (int j = 1; j <= nc; ++j) {
    const std::vector<PairMatrix> column = pair_column(pairs, j);  // C_xj
    std::vector<Matrix> left(to_size(nc)), right(to_size(nc));
    std::vector<std::vector<lmp2::Run>> domain_runs(to_size(nc));
    for (int x = 0; x < nc; ++x) {
      const PairMatrix& pair = column[to_size(x)];
      domain_runs[to_size(x)] = lmp2::runs(pair.domain);
      const Matrix s_rows = lmp2::select_rows(space.overlap, pair.domain);
      // Forming the transpose of C S~ puts the projected functions in the rows, so the gather
      // below runs down one contiguous column for each c.
      left[to_size(x)] = lmp2::product(s_rows, T, pair.amplitudes, T);
      // The column holds C_lj, but the trace needs T_jl, so the matrix is turned to C_jl before
      // the weights are applied.
      right[to_size(x)] = lmp2::product(CTRAN(TRANSIJ(pair.amplitudes)), s_rows);
    }
    for (int k = 0; k < nc; ++k) {
      const std::vector<int>& l1 = column[to_size(k)].domain;
      const Matrix& b = left[to_size(k)];
      for (int l = 0; l < nc; ++l) {
        const Matrix& e = right[to_size(l)];
        double term = 0.0;
        for (std::size_t c = 0; c < l1.size(); ++c) {
          const double* b_column = b.view().column(c).data();
          const double* e_column = e.view().column(to_size(l1[c] - 1)).data();
          // b is indexed by function number and e by position in L2. A domain of functions 3, 4, 7
          // has two runs: the first pairs two neighbouring rows of b with positions 0 and 1 of e,
          // the second one row with position 2.
          for (const lmp2::Run& run : domain_runs[to_size(l)])
            for (std::size_t a = 0; a < run.length; ++a)
              term += b_column[run.first + a] * e_column[run.position + a];
        }
        traces(l, k) += term;
      }
    }
  }
  Matrix coupling(nc, nc);
  for (int k = 1; k <= nc; ++k)
    for (int l = 1; l <= nc; ++l) NLKMATRX(l, k, traces(l - 1, k - 1), coupling);
  return coupling;
}

void NLKMATRX(int l, int k, double value, Matrix& n) {
  n(l - 1, k - 1) = value;
}

Matrix RUNU(ConstMatrixView correlated, const Matrix& n) {
  return lmp2::product(correlated, lmp2::product(n, N, correlated, T));
}

// Both inputs must be square and of one size. With a(0,1) = 3, a(1,0) = 1 and both b entries 0.5,
// p(0,1) and p(1,0) are both 3, so P is symmetric even when A is not.
Matrix WDENFRD12(const Matrix& a, const Matrix& b) {
  Matrix p(a.rows(), a.columns());
  for (int c = 0; c < a.columns(); ++c)
    for (int r = 0; r < a.rows(); ++r) p(r, c) = a(r, c) + a(c, r) - b(r, c) - b(c, r);
  return p;
}

Matrix YMIFRD12(ConstMatrixView canonical, const Matrix& g, int occupied) {
  return lmp2::product(lmp2::product(canonical, T, g, N), lmp2::column_block(canonical, 0, occupied));
}

void WRNIK(JobState& job, const Matrix& n) {
  const int nc = n.rows();
  if (nc == 0) return;  // a label of no columns cannot be stored; its readers take N empty
  Matrix padded(job.sizes.nbf, nc);
  for (int c = 0; c < nc; ++c)
    for (int r = 0; r < nc; ++r) padded(r, c) = n(r, c);
  store(job, strip::pair_n, padded);
}

Matrix RDNIK(const JobState& job, int correlated) {
  if (correlated == 0) return {};
  // The read must use the same nbf x n_c shape that WRNIK stored; the padding rows are then cut
  // off.
  const Matrix padded = stored(job, strip::pair_n, job.sizes.nbf, correlated);
  return Matrix(padded.view().block(0, 0, to_size(correlated), to_size(correlated)));
}

Matrix MKNIK(JobState& job, const PairTables& tables, const PairAmplitudes& pairs) {
  const Matrix overlap = stored(job, strip::projected_overlap, tables.nbf(), tables.nbf());
  // Only the overlap is filled in, which is enough because coupling_matrix reads no other member
  // of the space.
  Matrix n = coupling_matrix({{}, overlap, {}}, pairs);
  WRNIK(job, n);
  return n;
}

Matrix ZWDEND2(JobState& job, const PairTables& tables, const PairAmplitudes& pairs) {
  const Matrix n = MKNIK(job, tables, pairs);
  return RUNU(correlated_orbitals(job, tables), n);
}

Matrix ZWDENFRD12(JobState& job, const PairTables& tables, const PairAmplitudes& pairs) {
  const ProjectedMatrices space = read_projected_space(job);
  const Matrix a = ZWDEND1(space.view(), pairs);
  return WDENFRD12(a, ZWDEND2(job, tables, pairs));
}

}  // namespace torvex
