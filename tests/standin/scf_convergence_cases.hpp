#pragma once

// `torvex-job orbitals` on ordinary molecules, placed off the axes: each converges from the
// core-Hamiltonian guess within a bound on the iterations, to the energy of the independent
// solvers of the tests (the stand-in's own Hartree-Fock over its own integrals for closed shells,
// the restricted open-shell reference of the test support for high-spin open shells).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "job_folder.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_builder.hpp"
#include "standin/orbitals.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "support/rohf_reference.hpp"

namespace torvex::standin {

struct ConvergenceCase {
  const char* name;
  const char* atoms;  // XYZ lines, angstrom
  const char* basis;
  const char* jk;  // "analytic", or "job": the job's default grid (closed shells)
  int multiplicity = 1;
  int max_iterations = 30;
  double tolerance = 5e-6;  // against the exact energy
  /// Open shells with several states: the independent solver also from the core guess and from
  /// this many turns of the job's orbitals, whose lowest state the job's must not lie above.
  int other_starts = 0;
  bool rotations = false;  // open shells: the plain rotation steps in place of the GVB DIIS
};

inline std::ostream& operator<<(std::ostream& out, const ConvergenceCase& c) {
  return out << c.name << ' ' << c.basis << ' ' << c.jk << (c.rotations ? " rotations" : "");
}

inline std::string case_name(const ::testing::TestParamInfo<ConvergenceCase>& info) {
  std::string name = std::string(info.param.name) + "_" + info.param.basis + "_" + info.param.jk +
                     (info.param.rotations ? "_rotations" : "");
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

/// The iterations of the printed iteration tables ("etot  17  N  Y  0  N ..."), each of which counts
/// from 1 and has two rows at least: an open shell's SCF that starts again after the guess's descent
/// prints a second one. A row printed again counts once.
inline int total_iterations(const std::string& printed) {
  std::istringstream in(printed);
  int total = 0, last = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("etot", 0) != 0 || line.size() <= 8 || line[7] == 'P') continue;
    const int iteration = std::stoi(line.substr(4, 4));
    if (iteration < last) total += last;
    last = iteration;
  }
  return total + last;
}

/// The lowest energy the independent open-shell solver settles at from the core guess and from
/// `count` turns of the orbitals C by pseudo-random rotations between orbitals of different classes
/// (core, open, virtual), of growing size (0.3 to 0.3 count radian); near a saddle the solver need
/// not settle, and its last energy is a bound all the same.
inline double lowest_of_other_starts(reference::RohfInput in, const std::vector<double>& C, int count) {
  in.start.clear();
  double lowest = reference::restricted_open_shell(in).energy;
  const int n = in.n;
  const auto class_of = [&in](int p) { return p < in.closed ? 0 : p < in.closed + in.open ? 1 : 2; };
  std::uint32_t state = 2463534242u;
  for (int s = 1; s <= count; ++s) {
    // A holds random antisymmetric elements scaled to the norm 0.3 s; the start is C exp(A).
    std::vector<double> A(to_size(n) * to_size(n), 0.0);
    double norm = 0;
    for (int q = 0; q < n; ++q)
      for (int p = q + 1; p < n; ++p) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        if (class_of(p) == class_of(q)) continue;
        const double x = static_cast<double>(state) / 4294967296.0 - 0.5;
        A[to_size(p + n * q)] = x;
        A[to_size(q + n * p)] = -x;
        norm += 2 * x * x;
      }
    for (double& a : A) a *= 0.3 * s / std::sqrt(norm);
    in.start = C;
    const std::vector<double> turn = reference::antisymmetric_exponential(A, n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        double v = 0;
        for (int k = 0; k < n; ++k) v += C[to_size(i + n * k)] * turn[to_size(k + n * j)];
        in.start[to_size(i + n * j)] = v;
      }
    lowest = std::min(lowest, reference::restricted_open_shell(in).energy);
  }
  return lowest;
}

class ScfConvergence : public ScratchFolderTest<::testing::TestWithParam<ConvergenceCase>> {
 protected:
  /// The job of the case in `dir`, with onee's hand-over imitated.
  void make_job(const ConvergenceCase& c, const std::filesystem::path& dir) {
    std::istringstream lines(c.atoms);
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line.empty() ? 0 : 1;
    std::ofstream(folder_ / "molecule.xyz") << count << '\n' << c.name << '\n' << c.atoms;
    JobRequest request;
    request.xyz_file = (folder_ / "molecule.xyz").string();
    request.basis = c.basis;
    request.multiplicity = c.multiplicity == 1 ? 0 : c.multiplicity;
    if (std::string(c.jk) == "analytic") request.jk = "analytic";
    create_job(dir.string(), request);
    with_job(
        dir, [](JobState& job) { store_onee_handover(job, standin_core_hamiltonian(job)); }, true);
  }

  /// The exact energy of the job, from the independent solvers; kept for the other route of the
  /// same molecule.
  static double exact_energy(const ConvergenceCase& c, const std::filesystem::path& dir) {
    static std::map<std::string, double> known;
    const std::string key = std::string(c.name) + " " + c.basis;
    if (const auto found = known.find(key); found != known.end()) return found->second;
    double energy = 0;
    with_job(
        dir,
        [&](JobState& job) {
          const GaussianBasis basis = basis_of_job(job);
          const ElectronRepulsion eri(basis);
          const std::vector<double> H = standin_core_hamiltonian(job);
          const int electrons = job.ham_shell_counts.electron_count, open = c.multiplicity - 1;
          if (open == 0) {
            const std::vector<double> S = overlap_matrix(basis);
            int columns = 0;
            const std::vector<double> X =
                orthogonal_basis(basis, S, job.orbital_symmetry_tables.d_component_count, 1e-6, columns);
            const ScfResult r = closed_shell_scf({.nbf = basis.nbf,
                                                  .columns = columns,
                                                  .H = H,
                                                  .X = X,
                                                  .occupied = electrons / 2,
                                                  .nuclear_repulsion = nuclear_repulsion(job),
                                                  .eri = &eri,
                                                  .max_iterations = 200,
                                                  .commutator_limit = 1e-9,
                                                  .log = {}});
            EXPECT_TRUE(r.converged) << key;
            energy = r.energy;
          } else {
            // From the job's orbitals: the exact energy of the state the job found, and a check that
            // it is stationary (the solver moves off anything else).
            std::vector<double> C(to_size(basis.nbf) * to_size(basis.nbf));
            RDSTRIP(job, basis.nbf, basis.nbf, strip::orbitals, 0, C);
            reference::RohfInput in{.n = basis.nbf,
                                    .S = overlap_matrix(basis),
                                    .H = H,
                                    .eri = [&eri](int a, int b, int p, int q) { return eri(a, b, p, q); },
                                    .closed = (electrons - open) / 2,
                                    .open = open,
                                    .nuclear_repulsion = nuclear_repulsion(job),
                                    .start = C};
            const reference::RohfResult r = reference::restricted_open_shell(in);
            EXPECT_TRUE(r.converged) << key;
            energy = r.energy;
            if (c.other_starts > 0) {
              const double lowest = lowest_of_other_starts(in, r.orbitals, c.other_starts);
              EXPECT_LE(energy, lowest + c.tolerance) << key << ": above a state that other starts reach";
              std::cout << "[ other starts ] " << key << ": lowest " << std::setprecision(12) << lowest
                        << '\n';
            }
          }
        },
        false);
    return known[key] = energy;
  }
};

TEST_P(ScfConvergence, ConvergesFromTheCoreGuessToTheExactEnergy) {
  const ConvergenceCase& c = GetParam();
  const std::filesystem::path dir = folder_ / "job";
  make_job(c, dir);
  // Open shells take the GVB DIIS steps unless the case asks for the plain rotations, from the
  // guess's minimum.
  ::testing::internal::CaptureStdout();
  std::string failure;
  try {
    if (solve_job_orbitals(dir.string(), OrbitalRequest{.jk = c.jk, .rotations = c.rotations}) != 0)
      failure = "status not 0";
  } catch (const InputError& e) {
    failure = e.what();
  }
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(failure, "") << printed;
  const int iterations = total_iterations(printed);
  EXPECT_GT(iterations, 0) << printed;
  EXPECT_LE(iterations, c.max_iterations) << printed;
  double energy = 0;
  with_job(
      dir, [&](JobState& job) { energy = job.scf_energies.term1; }, false);
  const double exact = exact_energy(c, dir);
  EXPECT_NEAR(energy, exact, c.tolerance);
  std::cout << "[ iterations ] " << c << ": " << iterations << std::setprecision(12) << ", energy " << energy
            << ", exact " << exact << '\n';
}

// Closed shells, off the axes: ozone, a slightly bent HCN (172 degrees), acetonitrile, hydrogen
// peroxide (dihedral 115 degrees) and glycine.
constexpr const char* ozone =
    "O -0.348940 0.076502 -0.163520\nO -0.487114 -0.371434 -1.352446\n"
    "O -1.678369 -0.429153 -1.811646\n";
constexpr const char* bent_hcn =
    "C 0.027698 0.034618 -0.169516\nN -0.125605 -0.916686 -0.802705\n"
    "H 0.189219 0.821126 0.530156\n";
constexpr const char* acetonitrile =
    "C 0.112385 -0.156050 0.020626\nC -1.224493 -0.231801 -0.556246\n"
    "N -2.292992 -0.294821 -0.995549\nH 0.054234 -0.284819 1.098404\n"
    "H 0.738052 -0.938879 -0.400432\nH 0.552818 0.812660 -0.201159\n";
constexpr const char* hydrogen_peroxide =
    "O 0.222025 -0.087338 -0.017715\nO -0.641259 0.999583 -0.443915\n"
    "H -0.079747 -0.193896 0.892672\nH 0.018041 1.687877 -0.594911\n";
constexpr const char* glycine =
    "C 0.480266 0.736294 0.613691\nC 0.456172 0.627727 2.129618\nO 0.431021 -0.406078 2.748197\n"
    "O 0.466667 1.854662 2.704548\nH 0.450134 1.701328 3.662209\nN 0.471081 -0.530569 -0.091627\n"
    "H -0.346079 -1.064462 0.167811\nH 1.263299 -1.089379 0.191606\nH -0.395097 1.306593 0.302888\n"
    "H 1.381664 1.279085 0.329158\n";

// High-spin radicals: formyl, nitrogen dioxide, hydroperoxyl, vinyl, hydroxymethyl, methoxy (C3v) and
// allyl (doublets), ethylene twisted to 90 degrees (its triplet ground state), the n-pi* triplet of
// formaldehyde and the triplets of dioxygen and of cyanonitrene NCN. In dioxygen the core guess leaves the
// wrong orbitals open; dioxygen, NCN and allyl have a symmetric state that is a saddle, with the minimum
// below it breaking the symmetry. NCN's minimum there is symmetric, and its lowest state, with the spin
// mostly on one terminal nitrogen, lies 1.2 mhartree lower, beyond the reach of the Hessian's directions.
constexpr const char* formyl = "C 0.061 -0.032 0.118\nO 0.150 0.020 1.300\nH -0.820 -0.540 -0.290\n";
constexpr const char* nitrogen_dioxide =
    "N -0.290869 0.101102 -0.127237\nO -0.179123 0.195361 -1.313261\n"
    "O 0.318705 -0.477750 0.722102\n";
constexpr const char* hydroperoxyl =
    "O 0.094182 -0.196221 -0.648522\nO 0.075738 -0.195470 -1.978394\n"
    "H 0.989387 0.010827 -2.230560\n";
constexpr const char* vinyl =
    "C -0.753890 0.080726 -0.238406\nC -1.268194 -0.772231 0.612509\n"
    "H -2.231087 -1.228227 0.789442\nH 0.294570 0.372311 -0.176691\n"
    "H -1.361548 0.520199 -1.029428\n";
constexpr const char* hydroxymethyl =
    "C 0.012 -0.031 0.021\nO 0.208 0.113 1.372\nH 1.120 0.412 1.560\nH -1.003 0.121 -0.312\n"
    "H 0.812 -0.192 -0.671\n";
constexpr const char* triplet_formaldehyde =
    "C 0.031 -0.022 0.015\nO 0.180 0.090 1.320\nH 0.950 -0.180 -0.560\nH -0.930 0.110 -0.480\n";
constexpr const char* dioxygen = "O 0.110000 -0.070000 0.130000\nO 0.550536 -0.160010 1.250662\n";
constexpr const char* cyanonitrene =
    "C 0.110000 -0.070000 0.130000\nN 0.559474 -0.161837 1.273400\nN -0.339474 0.021837 -1.013400\n";
constexpr const char* methoxy =
    "C 0.110000 -0.070000 0.130000\nO 0.609821 -0.172124 1.401475\nH 0.813128 0.486548 -0.507076\n"
    "H -0.853646 0.460216 0.146024\nH -0.041257 -1.072629 -0.296446\n";
constexpr const char* allyl =
    "C 0.110000 -0.070000 0.130000\nC 1.403923 -0.001199 -0.373120\nC -0.591708 -1.256213 0.310569\n"
    "H -0.380060 0.854662 0.396912\nH 1.924328 -0.906026 -0.650368\nH 1.888868 0.957085 -0.486785\n"
    "H -1.596037 -1.234505 0.707118\nH -0.132591 -2.199583 0.054317\n";
constexpr const char* twisted_ethylene =
    "C -0.066178 -0.149983 0.165720\nC 0.007345 -1.101123 1.284123\n"
    "H -0.970732 0.405403 -0.033599\nH 0.782735 0.014446 -0.481358\n"
    "H -0.258416 -2.139263 1.149822\nH 0.328747 -0.782798 2.264822\n";

}  // namespace torvex::standin
