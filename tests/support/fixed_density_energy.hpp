#pragma once

// The one-electron energy at fixed densities, from the stand-in's exact integrals, for checking
// gradients and Hessians by differences. Header only: it needs the stand-in, which the program
// tests link.

#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "standin/gaussian_integrals.hpp"
#include "state/job_state.hpp"

namespace torvex::fixture {

/// The densities a derivative is taken at, in the basis of the job: P = 2 sum_k f_k C_k C_k^T and
/// W = 2 sum_ok C_o L_ok C_k^T (L = diag(epsilon) for one SCF shell). Column-major nbf x nbf.
struct FixedDensities {
  std::vector<double> p, w;
};

/// P and W of `nocc` columns of C (nbf x nocc) with occupations f and Lagrangian l (nocc x nocc).
inline FixedDensities densities(int nbf, int nocc, const std::vector<double>& c, const std::vector<double>& f,
                                const std::vector<double>& l) {
  FixedDensities d{std::vector<double>(static_cast<std::size_t>(nbf * nbf)),
                   std::vector<double>(static_cast<std::size_t>(nbf * nbf))};
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < nbf; ++j) {
      double p = 0, w = 0;
      for (int k = 0; k < nocc; ++k) {
        p += 2 * f[k] * c[i + nbf * k] * c[j + nbf * k];
        for (int o = 0; o < nocc; ++o) w += 2 * c[i + nbf * o] * l[o + nocc * k] * c[j + nbf * k];
      }
      d.p[i + nbf * j] = p;
      d.w[i + nbf * j] = w;
    }
  return d;
}

/// Which terms the energy holds.
enum class EnergyTerms {
  one_electron,     // tr P (T + V) - tr W S
  attraction_only,  // tr P V
  with_repulsion,   // E_nn + E_nq + tr P (T + V) - tr W S
};

/// The energy of `terms` with the stand-in's exact integrals, with atom a moved by h in direction
/// d (its basis functions and its nucleus; the point charges stay), twice over for two
/// displacements.
class ExactEnergy {
 public:
  ExactEnergy(const JobState& job, FixedDensities d, EnergyTerms terms = EnergyTerms::one_electron)
      : basis_(standin::basis_of_job(job)),
        charges_(standin::attracting_charges(job)),
        natoms_(job.sizes.natoms),
        d_(std::move(d)),
        terms_(terms) {
    for (const auto& s : basis_.shells) owner_.push_back(atom_of(job, s.centre));
  }

  double operator()(int a1, int d1, double h1, int a2, int d2, double h2) const {
    standin::GaussianBasis basis = basis_;
    std::vector<standin::PointCharge> charges = charges_;
    auto move = [&](int a, int d, double h) {
      for (std::size_t s = 0; s < basis.shells.size(); ++s)
        if (owner_[s] == a) basis.shells[s].centre[static_cast<std::size_t>(d)] += h;
      charges[static_cast<std::size_t>(a)].r[static_cast<std::size_t>(d)] += h;
    };
    move(a1, d1, h1);
    move(a2, d2, h2);
    const auto v = standin::attraction_matrix(basis, charges);
    double e = 0;
    for (std::size_t x = 0; x < v.size(); ++x) e += d_.p[x] * v[x];
    if (terms_ == EnergyTerms::attraction_only) return e;
    const auto s = standin::overlap_matrix(basis);
    const auto t = standin::kinetic_matrix(basis);
    for (std::size_t x = 0; x < s.size(); ++x) e += d_.p[x] * t[x] - d_.w[x] * s[x];
    if (terms_ == EnergyTerms::with_repulsion) e += repulsion(charges);
    return e;
  }

  /// dE/dR_i by central differences, i = 3a + d.
  double first_derivative(int i, double h) const {
    return ((*this)(i / 3, i % 3, h, 0, 0, 0.0) - (*this)(i / 3, i % 3, -h, 0, 0, 0.0)) / (2 * h);
  }

  /// d2E/dR_i dR_j by central differences of the energy, i = 3a + d.
  double second_derivative(int i, int j, double h) const {
    const int a1 = i / 3, d1 = i % 3, a2 = j / 3, d2 = j % 3;
    return ((*this)(a1, d1, h, a2, d2, h) - (*this)(a1, d1, h, a2, d2, -h) - (*this)(a1, d1, -h, a2, d2, h) +
            (*this)(a1, d1, -h, a2, d2, -h)) /
           (4 * h * h);
  }

 private:
  static int atom_of(const JobState& job, const std::array<double, 3>& r) {
    for (int a = 1; a <= job.sizes.natoms; ++a) {
      double d = 0;
      for (int k = 1; k <= 3; ++k) d += std::abs(job.atom_geometry.xyz(a, k) - r[k - 1]);
      if (d < 1e-12) return a - 1;
    }
    return -1;
  }
  // The nuclei with each other and with the point charges (the charges' own repulsion is fixed).
  double repulsion(const std::vector<standin::PointCharge>& charges) const {
    double e = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(natoms_); ++i)
      for (std::size_t j = i + 1; j < charges.size(); ++j) {
        const auto& a = charges[i].r;
        const auto& b = charges[j].r;
        e += charges[i].q * charges[j].q / std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
      }
    return e;
  }
  standin::GaussianBasis basis_;
  std::vector<standin::PointCharge> charges_;
  std::vector<int> owner_;
  int natoms_ = 0;
  FixedDensities d_;
  EnergyTerms terms_ = EnergyTerms::one_electron;
};

/// Orbital-like columns that are neither orthogonal nor normalised: derivatives at fixed densities
/// do not need them to be.
inline std::vector<double> made_up_orbitals(int nbf, int nocc, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::vector<double> c(static_cast<std::size_t>(nbf * nocc));
  for (double& x : c) x = u(gen);
  return c;
}

}  // namespace torvex::fixture
