/*
 * Builds the inputs and expected values for tests of potential integrals over contracted Gaussian
 * blocks. Raw contractions become normalised blocks, blocks are gathered into an atom with running
 * function offsets, and a rig sized for a set of atoms holds the tables, settings and buffers that
 * a pair-loop call refers to. A test fills the rig's distances for its point batch before making
 * the call, then reads the integrals from the rig's buffer. Expected values come separately, from
 * a plain double sum over primitive pairs.
 */
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "basis/block.hpp"
#include "basis/cartesian_components.hpp"
#include "integrals/potential/pair_loop.hpp"
#include "numerics/boys.hpp"
#include "support/potential_reference.hpp"

namespace torvex::test {

/// Cartesian components in the package's order, with the factors that normalise each component.
inline CartesianComponents package_components() {
  CartesianComponents c;
  for (int l = 0; l <= max_total_l; ++l) {
    const std::vector<std::array<int, 3>> powers = package_component_powers(l);
    for (std::size_t i = 0; i < powers.size(); ++i) {
      // The same index i orders both tables, so a component's powers and its factor stay matched.
      c.exponents[l][i] = powers[i];
      c.norm[l][i] = reference::cartesian_factor(powers[i]);
    }
  }
  return c;
}

/// A block with its storage: exponents and normalised coefficients.
struct OwnedBlock {
  int l = 0;
  bool sp = false;
  std::vector<double> exponents, coefficients, p_coefficients;

  Block view(int first_function) const {
    Block b;
    b.l = sp ? 1 : l;
    // An sp block counts four functions, one s and then three p, under l = 1; other blocks count
    // their Cartesian components, for example 6 for d.
    b.type = sp ? 4 : cartesian_count(l);
    b.first_function = first_function;
    b.exponents = exponents;
    b.coefficients = coefficients;
    b.p_coefficients = p_coefficients;
    return b;
  }
};

/// A contracted block from raw contraction coefficients, with the primitive normalisation put in.
inline OwnedBlock make_block(int l, std::vector<double> exponents, std::vector<double> raw,
                             std::vector<double> raw_p = {}) {
  OwnedBlock b;
  b.l = l;
  b.sp = !raw_p.empty();
  b.exponents = exponents;
  for (std::size_t k = 0; k < exponents.size(); ++k) {
    // In an sp block these are the s coefficients, so they take the l = 0 norm whatever l was
    // passed; the p set gets the l = 1 norm. raw, and raw_p when given, need an entry for each
    // exponent.
    b.coefficients.push_back(raw[k] * reference::gaussian_norm(b.sp ? 0 : l, exponents[k]));
    if (b.sp) b.p_coefficients.push_back(raw_p[k] * reference::gaussian_norm(1, exponents[k]));
  }
  return b;
}

/// The blocks of the tests: s, p, sp, d, f, the most diffuse primitive last as in the package.
inline std::vector<OwnedBlock> test_blocks() {
  return {make_block(0, {5.2, 1.3, 0.31}, {0.15, 0.55, 0.45}), make_block(1, {2.4, 0.45}, {0.4, 0.7}),
          make_block(0, {3.1, 0.8, 0.22}, {-0.1, 0.6, 0.5}, {0.3, 0.5, 0.35}),
          make_block(2, {1.7, 0.5}, {0.6, 0.5}), make_block(3, {0.9}, {1.0})};
}

/// One atom of a test: its owned blocks and the view the pair loops take.
struct TestAtom {
  int index = 0;
  std::array<double, 3> centre{};
  std::vector<OwnedBlock> owned;
  std::vector<Block> blocks;
  std::vector<double> min_exponent;
  AtomShells shells() const {
    AtomShells a;
    a.atom = index;
    a.centre = centre;
    a.blocks = blocks;
    a.basis_blocks = static_cast<int>(blocks.size());
    a.min_exponent = min_exponent;
    return a;
  }
};

inline TestAtom make_atom(int index, std::array<double, 3> centre, std::vector<OwnedBlock> owned,
                          int first_function = 0) {
  TestAtom a;
  a.index = index;
  a.centre = centre;
  a.owned = std::move(owned);
  int first = first_function;
  // Views are taken from a.owned, since the parameter has been moved from. With the five test
  // blocks and first_function 0, the offsets run 0, 1, 4, 8, 14.
  for (const auto& b : a.owned) {
    a.blocks.push_back(b.view(first));
    first += a.blocks.back().type;
  }
  a.min_exponent.resize(a.blocks.size());
  smallest_exponents(a.blocks, a.min_exponent);
  return a;
}

/// Exact reference value of <component ci of block a | 1/|r - C| | component cj of block b>.
inline double reference_integral(const OwnedBlock& a, int ci, const std::array<double, 3>& A,
                                 const OwnedBlock& b, int cj, const std::array<double, 3>& B,
                                 const std::array<double, 3>& C, const CartesianComponents& components,
                                 const reference::BoysFunction& boys) {
  // Maps a component number to its angular momentum and powers. In an sp block, component 0 is the
  // s function and 1 to 3 are p components 0 to 2, so c = 2 gives l = 1, index 1.
  auto part = [&](const OwnedBlock& blk, int c, int& l, std::array<int, 3>& powers, bool& s_part) {
    s_part = blk.sp && c == 0;
    l = blk.sp ? (s_part ? 0 : 1) : blk.l;
    const int index = blk.sp ? (s_part ? 0 : c - 1) : c;
    powers = components.exponents[l][index];
  };
  int la, lb;
  std::array<int, 3> pa, pb;
  bool sa, sb;
  part(a, ci, la, pa, sa);
  part(b, cj, lb, pb, sb);
  double sum = 0.0;
  for (std::size_t ka = 0; ka < a.exponents.size(); ++ka) {
    const double ca = a.sp && !sa ? a.p_coefficients[ka] : a.coefficients[ka];
    for (std::size_t kb = 0; kb < b.exponents.size(); ++kb) {
      const double cb = b.sp && !sb ? b.p_coefficients[kb] : b.coefficients[kb];
      sum += ca * cb * reference::nuclear_attraction(pa, a.exponents[ka], A, pb, b.exponents[kb], B, C, boys);
    }
  }
  // The component factors depend on the powers alone, not on the exponents, so they are applied
  // once after the contraction sum.
  return sum * reference::cartesian_factor(pa) * reference::cartesian_factor(pb);
}

/// The shared set-up of the potential-integral tests: Boys table, work sizes for a set of atoms,
/// settings, scratch and buffers.
struct PotentialRig {
  BoysTable table = FNU(10000, 16);
  // Held on the heap because settings.sizes keeps a raw pointer to it.
  std::unique_ptr<PotentialWorkSizes> sizes = std::make_unique<PotentialWorkSizes>();
  PotentialSettings settings;
  GridSelection grid;
  std::unique_ptr<PairLoopScratch> scratch = std::make_unique<PairLoopScratch>();
  BatchAtomNearest distances;
  std::vector<double> ints, work;

  explicit PotentialRig(const std::vector<const TestAtom*>& atoms, double fnucut = 1e-12) {
    sizes->tables.components = package_components();
    std::vector<std::span<const Block>> blocks;
    for (const TestAtom* a : atoms) blocks.push_back(a->blocks);
    NAISIZE(blocks, *sizes);
    // The last value is the far cut: the default 1e-12 gives about 27.6, the T at which exp(-T)
    // falls to fnucut.
    settings.boys = {table.values().data(), std::sqrt(M_PI) / 2.0, -std::log(fnucut)};
    settings.sizes = sizes.get();
    settings.prefactor = 2.0 * M_PI;
    settings.pair_cutoff = 1e-14;
    int most = 0;
    for (const TestAtom* a : atoms) {
      int n = 0;
      for (const Block& b : a->blocks) n += b.type;
      most = std::max(most, n);
    }
    // One column of batch_points values for each function pair of the largest atom; 24 functions
    // give 576 columns.
    ints.assign(static_cast<std::size_t>(batch_points) * most * most, 0.0);
    work.assign(static_cast<std::size_t>(batch_points) * sizes->columns, 0.0);
  }

  // Passes raw pointers into ints and work, so neither may be reallocated while the call is in
  // use.
  PairLoopCall call(const PointBatch& batch, int mode) {
    return PairLoopCall{batch,       distances, mode,     ShellSet::basis_and_derivatives,
                        settings,    grid,      *scratch, ints.data(),
                        work.data(), nullptr};
  }
};

/// Points scattered around the atoms (a fixed seed), the first `on_nucleus` ones replaced.
inline std::vector<std::array<double, 3>> scattered_points(int n, double spread, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-spread, spread);
  std::vector<std::array<double, 3>> p(n);
  // The offsets shift the cube off the origin: spread 3 puts x between -2.6 and 3.4.
  for (auto& x : p) x = {u(rng) + 0.4, u(rng) + 0.2, u(rng) - 0.3};
  return p;
}

inline PointBatch make_batch(const std::vector<std::array<double, 3>>& points, int group_length) {
  PointBatch batch;
  for (std::size_t i = 0; i < points.size(); ++i) {
    batch.x[i] = points[i][0];
    batch.y[i] = points[i][1];
    batch.z[i] = points[i][2];
  }
  set_point_groups(batch, static_cast<int>(points.size()), group_length);
  return batch;
}

}  // namespace torvex::test
