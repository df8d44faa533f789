/*
 * Brings the solvent forces from zwq.log into the job's gradient and puts the core Hamiltonian
 * without point charges back in place. DSOLV resets the solvation state and lets DZWQPS open the
 * log and have read_solvent_forces parse it through ForceLog. The parser goes strictly forward, so
 * the skipped line counts and the atom order must match the file. Energies and forces are
 * converted to atomic units before they leave DZWQPS. How far DSOLV goes depends on
 * solvation_gradient_mode.
 */
#include "programs/solvation/dsolv.hpp"

#include <cstdint>
#include <string>

#include "gradient/forces.hpp"
#include "programs/solvation/surface_charges.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "symmetry/shell_rotations.hpp"

namespace torvex {

namespace {

[[noreturn]] void illegal_read() {
  fatal(" Illegal read from zwq.log file");
}
[[noreturn]] void read_error() {
  fatal(" Error while reading zwq.log file");
}

// The lines of zwq.log in the reader's order; the forms differ only in who reports a failure.
class ForceLog {
 public:
  explicit ForceLog(int unit_number) : number_(unit_number), file_(unit(unit_number)) {}

  // A line whose failure the reader reports itself.
  std::string checked_line() {
    std::string line;
    if (!file_.try_read_line(line).ok()) read_error();
    return line;
  }
  void skip_checked(int lines) {
    for (int k = 0; k < lines; ++k) (void)checked_line();
  }
  // A line with no check of its own: a failure ends the run through the layer's report.
  std::string line() {
    std::string text;
    layer(file_.try_read_line(text));
    return text;
  }
  void skip(int lines) {
    for (int k = 0; k < lines; ++k) (void)line();
  }
  // The first `n` characters, blank-padded, must be `mark`.
  static void expect(const std::string& line, std::string_view mark) {
    // Padding lets a short line be compared too: an empty line against "P" becomes a blank and is
    // rejected as an illegal read.
    std::string head = line.substr(0, mark.size());
    head.resize(mark.size(), ' ');
    if (head != mark) illegal_read();
  }
  // Column 1 a mark, columns 2-12 an energy (F11.5).
  double energy(std::string_view mark) {
    std::string found;
    double value = 0;
    if (!file_.try_read("(BN,A1,F11.5)", found, value).ok()) read_error();
    // The mark is compared only after the whole record has been read, so a bad number is reported
    // as a read error even if the mark is wrong as well.
    if (found != mark) illegal_read();
    return value;
  }
  // One force record: an ignored integer and x, y, z.
  void force(Gradient& g, int atom) {
    std::int32_t ignored = 0;
    double x = 0, y = 0, z = 0;
    layer(file_.try_read_list(ignored, x, y, z));
    g(atom, 0) = x;
    g(atom, 1) = y;
    g(atom, 2) = z;
  }

 private:
  void layer(const IoStatus& status) {
    if (!status.ok())
      record_file_failure(number_, file_.file(), status.end_of_file() ? "end of file" : status.cause);
  }

  int number_;
  Unit& file_;
};

// The saved gradient (entry 78) plus the reaction-field and cavity forces.
void add_solvent_forces(JobState& job, const Gradient& reaction_field, const Gradient& cavity) {
  Gradient total;
  // The copy covers all gradient_atoms rows, so total is fully set before the additions and the
  // write-back below stores no undefined values.
  for (int d = 0; d < 3; ++d)
    for (int a = 0; a < gradient_atoms; ++a)
      total(a, d) = job.gradient_saved.first(to_size(a) + 1, to_size(d) + 1);
  ADDGRAD(job.sizes.natoms, total, reaction_field);
  ADDGRAD(job.sizes.natoms, total, cavity);
  for (int d = 0; d < 3; ++d)
    for (int a = 0; a < gradient_atoms; ++a)
      job.gradient_saved.first(to_size(a) + 1, to_size(d) + 1) = total(a, d);
}

}  // namespace

// Lists, in ascending order, the atoms with nonzero entries in columns 2 and 4 of the atom table.
// The table counts from 1 and the result from 0: if the second of three atoms fails the test, the
// result is {0, 2}. Force records carry no atom number that is used, so this order alone assigns
// them.
std::vector<int> solvent_force_atoms(const JobState& job) {
  std::vector<int> atoms;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto s = static_cast<std::size_t>(a);
    if (job.atom_table.table(s, 2) != 0 && job.atom_table.table(s, 4) != 0) atoms.push_back(a - 1);
  }
  return atoms;
}

SolventForces read_solvent_forces(int unit_number, std::span<const int> atoms, bool with_cavity,
                                  double kt_per_angstrom_to_hartree_per_bohr) {
  ForceLog log(unit_number);
  SolventForces f;
  {
    std::string first;
    // Read outside ForceLog because failure on the very first line is reported as an illegal read,
    // not as a read error.
    if (!unit(unit_number).try_read_line(first).ok()) illegal_read();
    ForceLog::expect(first, "P");
  }
  log.skip_checked(1);
  f.poisson_energy = log.energy("p");
  log.skip_checked(1);
  ForceLog::expect(log.line(), "dedq");
  log.skip_checked(1);
  for (int a : atoms) log.force(f.reaction_field, a);
  log.skip_checked(3);
  for (int a : atoms) {
    log.force(f.point_charge, a);
    for (int d = 0; d < 3; ++d) {
      // Twice the point-charge force joins the reaction field while both are still in the units of
      // the log. A record of 0.5 with a point-charge force of 0.1 gives 0.7. Zeroing the cavity
      // force here covers runs that have no cavity section.
      f.reaction_field(a, d) += 2.0 * f.point_charge(a, d);
      f.cavity(a, d) = 0.0;
    }
  }
  // These four lines must be present even when no cavity section is read.
  log.skip_checked(4);
  if (with_cavity) {
    ForceLog::expect(log.line(), "H");
    f.cavity_energy = log.energy("h");
    log.skip(1);
    ForceLog::expect(log.line(), "dedq");
    log.skip(1);
    for (int a : atoms) log.force(f.cavity, a);
  }

  const double c = kt_per_angstrom_to_hartree_per_bohr;
  for (int a : atoms)
    for (int d = 0; d < 3; ++d) {
      f.reaction_field(a, d) *= c;
      f.cavity(a, d) *= c;
      // The sign of the point-charge force turns only here, after its positive value went into the
      // sum above. With c = 0.5, 0.7 becomes 0.35 and 0.1 becomes -0.05.
      f.point_charge(a, d) *= -c;
    }
  return f;
}

void DZWQPS(JobState& job, Gradient& reaction_field, Gradient& cavity) {
  SolvationState& s = job.solvation_state;
  const double kt = 298.0 * s.boltzmann_constant;  // hartree per kT at 298 K
  const IoStatus opened = try_open_unit(solver_file_unit, {.file = "zwq.log", .status = FileStatus::old});
  if (!opened.ok()) OPERROR("zwq.log", "dzwqps");
  out().list("  ");

  const bool with_cavity = s.cavity_flag != 0;
  const std::vector<int> atoms = solvent_force_atoms(job);
  // The log's forces are in kT per angstrom. Multiplying by angstrom per bohr gives kT per bohr,
  // and by kt hartree per bohr.
  const SolventForces f = read_solvent_forces(solver_file_unit, atoms, with_cavity, s.angstrom_per_bohr * kt);
  reaction_field = f.reaction_field;
  cavity = f.cavity;
  s.poisson_energy = f.poisson_energy * kt;
  // Without a cavity the stored energy is left alone, so it keeps the zero that DSOLV gave it.
  if (with_cavity) s.cavity_energy = f.cavity_energy * kt;

  if (job.print_levels[PrintLevel::gradient] >= 2) DEROUT(job, "d(pt chrg)", f.point_charge);
  close_unit(solver_file_unit);
}

void DSOLV(JobState& job) {
  SolvationState& s = job.solvation_state;
  s.poisson_energy = 0.0;
  s.cavity_energy = 0.0;
  job.ecp_switches.solvation_iteration = 0;
  // Mode 2 stops after the resets. Other positive modes read the log, store the energies and
  // print, but leave the gradient and the Hamiltonian alone. Zero or below does everything.
  const int mode = job.int_options[IntOption::solvation_gradient_mode];
  if (mode == 2) return;

  (void)SYMSCF(job);
  Gradient reaction_field, cavity;
  DZWQPS(job, reaction_field, cavity);
  if (job.print_levels[PrintLevel::gradient] >= 2) {
    DEROUT(job, "d(poisson)", reaction_field);
    DEROUT(job, "d(cavity )", cavity);
  }
  if (mode > 0) return;

  // Run again after its save (killed before it ended, say), dsolv finds the forces in the saved
  // gradient already: it leaves the gradient as it is and does the rest as before.
  if (s.solvent_forces_added == 1) {
    out().list(" dsolv: the saved gradient holds the solvent forces already; they are not added again");
  } else {
    add_solvent_forces(job, reaction_field, cavity);
    // Set after the addition, so a state that carries the flag also carries the forces.
    s.solvent_forces_added = 1;
  }

  int nbf = job.sizes.nbf;
  // The cast comes before the product so that it is formed in 64 bits: 50000 functions give 2.5e9
  // elements, beyond a 32-bit int.
  WorkArray<double> h0("h0drivna", static_cast<std::int64_t>(nbf) * nbf);
  RDSTRIP(job, nbf, nbf, strip::core_hamiltonian_without_charges, 0, h0.span());
  int rows = nbf, columns = nbf;
  // Overwrites the core Hamiltonian with the copy that lacks the point charges. This also happens
  // when the forces had been added before, and repeating it gives the same result.
  WRSTRIP(job, rows, columns, strip::core_hamiltonian, 0, h0.span());
}

}  // namespace torvex
