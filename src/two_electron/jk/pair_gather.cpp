#include "two_electron/jk/pair_gather.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace torvex {

namespace {

// Visits every element (n, a, b) of a pair block, the quartet innermost, with its position in the
// block, its quartet, the shells' first functions and the two functions it stands for.
template <class Visit>
void for_each_element(const PairColumns& pair, Visit&& visit) {
  const auto N = static_cast<std::size_t>(pair.quartets);
  for (int a = 0; a < pair.rows; ++a)
    for (int b = 0; b < pair.columns; ++b) {
      const std::size_t base = N * (static_cast<std::size_t>(a) +
                                    static_cast<std::size_t>(pair.rows) * static_cast<std::size_t>(b));
      for (std::size_t n = 0; n < N; ++n) {
        const int f1 = pair.first_row[n], f2 = pair.first_column[n];
        visit(base + n, n, f1, f2, f1 + a, f2 + b);
      }
    }
}

// Where the shell pair of one quartet is held by the three cases, decided on the shells' first
// functions f1, f2: the word of its element (0, 0) and the steps to the next component of either
// shell; no origin when none applies. The range of the whole block is checked once, in the checked
// build, by taking it as a view.
template <class T>
struct PlacedBlock {
  T* origin = nullptr;
  std::size_t row_step = 0;     // from (a, b) to (a + 1, b)
  std::size_t column_step = 0;  // from (a, b) to (a, b + 1)
};

template <class T>
PlacedBlock<T> place_block(const StripLayout& layout, BasicMatrixView<T> strip, std::span<T> atom_blocks,
                           const PairColumns& pair, int f1, int f2) {
  const auto rows = static_cast<std::size_t>(pair.rows), columns = static_cast<std::size_t>(pair.columns);
  const auto ld = strip.leading_dimension();
  const auto off = layout.column_offset;
  if (layout.in_strip(f2)) {
    const auto view =
        strip.block(static_cast<std::size_t>(f1), static_cast<std::size_t>(f2 - off), rows, columns);
    return {view.data(), 1, ld};
  }
  if (layout.in_strip(f1)) {
    const auto view =
        strip.block(static_cast<std::size_t>(f2), static_cast<std::size_t>(f1 - off), columns, rows);
    return {view.data(), ld, 1};
  }
  const int t = layout.atom_of(f1);
  if (t != layout.atom_of(f2)) return {};
  const auto m = static_cast<std::size_t>(layout.atom_block_dimension);
  const std::size_t first = layout.atom_element(f1, f2, t);
  if constexpr (bounds_checked) {
    if (first + (rows - 1) + m * (columns - 1) >= atom_blocks.size())
      matrix_index_failure(first, 0, atom_blocks.size(), 1);
  }
  return {atom_blocks.data() + first, 1, m};
}

// Moves every element (n, a, b) of a pair block whose quartet's block is held somewhere, quartet
// by quartet: move(block word, element where it is held). Rows and Columns are the block's
// component counts, or 0 for counts known at run time only; with both fixed, a quartet's moves
// unroll, where loops over one to six components would cost more than the moves themselves.
template <int Rows, int Columns, class T, class Move>
void move_placed(const StripLayout& layout, BasicMatrixView<T> strip, std::span<T> atom_blocks,
                 const PairColumns& pair, std::span<const std::int32_t> near_quartets, Move&& move) {
  const auto N = static_cast<std::size_t>(pair.quartets);
  const std::size_t rows = Rows > 0 ? Rows : static_cast<std::size_t>(pair.rows);
  const std::size_t columns = Columns > 0 ? Columns : static_cast<std::size_t>(pair.columns);
  // The first shell's components innermost, each step a fixed distance in the matrix.
  const auto block_of = [&](std::size_t n, T* origin, std::size_t row_step, std::size_t column_step) {
    for (std::size_t b = 0; b < columns; ++b)
      for (std::size_t a = 0; a < rows; ++a)
        move(n + N * (a + rows * b), origin[a * row_step + b * column_step]);
  };
  if (layout.every_column && near_quartets.empty()) {
    // The whole matrix, as in a fully analytic build: every block at its own column.
    const std::size_t ld = strip.leading_dimension();
    for (std::size_t n = 0; n < N; ++n) {
      const auto f1 = static_cast<std::size_t>(pair.first_row[n]),
                 f2 = static_cast<std::size_t>(pair.first_column[n]);
      block_of(n, strip.block(f1, f2, rows, columns).data(), 1, ld);
    }
    return;
  }
  for (std::size_t n = 0; n < N; ++n) {
    if (!near_quartets.empty() && near_quartets[n] == 0) continue;
    const PlacedBlock<T> p =
        place_block(layout, strip, atom_blocks, pair, pair.first_row[n], pair.first_column[n]);
    if (p.origin == nullptr) continue;
    if (p.row_step == 1)
      block_of(n, p.origin, 1, p.column_step);  // a strip column or an atom block
    else
      block_of(n, p.origin, p.row_step, 1);  // the transposed strip element
  }
}

// The bodies of the three-case gather and scatter, by the component counts of s, p, a whole sp
// shell and d, and one for any other counts.
constexpr std::array<int, 4> moved_sizes{1, 3, 4, 6};
constexpr std::size_t moved_count = moved_sizes.size();

template <int Rows, int Columns>
void gather_placed(const StripLayout& layout, const JkDensities& densities, const PairColumns& pair,
                   std::span<double> block) {
  double* to = block.data();
  move_placed<Rows, Columns>(layout, densities.strip, densities.atom_blocks, pair, {},
                             [to](std::size_t e, const double& value) { to[e] = value; });
}

template <int Rows, int Columns>
void scatter_placed(const StripLayout& layout, const JkResultSlab& slab, const PairColumns& pair,
                    std::span<const double> block, std::span<const std::int32_t> near_quartets) {
  const double* from = block.data();
  move_placed<Rows, Columns>(layout, slab.strip, slab.atom_blocks, pair, near_quartets,
                             [from](std::size_t e, double& value) { value += from[e]; });
}

using GatherBody = void (*)(const StripLayout&, const JkDensities&, const PairColumns&, std::span<double>);
using ScatterBody = void (*)(const StripLayout&, const JkResultSlab&, const PairColumns&,
                             std::span<const double>, std::span<const std::int32_t>);

template <std::size_t... RC>
constexpr std::array<GatherBody, moved_count * moved_count + 1> gather_bodies(std::index_sequence<RC...>) {
  return {&gather_placed<moved_sizes[RC / moved_count], moved_sizes[RC % moved_count]>...,
          &gather_placed<0, 0>};
}
template <std::size_t... RC>
constexpr std::array<ScatterBody, moved_count * moved_count + 1> scatter_bodies(std::index_sequence<RC...>) {
  return {&scatter_placed<moved_sizes[RC / moved_count], moved_sizes[RC % moved_count]>...,
          &scatter_placed<0, 0>};
}

/// The body for a block of the pair's component counts: its written-out one, or the last, general one.
template <class Body, std::size_t size>
Body body_of(const std::array<Body, size>& bodies, const PairColumns& pair) {
  const auto slot = [](int n) {
    return static_cast<std::size_t>(std::find(moved_sizes.begin(), moved_sizes.end(), n) -
                                    moved_sizes.begin());
  };
  const std::size_t r = slot(pair.rows), c = slot(pair.columns);
  return r < moved_count && c < moved_count ? bodies[r * moved_count + c] : bodies[size - 1];
}

constexpr auto gathers = gather_bodies(std::make_index_sequence<moved_count * moved_count>{});
constexpr auto scatters = scatter_bodies(std::make_index_sequence<moved_count * moved_count>{});

double orbital_product(const JkDensities& d, int f, int g) {
  const auto k = static_cast<std::size_t>(d.orbital);
  const auto uf = static_cast<std::size_t>(f), ug = static_cast<std::size_t>(g);
  double value = d.orbitals(uf, k) * d.orbitals(ug, k);
  if (d.orbital_differences) value -= d.previous_orbitals(uf, k) * d.previous_orbitals(ug, k);
  return value;
}

}  // namespace

void gather_pair(PairGather how, const StripLayout& layout, const JkDensities& densities,
                 const PairColumns& pair, std::span<double> block) {
  switch (how) {
    case PairGather::strip_or_atom:
      body_of(gathers, pair)(layout, densities, pair, block);
      break;
    case PairGather::atom_block:
      for_each_element(pair, [&](std::size_t e, std::size_t, int f1, int, int f, int g) {
        block[e] = densities.atom_blocks[layout.atom_element(f, g, layout.atom_of(f1))];
      });
      break;
    case PairGather::strip_column:
      for_each_element(pair, [&](std::size_t e, std::size_t, int, int, int f, int g) {
        block[e] =
            densities.strip(static_cast<std::size_t>(f), static_cast<std::size_t>(g - layout.column_offset));
      });
      break;
    case PairGather::orbital:
      for_each_element(pair, [&](std::size_t e, std::size_t, int, int, int f, int g) {
        block[e] = orbital_product(densities, f, g);
      });
      break;
    case PairGather::orbital_pair: {
      const auto k1 = static_cast<std::size_t>(densities.orbital);
      const auto k2 = static_cast<std::size_t>(densities.second_orbital);
      const ConstMatrixView c = densities.orbitals;
      for_each_element(pair, [&](std::size_t e, std::size_t, int, int, int f, int g) {
        const auto uf = static_cast<std::size_t>(f), ug = static_cast<std::size_t>(g);
        block[e] = 0.5 * (c(uf, k1) * c(ug, k2) + c(uf, k2) * c(ug, k1));
      });
      break;
    }
  }
}

void scatter_pair(PairScatter how, const StripLayout& layout, const JkResultSlab& slab,
                  const PairColumns& pair, std::span<const double> block,
                  std::span<const std::int32_t> near_quartets) {
  switch (how) {
    case PairScatter::strip_or_atom:
      body_of(scatters, pair)(layout, slab, pair, block, near_quartets);
      break;
    case PairScatter::atom_block:
      for_each_element(pair, [&](std::size_t e, std::size_t, int f1, int, int f, int g) {
        slab.atom_blocks[layout.atom_element(f, g, layout.atom_of(f1))] += block[e];
      });
      break;
    case PairScatter::strip_column:
      for_each_element(pair, [&](std::size_t e, std::size_t, int, int, int f, int g) {
        slab.strip(static_cast<std::size_t>(f), static_cast<std::size_t>(g - layout.column_offset)) +=
            block[e];
      });
      break;
  }
}

}  // namespace torvex
