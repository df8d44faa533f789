#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "state/job_state.hpp"

namespace torvex {

// The electronic-structure method as an integer code:
//   0          Hartree-Fock: closed shell, open shell (`open` > 0) or generalised valence bond (`gvb` > 0);
//   -1 .. -5   a named functional: Customized Functional, G92/BHandH, G92/BHandHLYP,
//              G92/Becke3P86, G92/Becke3LYP;
//   positive   decimal digits, from the units up: local exchange, gradient-corrected exchange,
//              local correlation, gradient-corrected correlation, hybrid scheme (0 = none).
// Codes outside these tables name nothing: their entry is blank.

/// The short method keyword (RHF, ROHF, RGVB, ROGVB, SVWN, BP, BLYP, B3LYP, B3P86, B3GGA2, DFT or
/// the named functional), blank-padded or cut to `width` characters.
std::string SCFMETH(std::size_t width, int code, int gvb, int open);
/// "T:" and the keyword of SCFMETH, where closed- or open-shell Hartree-Fock with `lmp2` > 0 ends
/// in "LMP2" (T:RLMP2, T:ROLMP2); `lmp2type` changes nothing. Padded or cut to `width`.
std::string SPARMETH(std::size_t width, int code, int gvb, int open, int lmp2, int lmp2type);
/// The long description in `width` characters, blank-padded: HF, ROHF, GVB, the named functional, or
/// [RO]DFT=[hybrid/][HF+]ingredient+ingredient... with the common name in parentheses for B3LYP,
/// B3P86, B3GGA-II and BLYP. A description longer than `width` is fatal (" Error in addstrg ").
std::string DFTNAM(std::size_t width, int code, int gvb, int open);

/// Appends `text` without its trailing blanks after the last non-blank of `buffer` (a one-character
/// text is appended even when it is a blank; an empty one appends nothing). Fatal
/// (" Error in addstrg " and the end position) when it does not fit.
void ADDSTRG(std::span<char> buffer, std::string_view text);
/// Writes `text` without its trailing blanks into `buffer` from position `position` + 1 (1-based)
/// on, over what is there; one character is written even when it is a blank. Fatal
/// (" Error in chgstrg " and the position, or the end position) when `position` <= 0 or the text
/// does not fit.
void CHGSTRG(int position, std::span<char> buffer, std::string_view text);

/// 1 when the basis is augmented with diffuse functions, seen as a "+" in the job's basis-set
/// name or in the basis name of an atom whose atom flag (atom_table column 1) is set; 0 when not,
/// and always 0 when int_options(386) is non-zero.
int FINDPLUS(const JobState& job);

}  // namespace torvex
