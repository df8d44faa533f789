#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "runtime/work_array.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/job_builder.hpp"
#include "state/job_state.hpp"

namespace torvex::hessian_testing {

inline std::string case_folder() {
  const char* source = std::getenv("TORVEX_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/data/cases/";
}

inline nlohmann::json read_case(const std::string& name) {
  std::ifstream in(case_folder() + name + ".json");
  return nlohmann::json::parse(in);
}

/// The job state of a reference case (geometry and basis only).
inline std::unique_ptr<JobState> case_job(const std::string& name) {
  const nlohmann::json c = read_case(name);
  standin::JobSpec request;
  request.xyz_file = case_folder() + c["input"]["xyz"].get<std::string>();
  request.basis = c["input"]["basis"].get<std::string>();
  return std::move(standin::build_job(request).state);
}

/// The densities a Hessian is taken at, in the basis of the job: P = 2 sum_k f_k C_k C_k^T and
/// W = 2 sum_ok C_o L_ok C_k^T (L = diag(epsilon) for one SCF shell).
struct FixedDensities {
  std::vector<double> p, w;
};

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

/// tr P (T + V) - tr W S (or tr P V alone) of the stand-in's exact integrals, with atom `atom` moved by
/// `shift` in direction `d` (its basis functions and its nucleus), twice over for two displacements.
class ExactEnergy {
 public:
  ExactEnergy(const JobState& job, FixedDensities d, bool attraction_only = false)
      : basis_(standin::basis_of_job(job)),
        charges_(standin::attracting_charges(job)),
        d_(std::move(d)),
        attraction_only_(attraction_only) {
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
    if (attraction_only_) return e;
    const auto s = standin::overlap_matrix(basis);
    const auto t = standin::kinetic_matrix(basis);
    for (std::size_t x = 0; x < s.size(); ++x) e += d_.p[x] * t[x] - d_.w[x] * s[x];
    return e;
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
  standin::GaussianBasis basis_;
  std::vector<standin::PointCharge> charges_;
  std::vector<int> owner_;
  FixedDensities d_;
  bool attraction_only_ = false;
};

/// Orbital-like columns that are neither orthogonal nor normalised: the Hessian at fixed
/// densities does not need them to be.
inline std::vector<double> made_up_orbitals(int nbf, int nocc, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::vector<double> c(static_cast<std::size_t>(nbf * nocc));
  for (double& x : c) x = u(gen);
  return c;
}

}  // namespace torvex::hessian_testing
