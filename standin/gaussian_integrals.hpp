#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "state/job_state.hpp"
#include "two_electron/tables/coulomb_exchange.hpp"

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

/// F_m(T) = integral over 0..1 of t^(2m) exp(-T t^2) for m = 0..values.size()-1: below T = 40 the
/// highest order from a grid of the series and a Taylor step, and downward recursion; erf with
/// upward recursion above.
void boys_function(double T, std::span<double> values);

std::vector<double> overlap_matrix(const GaussianBasis& basis);
/// <r|c> for the functions r of `rows` and c of `columns` (rows.nbf x columns.nbf): the numbers of
/// the overlap matrix of the rows' shells followed by the columns' ones, at their rows and columns.
std::vector<double> overlap_between(const GaussianBasis& rows, const GaussianBasis& columns);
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
  CoulombExchange coulomb_exchange(std::span<const double> P) const;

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

/// The shell pairs (a >= b) of a basis with the Hermite expansions of their primitive products,
/// for the integrals of whole shell quartets and for their first derivatives contracted with
/// weights, by the same McMurchie-Davidson formulas as ElectronRepulsion. A primitive pair whose
/// factor |c_a c_b| exp(-ab/p |AB|^2) is below 1e-15 is left out. The derivative of a primitive by
/// its centre, d/dA_x x_A^i exp(-a x_A^2) = 2a x_A^(i+1) - i x_A^(i-1), is expanded over the same
/// Hermite functions as the product, so no derivative integral is stored.
class ShellQuartets {
 public:
  /// With `derivatives`, the pairs also hold the expansions of the centres' derivatives.
  ShellQuartets(const GaussianBasis& basis, bool derivatives);
  ~ShellQuartets();
  ShellQuartets(const ShellQuartets&) = delete;
  ShellQuartets& operator=(const ShellQuartets&) = delete;

  const GaussianBasis& basis() const { return basis_; }
  /// Pairs in the order a = 0, b = 0; a = 1, b = 0, 1; ... (index a (a + 1) / 2 + b).
  std::size_t pair_count() const;
  /// The shells (a, b) of pair `pair`, a >= b.
  std::array<int, 2> shells(std::size_t pair) const;
  /// The Schwarz bound max over the pair's functions of sqrt((ab|ab)).
  double bound(std::size_t pair) const;

  /// The integrals (ab|cd) of bra pair `bra` (shells a, b) and ket pair `ket` (shells c, d):
  /// element i + na (j + nb (k + nc l)) for components i, j, k, l of the four shells.
  void integrals(std::size_t bra, std::size_t ket, std::span<double> block) const;

  /// sum_ijkl W(i, j, k, l) d(ab|cd)/dX for X the centres of a, b, c and d (hartree/bohr per unit
  /// weight), W laid out as `integrals` lays out the block, and sum_ijkl W (ab|cd) beside them.
  struct Contracted {
    std::array<std::array<double, 3>, 4> derivatives{};  // by the shell's role a, b, c, d
    double integrals = 0;
  };
  Contracted derivatives(std::size_t bra, std::size_t ket, std::span<const double> weights) const;

 private:
  struct Pair;
  struct Scratch;
  void oriented_integrals(std::size_t bra, std::size_t ket, std::span<double> block) const;
  GaussianBasis basis_;
  std::vector<Pair> pairs_;
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace torvex::standin
