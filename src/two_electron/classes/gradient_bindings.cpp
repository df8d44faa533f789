/*
 * Closures that plug the derivative assembly and the gradient contraction into the batch builders.
 * MKDAABB calls the assembly only for bra types above 0, then passes the finished batch to the
 * consumer.
 */
#include "two_electron/classes/gradient_bindings.hpp"

namespace torvex {
namespace {

// In a batch from MKDAABB, `shape` counts undifferentiated integrals, so `integrals` is three
// times as long.
DerivativeBatch derivative_batch(const IntegralBatch& b, DerivativeLayout layout) {
  return DerivativeBatch{b.shape, b.bra_type, b.ket_type, layout, b.integrals, b.first, b.same_quartets};
}

}  // namespace

OneAtomPairAssembly one_atom_pair_assembly(const ComponentNorms& norms) {
  // `norms` is captured by copy, unlike the context and parts below.
  return [norms](ConstMatrixView blocks, MatrixView derivatives, int pair_type) {
    DASSEM(blocks, derivatives, pair_type, PairDerivative::one_atom(), norms);
  };
}

TwoAtomPairAssembly two_atom_pair_assembly(const ComponentNorms& norms) {
  return [norms](ConstMatrixView blocks, MatrixView derivatives, int pair_type, int shell) {
    DASSEM(blocks, derivatives, pair_type,
           shell == 0 ? PairDerivative::first_atom() : PairDerivative::second_atom(), norms);
  };
}

DerivativeIntegralConsumer aabb_gradient(const JkBuildContext& context, GradientParts& parts) {
  // Both captures are references: `context` and `parts` must outlive the returned consumer.
  return [&context, &parts](const IntegralBatch& b) {
    GRAABB(derivative_batch(b, DerivativeLayout::bra), context, parts);
  };
}

CentreDerivativeConsumer abab_gradient(const JkBuildContext& context, GradientParts& parts) {
  return [&context, &parts](const IntegralBatch& b, QuartetShell centre) {
    // Any centre other than i or j selects the ket layout.
    const bool bra = centre == QuartetShell::i || centre == QuartetShell::j;
    GRABAB(derivative_batch(b, bra ? DerivativeLayout::bra : DerivativeLayout::ket), centre, context, parts);
  };
}

}  // namespace torvex
