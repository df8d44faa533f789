// MP2 of water clusters in 6-31G** cut from the water8 workload, beyond the sizes whose integrals
// fit in memory whole: two waters (50 functions) against the canonical MP2 of the plain reference,
// and six (150 functions, 30 occupied orbitals) through every program, its gradient against
// five-point differences of the stand-in's own MP2 energy (its Hartree-Fock energy plus E2) and
// its dipole against central differences of that energy in a uniform field.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "lmp2_chain.hpp"

namespace torvex {
namespace {

using namespace testing;

constexpr double angstrom_per_bohr = 0.529177210903;

struct Atom {
  std::string symbol;
  std::array<double, 3> r{};  // ångström
};

// The first `waters` molecules of the water8 workload.
std::vector<Atom> water_cluster(int waters) {
  std::ifstream in(source_dir() + "/benchmarks/workloads/water8.xyz");
  int count = 0;
  std::string title;
  in >> count;
  std::getline(in, title);
  std::getline(in, title);
  std::vector<Atom> atoms(to_size(3 * waters));
  for (Atom& a : atoms) in >> a.symbol >> a.r[0] >> a.r[1] >> a.r[2];
  return atoms;
}

void write_xyz(const fs::path& file, const std::vector<Atom>& atoms) {
  std::ofstream out(file);
  out << atoms.size() << "\nwater cluster\n";
  char line[128];
  for (const Atom& a : atoms) {
    (void)std::snprintf(line, sizeof line, "%s %.12f %.12f %.12f\n", a.symbol.c_str(), a.r[0], a.r[1],
                        a.r[2]);
    out << line;
  }
}

double last_number_after(const std::string& text, const std::string& key) {
  const auto at = text.rfind(key);
  EXPECT_NE(at, std::string::npos) << key;
  return at == std::string::npos ? 0.0 : std::stod(text.substr(at + key.size()));
}

standin::JobRequest cluster_request(const fs::path& xyz) {
  standin::JobRequest request;
  request.xyz_file = xyz.string();
  request.basis = "6-31g**";
  request.jk = "analytic";
  return request;
}

TEST(Mp2Size, TwoWatersMatchTheCanonicalMp2OfThePlainReference) {
  JobFolder scratch, folder;
  write_xyz(scratch.path() / "water2.xyz", water_cluster(2));
  solved_job(folder, cluster_request(scratch.path() / "water2.xyz"));
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0) << read_file(folder.path() / "torvex-job.out");
  const double got = last_number_after(read_file(folder.path() / "torvex-job.out"), " E2 ");
  EXPECT_EQ(stored_state(folder.path())->sizes.nbf, 50);
  const double want = reference_mp2_energy(folder);
  EXPECT_LT(want, -0.3);
  EXPECT_NEAR(got, want, 1e-10);
}

// The stand-in's MP2 energy of a cluster with `atoms` and, when `field` is non-zero, two point
// charges -q and +q at -D and +D along x about the cluster's centre (a field of 2q / D^2 there,
// towards -x).
double mp2_energy(const std::vector<Atom>& atoms, double charge) {
  JobFolder folder;
  write_xyz(folder.path() / "moved.xyz", atoms);
  standin::JobRequest request = cluster_request(folder.path() / "moved.xyz");
  if (charge != 0) {
    std::array<double, 3> centre{};
    for (const Atom& a : atoms)
      for (std::size_t d = 0; d < 3; ++d) centre[d] += a.r[d] / static_cast<double>(atoms.size());
    std::ofstream out(folder.path() / "field.charges");
    char line[128];
    for (const double sign : {-1.0, 1.0}) {
      (void)std::snprintf(line, sizeof line, "%.10f %.10f %.10f %.10f\n", centre[0] + sign * 500.0, centre[1],
                          centre[2], sign * charge);
      out << line;
    }
    out.close();
    request.point_charge_file = (folder.path() / "field.charges").string();
  }
  JobFolder job;
  solved_job(job, request);
  const double hf = last_number_after(read_file(job.path() / "torvex-job.out"), "total energy");
  EXPECT_EQ(torvex_job(job, "lmp2 ."), 0) << read_file(job.path() / "torvex-job.out");
  return hf + last_number_after(read_file(job.path() / "torvex-job.out"), " E2 ");
}

TEST(Mp2Size, SixWatersGradientAndDipoleMatchDifferencesOfTheMp2Energy) {
  const std::vector<Atom> atoms = water_cluster(6);
  JobFolder scratch, folder, copy;
  write_xyz(scratch.path() / "water6.xyz", atoms);
  solved_job(folder, cluster_request(scratch.path() / "water6.xyz"));
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0) << read_file(folder.path() / "torvex-job.out");
  fs::copy(folder.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "lmp2 . --finish"), 0) << read_file(folder.path() / "torvex-job.out");
  const auto gradient = saved_gradient(*stored_state(folder.path()));
  ASSERT_EQ(run_programs(copy, "lmp2dip"), 0) << copy.output();
  const std::array<double, 3> dipole = dipole_of(*stored_state(copy.path()));

  // Step 2e-3 bohr; the SCF energies hold to about 1e-10, so the differences to a few 1e-7.
  const double h = 2e-3;
  for (const auto& [atom, x] : std::vector<std::pair<std::size_t, std::size_t>>{{9, 0}, {13, 2}}) {
    auto energy = [&](double step) {
      std::vector<Atom> moved = atoms;
      moved[atom].r[x] += step * angstrom_per_bohr;
      return mp2_energy(moved, 0.0);
    };
    const double derivative = (energy(-2 * h) - 8 * energy(-h) + 8 * energy(h) - energy(2 * h)) / (12 * h);
    EXPECT_NEAR(gradient[atom][x], derivative, 1e-5) << "atom " << atom + 1 << " direction " << x;
  }
  // E(F) = E(0) - mu F; charges of 10 at 500 ångström give F = -2.2e-5 au along x, whose
  // curvature beyond the dipole term is some 1e-8 of it.
  const double distance = 500.0 / angstrom_per_bohr, q = 10.0, field = -2 * q / (distance * distance);
  const double mu = -(mp2_energy(atoms, q) - mp2_energy(atoms, -q)) / (2 * field);
  EXPECT_NEAR(dipole[0], mu, 1e-4);
}

}  // namespace
}  // namespace torvex
