#pragma once

#include <span>
#include <string_view>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Products and sums of the nbf-row matrices kept in the strip store under their labels. Routines
// that work strip by strip hold one strip of the stored operand and one of the result (buffers of
// nbf x strip width reals), so that no stored matrix is ever held whole.

/// The label the triple products use as scratch; every call overwrites it.
inline constexpr int product_scratch_label = 9;

/// stored[lb] += alpha stored[la] (nbf x nbf).
void ZAXPYNXN(JobState& job, double alpha, int la, int lb);
/// stored[lb] = stored[la], nbf x ncol.
void COPYNXN(JobState& job, int la, int lb, int ncol);
/// B += sum_k coef[k] stored[l0 + 1 + k] (nbf x nbf each, W scratch); nothing is stored.
void MADDNXN(const JobState& job, int l0, std::span<const double> coef, MatrixView B, MatrixView W);
/// stored[lb] = op(A) stored[la], strip by strip (la = lb allowed); op(A) = A for mode "n", A^T for
/// "t" (A is transposed and transposed back, so it leaves as it came). Any other mode is fatal.
void OOCNXN(JobState& job, std::string_view mode, MatrixView A, int la, int lb, std::span<double> W,
            std::span<double> R);
/// With B = stored[lb]: P = stored[lx] A B when lx >= 0, or P = B^T A^T B when lx < 0. P goes
/// under lout when lout >= 0, else into A (and stays under the scratch label as well).
void ABANXN(JobState& job, MatrixView A, int lout, int lb, int lx, std::span<double> W, std::span<double> R);
/// stored[la] = B^T stored[la]^T B with B = stored[lb].
void ZABANXN(JobState& job, int la, int lb);

}  // namespace torvex
