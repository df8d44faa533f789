// der2a through the real executable on water: the derivative matrices against the reference norms
// and against central differences of the stand-in's exact integrals, the open-shell matrices
// against direct products, and the refusals of the shell ordering.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_builder.hpp"
#include "standin/job_driver.hpp"
#include "standin/orbitals.hpp"
#include "state/fixed_table.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "support/open_shell_state.hpp"
#include "support/standin_orthogonal_basis.hpp"

namespace torvex {
namespace {

namespace fs = std::filesystem;

std::string source_dir() {
  const char* s = std::getenv("TORVEX_SOURCE_DIR");
  return s ? s : ".";
}

std::string binary_dir() {
  const char* s = std::getenv("TORVEX_BINARY_DIR");
  return s ? s : ".";
}

nlohmann::json water_case() {
  std::ifstream in(source_dir() + "/tests/data/cases/water.json");
  return nlohmann::json::parse(in);
}

using Matrix = std::vector<double>;  // column-major

// C = A^T B for A (n x p), B (n x q).
Matrix transpose_times(const Matrix& a, const Matrix& b, int n, int p, int q) {
  Matrix c(to_size(p * q), 0.0);
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < p; ++i)
      for (int k = 0; k < n; ++k) c[to_size(i + p * j)] += a[to_size(k + n * i)] * b[to_size(k + n * j)];
  return c;
}

// C = A B for A (n x m), B (m x q).
Matrix times(const Matrix& a, const Matrix& b, int n, int m, int q) {
  Matrix c(to_size(n * q), 0.0);
  for (int j = 0; j < q; ++j)
    for (int k = 0; k < m; ++k)
      for (int i = 0; i < n; ++i) c[to_size(i + n * j)] += a[to_size(i + n * k)] * b[to_size(k + m * j)];
  return c;
}

// One record of a direct-access unit file of n reals per record.
Matrix read_record(const fs::path& file, int n, int record) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  Matrix v(to_size(n));
  in.seekg(static_cast<std::streamoff>(record - 1) * n * 8);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * 8));
  EXPECT_TRUE(in) << file << " record " << record;
  return v;
}

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A water job after onee and the closed-shell orbitals, in a folder of its own.
class Der2aWater : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "torvex-der2a-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    dir = root / "job";
    const nlohmann::json c = water_case();
    standin::JobRequest request;
    request.xyz_file = source_dir() + "/tests/data/cases/" + c["input"]["xyz"].get<std::string>();
    request.basis = basis_name.empty() ? c["input"]["basis"].get<std::string>() : basis_name;
    standin::create_job(dir.string(), request);
    ASSERT_EQ(run("onee"), 0);
    // The orthogonal basis of the stand-in, in case onee leaves none, then the orbitals.
    with_job([](JobState& job) { testing::store_standin_orthogonal_basis(job); }, true);
    ASSERT_EQ(standin::solve_job_orbitals(
                  dir.string(), standin::OrbitalRequest{.guess = !basis_name.empty(), .jk = "standin"}),
              0);
    with_job([&](JobState& job) {
      nbf = job.sizes.nbf;
      nocc = job.orbital_counts.occupied;
      natoms = job.sizes.natoms;
      orbitals = stored(job, 6, nbf);
    });
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  int run(const std::string& program) {
    return standin::run_programs(binary_dir() + "/bin/torvex-job", dir.string(), {program});
  }

  // Runs `body` on the job state of the folder, with its work files open; saves it when asked.
  void with_job(const std::function<void(JobState&)>& body, bool save = false) {
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    open_unit(6, {.file = "test.out", .status = FileStatus::replace});
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    forget_memory_strips();
    MEMINIT(MemorySettings{});
    auto job = make_job_state();
    READIT(*job);
    INITIO(work_file_sizes(*job));
    body(*job);
    if (save) SAVEIT(*job);
    close_all_units();
    fs::current_path(home);
  }

  static Matrix stored(const JobState& job, int label, int columns) {
    Matrix a(to_size(job.sizes.nbf * columns));
    RDSTRIP(job, job.sizes.nbf, columns, label, 0, a);
    return a;
  }
  static void store(JobState& job, int label, const Matrix& a) {
    int rows = job.sizes.nbf, columns = job.sizes.nbf;
    WRSTRIP(job, rows, columns, label, 0, a);
  }

  // Central differences of C^T X(R) C_o (nbf x nocc) for X = S or T + V over the nuclei.
  Matrix difference(const Matrix& c, int atom, int direction, bool hamiltonian) const {
    const double h = 1e-4;
    Matrix result(to_size(nbf * nocc), 0.0);
    for (const double sign : {1.0, -1.0}) {
      Matrix x;
      {
        const standin::BuiltJob built = rebuilt();
        JobState& job = *built.state;
        job.atom_geometry.xyz(to_size(atom + 1), to_size(direction + 1)) += sign * h;
        const standin::GaussianBasis basis = standin::basis_of_job(job);
        if (hamiltonian) {
          x = standin::kinetic_matrix(basis);
          const Matrix v = standin::attraction_matrix(basis, standin::attracting_charges(job));
          for (std::size_t k = 0; k < x.size(); ++k) x[k] += v[k];
        } else {
          x = standin::overlap_matrix(basis);
        }
      }
      const Matrix xc = times(x, Matrix(c.begin(), c.begin() + nbf * nocc), nbf, nbf, nocc);
      const Matrix m = transpose_times(c, xc, nbf, nbf, nocc);
      for (std::size_t k = 0; k < m.size(); ++k) result[k] += sign * m[k] / (2 * h);
    }
    return result;
  }

  standin::BuiltJob rebuilt() const {
    const nlohmann::json c = water_case();
    standin::JobRequest request;
    request.xyz_file = source_dir() + "/tests/data/cases/" + c["input"]["xyz"].get<std::string>();
    request.basis = c["input"]["basis"].get<std::string>();
    return standin::build_job(request);
  }

  std::string basis_name;  // another basis than the case's, with the core-Hamiltonian orbitals
  fs::path root, dir;
  int nbf = 0, nocc = 0, natoms = 0;
  Matrix orbitals;
};

TEST_F(Der2aWater, ClosedShellNormsMatchTheReferenceAndLeaveTheOrbitals) {
  ASSERT_EQ(run("der2a"), 0);
  const nlohmann::json want = water_case()["expected"];
  for (const char* key : {"overlap_derivative_norms", "core_derivative_norms"}) {
    const fs::path file = dir / (std::string(key) == "overlap_derivative_norms" ? "fort.77" : "fort.78");
    for (int a = 0; a < natoms; ++a)
      for (int d = 0; d < 3; ++d) {
        const Matrix r = read_record(file, nbf * nocc, a + 1 + d * natoms);
        double norm = 0;
        for (const double v : r) norm += v * v;
        EXPECT_NEAR(std::sqrt(norm), want[key][to_size(a)][to_size(d)].get<double>(), 1e-5) << key << a << d;
      }
  }
  EXPECT_FALSE(fs::exists(dir / "fort.75"));
  EXPECT_FALSE(fs::exists(dir / "fort.76"));
  with_job([&](JobState& job) {
    EXPECT_EQ(stored(job, 6, nbf), orbitals);
    EXPECT_EQ(job.zmatrix_state.deriv_shell_count, 1);
    EXPECT_EQ(job.zmatrix_state.ham_shell(1), 1);
    EXPECT_EQ(job.sizes.derivative_flag, 1);
    EXPECT_EQ(job.keycut_settings[KeycutSetting::potential_cutoff], static_cast<double>(1.0e-20f));
  });
}

TEST_F(Der2aWater, ZeroIntegralsModeWritesZeroRecords) {
  with_job([](JobState& job) { job.zero_integrals_mode = 1; }, true);
  ASSERT_EQ(run("der2a"), 0);
  for (const char* file : {"fort.77", "fort.78"})
    for (int r = 1; r <= 3 * natoms; ++r)
      for (const double v : read_record(dir / file, nbf * nocc, r))
        ASSERT_EQ(v, 0.0) << file << " record " << r;
}

// The bond frame gives the molecular frame's records on a molecule whose bonds lie in general
// directions, so the rotation of the d blocks between the frames is checked end to end.
TEST_F(Der2aWater, TheBondFrameGivesTheMolecularFrameMatrices) {
  ASSERT_EQ(run("der2a"), 0);
  std::vector<Matrix> molecular;
  for (int r = 1; r <= 3 * natoms; ++r) molecular.push_back(read_record(dir / "fort.78", nbf * nocc, r));
  with_job([](JobState& job) { job.int_options[IntOption::diatomic_frame] = 2; }, true);
  ASSERT_EQ(run("der2a"), 0);
  for (int r = 1; r <= 3 * natoms; ++r) {
    const Matrix bond = read_record(dir / "fort.78", nbf * nocc, r);
    for (std::size_t m = 0; m < bond.size(); ++m)
      ASSERT_NEAR(bond[m], molecular[to_size(r - 1)][m], 1e-8) << r;
  }
}

// The derivative of an f shell is a g block, which the orbital-basis kernels do not take: the
// program refuses the basis before any work.
class Der2aFShells : public Der2aWater {
 protected:
  Der2aFShells() { basis_name = "cc-pvtz"; }
};

TEST_F(Der2aFShells, AnFShellIsRefusedBeforeAnyWork) {
  const std::size_t printed = file_text(dir / "out").size();
  EXPECT_EQ(run("der2a"), 1);
  const std::string out = file_text(dir / "out").substr(printed);
  EXPECT_NE(
      out.find(" der2a: analytic derivatives are built for s, p and d shells; shell 10 of atom 1 holds f "
               "functions"),
      std::string::npos)
      << out;
}

// An open shell made in the test: shells 1, 2, 1, 2, 1 over the five occupied orbitals, one
// Hamiltonian for the shell-1 orbitals and one for each shell-2 orbital, random J and K.
using OpenShell = fixture::OpenShellState;

class Der2aOpenShell : public Der2aWater {
 protected:
  void make_open_shell(OpenShell& o, bool store_core_jk) {
    fixture::make_coulomb_exchange(o, nbf, 7);
    with_job(
        [&](JobState& job) {
          fixture::set_open_shell(job, o, store_core_jk);
          job.zmatrix_state.ham_shell(1) = 1;  // as an earlier run may leave it
        },
        true);
  }

  // The orbitals in shell order, made here from the SCF tables of the test.
  Matrix ordered(const OpenShell& o) const {
    Matrix c = orbitals;
    int position = 0;
    for (int s = 1; s <= 2; ++s)
      for (int i = 0; i < nocc; ++i)
        if (o.orbital_shell[to_size(i)] == s) {
          std::copy_n(orbitals.begin() + i * nbf, nbf, c.begin() + position * nbf);
          ++position;
        }
    return c;
  }
  std::vector<int> ordered_shells(const OpenShell& o) const {
    std::vector<int> s;
    for (int t = 1; t <= 2; ++t)
      for (int i = 0; i < nocc; ++i)
        if (o.orbital_shell[to_size(i)] == t) s.push_back(t);
    return s;
  }
  void expect_energy_weighted_and_fock(const OpenShell& o, const Matrix& core) {
    const Matrix c = ordered(o);
    const std::vector<int> shell = ordered_shells(o);
    const std::vector<int> t = o.ham_shells();
    auto mo = [&](const Matrix& x, int columns) {
      return transpose_times(c, times(x, c, nbf, nbf, columns), nbf, columns, columns);
    };
    // Unit 75: E(j, k) = <j|F_s(j)|k>, symmetrised.
    Matrix e(to_size(nocc * nocc), 0.0);
    const Matrix h0 = mo(core, nocc);
    for (int q = 0; q < nocc; ++q)
      for (int p = 0; p < nocc; ++p)
        e[to_size(p + nocc * q)] = o.f[shell[to_size(p)] - 1] * h0[to_size(p + nocc * q)];
    for (int h = 0; h < o.nham; ++h) {
      if (t[to_size(h)] == 0) continue;
      const Matrix mj = mo(o.j[to_size(h)], nocc), mk = mo(o.k[to_size(h)], nocc);
      for (int q = 0; q < nocc; ++q)
        for (int p = 0; p < nocc; ++p)
          e[to_size(p + nocc * q)] +=
              o.a[shell[to_size(p)] - 1][t[to_size(h)] - 1] * mj[to_size(p + nocc * q)] +
              o.b[shell[to_size(p)] - 1][t[to_size(h)] - 1] * mk[to_size(p + nocc * q)];
    }
    const Matrix got = read_record(dir / "fort.75", nocc * nocc, 1);
    for (int q = 0; q < nocc; ++q)
      for (int p = 0; p < nocc; ++p) {
        EXPECT_NEAR(got[to_size(p + nocc * q)], 0.5 * (e[to_size(p + nocc * q)] + e[to_size(q + nocc * p)]),
                    1e-10);
        EXPECT_EQ(got[to_size(p + nocc * q)], got[to_size(q + nocc * p)]);
      }
    // Unit 76: C^T F_s C over all orbitals, one record per shell.
    for (int s = 1; s <= 2; ++s) {
      const Matrix want = mo(o.fock(s, core), nbf);
      const Matrix record = read_record(dir / "fort.76", nbf * nbf, s);
      for (std::size_t m = 0; m < want.size(); ++m) EXPECT_NEAR(record[m], want[m], 1e-10) << s << " " << m;
    }
  }

  Matrix core_hamiltonian() {
    Matrix h;
    with_job([&](JobState& job) { h = stored(job, 17, nbf); });
    return h;
  }
};

TEST_F(Der2aOpenShell, OrdersByShellAndMatchesDifferencesAndDirectProducts) {
  OpenShell o;
  make_open_shell(o, true);
  ASSERT_EQ(run("der2a"), 0);

  Matrix label6;
  with_job([&](JobState& job) {
    label6 = stored(job, 6, nbf);
    EXPECT_EQ(job.zmatrix_state.deriv_shell_count, 2);
    const std::vector<int> first{1, 4}, norb{3, 2}, nham{1, 2};
    for (int s = 1; s <= 2; ++s) {
      EXPECT_EQ(job.zmatrix_state.shell_first(to_size(s)), first[to_size(s - 1)]);
      EXPECT_EQ(job.zmatrix_state.shell_norb(to_size(s)), norb[to_size(s - 1)]);
      EXPECT_EQ(job.zmatrix_state.shell_nham(to_size(s)), nham[to_size(s - 1)]);
    }
    const std::vector<int> position_ham{1, 1, 1, 2, 3};
    for (int p = 1; p <= nocc; ++p)
      EXPECT_EQ(job.zmatrix_state.position_ham(to_size(p)), position_ham[to_size(p - 1)]);
  });
  const Matrix c = ordered(o);
  EXPECT_EQ(label6, c);

  for (int a = 0; a < natoms; ++a)
    for (int d = 0; d < 3; ++d) {
      const Matrix s = read_record(dir / "fort.77", nbf * nocc, a + 1 + d * natoms);
      const Matrix h = read_record(dir / "fort.78", nbf * nocc, a + 1 + d * natoms);
      const Matrix ds = difference(c, a, d, false), dh = difference(c, a, d, true);
      for (std::size_t m = 0; m < s.size(); ++m) {
        EXPECT_NEAR(s[m], ds[m], 1e-7) << "overlap atom " << a << " direction " << d << " at " << m;
        EXPECT_NEAR(h[m], dh[m], 2e-6) << "hamiltonian atom " << a << " direction " << d << " at " << m;
      }
    }
  expect_energy_weighted_and_fock(o, core_hamiltonian());
}

TEST_F(Der2aOpenShell, AHamiltonianWithoutOrbitalsAddsNothingAndIsNotRead) {
  OpenShell o;  // no core orbitals: Hamiltonian 1 owns none, and its J and K are never stored
  o.orbital_shell = {2, 2, 2, 2, 2};
  o.orbital_ham = {2, 3, 2, 3, 2};
  make_open_shell(o, false);
  ASSERT_EQ(run("der2a"), 0);
  with_job([&](JobState& job) {
    EXPECT_EQ(job.zmatrix_state.ham_shell(1), 0);
    EXPECT_EQ(job.zmatrix_state.shell_norb(1), 0);
    EXPECT_EQ(job.zmatrix_state.shell_nham(2), 2);
  });
  expect_energy_weighted_and_fock(o, core_hamiltonian());
}

TEST_F(Der2aOpenShell, OrderingOutsideItsTablesIsRefusedBeforeAnythingIsWritten) {
  OpenShell o;
  make_open_shell(o, true);
  const struct {
    const char* what;
    std::function<void(JobState&, bool)> change;  // (job, undo)
    const char* message = " setshell: ";
  } cases[] = {
      {"21 shells", [](JobState& j, bool undo) { j.gvb_shell_tables.nshells = undo ? 2 : 21; }},
      {"shell beyond the wavefunction's",
       [](JobState& j, bool undo) { j.gvb_shell_tables.orbital_shell(2) = undo ? 2 : 3; }},
      {"shell 0", [](JobState& j, bool undo) { j.gvb_shell_tables.orbital_shell(5) = undo ? 1 : 0; }},
      {"151 hamiltonians", [](JobState& j, bool undo) { j.sizes.density_count = undo ? 3 : 151; }},
      {"hamiltonian beyond the count",
       [](JobState& j, bool undo) { j.gvb_shell_tables.orbital_hamiltonian(4) = undo ? 3 : 4; }},
      // more occupied orbitals than functions: refused with the rest of the job state's counts
      {"1001 occupied orbitals", [](JobState& j, bool undo) { j.orbital_counts.occupied = undo ? 5 : 1001; },
       " job state: entry 37, the occupied orbitals is 1001"},
  };
  for (const auto& c : cases) {
    with_job([&](JobState& job) { c.change(job, false); }, true);
    const std::string before = file_text(dir / "fort.50");
    const std::size_t printed = file_text(dir / "out").size();
    EXPECT_EQ(run("der2a"), 1) << c.what;
    EXPECT_NE(file_text(dir / "out").substr(printed).find(c.message), std::string::npos) << c.what;
    EXPECT_EQ(file_text(dir / "fort.50"), before) << c.what;
    EXPECT_FALSE(fs::exists(dir / "fort.77")) << c.what;
    with_job(
        [&](JobState& job) {
          EXPECT_EQ(stored(job, 6, nbf), orbitals) << c.what;
          c.change(job, true);
        },
        true);
  }
}

}  // namespace
}  // namespace torvex
