/*
 * Builds basis-set matrices from the LMP2 pair amplitudes and the occupied orbitals, and cuts them
 * into blocks by atom. Pair and triple sums are gathered over the n_p projected functions through
 * each pair's domain list, then carried to the basis by one product with Pv on either side.
 * Overloads taking a JobState read their inputs from strip storage and pass them to the matrix
 * forms. TOTWDENFORKENAI stores the relaxed density that ZWDENFORKENAI reads, so it has to run
 * first.
 */
#include "lmp2/weighted_densities.hpp"

#include <span>
#include <vector>

#include "lmp2/pair_density.hpp"
#include "lmp2/stored.hpp"
#include "lmp2/zvector_densities.hpp"
#include "runtime/fatal.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {

using lmp2::Matrix;
using lmp2::N;
using lmp2::T;

namespace {

// Pv A Pv^T: the sums over the pairs, P_L1 R P_L2^T each, are gathered as A[L1, L2] += R over the
// projected functions and carried to the basis once.
Matrix to_basis(const ProjectedSpace& space, const Matrix& a) {
  return lmp2::product(lmp2::product(space.coefficients, a), N, space.coefficients, T);
}

// sum over all ordered pairs of P_L inner(pair) P_L^T, `pair_share` gathering each inner term.
Matrix domain_sum(const ProjectedSpace& space, const PairAmplitudes& pairs,
                  void (*pair_share)(const ProjectedSpace&, const PairMatrix&, Matrix&)) {
  // Both (i, k) and (k, i) are visited, so a pair share adds its own ordered term only; adding the
  // partner's as well would count it twice.
  const auto np = static_cast<int>(space.coefficients.columns());
  Matrix a(np, np);
  for (int i = 1; i <= pairs.correlated(); ++i)
    for (int k = 1; k <= pairs.correlated(); ++k) pair_share(space, pairs.fetch(i, k), a);
  return to_basis(space, a);
}

}  // namespace

// Adds T- F~_L C with T- = 4C^T - 2C. Domain lists are 1-based: for L = 2, 5 the 2 x 2 result
// lands on the zero-based rows and columns 1 and 4 of the accumulator.
void A2FROMS1S(const ProjectedSpace& space, const PairMatrix& pair, Matrix& projected) {
  const Matrix fock = lmp2::select(space.fock, pair.domain, pair.domain);
  lmp2::add_selected(projected, pair.domain, pair.domain,
                     lmp2::product(lmp2::product(CTRANSP(pair.amplitudes), fock), pair.amplitudes));
}

// Adds C S~_L T-. Here C stands on the left and T- on the right, the reverse of A2FROMS1S, and the
// product is in general not symmetric, so the order matters.
void A2FROMF1S(const ProjectedSpace& space, const PairMatrix& pair, Matrix& projected) {
  const Matrix overlap = lmp2::select(space.overlap, pair.domain, pair.domain);
  lmp2::add_selected(projected, pair.domain, pair.domain,
                     lmp2::product(lmp2::product(pair.amplitudes, overlap), CTRANSP(pair.amplitudes)));
}

// Adds one triple straight into the basis-set matrix w, where A2FROMS23 gathers all triples over
// the projected functions first. The caller passes t_ki ready made, and w keeps what it already
// holds.
void FCSC(const ProjectedSpace& space, double f, const PairMatrix& jk, const PairMatrix& ki,
          const Matrix& t_ki, MatrixView w) {
  const Matrix s21 = lmp2::select(space.overlap, jk.domain, ki.domain);
  const Matrix s12 = lmp2::select(space.overlap, ki.domain, jk.domain);
  Matrix r = lmp2::product(lmp2::product(jk.amplitudes, N, s21, N, f), t_ki);
  const Matrix v = lmp2::product(lmp2::product(t_ki, N, s12, N, f), jk.amplitudes);
  // v is |L1| x |L2| while r is |L2| x |L1|, so only the transpose fits, leaving jk on the rows
  // and ki on the columns.
  lmp2::add(r, lmp2::transposed(v));
  const Matrix q = lmp2::product(lmp2::select_columns(space.coefficients, jk.domain), r);
  lmp2::gemm(N, T, 1.0, q, lmp2::select_columns(space.coefficients, ki.domain), 1.0, w);
}

Matrix A2FROMS1(const ProjectedSpace& space, const PairAmplitudes& pairs) {
  return domain_sum(space, pairs, A2FROMS1S);
}

Matrix A2FROMF1(const ProjectedSpace& space, const PairAmplitudes& pairs) {
  return domain_sum(space, pairs, A2FROMF1S);
}

namespace {

// out(:, into[m] - 1) += w R(rows[a] - 1, m): the rows of one list (given by its runs) gathered
// from R (n_p x |into|) and added into the columns of the other (out is |rows| x n_p).
void add_gathered(MatrixView out, double w, const Matrix& r, std::span<const lmp2::Run> rows,
                  std::span<const int> into) {
  const auto np = to_size(r.rows());
  for (std::size_t m = 0; m < into.size(); ++m) {
    const double* from = r.data() + m * np;
    double* to = out.column(to_size(into[m] - 1)).data();
    for (const lmp2::Run& run : rows)
      for (std::size_t a = 0; a < run.length; ++a) to[run.position + a] += w * from[run.first + a];
  }
}

}  // namespace

Matrix A2FROMS23(const ProjectedSpace& space, ConstMatrixView correlated_fock, const PairAmplitudes& pairs) {
  // The triple (i, k, j), L1 = [ik], L2 = [jk], f = F_a(i, j), adds to A[L2, L1]
  //   f C_jk S~[L2, L1] T~_ki + (f T~_ki S~[L1, L2] C_jk)^T = C_jk (f R_i[L2, :]) + C_jk^T (f R'_i[L2, :])
  // with R_i = S~[:, L1] T~_ki and R'_i = S~[L1, :]^T T~_ki^T (n_p x |L1|), so that for each k the
  // products are made once a pair and the sum over i runs over their rows.
  const auto np = static_cast<int>(space.coefficients.columns());
  const int nc = pairs.correlated();
  Matrix a(np, np);
  for (int k = 1; k <= nc; ++k) {
    const std::vector<PairMatrix> column = pair_column(pairs, k);
    std::vector<Matrix> r(to_size(nc)), r_turned(to_size(nc));
    // Every R_i and R'_i of this k must exist before the j loop starts, since each j sums over all
    // i.
    for (int i = 0; i < nc; ++i) {
      const std::vector<int>& l1 = column[to_size(i)].domain;
      // The column holds C_ik, so TRANSIJ turns it into C_ki before CTRAN forms 4C_ki - 2C_ki^T;
      // leaving it out would exchange the weights 4 and 2.
      const Matrix t_ki = CTRAN(TRANSIJ(column[to_size(i)].amplitudes));
      r[to_size(i)] = lmp2::product(lmp2::select_columns(space.overlap, l1), t_ki);
      r_turned[to_size(i)] = lmp2::product(lmp2::select_rows(space.overlap, l1), T, t_ki, T);
    }
    for (int j = 0; j < nc; ++j) {
      const PairMatrix& jk = column[to_size(j)];
      const std::vector<lmp2::Run> l2_runs = lmp2::runs(jk.domain);
      Matrix sum(jk.size(), np), sum_turned(jk.size(), np);
      for (int i = 0; i < nc; ++i) {
        const double f = correlated_fock(to_size(i), to_size(j));
        if (f == 0.0) continue;
        const std::vector<int>& l1 = column[to_size(i)].domain;
        add_gathered(sum, f, r[to_size(i)], l2_runs, l1);
        add_gathered(sum_turned, f, r_turned[to_size(i)], l2_runs, l1);
      }
      // C_jk does not depend on i, so it multiplies the finished sums once. The turned sum takes
      // C_jk^T because it comes from the transposed half of the triple.
      Matrix rows = lmp2::product(jk.amplitudes, sum);
      lmp2::gemm(T, N, 1.0, jk.amplitudes, sum_turned, 1.0, rows);
      lmp2::add_rows(a, jk.domain, rows);
    }
  }
  return to_basis(space, a);
}

// Forms -1/2 C_o Y_oo C_o^T from the first o rows of Y; the rows below belong to the other
// orbitals and do not enter. The result is as symmetric as Y_oo is, as nothing here symmetrises
// it.
Matrix WDENSFROCC(ConstMatrixView occupied, ConstMatrixView y) {
  const std::size_t o = occupied.columns();
  const Matrix t = lmp2::product(occupied, N, y.block(0, 0, o, o), N, -0.5);
  return lmp2::product(t, N, occupied, T);
}

Matrix A2FROMF2(ConstMatrixView correlated, const Matrix& n) {
  return RUNU(correlated, n);
}

Matrix A2FROMS1(const JobState& job, const PairAmplitudes& pairs) {
  // The temporary that owns the stored matrices lives until the end of this full expression, so
  // the view holds during the call but must not be kept after it.
  return A2FROMS1(read_projected_space(job).view(), pairs);
}

Matrix A2FROMS23(const JobState& job, const PairTables& tables, const PairAmplitudes& pairs) {
  return A2FROMS23(read_projected_space(job).view(), correlated_fock(job, tables), pairs);
}

// Uses label lmp2_y as it stands at the call, so the shares that HFVIBYMIADD adds count only if
// that has already run.
Matrix ZWDENSFROCC(const JobState& job) {
  return WDENSFROCC(occupied_orbitals(job),
                    stored(job, strip::lmp2_y, job.sizes.nbf, job.orbital_counts.occupied));
}

Matrix A2FROMF1(const JobState& job, const PairAmplitudes& pairs) {
  return A2FROMF1(read_projected_space(job).view(), pairs);
}

Matrix A2FROMF2(const JobState& job, const PairTables& tables) {
  return A2FROMF2(correlated_orbitals(job, tables), RDNIK(job, tables.correlated()));
}

void TOTWDENFORKENAI(JobState& job, const PairTables& tables, const PairAmplitudes& pairs) {
  Matrix d = A2FROMF1(job, pairs);
  lmp2::add(d, A2FROMF2(job, tables), -1.0);
  lmp2::add(d, ZWDEN1FRZ(job));
  // The parts need not be symmetric one by one, so the total is symmetrised once, after the last
  // addition and before it is stored.
  lmp2::symmetrise(d);
  store(job, strip::relaxed_density, d);
}

// Overwrites the first rows of out with s times the rows of v that belong to one atom, over all n
// columns. Atoms count from 1 but nast is a zero-based offset: with nast 5 and naf 3, rows 5 to 7
// of v go to rows 0 to 2. Rows of out past the atom's count keep their old values.
void WDENFORS(const JobState& job, int atom, double s, ConstMatrixView v, MatrixView out) {
  if (atom < 1 || atom > job.sizes.natoms) fatal(" wdenfors: atom", atom, " outside 1 ..", job.sizes.natoms);
  const int count = job.basis_indices.naf(to_size(atom));
  const int first = job.basis_indices.nast(to_size(atom));
  const int n = job.sizes.nbf;
  if (count < 0 || first < 0 || first + count > n || to_size(count) > out.rows() ||
      out.columns() < to_size(n))
    fatal(" wdenfors: functions of atom", atom, " do not fit:", first, count);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < count; ++r) out(to_size(r), to_size(c)) = s * v(to_size(first + r), to_size(c));
}

void WDENFORKENAI(const JobState& job, int atom, double s, ConstMatrixView v, MatrixView out) {
  WDENFORS(job, atom, s, v, out);
}

// Reads the full n x n matrix from storage on each call; a loop over atoms can read it once and
// call WDENFORS directly.
void ZWDENFORS(const JobState& job, int atom, double s, MatrixView out) {
  const int n = job.sizes.nbf;
  WDENFORS(job, atom, s, stored(job, strip::energy_weighted_density, n, n), out);
}

void ZWDENFORKENAI(const JobState& job, int atom, double s, MatrixView out) {
  const int n = job.sizes.nbf;
  WDENFORKENAI(job, atom, s, stored(job, strip::relaxed_density, n, n), out);
}

// Adds -2 C_o e C_o^T to a. Scaling the columns of one factor is enough to bring in the diagonal
// e; an orbital energy of -0.5 thus gives its column product the weight +1. The energies are
// indexed from 1, hence m + 1.
void DER1ALMP2(const JobState& job, MatrixView a) {
  Matrix weighted = occupied_orbitals(job);
  for (int m = 0; m < weighted.columns(); ++m)
    for (int i = 0; i < weighted.rows(); ++i)
      weighted(i, m) *= job.hf_saved_state.orbital_energies(to_size(m + 1));
  lmp2::gemm(N, T, -2.0, weighted, occupied_orbitals(job), 1.0, a);
}

// Adds the closed-shell density 2 C_o C_o^T to a, so a must start at zero if the density alone is
// wanted.
void DENOCC(const JobState& job, MatrixView a) {
  const Matrix occupied = occupied_orbitals(job);
  lmp2::gemm(N, T, 2.0, occupied, occupied, 1.0, a);
}

}  // namespace torvex
