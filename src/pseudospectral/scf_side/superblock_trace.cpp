/*
 * Writes an image's progress lines: the RQ and block lines under the print level, the open-shell
 * count regardless.
 */
#include "pseudospectral/scf_side/superblock_trace.hpp"

#include "runtime/output.hpp"

namespace torvex {

void SuperblockTrace::image(int atoms) const {
  if (print >= 2) {
    out().list("RQ just created");
    for (int a = 0; a < atoms; ++a) out().list("SUMS AFTER RLOAD nblok", block);
  }
  for (int a = 0; a < atoms; ++a) job_log().list("NOPEN CALL VOROP", open_orbitals);
}

}  // namespace torvex
