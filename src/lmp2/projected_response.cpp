#include "lmp2/projected_response.hpp"

#include "lmp2/pair_density.hpp"
#include "lmp2/stored.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {

using lmp2::Matrix;
using lmp2::N;
using lmp2::T;

namespace {

// The products of the space that every pair of one loop selects from.
struct SpaceProducts {
  Matrix sp;  // S Pv
  Matrix fp;  // F Pv
  Matrix os;  // C_o^T S Pv
  Matrix of;  // C_o^T F Pv
  Matrix sc;  // S C_o
};

SpaceProducts USFUSF(const ResponseInputs& in) {
  SpaceProducts p;
  p.sp = lmp2::product(in.overlap, in.space.coefficients);
  p.fp = lmp2::product(in.fock, in.space.coefficients);
  p.os = lmp2::product(in.occupied, T, p.sp, N);
  p.of = lmp2::product(in.occupied, T, p.fp, N);
  p.sc = lmp2::product(in.overlap, in.occupied);
  return p;
}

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

// One triple of the Fock-coupled terms; `outer` is the pair (i, k) over L1 with SC[L1, :],
// `inner` (j, k) or (k, j) over L2.
void SETVIRTD3A(const ResponseInputs& in, const SpaceProducts& p, double f, const std::vector<int>& outer,
                const Matrix& outer_sc, const std::vector<int>& inner, const Matrix& z7, const Matrix& z8,
                const Matrix& z9, const Matrix& z10, Gathered& sums) {
  if (f == 0.0) return;
  const Matrix b21 = lmp2::select(in.space.overlap, inner, outer);
  Matrix r = lmp2::product(z10, lmp2::product(b21, N, z8, N, f));
  lmp2::gemm(N, N, 1.0, z9, lmp2::product(b21, N, z7, N, f), 1.0, r);
  lmp2::add_columns(sums.x, outer, lmp2::product(lmp2::select_columns(p.os, inner), r));
  lmp2::add_rows(sums.y_sp, inner, lmp2::product(r, outer_sc));
}

enum class FockCoupling { a, b };

ResponseTerm fock_coupled(const ResponseInputs& in, const PairAmplitudes& pairs, FockCoupling kind) {
  const int o = static_cast<int>(in.occupied.columns());
  const SpaceProducts p = USFUSF(in);
  Gathered sums(o, static_cast<int>(in.space.coefficients.columns()));
  const int nc = pairs.correlated();
  for (int i = 1; i <= nc; ++i)
    for (int k = 1; k <= nc; ++k) {
      const PairMatrix ik = pairs.fetch(i, k);
      const Matrix outer_sc = lmp2::select_rows(p.sc, ik.domain);
      if (kind == FockCoupling::a) {
        const Matrix t_ik = CTRAN(ik.amplitudes);
        const Matrix tbar_ik = CTRANSP(ik.amplitudes);
        for (int j = 1; j <= nc; ++j) {
          const PairMatrix jk = pairs.fetch(j, k);
          SETVIRTD3A(in, p, in.correlated_fock(to_size(i - 1), to_size(j - 1)), ik.domain, outer_sc,
                     jk.domain, t_ik, tbar_ik, TRANSIJ(jk.amplitudes), jk.amplitudes, sums);
        }
      } else {
        const Matrix c_ki = TRANSIJ(ik.amplitudes);
        for (int j = 1; j <= nc; ++j) {
          const PairMatrix kj = pairs.fetch(k, j);
          SETVIRTD3A(in, p, in.correlated_fock(to_size(i - 1), to_size(j - 1)), ik.domain, outer_sc,
                     kj.domain, ik.amplitudes, c_ki, CTRAN(kj.amplitudes), CTRANSP(kj.amplitudes), sums);
        }
      }
    }
  return finish(in, p, sums);
}

}  // namespace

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

Matrix BUIFRD2(ConstMatrixView fock, ConstMatrixView correlated, const Matrix& n) {
  Matrix m = n;
  lmp2::add(m, lmp2::transposed(n));
  return lmp2::product(lmp2::product(fock, correlated), m);
}

Matrix YMLHF(const Matrix& g_n, ConstMatrixView overlap, ConstMatrixView canonical,
             ConstMatrixView correlated, int offset, int m) {
  const Matrix u =
      lmp2::product(lmp2::product(correlated, T, overlap, N), lmp2::column_block(canonical, offset, m));
  return lmp2::product(canonical, T, lmp2::product(g_n, u), N);
}

ProjectedResponse projected_response(const ResponseInputs& in, ConstMatrixView canonical,
                                     ConstMatrixView correlated, const Matrix& n, int offset,
                                     const PairAmplitudes& pairs) {
  const ResponseTerm second = BUIFRVD2(in, pairs);
  const ResponseTerm coupled_a = BUIFRVD3A(in, pairs);
  const ResponseTerm coupled_b = BUIFRVD3B(in, pairs);
  Matrix w = coupled_a.w;
  lmp2::add(w, coupled_b.w);
  lmp2::add(w, second.w, -1.0);
  Matrix g = coupled_a.g;
  lmp2::add(g, coupled_b.g);
  lmp2::add(g, second.g, -1.0);
  Matrix y = lmp2::product(canonical, T, g, N);
  const int o = static_cast<int>(in.occupied.columns());
  const int m = o - offset;
  if (correlated.columns() > 0 && m > 0) {
    Matrix g_n = BUIFRD2(in.fock, correlated, n);
    lmp2::scale(g_n, -1.0);
    const Matrix added = YMLHF(g_n, in.overlap, canonical, correlated, offset, m);
    lmp2::add(y.view().block(0, to_size(offset), y.view().rows(), to_size(m)), added);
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
  const ResponseInputs inputs{overlap, fock, lmp2::column_block(canonical, 0, o), space.view(), local};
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
