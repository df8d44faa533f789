#pragma once

// What the derivative builders of the one-atom-pair and exchange classes are handed in a gradient
// pass: the derivative assembly of the pair types and the gradient contraction of their batches.

#include "two_electron/classes/exchange_classes.hpp"
#include "two_electron/classes/one_centre_pair_classes.hpp"
#include "two_electron/gradient/derivative_assembly.hpp"

namespace torvex {

/// DASSEM for a pair on one atom, and for a pair on two atoms (shell 0 its first atom, 1 its second).
OneAtomPairAssembly one_atom_pair_assembly(const ComponentNorms& norms);
TwoAtomPairAssembly two_atom_pair_assembly(const ComponentNorms& norms);

/// GRAABB for the batches of MKDAABB, and GRABAB for those of MKDABAB, adding into `parts`.
DerivativeIntegralConsumer aabb_gradient(const JkBuildContext& context, GradientParts& parts);
CentreDerivativeConsumer abab_gradient(const JkBuildContext& context, GradientParts& parts);

}  // namespace torvex
