#pragma once

#include <functional>

#include "gradient/gradient_array.hpp"
#include "lmp2/dense.hpp"
#include "state/job_state.hpp"
#include "two_electron/tables/coulomb_exchange.hpp"
#include "two_electron/tables/gradient_parts.hpp"
#include "two_electron/tables/two_electron_gradient.hpp"

namespace torvex {

/// The J/K build the LMP2 algebra runs on: the pseudospectral build, the analytic one, or a plain
/// one in the tests. J and K (CoulombExchange) come back as its result; the package's build also
/// writes the job words and strips that its program's step writes (cut-off set, labels 5 and 7).
using JkBuilder = std::function<CoulombExchange(JobState& job, ConstMatrixView density)>;

/// The builds of the two-electron gradient: a grid part (the pseudospectral passes) and an
/// analytic part (the near-field corrections, or in fully analytic mode the whole). Either may be
/// missing; DER1BLMP2G decides which run.
using TwoElectronGradientPart =
    std::function<TwoElectronGradient(JobState& job, ConstMatrixView a, ConstMatrixView b)>;
/// The analytic part by integral class: parts 1..6 of GradientParts (aabb, aabc, abab; J then K),
/// each with its weight (4 J, -2 K) in it. Where a builder has it, it stands for `analytic`.
using TwoElectronClassParts =
    std::function<GradientParts(JobState& job, ConstMatrixView a, ConstMatrixView b)>;
struct TwoElectronGradientBuilder {
  TwoElectronGradientPart grid{};
  TwoElectronGradientPart analytic{};
  TwoElectronClassParts analytic_classes{};
};

/// What the LMP2 programs build their Coulomb and exchange terms with.
struct Lmp2Builders {
  JkBuilder jk;
  TwoElectronGradientBuilder two_electron;
};

/// Builds J and K of D and leaves them under labels 1001 and 1002, as every later reader of the
/// two labels expects.
CoulombExchange build_jk(JobState& job, const JkBuilder& builder, ConstMatrixView density);

/// TWOJMK1: G = 2J - K of J and K (nbf x nbf).
lmp2::Matrix TWOJMK1(const lmp2::Matrix& coulomb, lmp2::Matrix exchange);
/// G = 2J - K.
lmp2::Matrix two_j_minus_k(const CoulombExchange& jk);
/// G = 2J - K from labels 1001 and 1002.
lmp2::Matrix ZTWOJMK(const JobState& job);

}  // namespace torvex
