/*
 * Contracts densities with exact two-electron integrals to give J and K, the pair energy E(A, B)
 * and its gradient by atom. The gradient has no derivative integrals: it calls the pair energy at
 * displaced bases, and each such call computes a new integral list. The builders wrap both paths
 * for a job and refuse an oversized basis before any integral is computed. Only the J/K builder
 * keeps its list between calls.
 */
#include "standin/lmp2_builders.hpp"

#include <memory>
#include <vector>

#include "runtime/fatal.hpp"

namespace torvex::standin {

namespace {

constexpr double difference_step = 2e-3;  // bohr

std::vector<std::array<double, 3>> atom_centres(const JobState& job) {
  std::vector<std::array<double, 3>> centres;
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    const auto a = to_size(i);
    centres.push_back(
        {job.atom_geometry.xyz(a, 1), job.atom_geometry.xyz(a, 2), job.atom_geometry.xyz(a, 3)});
  }
  return centres;
}

void check_size(const JobState& job) {
  if (job.sizes.nbf > largest_exact_jk_basis)
    fatal(" exact J/K: ", job.sizes.nbf, " basis functions; the integrals are held in memory up to ",
          largest_exact_jk_basis);
}

}  // namespace

// B is contracted first, into J and K, and A is then summed against both. The exchange part
// carries its minus sign, so E(A, B) is the plain sum of the two fields.
PairEnergy pair_energy(const ElectronRepulsion& eri, ConstMatrixView a, ConstMatrixView b) {
  const int n = eri.nbf();
  std::vector<double> density(to_size(n) * to_size(n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) density[to_size(i + n * j)] = b(to_size(i), to_size(j));
  const CoulombExchange jk = eri.coulomb_exchange(density);
  const std::vector<double>&coulomb = jk.coulomb, &exchange = jk.exchange;
  PairEnergy e;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      e.coulomb += 2.0 * a(to_size(i), to_size(j)) * coulomb[to_size(i + n * j)];
      e.exchange -= a(to_size(i), to_size(j)) * exchange[to_size(i + n * j)];
    }
  return e;
}

TwoElectronGradient exact_two_electron_gradient(const GaussianBasis& basis,
                                                std::span<const std::array<double, 3>> centres,
                                                ConstMatrixView a, ConstMatrixView b) {
  TwoElectronGradient g;
  // f'(0) = [8 (f(h) - f(-h)) - (f(2h) - f(-2h))] / 12h.
  constexpr std::array<double, 4> offsets{-2.0, -1.0, 1.0, 2.0};
  // In the order of the offsets. For f(x) = x the weighted sum is -2h + 8h + 8h - 2h = 12h, which
  // the division by 12h turns into 1.
  constexpr std::array<double, 4> weights{1.0, -8.0, 8.0, -1.0};
  for (std::size_t atom = 0; atom < centres.size(); ++atom) {
    for (int x = 0; x < 3; ++x) {
      PairEnergy derivative;
      for (std::size_t k = 0; k < offsets.size(); ++k) {
        GaussianBasis moved = basis;
        // The match is exact, so `centres` must hold the very coordinates of the shells; a shell
        // that matches none never moves and adds nothing to the gradient. Starting from a fresh
        // copy keeps displacements from adding up.
        for (GaussianShell& shell : moved.shells)
          if (shell.centre == centres[atom]) shell.centre[to_size(x)] += offsets[k] * difference_step;
        const PairEnergy e = pair_energy(ElectronRepulsion(moved), a, b);
        derivative.coulomb += weights[k] * e.coulomb;
        derivative.exchange += weights[k] * e.exchange;
      }
      g.coulomb(static_cast<int>(atom), x) = derivative.coulomb / (12.0 * difference_step);
      g.exchange(static_cast<int>(atom), x) = derivative.exchange / (12.0 * difference_step);
    }
  }
  return g;
}

Lmp2Builders exact_lmp2_builders() {
  // Copies of the lambda share this slot. The first build fills it, and later calls reuse the list
  // without comparing basis or geometry, so one set of builders serves one geometry.
  auto integrals = std::make_shared<std::unique_ptr<ElectronRepulsion>>();
  Lmp2Builders builders;
  builders.jk = [integrals](JobState& job, ConstMatrixView density) {
    check_size(job);
    if (!*integrals) *integrals = std::make_unique<ElectronRepulsion>(basis_of_job(job));
    const int n = job.sizes.nbf;
    std::vector<double> d(to_size(n) * to_size(n));
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) d[to_size(i + n * j)] = density(to_size(i), to_size(j));
    return (*integrals)->coulomb_exchange(d);
  };
  builders.two_electron.analytic = [](JobState& job, ConstMatrixView a, ConstMatrixView b) {
    check_size(job);
    return exact_two_electron_gradient(basis_of_job(job), atom_centres(job), a, b);
  };
  return builders;
}

}  // namespace torvex::standin
