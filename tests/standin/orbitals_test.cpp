// `torvex-job orbitals` and `run` on jobs in scratch folders. onee's hand-over (X under label 1,
// the core Hamiltonian under label 17) is imitated with the stand-in's own matrices.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "records/units.hpp"
#include "reference_case.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_driver.hpp"
#include "standin/orbitals.hpp"
#include "state/fixed_table.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::standin {
namespace {

namespace fs = std::filesystem;
using testing::case_spec;
using testing::read_case;

class JobFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "torvex-orbitals-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    job_ = (folder_ / "job").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs `body` on the job state inside the job folder, saving it afterwards when `save`.
  template <class Body>
  void with_job(Body body, bool save) {
    fs::path home = fs::current_path();
    fs::current_path(job_);
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    auto job = make_job_state();
    READIT(*job);
    INITIO(work_file_sizes(*job));
    body(*job);
    if (save) SAVEIT(*job);
    for (int u : {50, 81, 82, 69, 71, 72, 61}) (void)try_close_unit(u);
    fs::current_path(home);
  }

  // What onee hands over: the orthogonal basis under label 1 and the core Hamiltonian under 17.
  void imitate_onee() {
    with_job(
        [](JobState& job) {
          GaussianBasis basis = basis_of_job(job);
          auto S = overlap_matrix(basis);
          auto H = kinetic_matrix(basis);
          auto V = attraction_matrix(basis, attracting_charges(job));
          for (std::size_t x = 0; x < H.size(); ++x) H[x] += V[x];
          int columns = 0, n = job.sizes.nbf;
          auto X = orthogonal_basis(basis, S, job.orbital_symmetry_tables.d_component_count, 1e-6, columns);
          X.resize(to_size(n * n), 0.0);
          int rows = n, cols = n;
          WRSTRIP(job, rows, cols, 1, 0, X);
          WRSTRIP(job, rows, cols, 17, 0, H);
        },
        true);
  }

  std::string file_bytes(const std::string& name) {
    std::ifstream in(fs::path(job_) / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path folder_;
  std::string job_;
};

TEST_F(JobFolder, WaterConvergesToTheReferenceAndStoresItsOrbitals) {
  auto c = read_case("water");
  JobSpec request = case_spec(c);
  request.solvation = "zwq";  // the gas-phase step of a solvation cycle
  create_job(job_, request);
  imitate_onee();
  ASSERT_EQ(solve_job_orbitals(job_, false), 0);
  with_job(
      [&](JobState& job) {
        EXPECT_NEAR(job.scf_energies.term1, c["expected"]["rhf_energy"].get<double>(), 5e-6);
        EXPECT_EQ(job.solvation_state.solvation_energies(1), job.scf_energies.term1);
        EXPECT_EQ(job.orbital_counts.occupied, 5);
        EXPECT_EQ(job.orbital_counts.core, 5);
        EXPECT_EQ(job.orbital_counts.total, 25);
        const int n = job.sizes.nbf;
        std::vector<double> C(to_size(n * n)), F(to_size(n * n));
        RDSTRIP(job, n, n, 6, 0, C);
        RDSTRIP(job, n, n, 4, 0, F);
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

TEST_F(JobFolder, TheGuessStoresTheCoreHamiltoniansOrbitals) {
  create_job(job_, case_spec(read_case("water")));
  imitate_onee();
  ASSERT_EQ(solve_job_orbitals(job_, true), 0);
  with_job(
      [&](JobState& job) {
        const int n = job.sizes.nbf;
        std::vector<double> C(to_size(n * n));
        RDSTRIP(job, n, n, 6, 0, C);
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
  JobSpec request = case_spec(read_case("water"));
  request.charge = 1;
  create_job(job_, request);
  std::string before = file_bytes("fort.50");
  try {
    solve_job_orbitals(job_, false);
    FAIL() << "solved without onee";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("9 electrons"), std::string::npos) << e.what();
  }
  EXPECT_EQ(file_bytes("fort.50"), before);

  fs::remove_all(job_);
  create_job(job_, case_spec(read_case("water")));
  try {
    solve_job_orbitals(job_, false);
    FAIL() << "solved without onee";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("run onee first"), std::string::npos) << e.what();
  }

  fs::remove_all(job_);
  std::ofstream(folder_ / "h10.xyz") << "10\nten hydrogens\n"
                                     << "H 0 0 0\nH 0 0 0.9\nH 0 0 1.8\nH 0 0 2.7\nH 0 0 3.6\n"
                                     << "H 0 1 0\nH 0 1 0.9\nH 0 1 1.8\nH 0 1 2.7\nH 0 1 3.6\n";
  JobSpec large;
  large.xyz_file = (folder_ / "h10.xyz").string();
  large.basis = "cc-pvtz";
  create_job(job_, large);
  try {
    solve_job_orbitals(job_, false);
    FAIL() << "solved 150 functions in memory";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("--guess"), std::string::npos) << e.what();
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
    script("lmp2gradient", "read name < nextex\necho \"$name $1\" >> ran\n");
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

}  // namespace
}  // namespace torvex::standin
