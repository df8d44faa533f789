// The executable of the LMP2 gradient programs: the name read from `nextex` chooses lmp2gda
// ("lmp2ga"), lmp2gdb ("lmp2gb") or lmp2dip ("lmp2dip"); a name that matches none runs nothing
// and stops normally. Their Coulomb and exchange terms come from the package's builds of the
// job's J/K mode: the pseudospectral build on the job's grid, or the exact analytic integrals
// for a fully analytic job. The exact two-electron gradient of a fully analytic job is still the
// stand-in's (its integrals in memory, at most 120 functions) until the analytic derivative
// driver takes its place behind the same builder interface.

#include <span>

#include "programs/lmp2/lmp2_programs.hpp"
#include "programs/lmp2/package_builders.hpp"
#include "programs/program_skeleton.hpp"
#include "runtime/process.hpp"
#include "standin/lmp2_builders.hpp"

namespace {

using torvex::ProgramEntry;
using torvex::ProgramRow;

// The rows of the programs: key, start line, end line, program timer label, blank lines after the
// end line, NEXTUP argument, log line.
constexpr ProgramRow lmp2gda{
    "lmp2ga", " start of program lmp2gda",        " end of program lmp2gda", "lmp2gda   ", 1,
    0,        "lmp2gda (1-e lmp2 gradient) done."};
constexpr ProgramRow lmp2gdb{
    "lmp2gb", " start of program lmp2gdb",        " end of program lmp2gdb", "lmp2gderiv", 1,
    0,        "lmp2gdb (2-e lmp2 gradient) done."};
constexpr ProgramRow lmp2dip{
    "lmp2dip", " start of program lmp2dip",  " end of program lmp2dip", "lmp2dip   ", 1,
    0,         "lmp2dip (lmp2 dipole) done."};

torvex::Lmp2Builders job_builders(const torvex::JobState& job) {
  torvex::Lmp2Builders builders = torvex::package_lmp2_builders(job);
  if (job.jk_mode.fully_analytic == 1 && !builders.two_electron.analytic)
    builders.two_electron.analytic = torvex::standin::exact_lmp2_builders().two_electron.analytic;
  return builders;
}

template <const ProgramRow& row, void (*work)(torvex::JobState&, const torvex::Lmp2Builders&)>
void program() {
  torvex::run_program(row, [](torvex::JobState& job) { work(job, job_builders(job)); });
}

constexpr ProgramEntry program_table[] = {
    {lmp2gda.key, program<lmp2gda, torvex::LMP2GDRIVA>},
    {lmp2gdb.key, program<lmp2gdb, torvex::LMP2GDRIVB>},
    {lmp2dip.key, program<lmp2dip, torvex::LMP2DIP0>},
};

}  // namespace

int main(int argc, char** argv) {
  return torvex::run_process(argc, argv, program_table, torvex::NextexFailure::program_errors);
}
