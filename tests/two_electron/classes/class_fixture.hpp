#pragma once

// A small molecule for the class tests: its basis, the pair data of its kinds, the J/K consumers'
// arrays over one strip that holds every column, and a plain reference J and K restricted to the
// quartets of one centre pattern.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "numerics/boys.hpp"
#include "records/units.hpp"
#include "support/random_values.hpp"
#include "support/two_electron_reference.hpp"
#include "support/two_electron_shells.hpp"
#include "two_electron/classes/exchange_pairs.hpp"
#include "two_electron/jk/jk_consumers.hpp"
#include "two_electron/pairs/atom_pairs.hpp"
#include "two_electron/pairs/pair_fixture.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex::testing {

/// A test whose exchange classes spool their atom-pair unit (fort.96) to a folder of its own.
class PairScratchUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-pairs-XXXXXX").string();
    directory_ = ::mkdtemp(pattern.data());
    ::setenv("FORT96", (directory_ / "fort.96").c_str(), 1);
  }
  void TearDown() override {
    close_unit(atom_pair_scratch_unit, true);
    ::unsetenv("FORT96");
    std::filesystem::remove_all(directory_);
  }
  std::filesystem::path directory_;
};

/// The factor of a component relative to the axis power of its degree, and a component with one
/// power moved: the pieces of the tests' own derivative assemblies.
inline double ratio(CartesianPowers c) {
  return std::sqrt(cart_norm_ratio_squared(c));
}
inline CartesianPowers shifted(CartesianPowers c, int axis, int by) {
  if (axis == 0) c.x += by;
  if (axis == 1) c.y += by;
  if (axis == 2) c.z += by;
  return c;
}

inline const BoysTable& table_boys() {
  static const BoysTable table = FNU();
  return table;
}

struct ClassMolecule {
  PairBasisFixture basis;
  std::vector<std::array<double, 3>> centres;
  std::vector<int> kinds;

  int atoms() const { return static_cast<int>(centres.size()); }

  /// The reference shells of the one-l blocks (an sp block as its s and its p part), functions in
  /// the integrals' component order.
  std::vector<reference::TwoElectronShell> shells() const { return reference_shells(basis, centres); }

  /// Functions of each atom and the first function of each atom (0-based).
  std::vector<int> atom_functions() const {
    std::vector<int> count(centres.size(), 0);
    for (std::size_t atom = 0; atom < centres.size(); ++atom)
      for (const Block& b : basis.blocks()[atom]) count[atom] += b.type;
    return count;
  }
};

/// A random symmetric density of n functions.
inline std::vector<double> symmetric_density(int n, unsigned seed) {
  const std::vector<double> v = random_values(static_cast<std::size_t>(n * n), seed);
  std::vector<double> d(v.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      d[static_cast<std::size_t>(i + n * j)] =
          v[static_cast<std::size_t>(std::min(i, j) + n * std::max(i, j))];
  return d;
}

/// The consumers' arrays for one J and one K request of a density, over a strip of every column.
struct ClassAssembly {
  int nbf = 0, block = 0, natoms = 0;
  std::vector<int> first_of_atom, functions_of_atom;
  std::vector<double> density, atom_density, strip_results, atom_results, scratch_d, scratch_r;
  std::vector<std::int32_t> member, function_atom, atom_offset;
  std::vector<JkRequest> requests{{jkty_density_matrix, JkKind::coulomb, 1001, 0, 0},
                                  {jkty_density_matrix, JkKind::exchange, 1002, 0, 0}};
  NearPairFlags near;
  JkBuildContext context;

  ClassAssembly(const ClassMolecule& molecule, std::vector<double> full_density, JkLevels levels)
      : density(std::move(full_density)), near(molecule.atoms()) {
    functions_of_atom = molecule.atom_functions();
    natoms = molecule.atoms();
    for (int count : functions_of_atom) {
      first_of_atom.push_back(nbf);
      nbf += count;
    }
    block = *std::max_element(functions_of_atom.begin(), functions_of_atom.end());
    scratch_d.assign(128 * 225, 0.0);
    scratch_r.assign(128 * 225, 0.0);
    member.assign(static_cast<std::size_t>(nbf), 1);
    for (int a = 0; a < natoms; ++a) {
      atom_offset.push_back(first_of_atom[static_cast<std::size_t>(a)]);
      for (int f = 0; f < functions_of_atom[static_cast<std::size_t>(a)]; ++f) function_atom.push_back(a + 1);
    }
    const auto m = static_cast<std::size_t>(block);
    atom_density.assign(m * m * static_cast<std::size_t>(natoms), 0.0);
    for (int t = 0; t < natoms; ++t)
      for (int q = 0; q < functions_of_atom[static_cast<std::size_t>(t)]; ++q)
        for (int p = 0; p < functions_of_atom[static_cast<std::size_t>(t)]; ++p)
          atom_density[static_cast<std::size_t>(p) +
                       m * (static_cast<std::size_t>(q) + m * static_cast<std::size_t>(t))] =
              density[at(first_of_atom[static_cast<std::size_t>(t)] + p,
                         first_of_atom[static_cast<std::size_t>(t)] + q)];
    strip_results.assign(requests.size() * static_cast<std::size_t>(nbf * nbf), 0.0);
    atom_results.assign(requests.size() * atom_density.size(), 0.0);
    for (int i = 1; i <= natoms; ++i)
      for (int j = 1; j <= natoms; ++j) near(i, j) = 1;
    context.requests = requests;
    context.levels = levels;
    context.fully_analytic = true;
    context.layout = {member, 0, function_atom, atom_offset, block};
    context.densities.strip =
        ConstMatrixView(density.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(nbf));
    context.densities.atom_blocks = atom_density;
    context.strip_results = strip_results;
    context.strip_rows = context.strip_columns = static_cast<std::size_t>(nbf);
    context.atom_block_results = atom_results;
    context.near_pairs = &near;
    context.scratch = {scratch_d, scratch_r};
  }

  std::size_t at(int i, int j) const { return static_cast<std::size_t>(i + nbf * j); }

  /// The consumer that the class drivers are handed.
  std::function<void(const IntegralBatch&, std::span<double>)> consumer(JkConsumer kind) {
    return [this, kind](const IntegralBatch& batch, std::span<double> integrals) {
      consume_batch(kind, batch, integrals, 0, context);
    };
  }

  /// Request r's result as a full matrix A (strip and atom blocks), then A + A^T.
  std::vector<double> symmetrised_result(std::size_t r) const {
    const auto n = static_cast<std::size_t>(nbf);
    std::vector<double> a(strip_results.begin() + static_cast<std::ptrdiff_t>(r * n * n),
                          strip_results.begin() + static_cast<std::ptrdiff_t>((r + 1) * n * n));
    const auto m = static_cast<std::size_t>(block);
    const std::size_t slab = atom_density.size();
    for (int t = 0; t < natoms; ++t)
      for (int q = 0; q < functions_of_atom[static_cast<std::size_t>(t)]; ++q)
        for (int p = 0; p < functions_of_atom[static_cast<std::size_t>(t)]; ++p)
          a[at(first_of_atom[static_cast<std::size_t>(t)] + p,
               first_of_atom[static_cast<std::size_t>(t)] + q)] +=
              atom_results[r * slab + static_cast<std::size_t>(p) +
                           m * (static_cast<std::size_t>(q) + m * static_cast<std::size_t>(t))];
    std::vector<double> s(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) s[i + n * j] = a[i + n * j] + a[j + n * i];
    return s;
  }
};

/// J_ij = sum (ij|kl) D_kl and K_ik = sum (ij|kl) D_jl over the shell quartets (a b | c d) for which
/// `take`(atom a, atom b, atom c, atom d) holds.
inline reference::CoulombExchange restricted_jk(const std::vector<reference::TwoElectronShell>& shells,
                                                const std::vector<double>& density,
                                                const std::function<bool(int, int, int, int)>& take,
                                                const reference::BoysOrders& boys) {
  const int n = reference::function_count(shells);
  std::vector<int> first;
  for (int f = 0; const auto& s : shells) {
    first.push_back(f);
    f += s.functions();
  }
  reference::CoulombExchange out{std::vector<double>(static_cast<std::size_t>(n * n), 0.0),
                                 std::vector<double>(static_cast<std::size_t>(n * n), 0.0)};
  const auto D = [&](int i, int j) { return density[static_cast<std::size_t>(i + n * j)]; };
  for (std::size_t a = 0; a < shells.size(); ++a)
    for (std::size_t b = 0; b < shells.size(); ++b)
      for (std::size_t c = 0; c < shells.size(); ++c)
        for (std::size_t d = 0; d < shells.size(); ++d) {
          if (!take(shells[a].atom, shells[b].atom, shells[c].atom, shells[d].atom)) continue;
          const std::vector<double> v = reference::quartet(shells[a], shells[b], shells[c], shells[d], boys);
          const int na = shells[a].functions(), nb = shells[b].functions(), nc = shells[c].functions();
          for (int l = 0; l < shells[d].functions(); ++l)
            for (int k = 0; k < nc; ++k)
              for (int j = 0; j < nb; ++j)
                for (int i = 0; i < na; ++i) {
                  const double x = v[static_cast<std::size_t>(i + na * (j + nb * (k + nc * l)))];
                  const int I = first[a] + i, J = first[b] + j, K = first[c] + k, L = first[d] + l;
                  out.coulomb[static_cast<std::size_t>(I + n * J)] += x * D(K, L);
                  out.exchange[static_cast<std::size_t>(I + n * K)] += x * D(J, L);
                }
        }
  return out;
}

inline double largest_magnitude(const std::vector<double>& v) {
  double x = 0;
  for (double e : v) x = std::max(x, std::abs(e));
  return x;
}

}  // namespace torvex::testing
