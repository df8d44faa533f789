#include "standin/lmp2_job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "lmp2/dense.hpp"
#include "lmp2/function_sets.hpp"
#include "lmp2/pair_file.hpp"
#include "lmp2/stored.hpp"
#include "standin/captured_report.hpp"
#include "standin/direct_mp2.hpp"
#include "standin/gaussian_integrals.hpp"
#include "storage/job_state_file.hpp"
#include "storage/job_state_rules.hpp"
#include "storage/nxn_file.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::standin {
namespace {

using lmp2::Matrix;

// Small, and prime, so that every pair spans several records and ends in a short one.
constexpr int pair_record_length = 97;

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
  check_strip_store(job);
  check_nxn_file(job);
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

// The amplitudes C_ik (n x n over the projected functions) of pair [ik], k <= i (0-based); an
// empty matrix stands for zero amplitudes.
using PairSource = std::function<Matrix(int i, int k)>;

// The pairs k <= i in the file's order; zero matrices of their domain's size where `pair` gives none.
void write_pair_file(JobState& job, const AtomDomains& domains, const PairSource& pair) {
  const std::string name = default_file_name(pair_file_unit);
  std::error_code ignored;
  fs::remove(name, ignored);
  { std::ofstream create(name, std::ios::binary); }
  LMPIO4(pair_record_length);
  std::int64_t irec = 0;
  const int nc = static_cast<int>(domains.size());
  for (int i = 0; i < nc; ++i)
    for (int k = 0; k <= i; ++k) {
      const int size = pair_domain_size(job, domains, i, k);
      const Matrix amplitudes = pair(i, k);
      if (amplitudes.rows() == size) {
        INKWRITE(pair_file_unit, size, pair_record_length, irec, amplitudes.span());
      } else {
        const std::vector<double> zero(to_size(size) * to_size(size), 0.0);
        INKWRITE(pair_file_unit, size, pair_record_length, irec, zero);
      }
    }
  seal_pair_file(job);
  close_unit(pair_file_unit);
}

Matrix read_square(const JobState& job, int label) {
  return stored(job, label, job.sizes.nbf, job.sizes.nbf);
}

// What the MP2 inputs may hold: the amplitudes, the half-transformed integrals of a pass and the
// rest, in all.
constexpr std::size_t mp2_memory_bytes = std::size_t{1800} << 20;

// One progress line on stderr: " MP2 integrals: 1000 of 4656, 12.3 CPU s".
ProgressReport progress_lines(std::clock_t start) {
  return [start](const char* what, std::size_t done, std::size_t total) {
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::fprintf(stderr, " %s: %zu of %zu, %.1f CPU s\n", what, done, total, seconds);
  };
}

}  // namespace

namespace {

// Refuses a job that the stand-in cannot give LMP2 inputs for; returns the occupied count.
int check_job(const JobState& job, const std::string& dir, Lmp2Amplitudes kind) {
  const int n = job.sizes.nbf;
  if (kind == Lmp2Amplitudes::mp2 && n > max_pair_domain)
    throw InputError(
        dir + ": " + std::to_string(n) +
        " basis functions; MP2 amplitudes need full pair domains, which the LMP2 programs hold up to " +
        std::to_string(max_pair_domain) +
        " functions (--amplitudes zero gives the Hartree-Fock gradient at any size)");
  require_label(job, dir, strip::orbitals, "orbitals");
  require_label(job, dir, strip::ao_fock, "orbitals");
  require_label(job, dir, strip::overlap, "onee");
  const int o = job.hf_saved_state.count_4;
  if (o < 1 || o > max_correlated_orbitals || job.hf_saved_state.count_2 != 0 ||
      job.hf_saved_state.count_3 != 0)
    throw InputError(dir + ": " + std::to_string(o) + " occupied orbitals; the LMP2 inputs need 1 to " +
                     std::to_string(max_correlated_orbitals) +
                     " closed-shell orbitals (--amplitudes zero does not lift this)");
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
  // Once lmp2 has run on these orbitals, label 6 holds its localised ones (or, after lmp2gda, the
  // canonical copy) and label 1003 the canonical orbitals it started from: a second run starts
  // from those again.
  const bool made_before =
      job.run_switches.lmp2_run_flag == 1.0 && job.strips.indnxn(to_size(strip::canonical_orbitals)) >= 0;
  sp.h = read_square(job, made_before ? strip::canonical_orbitals : strip::orbitals);
  sp.h_o = Matrix(lmp2::column_block(sp.h, 0, o));
  sp.c_v = Matrix(lmp2::column_block(sp.h, o, n - o));
  sp.u = cholesky_rotation(sp.h_o);
  sp.c_a = lmp2::product(sp.h_o, sp.u);
  sp.pv = lmp2::product(lmp2::product(sp.h_o, lmp2::N, sp.h_o, lmp2::T), sp.s);
  lmp2::scale(sp.pv, -1.0);
  for (int r = 0; r < n; ++r) sp.pv(r, r) += 1.0;
  return sp;
}

// The two matrices the energy program leaves besides the amplitudes: label 30 and label 51.
struct PairTerms {
  Matrix response;  // label 30
  Matrix weighted;  // label 51
  double e2 = 0;
};

// With the localised pairs T_ik = 2 C_ik - C_ik^T over the projected functions, Gamma(m, i) = 4
// sum_k sum_rs T_ik(r, s) (m r~|k s~) and M(m, r) = 4 sum_ik sum_s T_ik(r, s) (i m|k s~): label
// 30 = H^T (Gamma C_a^T S C_o - M S C_o - S M^T C_o) and label 51 = -sym(C_o C_o^T M). As
// Pv C_v = C_v and U is orthogonal, Gamma = G U and M = H C_v^T with the canonical sums G and H.
PairTerms mp2_terms(const OrbitalSpace& sp, const CanonicalMp2& mp2) {
  PairTerms terms;
  terms.e2 = mp2.energy;
  const Matrix gamma = lmp2::product(mp2.virtual_sum, sp.u);
  const Matrix m = lmp2::product(mp2.occupied_sum, lmp2::N, sp.c_v, lmp2::T);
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

// The canonical amplitudes carried to the localised pairs, t_ik = sum_jl U(j, i) U(l, k) t_jl,
// and to the projected functions, C_ik = C_v t_ik C_v^T, in the pair file's order: the sums
// R_il = sum_j U(j, i) t_jl of one i at a time are kept for its pairs k <= i.
class LocalisedPairs {
 public:
  LocalisedPairs(const OrbitalSpace& sp, const CanonicalMp2& mp2) : sp_(sp), mp2_(mp2) {}

  Matrix operator()(int i, int k) {
    const int o = mp2_.occupied, v = mp2_.virtuals;
    const std::size_t vv = to_size(v) * to_size(v);
    if (i != current_) {
      rotated_.assign(to_size(o), Matrix(v, v));
      for (int l = 0; l < o; ++l)
        for (int j = 0; j < o; ++j) {
          const double w = sp_.u(j, i);
          const double* t = mp2_.amplitudes.data() +
                            (j >= l ? to_size(j * (j + 1) / 2 + l) : to_size(l * (l + 1) / 2 + j)) * vv;
          double* out = rotated_[to_size(l)].data();
          if (j >= l) {
            for (std::size_t ab = 0; ab < vv; ++ab) out[ab] += w * t[ab];
          } else {
            for (int b = 0; b < v; ++b)
              for (int a = 0; a < v; ++a) out[to_size(a + v * b)] += w * t[to_size(b + v * a)];
          }
        }
      current_ = i;
    }
    Matrix local(v, v);
    for (int l = 0; l < o; ++l) lmp2::add(local, rotated_[to_size(l)], sp_.u(l, k));
    return lmp2::product(lmp2::product(sp_.c_v, local), lmp2::N, sp_.c_v, lmp2::T);
  }

 private:
  const OrbitalSpace& sp_;
  const CanonicalMp2& mp2_;
  int current_ = -1;
  std::vector<Matrix> rotated_;
};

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

// The shell's atom (0-based) for each shell of the job's basis, by its centre.
std::vector<int> shell_atoms(const JobState& job, const GaussianBasis& basis) {
  std::vector<int> atoms;
  for (const GaussianShell& shell : basis.shells) {
    int found = -1;
    for (int a = 1; a <= job.sizes.natoms && found < 0; ++a) {
      const auto sa = to_size(a);
      if (shell.centre == std::array<double, 3>{job.atom_geometry.xyz(sa, 1), job.atom_geometry.xyz(sa, 2),
                                                job.atom_geometry.xyz(sa, 3)})
        found = a - 1;
    }
    if (found < 0) throw InputError("a shell of the basis on no atom of the job");
    atoms.push_back(found);
  }
  return atoms;
}

// The pairs of the pair file carried to the canonical virtual space: tau_ik = Q^T T_ik Q with
// T_ik = 2 C_ik - C_ik^T and Q = S C_v, so that Pv T_ik Pv^T = C_v tau_ik C_v^T (Pv = C_v C_v^T S).
// Empty when every amplitude is zero; a pair that does not span the whole basis is refused
// unless it is zero.
std::vector<double> virtual_pairs(const PairFile& file, int nc, int n, const Matrix& q,
                                  const std::string& dir) {
  const int v = q.columns();
  const std::size_t vv = to_size(v) * to_size(v);
  std::vector<double> tau(to_size(nc) * to_size(nc + 1) / 2 * vv, 0.0);
  bool any = false;
  for (int i = 1; i <= nc; ++i)
    for (int k = 1; k <= i; ++k) {
      PairMatrix p = file.fetch(i, k);
      const bool zero = std::ranges::all_of(p.amplitudes.span(), [](double x) { return x == 0.0; });
      if (zero) continue;
      if (p.size() != n) throw InputError(dir + ": --finish needs full pair domains");
      any = true;
      Matrix t = lmp2::transposed(p.amplitudes);
      lmp2::scale(t, -1.0);
      lmp2::add(t, p.amplitudes, 2.0);
      const Matrix pair = lmp2::product(lmp2::product(q, lmp2::T, t, lmp2::N), q);
      std::copy_n(pair.data(), vv, tau.data() + to_size((i - 1) * i / 2 + k - 1) * vv);
    }
  if (!any) tau.clear();
  return tau;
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
        const AtomDomains domains =
            n <= max_pair_domain ? full_domains(job, o) : local_domains(job, sp.s, sp.c_a);
        if (kind == Lmp2Amplitudes::zero) {
          store_inputs(job, sp, PairTerms{Matrix(n, o), Matrix(n, n), 0.0});
          write_tables(job, domains, dir);
          write_pair_file(job, domains, [](int, int) { return Matrix(); });
        } else {
          const ShellQuartets quartets(basis_of_job(job), false);
          std::vector<double> energies;
          for (int p = 1; p <= n; ++p) energies.push_back(job.hf_saved_state.orbital_energies(to_size(p)));
          const CanonicalOrbitals orbitals{sp.h_o, sp.c_v, energies};
          const std::size_t words = mp2_memory_bytes / sizeof(double);
          const std::size_t held = canonical_mp2_words(n, o) + to_size(20 * n * n);
          const CanonicalMp2 mp2 = canonical_mp2(quartets, orbitals, words > held ? words - held : 0,
                                                 progress_lines(std::clock()));
          const PairTerms terms = mp2_terms(sp, mp2);
          e2 = terms.e2;
          store_inputs(job, sp, terms);
          write_tables(job, domains, dir);
          LocalisedPairs pairs(sp, mp2);
          write_pair_file(job, domains, [&pairs](int i, int k) { return pairs(i, k); });
        }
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
        open_job(job, dir);
        // The term is added once, to a saved gradient that holds lmp2gdb's terms; the state
        // says which terms it holds.
        if (job.carried.gradient_terms == 2)
          throw InputError(dir +
                           ": the saved gradient holds the MP2 pair term already (run lmp2gda, der1a "
                           "and lmp2gdb again for a new one)");
        if (job.carried.gradient_terms != 1)
          throw InputError(dir + ": run lmp2gdb first (the term is added once, after lmp2gdb)");
        require_label(job, dir, strip::localised_orbitals, "lmp2gda");
        require_label(job, dir, strip::lmp2_projector_input, "lmp2");
        require_label(job, dir, strip::canonical_orbitals, "lmp2");
        if (job.run_switches.lmp2_run_flag != 1.0) throw InputError(dir + ": no LMP2 run; run lmp2 first");
        const PairTables tables(job);
        const int n = job.sizes.nbf, nc = tables.correlated(), o = tables.occupied();
        LMPIOLMP2G(tables.record_length());
        check_pair_file(tables);
        const Matrix canonical = read_square(job, strip::canonical_orbitals);
        const Matrix c_v(lmp2::column_block(canonical, o, n - o));
        const Matrix q = lmp2::product(read_square(job, strip::overlap), c_v);
        const Matrix localised = stored(job, strip::localised_orbitals, n, tables.occupied());
        const Matrix c_a(lmp2::column_block(localised, tables.offset(), nc));
        VirtualPairs pairs{c_a, c_v, virtual_pairs(PairFile(tables), nc, n, q, dir)};
        hartree_fock = job.hf_saved_state.energy_1;
        std::vector<std::array<double, 3>> term(to_size(job.sizes.natoms), {0.0, 0.0, 0.0});
        if (!pairs.tau.empty()) {
          const ShellQuartets quartets(basis_of_job(job), true);
          const std::vector<int> atoms = shell_atoms(job, quartets.basis());
          const PairEnergyGradient derivative =
              pair_energy_gradient(quartets, atoms, job.sizes.natoms, pairs, progress_lines(std::clock()));
          term = derivative.gradient;
          correlation = 0.5 * derivative.energy;
        }
        for (int a = 1; a <= job.sizes.natoms; ++a) {
          const auto sa = to_size(a);
          for (int x = 0; x < 3; ++x)
            job.gradient_saved.first(sa, to_size(x + 1)) += term[sa - 1][to_size(x)];
          total.push_back({job.gradient_saved.first(sa, 1), job.gradient_saved.first(sa, 2),
                           job.gradient_saved.first(sa, 3)});
        }
        job.carried.gradient_terms = 2;
        check_job_state_finite(job);
        SAVEIT(job);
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
