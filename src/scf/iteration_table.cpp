/*
 * Formats the SCF convergence table as fixed-width records, sent to the output and, if the
 * progress flag is set, repeated on the log. ITRHEAD prints the header, and ITRINFO then turns the
 * run's flags into one-letter codes and writes one row per call. Both go through on_both, so the
 * two copies come from the same format and values.
 */
#include "scf/iteration_table.hpp"

#include <string>
#include <string_view>

#include "runtime/output.hpp"

namespace torvex {
namespace {

constexpr std::string_view grid_letters = "CMFUEQEMFG";

/// Writes the same record on the output and, with the progress flag, on the log.
template <class Write>
void on_both(const JobState& job, Write&& write) {
  // The callable runs once or twice, so it should do nothing but write to the unit it is given.
  write(out());
  if (job.print_levels[PrintLevel::progress] != 0) write(job_log());
}

}  // namespace

void ITRHEAD(const JobState& job) {
  const std::string blanks(12, ' ');
  constexpr std::string_view format = "(5X,5(2X,A),5X,A,4X,A,2X,A,2X,A)";
  on_both(job, [&](Unit& unit) {
    unit.list(" ");
    unit.format(format, "i", "u", "d", "i", "g", blanks);
    unit.format(format, "t", "p", "i", "c", "r", blanks, "      ", "  RMS  ", "maximum");
    unit.format(format, "e", "d", "i", "u", "i", blanks, "energy", "density", " DIIS  ");
    unit.format(format, "r", "t", "s", "t", "d", "total energy", "change", "change ", " error ");
    unit.list(" ");
  });
}

void ITRINFO(const JobState& job, const ScfRun& run, int iter, int gtype, double dE, double dD) {
  const bool analytic = job.jk_mode.fully_analytic == 1;
  const std::string update = run.jk_levels.iupdat == 1 ? "Y" : "N";
  std::string diis = "N";
  if (run.iteration.diis_in_use == 1) diis = "Y";
  // Tested last, so a held DIIS shows A even when the in-use flag is also set.
  if (run.iteration.diis_hold == 1) diis = "A";
  const int cutoff = analytic ? 0 : run.history.cutoff_set;
  std::string grid = " ";
  if (analytic)
    grid = "N";
  else if (gtype >= 1 && gtype <= static_cast<int>(grid_letters.size()))
    grid = std::string(1, grid_letters[static_cast<std::size_t>(gtype - 1)]);
  // The rows keep the header's columns: at iteration 1, 9X fills the width of the absent dE (1X
  // plus E8.1), so dD and the error stay in place.
  const double energy = job.scf_energies.term1;
  const double error = run.iteration.current_error;
  on_both(job, [&](Unit& unit) {
    if (iter == 0)
      unit.format("(A4,3X,A,2X,A,2X,1X,I3,2X,A,F18.11)", "etot", "P", update, cutoff, grid, energy);
    else if (iter == 1)
      unit.format("(A4,1X,I3,2X,A,2X,A,I3,2X,A,F18.11,9X,2(1X,1P,E8.1))", "etot", iter, update, diis, cutoff,
                  grid, energy, dD, error);
    else
      unit.format("(A4,1X,I3,2X,A,2X,A,I3,2X,A,F18.11,3(1X,1P,E8.1))", "etot", iter, update, diis, cutoff,
                  grid, energy, dE, dD, error);
  });
}

}  // namespace torvex
