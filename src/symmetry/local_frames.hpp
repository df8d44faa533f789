#pragma once

#include <array>
#include <span>
#include <vector>

#include "state/job_state.hpp"

namespace torvex {

// A right-handed local axis frame for each symmetry-unique atom: from its site operations (the
// cubic frame of a T or O molecule, or the position direction and a mirror plane), failing that
// from its nearest bonded neighbours. The frames are printed, not stored.

/// Rows xp, yp, zp.
using LocalFrame = std::array<std::array<double, 3>, 3>;

/// ifail: 0 a frame found; 1 the site or neighbour rules leave yp undetermined (a fallback yp is
/// taken); 2 the fallback yp had no length.
struct LocalFrameResult {
  LocalFrame frame{};
  int ifail = 0;
};

/// The frame of `atom` from its site operations `site_ops`. Prints at print_level > 2.
LocalFrameResult SETUR(const JobState& job, int atom, std::span<const int> site_ops, int print_level);

/// The frame of `atom` from its nearest bonded neighbours (bond separations in the fragment
/// table, pair vectors and distances in the atom-pair tables). An atom with no neighbour within
/// 11 bonds stops the run.
LocalFrameResult NAYSYM(const JobState& job, int atom, int print_level);

/// The frames of all symmetry-unique atoms, printed; index a - 1, empty frames for the others.
std::vector<LocalFrameResult> ATOMGRP(const JobState& job);

}  // namespace torvex
