/*
 * Supplies the Cartesian powers of a shell's components, either read from the job's tables
 * together with their factors or generated for a given l.
 */
#include "basis/cartesian_components.hpp"

namespace torvex {

OwnedShellComponents shell_components(const JobState& job, int L) {
  constexpr std::size_t components = 153, codes = 17;
  const int n = job.shell_size_tables.component_count(static_cast<std::size_t>(L));
  OwnedShellComponents shell;
  for (int c = 1; c <= n; ++c) {
    // Positions are 1-based with the component running fastest, then the shell code, then the
    // direction. The first p component sits at 154, and its y power 153 * 17 = 2601 further on.
    const std::size_t position = c + components * (L - 1);
    std::array<int, 3> p{};
    for (std::size_t d = 0; d < 3; ++d)
      p[d] = job.angular_tables.cart_exponents(position + components * codes * d) - 1;
    shell.powers.push_back(p);
    shell.normalisation.push_back(job.angular_tables.cart_norm(position));
  }
  return shell;
}

std::vector<std::array<int, 3>> package_component_powers(int l) {
  switch (l) {
    case 0:
      return {{0, 0, 0}};
    case 1:
      return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case 2:
      return {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    case 3:
      return {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {1, 2, 0}, {2, 1, 0},
              {2, 0, 1}, {1, 0, 2}, {0, 1, 2}, {0, 2, 1}, {1, 1, 1}};
    default:
      break;
  }
  // Here z takes what x and y leave, so l = 4 starts with {0, 0, 4}, {0, 1, 3} and ends with {4,
  // 0, 0}. The d and f orders above do not follow this pattern and have to be spelled out.
  std::vector<std::array<int, 3>> powers;
  for (int x = 0; x <= l; ++x)
    for (int y = 0; y <= l - x; ++y) powers.push_back({x, y, l - x - y});
  return powers;
}

}  // namespace torvex
