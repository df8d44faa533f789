#include "standin/library_scf.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "molecule/densities.hpp"
#include "molecule/orbital_transforms.hpp"
#include "scf/diis.hpp"
#include "scf/eigen_step.hpp"
#include "scf/fock_build.hpp"
#include "scf/gvb_diis.hpp"
#include "scf/gvb_state.hpp"
#include "scf/gvb_steps.hpp"
#include "scf/iteration_table.hpp"
#include "scf/open_shell_setup.hpp"
#include "scf/orbital_rotations.hpp"
#include "scf/scf_run.hpp"
#include "standin/gaussian_integrals.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex::standin {
namespace {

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

/// The words the SCF routines read, set for one closed shell of `occupied` orbitals (0 for the
/// guess of an open-shell run, whose SETHAMS then describes the wavefunction); the ones a later
/// program may read otherwise are put back by the destructor.
class ScfSetup {
 public:
  ScfSetup(JobState& job, int occupied, const std::vector<double>& S)
      : job_(job),
        eigenvalues_(job.orthogonalisation_state.overlap_eigenvalues),
        scf_sizes_(job.scf_sizes),
        fock_counts_(job.fock_counts),
        diis_(job.diis_settings),
        jk_mode_(job.jk_mode) {
    const int n = job.sizes.nbf;
    const std::vector<double> X = read(job, strip::orthogonal_basis, n);
    std::vector<double> Xt(X.size());
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) Xt[to_size(j + n * i)] = X[to_size(i + n * j)];
    store(job, strip::overlap, S);
    store(job, strip::orthogonal_basis_transpose, Xt);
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
    // J and K come from exact integrals: the iteration table shows no grid and no cut-off set.
    job.jk_mode.fully_analytic = 1;
    if (job.diis_settings.max_vectors < 1 || job.diis_settings.max_vectors > diis_order - 1)
      job.diis_settings.max_vectors = default_diis_vectors;
    if (job.keycut_settings[KeycutSetting::small_eigenvalue] <= 0)
      job.keycut_settings[KeycutSetting::small_eigenvalue] = 1e-6;
  }
  ~ScfSetup() {
    job_.orthogonalisation_state.overlap_eigenvalues = eigenvalues_;
    job_.scf_sizes = scf_sizes_;
    job_.fock_counts = fock_counts_;
    // The run leaves J and K of each Hamiltonian under this base, where the gradient programs read them.
    job_.fock_counts.jk_label_base = jk_base;
    job_.diis_settings = diis_;
    job_.jk_mode = jk_mode_;
  }
  ScfSetup(const ScfSetup&) = delete;
  ScfSetup& operator=(const ScfSetup&) = delete;

 private:
  JobState& job_;
  FixedTable<double, 5000> eigenvalues_;
  ScfSizes scf_sizes_;
  FockCounts fock_counts_;
  DiisSettings diis_;
  JkMode jk_mode_;
};

/// D += w c_k c_k^T for column k of the n-row matrix C.
void add_outer(std::vector<double>& D, const std::vector<double>& C, int n, int k, double w) {
  const double* c = C.data() + to_size(n) * to_size(k);
  for (int b = 0; b < n; ++b)
    for (int a = 0; a < n; ++a) D[to_size(a + n * b)] += w * c[a] * c[b];
}

/// D = C_o C_o^T of the occupied orbitals under label 6.
std::vector<double> occupied_density(const JobState& job, int occupied) {
  const int n = job.sizes.nbf;
  const std::vector<double> C = read(job, strip::orbitals, n);
  std::vector<double> D(to_size(n) * to_size(n), 0.0);
  for (int k = 0; k < occupied; ++k) add_outer(D, C, n, k, 1.0);
  return D;
}

/// The orbitals of the core Hamiltonian, by a plain eigen-step on X^T H X (J = K = 0).
void core_guess(JobState& job, ScfRun& run) {
  const std::vector<double> none(to_size(job.sizes.nbf) * to_size(job.sizes.nbf), 0.0);
  store(job, jk_base + 1, none);
  store(job, jk_base + 2, none);
  ZCOFHFM(job);
  ZEISRS(job, run, 0, 1);
}

/// The guess orbitals (label 6, in the order of their energies) put in the order of the
/// wavefunction. By energy the pairs' first natural orbitals are doubly occupied, below the open
/// shells; the wavefunction lists core, open, first and second natural orbitals.
void order_guess_orbitals(JobState& job) {
  const OrbitalCounts& c = job.orbital_counts;
  const int pairs = c.gvb / 2;
  if (pairs == 0 || c.open_shell == 0) return;
  const int n = job.sizes.nbf;
  const std::vector<double> guess = read(job, strip::orbitals, n);
  std::vector<double> C = guess;
  const auto move = [&](int from, int to) {
    std::copy_n(guess.begin() + std::ptrdiff_t{n} * from, n, C.begin() + std::ptrdiff_t{n} * to);
  };
  for (int k = 0; k < c.open_shell; ++k) move(c.core + pairs + k, c.core + k);
  for (int p = 0; p < pairs; ++p) move(c.core + p, c.core + c.open_shell + p);
  store(job, strip::orbitals, C);
}

/// J and K of the unweighted density sum c c^T of each Hamiltonian's orbitals (label 6), under
/// 1000 + 2k - 1 and 1000 + 2k; zero matrices for a Hamiltonian without orbitals.
void hamiltonian_coulomb_exchange(JobState& job, const JkBuild& jk) {
  const int n = job.sizes.nbf;
  const std::vector<double> C = read(job, strip::orbitals, n);
  for (int k = 1; k <= hamiltonian_count(job); ++k) {
    std::vector<double> D(to_size(n) * to_size(n), 0.0);
    for (int i = 1; i <= job.orbital_counts.occupied; ++i)
      if (hamiltonian_of_orbital(job, i) == k) add_outer(D, C, n, i - 1, 1.0);
    const CoulombExchange built = jk(D);
    store(job, jk_base + 2 * k - 1, built.coulomb);
    store(job, jk_base + 2 * k, built.exchange);
  }
}

/// The electron density sum 2 f c c^T over the occupied orbitals of label 6, f the occupation
/// factor of each orbital's shell.
std::vector<double> total_density(const JobState& job) {
  const int n = job.sizes.nbf;
  const std::vector<double> C = read(job, strip::orbitals, n);
  std::vector<double> D(to_size(n) * to_size(n), 0.0);
  for (int i = 1; i <= job.orbital_counts.occupied; ++i)
    add_outer(D, C, n, i - 1, 2.0 * job.shell_coupling.f(to_size(shell_of_orbital(job, i))));
  return D;
}

/// The energy of the orbitals under label 6, from the A/B construction.
double open_shell_energy(JobState& job, const JkBuild& jk, GvbRun& gvb) {
  hamiltonian_coulomb_exchange(job, jk);
  const int n = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  std::vector<double> ab(to_size(nocc) * to_size(nocc)), w(to_size(n) * to_size(n));
  ROTALL(job, gvb, MatrixView(ab.data(), to_size(nocc), to_size(nocc)),
         MatrixView(w.data(), to_size(n), to_size(n)));
  return gvb.energy;
}

/// The Fock operator of the total density, H0 + sum_h f (2 J_h - K_h), from the J and K stored
/// for the orbitals of label 6.
std::vector<double> total_fock(const JobState& job) {
  const int n = job.sizes.nbf;
  std::vector<int> shells;
  for (int h = 1; h <= hamiltonian_count(job); ++h) shells.push_back(shell_of_hamiltonian(job, h));
  std::vector<double> F(to_size(n) * to_size(n)), W(F.size());
  GETFOCK(job, 0, shells, MatrixView(F.data(), to_size(n), to_size(n)),
          MatrixView(W.data(), to_size(n), to_size(n)));
  return F;
}

double rms_change(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (std::size_t x = 0; x < a.size(); ++x) s += (a[x] - b[x]) * (a[x] - b[x]);
  return std::sqrt(s / static_cast<double>(a.size()));
}

/// When the driver holds the plain rotation steps (the DIIS hold flag, which halves the occupied
/// rotations and damps each Hamiltonian's virtual mixing). Taken one class at a time the steps
/// converge, but where the rotations of two classes couple strongly their sum overshoots: at the
/// minimum of formyl the core-open rotation and the core Hamiltonian's virtual mixing together
/// multiply an error by -1.24 a step, so the plain steps leave the minimum they started from. The
/// hold starts after a step in which the largest rotation grew while the energy fell by less than
/// `energy_limit`, and ends once the rotation has fallen to a tenth of its size there; a rotation
/// that grows while the energy falls is the road to a minimum, and is left alone.
class RotationHold {
 public:
  explicit RotationHold(double energy_limit) : energy_limit_(energy_limit) {}

  /// The hold flag for the next step, after iteration `iter` with its largest rotation and energy
  /// change (hartree); `hold` is the flag of the step just taken.
  std::int32_t next(std::int32_t hold, int iter, double rotation, double energy_change) {
    const bool grew = iter > 1 && rotation > previous_;
    previous_ = rotation;
    if (hold == 0 && grew && energy_change > -energy_limit_) {
      held_at_ = rotation;
      return 1;
    }
    if (hold != 0 && rotation < release_fraction * held_at_) return 0;
    return hold;
  }

 private:
  static constexpr double release_fraction = 0.1;
  double energy_limit_;
  double previous_ = 0;
  double held_at_ = 0;
};

}  // namespace

ScfResult library_closed_shell_scf(JobState& job, const JkBuild& jk, int occupied, int columns,
                                   const ScfStopping& stopping) {
  const int n = job.sizes.nbf;
  const GaussianBasis basis = basis_of_job(job);
  ScfSetup setup(job, occupied, overlap_matrix(basis));
  const std::vector<double> H = read(job, strip::core_hamiltonian, n);
  const double repulsion = nuclear_repulsion(job);
  job.scf_energies.term2 = repulsion;
  ScfRun run;
  DIINIT(job, run, job.diis_settings.start_threshold);

  core_guess(job, run);

  ITRHEAD(job);
  ScfResult result;
  std::vector<double> D = occupied_density(job, occupied), previous_D = D;
  double previous_energy = 0;
  for (int iter = 1; iter <= stopping.max_iterations; ++iter) {
    const CoulombExchange built = jk(D);
    store(job, jk_base + 1, built.coulomb);
    store(job, jk_base + 2, built.exchange);
    ZCOFHFM(job);
    const std::vector<double> F = read(job, strip::ao_fock, n);
    double energy = repulsion;
    for (std::size_t x = 0; x < D.size(); ++x) energy += D[x] * (H[x] + F[x]);
    job.scf_energies.term1 = energy;
    EIGSOL(job, run, iter, 0);
    const double dE = energy - previous_energy, dD = rms_change(D, previous_D);
    ITRINFO(job, run, iter, 1, dE, dD);
    result.iterations = iter;
    result.energy = energy;
    result.energy_change = dE;
    result.diis_error = run.iteration.current_error;
    result.commutator = 2 * run.iteration.current_error;
    result.fock = F;
    if (!std::isfinite(energy)) break;
    if (iter > 1 && stopping.met(dE, dD, run.iteration.current_error)) {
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
  const std::vector<double> C = read(job, strip::orbitals, n);
  result.orbitals.assign(C.begin(), C.begin() + static_cast<std::ptrdiff_t>(to_size(n) * to_size(columns)));
  result.orbital_energies.assign(job.orbital_energies.values.values.begin(),
                                 job.orbital_energies.values.values.begin() + columns);
  return result;
}

ScfResult library_open_shell_scf(JobState& job, const JkBuild& jk, const OpenShellRun& settings) {
  const int n = job.sizes.nbf;
  // The closed-shell words with no orbital occupied, for the guess; SETHAMS then describes the
  // wavefunction.
  ScfSetup setup(job, 0, overlap_matrix(basis_of_job(job)));
  job.scf_energies.term2 = nuclear_repulsion(job);
  ScfRun run;
  GvbRun gvb;
  core_guess(job, run);
  if (!settings.start.empty()) store(job, strip::orbitals, settings.start);
  for (int k = 1; k <= job.gvb_counts.npairs; ++k) {
    pair_coefficient(job, k, 1) = 0.99;
    pair_coefficient(job, k, 2) = -0.14;
  }
  job.scf_sizes.convergence_method = settings.gvb_diis ? 1 : 0;
  SETHAMS(job, gvb, 0);
  const bool gvb_diis = job.scf_sizes.convergence_method == 4;
  order_guess_orbitals(job);
  DIINIT(job, run, job.diis_settings.start_threshold);
  ZGETTCO(job);

  ITRHEAD(job);
  ScfResult result;
  std::vector<double> D = total_density(job), previous_D = D;
  double previous_energy = 0;
  RotationHold hold(settings.stopping.energy_change);
  for (int iter = 1; iter <= settings.stopping.max_iterations; ++iter) {
    hamiltonian_coulomb_exchange(job, jk);
    if (job.gvb_counts.npairs > 0) ZCICOEF(job, gvb);
    if (gvb_diis)
      GVBDIIS4(job, run, gvb, iter, 0);
    else
      HAMCONV(job, run, gvb, iter, 0);
    // The energy of the orbitals this step started from.
    const double energy = gvb.energy;
    job.scf_energies.term1 = energy;
    D = total_density(job);
    const double dE = energy - previous_energy, dD = rms_change(D, previous_D);
    ITRINFO(job, run, iter, 1, dE, dD);
    result.iterations = iter;
    result.energy_change = dE;
    result.diis_error = result.commutator = run.iteration.current_error;
    if (!std::isfinite(energy)) break;
    if (iter > 1 && settings.stopping.met(dE, dD, run.iteration.current_error)) {
      result.converged = true;
      break;
    }
    if (!gvb_diis)
      run.iteration.diis_hold = hold.next(run.iteration.diis_hold, iter, run.iteration.current_error, dE);
    previous_energy = energy;
    previous_D = D;
  }
  result.energy = job.scf_energies.term1 = open_shell_energy(job, jk, gvb);
  result.fock = total_fock(job);
  const std::vector<double> C = read(job, strip::orbitals, n);
  result.orbitals.assign(C.begin(),
                         C.begin() + static_cast<std::ptrdiff_t>(to_size(n) * to_size(settings.columns)));
  // Each orbital's expectation value of the total Fock operator.
  for (int k = 0; k < settings.columns; ++k) {
    double e = 0;
    for (int b = 0; b < n; ++b)
      for (int a = 0; a < n; ++a)
        e += C[to_size(a + n * k)] * result.fock[to_size(a + n * b)] * C[to_size(b + n * k)];
    result.orbital_energies.push_back(e);
  }
  return result;
}

}  // namespace torvex::standin
