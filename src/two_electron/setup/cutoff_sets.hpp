#pragma once

#include <array>

#include "state/job_state.hpp"
#include "two_electron/tables/corrected_quartets.hpp"
#include "two_electron/tables/jk_requests.hpp"
#include "two_electron/tables/near_pairs.hpp"

namespace torvex {

/// What CUTLERY chose for one J/K build, besides the cut-offs it copied into keycut_settings.
struct CutoffChoice {
  int set = 0;                      // the cut-off set (shown in the SCF iteration table)
  int grid_type = 0;                // jgtype: the grid of the build
  JkLevels levels;                  // jcor, kcor, iupdat
  double log_potential_cutoff = 0;  // -ln of "fnucut....", the potential integrals' far cut-off
  NearPairFlags near_pairs;         // SPREAD with the chosen "ab dist k."
};

/// CUTLERY: the cut-off set of sequence step `iseq` (0 means 5) for the job's accuracy level
/// (zmatrix_state.iacura): set = level_table(iacura, iseq); its 100 values replace
/// keycut_settings; step 4 copies "smin full." into "smin updat"; the grid type is the set's, or
/// moauto when that is non-zero; jcor and kcor are the set's, 0 with nocor; iupdat keeps
/// `previous.iupdat` unless noupdat clears it. A diffuse ("+") basis sets "ab dist k." to 8; a fully
/// analytic job gets jcor 5, kcor 2, "bc pair 1." = "bc pair 2." = 0 and "ab dist k." = 1e8. Then
/// SPREAD. Print level 22 above 1 prints the choice and the cut-offs.
/// A level or step without a set (set number below 1, or outside the table) ends the run.
CutoffChoice CUTLERY(JobState& job, int iseq, const JkLevels& previous = {});
/// The same for a build whose fully-analytic mode is `fully_analytic`, whatever the job's flag
/// says (a grid build on a job marked fully analytic).
CutoffChoice CUTLERY(JobState& job, int iseq, bool fully_analytic, const JkLevels& previous = {});

}  // namespace torvex
