#pragma once

namespace torvex {

/// The progress lines of the memory-blocked closed- and open-shell driver (JKCALLBIG) for one
/// block image. `print` is print_levels element 195, `open_orbitals` the open-shell orbital count
/// of the job, `block` the image's block number within its superblock (1-based).
struct SuperblockTrace {
  int print = 0;
  int open_orbitals = 0;
  int block = 0;

  /// After the image's basis values, Q and density products: at `print` 2 or more "RQ just
  /// created", then for each of the `atoms` atoms "SUMS AFTER RLOAD nblok" with `block`.
  void loaded(int atoms) const;
  /// Before one atom's pair work, whatever the print level: "NOPEN CALL VOROP" with the
  /// open-shell orbital count, on the job's log.
  void pair_pass() const;
};

}  // namespace torvex
