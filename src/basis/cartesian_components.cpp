#include "basis/cartesian_components.hpp"

namespace torvex {

OwnedShellComponents shell_components(const JobState& job, int L) {
  constexpr std::size_t components = 153, codes = 17;
  const int n = job.shell_size_tables.component_count(static_cast<std::size_t>(L));
  OwnedShellComponents shell;
  for (int c = 1; c <= n; ++c) {
    const std::size_t position = c + components * (L - 1);
    std::array<int, 3> p{};
    for (std::size_t d = 0; d < 3; ++d)
      p[d] = job.angular_tables.cart_exponents(position + components * codes * d) - 1;
    shell.powers.push_back(p);
    shell.normalisation.push_back(job.angular_tables.cart_norm(position));
  }
  return shell;
}

}  // namespace torvex
