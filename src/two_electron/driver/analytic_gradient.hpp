#pragma once

// The analytic two-electron gradient of a pair of fixed densities, as the LMP2 gradient asks for
// it: with E(A, B) = sum A(a, b) B(c, d) [2 (ab|cd) - (ac|bd)],
//   coulomb  = d/dR sum A(a, b) B(c, d) 2 (ab|cd),
//   exchange = d/dR of -sum A(a, b) B(c, d) (ac|bd),
// hartree/bohr over every centre of the four functions. Each is the sum of the derivative terms with
// A and B in either role (the exact gradient in one pass that takes both orders, the corrections in
// two passes): 4 and -2 times the sums of the class parts they add.

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"
#include "two_electron/tables/gradient_parts.hpp"
#include "two_electron/tables/jk_requests.hpp"
#include "two_electron/tables/two_electron_gradient.hpp"

namespace torvex {

/// Every class built (FULLY in derivative mode). A and B symmetric nbf x nbf in the job's component
/// order; shells to d.
TwoElectronGradient exact_two_electron_gradient(const JobState& job, ConstMatrixView a, ConstMatrixView b);

/// The same over the quartets that the levels correct (PARTLY in derivative mode): zero when
/// jcor = kcor = 0.
TwoElectronGradient analytic_correction_gradient(const JobState& job, const JkLevels& levels,
                                                 ConstMatrixView a, ConstMatrixView b);
/// Its class parts 1..6 (aabb, aabc, abab; J then K of each) over both role orders, each with its
/// weight in it: 4 for J, -2 for K.
GradientParts analytic_correction_parts(const JobState& job, const JkLevels& levels, ConstMatrixView a,
                                        ConstMatrixView b);
/// The Coulomb and exchange gradient of weighted class parts: parts 1 + 3 + 5 and 2 + 4 + 6.
TwoElectronGradient weighted_class_sums(const GradientParts& weighted);

/// The Coulomb and exchange gradient of the class parts of both role orders: 4 and -2 times the
/// sums of parts 1, 3, 5 and 2, 4, 6.
TwoElectronGradient combined_gradient(const GradientParts& parts);

}  // namespace torvex
