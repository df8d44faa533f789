// Hartree-Fock iterated on the pseudospectral J and K of the stand-in's grid converges to the
// energy of the exact J and K as the grid grows.

#include "basis/basis_view.hpp"
#include "gradient/derivative_basis.hpp"
#include "grid_job_fixture.hpp"
#include "standin/cutoff_levels.hpp"
#include "standin/orbitals.hpp"
#include "support/two_electron_shells.hpp"

#include <map>

namespace torvex::standin {
namespace {

/// Solves a x = b for a small dense system (row pivoting); a is n x n, column-major.
std::vector<double> solve_small(std::vector<double> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    // Pivoting matters for the DIIS system built below, whose last diagonal element is zero. With
    // one stored error of square norm d < 1 the matrix is (d, -1; -1, 0) and the right side (0,
    // -1): the rows swap, and the solution is (1, d).
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r + n * c]) > std::abs(a[p + n * c])) p = r;
    // When the pivot is already in row c this swaps the row with itself and changes nothing.
    for (std::size_t k = 0; k < n; ++k) std::swap(a[c + n * k], a[p + n * k]);
    std::swap(b[c], b[p]);
    for (std::size_t r = c + 1; r < n; ++r) {
      // f is taken before the inner loop, which starts at k = c and so overwrites the element f is
      // made from. The matrix must be non-singular, since a zero pivot is not tested for.
      const double f = a[r + n * c] / a[c + n * c];
      for (std::size_t k = c; k < n; ++k) a[r + n * k] -= f * a[c + n * k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  // The test reads c before lowering it, so the body sees n - 1 down to 0 without the unsigned
  // index going below zero, and n = 0 runs nothing.
  for (std::size_t c = n; c-- > 0;) {
    double v = b[c];
    for (std::size_t k = c + 1; k < n; ++k) v -= a[c + n * k] * x[k];
    x[c] = v / a[c + n * c];
  }
  return x;
}

/// The closed-shell Hartree-Fock energy of a job with J and K from `coulomb_exchange`: Roothaan
/// steps in the canonical orthogonal basis from the core guess, extrapolated by DIIS on the
/// commutator F D S - S D F, until its largest element is below 1e-8.
template <class CoulombExchange>
double scf_energy(const JobState& job, CoulombExchange coulomb_exchange) {
  const GaussianBasis basis = basis_of_job(job);
  const int n = basis.nbf;
  const std::vector<double> S = overlap_matrix(basis);
  std::vector<double> H = attraction_matrix(basis, attracting_charges(job));
  const std::vector<double> T = kinetic_matrix(basis);
  for (std::size_t x = 0; x < H.size(); ++x) H[x] += T[x];
  // m goes into `orthogonal_basis` as 0 and is the number of columns of X from then on. It can be
  // below n, so the transformed matrices are m x m and not n x n.
  int m = 0;
  const std::vector<double> X =
      orthogonal_basis(basis, S, job.orbital_symmetry_tables.d_component_count, 1e-6, m);
  // Counts doubly occupied orbitals, so the electron count has to be even: water's 10 electrons
  // give 5.
  const int occupied = job.ham_shell_counts.electron_count / 2;
  // Returns a b, or a^T b when `ta` is set, as a column-major rows x cols matrix. With `ta`, a is
  // stored as inner x rows, so its columns and not its rows run along the result's rows.
  const auto product = [n](const std::vector<double>& a, const std::vector<double>& b, bool ta, int rows,
                           int inner, int cols) {
    std::vector<double> c(to_size(rows * cols), 0.0);
    for (int j = 0; j < cols; ++j)
      for (int k = 0; k < inner; ++k)
        for (int i = 0; i < rows; ++i)
          c[to_size(i + rows * j)] +=
              (ta ? a[to_size(k + inner * i)] : a[to_size(i + rows * k)]) * b[to_size(k + inner * j)];
    (void)n;
    return c;
  };
  const auto density_of = [&](const std::vector<double>& F) {
    // X^T F X turns the generalised problem F C = S C e into an ordinary symmetric one, because
    // the columns of X are orthonormal in S.
    std::vector<double> Fp = product(X, product(F, X, false, n, n, m), true, m, n, m);
    // Fp goes in as the matrix and is used afterwards as its eigenvectors. Taking the first
    // `occupied` columns below relies on their standing in order of rising eigenvalue.
    symmetric_eigen(Fp, m);
    const std::vector<double> C = product(X, Fp, false, n, m, m);
    // D sums C C^T over the occupied orbitals without the factor 2 for spin. The factors in the
    // Fock matrix and the energy below depend on this convention.
    std::vector<double> D(to_size(n * n), 0.0);
    for (int o = 0; o < occupied; ++o)
      for (int b = 0; b < n; ++b)
        for (int a = 0; a < n; ++a) D[to_size(a + n * b)] += C[to_size(a + n * o)] * C[to_size(b + n * o)];
    return D;
  };
  std::vector<double> D = density_of(H);
  // The two lists run in parallel: errors[p] is the commutator of focks[p], so entries are added
  // and dropped together.
  std::vector<std::vector<double>> focks, errors;
  double energy = 0;
  for (int iteration = 0; iteration < 100; ++iteration) {
    const auto [J, K] = coulomb_exchange(D);
    std::vector<double> F(H);
    // The energy starts afresh in each iteration and belongs to the same D that F is built from.
    energy = nuclear_repulsion(job);
    for (std::size_t x = 0; x < F.size(); ++x) {
      F[x] += 2 * J[x] - K[x];
      // With D counting one electron of each pair, the electronic energy is sum D (2H + 2J - K),
      // which is sum D (H + F). F[x] must therefore be complete before this line.
      energy += D[x] * (H[x] + F[x]);
    }
    const std::vector<double> FDS = product(product(F, D, false, n, n, n), S, false, n, n, n);
    std::vector<double> e(FDS.size());
    double largest = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // F, D and S are symmetric, so S D F is the transpose of F D S and one matrix product
        // chain gives both halves of the commutator.
        e[to_size(i + n * j)] = FDS[to_size(i + n * j)] - FDS[to_size(j + n * i)];
        largest = std::max(largest, std::abs(e[to_size(i + n * j)]));
      }
    // The test comes before a new density is made, so the energy returned is that of the density
    // which passed it. The loop also ends after 100 iterations, and the value is then that of the
    // last density tried.
    if (largest < 1e-8) break;
    focks.push_back(F);
    errors.push_back(e);
    // Keeps the latest eight pairs, so the linear system has at most nine unknowns.
    if (focks.size() > 8) {
      focks.erase(focks.begin());
      errors.erase(errors.begin());
    }
    const std::size_t v = focks.size();
    // The fill with -1 supplies the border row and column of the DIIS system. The error products
    // then overwrite the inner v x v part and the corner becomes 0. The last row reads -sum w =
    // -1, which makes the weights sum to one.
    std::vector<double> B(to_size((v + 1) * (v + 1)), -1.0), rhs(v + 1, 0.0);
    for (std::size_t p = 0; p < v; ++p)
      for (std::size_t q = 0; q < v; ++q) {
        double dot = 0;
        for (std::size_t x = 0; x < e.size(); ++x) dot += errors[p][x] * errors[q][x];
        B[p + (v + 1) * q] = dot;
      }
    B[v + (v + 1) * v] = 0.0;
    rhs[v] = -1.0;
    const std::vector<double> w = solve_small(B, rhs);
    // Since the weights sum to one, the fixed part H passes through the extrapolation unchanged.
    // The last unknown, w[v], is the multiplier of that constraint and is not used. In the first
    // iteration the one weight is 1, so the plain F is diagonalised.
    std::vector<double> extrapolated(F.size(), 0.0);
    for (std::size_t p = 0; p < v; ++p)
      for (std::size_t x = 0; x < F.size(); ++x) extrapolated[x] += w[p] * focks[p][x];
    D = density_of(extrapolated);
  }
  return energy;
}

/// The closed-shell density and energy of a job from the stand-in's exact integrals.
struct ExactScf {
  // Holds one electron of each pair, like D in `scf_energy`. The first test reads an empty density
  // as "not yet computed".
  std::vector<double> density;
  double energy = 0;
};
// Builds H, X and the occupation just as `scf_energy` does, so the two energies differ through J
// and K and not through the basis or the one-electron part.
ExactScf exact_scf(const JobState& job) {
  const GaussianBasis basis = basis_of_job(job);
  const int n = basis.nbf;
  const std::vector<double> S = overlap_matrix(basis);
  std::vector<double> H = attraction_matrix(basis, attracting_charges(job));
  const std::vector<double> T = kinetic_matrix(basis);
  for (std::size_t x = 0; x < H.size(); ++x) H[x] += T[x];
  int m = 0;
  const std::vector<double> X =
      orthogonal_basis(basis, S, job.orbital_symmetry_tables.d_component_count, 1e-6, m);
  const ElectronRepulsion eri(basis);
  ScfInput in;
  in.nbf = n;
  in.columns = m;
  in.H = H;
  in.X = X;
  in.occupied = job.ham_shell_counts.electron_count / 2;
  in.nuclear_repulsion = nuclear_repulsion(job);
  // The input holds a pointer, so `eri` has to outlive the solver call.
  in.eri = &eri;
  const ScfResult r = closed_shell_scf(in);
  ExactScf out{std::vector<double>(to_size(n * n), 0.0), r.energy};
  for (int o = 0; o < in.occupied; ++o)
    for (int b = 0; b < n; ++b)
      for (int a = 0; a < n; ++a)
        out.density[to_size(a + n * b)] += r.orbitals[to_size(a + n * o)] * r.orbitals[to_size(b + n * o)];
  return out;
}

// Changes the set now in force for this job, so it has to run before the grid J and K that are
// meant to use the levels.
void set_levels(JobState& job, int jcor, int kcor) {
  job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::jcor),
                                    standin::cutoff_set_in_force(job)) = jcor;
  job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::kcor),
                                    standin::cutoff_set_in_force(job)) = kcor;
}

// The table of docs/pseudospectral-grid.md: water in 6-31G*, each grid quality and correction
// level; J and K of the exact converged density against the exact ones, and Hartree-Fock iterated
// on the grid J and K against the exact energy.
TEST_F(GridJkJob, HartreeFockOnTheGridConvergesToTheExactEnergyAsTheGridGrows) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.basis = "6-31g*";
  ExactScf exact;
  const std::vector<std::pair<int, int>> levels = {{0, 0}, {1, 1}, {5, 2}};
  // Each vector gets one entry per quality in loop order, so index 0 is coarse and index 2 is fine
  // in the checks at the end.
  std::map<std::pair<int, int>, std::vector<double>> energy_error, coulomb_error;
  std::printf(
      "  | grid | levels | max abs dJ | max abs dK | abs d sum D (2J - K) | abs dE(SCF), hartree |\n");
  for (const char* quality : {"coarse", "medium", "fine"}) {
    request.grid = quality;
    const std::filesystem::path dir = folder_ / quality;
    create_job(dir.string(), request);
    for (const std::pair<int, int>& level : levels)
      with_job(dir, [&](JobState& job) {
        const auto [jcor, kcor] = level;
        // The exact result depends on neither grid nor levels, so the first job computes it and
        // the other eight combinations share it.
        if (exact.density.empty()) exact = exact_scf(job);
        set_levels(job, jcor, kcor);
        const CoulombExchange grid_jk = grid_coulomb_exchange(job, exact.density);
        const std::vector<double>&j = grid_jk.coulomb, &k = grid_jk.exchange;
        const ElectronRepulsion eri(basis_of_job(job));
        const CoulombExchange exact_jk = eri.coulomb_exchange(exact.density);
        const std::vector<double>&exact_j = exact_jk.coulomb, &exact_k = exact_jk.exchange;
        double dj = 0, dk = 0, de = 0;
        for (std::size_t x = 0; x < j.size(); ++x) {
          dj = std::max(dj, std::abs(j[x] - exact_j[x]));
          dk = std::max(dk, std::abs(k[x] - exact_k[x]));
          // This is the change of the electronic energy at fixed density. It keeps its sign while
          // summing, so errors of J and K can cancel here, which the two maxima do not allow.
          de += exact.density[x] * (2 * (j[x] - exact_j[x]) - (k[x] - exact_k[x]));
        }
        // The adapter returns a pair so that `scf_energy` unpacks Coulomb first and exchange
        // second. The grid matrices are rebuilt for each new density.
        const double grid = scf_energy(job, [&job](const std::vector<double>& d) {
          CoulombExchange jk = grid_coulomb_exchange(job, d);
          return std::pair{std::move(jk.coulomb), std::move(jk.exchange)};
        });
        energy_error[{jcor, kcor}].push_back(std::abs(grid - exact.energy));
        coulomb_error[{jcor, kcor}].push_back(dj);
        std::printf("  | %s | (%d, %d) | %.1e | %.1e | %.1e | %.1e |\n", quality, jcor, kcor, dj, dk,
                    std::abs(de), energy_error[{jcor, kcor}].back());
      });
  }
  for (const auto& level : levels) {
    // Coarse is compared with fine alone, so the medium grid need not lie between them.
    EXPECT_LT(coulomb_error[level][2], coulomb_error[level][0]);
    EXPECT_LT(energy_error[level][2], 1e-4);
  }
  const std::pair<int, int> plain{0, 0}, full{5, 2};
  for (std::size_t q = 0; q < 3; ++q) EXPECT_LT(coulomb_error[full][q], coulomb_error[plain][q]);
}

// `torvex-job orbitals --jk grid` converges the package's SCF on the grid J and K, at the job's own
// levels (5, 2), to the exact energy as the grid grows.
TEST_F(GridJkJob, OrbitalsOnTheGridConvergeToTheExactEnergyAsTheGridGrows) {
  const testing::CaseResult own = testing::solve_case("water");
  ASSERT_TRUE(own.scf.converged);
  std::vector<double> errors;
  for (const char* quality : {"coarse", "medium", "fine"}) {
    JobRequest request = testing::case_request(testing::read_case("water"));
    request.grid = quality;
    const std::filesystem::path dir = folder_ / quality;
    create_job(dir.string(), request);
    // `solve_job_orbitals` is given just the folder, so the one-electron matrix has to be in the
    // stored job before it runs.
    with_job(
        dir, [&](JobState& job) { store_onee_handover(job, own.H); }, true);
    // A failed run has to stop the test here, because the next step reads the energy from the job.
    ASSERT_EQ(solve_job_orbitals(dir.string(), OrbitalRequest{.jk = "grid"}), 0);
    with_job(dir,
             [&](JobState& job) { errors.push_back(std::abs(job.scf_energies.term1 - own.scf.energy)); });
    std::printf("  %-6s  |E(orbitals --jk grid) - E(exact)| %.2e hartree\n", quality, errors.back());
  }
  EXPECT_LT(errors[2], errors[0]);
  EXPECT_LT(errors[2], 1e-5);
}

// The grid part of the two-electron gradient at the converged density, against the exact
// d/dR of sum D D (2 (ab|cd) - (ac|bd)) from the reference integrals: the error falls as the
// grid grows.
TEST_F(GridJkJob, GridGradientConvergesToTheExactTwoElectronGradient) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.basis = "sto-3g";
  std::vector<double> errors;
  for (const char* quality : {"coarse", "medium", "fine"}) {
    request.grid = quality;
    const std::filesystem::path dir = folder_ / quality;
    create_job(dir.string(), request);
    with_job(dir, [&](JobState& job) {
      const int n = job.sizes.nbf;
      // The converged density of this job's basis, by the stand-in's solver.
      const GaussianBasis basis = basis_of_job(job);
      const std::vector<double> S = overlap_matrix(basis);
      std::vector<double> H = attraction_matrix(basis, attracting_charges(job));
      const std::vector<double> T = kinetic_matrix(basis);
      for (std::size_t x = 0; x < H.size(); ++x) H[x] += T[x];
      int m = 0;
      const std::vector<double> X = orthogonal_basis(basis, S, 6, 1e-6, m);
      const ElectronRepulsion eri(basis);
      ScfInput in;
      in.nbf = n;
      in.columns = m;
      in.H = H;
      in.X = X;
      in.occupied = job.ham_shell_counts.electron_count / 2;
      in.nuclear_repulsion = nuclear_repulsion(job);
      in.eri = &eri;
      const ScfResult r = closed_shell_scf(in);
      std::vector<double> d(to_size(n * n), 0.0);
      for (int o = 0; o < in.occupied; ++o)
        for (int b = 0; b < n; ++b)
          for (int a = 0; a < n; ++a)
            d[to_size(a + n * b)] += r.orbitals[to_size(a + n * o)] * r.orbitals[to_size(b + n * o)];

      // The exact terms from the reference integrals over the job's blocks.
      const auto [coulomb, exchange] = reference_gradient(job, d);

      DERIV1(job, {});
      refit_q(job);
      set_levels(job, 0, 0);  // the grid alone
      const ConstMatrixView D(d.data(), to_size(n), to_size(n));
      const GridGradientTerms grid = grid_jk_gradient(job, D, D);
      double worst = 0;
      for (int a = 0; a < job.sizes.natoms; ++a)
        for (int x = 0; x < 3; ++x) {
          // The stated sum has weights 2 and -1, while 4 and -2 are applied here, so each
          // reference term carries half the derivative of its sum. The arrays store x, y, z atom
          // by atom: atom 1, component 2 is element 5.
          const double want = 4 * coulomb[to_size(3 * a + x)] - 2 * exchange[to_size(3 * a + x)];
          // Coulomb and exchange are added before comparing, so the bound applies to the whole
          // two-electron gradient.
          worst = std::max(worst, std::abs(grid.coulomb(a, x) + grid.exchange(a, x) - want));
        }
      errors.push_back(worst);
      std::printf("  %-6s  largest error of the two-electron gradient %.2e hartree/bohr\n", quality, worst);
    });
  }
  EXPECT_LT(errors[2], errors[0]);
  EXPECT_LT(errors[2], 1e-3);
}

}  // namespace
}  // namespace torvex::standin
