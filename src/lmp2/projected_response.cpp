#include "lmp2/projected_response.hpp"

#include <span>
#include <vector>

#include "lmp2/pair_density.hpp"
#include "lmp2/stored.hpp"
#include "lmp2/zvector_densities.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {

using lmp2::Matrix;
using lmp2::N;
using lmp2::T;

namespace {

// What the pairs of one term gather. Every product of a term with an nbf-sized factor is linear
// in its pair part, so the loops gather the pair parts over the projected functions and the
// factors multiply once at the end:
//   sum S[:, L] Q^T = S X^T,   sum SP[:, L] Y_L = SP Y_sp,   sum FP[:, L] Y_L = FP Y_fp.
struct Gathered {
  Matrix x;     // o x n_p: X[:, L] += Q
  Matrix y_sp;  // n_p x o: Y_sp[L, :] += the parts that SP[:, L] multiplies
  Matrix y_fp;  // n_p x o: Y_fp[L, :] += the parts that FP[:, L] multiplies
  Gathered(int o, int np) : x(o, np), y_sp(np, o), y_fp(np, o) {}
};

// G = S X^T + SP Y_sp + FP Y_fp and W = C_o X.
ResponseTerm finish(const ResponseInputs& in, const SpaceProducts& p, const Gathered& sums) {
  Matrix g = lmp2::product(in.overlap, N, sums.x, T);
  lmp2::gemm(N, N, 1.0, p.sp, sums.y_sp, 1.0, g);
  lmp2::gemm(N, N, 1.0, p.fp, sums.y_fp, 1.0, g);
  return {std::move(g), lmp2::product(in.occupied, sums.x)};
}

void SETVIRTD2(const ResponseInputs& in, const SpaceProducts& p, const PairMatrix& pair, const Matrix& tbar,
               Gathered& sums) {
  const std::vector<int>& l = pair.domain;
  const Matrix& c = pair.amplitudes;
  const Matrix s_l = lmp2::select(in.space.overlap, l, l);
  const Matrix f_l = lmp2::select(in.space.fock, l, l);
  Matrix m_s = lmp2::product(c, lmp2::product(s_l, tbar));
  lmp2::gemm(N, N, 1.0, tbar, lmp2::product(s_l, c), 1.0, m_s);
  Matrix m_f = lmp2::product(tbar, lmp2::product(f_l, c));
  lmp2::gemm(N, N, 1.0, c, lmp2::product(f_l, tbar), 1.0, m_f);
  Matrix q = lmp2::product(lmp2::select_columns(p.of, l), m_s);
  lmp2::gemm(N, N, 1.0, lmp2::select_columns(p.os, l), m_f, 1.0, q);
  lmp2::add_columns(sums.x, l, q);
  const Matrix sc_l = lmp2::select_rows(p.sc, l);
  lmp2::add_rows(sums.y_fp, l, lmp2::product(m_s, sc_l));
  lmp2::add_rows(sums.y_sp, l, lmp2::product(m_f, sc_l));
}

enum class FockCoupling { a, b };

// The factors of one pair (x, k) of column k, C = C_xk over L = [xk]. As the outer pair (i, k) of
// a triple it brings (Z7, Z8); as the inner pair it brings (Z9, Z10), of C_jk (3A) or of C_kj =
// C^T (3B).
struct CoupledFactors {
  Matrix z7, z8, z9, z10;
};

CoupledFactors coupled_factors(const Matrix& c, FockCoupling kind) {
  if (kind == FockCoupling::a) return {CTRAN(c), CTRANSP(c), TRANSIJ(c), c};
  const Matrix c_kx = TRANSIJ(c);
  return {c, c_kx, CTRAN(c_kx), CTRANSP(c_kx)};
}

// out(:, m) = sum_x w(x) parts[x](:, columns[m] - 1): the weighted sum of the pair parts, each
// o x n_p, over the columns of one list. A zero weight adds nothing.
template <class Weight>
Matrix weighted_columns(const std::vector<Matrix>& parts, Weight&& weight, std::span<const int> columns) {
  const int rows = parts.empty() ? 0 : parts.front().rows();
  Matrix out(rows, static_cast<int>(columns.size()));
  for (std::size_t x = 0; x < parts.size(); ++x) {
    const double w = weight(static_cast<int>(x));
    if (w == 0.0) continue;
    const Matrix& part = parts[x];
    for (std::size_t m = 0; m < columns.size(); ++m) {
      const double* from = part.data() + static_cast<std::size_t>(columns[m] - 1) * to_size(rows);
      double* to = out.data() + m * to_size(rows);
      for (int r = 0; r < rows; ++r) to[r] += w * from[r];
    }
  }
  return out;
}

// Two o x n_p parts for each pair of a column (P and Q, then E and G), kept from one column to
// the next.
struct ColumnParts {
  std::vector<Matrix> first;
  std::vector<Matrix> second;
};

// The column's share of X: X[:, L1] += (sum_j f P_j[:, L1]) Z8 + (sum_j f Q_j[:, L1]) Z7 with
// P_j = OS[:, L2] Z10 S~[L2, :] and Q_j = OS[:, L2] Z9 S~[L2, :] (o x n_p).
void gather_x(const ResponseInputs& in, const SpaceProducts& p, const std::vector<PairMatrix>& column,
              const std::vector<CoupledFactors>& factors, ColumnParts& parts, Gathered& sums) {
  const std::size_t nc = column.size();
  std::vector<Matrix>& p_parts = parts.first;
  std::vector<Matrix>& q_parts = parts.second;
  for (std::size_t j = 0; j < nc; ++j) {
    const std::vector<int>& l2 = column[j].domain;
    const Matrix os_l = lmp2::select_columns(p.os, l2);
    const Matrix s_rows = lmp2::select_rows(in.space.overlap, l2);
    lmp2::gemm(N, N, 1.0, lmp2::product(os_l, factors[j].z10), s_rows, 0.0, p_parts[j]);
    lmp2::gemm(N, N, 1.0, lmp2::product(os_l, factors[j].z9), s_rows, 0.0, q_parts[j]);
  }
  for (std::size_t i = 0; i < nc; ++i) {
    const std::vector<int>& l1 = column[i].domain;
    const auto f = [&](int j) { return in.correlated_fock(i, to_size(j)); };
    Matrix q = lmp2::product(weighted_columns(p_parts, f, l1), factors[i].z8);
    lmp2::gemm(N, N, 1.0, weighted_columns(q_parts, f, l1), factors[i].z7, 1.0, q);
    lmp2::add_columns(sums.x, l1, q);
  }
}

// The column's share of Y_sp: Y_sp[L2, :] += Z10 (sum_i f E_i[:, L2])^T + Z9 (sum_i f G_i[:, L2])^T
// with E_i = (S~[:, L1] Z8 SC[L1, :])^T and G_i = (S~[:, L1] Z7 SC[L1, :])^T (o x n_p).
void gather_y(const ResponseInputs& in, const SpaceProducts& p, const std::vector<PairMatrix>& column,
              const std::vector<CoupledFactors>& factors, ColumnParts& parts, Gathered& sums) {
  const std::size_t nc = column.size();
  std::vector<Matrix>& e_parts = parts.first;
  std::vector<Matrix>& g_parts = parts.second;
  for (std::size_t i = 0; i < nc; ++i) {
    const std::vector<int>& l1 = column[i].domain;
    const Matrix sc_l = lmp2::select_rows(p.sc, l1);
    const Matrix s_columns = lmp2::select_columns(in.space.overlap, l1);
    lmp2::gemm(T, T, 1.0, lmp2::product(factors[i].z8, sc_l), s_columns, 0.0, e_parts[i]);
    lmp2::gemm(T, T, 1.0, lmp2::product(factors[i].z7, sc_l), s_columns, 0.0, g_parts[i]);
  }
  for (std::size_t j = 0; j < nc; ++j) {
    const std::vector<int>& l2 = column[j].domain;
    const auto f = [&](int i) { return in.correlated_fock(to_size(i), j); };
    Matrix y = lmp2::product(factors[j].z10, N, weighted_columns(e_parts, f, l2), T);
    lmp2::gemm(N, T, 1.0, factors[j].z9, weighted_columns(g_parts, f, l2), 1.0, y);
    lmp2::add_rows(sums.y_sp, l2, y);
  }
}

// The triples (i, k, j) of one k, over L1 = [ik] and L2 = [jk] with f = F_a(i, j):
//   R = Z10 f S~[L2, L1] Z8 + Z9 f S~[L2, L1] Z7,  X[:, L1] += OS[:, L2] R,  Y_sp[L2, :] += R SC[L1, :].
// Each pair's products with S~, OS and SC are made once a column, not once a triple; the triples
// only add them up with their weights f.
void SETVIRTD3A(const ResponseInputs& in, const SpaceProducts& p, const std::vector<PairMatrix>& column,
                FockCoupling kind, ColumnParts& parts, Gathered& sums) {
  std::vector<CoupledFactors> factors;
  factors.reserve(column.size());
  for (const PairMatrix& pair : column) factors.push_back(coupled_factors(pair.amplitudes, kind));
  gather_x(in, p, column, factors, parts, sums);
  gather_y(in, p, column, factors, parts, sums);
}

ResponseTerm fock_coupled(const ResponseInputs& in, const PairAmplitudes& pairs, FockCoupling kind) {
  const int o = static_cast<int>(in.occupied.columns());
  const int np = static_cast<int>(in.space.coefficients.columns());
  const SpaceProducts p = USUS(in);
  Gathered sums(o, np);
  ColumnParts parts{std::vector<Matrix>(to_size(pairs.correlated()), Matrix(o, np)),
                    std::vector<Matrix>(to_size(pairs.correlated()), Matrix(o, np))};
  for (int k = 1; k <= pairs.correlated(); ++k) SETVIRTD3A(in, p, pair_column(pairs, k), kind, parts, sums);
  return finish(in, p, sums);
}

}  // namespace

SpaceProducts USUS(const ResponseInputs& in) {
  SpaceProducts p;
  p.sp = lmp2::product(in.overlap, in.space.coefficients);
  p.os = lmp2::product(in.occupied, T, p.sp, N);
  p.sc = lmp2::product(in.overlap, in.occupied);
  return p;
}

SpaceProducts USFUSF(const ResponseInputs& in) {
  SpaceProducts p = USUS(in);
  p.fp = lmp2::product(in.fock, in.space.coefficients);
  p.of = lmp2::product(in.occupied, T, p.fp, N);
  return p;
}

DomainFactors GSUS(std::span<const int> list, ConstMatrixView sc, ConstMatrixView overlap) {
  DomainFactors factors{Matrix(static_cast<int>(list.size()), static_cast<int>(overlap.columns())),
                        lmp2::select_rows(sc, list), lmp2::select_columns(overlap, list)};
  for (std::size_t q = 0; q < list.size(); ++q) factors.selection(static_cast<int>(q), list[q] - 1) = 1.0;
  return factors;
}

ResponseTerm BUIFRVD2(const ResponseInputs& in, const PairAmplitudes& pairs) {
  const int o = static_cast<int>(in.occupied.columns());
  const SpaceProducts p = USFUSF(in);
  Gathered sums(o, static_cast<int>(in.space.coefficients.columns()));
  for (int i = 1; i <= pairs.correlated(); ++i)
    for (int k = 1; k <= pairs.correlated(); ++k) {
      const PairMatrix pair = pairs.fetch(i, k);
      SETVIRTD2(in, p, pair, CTRANSP(pair.amplitudes), sums);
    }
  return finish(in, p, sums);
}

ResponseTerm BUIFRVD3A(const ResponseInputs& in, const PairAmplitudes& pairs) {
  return fock_coupled(in, pairs, FockCoupling::a);
}

ResponseTerm BUIFRVD3B(const ResponseInputs& in, const PairAmplitudes& pairs) {
  return fock_coupled(in, pairs, FockCoupling::b);
}

Matrix SYMNIK(const Matrix& a) {
  Matrix b = a;
  lmp2::add(b, lmp2::transposed(a));
  return b;
}

Matrix FUNIK(ConstMatrixView fock, ConstMatrixView correlated, const Matrix& m) {
  return lmp2::product(lmp2::product(fock, correlated), m);
}

Matrix BUIFRD2(ConstMatrixView fock, ConstMatrixView correlated, const Matrix& n) {
  return FUNIK(fock, correlated, SYMNIK(n));
}

Matrix YMLHF(const Matrix& g_n, ConstMatrixView overlap, ConstMatrixView canonical,
             ConstMatrixView correlated, int offset, int m) {
  const Matrix u =
      lmp2::product(lmp2::product(correlated, T, overlap, N), lmp2::column_block(canonical, offset, m));
  return lmp2::product(canonical, T, lmp2::product(g_n, u), N);
}

void ADDYMI(MatrixView y, int offset, ConstMatrixView t) {
  DENGENADD(y.block(0, to_size(offset), y.rows(), t.columns()), t);
}

Matrix YMIFRV(ConstMatrixView canonical, ConstMatrixView g) {
  return lmp2::product(canonical, T, g, N);
}

Matrix YMIFRV(const JobState& job, ConstMatrixView g) {
  const int n = job.sizes.nbf;
  return YMIFRV(stored(job, strip::canonical_orbitals, n, n), g);
}

ProjectedResponse projected_response(const ResponseInputs& in, ConstMatrixView canonical,
                                     ConstMatrixView correlated, const Matrix& n, int offset,
                                     const PairAmplitudes& pairs) {
  // The two Fock-coupled forms are one sum: T-_kj = 4C_jk - 2C_jk^T and T~_kj = 4C_jk^T - 2C_jk
  // turn each triple of 3B into f C_jk S~ T-_ik + f C_jk^T S~ T~_ik, the triple of 3A. Their total
  // is twice 3A.
  const ResponseTerm second = BUIFRVD2(in, pairs);
  const ResponseTerm coupled = BUIFRVD3A(in, pairs);
  Matrix w = coupled.w;
  lmp2::scale(w, 2.0);
  DENGENMINUS(w, second.w);
  Matrix g = coupled.g;
  lmp2::scale(g, 2.0);
  DENGENMINUS(g, second.g);
  Matrix y = YMIFRV(canonical, g);
  const int o = static_cast<int>(in.occupied.columns());
  const int m = o - offset;
  if (correlated.columns() > 0 && m > 0) {
    Matrix g_n(static_cast<int>(correlated.rows()), static_cast<int>(correlated.columns()));
    DENGENMINUS(g_n, BUIFRD2(in.fock, correlated, n));
    ADDYMI(y, offset, YMLHF(g_n, in.overlap, canonical, correlated, offset, m));
  }
  return {std::move(y), std::move(w)};
}

void BUIFRVB(JobState& job, const PairTables& tables, const PairAmplitudes& pairs) {
  const int n = job.sizes.nbf;
  const int o = tables.occupied();
  const Matrix overlap = stored(job, strip::overlap, n, n);
  const Matrix fock = stored(job, strip::ao_fock, n, n);
  const Matrix canonical = stored(job, strip::canonical_orbitals, n, n);
  const ProjectedMatrices space = read_projected_space(job);
  const Matrix correlated = correlated_orbitals(job, tables);
  const Matrix local = correlated_fock(job, tables);
  const Matrix occupied = SETHFORB(canonical, o);
  const ResponseInputs inputs{overlap, fock, occupied, space.view(), local};
  const ProjectedResponse response = projected_response(
      inputs, canonical, correlated, RDNIK(job, tables.correlated()), tables.offset(), pairs);
  store(job, strip::projected_w, response.w);
  store(job, strip::projected_y, response.y);
}

void HFVIBYMIADD(JobState& job) {
  const int n = job.sizes.nbf;
  const int o = job.orbital_counts.occupied;
  Matrix y = stored(job, strip::lmp2_y, n, o);
  lmp2::add(y, stored(job, strip::projected_y, n, o));
  lmp2::add(y, stored(job, strip::lmp2_response, n, o));
  store(job, strip::lmp2_y, y);
}

}  // namespace torvex
