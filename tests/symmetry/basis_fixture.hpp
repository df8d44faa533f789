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
  if (l == 2) return {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};  // xx, yy, zz first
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

/// The one-centre overlap of the components of angular momentum l (x^l of norm 1).
inline std::vector<double> one_centre_metric(int l) {
  const auto powers = component_powers(l);
  const std::size_t n = powers.size();
  const std::array<int, 3> leading{l, 0, 0};
  const double norm = 1 / overlap_3d(leading, {0, 0, 0}, 1.0, leading, {0, 0, 0}, 1.0);
  std::vector<double> G(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      G[i + n * j] = norm * component_factor(powers[i]) * component_factor(powers[j]) *
                     overlap_3d(powers[i], {0, 0, 0}, 1.0, powers[j], {0, 0, 0}, 1.0);
    }
  }
  return G;
}

/// Columns: the 2l + 1 pure components (orthonormal on one centre), then an orthonormal basis of
/// the r^2 (l - 2) components, over the Cartesian components.
inline std::vector<double> spherical_set(int l) {
  const auto powers = component_powers(l);
  const std::size_t n = powers.size();
  const std::vector<double> G = one_centre_metric(l);
  auto inner = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) s += a[i] * G[i + n * j] * b[j];
    }
    return s;
  };
  auto orthonormalise = [&](std::vector<double> v, const std::vector<std::vector<double>>& against) {
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& q : against) {
        const double c = inner(q, v);
        for (std::size_t i = 0; i < n; ++i) v[i] -= c * q[i];
      }
    }
    return v;
  };
  std::vector<std::vector<double>> contaminants;
  if (l >= 2) {
    for (const auto& m : component_powers(l - 2)) {
      std::vector<double> v(n, 0.0);
      for (int d = 0; d < 3; ++d) {
        std::array<int, 3> p = m;
        p[static_cast<std::size_t>(d)] += 2;
        for (std::size_t i = 0; i < n; ++i) {
          if (powers[i] == p) v[i] += 1 / component_factor(p);
        }
      }
      v = orthonormalise(v, contaminants);
      const double len = std::sqrt(inner(v, v));
      for (double& x : v) x /= len;
      contaminants.push_back(v);
    }
  }
  std::vector<std::vector<double>> pure;
  for (std::size_t k = 0; k < n && pure.size() < static_cast<std::size_t>(2 * l + 1); ++k) {
    std::vector<double> v(n, 0.0);
    v[k] = 1;
    std::vector<std::vector<double>> all = contaminants;
    all.insert(all.end(), pure.begin(), pure.end());
    v = orthonormalise(v, all);
    const double len = std::sqrt(inner(v, v));
    if (len < 1e-6) continue;
    for (double& x : v) x /= len;
    pure.push_back(v);
  }
  std::vector<double> A;
  for (const auto& v : pure) A.insert(A.end(), v.begin(), v.end());
  for (const auto& v : contaminants) A.insert(A.end(), v.begin(), v.end());
  return A;
}

/// Component counts, offsets, powers and factors of shell codes 1..9, and the spherical sets:
/// "getaosh" A (columns over the Cartesian components) and "getshao" G A, its inverse transposed.
inline void set_component_tables(JobState& job) {
  int base = 1;
  int component_offset = 0;
  for (int L = 1; L <= 9; ++L) {
    const auto powers = component_powers(L - 1);
    const int n = static_cast<int>(powers.size());
    job.shell_size_tables.component_count(static_cast<std::size_t>(L)) = n;
    job.shell_size_tables.component_offset(static_cast<std::size_t>(L)) = component_offset;
    component_offset += n;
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
    const std::size_t m = static_cast<std::size_t>(n);
    const std::vector<double> A = spherical_set(L - 1), G = one_centre_metric(L - 1);
    std::vector<double> aosh(45 * 45, 0.0), shao(45 * 45, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j) {
        aosh[i + 45 * j] = A[i + m * j];
        for (std::size_t k = 0; k < m; ++k) shao[i + 45 * j] += G[i + m * k] * A[k + m * j];
      }
    }
    MATZLM(job, "putaosh", L, MatrixView(aosh.data(), 45, 45, 45));
    MATZLM(job, "putshao", L, MatrixView(shao.data(), 45, 45, 45));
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
    job.basis_indices.naf(a) = count;
    for (int f = offset + 1; f <= offset + count; ++f) {
      job.orbital_symmetry_tables.ifbtru(static_cast<std::size_t>(f)) = f;  // every function its own
      job.orbital_symmetry_tables.dcn_factor(static_cast<std::size_t>(f)) = 1;
    }
    {
      int f = offset;
      for (const auto& shell : basis.shells[a - 1]) {
        for (const auto& p : component_powers(shell.l)) {
          ++f;
          int code = 0;
          if (shell.l == 2 && p[0] == 2) code = 5;
          if (shell.l == 2 && p[1] == 2) code = 6;
          if (shell.l == 2 && p[2] == 2) code = 7;
          job.function_atom_map.function_type_code(static_cast<std::size_t>(f)) = code;
        }
      }
    }
    job.basis_indices.nast(a) = offset;
    offset += count;
  }
  job.sizes.nbf = offset;
  job.orbital_symmetry_tables.nfbtru = offset;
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
