#include "standin/lmp2_job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <vector>

#include "lmp2/dense.hpp"
#include "lmp2/function_sets.hpp"
#include "lmp2/pair_file.hpp"
#include "lmp2/stored.hpp"
#include "standin/captured_report.hpp"
#include "standin/gaussian_integrals.hpp"
#include "storage/job_state_file.hpp"
#include "storage/job_state_rules.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::standin {
namespace {

using lmp2::Matrix;

// Small, and prime, so that every pair spans several records and ends in a short one.
constexpr int pair_record_length = 97;
constexpr double difference_step = 2e-3;  // bohr

// A dense four-index array T(p, q, r, s), p fastest.
class Tensor4 {
 public:
  Tensor4(std::array<int, 4> dims) : dims_(dims), values_(count(dims)) {}
  double& operator()(int p, int q, int r, int s) { return values_[index(p, q, r, s)]; }
  double operator()(int p, int q, int r, int s) const { return values_[index(p, q, r, s)]; }
  int dim(int k) const { return dims_[to_size(k)]; }

  /// T'(.., x', ..) = sum_x T(.., x, ..) M(x, x') over index k.
  Tensor4 contracted(int k, ConstMatrixView m) const {
    std::array<int, 4> dims = dims_;
    dims[to_size(k)] = static_cast<int>(m.columns());
    Tensor4 result(dims);
    std::size_t left = 1, right = 1;
    for (int j = 0; j < k; ++j) left *= to_size(dims_[to_size(j)]);
    for (int j = k + 1; j < 4; ++j) right *= to_size(dims_[to_size(j)]);
    const std::size_t from = to_size(dims_[to_size(k)]), to = m.columns();
    for (std::size_t r = 0; r < right; ++r) {
      ConstMatrixView a(values_.data() + r * left * from, left, from);
      MatrixView c(result.values_.data() + r * left * to, left, to);
      lmp2::gemm(lmp2::N, lmp2::N, 1.0, a, m, 0.0, c);
    }
    return result;
  }

 private:
  static std::size_t count(std::array<int, 4> d) {
    return to_size(d[0]) * to_size(d[1]) * to_size(d[2]) * to_size(d[3]);
  }
  std::size_t index(int p, int q, int r, int s) const {
    return to_size(p) + to_size(dims_[0]) *
                            (to_size(q) + to_size(dims_[1]) * (to_size(r) + to_size(dims_[2]) * to_size(s)));
  }
  std::array<int, 4> dims_;
  std::vector<double> values_;
};

Tensor4 ao_integrals(const GaussianBasis& basis) {
  const ElectronRepulsion eri(basis);
  const int n = basis.nbf;
  Tensor4 t({n, n, n, n});
  for (int s = 0; s < n; ++s)
    for (int r = 0; r < n; ++r)
      for (int q = 0; q < n; ++q)
        for (int p = 0; p < n; ++p) t(p, q, r, s) = eri(p, q, r, s);
  return t;
}

// (i r~|k s~) over the correlated orbitals C_a and the projected functions Pv.
Tensor4 pair_integrals(const Tensor4& ao, const Matrix& correlated, const Matrix& projector) {
  return ao.contracted(3, projector)
      .contracted(2, correlated)
      .contracted(1, projector)
      .contracted(0, correlated);
}

// The amplitudes C_ik (n x n over the projected functions) of the stored pairs and their mirrors.
struct Amplitudes {
  int nc = 0;
  std::vector<Matrix> pairs;  // C_ik at i + nc k
  const Matrix& operator()(int i, int k) const { return pairs[to_size(i + nc * k)]; }
  Matrix& operator()(int i, int k) { return pairs[to_size(i + nc * k)]; }
  // T_ik = 2 C_ik - C_ik^T.
  Matrix weighted(int i, int k) const {
    Matrix t = lmp2::transposed((*this)(i, k));
    lmp2::scale(t, -1.0);
    lmp2::add(t, (*this)(i, k), 2.0);
    return t;
  }
};

// E_K = 2 sum_ik sum_rs T_ik(r, s) (i r~|k s~).
double pair_energy_k(const Tensor4& integrals, const Amplitudes& c) {
  double e = 0.0;
  const int n = integrals.dim(1);
  for (int k = 0; k < c.nc; ++k)
    for (int i = 0; i < c.nc; ++i) {
      const Matrix t = c.weighted(i, k);
      for (int s = 0; s < n; ++s)
        for (int r = 0; r < n; ++r) e += 2.0 * t(r, s) * integrals(i, r, k, s);
    }
  return e;
}

// A rotation U (o x o) that makes C_o U lower trapezoidal: the Cholesky orbitals of the occupied
// density, a localisation that needs nothing but the orbitals.
Matrix cholesky_rotation(const Matrix& occupied) {
  const int n = occupied.rows(), o = occupied.columns();
  Matrix c = occupied;
  Matrix u(o, o);
  for (int i = 0; i < o; ++i) u(i, i) = 1.0;
  for (int row = 0; row < std::min(o, n); ++row)
    for (int col = row + 1; col < o; ++col) {
      const double a = c(row, row), b = c(row, col);
      const double r = std::hypot(a, b);
      if (r == 0.0) continue;
      const double cs = a / r, sn = b / r;
      for (Matrix* m : {&c, &u})
        for (int p = 0; p < m->rows(); ++p) {
          const double x = (*m)(p, row), y = (*m)(p, col);
          (*m)(p, row) = cs * x + sn * y;
          (*m)(p, col) = -sn * x + cs * y;
        }
    }
  return u;
}

void open_job(JobState& job, const std::string& dir) {
  open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
  READIT(job);
  check_job_state(job);
  if (job.sizes.nbf < 1) throw InputError(dir + ": the job has no basis functions");
  INITIO(work_file_sizes(job));
}

void require_label(const JobState& job, const std::string& dir, int label, const char* step) {
  if (job.strips.indnxn(to_size(label)) < 0)
    throw InputError(dir + ": nothing stored under label " + std::to_string(label) + "; run " + step +
                     " first");
}

// The domain of each correlated orbital as the atoms whose functions it holds (1-based, in
// order). Full domains hold every atom.
using AtomDomains = std::vector<std::vector<int>>;

AtomDomains full_domains(const JobState& job, int occupied) {
  std::vector<int> all;
  for (int a = 1; a <= job.sizes.natoms; ++a) all.push_back(a);
  return AtomDomains(to_size(occupied), all);
}

// The share of an orbital's Mulliken charge that puts an atom into its local domain: in a water
// cluster about one water an orbital, as local domains usually are.
constexpr double domain_population = 0.2;

// Local domains, for a basis too large for full pair domains (zero amplitudes only): each
// localised orbital takes the atoms that carry at least domain_population of its Mulliken charge,
// and at least its largest one.
AtomDomains local_domains(const JobState& job, const Matrix& s, const Matrix& localised) {
  const int o = localised.columns();
  const Matrix sc = lmp2::product(s, localised);
  AtomDomains domains(to_size(o));
  for (int i = 0; i < o; ++i) {
    std::vector<double> population(to_size(job.sizes.natoms), 0.0);
    for (int a = 1; a <= job.sizes.natoms; ++a) {
      const auto sa = to_size(a);
      for (int f = 0; f < job.basis_indices.naf(sa); ++f) {
        const int r = job.basis_indices.nast(sa) + f;
        population[sa - 1] += localised(r, i) * sc(r, i);
      }
    }
    const auto largest = std::max_element(population.begin(), population.end()) - population.begin();
    for (int a = 1; a <= job.sizes.natoms; ++a)
      if (population[to_size(a - 1)] >= domain_population || a - 1 == largest)
        domains[to_size(i)].push_back(a);
  }
  return domains;
}

// The functions of pair domain [ik]: those of i's atoms, then those of k's other atoms.
int pair_domain_size(const JobState& job, const AtomDomains& domains, int i, int k) {
  int size = 0;
  for (int a : domains[to_size(i)]) size += job.basis_indices.naf(to_size(a));
  for (int a : domains[to_size(k)])
    if (std::find(domains[to_size(i)].begin(), domains[to_size(i)].end(), a) == domains[to_size(i)].end())
      size += job.basis_indices.naf(to_size(a));
  return size;
}

// The job's tables of the pair domains, with the record bases of the pair file. Refuses a pair
// domain above what the programs hold.
void write_tables(JobState& job, const AtomDomains& domains, const std::string& dir) {
  const int n = job.sizes.nbf, nc = static_cast<int>(domains.size());
  int largest = 0;
  for (int i = 0; i < nc; ++i)
    for (int k = 0; k <= i; ++k) largest = std::max(largest, pair_domain_size(job, domains, i, k));
  if (largest > max_pair_domain)
    throw InputError(dir + ": a pair domain of " + std::to_string(largest) +
                     " functions; the LMP2 programs hold " + std::to_string(max_pair_domain));
  job.lmp2_sizes.projected_virtual_count = n;
  job.lmp2_sizes.pair_record_length = pair_record_length;
  job.lmp2_sizes.max_domain_size = largest;
  job.lmp2_controls.occupied_offset = 0;
  job.lmp2_pair_domains.correlated_count = nc;
  // The atom of each function.
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto sa = to_size(a);
    for (int f = 1; f <= job.basis_indices.naf(sa); ++f)
      job.lmp2_virtual_sets.virt_atom(to_size(job.basis_indices.nast(sa) + f)) = a;
  }
  int records = 0;
  for (int i = 1; i <= nc; ++i) {
    const auto si = to_size(i);
    int m = 0;
    for (int a : domains[si - 1])
      for (int f = 1; f <= job.basis_indices.naf(to_size(a)); ++f)
        job.lmp2_virtual_sets.virt_members(si, to_size(++m)) = job.basis_indices.nast(to_size(a)) + f;
    job.lmp2_virtual_sets.virt_count(si) = m;
    job.lmp2_pair_domains.corr_orbitals(si) = i;
    job.lmp2_orbital_map.record_base(si) = records;
    for (int k = 0; k < i; ++k)
      records += pair_records(pair_domain_size(job, domains, i - 1, k), pair_record_length);
  }
  job.run_switches.lmp2_run_flag = 1.0;
  HODSETKSBL(job);
}

// The pairs k <= i in the file's order; zero matrices of their domain's size where `c` holds none.
void write_pair_file(const JobState& job, const AtomDomains& domains, const Amplitudes& c) {
  const std::string name = default_file_name(pair_file_unit);
  std::error_code ignored;
  fs::remove(name, ignored);
  { std::ofstream create(name, std::ios::binary); }
  LMPIO4(pair_record_length);
  std::int64_t irec = 0;
  for (int i = 0; i < c.nc; ++i)
    for (int k = 0; k <= i; ++k) {
      const int size = pair_domain_size(job, domains, i, k);
      const Matrix& pair = c(i, k);
      if (pair.rows() == size) {
        INKWRITE(pair_file_unit, size, pair_record_length, irec, pair.span());
      } else {
        const std::vector<double> zero(to_size(size) * to_size(size), 0.0);
        INKWRITE(pair_file_unit, size, pair_record_length, irec, zero);
      }
    }
  close_unit(pair_file_unit);
}

Matrix read_square(const JobState& job, int label) {
  return stored(job, label, job.sizes.nbf, job.sizes.nbf);
}

}  // namespace

namespace {

// Refuses a job that the stand-in cannot give LMP2 inputs for; returns the occupied count.
int check_job(const JobState& job, const std::string& dir, Lmp2Amplitudes kind) {
  const int n = job.sizes.nbf;
  if (kind == Lmp2Amplitudes::mp2 && n > largest_mp2_basis)
    throw InputError(dir + ": " + std::to_string(n) +
                     " basis functions; the MP2 amplitudes are formed up to " +
                     std::to_string(largest_mp2_basis) + ", so use --amplitudes zero");
  require_label(job, dir, strip::orbitals, "orbitals");
  require_label(job, dir, strip::ao_fock, "orbitals");
  require_label(job, dir, strip::overlap, "onee");
  const int o = job.hf_saved_state.count_4;
  if (o < 1 || o > max_correlated_orbitals || job.hf_saved_state.count_2 != 0 ||
      job.hf_saved_state.count_3 != 0)
    throw InputError(dir + ": the LMP2 inputs need 1 to 150 closed-shell orbitals");
  if (job.hf_saved_state.count_6 != n)
    throw InputError(dir + ": the LMP2 inputs need as many orbitals as basis functions");
  if (job.int_options[IntOption::strip_memory] != 0)
    throw InputError(dir + ": the LMP2 programs need the strip store on disk (int_options(5) = 0)");
  return o;
}

// The orbitals and the projected space of full domains.
struct OrbitalSpace {
  Matrix s, f, h;   // S, F, the canonical orbitals H
  Matrix h_o, c_v;  // occupied and virtual columns of H
  Matrix u;         // C_a = H_o U
  Matrix c_a;
  Matrix pv;  // Pv = 1 - C_o C_o^T S
};

OrbitalSpace orbital_space(const JobState& job, int o) {
  const int n = job.sizes.nbf;
  OrbitalSpace sp;
  sp.s = read_square(job, strip::overlap);
  sp.f = read_square(job, strip::ao_fock);
  sp.h = read_square(job, strip::orbitals);
  sp.h_o = Matrix(lmp2::column_block(sp.h, 0, o));
  sp.c_v = Matrix(lmp2::column_block(sp.h, o, n - o));
  sp.u = cholesky_rotation(sp.h_o);
  sp.c_a = lmp2::product(sp.h_o, sp.u);
  sp.pv = lmp2::product(lmp2::product(sp.h_o, lmp2::N, sp.h_o, lmp2::T), sp.s);
  lmp2::scale(sp.pv, -1.0);
  for (int r = 0; r < n; ++r) sp.pv(r, r) += 1.0;
  return sp;
}

// The amplitudes and the two matrices the energy program leaves: label 30 and label 51.
struct PairTerms {
  Amplitudes c;
  Matrix response;  // label 30
  Matrix weighted;  // label 51
  double e2 = 0;
};

// Canonical t_jl(a, b) = (ja|lb) / (e_j + e_l - e_a - e_b), carried to the localised pairs,
// t_ik = sum_jl U(j, i) U(l, k) t_jl, and to the projected functions, C_ik = C_v t_ik C_v^T.
Amplitudes mp2_amplitudes(const JobState& job, const Tensor4& ao, const OrbitalSpace& sp) {
  const int n = job.sizes.nbf, o = sp.h_o.columns(), v = n - o;
  const Tensor4 canonical =
      ao.contracted(3, sp.c_v).contracted(2, sp.h_o).contracted(1, sp.c_v).contracted(0, sp.h_o);
  const auto& eps = job.hf_saved_state.orbital_energies;
  std::vector<Matrix> t(to_size(o * o), Matrix(v, v));
  for (int l = 0; l < o; ++l)
    for (int j = 0; j < o; ++j)
      for (int b = 0; b < v; ++b)
        for (int a = 0; a < v; ++a)
          t[to_size(j + o * l)](a, b) =
              canonical(j, a, l, b) /
              (eps(to_size(j + 1)) + eps(to_size(l + 1)) - eps(to_size(o + a + 1)) - eps(to_size(o + b + 1)));
  Amplitudes c{o, std::vector<Matrix>(to_size(o * o))};
  for (int k = 0; k < o; ++k)
    for (int i = 0; i < o; ++i) {
      Matrix local(v, v);
      for (int l = 0; l < o; ++l)
        for (int j = 0; j < o; ++j) lmp2::add(local, t[to_size(j + o * l)], sp.u(j, i) * sp.u(l, k));
      c(i, k) = lmp2::product(lmp2::product(sp.c_v, local), lmp2::N, sp.c_v, lmp2::T);
    }
  return c;
}

// With Gamma(m, i) = 4 sum_k sum_rs T_ik(r, s) (m r~|k s~) and M(m, r) = 4 sum_ik sum_s
// T_ik(r, s) (i m|k s~): label 30 = H^T (Gamma C_a^T S C_o - M S C_o - S M^T C_o) and label 51 =
// -sym(C_o C_o^T M); E2 = E_K / 2.
PairTerms mp2_terms(const JobState& job, const OrbitalSpace& sp) {
  const int n = job.sizes.nbf, o = sp.h_o.columns();
  const Tensor4 ao = ao_integrals(basis_of_job(job));
  PairTerms terms{mp2_amplitudes(job, ao, sp), Matrix(n, o), Matrix(n, n), 0.0};
  const Tensor4 half = ao.contracted(3, sp.pv).contracted(2, sp.c_a);  // (m n|k s~)
  const Tensor4 mixed = half.contracted(1, sp.pv);                     // (m r~|k s~)
  const Tensor4 left = half.contracted(0, sp.c_a);                     // (i m|k s~)
  terms.e2 = 0.5 * pair_energy_k(mixed.contracted(0, sp.c_a), terms.c);
  Matrix gamma(n, o), m(n, n);
  for (int k = 0; k < o; ++k)
    for (int i = 0; i < o; ++i) {
      const Matrix tw = terms.c.weighted(i, k);
      for (int s = 0; s < n; ++s)
        for (int r = 0; r < n; ++r) {
          const double w = 4.0 * tw(r, s);
          for (int mu = 0; mu < n; ++mu) {
            gamma(mu, i) += w * mixed(mu, r, k, s);
            m(mu, r) += w * left(i, mu, k, s);
          }
        }
    }
  const Matrix sc = lmp2::product(sp.s, sp.h_o);
  Matrix inner = lmp2::product(gamma, lmp2::product(sp.c_a, lmp2::T, sc, lmp2::N));
  lmp2::add(inner, lmp2::product(m, sc), -1.0);
  lmp2::add(inner, lmp2::product(sp.s, lmp2::product(m, lmp2::T, sp.h_o, lmp2::N)), -1.0);
  terms.response = lmp2::product(sp.h, lmp2::T, inner, lmp2::N);
  terms.weighted = lmp2::product(lmp2::product(sp.h_o, lmp2::N, sp.h_o, lmp2::T), m);
  lmp2::symmetrise(terms.weighted);
  lmp2::scale(terms.weighted, -1.0);
  return terms;
}

// The amplitudes of every pair from the pair file; each pair must span the whole basis.
Amplitudes full_domain_amplitudes(const PairFile& file, int nc, int n, const std::string& dir) {
  Amplitudes c{nc, std::vector<Matrix>(to_size(nc * nc))};
  for (int k = 1; k <= nc; ++k)
    for (int i = 1; i <= nc; ++i) {
      PairMatrix p = file.fetch(i, k);
      if (p.size() != n) throw InputError(dir + ": --finish needs full pair domains");
      c(i - 1, k - 1) = std::move(p.amplitudes);
    }
  return c;
}

// The derivative of the pair energy's integrals at fixed amplitudes and orbital coefficients, by
// moving the shells of one centre: f'(0) = [8 (f(h) - f(-h)) - (f(2h) - f(-2h))] / 12h.
struct NonSeparableTerm {
  GaussianBasis basis;
  Matrix c_a;  // the correlated localised orbitals
  Matrix pv;   // the projector of the virtual space
  const Amplitudes& c;

  double derivative(const std::array<double, 3>& centre, int x) const {
    constexpr std::array<double, 4> offsets{-2.0, -1.0, 1.0, 2.0};
    constexpr std::array<double, 4> weights{1.0, -8.0, 8.0, -1.0};
    double sum = 0.0;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      GaussianBasis moved = basis;
      for (GaussianShell& shell : moved.shells)
        if (shell.centre == centre) shell.centre[to_size(x)] += offsets[k] * difference_step;
      sum += weights[k] * pair_energy_k(pair_integrals(ao_integrals(moved), c_a, pv), c);
    }
    return sum / (12.0 * difference_step);
  }

  /// E2 = E_K / 2 at the geometry of the job, as `lmp2` reports it.
  double correlation_energy() const {
    return 0.5 * pair_energy_k(pair_integrals(ao_integrals(basis), c_a, pv), c);
  }
};

/// One line on stderr for each derivative done: "non-separable term: atom 2 of 5, z, 12.3 CPU s".
void report_progress(int atom, int atoms, int direction, std::clock_t start) {
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  std::fprintf(stderr, " non-separable term: atom %d of %d, %c, %.1f CPU s\n", atom, atoms, "xyz"[direction],
               seconds);
}

// Labels 1003, 6 (the localised occupied orbitals first), 10, 11, 12, 4, 30, 51.
void store_inputs(JobState& job, const OrbitalSpace& sp, const PairTerms& terms) {
  const int n = job.sizes.nbf, o = sp.h_o.columns();
  Matrix localised = sp.h;
  for (int j = 0; j < o; ++j)
    for (int r = 0; r < n; ++r) localised(r, j) = sp.c_a(r, j);
  store(job, strip::canonical_orbitals, sp.h);
  store(job, strip::orbitals, localised);
  store(job, strip::lmp2_projector_input, sp.pv);
  store(job, strip::lmp2_projected_overlap_input,
        lmp2::product(lmp2::product(sp.pv, lmp2::T, sp.s, lmp2::N), sp.pv));
  store(job, strip::lmp2_projected_fock_input,
        lmp2::product(lmp2::product(sp.pv, lmp2::T, sp.f, lmp2::N), sp.pv));
  store(job, strip::ao_fock, sp.f);
  store(job, strip::lmp2_response, terms.response);
  store(job, strip::energy_weighted_density, terms.weighted);
}

}  // namespace

int write_lmp2_inputs(const std::string& dir, Lmp2Amplitudes kind) {
  fs::path folder = fs::absolute(dir);
  if (!fs::exists(folder / "fort.50")) throw InputError(dir + ": holds no job (fort.50)");
  WorkingFolder inside(folder);
  auto job_owner = make_job_state();
  JobState& job = *job_owner;
  std::string printed;
  double e2 = 0.0;
  with_captured_report(
      dir,
      [&] {
        open_job(job, dir);
        const int o = check_job(job, dir, kind);
        const int n = job.sizes.nbf;
        const OrbitalSpace sp = orbital_space(job, o);
        const PairTerms terms =
            kind == Lmp2Amplitudes::mp2
                ? mp2_terms(job, sp)
                : PairTerms{{o, std::vector<Matrix>(to_size(o * o))}, Matrix(n, o), Matrix(n, n), 0.0};
        e2 = terms.e2;
        store_inputs(job, sp, terms);
        const AtomDomains domains =
            n <= max_pair_domain ? full_domains(job, o) : local_domains(job, sp.s, sp.c_a);
        write_tables(job, domains, dir);
        write_pair_file(job, domains, terms.c);
        check_job_state_finite(job);
        SAVEIT(job);
      },
      {job_state_unit, 81, 82, 69, 71, 72, 61, pair_file_unit}, &printed);
  std::cout << printed;
  char line[80];
  (void)std::snprintf(line, sizeof line, " E2 %20.12f", e2);
  std::cout << line << '\n';
  return 0;
}

int finish_lmp2_gradient(const std::string& dir) {
  fs::path folder = fs::absolute(dir);
  if (!fs::exists(folder / "fort.50")) throw InputError(dir + ": holds no job (fort.50)");
  WorkingFolder inside(folder);
  auto job_owner = make_job_state();
  JobState& job = *job_owner;
  std::string printed;
  std::vector<std::array<double, 3>> total;
  double hartree_fock = 0.0, correlation = 0.0;
  with_captured_report(
      dir,
      [&] {
        // The term is added once, right after lmp2gdb: the job driver leaves lmp2gdb's key in
        // nextex, and a finished run replaces it.
        std::string last;
        std::getline(std::ifstream("nextex") >> std::ws, last);
        if (last.rfind("lmp2gb", 0) != 0 || last.find("finished") != std::string::npos)
          throw InputError(dir + ": run lmp2gdb first (the term is added once, after lmp2gdb)");
        open_job(job, dir);
        require_label(job, dir, strip::localised_orbitals, "lmp2gda");
        require_label(job, dir, strip::lmp2_projector_input, "lmp2");
        if (job.run_switches.lmp2_run_flag != 1.0) throw InputError(dir + ": no LMP2 run; run lmp2 first");
        const PairTables tables(job);
        const int n = job.sizes.nbf, nc = tables.correlated();
        if (n > largest_mp2_basis)
          throw InputError(dir + ": " + std::to_string(n) +
                           " basis functions; the integrals are held up to " +
                           std::to_string(largest_mp2_basis));
        LMPIOLMP2G(tables.record_length());
        check_pair_file_length(tables);
        const Amplitudes c = full_domain_amplitudes(PairFile(tables), nc, n, dir);
        const bool all_zero = std::ranges::all_of(c.pairs, [](const Matrix& m) {
          return std::ranges::all_of(m.span(), [](double x) { return x == 0.0; });
        });
        const Matrix localised = stored(job, strip::localised_orbitals, n, tables.occupied());
        const NonSeparableTerm term{basis_of_job(job),
                                    Matrix(lmp2::column_block(localised, tables.offset(), nc)),
                                    read_square(job, strip::lmp2_projector_input), c};
        hartree_fock = job.hf_saved_state.energy_1;
        if (!all_zero) correlation = term.correlation_energy();
        const std::clock_t start = std::clock();
        for (int a = 1; a <= job.sizes.natoms; ++a) {
          const auto sa = to_size(a);
          const std::array<double, 3> centre{job.atom_geometry.xyz(sa, 1), job.atom_geometry.xyz(sa, 2),
                                             job.atom_geometry.xyz(sa, 3)};
          for (int x = 0; x < 3 && !all_zero; ++x) {
            job.gradient_saved.first(sa, to_size(x + 1)) += term.derivative(centre, x);
            report_progress(a, job.sizes.natoms, x, start);
          }
          total.push_back({job.gradient_saved.first(sa, 1), job.gradient_saved.first(sa, 2),
                           job.gradient_saved.first(sa, 3)});
        }
        check_job_state_finite(job);
        SAVEIT(job);
        std::ofstream("nextex", std::ios::trunc) << "lmp2gb finished\n";
      },
      {job_state_unit, 81, 82, 69, 71, 72, 61, pair_file_unit}, &printed);
  std::cout << printed;
  std::cout << " total MP2 gradient (hartree/bohr), dE/dR by atom\n";
  for (std::size_t a = 0; a < total.size(); ++a) {
    char line[96];
    (void)std::snprintf(line, sizeof line, " %4zu %18.10f %18.10f %18.10f", a + 1, total[a][0], total[a][1],
                        total[a][2]);
    std::cout << line << '\n';
  }
  char line[120];
  (void)std::snprintf(line, sizeof line, " MP2 total energy %20.12f   correlation energy %18.12f",
                      hartree_fock + correlation, correlation);
  std::cout << line << '\n';
  return 0;
}

}  // namespace torvex::standin
