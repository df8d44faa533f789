#include "standin/direct_mp2.hpp"

#include <algorithm>
#include <cmath>

namespace torvex::standin {
namespace {

using lmp2::Matrix;
using lmp2::N;
using lmp2::T;

// A quartet whose Schwarz bound (times its largest weight) is below this is skipped.
constexpr double quartet_cutoff = 1e-12;

std::size_t pair_index(std::size_t i, std::size_t k) {
  return i >= k ? i * (i + 1) / 2 + k : k * (k + 1) / 2 + i;
}

int components(int l) {
  return (l + 1) * (l + 2) / 2;
}

// Where each shell pair's functions begin in the packed list of all pairs' functions (a fastest,
// then b, pair after pair), and their count.
struct PackedPairs {
  std::vector<std::size_t> offset;
  std::size_t size = 0;

  explicit PackedPairs(const ShellQuartets& quartets) {
    const GaussianBasis& basis = quartets.basis();
    for (std::size_t x = 0; x < quartets.pair_count(); ++x) {
      const auto [a, b] = quartets.shells(x);
      offset.push_back(size);
      size += to_size(components(basis.shells[to_size(a)].l) * components(basis.shells[to_size(b)].l));
    }
  }
};

// I(ab, si, la) = (ab|la si) of bra pair x over every function la, si: the ket pairs computed and
// screened one by one, each put in both of its orders.
void bra_integrals(const ShellQuartets& quartets, std::size_t x, std::vector<double>& all,
                   std::vector<double>& block) {
  const GaussianBasis& basis = quartets.basis();
  const std::size_t n = to_size(basis.nbf);
  const auto [a, b] = quartets.shells(x);
  const std::size_t nab =
      to_size(components(basis.shells[to_size(a)].l) * components(basis.shells[to_size(b)].l));
  all.assign(nab * n * n, 0.0);
  for (std::size_t y = 0; y < quartets.pair_count(); ++y) {
    if (quartets.bound(x) * quartets.bound(y) < quartet_cutoff) continue;
    const auto [c, d] = quartets.shells(y);
    const GaussianShell &C = basis.shells[to_size(c)], &D = basis.shells[to_size(d)];
    const std::size_t nc = to_size(components(C.l)), nd = to_size(components(D.l));
    block.resize(nab * nc * nd);
    quartets.integrals(x, y, block);
    for (std::size_t l = 0; l < nd; ++l)
      for (std::size_t k = 0; k < nc; ++k) {
        const std::size_t la = to_size(C.first_function) + k, si = to_size(D.first_function) + l;
        const double* from = block.data() + nab * (k + nc * l);
        std::copy_n(from, nab, all.data() + nab * (si + n * la));
        if (c != d) std::copy_n(from, nab, all.data() + nab * (la + n * si));
      }
  }
}

}  // namespace

Matrix CanonicalMp2::amplitude(int j, int l) const {
  const std::size_t v = to_size(virtuals);
  const double* at = amplitudes.data() + pair_index(to_size(j), to_size(l)) * v * v;
  Matrix t(virtuals, virtuals);
  for (std::size_t b = 0; b < v; ++b)
    for (std::size_t a = 0; a < v; ++a)
      t(static_cast<int>(a), static_cast<int>(b)) = j >= l ? at[a + v * b] : at[b + v * a];
  return t;
}

std::size_t canonical_mp2_words(int n, int o) {
  const std::size_t nn = to_size(n), oo = to_size(o), v = nn - oo;
  return oo * (oo + 1) / 2 * v * v + nn * nn * v + 3 * oo * v * v + 2 * nn * nn + 40 * nn * nn;
}

CanonicalMp2 canonical_mp2(const ShellQuartets& quartets, const CanonicalOrbitals& orbitals,
                           std::size_t pass_words, const ProgressReport& progress) {
  const GaussianBasis& basis = quartets.basis();
  const int n = basis.nbf, o = static_cast<int>(orbitals.occupied.columns());
  const int v = static_cast<int>(orbitals.virtuals.columns());
  const std::size_t nn = to_size(n), oo = to_size(o), vv = to_size(v);
  const PackedPairs packed(quartets);
  const std::size_t per_orbital = packed.size * vv;
  const int batch =
      static_cast<int>(std::clamp<std::size_t>(pass_words / std::max<std::size_t>(per_orbital, 1), 1, oo));
  const int passes = (o + batch - 1) / batch;

  CanonicalMp2 mp2;
  mp2.occupied = o;
  mp2.virtuals = v;
  mp2.amplitudes.assign(oo * (oo + 1) / 2 * vv * vv, 0.0);
  mp2.virtual_sum = Matrix(n, o);
  mp2.occupied_sum = Matrix(n, v);
  Matrix all_orbitals(n, n);  // [C_o C_v]
  for (int p = 0; p < o; ++p)
    for (int m = 0; m < n; ++m) all_orbitals(m, p) = orbitals.occupied(to_size(m), to_size(p));
  for (int p = 0; p < v; ++p)
    for (int m = 0; m < n; ++m) all_orbitals(m, o + p) = orbitals.virtuals(to_size(m), to_size(p));

  std::vector<double> half, all, block, first;
  Matrix full(n, n);
  std::vector<double> mixed(nn * nn * vv);   // Y(mu, q, b) = (mu q|l b) of one l
  Matrix exchange(o, v * v), tau(o, v * v);  // K(j, a b) = (ja|lb), tau_jl(a, b) of one l
  for (int pass = 0; pass < passes; ++pass) {
    const int l0 = pass * batch, lb = std::min(batch, o - l0);
    const std::size_t lbs = to_size(lb);
    // (mu nu|l b) of the pass, packed: element offset(x) + ab + P (b + v (l - l0)).
    half.assign(per_orbital * lbs, 0.0);
    const ConstMatrixView occupied_block = orbitals.occupied.block(0, to_size(l0), nn, lbs);
    for (std::size_t x = 0; x < quartets.pair_count(); ++x) {
      bra_integrals(quartets, x, all, block);
      const std::size_t nab = all.size() / (nn * nn);
      // Z(ab si, l) = sum_la I(ab si, la) C_o(la, l); then (ab|l b) = sum_si Z(ab, si, l) C_v(si, b).
      first.resize(nab * nn * lbs);
      MatrixView z(first.data(), nab * nn, lbs);
      lmp2::gemm(N, N, 1.0, ConstMatrixView(all.data(), nab * nn, nn), occupied_block, 0.0, z);
      for (std::size_t l = 0; l < lbs; ++l) {
        MatrixView out(half.data() + packed.offset[x] + packed.size * vv * l, nab, vv, packed.size);
        lmp2::gemm(N, N, 1.0, ConstMatrixView(first.data() + nab * nn * l, nab, nn), orbitals.virtuals, 0.0,
                   out);
      }
      if (progress && (x + 1) % 1000 == 0) progress("MP2 integrals", x + 1, quartets.pair_count());
    }
    for (int l = l0; l < l0 + lb; ++l) {
      const std::size_t local = to_size(l - l0);
      // Y_lb = X_lb [C_o C_v], X_lb(mu, nu) = (mu nu|l b) unpacked.
      for (std::size_t b = 0; b < vv; ++b) {
        const double* x_lb = half.data() + packed.size * (b + vv * local);
        for (std::size_t x = 0; x < quartets.pair_count(); ++x) {
          const auto [sa, sb] = quartets.shells(x);
          const GaussianShell &A = basis.shells[to_size(sa)], &B = basis.shells[to_size(sb)];
          const int na = components(A.l), nb = components(B.l);
          const double* from = x_lb + packed.offset[x];
          for (int j = 0; j < nb; ++j)
            for (int i = 0; i < na; ++i) {
              const double value = from[to_size(i + na * j)];
              full(A.first_function + i, B.first_function + j) = value;
              full(B.first_function + j, A.first_function + i) = value;
            }
        }
        lmp2::gemm(N, N, 1.0, full, all_orbitals, 0.0, MatrixView(mixed.data() + nn * nn * b, nn, nn));
      }
      // K(j, a b) = sum_mu C_o(mu, j) Y(mu, o + a, b).
      for (std::size_t b = 0; b < vv; ++b)
        lmp2::gemm(T, N, 1.0, orbitals.occupied,
                   ConstMatrixView(mixed.data() + nn * nn * b + nn * oo, nn, vv, nn), 0.0,
                   MatrixView(exchange.data() + oo * vv * b, oo, vv));
      const auto& e = orbitals.energies;
      for (int j = 0; j < o; ++j)
        for (int b = 0; b < v; ++b)
          for (int a = 0; a < v; ++a) {
            const double d = e[to_size(j)] + e[to_size(l)] - e[to_size(o + a)] - e[to_size(o + b)];
            tau(j, a + v * b) = (2 * exchange(j, a + v * b) - exchange(j, b + v * a)) / d;
          }
      for (int j = l; j < o; ++j) {
        double* t = mp2.amplitudes.data() + pair_index(to_size(j), to_size(l)) * vv * vv;
        for (int b = 0; b < v; ++b)
          for (int a = 0; a < v; ++a) {
            const double d = e[to_size(j)] + e[to_size(l)] - e[to_size(o + a)] - e[to_size(o + b)];
            t[to_size(a + v * b)] = exchange(j, a + v * b) / d;
          }
      }
      mp2.energy += lmp2::dot(exchange, tau);
      // G(m, j) += 4 sum_b Y(m, o + a, b) tau(j, a, b); H(m, a) += 4 sum_b Y(m, j, b) tau(j, a, b).
      for (std::size_t b = 0; b < vv; ++b) {
        const ConstMatrixView tau_b(tau.data() + oo * vv * b, oo, vv);
        lmp2::gemm(N, T, 4.0, ConstMatrixView(mixed.data() + nn * nn * b + nn * oo, nn, vv, nn), tau_b, 1.0,
                   mp2.virtual_sum);
        lmp2::gemm(N, N, 4.0, ConstMatrixView(mixed.data() + nn * nn * b, nn, oo, nn), tau_b, 1.0,
                   mp2.occupied_sum);
      }
    }
    if (progress) progress("MP2 transformation passes", to_size(pass + 1), to_size(passes));
  }
  return mp2;
}

PairEnergyGradient pair_energy_gradient(const ShellQuartets& quartets, std::span<const int> shell_atom,
                                        int atoms, const VirtualPairs& pairs,
                                        const ProgressReport& progress) {
  const GaussianBasis& basis = quartets.basis();
  const int n = basis.nbf, nc = static_cast<int>(pairs.correlated.columns());
  const int v = static_cast<int>(pairs.virtuals.columns());
  const std::size_t nn = to_size(n), ncs = to_size(nc), vv = to_size(v);
  PairEnergyGradient result;
  result.gradient.assign(to_size(atoms), {0.0, 0.0, 0.0});
  const std::size_t shells = basis.shells.size();
  std::vector<double> rotated, back, gamma, rows, swapped_back, swapped, weights;
  Matrix half(n, v);
  for (std::size_t M = 0; M < shells; ++M) {
    const GaussianShell& shell = basis.shells[M];
    const std::size_t nm = to_size(components(shell.l));
    // V(ab, mu, k) = sum_i C_a(mu, i) tau_ik(a, b) for mu in M.
    rotated.assign(vv * vv * nm * ncs, 0.0);
    for (std::size_t k = 0; k < ncs; ++k)
      for (std::size_t i = 0; i < ncs; ++i) {
        const double* t = pairs.tau.data() + pair_index(i, k) * vv * vv;
        for (std::size_t mu = 0; mu < nm; ++mu) {
          const double c = pairs.correlated(to_size(shell.first_function) + mu, i);
          double* out = rotated.data() + vv * vv * (mu + nm * k);
          if (i >= k) {
            for (std::size_t ab = 0; ab < vv * vv; ++ab) out[ab] += c * t[ab];
          } else {
            for (std::size_t b = 0; b < vv; ++b)
              for (std::size_t a = 0; a < vv; ++a) out[a + vv * b] += c * t[b + vv * a];
          }
        }
      }
    // W(nu, si, mu, k) = (C_v V(mu, k) C_v^T)(nu, si).
    back.assign(nn * nn * nm * ncs, 0.0);
    for (std::size_t k = 0; k < ncs; ++k)
      for (std::size_t mu = 0; mu < nm; ++mu) {
        lmp2::gemm(N, N, 1.0, pairs.virtuals,
                   ConstMatrixView(rotated.data() + vv * vv * (mu + nm * k), vv, vv), 0.0, half);
        lmp2::gemm(N, T, 1.0, half, pairs.virtuals, 0.0,
                   MatrixView(back.data() + nn * nn * (mu + nm * k), nn, nn));
      }
    // Gamma(nu, si, mu, la) = sum_k W(nu, si, mu, k) C_a(la, k).
    gamma.assign(nn * nn * nm * nn, 0.0);
    lmp2::gemm(N, T, 1.0, ConstMatrixView(back.data(), nn * nn * nm, ncs), pairs.correlated, 0.0,
               MatrixView(gamma.data(), nn * nn * nm, nn));
    // The same with M as the second index: Q_ik(mu, si) = (C_v tau_ik C_v^T)(mu, si) for mu in M,
    // laid out (i, mu, si, k); W'(nu, mu, si, k) = sum_i C_a(nu, i) Q_ik(mu, si); and
    // Gamma'(nu, mu, si, la) = sum_k W'(nu, mu, si, k) C_a(la, k).
    const ConstMatrixView virtual_rows = pairs.virtuals.block(to_size(shell.first_function), 0, nm, vv);
    rows.assign(ncs * nm * nn * ncs, 0.0);
    Matrix left(static_cast<int>(nm), v), right(static_cast<int>(nm), n), tik(v, v);
    for (std::size_t k = 0; k < ncs; ++k)
      for (std::size_t i = 0; i < ncs; ++i) {
        const double* t = pairs.tau.data() + pair_index(i, k) * vv * vv;
        for (std::size_t b = 0; b < vv; ++b)
          for (std::size_t a = 0; a < vv; ++a)
            tik(static_cast<int>(a), static_cast<int>(b)) = i >= k ? t[a + vv * b] : t[b + vv * a];
        lmp2::gemm(N, N, 1.0, virtual_rows, tik, 0.0, left);
        lmp2::gemm(N, T, 1.0, left, pairs.virtuals, 0.0, right);
        for (std::size_t si = 0; si < nn; ++si)
          for (std::size_t mu = 0; mu < nm; ++mu)
            rows[i + ncs * (mu + nm * (si + nn * k))] = right(static_cast<int>(mu), static_cast<int>(si));
      }
    swapped_back.assign(nn * nm * nn * ncs, 0.0);
    for (std::size_t k = 0; k < ncs; ++k)
      lmp2::gemm(N, N, 1.0, pairs.correlated, ConstMatrixView(rows.data() + ncs * nm * nn * k, ncs, nm * nn),
                 0.0, MatrixView(swapped_back.data() + nn * nm * nn * k, nn, nm * nn));
    swapped.assign(nn * nm * nn * nn, 0.0);
    lmp2::gemm(N, T, 1.0, ConstMatrixView(swapped_back.data(), nn * nm * nn, ncs), pairs.correlated, 0.0,
               MatrixView(swapped.data(), nn * nm * nn, nn));
    // The sum S(mu, nu, si, la) = Gamma(mu, nu, la, si) + Gamma(nu, mu, la, si), mu in M fastest,
    // one la at a time in place of Gamma. Within M the bra block holds both orders of (mu, nu),
    // so there S counts half.
    std::vector<double>& slice = rows;
    slice.resize(nn * nn * nm);
    for (std::size_t la = 0; la < nn; ++la) {
      double* g = gamma.data() + nn * nn * nm * la;
      const double* mirror = swapped.data() + nn * nm * nn * la;
      for (std::size_t si = 0; si < nn; ++si)
        for (std::size_t nu = 0; nu < nn; ++nu)
          for (std::size_t mu = 0; mu < nm; ++mu)
            slice[mu + nm * (nu + nn * si)] = g[nu + nn * (si + nn * mu)] + mirror[nu + nn * (mu + nm * si)];
      std::copy(slice.begin(), slice.end(), g);
    }
    auto bra_sum = [&](std::size_t mu, std::size_t nu, std::size_t la, std::size_t si) {
      return gamma[mu + nm * (nu + nn * (si + nn * la))];
    };
    // Each unordered bra pair once, from its shell of the larger index.
    for (std::size_t N2 = 0; N2 <= M; ++N2) {
      const std::size_t x = pair_index(M, N2);
      const auto [a, b] = quartets.shells(x);
      const GaussianShell& B = basis.shells[to_size(b)];
      const std::size_t na = nm, nb = to_size(components(B.l));
      const bool other = N2 != M;
      for (std::size_t y = 0; y <= x; ++y) {
        if (quartets.bound(x) * quartets.bound(y) < quartet_cutoff) continue;
        const auto [c, d] = quartets.shells(y);
        const GaussianShell &C = basis.shells[to_size(c)], &D = basis.shells[to_size(d)];
        const std::size_t ncc = to_size(components(C.l)), nd = to_size(components(D.l));
        // Each unordered ket pair below the bra pair stands for its mirror (la si|mu nu) too.
        const double factor = (y < x ? 2.0 : 1.0) * (other ? 1.0 : 0.5);
        weights.resize(na * nb * ncc * nd);
        double largest = 0;
        for (std::size_t l = 0; l < nd; ++l)
          for (std::size_t k = 0; k < ncc; ++k)
            for (std::size_t j = 0; j < nb; ++j)
              for (std::size_t i = 0; i < na; ++i) {
                const std::size_t nu = to_size(B.first_function) + j;
                const std::size_t la = to_size(C.first_function) + k, si = to_size(D.first_function) + l;
                double w = bra_sum(i, nu, la, si);
                if (c != d) w += bra_sum(i, nu, si, la);
                w *= factor;
                weights[i + na * (j + nb * (k + ncc * l))] = w;
                largest = std::max(largest, std::abs(w));
              }
        if (quartets.bound(x) * quartets.bound(y) * largest < quartet_cutoff) continue;
        const ShellQuartets::Contracted contracted = quartets.derivatives(x, y, weights);
        result.energy += 2.0 * contracted.integrals;
        const auto& forces = contracted.derivatives;
        const std::array<int, 4> roles{a, b, c, d};
        for (std::size_t r = 0; r < 4; ++r)
          for (std::size_t xyz = 0; xyz < 3; ++xyz)
            result.gradient[to_size(shell_atom[to_size(roles[r])])][xyz] += 2.0 * forces[r][xyz];
      }
    }
    if (progress) progress("non-separable term, shells", M + 1, shells);
  }
  return result;
}

}  // namespace torvex::standin
