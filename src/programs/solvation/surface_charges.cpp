/*
 * Brings the results of an outside Poisson-Boltzmann solver into the job. DELPS and ZWQPS drive
 * the work: each opens a file on unit 70, reads all its charges into a vector, closes the unit and
 * hands the vector to store_surface_charges. ZWQPS then opens a second file on the same unit for
 * the energies, so the first must be closed by then. The job's point charges change only after the
 * whole charge file has been read.
 */
#include "programs/solvation/surface_charges.hpp"

#include <cstdint>
#include <string>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

// Opens an existing solver file on unit 70 as formatted text; a missing file is an open error.
void open_solver_file(std::string_view file, std::string_view routine) {
  const IoStatus opened =
      try_open_unit(solver_file_unit, {.file = std::string(file), .status = FileStatus::old});
  if (!opened.ok()) OPERROR(file, routine);
}

// A statement without an error branch: a failure ends the run through the layer's report.
void or_layer_failure(int unit_number, const IoStatus& status) {
  // The end of the file gets its own wording; other failures pass on the cause that the status
  // carries.
  if (!status.ok()) {
    const std::string file = unit(unit_number).file();
    record_file_failure(unit_number, file, status.end_of_file() ? "end of file" : status.cause);
  }
}

// Call it before adding a record, with the number already stored. With a limit of 20000, 19999
// stored charges leave room for one more, while a record read after 20000 ends the run.
void check_room(std::size_t stored, const char* message) {
  if (stored >= static_cast<std::size_t>(max_point_charges)) fatal(message, max_point_charges);
}

[[noreturn]] void zwq_log_error() {
  fatal(" Error while reading zwq.log file");
}

}  // namespace

DelphcrgLayout delphcrg_layout(int delphcrg_format) {
  return delphcrg_format >= 4 ? DelphcrgLayout::fixed_columns : DelphcrgLayout::free_format;
}

std::vector<SurfaceCharge> read_delphcrg_charges(int unit_number, DelphcrgLayout layout) {
  Unit& file = unit(unit_number);
  std::vector<SurfaceCharge> charges;
  if (layout == DelphcrgLayout::fixed_columns) {
    std::string header;
    // Both reads go into the same string, since the header lines only have to be passed over.
    for (int line = 0; line < 2; ++line) file.read("(A80)", header);
  }
  for (;;) {
    SurfaceCharge c;
    IoStatus status;
    if (layout == DelphcrgLayout::fixed_columns) {
      // Columns 1-30 hold the atom and residue names, which nothing here needs.
      status = file.try_read("(BN,T31,3F8.3,F13.5)", c.x, c.y, c.z, c.q);
    } else {
      // The leading integer has to be read, or list-directed input would take it for x and shift
      // the other values by one.
      std::int32_t ignored = 0;
      status = file.try_read_list(ignored, c.x, c.y, c.z, c.q);
    }
    // The end of the file is the normal way out, so it is tested before or_layer_failure, which
    // would end the run on it.
    if (status.end_of_file()) break;
    or_layer_failure(unit_number, status);
    check_room(charges.size(), " too many point charges: maximum is ");
    charges.push_back(c);
  }
  return charges;
}

std::vector<SurfaceCharge> read_zwq_charges(int unit_number) {
  Unit& file = unit(unit_number);
  std::string header;
  if (!file.try_read_line(header).ok()) {
    GIVEUP();
    out().list(" Error while reading zwq.spc file");
    out().list(" probable failure of zwq program");
    SPLAT();
  }
  // Only a bad first line gets the message above; a file that breaks off in its second or third
  // line ends through the layer's report.
  for (int line = 0; line < 2; ++line) or_layer_failure(unit_number, file.try_read_line(header));

  std::vector<SurfaceCharge> charges;
  for (;;) {
    SurfaceCharge c;
    if (!file.try_read_list(c.x, c.y, c.z, c.q).ok()) break;  // the end, or the first bad record
    check_room(charges.size(), " too many surface charges: maximum is ");
    charges.push_back(c);
  }
  return charges;
}

ZwqEnergies read_zwq_energies(int unit_number, bool with_cavity) {
  Unit& file = unit(unit_number);
  std::string line;
  const auto skip = [&](int lines) {
    for (int k = 0; k < lines; ++k)
      if (!file.try_read_line(line).ok()) zwq_log_error();
  };
  const auto energy = [&] {
    std::string mark;
    double value = 0;
    // The one-character mark is read only to move past column 1; the energy stands in the 11
    // columns after it.
    if (!file.try_read("(BN,A1,F11.5)", mark, value).ok()) zwq_log_error();
    return value;
  };
  ZwqEnergies e;
  skip(2);
  e.poisson = energy();
  if (with_cavity) {
    skip(2);
    e.cavity = energy();
  }
  return e;
}

void store_surface_charges(JobState& job, std::string_view solver, const std::vector<SurfaceCharge>& charges,
                           double charge_divisor) {
  // Summed before the divisor is applied, so the printed sum is in the file's own scale, not in
  // that of the stored charges.
  double sum = 0;
  for (const SurfaceCharge& c : charges) sum += c.q;
  const std::string count_text = " number of surface charges from " + std::string(solver) + " ";
  out().format("(2X,A,I7)", count_text, static_cast<int>(charges.size()));
  out().format("(2X,A,F12.5)", " sum of surface charges ", sum);

  PointCharges& stored = job.point_charges;
  const double bohr = job.solvation_state.angstrom_per_bohr;
  // Only the first `count` entries belong to this set; entries beyond it keep what an earlier,
  // longer set left there.
  stored.count = static_cast<std::int32_t>(charges.size());
  for (std::size_t k = 1; k <= charges.size(); ++k) {
    const SurfaceCharge& c = charges[k - 1];
    // The table is 1-based and holds all x, then all y, then all z, spaced by the maximum and not
    // by the count. With a maximum of 20000, charge 3 has its coordinates in elements 3, 20003 and
    // 40003.
    stored.xyz(k) = c.x / bohr;
    stored.xyz(k + max_point_charges) = c.y / bohr;
    stored.xyz(k + 2 * to_size(max_point_charges)) = c.z / bohr;
    stored.charge(k) = c.q / charge_divisor;
  }
}

void DELPS(JobState& job) {
  open_solver_file("delphcrg", "delps");
  const DelphcrgLayout layout = delphcrg_layout(job.ecp_switches.delphcrg_format);
  const std::vector<SurfaceCharge> charges = read_delphcrg_charges(solver_file_unit, layout);
  close_unit(solver_file_unit);
  // The free-format file holds the charges in the solver's own scale.
  const double divisor =
      layout == DelphcrgLayout::free_format ? 561.0 * job.solvation_state.delphcrg_charge_scale : 1.0;
  store_surface_charges(job, "DelPhi", charges, divisor);
}

void ZWQPS(JobState& job) {
  const double kt = 298.0 * job.solvation_state.boltzmann_constant;  // hartree per kT at 298 K
  open_solver_file("zwq.spc", "zwqps");
  const std::vector<SurfaceCharge> charges = read_zwq_charges(solver_file_unit);
  close_unit(solver_file_unit);
  store_surface_charges(job, "ZWQ", charges, 1.0);

  open_solver_file("zwq.log", "zwqps");
  out().list("  ");
  const ZwqEnergies e = read_zwq_energies(solver_file_unit, job.solvation_state.cavity_flag != 0);
  close_unit(solver_file_unit);
  // The log gives multiples of kT, so a value of 2.0 is stored as 596 times `boltzmann_constant`.
  job.solvation_state.poisson_energy = e.poisson * kt;
  job.solvation_state.cavity_energy = e.cavity * kt;
}

}  // namespace torvex
