// The executable of the one-electron programs: the first ten characters of `nextex` choose the
// program; a name that matches none runs nothing and stops normally.

#include <span>

#include "programs/derivative_matrices/der2a.hpp"
#include "programs/gradient/der1a.hpp"
#include "programs/hessian/der2nda.hpp"
#include "programs/onee/onee.hpp"
#include "programs/program_skeleton.hpp"
#include "programs/solvation/dsolv.hpp"
#include "programs/solvation/sole.hpp"
#include "programs/solvation/solv.hpp"
#include "runtime/process.hpp"

namespace {

using torvex::ProgramEntry;
using torvex::ProgramRow;

// The rows of the programs: key, start line, end line, program timer label, blank lines after the
// end line, NEXTUP argument (sole hands its converged flag instead), log line.
constexpr ProgramRow onee{"onee", " start of program onee",           " end of program onee", "onee      ", 1,
                          0,      "onee (1-electron integrals) done."};
constexpr ProgramRow der1a{"der1a", " start of program der1a",     " end of program der1a", "der1a     ", 1,
                           0,       "der1a (1-e 1st deriv.) done."};
constexpr ProgramRow der2a{"der2a", " start of program der2a",     " end of program der2a", "der2a     ", 1,
                           0,       "der2a (1-e 1st deriv.) done."};
constexpr ProgramRow solv{"solv", " start of program solv",         " end of program solv", "solv      ", 2,
                          0,      "solv (solvation checking) done."};
constexpr ProgramRow sole{"sole", " start of program sole",       " end of program sole", "sole      ", 1,
                          0,      "sole (solvation energy) done."};
constexpr ProgramRow dsolv{
    "dsolv", " start of program dsolv",           " end of program dsolv", "dsolv     ", 2,
    0,       "dsolv (solvation derivative) done."};
constexpr ProgramRow der2nda{
    "der2nda", " start of program der2nda",     " end of program der2nda", "der2nda   ", 1,
    0,         "der2nda (1-e 2nd deriv.) done."};

// A program routine of the table: its work inside the program frame of its row.
template <const ProgramRow& row, auto work>
void program() {
  torvex::run_program(row, work);
}

// sole hands its converged flag to NEXTUP and adds the iteration line to the log.
void sole_work(torvex::JobState& job, torvex::ProgramEnd& end) {
  const torvex::SolvationStep step = torvex::SOLE(job);
  end.nextup_argument = step.converged;
  end.extra_log_lines.push_back(torvex::solvation_log_line(step));
}

// In the order the keys are tried; the first key that matches the name runs.
constexpr ProgramEntry program_table[] = {
    {onee.key, program<onee, torvex::ONEE>},
    {der1a.key, program<der1a, torvex::DER1A>},
    {der2a.key, program<der2a, torvex::DER2A>},
    {solv.key, program<solv, torvex::SOLV>},
    {sole.key, program<sole, sole_work>},
    {dsolv.key, program<dsolv, torvex::DSOLV>},
    {der2nda.key, program<der2nda, torvex::DER2NDA>},
};

}  // namespace

int main(int argc, char** argv) {
  return torvex::run_process(argc, argv, program_table, torvex::NextexFailure::program_errors);
}
