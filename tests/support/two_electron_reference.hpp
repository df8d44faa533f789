#pragma once

#include <array>
#include <functional>
#include <span>
#include <vector>

// A plain two-electron reference for checking the integral code: electron-repulsion integrals
// (ij|kl) = integral of i(1) j(1) k(2) l(2) / r12 over contracted Cartesian shells, by the textbook
// Obara-Saika vertical recursion over primitives followed by the horizontal recursion over the
// contracted classes; their first derivatives by raising and lowering the angular momentum; and the
// Coulomb, exchange and gradient sums built from them. Nothing here shares code with src/.
//
// The vertical recursion (p = a + b, q = c + d, P, Q the product centres, W = (p P + q Q)/(p + q),
// rho = p q / (p + q), T = rho |PQ|^2), for [e0|f0]^(m) of the primitives:
//   [e+1_i 0|f0]^(m) = PA_i [e0|f0]^(m) + WP_i [e0|f0]^(m+1)
//                      + e_i/(2p) ([e-1_i 0|f0]^(m) - rho/p [e-1_i 0|f0]^(m+1))
//                      + f_i/(2(p+q)) [e0|f-1_i 0]^(m+1),
//   [e0|f+1_i 0]^(m) = QC_i [e0|f0]^(m) + WQ_i [e0|f0]^(m+1)
//                      + f_i/(2q) ([e0|f-1_i 0]^(m) - rho/q [e0|f-1_i 0]^(m+1))
//                      + e_i/(2(p+q)) [e-1_i 0|f0]^(m+1),
//   [00|00]^(m) = 2 pi^(5/2) / (p q sqrt(p+q)) exp(-ab/p |AB|^2 - cd/q |CD|^2) F_m(T);
// the horizontal recursion, on contracted integrals: (a, b+1_i| = (a+1_i, b| + AB_i (a, b|.
namespace torvex::reference {

using Powers = std::array<int, 3>;
using Point = std::array<double, 3>;

/// F_0(T) .. F_{n-1}(T) into `values` (n = values.size()).
using BoysOrders = std::function<void(double T, std::span<double> values)>;

/// The exact Boys function: the long-double series of the highest order and the downward recursion
/// F_(m-1) = (2T F_m + e^(-T)) / (2m - 1) up to T = 50; beyond, the error function and the upward
/// recursion, which is stable there. Good to a few units in the last place of a double.
BoysOrders exact_boys();

/// One contracted shell of the reference. Its functions are `components` in the order given, each of
/// norm 1: a component with powers (lx, ly, lz) is the plain primitive sum
///   sum_k coefficients[k] x^lx y^ly z^lz exp(-exponents[k] r^2)
/// times sqrt((2l-1)!! / ((2lx-1)!! (2ly-1)!! (2lz-1)!!)), so that `coefficients` take the
/// normalisation of x^l exp(-a r^2), as the package's blocks hold them. An sp shell has
/// `p_coefficients` (for its p part) and the four components s, x, y, z.
struct TwoElectronShell {
  int atom = 0;  // 0-based; the gradient sums add the shell's derivative to this atom
  Point centre{};
  int l = 0;  // 1 for an sp shell
  std::vector<double> exponents;
  std::vector<double> coefficients;
  std::vector<double> p_coefficients;
  std::vector<Powers> components;

  bool is_sp() const { return !p_coefficients.empty(); }
  int functions() const { return static_cast<int>(components.size()); }
};

/// A shell from raw contraction coefficients over normalised primitives (and, for an sp shell, the
/// raw coefficients of its p part): the primitive normalisation is put in here. `components` lists
/// the powers of the functions (for sp: s, then the three p).
TwoElectronShell make_shell(int atom, const Point& centre, int l, std::vector<Powers> components,
                            std::vector<double> exponents, const std::vector<double>& raw,
                            const std::vector<double>& raw_p = {});

/// The integrals of one shell quartet: element i + na (j + nb (k + nc l)) holds (ij|kl) for
/// function i of `a`, j of `b`, k of `c` and l of `d` (na, nb, nc their function counts).
std::vector<double> quartet(const TwoElectronShell& a, const TwoElectronShell& b, const TwoElectronShell& c,
                            const TwoElectronShell& d, const BoysOrders& boys);

/// The first derivatives of quartet(a, b, c, d) with respect to the centres: element 3 s + x is
/// d/dX_x of the quartet's integrals, X the centre of shell s (0 a, 1 b, 2 c, 3 d), each laid out
/// as quartet() lays out the integrals. From the primitive rule
/// d/dA_x (a| = 2 alpha (a + 1_x| - a_x (a - 1_x|.
std::array<std::vector<double>, 12> quartet_derivatives(const TwoElectronShell& a, const TwoElectronShell& b,
                                                        const TwoElectronShell& c, const TwoElectronShell& d,
                                                        const BoysOrders& boys);

/// Total number of functions of `shells`, in order.
int function_count(const std::vector<TwoElectronShell>& shells);

/// J_ij = sum_kl (ij|kl) D_kl and K_ij = sum_kl (ik|jl) D_kl over all functions of `shells` in
/// order, n x n column-major, for any n x n column-major D (no factor 2, no occupation).
struct CoulombExchange {
  std::vector<double> coulomb;
  std::vector<double> exchange;
};
CoulombExchange coulomb_exchange(const std::vector<TwoElectronShell>& shells, std::span<const double> density,
                                 const BoysOrders& boys);

/// Which pairs of indices the two matrices of a gradient sum contract.
enum class Pairing {
  coulomb,   // sum_ijkl (ij|kl) X_ij Y_kl
  exchange,  // sum_ijkl (ij|kl) X_ik Y_jl
};

/// The gradient sum 1/2 d/dR_A sum_ijkl (ij|kl) X Y (indices paired by `pairing`), X and Y held
/// fixed: element 3 A + x for atom A (0-based), atoms 0 .. largest shell atom.
std::vector<double> gradient_sum(const std::vector<TwoElectronShell>& shells, std::span<const double> x,
                                 std::span<const double> y, Pairing pairing, const BoysOrders& boys);

}  // namespace torvex::reference
