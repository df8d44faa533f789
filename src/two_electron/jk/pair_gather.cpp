#include "two_electron/jk/pair_gather.hpp"

#include <cstddef>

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

// The place of element (f, g) by the three cases, decided on the shells' first functions f1, f2:
// the strip column and row, or the atom-block word; nothing when none applies.
struct Place {
  enum class Where { strip, atom, nowhere } where = Where::nowhere;
  std::size_t row = 0, column = 0;  // strip
  std::size_t word = 0;             // atom block
};

Place place_of(const StripLayout& layout, int f1, int f2, int f, int g) {
  const auto off = layout.column_offset;
  if (layout.in_strip(f2))
    return {Place::Where::strip, static_cast<std::size_t>(f), static_cast<std::size_t>(g - off), 0};
  if (layout.in_strip(f1))
    return {Place::Where::strip, static_cast<std::size_t>(g), static_cast<std::size_t>(f - off), 0};
  const int t = layout.atom_of(f1);
  if (t == layout.atom_of(f2)) return {Place::Where::atom, 0, 0, layout.atom_element(f, g, t)};
  return {};
}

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
      for_each_element(pair, [&](std::size_t e, std::size_t, int f1, int f2, int f, int g) {
        const Place p = place_of(layout, f1, f2, f, g);
        if (p.where == Place::Where::strip)
          block[e] = densities.strip(p.row, p.column);
        else if (p.where == Place::Where::atom)
          block[e] = densities.atom_blocks[p.word];
      });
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
    case PairScatter::strip_or_atom: {
      const bool filtered = !near_quartets.empty();
      for_each_element(pair, [&](std::size_t e, std::size_t n, int f1, int f2, int f, int g) {
        if (filtered && near_quartets[n] == 0) return;
        const Place p = place_of(layout, f1, f2, f, g);
        if (p.where == Place::Where::strip)
          slab.strip(p.row, p.column) += block[e];
        else if (p.where == Place::Where::atom)
          slab.atom_blocks[p.word] += block[e];
      });
      break;
    }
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
