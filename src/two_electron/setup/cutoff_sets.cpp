/*
 * Picks a stored cut-off set from the accuracy level and sequence step, copies it over the job's
 * settings, then applies the job's overrides. The result comes back partly in the returned choice
 * and partly in keycut_settings, which later code reads from the job. The overrides run in a fixed
 * order, later ones winning, and the near-pair flags are made last from the final settings.
 */
#include "two_electron/setup/cutoff_sets.hpp"

#include <cmath>

#include "print/geometry_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "text/method_names.hpp"

namespace torvex {

namespace {

constexpr int default_sequence_step = 5;
constexpr int smin_copy_step = 4;
constexpr double diffuse_near_ratio = 8.0;
constexpr double analytic_near_ratio = 1.0e8;

[[noreturn]] void no_such_set(int set, int iacura, int iseq) {
  GIVEUP();
  out().list(" Attempt to use non-existent cutoff set");
  out().list(" Check cutoff file choice in .in file");
  out().list(" iset,iacura,iseq: ", set, iacura, iseq);
  SPLAT();
}

}  // namespace

CutoffChoice CUTLERY(JobState& job, int iseq, const JkLevels& previous) {
  return CUTLERY(job, iseq, job.jk_mode.fully_analytic == 1, previous);
}

CutoffChoice CUTLERY(JobState& job, int iseq, bool fully_analytic, const JkLevels& previous) {
  // The sequence step is a value of this call: the caller's word is never changed.
  const int step = iseq == 0 ? default_sequence_step : iseq;
  const int iacura = job.zmatrix_state.iacura;
  const CutoffSetTable& table = job.cutoff_set_table;
  int set = 0;
  // The range test guards the table lookup; outside it the set stays 0 and the next check ends the
  // run.
  if (iacura >= 1 && iacura <= accuracy_levels && step >= 1 && step <= sequence_steps)
    set = table.level_table(to_size(iacura), to_size(step));
  // A set number beyond the 50 stored sets is as absent as one below 1.
  if (set < 1 || set > cutoff_set_count) no_such_set(set, iacura, step);

  CutoffChoice choice;
  choice.set = set;
  // This replaces settings 1 to 100, including adjustments left by an earlier call, so the
  // overrides have to follow it.
  for (std::size_t k = 1; k <= 100; ++k) job.keycut_settings(k) = table.cutoff_sets(k, to_size(set));
  auto integer = [&](CutoffSetInteger which) {
    return table.set_integers(static_cast<std::size_t>(which), to_size(set));
  };
  choice.grid_type = integer(CutoffSetInteger::grid_type);
  if (step == smin_copy_step)
    job.keycut_settings[KeycutSetting::small_eigenvalue_update] =
        job.keycut_settings[KeycutSetting::small_eigenvalue];
  // Taken from the freshly copied value: a cut-off of 1e-10 gives about 23.03.
  choice.log_potential_cutoff = -std::log(job.keycut_settings[KeycutSetting::potential_cutoff]);
  if (job.zmatrix_state.moauto != 0) choice.grid_type = job.zmatrix_state.moauto;

  const JkMode& mode = job.jk_mode;
  choice.levels.jcor = mode.nocor == 1 ? 0 : integer(CutoffSetInteger::jcor);
  choice.levels.kcor = mode.nocor == 1 ? 0 : integer(CutoffSetInteger::kcor);
  choice.levels.iupdat = mode.noupdat == 1 ? 0 : previous.iupdat;
  if (FINDPLUS(job) != 0) job.keycut_settings[KeycutSetting::near_pair_threshold] = diffuse_near_ratio;
  // Placed after the nocor and diffuse-basis cases because it overrides both: the correction
  // levels become non-zero again and a ratio of 8 becomes 1e8.
  if (fully_analytic) {
    choice.levels.jcor = highest_levels.jcor;
    choice.levels.kcor = highest_levels.kcor;
    job.keycut_settings[KeycutSetting::bc_pair_1] = 0.0;
    job.keycut_settings[KeycutSetting::near_pair_threshold] = analytic_near_ratio;
    job.keycut_settings[KeycutSetting::bc_pair_2] = 0.0;
  }
  // SPREAD needs the final near-pair threshold, so it must stay below every assignment to that
  // setting.
  choice.near_pairs = SPREAD(job);

  if (job.print_levels[PrintLevel::cutoff_choice] > 1) {
    out().list("noauto,moauto", mode.noauto, job.zmatrix_state.moauto);
    out().list("jcor,kcor,jgtype,iupdat ", choice.levels.jcor, choice.levels.kcor, choice.grid_type,
               choice.levels.iupdat);
    CUTOUT(job);
  }
  return choice;
}

}  // namespace torvex
