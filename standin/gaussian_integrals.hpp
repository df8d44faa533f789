#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "state/job_state.hpp"

namespace torvex::standin {

// The stand-in's own integrals over Cartesian Gaussians, written from the textbook Hermite
// expansion (McMurchie-Davidson) with an exact Boys function, and kept apart from the package's
// integral code so that each can check the other. Matrices are column-major nbf x nbf.

/// One contracted Cartesian shell; `coefficients` include the norm of the x^l primitive, and each
/// component carries its own factor relative to x^l, so every function has norm 1 when the
/// contraction does.
struct GaussianShell {
  std::array<double, 3> centre{};
  int l = 0;
  int first_function = 0;  // 0-based
  std::vector<double> exponents;
  std::vector<double> coefficients;
};

struct GaussianBasis {
  std::vector<GaussianShell> shells;
  int nbf = 0;
};

/// The basis of a job state (an sp block gives an s and a p shell).
GaussianBasis basis_of_job(const JobState& job);

struct PointCharge {
  std::array<double, 3> r{};
  double q = 0;
};

/// The nuclei of the job (charge Z minus core electrons) followed by its point charges.
std::vector<PointCharge> attracting_charges(const JobState& job);
/// Repulsion of the nuclei with each other and with the point charges (not charges with charges).
double nuclear_repulsion(const JobState& job);

/// F_m(T) = integral over 0..1 of t^(2m) exp(-T t^2) for m = 0..values.size()-1: the series for
/// T below 40 with downward recursion, erf with upward recursion above.
void boys_function(double T, std::span<double> values);

std::vector<double> overlap_matrix(const GaussianBasis& basis);
std::vector<double> kinetic_matrix(const GaussianBasis& basis);
/// -sum_C q_C <a| 1/|r - C| |b>.
std::vector<double> attraction_matrix(const GaussianBasis& basis, std::span<const PointCharge> charges);

/// All two-electron integrals (ab|cd), held once for each of the eight equal permutations.
class ElectronRepulsion {
 public:
  explicit ElectronRepulsion(const GaussianBasis& basis);
  int nbf() const { return nbf_; }
  double operator()(int a, int b, int c, int d) const { return values_[index(pair(a, b), pair(c, d))]; }
  /// J - K/2 of the density P (column-major nbf x nbf, symmetric): G(a,b) = sum_cd P(c,d)
  /// [(ab|cd) - (ac|bd)/2].
  std::vector<double> closed_shell_g(std::span<const double> P) const;
  /// J(a,b) = sum_cd P(c,d) (ab|cd) and K(a,b) = sum_cd P(c,d) (ac|bd).
  std::pair<std::vector<double>, std::vector<double>> coulomb_exchange(std::span<const double> P) const;

 private:
  static std::size_t pair(int a, int b) {
    return a >= b ? static_cast<std::size_t>(a) * static_cast<std::size_t>(a + 1) / 2 +
                        static_cast<std::size_t>(b)
                  : static_cast<std::size_t>(b) * static_cast<std::size_t>(b + 1) / 2 +
                        static_cast<std::size_t>(a);
  }
  static std::size_t index(std::size_t ab, std::size_t cd) {
    return ab >= cd ? ab * (ab + 1) / 2 + cd : cd * (cd + 1) / 2 + ab;
  }
  int nbf_ = 0;
  std::vector<double> values_;
};

}  // namespace torvex::standin
