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
  // The sequence step is a value of this call: the caller's word is never changed.
  const int step = iseq == 0 ? default_sequence_step : iseq;
  const int iacura = job.zmatrix_state.iacura;
  const CutoffSetTable& table = job.cutoff_set_table;
  int set = 0;
  if (iacura >= 1 && iacura <= accuracy_levels && step >= 1 && step <= sequence_steps)
    set = table.level_table(to_size(iacura), to_size(step));
  // A set number beyond the 50 stored sets is as absent as one below 1.
  if (set < 1 || set > cutoff_set_count) no_such_set(set, iacura, step);

  CutoffChoice choice;
  choice.set = set;
  for (std::size_t k = 1; k <= 100; ++k) job.keycut_settings(k) = table.cutoff_sets(k, to_size(set));
  auto integer = [&](CutoffSetInteger which) {
    return table.set_integers(static_cast<std::size_t>(which), to_size(set));
  };
  choice.grid_type = integer(CutoffSetInteger::grid_type);
  if (step == smin_copy_step)
    job.keycut_settings[KeycutSetting::small_eigenvalue_update] =
        job.keycut_settings[KeycutSetting::small_eigenvalue];
  choice.log_potential_cutoff = -std::log(job.keycut_settings[KeycutSetting::potential_cutoff]);
  if (job.zmatrix_state.moauto != 0) choice.grid_type = job.zmatrix_state.moauto;

  const JkMode& mode = job.jk_mode;
  choice.levels.jcor = mode.nocor == 1 ? 0 : integer(CutoffSetInteger::jcor);
  choice.levels.kcor = mode.nocor == 1 ? 0 : integer(CutoffSetInteger::kcor);
  choice.levels.iupdat = mode.noupdat == 1 ? 0 : previous.iupdat;
  if (FINDPLUS(job) != 0) job.keycut_settings[KeycutSetting::near_pair_threshold] = diffuse_near_ratio;
  if (mode.fully_analytic == 1) {
    choice.levels.jcor = highest_levels.jcor;
    choice.levels.kcor = highest_levels.kcor;
    job.keycut_settings[KeycutSetting::bc_pair_1] = 0.0;
    job.keycut_settings[KeycutSetting::near_pair_threshold] = analytic_near_ratio;
    job.keycut_settings[KeycutSetting::bc_pair_2] = 0.0;
  }
  choice.near_pairs = SPREAD(job);

  if (job.print_levels[PrintLevel::cutoff_choice] > 1) {
    out().list("noauto,moauto", mode.noauto, job.zmatrix_state.moauto);
    out().list("jcor,kcor,jgtype,iupdat ", choice.levels.jcor, choice.levels.kcor, choice.grid_type,
               choice.levels.iupdat);
    CUTOUT(job);
  }
  return choice;
}

CutoffSet default_cutoff_set() {
  CutoffSet set;
  auto at = [&](KeycutSetting k) -> double& { return set.values[static_cast<std::size_t>(k) - 1]; };
  auto element = [&](std::size_t k) -> double& { return set.values[k - 1]; };
  at(KeycutSetting::pair_cutoff) = 1e-14;
  at(KeycutSetting::orthonormality) = 1e-6;
  at(KeycutSetting::potential_cutoff) = 1e-14;
  element(5) = 1e-12;   // gmax: fit sets of smaller weight are skipped
  element(7) = 1e-14;   // setf cut: primitives on grid points
  element(14) = 1e-12;  // qdrat
  element(15) = 1e-12;  // qjrat
  element(16) = 1e-12;  // rdat/qdat
  element(17) = 1e-12;  // qex/rexat
  at(KeycutSetting::density_cutoff) = 1e-12;
  at(KeycutSetting::small_eigenvalue) = 1e-6;
  at(KeycutSetting::bc_pair_1) = 1e-10;
  at(KeycutSetting::near_pair_threshold) = 8.0;
  at(KeycutSetting::bc_pair_2) = 1e-6;
  at(KeycutSetting::contraction_cutoff) = 1e-20;
  element(26) = 1e-8;   // lanczos
  element(28) = 1e-10;  // epsaabc: the Boys cut-offs
  set.jcor = highest_levels.jcor;
  set.kcor = highest_levels.kcor;
  set.grid_type = 1;
  return set;
}

void store_default_cutoff_sets(JobState& job) {
  const CutoffSet set = default_cutoff_set();
  CutoffSetTable& table = job.cutoff_set_table;
  for (std::size_t k = 1; k <= 100; ++k) table.cutoff_sets(k, 1) = set.values[k - 1];
  table.set_integers(static_cast<std::size_t>(CutoffSetInteger::jcor), 1) = set.jcor;
  table.set_integers(static_cast<std::size_t>(CutoffSetInteger::kcor), 1) = set.kcor;
  table.set_integers(static_cast<std::size_t>(CutoffSetInteger::grid_type), 1) = set.grid_type;
  table.set_integers(static_cast<std::size_t>(CutoffSetInteger::fourth), 1) = set.fourth;
  table.level_table.values.fill(1);
}

}  // namespace torvex
