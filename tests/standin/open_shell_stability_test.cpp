#include "standin/open_shell_stability.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "job_folder.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_builder.hpp"
#include "support/rohf_reference.hpp"

namespace torvex::standin {
namespace {

// A triplet in 6-31G, off the axes, with its own integrals, and the independent solver beside it.
class Triplet : public ScratchFolderTest<> {
 protected:
  /// The job of the XYZ text (count, title, atoms).
  void make(const char* xyz) {
    std::ofstream(folder_ / "m.xyz") << xyz;
    JobRequest request;
    request.xyz_file = (folder_ / "m.xyz").string();
    request.basis = "6-31g";
    request.multiplicity = 3;
    create_job((folder_ / "job").string(), request);
    with_job(folder_ / "job", [&](JobState& job) {
      basis_ = basis_of_job(job);
      H_ = standin_core_hamiltonian(job);
      repulsion_ = nuclear_repulsion(job);
      electrons_ = job.ham_shell_counts.electron_count;
    });
    eri_ = std::make_unique<ElectronRepulsion>(basis_);
    n_ = basis_.nbf;
  }

  HighSpinEnergy energy() const {
    return HighSpinEnergy({.nbf = n_,
                           .H = H_,
                           .core = (electrons_ - 2) / 2,
                           .open = 2,
                           .nuclear_repulsion = repulsion_,
                           .jk = [this](std::span<const double> D) { return eri_->coulomb_exchange(D); }});
  }

  /// The orbitals of the spin-averaged SCF: core, then both pi* open.
  std::vector<double> spin_averaged() const {
    int columns = 0;
    const std::vector<double> X = canonical_orthogonaliser(overlap_matrix(basis_), n_, 1e-6, columns);
    const ScfResult r =
        spin_averaged_scf({.nbf = n_,
                           .columns = columns,
                           .H = H_,
                           .X = X,
                           .occupied = (electrons_ - 2) / 2,
                           .nuclear_repulsion = repulsion_,
                           .eri = nullptr,
                           .max_iterations = 50,
                           .commutator_limit = 1e-8,
                           .log = {},
                           .singly_occupied = 2},
                          [this](std::span<const double> P) { return eri_->closed_shell_g(P); });
    EXPECT_TRUE(r.converged);
    return r.orbitals;
  }

  /// The independent open-shell solver, from the orbitals C.
  reference::RohfResult reference_from(std::vector<double> C) const {
    return reference::restricted_open_shell(
        {.n = n_,
         .S = overlap_matrix(basis_),
         .H = H_,
         .eri = [this](int a, int b, int c, int d) { return (*eri_)(a, b, c, d); },
         .closed = (electrons_ - 2) / 2,
         .open = 2,
         .nuclear_repulsion = repulsion_,
         .start = std::move(C)});
  }

  GaussianBasis basis_;
  std::unique_ptr<ElectronRepulsion> eri_;
  std::vector<double> H_;
  double repulsion_ = 0;
  int electrons_ = 0, n_ = 0;
};

// Dioxygen (18 functions): its symmetric triplet, with both pi* orbitals open, is a stationary
// point but a saddle; the state below it breaks the symmetry.
class DioxygenTriplet : public Triplet {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    make("2\ndioxygen\nO 0.110 -0.070 0.130\nO 0.550536 -0.160010 1.250662\n");
  }
};

TEST_F(DioxygenTriplet, TheGradientIsTheSlopeOfTheEnergyAlongEveryRotation) {
  const HighSpinEnergy e = energy();
  const std::vector<double> C = spin_averaged();
  std::vector<double> g;
  e.evaluate(C, &g);
  ASSERT_EQ(g.size(), e.pairs().size());
  // Directions of one core-open, one core-virtual and one open-virtual pair, and of all at once.
  std::vector<std::vector<double>> directions;
  for (const auto& [p, q] : {std::pair{7, 6}, std::pair{12, 0}, std::pair{15, 8}}) {
    std::vector<double> x(g.size(), 0.0);
    for (std::size_t m = 0; m < g.size(); ++m)
      if (e.pairs()[m] == std::pair{p, q}) x[m] = 1.0;
    directions.push_back(x);
  }
  std::vector<double> all(g.size());
  double norm = 0;
  for (std::size_t m = 0; m < all.size(); ++m) {
    all[m] = std::sin(1.0 + 0.7 * static_cast<double>(m));
    norm += all[m] * all[m];
  }
  for (double& x : all) x /= std::sqrt(norm);
  directions.push_back(all);
  const double h = 1e-4;
  for (const auto& x : directions) {
    double slope = 0;
    for (std::size_t m = 0; m < g.size(); ++m) slope += g[m] * x[m];
    EXPECT_NE(slope, 0.0);
    const double difference =
        (e.evaluate(e.rotated(C, x, h), nullptr) - e.evaluate(e.rotated(C, x, -h), nullptr)) / (2 * h);
    EXPECT_NEAR(slope, difference, 1e-7 * std::max(1.0, std::abs(slope)));
  }
}

TEST_F(DioxygenTriplet, TheSymmetricStateIsASaddleAndTheDescentFindsTheMinimumBelowIt) {
  const HighSpinEnergy e = energy();
  const reference::RohfResult symmetric = reference_from(spin_averaged());
  ASSERT_TRUE(symmetric.converged);
  EXPECT_NEAR(e.evaluate(symmetric.orbitals, nullptr), symmetric.energy, 1e-9);

  // The Hessian written out from differences of the gradient, its lowest eigenvalue by Jacobi.
  const auto size = static_cast<int>(e.pairs().size());
  std::vector<double> hessian(to_size(size) * to_size(size));
  for (int k = 0; k < size; ++k) {
    std::vector<double> x(to_size(size), 0.0), plus, minus;
    x[to_size(k)] = 1.0;
    e.evaluate(e.rotated(symmetric.orbitals, x, 1e-4), &plus);
    e.evaluate(e.rotated(symmetric.orbitals, x, -1e-4), &minus);
    for (int m = 0; m < size; ++m)
      hessian[to_size(m + size * k)] = (plus[to_size(m)] - minus[to_size(m)]) / 2e-4;
  }
  for (int k = 0; k < size; ++k)
    for (int m = 0; m < k; ++m)
      hessian[to_size(m + size * k)] = hessian[to_size(k + size * m)] =
          0.5 * (hessian[to_size(m + size * k)] + hessian[to_size(k + size * m)]);
  const double lowest = reference::jacobi_eigen(hessian, size).front();
  ASSERT_LT(lowest, -1e-2);

  const StabilityStep step = step_off_saddle(e, symmetric.orbitals);
  EXPECT_NEAR(step.lowest.curvature, lowest, 1e-5);
  ASSERT_FALSE(step.orbitals.empty());
  EXPECT_LT(step.lowered_energy, symmetric.energy - 1e-4);

  const Descent minimum = descend(e, symmetric.orbitals, 1e-7, 200);
  EXPECT_TRUE(minimum.converged);
  EXPECT_EQ(minimum.saddles_left, 1);
  EXPECT_LT(minimum.largest_gradient, 1e-7);
  // The independent solver stays where the descent ended, and finds no lower energy.
  const reference::RohfResult below = reference_from(minimum.orbitals);
  ASSERT_TRUE(below.converged);
  EXPECT_NEAR(minimum.energy, below.energy, 1e-9);
  EXPECT_LT(minimum.energy, symmetric.energy - 5e-4);
  // A minimum: stepping off it finds no negative curvature.
  EXPECT_TRUE(step_off_saddle(e, minimum.orbitals).orbitals.empty());
}

// NCN (27 functions): the descent from the spin-averaged orbitals, by way of a saddle, ends at the
// symmetric triplet, a minimum; a state with the spin mostly on one terminal nitrogen lies 1.19
// mhartree below it, which no step along the Hessian's directions there reaches.
class CyanonitreneTriplet : public Triplet {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    make("3\nNCN\nC 0.110 -0.070 0.130\nN 0.559474 -0.161837 1.273400\nN -0.339474 0.021837 -1.013400\n");
  }
};

TEST_F(CyanonitreneTriplet, TheOccupationSearchFindsTheStateBelowTheSymmetricMinimum) {
  const HighSpinEnergy e = energy();
  const Descent symmetric = descend(e, spin_averaged(), 1e-7, 200);
  ASSERT_TRUE(symmetric.converged);
  EXPECT_TRUE(step_off_saddle(e, symmetric.orbitals).orbitals.empty());

  const OccupationSearch search = search_occupations(e, symmetric.orbitals);
  EXPECT_NEAR(search.energy, symmetric.energy, 1e-10);
  ASSERT_FALSE(search.orbitals.empty());
  const Descent lower = descend(e, search.orbitals, 1e-7, 200);
  ASSERT_TRUE(lower.converged);
  EXPECT_NEAR(symmetric.energy - lower.energy, 1.194e-3, 1e-6);
  // The independent solver stays there.
  const reference::RohfResult confirmed = reference_from(lower.orbitals);
  ASSERT_TRUE(confirmed.converged);
  EXPECT_NEAR(lower.energy, confirmed.energy, 1e-9);
}

}  // namespace
}  // namespace torvex::standin
