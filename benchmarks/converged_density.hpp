#pragma once

// The converged density of a benchmark molecule, from the occupied orbitals that
// torvex-save-orbitals wrote after one exact SCF (benchmarks/workloads/NAME.orbitals): the quartet
// bound meets the density that an SCF's later builds meet, not the spread-out one of the core
// guess.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace torvex::bench {

/// C C^T of the stored occupied orbitals (nbf x nbf, the job's order), or nothing when the file is
/// missing or holds another basis size.
inline std::optional<std::vector<double>> converged_density(const std::filesystem::path& file, int nbf) {
  std::ifstream in(file, std::ios::binary);
  std::int64_t shape[2] = {0, 0};
  if (!in.read(reinterpret_cast<char*>(shape), sizeof shape) || shape[0] != nbf || shape[1] < 1 ||
      shape[1] > nbf)
    return std::nullopt;
  const auto n = static_cast<std::size_t>(nbf), occupied = static_cast<std::size_t>(shape[1]);
  std::vector<double> c(n * occupied);
  if (!in.read(reinterpret_cast<char*>(c.data()), static_cast<std::streamsize>(sizeof(double) * c.size())))
    return std::nullopt;
  std::vector<double> d(n * n, 0.0);
  for (std::size_t o = 0; o < occupied; ++o)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t a = 0; a < n; ++a) d[a + n * b] += c[a + n * o] * c[b + n * o];
  return d;
}

}  // namespace torvex::bench
