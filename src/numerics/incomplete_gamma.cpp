/*
 * Evaluates the lower and upper incomplete gamma functions and builds a Boys table by recursion.
 * GAMM sends x below a + 1 to the power series and larger x to the continued fraction, each being
 * used where it converges quickly. Both expansions return as soon as they converge and otherwise
 * end the process through stop_after. FNUOLD uses neither of them: it fills the points on each
 * side of T = 1 by a recursion in a different direction, then sets the two end points from closed
 * forms.
 */
#include <cmath>
#include <numbers>

#include "numerics/boys.hpp"
#include "numerics/single_precision.hpp"
#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

constexpr int max_iterations = 100;
// Convergence tolerance of both expansions; a single-precision constant widened.
constexpr double tolerance = widened(1.0e-12f);

// These two stop with a message on unit 6 and no abort report; the stop reports failure (status 1).
[[noreturn]] void stop_after(std::string_view message, double a) {
  unit(6).list(message, a, max_iterations);
  // Because this throws, GSERU and GCFU can end on the call without returning a value.
  throw ProcessExit{1};
}

}  // namespace

double GSERU(double a, double x) {
  if (x <= 0.0) {
    if (x < 0.0) {
      unit(6).list(" GSERU : X < 0", x);
      throw ProcessExit{1};
    }
    return 0.0;
  }
  // gamma(a, x) = x^a e^(-x) sum_n x^n / (a (a+1) ... (a+n))
  double sum = 1.0 / a;
  double del = sum;
  double ap = a;
  for (int n = 1; n <= max_iterations; ++n) {
    ap += 1.0;
    // Each term follows from the last by the factor x / (a + n). For a = x = 1 the terms are 1,
    // 1/2, 1/6, ..., the sum tends to e - 1, and the result is 1 - 1/e.
    del *= x / ap;
    sum += del;
    if (std::fabs(del) < std::fabs(sum) * tolerance) return sum * std::exp(a * std::log(x) - x);
  }
  stop_after(" GSERU : A too large, ITMAX too small ", a);
}

double GCFU(double a, double x) {
  // Gamma(a, x) = x^a e^(-x) (1/(x+ (1-a)/(1+ 1/(x+ (2-a)/(1+ 2/(x+ ...)))))), evaluated by the
  // recurrence of numerators and denominators, rescaled at every step.
  double gold = 0.0, g = 0.0;
  // a0 and a1 are successive denominators, b0 and b1 the numerators. For a = 1, x = 2 the first
  // step gives a1 = 6, b1 = 3 and g = 0.5, the second gives 0.5 again, and the result is e^(-2).
  double a0 = 1.0, a1 = x, b0 = 0.0, b1 = 1.0, fac = 1.0;
  for (int n = 1; n <= max_iterations; ++n) {
    const double ana = n - a;
    a0 = (a1 + a0 * ana) * fac;
    b0 = (b1 + b0 * ana) * fac;
    // a0 and b0 have just been scaled by fac, so the old a1 and b1 need the same factor here
    // before they are combined.
    const double anf = n * fac;
    a1 = x * a0 + anf * a1;
    b1 = x * b0 + anf * b1;
    // A zero denominator has no quotient; the step then leaves fac, g and gold alone and the
    // recurrence goes on.
    if (a1 != 0.0) {
      fac = 1.0 / a1;
      g = b1 * fac;
      if (std::fabs((g - gold) / g) < tolerance) return g * std::exp(a * std::log(x) - x);
      gold = g;
    }
  }
  stop_after(" GCFU : A too large, ITMAX too small ", a);
}

double GAMM(double a, double x, double gamma_a) {
  // gamma_a is used only on the continued-fraction side, where an error in it passes straight into
  // the result.
  return x < a + 1.0 ? GSERU(a, x) : gamma_a - GCFU(a, x);
}

BoysTable FNUOLD(int points, int orders, bool print_check) {
  if (orders > boys_orders) fatal("fnu: nu too large for lmx.");
  if (points > boys_points) fatal("fnu: table larger than largest allowed.");
  BoysTable table(points, orders);
  const double half_root_pi = 0.5 * std::sqrt(std::numbers::pi);

  // T > 1: order 0 from erf (the five-term rational approximation), the others by upward recursion
  // in the scaled form G_nu = T^(nu+1/2) F_nu = ((2nu-1) G_(nu-1) - T^(nu-1/2) e^(-T)) / 2.
  const double p = widened(0.3275911f);
  const double c[5] = {widened(0.254829592f), widened(-0.284496736f), widened(1.421413741f),
                       widened(-1.453152027f), widened(1.061405429f)};
  // Point 0 is left out because T would divide by zero there. For even points the last j gives T =
  // 1, where scaled and unscaled values coincide.
  for (int j = 1; j <= points / 2; ++j) {
    const double T = static_cast<double>(points - j) / j;
    const double root = std::sqrt(T);
    const double e = std::exp(-T);
    const double s = 1.0 / (1.0 + p * root);
    const double erf = 1.0 - s * (c[0] + s * (c[1] + s * (c[2] + s * (c[3] + s * c[4])))) * e;
    double G = half_root_pi * erf;
    double power = 1.0 / root;  // T^(nu - 1/2)
    table.stored(j, 0) = G;
    for (int nu = 1; nu < orders; ++nu) {
      // power starts at T^(-1/2) and is raised before use, so order 1 subtracts T^(1/2) e^(-T).
      power *= T;
      G = ((2 * nu - 1) * G - power * e) / 2.0;
      table.stored(j, nu) = G;
    }
  }
  // T <= 1: downward recursion from order orders + 9, started at e^(-T) / (2 orders + 19).
  for (int j = points / 2 + 1; j <= points; ++j) {
    // T would be 0 at j = points; a tiny positive value replaces it, and only the guard point
    // takes the closed form.
    const double T = j == points ? 1.0e-12 : static_cast<double>(points - j) / j;
    const double e = std::exp(-T);
    double F = e / (2 * orders + 19);
    // Each step multiplies the error of the starting value by 2T / (2 nu - 1). With 16 orders the
    // ten steps from order 25 to 15 shrink it by about 1e-13 at T = 1, so the orders above the
    // table are computed but not stored.
    for (int nu = orders + 9; nu > 0; --nu) {
      F = (2.0 * T * F + e) / (2 * nu - 1);
      if (nu - 1 < orders) table.stored(j, nu - 1) = F;
    }
  }
  double half_gamma = half_root_pi;
  for (int nu = 0; nu < orders; ++nu) {
    if (nu > 0) half_gamma *= nu - 0.5;
    table.stored(0, nu) = half_gamma;
    table.stored(points + 1, nu) = 1.0 / (2 * nu + 1);
  }

  // The printed index is one above the order: row 3 shows order 2, with 0.6646... and 1/5.
  if (print_check) {
    out().list(" ");
    out().list(" Fnu table check");
    for (int k = 1; k <= orders; ++k)
      out().format("(2X,I2,2(2X,E24.16))", k, table.stored(0, k - 1), table.stored(points + 1, k - 1));
    out().list(" ");
    out().list(" above should match these:");
    static constexpr const char* expected[] = {"1    0.8862269254527568E+00    0.1000000000000000E+01",
                                               "2    0.4431134627263784E+00    0.3333333333333321E+00",
                                               "3    0.6646701940895667E+00    0.1999999999999993E+00",
                                               "4    0.1661675485223917E+01    0.1428571428571423E+00",
                                               "5    0.5815864198283720E+01    0.1111111111111107E+00",
                                               "6    0.2617138889227681E+02    0.9090909090909083E-01",
                                               "7    0.1439426389075225E+03    0.7692307692307665E-01",
                                               "8    0.9356271528988982E+03    0.6666666666666643E-01",
                                               "9    0.7017203646741720E+04    0.5882352941176472E-01"};
    for (const char* line : expected) out().format("(3X,A)", line);
    out().list(" ");
  }
  return table;
}

}  // namespace torvex
