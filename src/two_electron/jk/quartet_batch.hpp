#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torvex {

/// The four shells of a quartet (i j | k l); (i, j) is the bra pair, (k, l) the ket pair.
enum class QuartetShell : int { i = 0, j = 1, k = 2, l = 3 };

/// Most quartets in one batch: the class builders never form more.
inline constexpr int max_batch_quartets = 128;

/// The sizes of a batch of N quartets that share their four shell types. Each pair names the shell
/// of larger l first, so n_i >= n_j and n_k >= n_l (Cartesian component counts 1, 3, 6, 10, 15);
/// a builder that hands an sp shell whole gives it 4 components (its s, then its p) and orders
/// the pair as if it were p, so that beside a p shell either may come first.
///
/// Integral layout I(n, b, a, d, c): quartet n fastest, then the component b of shell j, a of i,
/// d of l, c of k; as a matrix I(n, bra, ket) with bra = a n_j + b and ket = c n_l + d (0-based).
/// Pair blocks of densities and results are (n, x, y) with the quartet fastest.
struct QuartetShape {
  int quartets = 0;
  std::array<int, 4> sizes{1, 1, 1, 1};  // n_i, n_j, n_k, n_l

  int size(QuartetShell s) const { return sizes[static_cast<std::size_t>(s)]; }
  int bra() const { return sizes[0] * sizes[1]; }
  int ket() const { return sizes[2] * sizes[3]; }
  std::size_t integral_count() const {
    return static_cast<std::size_t>(quartets) * static_cast<std::size_t>(bra() * ket());
  }
  /// Words of a pair block (n, x, y) over shells x and y.
  std::size_t pair_block(QuartetShell x, QuartetShell y) const {
    return static_cast<std::size_t>(quartets) * static_cast<std::size_t>(size(x) * size(y));
  }
  /// The distance in I between components c and c + 1 of shell s.
  std::size_t stride(QuartetShell s) const {
    const auto n = static_cast<std::size_t>(quartets);
    const auto ni = static_cast<std::size_t>(sizes[0]), nj = static_cast<std::size_t>(sizes[1]);
    const auto nl = static_cast<std::size_t>(sizes[3]);
    switch (s) {
      case QuartetShell::j:
        return n;
      case QuartetShell::i:
        return n * nj;
      case QuartetShell::l:
        return n * nj * ni;
      case QuartetShell::k:
        return n * nj * ni * nl;
    }
    return 0;
  }
};

/// One finished batch of integrals as a class builder hands it on: the shape, the values and, per
/// quartet, the 0-based number of the first basis function of each shell (component a of shell i
/// of quartet n is function first[i][n] + a). The components are in the integrals' order.
struct IntegralBatch {
  QuartetShape shape;
  int bra_type = 0;                                    // pair_type of (i, j)
  int ket_type = 0;                                    // pair_type of (k, l)
  std::span<const double> integrals;                   // I(n, b, a, d, c)
  std::array<std::span<const std::int32_t>, 4> first;  // by QuartetShell
  /// The quartets are those of the batch handed over just before (the derivatives with respect to
  /// another of their centres): a consumer may keep what it gathered for them.
  bool same_quartets = false;

  std::span<const std::int32_t> first_of(QuartetShell s) const { return first[static_cast<std::size_t>(s)]; }
};

}  // namespace torvex
