#include "standin/library_scf.hpp"

#include <cmath>
#include <vector>

#include "scf/diis.hpp"
#include "scf/eigen_step.hpp"
#include "scf/fock_build.hpp"
#include "scf/iteration_table.hpp"
#include "scf/scf_run.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_store.hpp"

namespace torvex::standin {
namespace {

constexpr int orthogonal_basis_label = 1;
constexpr int overlap_label = 2;
constexpr int second_transformation_label = 3;
constexpr int ao_fock_label = 4;
constexpr int orbital_label = 6;
constexpr int core_hamiltonian_label = 17;
constexpr int jk_base = 1000;
constexpr int default_diis_vectors = 8;

std::vector<double> read(const JobState& job, int label, int ncol) {
  std::vector<double> a(to_size(job.sizes.nbf) * to_size(ncol));
  RDSTRIP(job, job.sizes.nbf, ncol, label, 0, a);
  return a;
}
void store(JobState& job, int label, const std::vector<double>& a) {
  int rows = job.sizes.nbf, cols = job.sizes.nbf;
  WRSTRIP(job, rows, cols, label, 0, a);
}

/// The words the SCF routines read, set for one closed shell; the ones a later program may read
/// otherwise are put back by the destructor.
class ClosedShellSetup {
 public:
  ClosedShellSetup(JobState& job, int occupied, const std::vector<double>& S)
      : job_(job),
        eigenvalues_(job.orthogonalisation_state.overlap_eigenvalues),
        scf_sizes_(job.scf_sizes),
        fock_counts_(job.fock_counts),
        diis_(job.diis_settings) {
    const int n = job.sizes.nbf;
    const std::vector<double> X = read(job, orthogonal_basis_label, n);
    std::vector<double> Xt(X.size());
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) Xt[to_size(j + n * i)] = X[to_size(i + n * j)];
    store(job, overlap_label, S);
    store(job, second_transformation_label, Xt);
    for (int k = 1; k <= n; ++k) {
      // x_k^T S x_k: 1 for a column of X, 0 for a function onee left out.
      double e = 0;
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
          e += X[to_size(a + n * (k - 1))] * S[to_size(a + n * b)] * X[to_size(b + n * (k - 1))];
      job.orthogonalisation_state.overlap_eigenvalues(to_size(k)) = e;
      auto& tables = job.orbital_symmetry_tables;
      if (tables.isosy(to_size(k)) == 0) tables.isosy(to_size(k)) = 1;
      if (tables.imosy(to_size(k)) == 0) tables.imosy(to_size(k)) = 1;
      job.gvb_shell_tables.orbital_shell(to_size(k)) = k <= occupied ? 1 : 0;
      job.gvb_shell_tables.orbital_hamiltonian(to_size(k)) = k <= occupied ? 1 : 0;
      job.orbital_occupations.occupations(to_size(k)) = k <= occupied ? 1.0 : 0.0;
    }
    job.orbital_counts = {.core = occupied,
                          .open_shell = 0,
                          .gvb = 0,
                          .occupied = occupied,
                          .virtual_count = n - occupied,
                          .total = n,
                          .kept_orbitals = n};
    job.sizes.density_count = 1;
    job.gvb_shell_tables.nshells = 1;
    job.shell_coupling.f(1) = 1.0;
    job.fock_counts.jk_label_base = jk_base;
    job.scf_sizes.convergence_method = 1;
    if (job.diis_settings.max_vectors < 1 || job.diis_settings.max_vectors > diis_order - 1)
      job.diis_settings.max_vectors = default_diis_vectors;
    if (job.keycut_settings(20) <= 0) job.keycut_settings(20) = 1e-6;
  }
  ~ClosedShellSetup() {
    job_.orthogonalisation_state.overlap_eigenvalues = eigenvalues_;
    job_.scf_sizes = scf_sizes_;
    job_.fock_counts = fock_counts_;
    job_.diis_settings = diis_;
  }
  ClosedShellSetup(const ClosedShellSetup&) = delete;
  ClosedShellSetup& operator=(const ClosedShellSetup&) = delete;

 private:
  JobState& job_;
  FixedTable<double, 5000> eigenvalues_;
  ScfSizes scf_sizes_;
  FockCounts fock_counts_;
  DiisSettings diis_;
};

/// D = C_o C_o^T of the occupied orbitals under label 6.
std::vector<double> occupied_density(const JobState& job, int occupied) {
  const int n = job.sizes.nbf;
  const std::vector<double> C = read(job, orbital_label, n);
  std::vector<double> D(to_size(n) * to_size(n), 0.0);
  for (int k = 0; k < occupied; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) D[to_size(i + n * j)] += C[to_size(i + n * k)] * C[to_size(j + n * k)];
  return D;
}

double rms_change(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (std::size_t x = 0; x < a.size(); ++x) s += (a[x] - b[x]) * (a[x] - b[x]);
  return std::sqrt(s / static_cast<double>(a.size()));
}

}  // namespace

ScfResult library_closed_shell_scf(JobState& job, const ElectronRepulsion& eri, int occupied, int columns,
                                   int max_iterations, double commutator_limit) {
  const int n = job.sizes.nbf;
  const GaussianBasis basis = basis_of_job(job);
  ClosedShellSetup setup(job, occupied, overlap_matrix(basis));
  const std::vector<double> H = read(job, core_hamiltonian_label, n);
  const double repulsion = nuclear_repulsion(job);
  job.scf_energies.term2 = repulsion;
  ScfRun run;
  DIINIT(job, run, job.diis_settings.start_threshold);

  // The guess: the orbitals of the core Hamiltonian, by a plain step on X^T H X.
  const std::vector<double> none(to_size(n) * to_size(n), 0.0);
  store(job, jk_base + 1, none);
  store(job, jk_base + 2, none);
  ZCOFHFM(job);
  ZEISRS(job, run, 0, 1);

  ITRHEAD(job);
  ScfResult result;
  std::vector<double> D = occupied_density(job, occupied), previous_D = D;
  double previous_energy = 0;
  for (int iter = 1; iter <= max_iterations; ++iter) {
    auto [J, K] = eri.coulomb_exchange(D);
    store(job, jk_base + 1, J);
    store(job, jk_base + 2, K);
    ZCOFHFM(job);
    const std::vector<double> F = read(job, ao_fock_label, n);
    double energy = repulsion;
    for (std::size_t x = 0; x < D.size(); ++x) energy += D[x] * (H[x] + F[x]);
    job.scf_energies.term1 = energy;
    EIGSOL(job, run, iter, 0);
    ITRINFO(job, run, iter, 1, energy - previous_energy, rms_change(D, previous_D));
    result.iterations = iter;
    result.energy = energy;
    result.commutator = 2 * run.iteration.current_error;
    result.fock = F;
    if (!std::isfinite(energy)) break;
    if (run.iteration.current_error < 0.5 * commutator_limit) {
      // The orbitals of the Fock matrix itself, not of its extrapolation.
      ZCOFHFM(job);
      ZEISRS(job, run, iter, 1);
      result.converged = true;
      break;
    }
    previous_energy = energy;
    previous_D = D;
    D = occupied_density(job, occupied);
  }
  const std::vector<double> C = read(job, orbital_label, n);
  result.orbitals.assign(C.begin(), C.begin() + static_cast<std::ptrdiff_t>(to_size(n) * to_size(columns)));
  result.orbital_energies.assign(job.orbital_energies.values.values.begin(),
                                 job.orbital_energies.values.values.begin() + columns);
  return result;
}

}  // namespace torvex::standin
