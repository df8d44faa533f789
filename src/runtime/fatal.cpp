/*
 * Ends the run after a fatal error and prints the closing report. An error stop calls GIVEUP for
 * the notice, prints its own message and calls SPLAT, which adds the banner and CPU totals and
 * goes on to exit_with_report; that one throws ProcessExit, so control does not come back to the
 * caller. The FAIL2 reporters print their message and return, and the stops that take a status are
 * built on them.
 */
#include "runtime/fatal.hpp"

#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <string>

#include "runtime/timer.hpp"

namespace torvex {

namespace {

// Codes 2 and above belong to the package's other programs; this system only ends with 1.
constexpr std::array<std::string_view, 102> exit_reasons = {
    "Normal completion",
    "No error text returned (see output file for details)",
    "This element is not supported by the selected basis set",
    "This shell type is not supported by the selected basis set",
    "This shell/element combination is not supported by the selected basis set",
    "Error reading general basis set from archive (see output file for details)",
    "Invalid basis set requested",
    "Polarization functions not supported for this element",
    "Constraint involves stationary atoms",
    "Insufficient memory available",
    "Not enough variables supplied for requested mode",
    "Symmetry lost during optimization",
    "Atoms found too close together",
    "GDIIS can only be used for minimization",
    "The Ab Initio Engine was shut down before the calculation was completed",
    "Conflicting constraints found",
    "Error reading constraints",
    "Constraint option selected but none found",
    "Insufficient memory for efficient direct SCF",
    "Parameter count conflicts between current system and Hessian from archive",
    "Archive read requested but no archive found",
    "No Hessian information found in archive",
    "SCF failed to converge",
    "Too many constraints supplied",
    "Inexplicable error occurred while computing degrees of freedom",
    "Unhandled point group encountered while computing degrees of freedom",
    "Open-shell MP2 gradients not yet implemented",
    "Spin Multiplicity inconsistent with number of electrons",
    "Number of centers exceeds maximum allowed",
    "Number of electrons incompatible with RHF procedure",
    "Specified multiplicity is impossible in this molecule",
    "Number of atoms exceeds Ab Initio limit",
    "Error trying to read atomic number",
    "Unidentified atom type encountered",
    "Error reading coordinates",
    "Option keyword parsing error (no end of line)",
    "Mandatory value missing for keyword",
    "Value for keyword must be a number",
    "Format for integer value too large",
    "Value for keyword must be an integer",
    "Error reading frozen atoms",
    "Unrecognizable keyword encountered",
    "Maximum number of SCF cycles must be greater than or equal to zero",
    "SCF convergence criterion must be greater than or equal to zero",
    "Inappropriate SCF damping factor specified",
    "Only Angstroms (UNITS=ANG) or atomic units (UNITS=AU) acceptable",
    "Number of optimization cycles must be greater than zero",
    "Optimization convergence criterion must be greater than or equal to zero",
    "Invalid guess option specified",
    "The number of the mode to be followed in a transition state optimization must be > 0",
    "Step size for optimization must be greater than zero",
    "GDIIS tolerance factor must be greater than or equal to zero",
    "Invalid print level specified",
    "Invalid MP2 window specified",
    "Invalid UMP2 window specified",
    "Invalid RMP2 window specified",
    "Invalid EXCHANGE option specified",
    "Invalid STEP option specified",
    "Invalid HESS option specified",
    "Invalid FREQ option specified",
    "Stepsize for finite-differences must be greater than or equal to zero",
    "Invalid preoptimization selection",
    "Maximum memory use must be greater than zero",
    "Invalid extra memory request",
    "Charge and spin multiplicity do not follow the title line",
    "Unable to find Cartesian input",
    "Numerical instability detected - Basis set is numerically linearly dependent",
    "Symmetry of Hessian appears to be incorrect",
    "Line search/step reduction not available with analytical MP2 gradients",
    "Energy too high - possible convergence to excited state",
    "Initial Hessian too contaminated- try NOSYMTRY",
    "Symmetry transformation error",
    "No beta MOs are present",
    "DIIS error- matrix cannot be inverted",
    "Huckel guess cannot be made with Z > 54",
    "Huckel guess only available with minimal basis",
    "Basis set not found in archive",
    "Number of atoms conflicts between current system and archive",
    "Use of SE MOs from archive not possible for this system",
    "Basis expansion not possible for this system",
    "No wavefunction found in archive",
    "No connectivity information found in molecule file",
    "Symmetry tolerance too high",
    "No orthogonal set found for orbital",
    "No inverse operation found for symmetry operation",
    "Molecule and archive have different symmetry",
    "Number of shells exceeds maximium allowed",
    "Number of gaussians exceeds maximium allowed",
    "Number of basis functions exceeds maximium allowed",
    "Could not load the AM1 Parameters",
    "Number of atoms exceeds semi-empirical limit",
    "Archive entry incompatible with current system",
    "MOs cannot be expanded to STO-3G basis for this molecule",
    "Matrix diagonalization failure",
    "Molecule contains an unparamaterized element",
    "Unknown solvation model requested",
    "AM1-SM2 solvent model not presently supported for open shell molecules",
    "Selected parameter set cannot handle this molecule",
    "cannot perform closed-shell calculations on this molecule",
    "Geometry optimization has run out of cycles",
    "",
    "Unable to use wavefunction from archive due to missing basis set term. Use GUESS=CORE",
};

// Text that is empty or all blanks gives an empty view. The result points into the caller's
// characters, so it must not outlive them.
std::string_view trimmed(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

constexpr std::string_view hyphen_line = " ------------------------------------------------------------";

// Whole seconds of user and of kernel time, each truncated, added.
std::int64_t whole_cpu_seconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  // With 1.9 s of user and 1.8 s of kernel time this gives 1 + 1 = 2, not 3.
  return static_cast<std::int64_t>(usage.ru_utime.tv_sec) + static_cast<std::int64_t>(usage.ru_stime.tv_sec);
}

}  // namespace

// The range is tested before the cast to an unsigned index, so a negative code cannot become a
// huge one. An empty result can also mean a code whose entry is blank.
std::string_view exit_reason(int code) {
  if (code < 0 || code >= static_cast<int>(exit_reasons.size())) return {};
  return exit_reasons[static_cast<std::size_t>(code)];
}

// Splits the seconds by division: 90187 gives 90187 / 3600 = 25 hours, 90187 / 60 % 60 = 3 minutes
// and 90187 % 60 = 7 seconds, printed as 025:03:07.
std::string elapsed_time_line(std::string_view label, std::int64_t seconds) {
  // Negative input would leave negative remainders and stray minus signs between the colons.
  if (seconds < 0) seconds = 0;
  char text[64];
  const int length =
      std::snprintf(text, sizeof text, "%03lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                    static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  // snprintf returns a negative length on an encoding error, and `text` is then not used.
  if (length < 0) return std::string(label);
  return std::string(label) + text;
}

// Returns, so that the caller can print what went wrong under the notice before it calls SPLAT, as
// RDHESSIN does with the two dimensions. The log gets one line that points to the output.
void GIVEUP() {
  out().list(" ");
  out().list(" ");
  out().list(" ERROR: fatal error -- debug information follows");
  out().list(" ");
  job_log().list(" ERROR: fatal error -- see standard output");
}

// The throw fixes the order of the steps: exit_with_report does not return, so anything that must
// be printed belongs before it.
void SPLAT() {
  // The group 7(A/) takes the seven texts one to a line; another line of text needs a higher
  // repeat count.
  out().format("(//7(A/)/)", hyphen_line, "  Torvex cannot recover from this error and will now abort.",
               "  For technical support please contact:", "     the support notes in the README file",
               "     that came with this Torvex installation, which say",
               "     what to send with a report of this error.", hyphen_line);
  SPLATIME();
  exit_with_report(1);
}

// Prints the totals kept by timing_totals(), a separate source from the CPU time in the exit
// report, which getrusage supplies for this process.
void SPLATIME() {
  const TimePair& totals = timing_totals();
  out().format("(1X,A,F12.3,3X,A,F12.3,/)", "Total cpu seconds     user:", totals.user,
               "user+sys:", totals.user_sys);
  out().list(" ");
}

// The lines go through write_line to unit 6, even when the restored job state has moved the
// printed output to another unit.
void exit_with_report(int code) {
  const std::string_view reason = exit_reason(code);
  // The bounds repeat the size of the reason table, 102 entries, and must follow it if it changes.
  // Code 150 prints no reason line, though the times still appear.
  if (code >= 0 && code <= 101) {
    write_line(" ");
    write_line(std::string(" Reason for exit: ") + std::string(reason));
  }
  write_line(" ");
  write_line(elapsed_time_line(" Wall Time: ", wall_seconds_since_process_start()));
  write_line(elapsed_time_line(" CPU Time:  ", whole_cpu_seconds()));
  write_line(" ");
  // Throwing instead of calling exit lets the stack unwind, so destructors run on the way to the
  // process entry. A handler in between that catches everything must rethrow, or the run goes on
  // after its exit report.
  throw ProcessExit{code};
}

void DIE(std::string_view message) {
  GIVEUP();
  out().format("(1X,A)", message);
  SPLAT();
}

// Without a status argument these stops leave only the GIVEUP line on the log; the forms with a 2
// also name the file or unit there.
void OPERROR(std::string_view file, std::string_view routine) {
  GIVEUP();
  out().format("(1X,A,A,A,A)", "Error opening file ", trimmed(file), " in subr ", trimmed(routine));
  SPLAT();
}

void RDERROR(int unit_number, std::string_view routine) {
  GIVEUP();
  out().format("(1X,A,I3,A,A)", "Error reading from unit", unit_number, " in subr ", trimmed(routine));
  SPLAT();
}

void WRERROR(int unit_number, std::string_view routine) {
  GIVEUP();
  out().format("(1X,A,I3,A,A)", "Error writing to unit", unit_number, " in subr ", trimmed(routine));
  SPLAT();
}

namespace {

// Used for the output only, where the status gets a line of its own; on the log it stands in
// parentheses at the end of the message.
void runtime_code_line(int iostat) {
  out().format("(1X,A,I6,A)", "[ runtime error code ", iostat, " ]");
}

// Two texts are passed because reads and writes differ by a trailing blank: with I3, unit 36
// follows the word "unit" after one blank on the output and after two on the log.
void unit_failure(std::string_view output_text, std::string_view log_text, int unit_number,
                  std::string_view routine, int iostat) {
  out().format("(1X,A,I3,A,A)", output_text, unit_number, " in subr ", trimmed(routine));
  runtime_code_line(iostat);
  job_log().format("(1X,A,I3,A,A,A,I3,A)", log_text, unit_number, " in subr ", trimmed(routine), " (", iostat,
                   ")");
}

}  // namespace

// Opening reports a file name instead of a unit number, so this does not go through unit_failure.
void OPFAIL2(std::string_view file, std::string_view routine, int iostat) {
  out().format("(1X,A,A,A,A)", "Error opening file ", trimmed(file), " in subr ", trimmed(routine));
  runtime_code_line(iostat);
  job_log().format("(1X,A,A,A,A,A,I3,A)", "Error opening file ", trimmed(file), " in subr ", trimmed(routine),
                   " (", iostat, ")");
}

void CLFAIL2(int unit_number, std::string_view routine, int iostat) {
  unit_failure("Error closing unit ", "Error closing unit ", unit_number, routine, iostat);
}

void RDFAIL2(int unit_number, std::string_view routine, int iostat) {
  unit_failure("Error reading from unit", "Error reading from unit ", unit_number, routine, iostat);
}

void WRFAIL2(int unit_number, std::string_view routine, int iostat) {
  unit_failure("Error writing to unit", "Error writing to unit ", unit_number, routine, iostat);
}

void OPERROR2(std::string_view file, std::string_view routine, int iostat) {
  GIVEUP();
  OPFAIL2(file, routine, iostat);
  SPLAT();
}

void CLERROR2(int unit_number, std::string_view routine, int iostat) {
  GIVEUP();
  CLFAIL2(unit_number, routine, iostat);
  SPLAT();
}

// RDHESSIN stops through here both for a failed read and for a record that is too short, for which
// it passes 5004.
void RDERROR2(int unit_number, std::string_view routine, int iostat) {
  GIVEUP();
  RDFAIL2(unit_number, routine, iostat);
  SPLAT();
}

void WRERROR2(int unit_number, std::string_view routine, int iostat) {
  GIVEUP();
  WRFAIL2(unit_number, routine, iostat);
  SPLAT();
}

}  // namespace torvex
