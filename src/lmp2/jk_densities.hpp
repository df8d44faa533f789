#pragma once

#include "lmp2/dense.hpp"
#include "lmp2/jk_builder.hpp"
#include "lmp2/pair_file.hpp"

namespace torvex {

// The LMP2 densities that need a J/K build of a density made of the LMP2 data. Each build leaves
// J and K of its density under labels 1001 and 1002.

/// Label 50 := Y = H^T (2J[P] - K[P]) H_o of the pair density P.
void YMIFRBD123(JobState& job, const JkBuilder& jk, const PairTables& tables, const PairAmplitudes& pairs);
/// sym(D_v (2J[D_z] - K[D_z]) D_v^T), D_z = sym(C Z C_o^T), D_v = C_o C_o^T.
lmp2::Matrix ZWDEN6FRZ(JobState& job, const JkBuilder& jk);
/// Label 51 := sym(W_0 + W_F - W_3 + W_Y - sym(C (Z eps) C_o^T) - ZWDEN6FRZ + W_55), with W_0 the
/// label's own contents and W_55 label 55: run twice, it adds its terms twice.
void TOTWDENFORS(JobState& job, const JkBuilder& jk, const PairTables& tables, const PairAmplitudes& pairs);

}  // namespace torvex
