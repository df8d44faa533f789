// `torvex-job orbitals` and `run` on jobs in scratch folders. onee's hand-over (X under label 1,
// the core Hamiltonian under label 17) is imitated with the stand-in's own matrices.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "basis/basis_view.hpp"
#include "job_folder.hpp"
#include "numerics/boys.hpp"
#include "programs/gradient/overlap_kinetic_terms.hpp"
#include "records/units.hpp"
#include "reference_case.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_driver.hpp"
#include "standin/library_scf.hpp"
#include "standin/orbitals.hpp"
#include "state/fixed_table.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "support/files.hpp"
#include "support/rohf_reference.hpp"
#include "support/two_electron_shells.hpp"

namespace torvex::standin {
namespace {

namespace fs = std::filesystem;
using testing::case_request;
using testing::read_case;

class JobFolder : public ScratchFolderTest<> {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    job_ = (folder_ / "job").string();
  }

  template <class Body>
  void with_job(Body body, bool save) {
    standin::with_job(job_, body, save);
  }

  // What onee hands over: the orthogonal basis under label 1 and the core Hamiltonian under 17.
  void imitate_onee() {
    with_job([](JobState& job) { store_onee_handover(job, standin_core_hamiltonian(job)); }, true);
  }

  std::string file_bytes(const std::string& name) {
    return torvex::testing::read_file(fs::path(job_) / name);
  }

  std::string job_;
};

TEST_F(JobFolder, WaterConvergesToTheReferenceAndStoresItsOrbitals) {
  auto c = read_case("water");
  JobRequest request = case_request(c);
  request.solvation = "zwq";  // the gas-phase step of a solvation cycle
  create_job(job_, request);
  imitate_onee();
  ASSERT_EQ(solve_job_orbitals(job_, OrbitalRequest{.jk = "standin"}), 0);
  with_job(
      [&](JobState& job) {
        EXPECT_NEAR(job.scf_energies.term1, c["expected"]["rhf_energy"].get<double>(), 5e-6);
        EXPECT_EQ(job.solvation_state.solvation_energies(1), job.scf_energies.term1);
        EXPECT_EQ(job.orbital_counts.occupied, 5);
        EXPECT_EQ(job.orbital_counts.core, 5);
        EXPECT_EQ(job.orbital_counts.total, 25);
        const int n = job.sizes.nbf;
        std::vector<double> C(to_size(n * n)), F(to_size(n * n));
        RDSTRIP(job, n, n, strip::orbitals, 0, C);
        RDSTRIP(job, n, n, strip::ao_fock, 0, F);
        auto S = overlap_matrix(basis_of_job(job));
        // C^T S C = 1 and C^T F C = the orbital energies.
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) {
            double s = 0, f = 0;
            for (int a = 0; a < n; ++a)
              for (int b = 0; b < n; ++b) {
                s += C[to_size(a + i * n)] * S[to_size(a + b * n)] * C[to_size(b + j * n)];
                f += C[to_size(a + i * n)] * F[to_size(a + b * n)] * C[to_size(b + j * n)];
              }
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-10);
            EXPECT_NEAR(f, i == j ? job.orbital_energies.values(to_size(i + 1)) : 0.0, 1e-8);
          }
        for (int i = 1; i < n; ++i)
          EXPECT_LE(job.orbital_energies.values(to_size(i)), job.orbital_energies.values(to_size(i + 1)));
      },
      false);
}

// A run that stops short prints its iteration table as a converged one does, and says where it
// stopped in numbers; the job stays as it was.
TEST_F(JobFolder, ARunThatDoesNotConvergePrintsItsTableAndItsLastNumbers) {
  create_job(job_, case_request(read_case("water")));
  imitate_onee();
  const std::string before = file_bytes("fort.50");
  ScfStopping stopping = closed_shell_stopping;
  stopping.max_iterations = 3;
  ::testing::internal::CaptureStdout();
  std::string message;
  try {
    solve_job_orbitals(job_, OrbitalRequest{.jk = "standin", .stopping = stopping});
  } catch (const InputError& e) {
    message = e.what();
  }
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("total energy"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\netot   3  N  "), std::string::npos) << printed;
  EXPECT_EQ(printed.find("etot   4"), std::string::npos) << printed;
  // "largest DIIS error 1.2E-02 after 3 iterations; the energy changed by -3.4E-05 in the last one"
  const std::regex numbers(
      "no convergence: largest DIIS error [0-9]\\.[0-9]E[-+][0-9]{2} after 3 iterations; the energy changed "
      "by "
      "-?[0-9]\\.[0-9]E[-+][0-9]{2} in the last one; the job is unchanged");
  EXPECT_TRUE(std::regex_search(message, numbers)) << message;
  EXPECT_EQ(file_bytes("fort.50"), before);
}

TEST_F(JobFolder, TheGuessStoresTheCoreHamiltoniansOrbitals) {
  create_job(job_, case_request(read_case("water")));
  imitate_onee();
  ASSERT_EQ(solve_job_orbitals(job_, true), 0);
  with_job(
      [&](JobState& job) {
        const int n = job.sizes.nbf;
        std::vector<double> C(to_size(n * n));
        RDSTRIP(job, n, n, strip::orbitals, 0, C);
        GaussianBasis basis = basis_of_job(job);
        auto S = overlap_matrix(basis);
        auto H = kinetic_matrix(basis);
        auto V = attraction_matrix(basis, attracting_charges(job));
        // H C = S C e: C^T H C is diagonal with the stored energies, C^T S C = 1.
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) {
            double h = 0, s = 0;
            for (int a = 0; a < n; ++a)
              for (int b = 0; b < n; ++b) {
                h += C[to_size(a + i * n)] * (H[to_size(a + b * n)] + V[to_size(a + b * n)]) *
                     C[to_size(b + j * n)];
                s += C[to_size(a + i * n)] * S[to_size(a + b * n)] * C[to_size(b + j * n)];
              }
            EXPECT_NEAR(h, i == j ? job.orbital_energies.values(to_size(i + 1)) : 0.0, 1e-9);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-10);
          }
        EXPECT_EQ(job.scf_energies.term1, 0.0);
      },
      false);
}

TEST_F(JobFolder, OddElectronsMissingOneeAndTooLargeABasisAreRefusedAndTheJobKept) {
  // An odd count is refused when the job is made, not later by the orbitals.
  JobRequest request = case_request(read_case("water"));
  request.charge = 1;
  try {
    create_job(job_, request);
    FAIL() << "made a closed shell of 9 electrons";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("9 electrons"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("--multiplicity"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(fs::path(job_) / "fort.50"));

  create_job(job_, case_request(read_case("water")));
  std::string before = file_bytes("fort.50");
  try {
    solve_job_orbitals(job_, OrbitalRequest{.jk = "standin"});
    FAIL() << "solved without onee";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("run onee first"), std::string::npos) << e.what();
  }
  EXPECT_EQ(file_bytes("fort.50"), before);

  fs::remove_all(job_);
  std::ofstream(folder_ / "h10.xyz") << "10\nten hydrogens\n"
                                     << "H 0 0 0\nH 0 0 0.9\nH 0 0 1.8\nH 0 0 2.7\nH 0 0 3.6\n"
                                     << "H 0 1 0\nH 0 1 0.9\nH 0 1 1.8\nH 0 1 2.7\nH 0 1 3.6\n";
  JobRequest large;
  large.xyz_file = (folder_ / "h10.xyz").string();
  large.basis = "cc-pvtz";
  create_job(job_, large);
  try {
    solve_job_orbitals(job_, OrbitalRequest{.jk = "standin"});
    FAIL() << "solved 150 functions in memory";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("--guess"), std::string::npos) << e.what();
  }
}

// Open shells and GVB pairs go through the package's open-shell and GVB steps; the energies are
// checked against the independent solvers of the test support over the same integrals.
class OpenShellJob : public JobFolder {
 protected:
  /// A job of `atoms` (XYZ lines) in STO-3G, with onee's hand-over imitated.
  void make(const std::string& atoms, int count, int charge, int multiplicity, int pairs) {
    fs::remove_all(job_);
    std::ofstream(folder_ / "molecule.xyz") << count << "\nopen shell\n" << atoms;
    JobRequest request;
    request.xyz_file = (folder_ / "molecule.xyz").string();
    request.basis = "sto-3g";
    request.charge = charge;
    request.multiplicity = multiplicity;
    request.gvb_pairs = pairs;
    create_job(job_, request);
    imitate_onee();
  }

  /// The job's integrals for the reference solvers, with `closed` and `open` orbitals.
  reference::RohfInput reference_input(int closed, int open) {
    reference::RohfInput in;
    with_job(
        [&](JobState& job) {
          basis_ = basis_of_job(job);
          eri_ = std::make_unique<ElectronRepulsion>(basis_);
          in.n = basis_.nbf;
          in.S = overlap_matrix(basis_);
          in.H = kinetic_matrix(basis_);
          const auto V = attraction_matrix(basis_, attracting_charges(job));
          for (std::size_t x = 0; x < in.H.size(); ++x) in.H[x] += V[x];
          in.nuclear_repulsion = nuclear_repulsion(job);
        },
        false);
    in.eri = [this](int a, int b, int c, int d) { return (*eri_)(a, b, c, d); };
    in.closed = closed;
    in.open = open;
    return in;
  }

  /// The same with the two-electron integrals of the plain reference over the job's blocks, its
  /// Boys function read from the interpolated table that the analytic build reads: what J and K
  /// of `--jk analytic` should equal to rounding.
  reference::RohfInput tabulated_boys_input(int closed, int open) {
    reference::RohfInput in = reference_input(closed, open);
    std::vector<reference::TwoElectronShell> shells;
    with_job(
        [&](JobState& job) {
          const BasisView view(job);
          for (int a = 0; a < job.sizes.natoms; ++a)
            for (const Block& b : view.blocks(a))
              shells.push_back(reference::shell_of_block(
                  b, a,
                  {job.atom_geometry.xyz(to_size(a + 1), 1), job.atom_geometry.xyz(to_size(a + 1), 2),
                   job.atom_geometry.xyz(to_size(a + 1), 3)}));
        },
        false);
    const int n = in.n;
    EXPECT_EQ(reference::function_count(shells), n);
    static const BoysTable table = FNU();
    const reference::BoysOrders boys = reference::table_boys(table);
    auto values = std::make_shared<std::vector<double>>(to_size(n * n * n * n));
    std::vector<int> first;
    int f = 0;
    for (const auto& shell : shells) {
      first.push_back(f);
      f += shell.functions();
    }
    for (std::size_t p = 0; p < shells.size(); ++p)
      for (std::size_t q = 0; q < shells.size(); ++q)
        for (std::size_t r = 0; r < shells.size(); ++r)
          for (std::size_t t = 0; t < shells.size(); ++t) {
            const std::vector<double> block =
                reference::quartet(shells[p], shells[q], shells[r], shells[t], boys);
            const int np = shells[p].functions(), nq = shells[q].functions(), nr = shells[r].functions();
            std::size_t x = 0;
            for (int l = 0; l < shells[t].functions(); ++l)
              for (int k = 0; k < nr; ++k)
                for (int j = 0; j < nq; ++j)
                  for (int i = 0; i < np; ++i, ++x) {
                    const int a = first[p] + i, b = first[q] + j, c = first[r] + k, d = first[t] + l;
                    (*values)[to_size(a + n * (b + n * (c + n * d)))] = block[x];
                  }
          }
    in.eri = [values, n](int a, int b, int c, int d) {
      return (*values)[to_size(a + n * (b + n * (c + n * d)))];
    };
    return in;
  }

  /// Solves the job; returns its stored energy, and the printed output in `printed`.
  double solve(const OrbitalRequest& request, std::string* printed = nullptr) {
    ::testing::internal::CaptureStdout();
    const int status = solve_job_orbitals(job_, request);
    const std::string text = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    if (printed) *printed = text;
    double energy = 0;
    with_job([&](JobState& job) { energy = job.scf_energies.term1; }, false);
    return energy;
  }

  GaussianBasis basis_;
  std::unique_ptr<ElectronRepulsion> eri_;
};

constexpr const char* water_atoms = "O 0.02 -0.01 0.03\nH 0.78 0.55 -0.04\nH -0.74 0.61 0.09\n";
constexpr const char* methylene_atoms = "C 0.01 0.02 -0.03\nH 1.05 0.12 0.21\nH -0.52 0.91 0.17\n";
constexpr const char* hydrogen_atoms = "H 0.01 0.02 -0.03\nH 0.35 0.48 0.52\n";

TEST_F(OpenShellJob, HighSpinDoubletAndTripletEqualTheIndependentSolver) {
  struct Case {
    const char* name;
    const char* atoms;
    int charge, multiplicity, closed, open;
  };
  for (const Case& c : {Case{"water cation doublet", water_atoms, 1, 2, 4, 1},
                        Case{"methylene triplet", methylene_atoms, 0, 3, 3, 2}}) {
    SCOPED_TRACE(c.name);
    make(c.atoms, 3, c.charge, c.multiplicity, 0);
    const reference::RohfResult expected =
        reference::restricted_open_shell(reference_input(c.closed, c.open));
    ASSERT_TRUE(expected.converged);
    std::string printed;
    EXPECT_NEAR(solve({}, &printed), expected.energy, 1e-8);
    // The iteration table: its header and one line for each iteration.
    EXPECT_NE(printed.find("total energy"), std::string::npos) << printed;
    EXPECT_NE(printed.find("etot   2  N  N  0  N"), std::string::npos) << printed;
    with_job(
        [&](JobState& job) {
          EXPECT_EQ(job.orbital_counts.core, c.closed);
          EXPECT_EQ(job.orbital_counts.open_shell, c.open);
          EXPECT_EQ(job.orbital_counts.occupied, c.closed + c.open);
          EXPECT_EQ(job.hf_saved_state.count_2, c.open);
          // C^T S C = 1 over the stored orbitals, and the orbital energies are C^T F C.
          const int n = job.sizes.nbf;
          std::vector<double> C(to_size(n * n)), F(to_size(n * n));
          RDSTRIP(job, n, n, strip::orbitals, 0, C);
          RDSTRIP(job, n, n, strip::ao_fock, 0, F);
          const std::vector<double> S = overlap_matrix(basis_of_job(job));
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
              double s = 0, f = 0;
              for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) {
                  s += C[to_size(a + i * n)] * S[to_size(a + b * n)] * C[to_size(b + j * n)];
                  f += C[to_size(a + i * n)] * F[to_size(a + b * n)] * C[to_size(b + j * n)];
                }
              EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-10);
              if (i == j) {
                EXPECT_NEAR(f, job.orbital_energies.values(to_size(i + 1)), 1e-10);
              }
            }
        },
        false);
  }
}

TEST_F(OpenShellJob, HighSpinWithAnalyticJkEqualsTheIndependentSolverOverTheSameBoysTable) {
  // The analytic build reads the interpolated Boys table, whose error (2e-9 to 5e-8 by order)
  // moves these energies by about 1e-8 from those of exact integrals; over integrals of the same
  // table the independent solver agrees to the convergence of the two.
  struct Case {
    const char* name;
    const char* atoms;
    int charge, multiplicity, closed, open;
  };
  for (const Case& c : {Case{"water cation doublet", water_atoms, 1, 2, 4, 1},
                        Case{"methylene triplet", methylene_atoms, 0, 3, 3, 2}}) {
    SCOPED_TRACE(c.name);
    make(c.atoms, 3, c.charge, c.multiplicity, 0);
    const reference::RohfResult expected =
        reference::restricted_open_shell(tabulated_boys_input(c.closed, c.open));
    ASSERT_TRUE(expected.converged);
    EXPECT_NEAR(solve({.jk = "analytic"}), expected.energy, 1e-8);
  }
}

// The gradient programs build the Lagrangian of an open-shell run from the J and K that the run
// left under its label base; at convergence it is symmetric to the orbital gradient.
TEST_F(OpenShellJob, GradientProgramsFindTheLastJAndKOfTheRun) {
  make(methylene_atoms, 3, 0, 3, 0);
  solve({});
  with_job(
      [](JobState& job) {
        EXPECT_EQ(job.fock_counts.jk_label_base, 1000);
        const int n = job.sizes.nbf, o = job.orbital_counts.occupied;
        std::vector<double> c(to_size(n * o)), eps(to_size(o * o)), aao(to_size(n * n)), amo(to_size(o * o)),
            tmp(to_size(o * n));
        RDSTRIP(job, n, o, strip::orbitals, 0, c);
        job.print_levels[PrintLevel::gradient] = 2;
        open_unit(6, {.file = "lagrangian.out", .status = FileStatus::replace});
        EPSILON(
            job, ConstMatrixView(c.data(), to_size(n), to_size(o)),
            MatrixView(eps.data(), to_size(o), to_size(o)), MatrixView(aao.data(), to_size(n), to_size(n)),
            MatrixView(amo.data(), to_size(o), to_size(o)), MatrixView(tmp.data(), to_size(o), to_size(n)));
        close_unit(6);
        std::stringstream text;
        text << std::ifstream("lagrangian.out").rdbuf();
        const std::string printed = text.str();
        const std::string key = "largest asymmetry in lagrange multiplier matrix";
        const auto at = printed.find(key);
        ASSERT_NE(at, std::string::npos) << printed;
        EXPECT_LT(std::stod(printed.substr(at + key.size())), 1e-7) << printed;
      },
      false);
}

// Unasked, a closed shell on a job made with its grid takes the grid, which lands near the exact
// energy (the medium grid at the default levels: some 1e-6 hartree); an open shell, which the
// grid does not take, the stand-in's integrals.
TEST_F(OpenShellJob, TheJobsGridIsTheDefaultOfAClosedShell) {
  make(water_atoms, 3, 0, 1, 0);
  std::string printed;
  const double exact = solve({.jk = "standin"});
  EXPECT_NEAR(solve({}, &printed), exact, 1e-5);
  EXPECT_NE(printed.find("J/K build (grid)"), std::string::npos) << printed;
  make(water_atoms, 3, 1, 2, 0);
  solve({}, &printed);
  EXPECT_NE(printed.find("J/K build (standin)"), std::string::npos) << printed;
}

TEST_F(OpenShellJob, OnePairOfHydrogenInTwoFunctionsIsTheFullCi) {
  for (const bool gvb_diis : {false, true}) {
    SCOPED_TRACE(gvb_diis ? "GVB DIIS" : "rotations");
    make(hydrogen_atoms, 2, 0, 1, 1);
    const double full_ci = reference::two_electron_full_ci(reference_input(0, 0));
    EXPECT_NEAR(solve({.gvb_diis = gvb_diis}), full_ci, 1e-9);
    with_job([&](JobState& job) { EXPECT_EQ(job.orbital_counts.gvb, 2); }, false);
  }
}

/// The energy of `core` doubly occupied orbitals of C and one GVB pair in the next two, c1 u u +
/// c2 v v with the best c: the closed-shell energy of the core, plus the lowest eigenvalue of the
/// pair's 2 x 2 Hamiltonian [2 f_uu + (uu|uu), (uv|uv); (uv|uv), 2 f_vv + (vv|vv)] in the core's
/// field f = h + 2 J - K. Plain loops over the integrals.
double one_pair_energy(const reference::RohfInput& in, const std::vector<double>& C, int core) {
  const int n = in.n;
  const auto at = [n](int a, int b) { return to_size(a + n * b); };
  std::vector<double> D(to_size(n) * to_size(n), 0.0), F = in.H;
  for (int k = 0; k < core; ++k)
    for (int b = 0; b < n; ++b)
      for (int a = 0; a < n; ++a) D[at(a, b)] += C[at(a, k)] * C[at(b, k)];
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c)
        for (int d = 0; d < n; ++d)
          F[at(a, b)] += D[at(c, d)] * (2 * in.eri(a, b, c, d) - in.eri(a, c, b, d));
  double energy = in.nuclear_repulsion;
  for (std::size_t x = 0; x < D.size(); ++x) energy += D[x] * (in.H[x] + F[x]);
  const auto column = [&](int k) { return std::span<const double>(C).subspan(at(0, k), to_size(n)); };
  const auto one = [&](std::span<const double> u) {
    double e = 0;
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) e += u[to_size(a)] * F[at(a, b)] * u[to_size(b)];
    return e;
  };
  // (pq|rs) of four orbitals.
  const auto two = [&](std::span<const double> p, std::span<const double> q, std::span<const double> r,
                       std::span<const double> t) {
    double e = 0;
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b)
        for (int c = 0; c < n; ++c)
          for (int d = 0; d < n; ++d)
            e += p[to_size(a)] * q[to_size(b)] * r[to_size(c)] * t[to_size(d)] * in.eri(a, b, c, d);
    return e;
  };
  const auto u = column(core), v = column(core + 1);
  const double h11 = 2 * one(u) + two(u, u, u, u), h22 = 2 * one(v) + two(v, v, v, v), h12 = two(u, v, u, v);
  return energy + 0.5 * (h11 + h22) - std::sqrt(0.25 * (h11 - h22) * (h11 - h22) + h12 * h12);
}

// Ethylene in STO-3G with one pair: from the spin-averaged orbitals, the highest doubly occupied
// orbital with the lowest virtual one, the pair ends 25 mhartree below where the core guess led it.
TEST_F(OpenShellJob, OnePairStartsFromTheSpinAveragedOrbitals) {
  constexpr const char* ethylene =
      "C -0.066 -0.150 0.166\nC 0.007 -0.101 1.494\nH -0.971 0.405 -0.134\nH 0.783 -0.654 -0.311\n"
      "H -0.858 0.354 1.970\nH 0.912 -0.655 1.975\n";
  make(ethylene, 6, 0, 1, 1);
  double from_core_guess = 0;
  with_job(
      [&](JobState& job) {
        const ElectronRepulsion eri(basis_of_job(job));
        ::testing::internal::CaptureStdout();
        const ScfResult r = library_open_shell_scf(
            job, [&eri](const std::vector<double>& D) { return eri.coulomb_exchange(D); },
            {.columns = job.sizes.nbf, .stopping = open_shell_stopping, .gvb_diis = false, .start = {}});
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.converged);
        from_core_guess = r.energy;
      },
      false);

  make(ethylene, 6, 0, 1, 1);
  const double energy = solve({.jk = "standin"});
  const reference::RohfInput in = reference_input(8, 0);
  const reference::RohfResult closed_shell = reference::restricted_open_shell(in);
  ASSERT_TRUE(closed_shell.converged);
  std::vector<double> C;
  with_job(
      [&](JobState& job) {
        C.resize(to_size(in.n) * to_size(in.n));
        RDSTRIP(job, in.n, in.n, strip::orbitals, 0, C);
      },
      false);
  EXPECT_NEAR(one_pair_energy(in, C, 7), energy, 1e-8);
  EXPECT_LT(energy, from_core_guess - 0.02);
  EXPECT_LT(energy, closed_shell.energy - 0.03);
}

TEST_F(OpenShellJob, EachPairLowersTheEnergyOfTheShellsAlone) {
  // A pair holds the Hartree-Fock configuration as one of its two, so the energy can only fall
  // as pairs are added, with or without an open shell.
  for (const auto& [charge, multiplicity] : {std::pair{0, 0}, std::pair{1, 2}}) {
    SCOPED_TRACE(multiplicity == 0 ? "water" : "water cation doublet");
    double previous = 0;
    for (int pairs = 0; pairs <= 2; ++pairs) {
      make(water_atoms, 3, charge, multiplicity, pairs);
      const double energy = solve({.jk = "standin"});
      if (pairs > 0) {
        EXPECT_LT(energy, previous - 1e-4) << pairs << " pairs";
      }
      previous = energy;
    }
  }
}

TEST_F(OpenShellJob, GvbDiisConvergesTheDoublet) {
  make(water_atoms, 3, 1, 2, 0);
  const reference::RohfResult expected = reference::restricted_open_shell(reference_input(4, 1));
  ASSERT_TRUE(expected.converged);
  EXPECT_NEAR(solve({.gvb_diis = true}), expected.energy, 1e-8);
}

TEST_F(OpenShellJob, UnavailableBuildsAndMisplacedOptionsAreRefused) {
  make(water_atoms, 3, 1, 2, 0);
  const std::string before = file_bytes("fort.50");
  const struct {
    OrbitalRequest request;
    const char* message;
  } refusals[] = {
      {{.jk = "fast"}, "--jk fast: choose standin"},
      {{.guess = true}, "the guess is for closed shells"},
      {{.far_field = true}, "--far-field goes with --jk grid"},  // the default is not the grid here
  };
  for (const auto& r : refusals) {
    try {
      solve_job_orbitals(job_, r.request);
      ADD_FAILURE() << "accepted " << r.message;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(file_bytes("fort.50"), before);
  try {
    solve_job_orbitals(job_, OrbitalRequest{.gvb_diis = true, .rotations = true});
    ADD_FAILURE() << "both orbital steps";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("choose --rotations or --gvb-diis"), std::string::npos) << e.what();
  }
  make(water_atoms, 3, 0, 1, 0);
  for (const auto& [request, message] :
       {std::pair{OrbitalRequest{.gvb_diis = true}, "--gvb-diis is for open shells"},
        std::pair{OrbitalRequest{.rotations = true}, "--rotations is for open shells"}}) {
    try {
      solve_job_orbitals(job_, request);
      ADD_FAILURE() << "accepted on a closed shell: " << message;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// The driver starts the executables beside itself: here small scripts that log what they ran.
class Driver : public JobFolder {
 protected:
  void SetUp() override {
    JobFolder::SetUp();
    fs::create_directories(folder_ / "bin");
    fs::create_directories(job_);
    std::ofstream(fs::path(job_) / "fort.50") << "";
    script("oneelectron",
           "read name < nextex\necho \"$name $1\" >> ran\n"
           "if [ \"$name\" = der1a ]; then echo ' Reason for exit: the test failed it' >> out; exit 3; fi\n");
    script("lmp2gradient", "read name < nextex\necho \"$name $1\" >> ran\n[ -f fort.93 ] || exit 1\n");
  }
  void script(const std::string& name, const std::string& body) {
    fs::path file = folder_ / "bin" / name;
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all);
  }
  std::string self() const { return (folder_ / "bin" / "torvex-job").string(); }
  std::string ran() {
    std::ifstream in(fs::path(job_) / "ran");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Driver, RunsEachProgramInTurnAndStopsAtTheFirstFailure) {
  std::ofstream(fs::path(job_) / "fort.93") << "";  // the LMP2 inputs
  EXPECT_EQ(run_programs(self(), job_, {"onee", "lmp2gda", "lmp2dip"}), 0);
  EXPECT_EQ(ran(), "onee *PATH*job\nlmp2ga *PATH*job\nlmp2dip *PATH*job\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_programs(self(), job_, {"onee", "der1a", "der2a"}), 3);
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("der1a failed with status 3: Reason for exit: the test failed it"), std::string::npos)
      << shown;
  EXPECT_EQ(ran(), "onee *PATH*job\nlmp2ga *PATH*job\nlmp2dip *PATH*job\nonee *PATH*job\nder1a *PATH*job\n");
}

TEST_F(Driver, RefusesAnUnknownProgramBeforeRunningAny) {
  EXPECT_THROW(run_programs(self(), job_, {"onee", "scf"}), InputError);
  EXPECT_FALSE(fs::exists(fs::path(job_) / "nextex"));
  EXPECT_THROW(run_programs(self(), (folder_ / "nothing").string(), {"onee"}), InputError);
}

TEST_F(Driver, AnLmp2ProgramBeforeTheLmp2InputsNamesTheStepThatComesFirst) {
  for (const char* program : {"lmp2gda", "lmp2dip"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_programs(self(), job_, {program}), 1);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find(std::string(program) + " reads the LMP2 inputs: run torvex-job lmp2 first"),
              std::string::npos)
        << shown;
  }
}

// A failed step puts the job's files back and removes those it made, but leaves the user's own
// files alone: a log written while the step ran was rolled back before, its new lines lost.
TEST_F(Driver, AFailedStepPutsBackTheJobsFilesAndLeavesTheUsersOwn) {
  const fs::path job(job_);
  std::ofstream(job / "fort.81") << "strips";
  std::ofstream(job / "notes.log") << "before\n";
  const int status = keeping_folder_on_failure(job_, [&] {
    std::ofstream(job / "fort.81", std::ios::app) << " half written";
    std::ofstream(job / "fort.82") << "new";
    std::ofstream(job / "notes.log", std::ios::app) << "while the step ran\n";
    return 1;
  });
  EXPECT_EQ(status, 1);
  const auto text = [&](const char* name) {
    std::ifstream in(job / name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(text("fort.81"), "strips");
  EXPECT_FALSE(fs::exists(job / "fort.82"));
  EXPECT_EQ(text("notes.log"), "before\nwhile the step ran\n");
  EXPECT_FALSE(fs::exists(job / ".torvex-job-kept"));
}

}  // namespace
}  // namespace torvex::standin
