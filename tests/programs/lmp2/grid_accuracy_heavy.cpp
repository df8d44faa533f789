// The default grid against the exact integrals, molecule by molecule: the Hartree-Fock energy
// (`orbitals --jk grid` against `--jk analytic`), the Hartree-Fock and MP2 gradients and the
// Hartree-Fock and MP2 dipoles of the whole LMP2 chain (torvex-job lmp2, lmp2gda, der1a, lmp2gdb,
// lmp2 --finish; lmp2dip on a copy of the inputs). The grid job's own J and K, its SCF's and the
// LMP2 programs', all come from the pseudospectral build; the fully analytic job is the
// reference. What the grid may cost: 2e-5 hartree in the energy, 2e-5 hartree/bohr in every
// gradient element, 2e-5 au in every dipole component.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lmp2_chain.hpp"

namespace torvex {
namespace {

using namespace testing;

constexpr double energy_tolerance = 2e-5;    // hartree
constexpr double gradient_tolerance = 2e-5;  // hartree/bohr
constexpr double dipole_tolerance = 2e-5;    // au

struct ChainNumbers {
  double energy = 0;
  std::vector<std::array<double, 3>> gradient[2];  // Hartree-Fock (zero amplitudes), MP2
  std::array<double, 3> dipole[2]{};
};

double last_number_after(const std::string& text, const std::string& key) {
  const auto at = text.rfind(key);
  EXPECT_NE(at, std::string::npos) << key;
  return at == std::string::npos ? 0.0 : std::stod(text.substr(at + key.size()));
}

/// The numbers of one solved job, its LMP2 runs made on copies.
void run_chain(const standin::JobRequest& request, const std::string& orbital_options,
               ChainNumbers& numbers) {
  JobFolder solved;
  solved_job(solved, request, {}, orbital_options);
  numbers.energy = last_number_after(read_file(solved.path() / "torvex-job.out"), "total energy");
  for (int kind = 0; kind < 2; ++kind) {
    JobFolder gradient, dipole;
    fs::copy(solved.path(), gradient.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string amplitudes = kind == 0 ? "zero" : "mp2";
    ASSERT_EQ(torvex_job(gradient, "lmp2 . --amplitudes " + amplitudes), 0)
        << read_file(gradient.path() / "torvex-job.out");
    fs::copy(gradient.path(), dipole.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(run_programs(gradient, "lmp2gda der1a lmp2gdb"), 0) << gradient.output();
    ASSERT_EQ(torvex_job(gradient, "lmp2 . --finish"), 0) << read_file(gradient.path() / "torvex-job.out");
    numbers.gradient[kind] = saved_gradient(*stored_state(gradient.path()));
    ASSERT_EQ(run_programs(dipole, "lmp2dip"), 0) << dipole.output();
    numbers.dipole[kind] = dipole_of(*stored_state(dipole.path()));
  }
}

struct Molecule {
  const char* xyz;
  const char* basis;
};

class DefaultGrid : public ::testing::TestWithParam<Molecule> {};

TEST_P(DefaultGrid, MatchesTheExactIntegrals) {
  standin::JobRequest request;
  request.xyz_file = case_folder() + GetParam().xyz;
  request.basis = GetParam().basis;
  ChainNumbers exact, grid;
  run_chain(fully_analytic(request), "", exact);
  ASSERT_FALSE(HasFatalFailure());
  run_chain(request, "--jk grid", grid);
  ASSERT_FALSE(HasFatalFailure());

  const double energy_error = std::abs(grid.energy - exact.energy);
  double gradient_error[2]{}, dipole_error[2]{}, force_sum[2]{};
  for (int kind = 0; kind < 2; ++kind) {
    ASSERT_EQ(grid.gradient[kind].size(), exact.gradient[kind].size());
    for (std::size_t d = 0; d < 3; ++d) {
      double sum = 0;
      for (std::size_t a = 0; a < grid.gradient[kind].size(); ++a) {
        gradient_error[kind] =
            std::max(gradient_error[kind], std::abs(grid.gradient[kind][a][d] - exact.gradient[kind][a][d]));
        sum += grid.gradient[kind][a][d];
      }
      force_sum[kind] = std::max(force_sum[kind], std::abs(sum));
      dipole_error[kind] =
          std::max(dipole_error[kind], std::abs(grid.dipole[kind][d] - exact.dipole[kind][d]));
    }
  }
  std::printf(
      "  %s %s, default grid against exact: energy %.1e; HF gradient %.1e (forces sum to %.1e), dipole %.1e; "
      "MP2 gradient %.1e (sum %.1e), dipole %.1e\n",
      GetParam().xyz, GetParam().basis, energy_error, gradient_error[0], force_sum[0], dipole_error[0],
      gradient_error[1], force_sum[1], dipole_error[1]);
  EXPECT_LT(energy_error, energy_tolerance);
  for (int kind = 0; kind < 2; ++kind) {
    EXPECT_LT(gradient_error[kind], gradient_tolerance) << (kind == 0 ? "Hartree-Fock" : "MP2");
    EXPECT_LT(dipole_error[kind], dipole_tolerance) << (kind == 0 ? "Hartree-Fock" : "MP2");
  }
}

/// The test's name: the molecule's file name without its ending.
std::string molecule_name(const ::testing::TestParamInfo<Molecule>& molecule) {
  const std::string name = molecule.param.xyz;
  return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(
    Molecules, DefaultGrid,
    ::testing::Values(Molecule{"water.xyz", "6-31g**"}, Molecule{"hydrogen_sulfide.xyz", "6-31g*"},
                      Molecule{"methane.xyz", "6-31g*"}, Molecule{"acetonitrile.xyz", "6-31g*"},
                      Molecule{"formaldehyde.xyz", "6-31g*"}, Molecule{"ozone.xyz", "6-31g**"},
                      Molecule{"bent_hcn.xyz", "6-31g**"}, Molecule{"hydrogen_peroxide.xyz", "6-31g**"},
                      Molecule{"glycine.xyz", "6-31g*"}),
    molecule_name);

}  // namespace
}  // namespace torvex
