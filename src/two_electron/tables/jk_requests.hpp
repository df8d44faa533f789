#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torvex {

// What a J/K build asks of the analytic integrals and of the grid, shared by the pseudospectral
// build, the analytic package and the programs that fill them. None of it is in the job state file:
// the program that runs a build owns these objects and hands them down by reference.

/// The matrix a request builds: Coulomb J or exchange K.
enum class JkKind : std::int32_t { coulomb = 1, exchange = 2 };

/// The density a request contracts (`jkty`). Stored as the package's integer, because a consumer
/// must report any other value.
inline constexpr std::int32_t jkty_density_matrix = 0;  // the matrix stored under strip_label
inline constexpr std::int32_t jkty_orbital_range = 1;   // sum of |c_i><c_i| over first..last orbital

/// One requested J or K matrix.
struct JkRequest {
  std::int32_t jkty = jkty_density_matrix;
  JkKind kind = JkKind::coulomb;
  std::int32_t strip_label = 0;    // where the result is stored (energy) or the density read (gradient)
  std::int32_t first_orbital = 0;  // 1-based, jkty 1 only
  std::int32_t last_orbital = 0;   // 1-based, jkty 1 only
};

/// The J/K request list: at most 300 requests, in the order the consumers serve them.
struct JkRequestList {
  static constexpr std::size_t capacity = 300;

  std::int32_t count = 0;
  std::array<JkRequest, capacity> entries{};

  std::span<const JkRequest> requests() const { return {entries.data(), static_cast<std::size_t>(count)}; }
  /// Appends a request; false (and nothing stored) when the list is full.
  bool add(const JkRequest& request) {
    if (static_cast<std::size_t>(count) >= capacity) return false;
    entries[static_cast<std::size_t>(count++)] = request;
    return true;
  }
  void clear() { count = 0; }
};

/// The J/K mode words that the cut-off set chooses for one build (words 5 to 7 of the package's
/// J/K mode; the first four are `JobState::jk_mode`).
///   jcor: Coulomb correction level, 0 none, 1 one-centre, 2 + (aa|bb), 3 as 2 on the grid side,
///         4 + (aa|bc), 5 + (ab|ab); 2 is refused by the grid loop.
///   kcor: exchange correction level, 0 none, 1 one-centre, 2 all near classes.
///   iupdat: 1 when the orbital densities are differences of the current and the previous orbitals.
/// The words as the cut-off sets carry them; what they correct is read through `CorrectedQuartets`
/// (corrected_quartets.hpp), never by comparing the words.
struct JkLevels {
  std::int32_t jcor = 0;
  std::int32_t kcor = 0;
  std::int32_t iupdat = 0;
};

/// Which matrices the calling program wants from the grid part; a word <= 0 suppresses that matrix.
/// The LMP2 programs set both to 1 before their first build.
struct JkWanted {
  std::int32_t coulomb = 0;
  std::int32_t exchange = 0;
};

}  // namespace torvex
