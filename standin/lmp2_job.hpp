#pragma once

#include <string>

namespace torvex::standin {

/// The pair amplitudes the stand-in writes: canonical MP2 carried to the localised pairs, or zero.
enum class Lmp2Amplitudes { mp2, zero };

/// The largest basis for which the stand-in forms the MP2 amplitudes (it holds the whole
/// integral list as a dense four-index array).
inline constexpr int largest_mp2_basis = 64;

/// `torvex-job lmp2 DIR [--amplitudes mp2|zero]`: after `orbitals`, writes what the package's
/// LMP2 energy program leaves for full pair domains (every projected function in every domain,
/// no core offset, every occupied orbital correlated): labels 1003 (canonical orbitals), 6
/// (localised occupied orbitals first), 10 (Pv), 11 (S~), 12 (F~), 4 (the Fock matrix), 30 and 51,
/// the pair file (unit 93) and the LMP2 tables of the job state. Prints E2. Returns the status.
/// A basis larger than a pair domain holds (248 functions; zero amplitudes only) gets local
/// domains instead: each orbital the atoms that carry 20 % or more of its Mulliken charge.
int write_lmp2_inputs(const std::string& dir, Lmp2Amplitudes amplitudes);

/// `torvex-job lmp2 DIR --finish`: after lmp2gdb, adds the derivative of E_K by the integrals, at
/// fixed amplitudes and coefficients (five-point differences of the exact integrals, step 2e-3
/// bohr: about 1e-10 hartree/bohr), to the first gradient of gradient_saved and prints the total
/// MP2 gradient. Returns the status.
int finish_lmp2_gradient(const std::string& dir);

}  // namespace torvex::standin
