/*
 * Forms the Coulomb and exchange gradients of two densities from derivative sums kept per integral
 * class. The exact and the correction route both collect unweighted class parts in a single pass
 * with b as both request matrices, weight them once, and add them in weighted_class_sums. They
 * differ in where the weights go in: combined_gradient weights its own copy, while
 * analytic_correction_parts returns parts that are weighted already.
 */
#include "two_electron/driver/analytic_gradient.hpp"

#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/tables/corrected_quartets.hpp"

namespace torvex {

namespace {

/// The J parts of each class times 4, the K parts times -2.
void weight_class_parts(GradientParts& parts) {
  for (int integral_class = 0; integral_class < 3; ++integral_class)
    for (const bool exchange : {false, true})
      for (double& v : parts[GradientParts::class_part(integral_class, exchange)].values)
        v *= exchange ? -2.0 : 4.0;
}

}  // namespace

TwoElectronGradient combined_gradient(const GradientParts& parts) {
  // Weighting works in place, so a copy keeps the caller's parts unweighted.
  GradientParts weighted = parts;
  weight_class_parts(weighted);
  return weighted_class_sums(weighted);
}

TwoElectronGradient exact_two_electron_gradient(const JobState& job, ConstMatrixView a, ConstMatrixView b) {
  // One pass in both orders: every derivative integral is built once for the two role orders.
  GradientParts parts;
  exact_gradient_parts(job, {.reference = a, .coulomb = b, .exchange = b, .both_orders = true}, parts);
  return combined_gradient(parts);
}

GradientParts analytic_correction_parts(const JobState& job, const JkLevels& levels, ConstMatrixView a,
                                        ConstMatrixView b) {
  GradientParts parts;
  // With nothing to correct, the parts go back as constructed and no walk is made.
  if (!CorrectedQuartets(levels).any()) return parts;
  // One walk in both orders: each corrected quartet's geometry is formed once for the two roles.
  correction_gradient_parts(job, levels, {.reference = a, .coulomb = b, .exchange = b, .both_orders = true},
                            parts);
  // These parts must go on to weighted_class_sums, not combined_gradient, which would turn 4 into
  // 16 and -2 into 4.
  for (int integral_class = 0; integral_class < 3; ++integral_class)
    for (const bool exchange : {false, true})
      for (double& v : parts[GradientParts::class_part(integral_class, exchange)].values)
        v *= exchange ? -2.0 : 4.0;
  return parts;
}

TwoElectronGradient weighted_class_sums(const GradientParts& weighted) {
  TwoElectronGradient g;
  for (int integral_class = 0; integral_class < 3; ++integral_class) {
    const Gradient& coulomb = weighted[GradientParts::class_part(integral_class, false)];
    const Gradient& exchange = weighted[GradientParts::class_part(integral_class, true)];
    // Plain addition suffices, as the exchange parts carry their sign. One index serves both sums,
    // so all the value arrays must have equal length.
    for (std::size_t e = 0; e < g.coulomb.values.size(); ++e) {
      g.coulomb.values[e] += coulomb.values[e];
      g.exchange.values[e] += exchange.values[e];
    }
  }
  return g;
}

TwoElectronGradient analytic_correction_gradient(const JobState& job, const JkLevels& levels,
                                                 ConstMatrixView a, ConstMatrixView b) {
  return weighted_class_sums(analytic_correction_parts(job, levels, a, b));
}

}  // namespace torvex
