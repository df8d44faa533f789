/*
 * Runs DRIVENA on a two-atom job and checks the core Hamiltonian it leaves in the strip store
 * against T plus a potential summed integral by integral. The fixture fills the job's tables by
 * hand from two test atoms, opens the work files and stores a made-up T under label 17. DRIVENA
 * reads that label and replaces it with the result, so a test that runs it again from T must store
 * T again first. The fold services only count their calls, which shows the path taken without
 * altering a matrix.
 */
#include "integrals/potential/core_hamiltonian.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>

#include "potential_fixture.hpp"
#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::test {
namespace {

/// A job of two atoms (s, sp, d and s, p blocks) with T under label 17, run in a folder of its own.
class CoreHamiltonian : public ::testing::Test {
 protected:
  // One s, one sp and one d block give 1 + 4 + 6 = 11 functions. The last argument of the next
  // atom is that count, its first function's offset; its s and p blocks add 4, hence nbf = 15.
  TestAtom a = make_atom(0, {0.2, -0.1, 0.35},
                         {make_block(0, {3.0, 0.5}, {0.4, 0.7}),
                          make_block(0, {1.2, 0.3}, {0.2, 0.8}, {0.5, 0.6}), make_block(2, {0.7}, {1.0})});
  TestAtom b = make_atom(1, {-0.8, 1.0, -0.45},
                         {make_block(0, {0.9}, {1.0}), make_block(1, {1.5, 0.4}, {0.5, 0.6})}, 11);
  static constexpr int nbf = 15;
  std::unique_ptr<JobState> job = make_job_state();
  std::filesystem::path home, folder;
  std::vector<double> kinetic = std::vector<double>(nbf * nbf);
  CoreHamiltonianServices services;
  int folds = 0, memory_folds = 0;

  void SetUp() override {
    home = std::filesystem::current_path();
    // mkdtemp writes the unique name over the X characters, so the pattern has to be a string that
    // can be changed.
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-potential-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    std::filesystem::current_path(folder);
    MEMINIT(MemorySettings{});
    // The strip tables must be set and the work files open before T can be stored below, and the
    // folder must be current before the files are opened.
    fill_job();
    INITIO(WorkFileSizes{.nbf = nbf, .mtrip = nbf});
    // Any symmetric matrix will do for T, as the potential is only added to it. These values
    // differ along a row, so a shifted index is noticed: element (0, 0) is 1.5 and (0, 1) is 0.51.
    for (int i = 0; i < nbf; ++i)
      for (int j = 0; j < nbf; ++j) kinetic[i + nbf * j] = 0.5 + 0.01 * (i + j) + (i == j);
    store(17, kinetic);
    services.fold_stored = [this](JobState&, int) { ++folds; };
    services.fold = [this](JobState&, MatrixView) { ++memory_folds; };
    services.print_stored = [](JobState&, const char*, int) {};
  }
  void TearDown() override {
    close_all_units();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
  }

  void fill_job() {
    JobState& j = *job;
    j.sizes.natoms = 2;
    j.sizes.nbf = nbf;
    j.strips.mtrip = nbf;
    j.strips.nstrip = 1;
    j.strips.strip_columns(1) = nbf;
    j.strips.indnxn.values.fill(-1);
    j.nxn_directory.record_of.values.fill(-1);
    const CartesianComponents c = package_components();
    // The job's tables count shells by l + 1 and components from 1, and store exponents plus one.
    for (int l = 0; l <= max_total_l; ++l)
      for (int i = 1; i <= cartesian_count(l); ++i) {
        // All shells share one flat first index: the third p component (l = 1) sits at 3 +
        // max_components.
        for (int d = 1; d <= 3; ++d)
          j.angular_tables.cart_exponents(static_cast<std::size_t>(i + max_components * l),
                                          static_cast<std::size_t>(d)) = c.exponents[l][i - 1][d - 1] + 1;
        j.angular_tables.cart_norm(static_cast<std::size_t>(i), static_cast<std::size_t>(l + 1)) =
            c.norm[l][i - 1];
      }
    j.math_constants.nai_prefactor = 2 * M_PI;
    j.math_constants.boys_far_factor = std::sqrt(M_PI) / 2;
    j.keycut_settings[KeycutSetting::pair_cutoff] = 1e-14;
    // The far limit of the Boys function follows from this value: the first test expects
    // -ln(1e-12), about 27.6.
    j.keycut_settings[KeycutSetting::potential_cutoff] = 1e-12;
    j.integral_flags.batch_group_length = 8;
    // The larger of the two atoms' function counts, 11 and 4.
    j.derivative_counts.max_atom_functions = 11;
    int function = 0;
    for (const TestAtom* t : {&a, &b}) {
      const auto sa = static_cast<std::size_t>(t->index + 1);
      j.basis_indices.nast(sa) = function;
      j.atom_table.table(sa, 1) = 1;
      j.point_group_tables.atom_symmetry_array(sa) = 1;
      j.atom_geometry.charge(sa) = t->index == 0 ? 6.0 : 1.0;
      for (int d = 0; d < 3; ++d) j.atom_geometry.xyz(sa, static_cast<std::size_t>(d + 1)) = t->centre[d];
      // Slots number an atom's primitives from 1, and an sp block takes two runs of them. On the
      // first atom s has slots 1 and 2, the s part of sp 3 and 4, its p part 5 and 6, and d slot
      // 7.
      int slot = 1;
      j.shell_table.nsbl(sa) = j.shell_table.nsbl1(sa) = static_cast<int>(t->owned.size());
      for (std::size_t k = 0; k < t->owned.size(); ++k) {
        const OwnedBlock& o = t->owned[k];
        const auto sb = k + 1;
        const int n = static_cast<int>(o.exponents.size());
        j.shell_table.nblkf(sa, sb) = t->blocks[k].type;
        j.shell_table.ifstrt(sa, sb) = function + 1;
        j.shell_table.icstr2(sa, sb) = slot;
        j.shell_table.icend2(sa, sb) = slot + n - 1;
        // Distance from a primitive of the s part to the same exponent in the p part, 2 for the sp
        // block here; 0 marks a block without a second part.
        j.shell_table.iskip2(sa, sb) = o.sp ? n : 0;
        for (int part = 0; part < (o.sp ? 2 : 1); ++part)
          for (int p = 0; p < n; ++p, ++slot) {
            const auto ss = static_cast<std::size_t>(slot);
            j.contraction_tables.z(ss, sa) = o.exponents[p];
            j.basis_shell_data.rcoef(ss, sa) = part == 0 ? o.coefficients[p] : o.p_coefficients[p];
            j.contraction_tables.l(ss, sa) = (o.sp ? part : o.l) + 1;
          }
        // The type is the number of functions in the block, so the count runs 0, 1, 5, 11 over the
        // first atom and 12, 15 over the second.
        function += t->blocks[k].type;
      }
    }
    double r2 = 0;
    for (int d = 0; d < 3; ++d) r2 += std::pow(a.centre[d] - b.centre[d], 2);
    // The squared distance is entered in both orders of the pair: 1.0 + 1.21 + 0.64 = 2.85.
    j.atom_pair_table.atom_pair_r2(1, 2) = j.atom_pair_table.atom_pair_r2(2, 1) = r2;
  }

  void set_charges(int n, unsigned seed) {
    const auto points = scattered_points(n, 3.0, seed);
    job->point_charges.count = n;
    for (int k = 0; k < n; ++k) {
      for (int d = 0; d < 3; ++d)
        job->point_charges.xyz(static_cast<std::size_t>(k + 1 + max_point_charges * d)) = points[k][d];
      // The charges repeat in steps of seven from 0.2 down to -0.1, so both signs occur.
      job->point_charges.charge(static_cast<std::size_t>(k + 1)) = 0.2 - 0.05 * (k % 7);
    }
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

  /// -sum q <mu|1/|r - C||nu> over the nuclei and/or the current point charges.
  std::vector<double> potential(bool nuclei, bool charges) {
    std::vector<std::array<double, 3>> points;
    std::vector<double> q;
    if (nuclei)
      for (const TestAtom* t : {&a, &b}) {
        points.push_back(t->centre);
        q.push_back(job->atom_geometry.charge(static_cast<std::size_t>(t->index + 1)));
      }
    if (charges)
      for (int k = 0; k < job->point_charges.count; ++k) {
        std::array<double, 3> p;
        for (int d = 0; d < 3; ++d)
          p[d] = job->point_charges.xyz(static_cast<std::size_t>(k + 1 + max_point_charges * d));
        points.push_back(p);
        q.push_back(job->point_charges.charge(static_cast<std::size_t>(k + 1)));
      }
    struct Function {
      const TestAtom* atom;
      std::size_t block;
      int component;
    };
    // Maps a matrix index to its atom, block and component in the order used by fill_job. Index 6,
    // for example, is component 2 of the first atom's sp block.
    std::vector<Function> f;
    for (const TestAtom* t : {&a, &b})
      for (std::size_t bl = 0; bl < t->blocks.size(); ++bl)
        for (int c = 0; c < t->blocks[bl].type; ++c) f.push_back({t, bl, c});
    const CartesianComponents components = package_components();
    // The exact Boys function keeps interpolation errors of the tabulated one out of the
    // reference.
    const auto exact = [](int m, double T) { return reference::boys_exact(m, T); };
    std::vector<double> v(nbf * nbf, 0.0);
    for (int mu = 0; mu < nbf; ++mu)
      for (int nu = 0; nu <= mu; ++nu) {
        double sum = 0;
        // Positive charges attract the electron, so each one lowers the sum.
        for (std::size_t k = 0; k < points.size(); ++k)
          sum -= q[k] * reference_integral(f[mu].atom->owned[f[mu].block], f[mu].component,
                                           f[mu].atom->centre, f[nu].atom->owned[f[nu].block],
                                           f[nu].component, f[nu].atom->centre, points[k], components, exact);
        v[mu + nbf * nu] = v[nu + nbf * mu] = sum;
      }
    return v;
  }

  // The expected matrix is base + v1 + v2; a caller passes zeros for a part that should be absent.
  void expect_matrix(const std::vector<double>& got, const std::vector<double>& base,
                     const std::vector<double>& v1, const std::vector<double>& v2, double tolerance) {
    for (int k = 0; k < nbf * nbf; ++k) EXPECT_NEAR(got[k], base[k] + v1[k] + v2[k], tolerance) << k;
  }
};

// T + V_nuc + V_pc under 17; with the keep flag T + V_nuc also under 16; then a solvation cycle
// with new charges rebuilds 17 from 16 and leaves 16 alone.
TEST_F(CoreHamiltonian, NucleiAndChargesThroughTheSolvationCycle) {
  set_charges(129, 3);
  job->ecp_switches.solvation_keep_flag = 1;
  const PotentialProgramState state = DRIVENA(*job, services);
  EXPECT_EQ(state.frame, PotentialFrame::molecular);
  EXPECT_NEAR(state.boys_far_cut, -std::log(1e-12), 1e-12);
  const auto nuclear = potential(true, false);
  const auto charges = potential(false, true);
  const std::vector<double> zero(nbf * nbf, 0.0);
  expect_matrix(stored(17), kinetic, nuclear, charges, 1e-6);
  expect_matrix(stored(16), kinetic, nuclear, zero, 1e-6);
  EXPECT_EQ(folds, 0);

  // Fewer charges at other places: if anything of the first 129 stayed in label 17, the comparison
  // would fail. Label 17 no longer holds T alone, so the nuclear part has to come from label 16.
  set_charges(40, 8);
  job->ecp_switches.solvation_iteration = 1;
  job->ecp_switches.solvation_keep_flag = 0;
  DRIVENA(*job, services);
  expect_matrix(stored(17), kinetic, nuclear, potential(false, true), 1e-6);
  expect_matrix(stored(16), kinetic, nuclear, zero, 1e-6);
  // Each work array taken during the two runs must have been given back.
  EXPECT_EQ(live_work_arrays(), 0);
}

// Without point charges H0 = T + V_nuc; under point group 8 with all operations the nuclei take
// the shortcut (weights 1 and an identity fold give the same matrix) and label 17 is folded; an
// ECP switch of 2 drops the nuclei; zero-integrals mode computes nothing and folds nothing.
TEST_F(CoreHamiltonian, SwitchesLeaveOutTheirParts) {
  const std::vector<double> zero(nbf * nbf, 0.0);
  job->symmetry_control.isymm = 8;
  DRIVENA(*job, services);
  expect_matrix(stored(17), kinetic, potential(true, false), zero, 1e-6);
  EXPECT_EQ(folds, 1);
  EXPECT_EQ(memory_folds, 1);

  // The run above left H0 under label 17; without storing T again the nuclei would still be in the
  // result.
  store(17, kinetic);
  set_charges(10, 5);
  job->ecp_switches.ecp_switch = 2;
  DRIVENA(*job, services);
  expect_matrix(stored(17), kinetic, potential(false, true), zero, 1e-6);

  store(17, kinetic);
  job->zero_integrals_mode = 1;
  // The symmetry setting of 8 is still on, so the count is cleared to show that this run adds no
  // fold of its own.
  folds = 0;
  DRIVENA(*job, services);
  EXPECT_EQ(folds, 0);
}

// A state saved by a derivative program carries derivative-set blocks after the basis blocks; the
// core Hamiltonian leaves them out (its buffer holds basis blocks only) and is unchanged.
TEST_F(CoreHamiltonian, DerivativeBlocksAreLeftOut) {
  JobState& j = *job;
  // The first atom's basis ends at slot 7, so the added block takes slots 8 to 10. Raising nsbl1
  // to 4 while nsbl stays at 3 is what makes it a derivative block.
  const int slot = j.shell_table.icend2(1, 3) + 1;
  j.shell_table.nsbl1(1) = 4;
  j.shell_table.nblkf(1, 4) = 10;
  j.shell_table.icstr2(1, 4) = slot;
  j.shell_table.icend2(1, 4) = slot + 2;
  for (int k = 0; k < 3; ++k) {
    j.contraction_tables.z(static_cast<std::size_t>(slot + k), 1) = 2.0 / (k + 1);
    j.basis_shell_data.rcoef(static_cast<std::size_t>(slot + k), 1) = 0.5;
    // Stored as l + 1, so 4 means f, in line with the 10 components set above.
    j.contraction_tables.l(static_cast<std::size_t>(slot + k), 1) = 4;
  }
  set_charges(30, 6);
  DRIVENA(j, services);
  // The expected matrix has the same form as without the extra block, so a contribution from it
  // would show as a deviation.
  expect_matrix(stored(17), kinetic, potential(true, false), potential(false, true), 1e-6);
}

}  // namespace
}  // namespace torvex::test
