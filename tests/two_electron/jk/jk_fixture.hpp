#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "support/random_values.hpp"
#include "two_electron/jk/pair_gather.hpp"
#include "two_electron/jk/quartet_batch.hpp"

namespace torvex::testing {

/// Atoms with an s shell (one function), a p shell (three) and a d shell (six) each, in that order,
/// a random symmetric density over them, and the strip arrays of one pass over a run of atoms.
struct JkFixture {
  static constexpr int atoms = 3;
  static constexpr int per_atom = 10;
  static constexpr int nbf = atoms * per_atom;

  std::vector<double> density;  // nbf x nbf, symmetric
  std::vector<std::int32_t> function_atom, atom_offset, member;
  std::vector<double> strip_density, atom_density, strip_result, atom_result;
  StripLayout layout;
  JkDensities densities;
  int strip_first = 0, strip_last = 0;  // 0-based atoms of the strip

  explicit JkFixture(unsigned seed = 3) : density(nbf * nbf) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int f = 0; f < nbf; ++f)
      for (int g = 0; g <= f; ++g) density[at(f, g)] = density[at(g, f)] = value(engine);
    for (int f = 0; f < nbf; ++f) function_atom.push_back(f / per_atom + 1);
    for (int a = 0; a < atoms; ++a) atom_offset.push_back(a * per_atom);
    set_strip(0, atoms - 1);
  }

  static std::size_t at(int f, int g) { return static_cast<std::size_t>(f + nbf * g); }
  /// First function of a shell (0 s, 1 p, 2 d) of an atom.
  static std::int32_t shell(int atom, int which) {
    return atom * per_atom + (which == 0 ? 0 : which == 1 ? 1 : 4);
  }

  /// The strip over atoms first..last: its density columns and the atom blocks; results zeroed.
  void set_strip(int first, int last) {
    strip_first = first, strip_last = last;
    const int offset = first * per_atom, width = (last - first + 1) * per_atom;
    member.assign(nbf, 0);
    for (int f = offset; f < offset + width; ++f) member[static_cast<std::size_t>(f)] = 1;
    strip_density.assign(static_cast<std::size_t>(nbf * width), 0.0);
    for (int s = 0; s < width; ++s)
      for (int f = 0; f < nbf; ++f)
        strip_density[static_cast<std::size_t>(f + nbf * s)] = density[at(f, offset + s)];
    atom_density.assign(per_atom * per_atom * atoms, 0.0);
    for (int t = 0; t < atoms; ++t)
      for (int q = 0; q < per_atom; ++q)
        for (int p = 0; p < per_atom; ++p)
          atom_density[static_cast<std::size_t>(p + per_atom * (q + per_atom * t))] =
              density[at(t * per_atom + p, t * per_atom + q)];
    strip_result.assign(strip_density.size(), 0.0);
    atom_result.assign(atom_density.size(), 0.0);
    layout = {member, offset, function_atom, atom_offset, per_atom, offset == 0 && width == nbf};
    densities.strip = ConstMatrixView(strip_density.data(), nbf, static_cast<std::size_t>(width));
    densities.atom_blocks = atom_density;
  }

  JkResultSlab slab() {
    return {MatrixView(strip_result.data(), nbf, strip_result.size() / nbf), atom_result};
  }

  /// The results of the pass as a full matrix: strip columns at their columns, atom blocks on the
  /// diagonal blocks.
  std::vector<double> placed_result() const {
    std::vector<double> full(nbf * nbf, 0.0);
    const int offset = strip_first * per_atom;
    const int width = static_cast<int>(strip_result.size()) / nbf;
    for (int s = 0; s < width; ++s)
      for (int f = 0; f < nbf; ++f)
        full[at(f, offset + s)] += strip_result[static_cast<std::size_t>(f + nbf * s)];
    for (int t = 0; t < atoms; ++t)
      for (int q = 0; q < per_atom; ++q)
        for (int p = 0; p < per_atom; ++p)
          full[at(t * per_atom + p, t * per_atom + q)] +=
              atom_result[static_cast<std::size_t>(p + per_atom * (q + per_atom * t))];
    return full;
  }
};

/// A + A^T of a full matrix.
inline std::vector<double> symmetrised(const std::vector<double>& a) {
  std::vector<double> s(a.size());
  for (int f = 0; f < JkFixture::nbf; ++f)
    for (int g = 0; g < JkFixture::nbf; ++g)
      s[JkFixture::at(f, g)] = a[JkFixture::at(f, g)] + a[JkFixture::at(g, f)];
  return s;
}

/// A batch over given first functions with random integrals (kept alive by the holder).
struct BatchHolder {
  std::vector<double> integrals;
  std::array<std::vector<std::int32_t>, 4> first;
  IntegralBatch batch;

  BatchHolder(const QuartetShape& shape, std::array<std::vector<std::int32_t>, 4> firsts, unsigned seed,
              int bra_type = 0, int ket_type = 0)
      : integrals(random_values(shape.integral_count(), seed)), first(std::move(firsts)) {
    batch.shape = shape;
    batch.bra_type = bra_type;
    batch.ket_type = ket_type;
    batch.integrals = integrals;
    for (std::size_t s = 0; s < 4; ++s) batch.first[s] = first[s];
  }
};

/// The plain J (coulomb) or K of a batch over the full density: every contribution at (f, g).
inline std::vector<double> plain_contributions(const IntegralBatch& b, const std::vector<double>& density,
                                               bool coulomb) {
  std::vector<double> full(JkFixture::nbf * JkFixture::nbf, 0.0);
  const QuartetShape& q = b.shape;
  const int N = q.quartets;
  for (int c = 0; c < q.sizes[2]; ++c)
    for (int d = 0; d < q.sizes[3]; ++d)
      for (int a = 0; a < q.sizes[0]; ++a)
        for (int bb = 0; bb < q.sizes[1]; ++bb)
          for (int n = 0; n < N; ++n) {
            const double I = b.integrals[static_cast<std::size_t>(
                n + N * (bb + q.sizes[1] * (a + q.sizes[0] * (d + q.sizes[3] * c))))];
            const auto un = static_cast<std::size_t>(n);
            const int i = b.first[0][un] + a, j = b.first[1][un] + bb, k = b.first[2][un] + c,
                      l = b.first[3][un] + d;
            auto D = [&](int f, int g) { return density[JkFixture::at(f, g)]; };
            if (coulomb) {
              full[JkFixture::at(i, j)] += 2 * I * D(k, l);
              full[JkFixture::at(k, l)] += 2 * I * D(i, j);
            } else {
              full[JkFixture::at(j, l)] += I * D(i, k);
              full[JkFixture::at(i, k)] += I * D(j, l);
              full[JkFixture::at(j, k)] += I * D(i, l);
              full[JkFixture::at(i, l)] += I * D(j, k);
            }
          }
  return full;
}

}  // namespace torvex::testing
