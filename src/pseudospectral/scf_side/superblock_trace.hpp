#pragma once

namespace torvex {

/// The progress lines of the memory-blocked closed- and open-shell driver (JKCALLBIG) for one
/// block image. `print` is print_levels element 195, `open_orbitals` the open-shell orbital count
/// of the job, `block` the image's block number within its superblock (1-based).
struct SuperblockTrace {
  int print = 0;
  int open_orbitals = 0;
  int block = 0;

  /// Before one image's work, for each of its `atoms` atoms: at `print` 2 or more "RQ just
  /// created" once and "SUMS AFTER RLOAD nblok" with `block`, one line an atom; then, whatever the
  /// print level, "NOPEN CALL VOROP" with the open-shell orbital count on the job's log, one line
  /// an atom (the atoms' pair passes).
  void image(int atoms) const;
};

}  // namespace torvex
