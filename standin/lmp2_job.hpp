#pragma once

#include <string>

namespace torvex::standin {

/// The pair amplitudes the stand-in writes: canonical MP2 carried to the localised pairs, or zero.
enum class Lmp2Amplitudes { mp2, zero };

/// `torvex-job lmp2 DIR [--amplitudes mp2|zero]`: after `orbitals`, writes what the package's
/// LMP2 energy program leaves for full pair domains (every projected function in every domain,
/// no core offset, every occupied orbital correlated): labels 1003 (canonical orbitals), 6
/// (localised occupied orbitals first), 10 (Pv), 11 (S~), 12 (F~), 4 (the Fock matrix), 30 and 51,
/// the pair file (unit 93) and the LMP2 tables of the job state. Prints E2. Returns the status.
/// The MP2 amplitudes come from integrals transformed directly, in under 2 GB, up to the
/// programs' limits (248 functions, 150 occupied orbitals); progress lines go to stderr. A basis
/// larger than a pair domain holds takes zero amplitudes only, with local domains: each orbital
/// the atoms that carry 20 % or more of its Mulliken charge.
int write_lmp2_inputs(const std::string& dir, Lmp2Amplitudes amplitudes);

/// `torvex-job lmp2 DIR --finish`: after lmp2gdb, adds the derivative of E_K by the integrals, at
/// fixed amplitudes and coefficients (the analytic derivative integrals contracted with the
/// back-transformed amplitudes, one shell of the first index at a time: about N^5), to the first
/// gradient of gradient_saved; prints the total MP2 gradient, then the MP2 total energy (the
/// saved Hartree-Fock energy plus E2 = E_K / 2) and E2. Progress lines go to stderr. Returns the
/// status.
int finish_lmp2_gradient(const std::string& dir);

}  // namespace torvex::standin
