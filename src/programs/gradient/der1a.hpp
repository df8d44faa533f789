#pragma once

#include "state/job_state.hpp"

namespace torvex {

/// The one-electron part of the energy gradient, d/dR [E_nn + E_nq + tr P h - tr W S] at fixed
/// total density P and energy-weighted density W, into the first gradient of gradient_saved
/// (zeroed first; hartree/bohr, printed as forces). Runs inside the program frame.
void DER1A(JobState& job);

}  // namespace torvex
