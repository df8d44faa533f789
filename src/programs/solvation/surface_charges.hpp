#pragma once

#include <string_view>
#include <vector>

#include "state/job_state.hpp"

namespace torvex {

// The readers of the outside Poisson-Boltzmann solvers' files. Both read on unit 70, which they
// open and close again; each file must already exist (the solver leaves it in the working
// folder), and a missing one is an open error, never an empty list of charges.

inline constexpr int solver_file_unit = 70;

/// One surface charge as the solver writes it: position in angstrom, charge as written.
struct SurfaceCharge {
  double x = 0, y = 0, z = 0;
  double q = 0;
};

/// The layouts of `delphcrg`: `delphcrg_format` 4 or more is the fixed-column one (two header
/// lines, x, y, z in columns 31-54 as F8.3 and q in 55-67 as F13.5), 3 or less the free-format one
/// (an ignored integer, then x, y, z, q, list-directed, with no header).
enum class DelphcrgLayout { fixed_columns, free_format };
DelphcrgLayout delphcrg_layout(int delphcrg_format);

/// The charge records of `delphcrg` on the open unit, to the end of the file; more than 20000 is
/// fatal (" too many point charges: maximum is ", 20000). A record that cannot be read ends the
/// run through the record-file layer's own report.
std::vector<SurfaceCharge> read_delphcrg_charges(int unit_number, DelphcrgLayout layout);

/// The charge records of `zwq.spc` after its three header lines, up to the end of the file or the
/// first record that cannot be read; more than 20000 is fatal (" too many surface charges: maximum
/// is ", 20000). An unreadable first header line is fatal (" Error while reading zwq.spc file",
/// " probable failure of zwq program").
std::vector<SurfaceCharge> read_zwq_charges(int unit_number);

/// The reaction-field and cavity energies of `zwq.log` (kT at 298 K, as written): line 3, and with
/// the cavity term line 6, each one character and F11.5. Any line that cannot be read is fatal
/// (" Error while reading zwq.log file").
struct ZwqEnergies {
  double poisson = 0;
  double cavity = 0;
};
ZwqEnergies read_zwq_energies(int unit_number, bool with_cavity);

/// Replaces the job's point charges: positions divided by `angstrom_per_bohr` (angstrom to bohr),
/// charges divided by `charge_divisor`. Prints the two report lines first, with the count and
/// the sum of the charges as read: "  number of surface charges from <solver> " (I7) and
/// "  sum of surface charges " (F12.5).
void store_surface_charges(JobState& job, std::string_view solver, const std::vector<SurfaceCharge>& charges,
                           double charge_divisor);

/// DELPS: the surface charges of `delphcrg` into `point_charges`. The free-format layout holds
/// charges that are divided by 561.0 x `delphcrg_charge_scale`.
void DELPS(JobState& job);

/// ZWQPS: the surface charges of `zwq.spc` into `point_charges` (used as read), and the energies
/// of `zwq.log` into `poisson_energy` and `cavity_energy` (0 without the cavity term), in hartree
/// (kT at 298 K times 298 `boltzmann_constant`).
void ZWQPS(JobState& job);

}  // namespace torvex
