#include "pseudospectral/grid_jk.hpp"

#include <algorithm>
#include <array>

#include "gradient/first_derivative_terms.hpp"
#include "grid_kernels/column_operations.hpp"
#include "grid_kernels/coulomb_kernels.hpp"
#include "grid_kernels/density_pair_kernels.hpp"
#include "grid_kernels/exchange_kernels.hpp"
#include "grid_kernels/pair_block_products.hpp"

namespace torvex {

namespace {

constexpr int kind_density_product = 3;
constexpr int kind_exchange = 9;
constexpr int kind_coulomb = 41;

/// The n x m block of a matrix at rows r0.., columns c0...
template <class View>
View sub(View a, int r0, int c0, int n, int m) {
  return a.block(to_size(r0), to_size(c0), to_size(n), to_size(m));
}

}  // namespace

GridBlockLayout GridBlockLayout::basis_only(std::vector<std::vector<int>> block_sets) {
  GridBlockLayout layout;
  for (const std::vector<int>& atom : block_sets) {
    layout.basis_blocks.push_back(static_cast<int>(atom.size()));
    layout.parent.emplace_back(atom.size(), -1);
  }
  layout.block_set = std::move(block_sets);
  return layout;
}

GridJkBuild::GridJkBuild(const GridBasisSet& basis, double primitive_cutoff, GridBlockLayout layout,
                         QSource& q, PairPotentials& potentials, int page_width, int nham)
    : basis_(basis),
      primitive_cutoff_(primitive_cutoff),
      r_(basis.blocks_per_atom()),
      q_(basis.blocks_per_atom()),
      q_present_(basis.atoms.size()),
      layout_(std::move(layout)),
      q_source_(q),
      potentials_(potentials),
      memory_(page_width, static_cast<int>(basis.atoms.size()), nham) {}

ConstMatrixView GridJkBuild::values(const GridBlockColumns& columns, int a, int b, int npts) const {
  if (!columns.has(a, b) || (&columns == &q_ && !q_present_[to_size(a)][to_size(b)])) return {};
  return columns.get(a, b).block(0, 0, to_size(npts), to_size(block(a, b).functions()));
}

// R by SETRMAT (a block out of reach of every point has none), Q of every block from the Q source
// in block order (a file source reads its image at the first request), with zero R for the
// blocks that have none.
void GridJkBuild::basis_values(const GridPointSet& points) {
  static const std::array<double, std::size_t{128} * 45> no_values{};
  r_.clear();
  q_.clear();
  for (int a = 0; a < atoms(); ++a) q_present_[to_size(a)].assign(to_size(blocks(a)), false);
  ZSETRMAT(basis_, GridPoints{points.x, points.y, points.z}, primitive_cutoff_, r_);
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < blocks(a); ++b) {
      const int nf = block(a, b).functions();
      const ConstMatrixView r =
          r_.has(a, b) ? values(r_, a, b, points.count)
                       : ConstMatrixView(no_values.data(), to_size(points.count), to_size(nf), 128);
      const MatrixView q = q_.create(a, b, nf).block(0, 0, to_size(points.count), to_size(nf));
      q_source_.block_q(a, b, points, r, q);
      // A block whose Q is zero here (the weighted values of a block without R) takes no products.
      q_present_[to_size(a)][to_size(b)] = r_.has(a, b) || SUMABLK(q, 1) > 0.0;
    }
}

// Y_n(g) = sum_m D_nm R_m(g) for the functions n of every block, block pair by block pair.
void GridJkBuild::density_products(const GridJkSlot& slot, int npts) {
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b) {
      const Block& target = block(a, b);
      const MatrixView y = memory_.NEWBLK(a + 1, b + 1, kind_density_product + slot.kind_offset,
                                          target.functions(), npts, false);
      for (int c = 0; c < atoms(); ++c)
        for (int e = 0; e < basis_blocks(c); ++e) {
          const ConstMatrixView r = values(r_, c, e, npts);
          if (r.columns() == 0) continue;
          const Block& source = block(c, e);
          RDBL(y, r,
               sub(slot.density, source.first_function, target.first_function, source.functions(),
                   target.functions()));
        }
    }
}

// u(g) += sum D A over the pair's functions: the pair density, both orders at once off the
// diagonal.
void GridJkBuild::coulomb_pair(const GridJkSlot& slot, const BlockPair& pair, int npts) {
  std::array<double, 45 * 45> pair_density{};
  const Block& first = block(pair.i, pair.bi);
  const Block& second = block(pair.j, pair.bj);
  const int ni = first.functions(), nj = second.functions();
  const double factor = pair.diagonal() ? 1.0 : 2.0;
  for (int d = 0; d < nj; ++d)
    for (int c = 0; c < ni; ++c)
      pair_density[to_size(c + ni * d)] =
          factor * slot.density(to_size(first.first_function + c), to_size(second.first_function + d));
  const MatrixView u = memory_.find(slot.hamiltonian, 1, kind_coulomb, 1, npts);
  JOPXX(u.column(0), pair.a, std::span<const double>(pair_density.data(), to_size(ni * nj)));
}

// O of the first block += A Y of the second (KOPI), O of the second += A Y of the first (KOPJ).
void GridJkBuild::exchange_pair(const GridJkSlot& slot, const BlockPair& pair, bool first, bool second,
                                int npts) {
  const int base = atoms() * (slot.hamiltonian - 1);
  const int kind_y = kind_density_product + slot.kind_offset, kind_o = kind_exchange + slot.kind_offset;
  const int ni = block(pair.i, pair.bi).functions(), nj = block(pair.j, pair.bj).functions();
  if (first)
    KOPI(memory_.find(pair.i + 1 + base, pair.bi + 1, kind_o, ni, npts),
         memory_.find(pair.j + 1, pair.bj + 1, kind_y, nj, npts), pair.a);
  if (second)
    KOPJ(memory_.find(pair.j + 1 + base, pair.bj + 1, kind_o, nj, npts),
         memory_.find(pair.i + 1, pair.bi + 1, kind_y, ni, npts), pair.a);
}

// Every atom pair j <= i, every block pair of it: the potential u of each density and its
// exchange intermediates. A pair with a derivative block (never two) only feeds the
// intermediates of that block, for the exchange gradient.
void GridJkBuild::pair_loop(std::span<const GridJkSlot> slots, int npts) {
  for (const GridJkSlot& slot : slots) {
    memory_.NEWBLK(slot.hamiltonian, 1, kind_coulomb, 1, npts, false);
    for (int a = 0; a < atoms(); ++a)
      for (int b = 0; b < exchange_blocks(slot, a); ++b)
        memory_.NEWBLK(a + 1 + atoms() * (slot.hamiltonian - 1), b + 1, kind_exchange + slot.kind_offset,
                       block(a, b).functions(), npts, false);
  }
  const bool derivative_pairs =
      std::ranges::any_of(slots, [](const GridJkSlot& s) { return s.exchange_gradient != nullptr; });
  const auto row_blocks = [&](int a) { return derivative_pairs ? blocks(a) : basis_blocks(a); };
  for (int i = 0; i < atoms(); ++i)
    for (int j = 0; j <= i; ++j) {
      potentials_.compute(i, j);
      for (int bi = 0; bi < row_blocks(i); ++bi)
        for (int bj = 0; bj < (i == j ? bi + 1 : row_blocks(j)); ++bj) {
          const bool first_derivative = bi >= basis_blocks(i), second_derivative = bj >= basis_blocks(j);
          if (first_derivative && second_derivative) continue;
          const BlockPair pair{i, bi, j, bj, potentials_.block_pair(bi, bj)};
          if (pair.a.columns() == 0) continue;
          for (const GridJkSlot& slot : slots) {
            if (first_derivative || second_derivative) {
              if (slot.exchange_gradient != nullptr)
                exchange_pair(slot, pair, first_derivative, second_derivative, npts);
              continue;
            }
            if (slot.coulomb.columns() > 0 || slot.coulomb_gradient != nullptr)
              coulomb_pair(slot, pair, npts);
            if (slot.exchange.columns() > 0 || slot.exchange_gradient != nullptr)
              exchange_pair(slot, pair, true, !pair.diagonal(), npts);
          }
        }
    }
}

// The products subtract, so the Coulomb vector and the exchange intermediates are negated first.
void GridJkBuild::final_products(const GridJkSlot& slot, int npts) {
  const int base = atoms() * (slot.hamiltonian - 1);
  const MatrixView u = memory_.find(slot.hamiltonian, 1, kind_coulomb, 1, npts);
  if (potential_part_ != nullptr) potential_part_->add(slot.hamiltonian, u.column(0));
  GXBCHS(u);
  if (slot.coulomb_gradient != nullptr) coulomb_gradient(slot, u, npts);
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < exchange_blocks(slot, a); ++b)
      GXBCHS(
          memory_.find(a + 1 + base, b + 1, kind_exchange + slot.kind_offset, block(a, b).functions(), npts));
  if (slot.exchange_gradient != nullptr) exchange_gradient(slot, npts);
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b) {
      const ConstMatrixView q = values(q_, a, b, npts);
      if (q.columns() == 0) continue;
      const Block& qside = block(a, b);
      for (int c = 0; c < atoms(); ++c)
        for (int e = 0; e < basis_blocks(c); ++e) {
          if (block_set(a, b) < block_set(c, e)) continue;
          const Block& rside = block(c, e);
          const ConstMatrixView r = values(r_, c, e, npts);
          if (slot.coulomb.columns() > 0 && r.columns() > 0)
            QJRBL(sub(slot.coulomb, qside.first_function, rside.first_function, qside.functions(),
                      rside.functions()),
                  u.column(0), q, r);
          if (slot.exchange.columns() > 0)
            QEXBL(
                sub(slot.exchange, qside.first_function, rside.first_function, qside.functions(),
                    rside.functions()),
                q,
                memory_.find(c + 1 + base, e + 1, kind_exchange + slot.kind_offset, rside.functions(), npts));
        }
    }
}

// QJRATG: the Coulomb products with one block of each pair differentiated. For a derivative block
// d of parent p and a basis block of the other side, S = f R P (or Q P) over the parent's
// functions, f = -1/2 within a block set and -1 across; GASSBLJ then adds sum_g d(g) S(g) V(g) to
// the gradient of d's atom, V the negated potential. Derivative blocks on the Q side pair with R
// of basis blocks, on the R side with Q; only pairs whose Q-side set is at least the R-side set.
void GridJkBuild::coulomb_gradient(const GridJkSlot& slot, ConstMatrixView v, int npts) {
  std::array<double, std::size_t{128} * 15> scratch{};
  const auto factor = [](int qset, int rset) { return qset == rset ? -0.5 : -1.0; };
  const auto weights = [&](const Block& rows, const Block& columns) {
    return sub(slot.coulomb_weights, rows.first_function, columns.first_function, rows.functions(),
               columns.functions());
  };
  for (int a = 0; a < atoms(); ++a)
    for (int d = basis_blocks(a); d < blocks(a); ++d) {
      const Block& parent = block(a, layout_.parent[to_size(a)][to_size(d)]);
      const MatrixView S(scratch.data(), to_size(npts), to_size(parent.functions()), 128);
      const ConstMatrixView qd = values(q_, a, d, npts), rd = values(r_, a, d, npts);
      for (int c = 0; c < atoms(); ++c)
        for (int e = 0; e < basis_blocks(c); ++e) {
          const Block& other = block(c, e);
          // d on the Q side, block e on the R side.
          const ConstMatrixView re = values(r_, c, e, npts);
          if (qd.columns() > 0 && re.columns() > 0 && block_set(a, d) >= block_set(c, e)) {
            RDBL0FT(S, re, weights(parent, other), factor(block_set(a, d), block_set(c, e)));
            GASSBLJ(a, block(a, d).functions(), parent.functions(), npts, qd.data(), S.data(), v.data(),
                    *slot.coulomb_gradient, layout_.cart_norm_d);
          }
          // d on the R side, block e on the Q side.
          const ConstMatrixView qe = values(q_, c, e, npts);
          if (rd.columns() > 0 && qe.columns() > 0 && block_set(c, e) >= block_set(a, d)) {
            RDBL0F(S, qe, weights(other, parent), factor(block_set(c, e), block_set(a, d)));
            GASSBLJ(a, block(a, d).functions(), parent.functions(), npts, rd.data(), S.data(), v.data(),
                    *slot.coulomb_gradient, layout_.cart_norm_d);
          }
        }
    }
}

// QEXATG: the exchange products with one block of each pair differentiated. A derivative block d
// on the Q side meets the intermediates O of a basis block (S = f O P over d's parent); a basis
// block on the Q side meets the intermediates of a derivative block (S = f Q P), whose
// integrals carry the derivative; GASSBL adds sum_g X(g) S(g) to the gradient of d's atom.
void GridJkBuild::exchange_gradient(const GridJkSlot& slot, int npts) {
  std::array<double, std::size_t{128} * 15> scratch{};
  const int base = atoms() * (slot.hamiltonian - 1);
  const auto factor = [](int qset, int rset) { return qset == rset ? -0.5 : -1.0; };
  const auto weights = [&](const Block& rows, const Block& columns) {
    return sub(slot.exchange_weights, rows.first_function, columns.first_function, rows.functions(),
               columns.functions());
  };
  const auto intermediates = [&](int c, int e) {
    return ConstMatrixView(
        memory_.find(c + 1 + base, e + 1, kind_exchange + slot.kind_offset, block(c, e).functions(), npts));
  };
  for (int a = 0; a < atoms(); ++a)
    for (int d = basis_blocks(a); d < blocks(a); ++d) {
      const Block& parent = block(a, layout_.parent[to_size(a)][to_size(d)]);
      const MatrixView S(scratch.data(), to_size(npts), to_size(parent.functions()), 128);
      const ConstMatrixView qd = values(q_, a, d, npts), od = intermediates(a, d);
      for (int c = 0; c < atoms(); ++c)
        for (int e = 0; e < basis_blocks(c); ++e) {
          const Block& other = block(c, e);
          // d on the Q side, the intermediates of block e.
          if (qd.columns() > 0 && block_set(a, d) >= block_set(c, e)) {
            RDBL0FT(S, intermediates(c, e), weights(parent, other), factor(block_set(a, d), block_set(c, e)));
            GASSBL(a, block(a, d).functions(), parent.functions(), npts, qd.data(), S.data(),
                   *slot.exchange_gradient, layout_.cart_norm_d);
          }
          // Block e on the Q side, the intermediates of d.
          const ConstMatrixView qe = values(q_, c, e, npts);
          if (qe.columns() > 0 && block_set(c, e) >= block_set(a, d)) {
            RDBL0F(S, qe, weights(other, parent), factor(block_set(c, e), block_set(a, d)));
            GASSBL(a, block(a, d).functions(), parent.functions(), npts, od.data(), S.data(),
                   *slot.exchange_gradient, layout_.cart_norm_d);
          }
        }
    }
}

void GridJkBuild::add_block(const GridBlockRecord& block, std::span<const GridJkSlot> slots) {
  const GridPointSet points = block.points();
  memory_.IGENT0();
  basis_values(points);
  potentials_.set_points(block);
  for (const GridJkSlot& slot : slots)
    if (slot.exchange.columns() > 0 || slot.exchange_gradient != nullptr)
      density_products(slot, points.count);
  pair_loop(slots, points.count);
  for (const GridJkSlot& slot : slots) final_products(slot, points.count);
  memory_.KILLSV();
}

void complete_half_form(MatrixView a, std::span<const int> function_block_set) {
  const std::size_t n = a.rows();
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i <= j; ++i) {
      double v = a(i, j) + a(j, i);
      if (function_block_set[i] == function_block_set[j]) v *= 0.5;
      a(i, j) = a(j, i) = v;
    }
}

}  // namespace torvex
