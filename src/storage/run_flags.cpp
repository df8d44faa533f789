/*
 * Gathers words scattered over the job state into two fixed groups and writes them as
 * list-directed text, together with unit numbers, times and options. NEXTUP drives the work:
 * check_counts comes first, because its fatal exits must happen before the file is opened, then
 * run_flag_words, which only reads the state, then the statements in order. The hand-off lines go
 * out through a second unit, which this code does not open itself.
 */
#include "storage/run_flags.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "records/units.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

constexpr int runflags_unit = 22;
constexpr int handoff_unit = 70;
constexpr int gvb_pair_list = 1000;
constexpr std::size_t handoff_keyword_flag = 26;  // the keyword flag the hand-off reports

std::int32_t flag(bool value) {
  return value ? 1 : 0;
}

// The line limit also keeps the loop in NEXTUP inside the array of hand-off lines. A count equal
// to its limit still passes.
void check_counts(const JobState& job) {
  const std::int32_t lines = job.handoff.line_count;
  if (lines > max_handoff_lines) {
    fatal(" nextup: ", lines, " hand-off lines in the job state, at most ", max_handoff_lines);
  }
  const std::int32_t pairs = job.gvb_counts.npairs;
  if (pairs > gvb_pair_list)
    fatal(" nextup: ", pairs, " GVB pairs in the job state, at most ", gvb_pair_list);
}

}  // namespace

RunFlagWords run_flag_words(const JobState& job) {
  const JobFlags& f = job.job_flags;
  const RunSwitches& rs = job.run_switches;
  const DipoleResults& dip = job.dipole_results;
  const Carried& c = job.carried;
  const ZmatrixState& z = job.zmatrix_state;

  std::int32_t pairs_flagged = 0;
  // The clamp keeps p inside the pair list even when run_flag_words is called on its own, without
  // check_counts. The list is 1-based: with 3 pairs whose entries are 1, 0, 1 the result is 2.
  for (std::int32_t p = 1; p <= std::min(job.gvb_counts.npairs, gvb_pair_list); ++p) {
    if (job.orbital_sets.list4(static_cast<std::size_t>(p)) == 1) ++pairs_flagged;
  }
  const auto& grid = job.grid_block_lists.list1.values;
  const bool any_grid_block = std::any_of(grid.begin(), grid.end(), [](std::int32_t v) { return v != 0; });

  RunFlagWords words;
  words.first = {f.solvation_method,       rs.word1,
                 f.solvation_run,          job.multipole_moments.moments_switch,
                 job.energy_weights.count, z.reported_137_8};
  // These words are known by position alone, so an insertion shifts all that follow, and too short
  // a list would still compile, with zeros at the end. Word 7 is pairs_flagged, word 21 the
  // hand-off line count, word 31 the grid block flag.
  words.second = {job.timing_totals.word1,
                  z.reported_184_1,
                  job.gvb_counts.reported_4,
                  f.reported_23_2,
                  f.reported_23_1,
                  job.jk_mode.fully_analytic,
                  pairs_flagged,
                  f.frozen_core,
                  f.grid_type_override,
                  rs.restore_localised_orbitals,
                  job.geometry_settings.integers(4),
                  job.sizes.molecule_word5,
                  dip.moment_orders,
                  dip.word2,
                  c.reported_33,
                  flag(c.tested_26_1 > 0 || c.tested_26_2 > 0),
                  job.symmetry_tables.word3,
                  job.geometry_settings.integers(3),
                  rs.word6,
                  dip.solvation_moments_switch,
                  job.handoff.line_count,
                  job.zero_integrals_mode,
                  job.gvb_counts.reported_2,
                  c.reported_9_1,
                  c.reported_9_2,
                  flag(job.keyword_table.keyword_flags(handoff_keyword_flag) > 0),
                  job.function_atom_map.basis_top_level,
                  rs.step_count,
                  f.dft,
                  c.reported_25_1,
                  flag(any_grid_block),
                  c.reported_25_2,
                  c.reported_25_3,
                  z.reported_114_1};
  return words;
}

void NEXTUP(const JobState& job, int n) {
  check_counts(job);
  const RunFlagWords words = run_flag_words(job);

  OpenOptions options;
  options.file = "runflags";
  options.form = FileForm::formatted;
  IoStatus opened = try_open_unit(runflags_unit, options);
  if (!opened.ok()) OPERROR2("runflags", "nextup", opened.code);

  Unit& flags = unit(runflags_unit);
  flags.list(job.io_units.iout, job.io_units.iout2, job.io_units.log_unit);
  flags.list(job.timing_totals.time_1, job.timing_totals.time_2);
  flags.list(n);
  flags.list(words.first);
  flags.list(words.second);

  // A zero or negative count skips the second unit. The views refer to the job's own lines, so the
  // text is not copied before the format call.
  if (job.handoff.line_count > 0) {
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<std::size_t>(job.handoff.line_count));
    for (std::int32_t i = 0; i < job.handoff.line_count; ++i)
      lines.push_back(job.handoff.lines[static_cast<std::size_t>(i)].view());
    unit(handoff_unit).format("(A80)", lines);
  }

  flags.list(job.real_options.values.values, job.int_options.values.values, job.print_levels.values.values);
}

}  // namespace torvex
