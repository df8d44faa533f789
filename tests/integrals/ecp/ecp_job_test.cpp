#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>

#include "ecp_fixture.hpp"
#include "integrals/ecp/ecp_job.hpp"
#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex {
namespace {

// Atom 1 an ECP centre with an s and a p block, atom 2 a plain atom with an sp block, filled into
// the job's tables as the basis set-up leaves them.
std::unique_ptr<JobState> make_job() {
  auto job = make_job_state();
  JobState& j = *job;
  j.sizes.natoms = 2;
  j.sizes.nbf = 8;
  const std::array<std::array<double, 3>, 2> xyz{{{0.1, -0.2, 0.3}, {1.4, 0.9, -0.8}}};
  for (int a = 1; a <= 2; ++a)
    for (int d = 1; d <= 3; ++d)
      j.atom_geometry.xyz(to_size(a), to_size(d)) = xyz[to_size(a - 1)][to_size(d - 1)];
  auto& t = j.shell_table;
  // atom 1: s block (slots 1-2), p block (slot 3); atom 2: sp block, s part slots 1-2, p part 3-4.
  t.nsbl(1) = 2;
  t.nsbl1(1) = 2;
  t.nblkf(1, 1) = 1, t.ifstrt(1, 1) = 1, t.icstr2(1, 1) = 1, t.icend2(1, 1) = 2;
  t.nblkf(1, 2) = 3, t.ifstrt(1, 2) = 2, t.icstr2(1, 2) = 3, t.icend2(1, 2) = 3;
  t.nsbl(2) = 1;
  t.nsbl1(2) = 1;
  t.nblkf(2, 1) = 4, t.ifstrt(2, 1) = 5, t.icstr2(2, 1) = 1, t.icend2(2, 1) = 2, t.iskip2(2, 1) = 2;
  auto shell = [&](int a, int slot, int l, double z, double c) {
    j.contraction_tables.z(to_size(slot), to_size(a)) = z;
    j.contraction_tables.l(to_size(slot), to_size(a)) = l;
    j.basis_shell_data.rcoef(to_size(slot), to_size(a)) = c;
  };
  shell(1, 1, 1, 2.1, 0.6);
  shell(1, 2, 1, 0.5, 0.5);
  shell(1, 3, 2, 0.9, 1.0);
  shell(2, 1, 1, 1.3, 0.4);
  shell(2, 2, 1, 0.35, 0.7);
  shell(2, 3, 2, 1.3, 0.5);
  shell(2, 4, 2, 0.35, 0.6);
  j.basis_indices.naf(1) = 4;
  j.basis_indices.naf(2) = 4;
  const auto& powers = basis_component_powers();
  int k = 0;
  for (int code = 1; code <= 4; ++code)
    for (int c = 1; c <= code * (code + 1) / 2; ++c, ++k) {
      j.angular_tables.cart_norm(to_size(c), to_size(code)) = 1.0;
      for (int d = 0; d < 3; ++d)
        j.angular_tables.cart_exponents(to_size(c + 153 * (code - 1)), to_size(d + 1)) =
            powers[to_size(k)][to_size(d)] + 1;
    }
  // The potential of atom 1: local l = 2, 10 core electrons, the synthetic terms.
  const EcpAtomPotential p = testing::synthetic_potential(2);
  j.ecp_atom_data.ecp_count_1(1) = p.local_l;
  j.ecp_atom_data.ecp_count_2(1) = p.core_electrons;
  for (std::size_t b = 0; b < p.block_terms.size(); ++b)
    j.ecp_atom_data.ecp_term_counts(b + 1) = p.block_terms[b];
  for (std::size_t s = 0; s < p.powers.size(); ++s) {
    j.carried.ecp_powers(s + 1, 1) = p.powers[s];
    j.carried.ecp_exponents(s + 1, 1) = p.exponents[s];
    j.carried.ecp_coefficients(s + 1, 1) = p.coefficients[s];
  }
  j.basis_primitives.atom_kind(1) = 1;
  j.basis_primitives.atom_kind(2) = 2;
  j.basis_primitives.kind_count = 2;
  return job;
}

TEST(EcpJob, MatrixOfTheJobAndTheComparisonWithTheStandardMode) {
  auto job = make_job();
  const EcpTables tables = PREECP(*job);
  EXPECT_EQ(tables.component_powers, basis_component_powers());
  const auto view = ecp_system(*job);
  const EcpSystem& s = view->system;
  ASSERT_EQ(s.atoms.size(), 2u);
  EXPECT_EQ(s.atoms[1].blocks[0].type, 4);
  EXPECT_EQ(s.atoms[1].blocks[0].first_function, 4);
  EXPECT_EQ(s.potentials[0].local_l, 2);
  EXPECT_EQ(s.potentials[0].exponents, testing::synthetic_potential(2).exponents);
  EXPECT_EQ(s.potentials[1].core_electrons, 0);
  EXPECT_EQ(s.separable.kind_atom, (std::vector<int>{0, 1}));

  // Mode 0 at print level 2: the difference with the standard mode is exactly zero.
  job->print_levels[PrintLevel::ecp] = 2;
  std::vector<double> p(64), q(64, 5.0), direct(64);
  GETECP0(*job, tables, s, MatrixView(p.data(), 8, 8), MatrixView(q.data(), 8, 8));
  for (double x : q) EXPECT_EQ(x, 0.0);
  GETECP00(tables, s, 0, MatrixView(direct.data(), 8, 8));
  EXPECT_EQ(p, direct);
  double largest = 0;
  for (double x : p) largest = std::max(largest, std::fabs(x));
  EXPECT_GT(largest, 1e-3);

  // The separable mode gives a different matrix with the same centre and the difference shows.
  job->int_options[IntOption::ecp_mode] = 1;
  GETECP0(*job, tables, s, MatrixView(p.data(), 8, 8), MatrixView(q.data(), 8, 8));
  double difference = 0;
  for (double x : q) difference = std::max(difference, std::fabs(x));
  EXPECT_GT(difference, 0.0);
}

// The merge of the ECP matrix in a folder of its own, with core Hamiltonians stored under labels 17
// (with point charges) and 16 (without).
class EcpStep : public ::testing::Test {
 protected:
  static constexpr int nbf = 8;
  std::unique_ptr<JobState> job = make_job();
  std::filesystem::path home, folder;
  std::vector<double> h17 = std::vector<double>(nbf * nbf), h16 = std::vector<double>(nbf * nbf);

  void SetUp() override {
    home = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-ecp-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    std::filesystem::current_path(folder);
    MEMINIT(MemorySettings{});
    job->strips.mtrip = nbf;
    job->strips.nstrip = 1;
    job->strips.strip_columns(1) = nbf;
    job->strips.indnxn.values.fill(-1);
    job->nxn_directory.record_of.values.fill(-1);
    INITIO(WorkFileSizes{.nbf = nbf, .mtrip = nbf});
    for (int i = 0; i < nbf; ++i)
      for (int j = 0; j < nbf; ++j) {
        h17[to_size(i + nbf * j)] = 0.3 + 0.02 * (i + j) + (i == j);
        h16[to_size(i + nbf * j)] = -0.1 + 0.01 * i * j;
      }
    store(17, h17);
    store(16, h16);
  }
  void TearDown() override {
    close_all_units();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
  }

  void store(int label, const std::vector<double>& m) {
    int rows = nbf, cols = nbf;
    WRSTRIP(*job, rows, cols, label, 0, m);
  }
  std::vector<double> stored(int label) {
    std::vector<double> m(nbf * nbf);
    RDSTRIP(*job, nbf, nbf, label, 0, m);
    return m;
  }
  // GETECP0's matrix of the job, computed apart.
  std::vector<double> ecp_matrix() {
    const EcpTables tables = PREECP(*job);
    const auto view = ecp_system(*job);
    std::vector<double> p(nbf * nbf), q(nbf * nbf);
    GETECP0(*job, tables, view->system, MatrixView(p.data(), nbf, nbf), MatrixView(q.data(), nbf, nbf));
    return p;
  }
};

// MRGECP0 adds GETECP0's matrix to label 17 and, only with the keep flag, to label 16.
TEST_F(EcpStep, AddsTheMatrixToTheCoreHamiltonian) {
  const std::vector<double> v = ecp_matrix();
  double largest = 0;
  for (double x : v) largest = std::max(largest, std::fabs(x));
  EXPECT_GT(largest, 1e-3);
  for (const int keep : {0, 1}) {
    store(17, h17);
    store(16, h16);
    job->ecp_switches.solvation_keep_flag = keep;
    MRGECP0(*job, ConstMatrixView(v.data(), nbf, nbf));
    const std::vector<double> got17 = stored(17), got16 = stored(16);
    for (int k = 0; k < nbf * nbf; ++k) {
      EXPECT_NEAR(got17[to_size(k)], h17[to_size(k)] + v[to_size(k)], 1e-14) << keep;
      EXPECT_NEAR(got16[to_size(k)], h16[to_size(k)] + (keep == 1 ? v[to_size(k)] : 0.0), 1e-14) << keep;
    }
    if (keep == 0) {
      EXPECT_EQ(got16, h16);
    }
  }
}

}  // namespace
}  // namespace torvex
