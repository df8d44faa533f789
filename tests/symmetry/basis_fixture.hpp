#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "print/matrix_print.hpp"
#include "state/job_state.hpp"
#include "support/gaussian_overlap.hpp"
#include "symmetry/symmetry_fixture.hpp"

namespace torvex::testing {

// A basis of one primitive Cartesian shell per entry on each atom, with the component tables the
// shell rotations read, and its exact overlap matrix.

/// The powers of the components of angular momentum l: x^l first, then down in x, then in y.
inline std::vector<std::array<int, 3>> component_powers(int l) {
  std::vector<std::array<int, 3>> powers;
  for (int lx = l; lx >= 0; --lx) {
    for (int ly = l - lx; ly >= 0; --ly) powers.push_back({lx, ly, l - lx - ly});
  }
  return powers;
}

/// Relative factor of a component: 1/sqrt((2lx-1)!!(2ly-1)!!(2lz-1)!!), so that all components of a
/// shell have the norm of x^l.
inline double component_factor(const std::array<int, 3>& p) {
  return 1 / std::sqrt(double_factorial(2 * p[0] - 1) * double_factorial(2 * p[1] - 1) *
                       double_factorial(2 * p[2] - 1));
}

/// Component counts, powers and factors of shell codes 1..9, and unit solid-harmonic conversions.
inline void set_component_tables(JobState& job) {
  int base = 1;
  for (int L = 1; L <= 9; ++L) {
    const auto powers = component_powers(L - 1);
    const int n = static_cast<int>(powers.size());
    job.shell_size_tables.component_count(static_cast<std::size_t>(L)) = n;
    for (int c = 1; c <= n; ++c) {
      const std::size_t position = static_cast<std::size_t>(c + 153 * (L - 1));
      for (std::size_t d = 0; d < 3; ++d) {
        job.angular_tables.cart_exponents(position + 153 * 17 * d) =
            powers[static_cast<std::size_t>(c - 1)][d] + 1;
      }
      job.angular_tables.cart_norm(position) = component_factor(powers[static_cast<std::size_t>(c - 1)]);
    }
    for (int c = 1; c <= n; ++c) {
      job.zmatrix_state.matzlm_offsets(static_cast<std::size_t>(45 * (L - 1) + c)) = base + n * (c - 1);
    }
    base += n * n;
    std::vector<double> unit(45 * 45, 0.0);
    for (int i = 0; i < n; ++i) unit[static_cast<std::size_t>(i + 45 * i)] = 1;
    MATZLM(job, "putaosh", L, MatrixView(unit.data(), 45, 45, 45));
    MATZLM(job, "putshao", L, MatrixView(unit.data(), 45, 45, 45));
  }
}

struct TestShell {
  int l;
  double exponent;
};

struct TestBasis {
  std::vector<std::vector<TestShell>> shells;  // per atom
  int nbf = 0;
};

/// Puts the shells into the job's per-atom tables (one block per shell).
inline void set_basis(JobState& job, const TestBasis& basis) {
  int offset = 0;
  for (std::size_t a = 1; a <= basis.shells.size(); ++a) {
    int count = 0;
    job.shell_table.nsbl(a) = static_cast<int>(basis.shells[a - 1].size());
    for (std::size_t k = 1; k <= basis.shells[a - 1].size(); ++k) {
      const int l = basis.shells[a - 1][k - 1].l;
      job.shell_table.nblkf(a, k) = (l + 1) * (l + 2) / 2;
      count += (l + 1) * (l + 2) / 2;
    }
    job.basis_indices.naf(a + 1) = count;
    job.basis_indices.nast(a + 1) = offset;
    offset += count;
  }
  job.sizes.nbf = offset;
}

inline int function_count(const TestBasis& basis) {
  int n = 0;
  for (const auto& atom : basis.shells) {
    for (const auto& s : atom) n += (s.l + 1) * (s.l + 2) / 2;
  }
  return n;
}

/// The overlap matrix of the basis on these atoms, normalised so that x^l of each shell has norm 1.
inline std::vector<double> overlap_matrix(const std::vector<FileAtom>& atoms, const TestBasis& basis) {
  struct Function {
    std::array<int, 3> powers;
    std::array<double, 3> centre;
    double exponent, factor;
  };
  std::vector<Function> functions;
  for (std::size_t a = 0; a < basis.shells.size(); ++a) {
    for (const auto& s : basis.shells[a]) {
      const std::array<int, 3> leading{s.l, 0, 0};
      const double norm =
          1 / std::sqrt(overlap_3d(leading, atoms[a].xyz, s.exponent, leading, atoms[a].xyz, s.exponent));
      for (const auto& p : component_powers(s.l))
        functions.push_back({p, atoms[a].xyz, s.exponent, norm * component_factor(p)});
    }
  }
  const std::size_t n = functions.size();
  std::vector<double> S(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const auto& f = functions[i];
      const auto& g = functions[j];
      S[i + n * j] =
          f.factor * g.factor * overlap_3d(f.powers, f.centre, f.exponent, g.powers, g.centre, g.exponent);
    }
  }
  return S;
}

}  // namespace torvex::testing
