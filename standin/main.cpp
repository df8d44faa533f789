// torvex-job: makes a job, drives its programs and solves its orbitals, in place of the outside
// programs of the package.

#include <CLI/CLI.hpp>

#include <exception>
#include <filesystem>
#include <iostream>

#include "records/process_exit.hpp"
#include "standin/job_builder.hpp"
#include "standin/job_driver.hpp"
#include "standin/job_input.hpp"
#include "standin/lmp2_job.hpp"
#include "standin/orbitals.hpp"

namespace {

using torvex::standin::JobRequest;
using torvex::standin::OrbitalRequest;

// new DIR: the job's request, its folder and the option settings as written.
struct NewCommand {
  // Filled in place while the command line is parsed; an option that is not given leaves its field
  // at the default OrbitalRequest's sibling type JobRequest sets.
  torvex::standin::JobRequest request;
  std::string dir;
  // Raw KIND:N=VALUE strings, such as "int:5=1". They stay text during parsing and are turned into
  // request settings in run_command.
  std::vector<std::string> settings;
  // Owned by the CLI::App, not by this struct; null until add_new_command has run and valid only
  // as long as that app lives.
  CLI::App* command = nullptr;
};

// Registers the subcommand and binds each option to a member of c by reference. The values arrive
// only when app.parse runs, so c must stay alive and in place until then. The other add functions
// work the same way.
void add_new_command(CLI::App& app, NewCommand& c) {
  JobRequest& request = c.request;
  CLI::App* make =
      app.add_subcommand("new",
                         "Writes a new job into DIR: the job state (fort.50), the atom-pair "
                         "rotations (fort.61) and the molecular grid (fort.41). Geometry and charges "
                         "in angstrom.");
  make->add_option("DIR", c.dir, "folder of the job; it must not hold a job yet")->required();
  make->add_option("--xyz", request.xyz_file, "XYZ file: atom count, title, then 'symbol x y z' lines")
      ->required();
  make->add_option("--basis", request.basis, "basis-set name as the library gives it, e.g. 6-31g**")
      ->required();
  make->add_option("--library", request.library,
                   "basis-set library file (default: the project's data/basis.lib)");
  make->add_option("--charge", request.charge, "molecular charge (default 0)");
  // Zero or a negative multiplicity is refused during parsing, so it ends as a usage error before
  // create_job is reached. The charge has no such check, since it may be negative.
  make->add_option("--multiplicity", request.multiplicity,
                   "spin multiplicity of a high-spin open shell (default 1)")
      ->check(CLI::PositiveNumber);
  make->add_option("--gvb-pairs", request.gvb_pairs, "number of GVB pairs (default 0)");
  make->add_option("--point-charges", request.point_charge_file, "file of 'x y z q' lines in angstrom");
  make->add_option("--symmetry", request.symmetry, "point group C2v, C3, C3v, D2h or Td");
  make->add_option("--solvation", request.solvation,
                   "delphcrg or zwq: the solver's reader, keep flag and constants");
  make->add_option(
      "--grid", request.grid,
      "coarse, medium or fine: the molecular grid of the pseudospectral J/K build (default medium)");
  make->add_option(
      "--jk", request.jk,
      "grid, or analytic: every J/K build of the job from the exact analytic integrals (default grid)");
  // A vector option: it may be repeated or take several values, and they are kept in the order
  // given.
  make->add_option("--set", c.settings,
                   "KIND:N=VALUE, KIND one of int, real, print, cut: element N of int_options, real_options, "
                   "print_levels or keycut_settings");
  c.command = make;
}

// run DIR PROGRAM...
struct RunCommand {
  std::string dir;
  // In the order typed, which is the order handed to run_programs.
  std::vector<std::string> programs;
  CLI::App* command = nullptr;
};

void add_run_command(CLI::App& app, RunCommand& c) {
  CLI::App* run =
      app.add_subcommand("run",
                         "Runs the programs in turn in DIR (writing nextex for each); stops at the "
                         "first failure, shows its reason and exits with its status.");
  run->add_option("DIR", c.dir, "folder of the job")->required();
  // Takes the words left after DIR, at least one: "run job onee solv" gives dir "job" and programs
  // {"onee", "solv"}. The names are not checked against the list here.
  run->add_option("PROGRAM", c.programs,
                  "onee, solv, sole, dsolv, der1a, der2a, der2nda, lmp2gda, lmp2gdb, lmp2dip")
      ->required();
  c.command = run;
}

// orbitals DIR
struct OrbitalsCommand {
  std::string dir;
  torvex::standin::OrbitalRequest request;
  CLI::App* command = nullptr;
};

void add_orbitals_command(CLI::App& app, OrbitalsCommand& c) {
  OrbitalRequest& orbital_request = c.request;
  CLI::App* orbitals =
      app.add_subcommand("orbitals",
                         "After onee: converges the Hartree-Fock ground state (closed shell, "
                         "high-spin open shell or GVB pairs, as the job was made) in the "
                         "orthogonal basis onee left, printing the iteration table, and stores "
                         "the orbitals (label 6), the Fock matrix (label 4), orbital energies "
                         "and the energy.");
  orbitals->add_option("DIR", c.dir, "folder of the job")->required();
  orbitals->add_flag("--guess", orbital_request.guess,
                     "store the eigenvectors of the core Hamiltonian instead, for any size");
  // The value is not checked by the parser, unlike --amplitudes of lmp2; whatever is typed goes on
  // to solve_job_orbitals.
  orbitals->add_option(
      "--jk", orbital_request.jk,
      "where J and K come from: standin, the stand-in's own integrals; "
      "analytic, the package's exact integrals, or grid, the package's pseudospectral build on "
      "the job's grid (closed shells); by default analytic for a fully analytic job, grid for a "
      "closed shell on a job made with the grid (new's default), standin otherwise");
  orbitals->add_flag("--gvb-diis", orbital_request.gvb_diis,
                     "GVB pairs: GVB DIIS steps in place of plain orbital rotations (a high-spin "
                     "open shell takes them unasked)");
  orbitals->add_flag("--rotations", orbital_request.rotations,
                     "high-spin open shells: plain orbital rotations in place of the GVB DIIS "
                     "(GVB pairs take them unasked)");
  orbitals->add_flag("--far-field", orbital_request.far_field,
                     "with the grid (--jk grid, or a closed shell's default): J from a Coulomb-only "
                     "build of the SCF's J/K driver, whose multipole far field replaces the distant "
                     "potential integrals, K from an exchange-only build");
  c.command = orbitals;
}

// lmp2 DIR
struct Lmp2Command {
  std::string dir;
  // Stands when --amplitudes is not given, so it has to be one of the two words the option
  // accepts.
  std::string amplitudes = "mp2";
  bool finish = false;
  CLI::App* command = nullptr;
};

void add_lmp2_command(CLI::App& app, Lmp2Command& c) {
  CLI::App* lmp2 =
      app.add_subcommand("lmp2",
                         "After orbitals: writes the inputs of the LMP2 gradient programs for full pair "
                         "domains (pair file, domain tables, labels 1003, 6, 10, 11, 12, 30, 51) and "
                         "prints E2; with --finish, after lmp2gdb, adds the derivative of the "
                         "integrals at fixed amplitudes and prints the total MP2 gradient.");
  lmp2->add_option("DIR", c.dir, "folder of the job")->required();
  // The membership check lets run_command test for "zero" alone and take everything else as mp2. A
  // third word added here would silently run as mp2 unless that test changes too.
  lmp2->add_option(
          "--amplitudes", c.amplitudes,
          "mp2 (canonical MP2 amplitudes, up to 248 functions and 150 occupied orbitals) or zero (any "
          "size: the Hartree-Fock gradient)")
      ->check(CLI::IsMember({"mp2", "zero"}));
  // With this flag the amplitudes option has no effect: run_command calls finish_lmp2_gradient,
  // which takes the folder only.
  lmp2->add_flag("--finish", c.finish, "add the non-separable term after lmp2gdb");
  c.command = lmp2;
}

// Works in two stages, each with its own handlers: parsing, where errors are usage errors, then
// the one chosen command, whose result becomes the exit status. Exceptions not caught here go on
// to main.
int run_command(int argc, char** argv) {
  using namespace torvex::standin;
  CLI::App app{"torvex-job: makes a Torvex job, runs its programs and solves its orbitals"};
  // Exactly one subcommand must be given. A bare "torvex-job" is therefore a parse error with
  // status 1, and at most one of the parsed() tests below holds.
  app.require_subcommand(1);
  // These four hold the targets of the bound options, so they must be declared before parsing and
  // outlive it; copying one would leave the options writing to the original.
  NewCommand make;
  RunCommand run;
  OrbitalsCommand orbitals;
  Lmp2Command lmp2;
  add_new_command(app, make);
  add_run_command(app, run);
  add_orbitals_command(app, orbitals);
  add_lmp2_command(app, lmp2);

  try {
    // Fills the four structs and marks the chosen subcommand as parsed; nothing in a job folder is
    // touched yet.
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help
    // CLI::Success derives from CLI::ParseError, so its handler must come first, or --help would
    // be reported as an error. exit prints the help text and returns 0.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A usage error is bad input like any other: one line and status 1.
    std::cerr << "torvex-job: " << e.what() << " (see torvex-job --help)\n";
    return 1;
  }
  try {
    if (make.command->parsed()) {
      // Converted before create_job runs, so a setting that fails to parse stops the command
      // before create_job is called.
      for (const std::string& s : make.settings) make.request.settings.push_back(parse_option_setting(s));
      create_job(make.dir, make.request);
      return 0;
    }
    // /proc/self/exe is Linux's link to the running binary, so the path passed on does not depend
    // on the current directory, PATH or how argv[0] was typed.
    if (run.command->parsed())
      return run_programs(std::filesystem::read_symlink("/proc/self/exe").string(), run.dir, run.programs);
    // The lambda captures the local orbitals by reference, so it has to be run before this call
    // returns.
    if (orbitals.command->parsed())
      return keeping_folder_on_failure(orbitals.dir,
                                       [&] { return solve_job_orbitals(orbitals.dir, orbitals.request); });
    if (lmp2.command->parsed()) {
      // Tested first because --finish selects a different step of the same subcommand, not a
      // variation of writing the inputs.
      if (lmp2.finish) return finish_lmp2_gradient(lmp2.dir);
      return write_lmp2_inputs(lmp2.dir,
                               lmp2.amplitudes == "zero" ? Lmp2Amplitudes::zero : Lmp2Amplitudes::mp2);
    }
  } catch (const InputError& e) {
    std::cerr << "torvex-job: " << e.what() << '\n';
    return 1;
  } catch (const torvex::ProcessExit& e) {
    // The exception's own status becomes that of the process, with no message added here: a
    // ProcessExit with status 3 ends torvex-job with 3, where an InputError gives 1.
    return e.status;
  }
  // Reached only if no subcommand matched, which require_subcommand rules out for the four handled
  // above; a fifth one registered without a branch would end here with status 1 and no message.
  return 1;
}

}  // namespace

// Anything else that goes wrong (a folder that cannot be read, memory) ends with its reason and status 1.
int main(int argc, char** argv) {
  try {
    return run_command(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "torvex-job: " << e.what() << '\n';
  } catch (...) {
    // For thrown objects not derived from std::exception, which carry no what() to print.
    std::cerr << "torvex-job: unexpected failure\n";
  }
  // Both handlers fall through to here; a normal run has already returned its own status.
  return 1;
}
