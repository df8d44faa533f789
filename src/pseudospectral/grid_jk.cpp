#include "pseudospectral/grid_jk.hpp"

#include <algorithm>
#include <array>

#include "gradient/first_derivative_terms.hpp"
#include "grid_kernels/column_operations.hpp"
#include "grid_kernels/coulomb_kernels.hpp"
#include "grid_kernels/density_pair_kernels.hpp"
#include "grid_kernels/exchange_kernels.hpp"
#include "grid_kernels/pair_block_products.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

constexpr int kind_density_product = 3;
constexpr int kind_exchange = 9;
constexpr int kind_coulomb = 41;
constexpr std::size_t max_block_functions = 45;  // the columns of the widest block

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

int GridCorrectionSets::overlap_class(int a, int ba, int c, int bc) const {
  if (!overlap) return 2;
  const double x = overlap(a, ba, c, bc);
  if (x >= second_threshold) return 2;
  return x >= first_threshold ? 1 : 0;
}

void GridJkBuild::set_corrections(GridCorrectionSets sets) {
  sets_ = std::move(sets);
  const int n = atoms();
  if (sets_.coulomb() || sets_.exchange()) {
    if (sets_.near.size() != to_size(n) || sets_.high_angular.size() != to_size(n))
      fatal(" the correction sets of the grid build do not cover its", n, "atoms");
    for (int a = 0; a < n; ++a)
      if (sets_.high_angular[to_size(a)].size() < to_size(basis_blocks(a)))
        fatal(" the correction sets of the grid build do not cover the blocks of atom", a + 1);
  }
  partners_.assign(to_size(n), {});
  partner_index_.assign(to_size(n), std::vector<int>(to_size(n), -1));
  near_pair_.assign(to_size(n), std::vector<int>(to_size(n), -1));
  block_column_.assign(to_size(n), {});
  atom_columns_.assign(to_size(n), 0);
  share_offset_.assign(to_size(n) + 1, 0);
  own_offset_.assign(to_size(n) + 1, 0);
  const bool any = sets_.coulomb() || sets_.exchange();
  int near_pairs = 0;
  for (int a = 0; a < n; ++a) {
    partners_[to_size(a)].push_back(a);
    partner_index_[to_size(a)][to_size(a)] = 0;
    for (int c = 0; c < n; ++c) {
      if (c == a || !any || !sets_.near[to_size(a)][to_size(c)]) continue;
      if (sets_.levels.kcor >= 2) {
        partner_index_[to_size(a)][to_size(c)] = static_cast<int>(partners_[to_size(a)].size());
        partners_[to_size(a)].push_back(c);
      }
      if (sets_.levels.jcor >= 5 && c < a)
        near_pair_[to_size(a)][to_size(c)] = near_pair_[to_size(c)][to_size(a)] = near_pairs++;
    }
    for (int b = 0; b < blocks(a); ++b) {
      block_column_[to_size(a)].push_back(atom_columns_[to_size(a)]);
      atom_columns_[to_size(a)] += block(a, b).functions();
    }
    share_offset_[to_size(a) + 1] =
        share_offset_[to_size(a)] +
        static_cast<int>(partners_[to_size(a)].size()) * atom_columns_[to_size(a)];
    own_offset_[to_size(a) + 1] = own_offset_[to_size(a)] + atom_columns_[to_size(a)];
  }
}

std::size_t GridJkBuild::share_column(int atom, int partner, int b) const {
  return to_size(share_offset_[to_size(atom)] + partner * atom_columns_[to_size(atom)] +
                 block_column_[to_size(atom)][to_size(b)]);
}

std::size_t GridJkBuild::own_column(int atom, int b) const {
  return to_size(own_offset_[to_size(atom)] + block_column_[to_size(atom)][to_size(b)]);
}

MatrixView GridJkBuild::share_block(std::vector<double>& store, int atom, int partner, int b,
                                    int npts) const {
  return {store.data() + to_size(block_rows) * share_column(atom, partner, b), to_size(npts),
          to_size(block(atom, b).functions()), to_size(block_rows)};
}

ConstMatrixView GridJkBuild::share_block(const std::vector<double>& store, int atom, int partner, int b,
                                         int npts) const {
  return {store.data() + to_size(block_rows) * share_column(atom, partner, b), to_size(npts),
          to_size(block(atom, b).functions()), to_size(block_rows)};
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

// The products Y_n(g) = sum_m D_nm R_m(g) with m restricted to the functions of one atom: for the
// functions n of every atom, once with m on the atom itself and once with m on each near atom.
void GridJkBuild::partial_density_products(const GridJkSlot& slot, std::size_t s, int npts) {
  for (int a = 0; a < atoms(); ++a)
    for (std::size_t p = 0; p < partners_[to_size(a)].size(); ++p) {
      const int from = partners_[to_size(a)][p];
      for (int b = 0; b < basis_blocks(a); ++b) {
        const Block& target = block(a, b);
        const MatrixView y = share_block(shares_[s].y, a, static_cast<int>(p), b, npts);
        for (int e = 0; e < basis_blocks(from); ++e) {
          const ConstMatrixView r = values(r_, from, e, npts);
          if (r.columns() == 0) continue;
          const Block& source = block(from, e);
          RDBL(y, r,
               sub(slot.density, source.first_function, target.first_function, source.functions(),
                   target.functions()));
        }
      }
    }
}

// The share columns of every slot, cleared for a new image.
void GridJkBuild::begin_shares(std::span<const GridJkSlot> slots, int npts) {
  shares_.resize(slots.size());
  const auto columns = [](int n) { return to_size(block_rows) * to_size(n); };
  for (std::size_t s = 0; s < slots.size(); ++s) {
    Shares& sh = shares_[s];
    const GridJkSlot& slot = slots[s];
    if (sets_.coulomb() && (slot.coulomb.columns() > 0 || slot.coulomb_gradient != nullptr)) {
      for (auto* v : {&sh.self_plain, &sh.self_high}) v->assign(columns(atoms()), 0.0);
      for (auto* v : {&sh.pair_middle, &sh.pair_high, &sh.self_all, &sh.self_plain_all})
        v->assign(columns(1), 0.0);
      int pairs = 0;
      for (const std::vector<int>& row : near_pair_)
        for (int p : row) pairs = std::max(pairs, p + 1);
      sh.near_pairs.assign(columns(pairs), 0.0);
    }
    if (sets_.exchange() && (slot.exchange.columns() > 0 || slot.exchange_gradient != nullptr)) {
      sh.y.assign(columns(share_offset_.back()), 0.0);
      sh.o.assign(columns(share_offset_.back()), 0.0);
      sh.own_o.assign(columns(own_offset_.back()), 0.0);
      partial_density_products(slot, s, npts);
    }
  }
}

// The totals the final products read: the one-atom potentials over all atoms, and each atom's
// share against its own Q (the quartets on the atom and on each near pair it is in).
void GridJkBuild::finish_shares(std::size_t s, int npts) {
  Shares& sh = shares_[s];
  const auto n = to_size(npts);
  if (!sh.self_all.empty())
    for (int a = 0; a < atoms(); ++a)
      for (std::size_t g = 0; g < n; ++g) {
        const double plain = sh.self_plain[to_size(a * block_rows) + g];
        sh.self_plain_all[g] += plain;
        sh.self_all[g] += plain + sh.self_high[to_size(a * block_rows) + g];
      }
  if (sh.own_o.empty()) return;
  for (int c = 0; c < atoms(); ++c)
    for (int e = 0; e < blocks(c); ++e) {
      const MatrixView own(sh.own_o.data() + to_size(block_rows) * own_column(c, e), n,
                           to_size(block(c, e).functions()), to_size(block_rows));
      for (std::size_t p = 0; p < partners_[to_size(c)].size(); ++p)
        GXBP(own, share_block(sh.o, c, static_cast<int>(p), e, npts));
    }
}

std::span<const double> GridJkBuild::coulomb_potential(std::size_t s, std::span<const double> v, int qa,
                                                       int qb, int ra, int rb,
                                                       std::span<double> scratch) const {
  if (!sets_.coulomb()) return v;
  const Shares& sh = shares_[s];
  const int jcor = sets_.levels.jcor;
  qb = basis_block(qa, qb);
  rb = basis_block(ra, rb);
  std::array<const double*, 3> add{};
  std::size_t count = 0;
  const auto column = [](const std::vector<double>& store, int c) {
    return store.data() + to_size(c * block_rows);
  };
  if (qa == ra) {
    if (jcor < 3) {
      add[count++] = column(sh.self_plain, qa);
      add[count++] = column(sh.self_high, qa);
    } else {
      add[count++] = sh.self_all.data();
    }
    if (jcor >= 4) {
      add[count++] = sh.pair_high.data();
      const bool high =
          sets_.high_angular[to_size(qa)][to_size(qb)] || sets_.high_angular[to_size(ra)][to_size(rb)];
      if (!high) {
        // Both overlap classes: one column for the two.
        for (std::size_t g = 0; g < v.size(); ++g) scratch[g] = v[g] + sh.pair_middle[g];
        v = std::span<const double>(scratch.data(), v.size());
      }
    }
  } else {
    if (jcor >= 4) {
      const int size = sets_.overlap_class(qa, qb, ra, rb);
      if (size == 2) add[count++] = sh.self_all.data();
      if (size == 1) add[count++] = sh.self_plain_all.data();
    }
    if (const int p = near_pair_[to_size(qa)][to_size(ra)]; p >= 0) add[count++] = column(sh.near_pairs, p);
  }
  if (count == 0) return v;
  for (std::size_t g = 0; g < v.size(); ++g) {
    double x = v[g];
    for (std::size_t k = 0; k < count; ++k) x += add[k][g];
    scratch[g] = x;
  }
  return {scratch.data(), v.size()};
}

ConstMatrixView GridJkBuild::exchange_intermediates(std::size_t s, ConstMatrixView o, int a, int c, int e,
                                                    std::span<double> scratch) const {
  if (!sets_.exchange() || o.columns() == 0) return o;
  const Shares& sh = shares_[s];
  const int p = partner_index_[to_size(c)][to_size(a)];
  if (p < 0) return o;
  const MatrixView out(scratch.data(), o.rows(), o.columns(), to_size(block_rows));
  GXBC(out, o);
  if (p == 0) {
    GXBP(out, ConstMatrixView(sh.own_o.data() + to_size(block_rows) * own_column(c, e), o.rows(), o.columns(),
                              to_size(block_rows)));
  } else {
    GXBP(out, share_block(sh.o, c, 0, e, static_cast<int>(o.rows())));
    GXBP(out, share_block(sh.o, c, p, e, static_cast<int>(o.rows())));
  }
  return out;
}

// u(g) += sum D A over the pair's functions: the pair density, both orders at once off the
// diagonal; the same into the share columns of the corrected quartets the pair is in.
void GridJkBuild::coulomb_pair(const GridJkSlot& slot, std::size_t s, const BlockPair& pair, int npts) {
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
  const std::span<const double> c(pair_density.data(), to_size(ni * nj));
  JOPXX(u.column(0), pair.a, c);
  if (two_classes()) second_class_pair(slot, s, pair, c, npts);
  if (!sets_.coulomb()) return;
  Shares& sh = shares_[s];
  const auto column = [npts](std::vector<double>& store, int k) {
    return std::span<double>(store.data() + to_size(k * block_rows), to_size(npts));
  };
  if (pair.i == pair.j) {
    const bool high = sets_.high_angular[to_size(pair.i)][to_size(pair.bi)] ||
                      sets_.high_angular[to_size(pair.i)][to_size(pair.bj)];
    JOPXX(column(high ? sh.self_high : sh.self_plain, pair.i), pair.a, c);
    return;
  }
  if (sets_.levels.jcor >= 4) {
    const int size = sets_.overlap_class(pair.i, pair.bi, pair.j, pair.bj);
    if (size > 0) JOPXX(column(size == 2 ? sh.pair_high : sh.pair_middle, 0), pair.a, c);
  }
  if (const int p = near_pair_[to_size(pair.i)][to_size(pair.j)]; p >= 0)
    JOPXX(column(sh.near_pairs, p), pair.a, c);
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

// The intermediates of the corrected exchange quartets of one block pair: on one atom, from the
// products restricted to the atom itself and to each of its near atoms; on a near pair, from the
// products restricted to the pair's two atoms.
void GridJkBuild::exchange_share(std::size_t s, const BlockPair& pair, bool first, bool second) {
  Shares& sh = shares_[s];
  const auto npts = static_cast<int>(pair.a.rows());
  if (pair.i == pair.j) {
    for (std::size_t p = 0; p < partners_[to_size(pair.i)].size(); ++p) {
      const int q = static_cast<int>(p);
      if (first)
        KOPI(share_block(sh.o, pair.i, q, pair.bi, npts), share_block(sh.y, pair.i, q, pair.bj, npts),
             pair.a);
      if (second)
        KOPJ(share_block(sh.o, pair.i, q, pair.bj, npts), share_block(sh.y, pair.i, q, pair.bi, npts),
             pair.a);
    }
    return;
  }
  const int pi = partner_index_[to_size(pair.i)][to_size(pair.j)];
  const int pj = partner_index_[to_size(pair.j)][to_size(pair.i)];
  if (pi < 0) return;
  if (first) {
    const MatrixView o = share_block(sh.o, pair.i, pi, pair.bi, npts);
    KOPI(o, share_block(sh.y, pair.j, 0, pair.bj, npts), pair.a);
    KOPI(o, share_block(sh.y, pair.j, pj, pair.bj, npts), pair.a);
  }
  if (second) {
    const MatrixView o = share_block(sh.o, pair.j, pj, pair.bj, npts);
    KOPJ(o, share_block(sh.y, pair.i, 0, pair.bi, npts), pair.a);
    KOPJ(o, share_block(sh.y, pair.i, pi, pair.bi, npts), pair.a);
  }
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
          for (std::size_t s = 0; s < slots.size(); ++s) {
            const GridJkSlot& slot = slots[s];
            if (first_derivative || second_derivative) {
              if (slot.exchange_gradient != nullptr) {
                exchange_pair(slot, pair, first_derivative, second_derivative, npts);
                if (sets_.exchange()) exchange_share(s, pair, first_derivative, second_derivative);
              }
              continue;
            }
            if (slot.coulomb.columns() > 0 || slot.coulomb_gradient != nullptr)
              coulomb_pair(slot, s, pair, npts);
            if (slot.exchange.columns() > 0 || slot.exchange_gradient != nullptr) {
              exchange_pair(slot, pair, true, !pair.diagonal(), npts);
              if (sets_.exchange()) exchange_share(s, pair, true, !pair.diagonal());
              if (two_classes()) second_class_exchange(s, pair, npts);
            }
          }
        }
    }
}

// The products subtract, so the Coulomb vector and the exchange intermediates are negated first;
// the corrected quartets' share then comes back in with the opposite sign.
void GridJkBuild::final_products(const GridJkSlot& slot, std::size_t s, int npts) {
  const int base = atoms() * (slot.hamiltonian - 1);
  Shares& sh = shares_[s];
  if (potential_part_ != nullptr && !sh.self_plain.empty())
    potential_part_->add_shares(slot.hamiltonian, {sh.self_plain, sh.pair_high});
  finish_shares(s, npts);
  const MatrixView u = memory_.find(slot.hamiltonian, 1, kind_coulomb, 1, npts);
  if (potential_part_ != nullptr) potential_part_->add(slot.hamiltonian, u.column(0));
  GXBCHS(u);
  if (slot.coulomb_gradient != nullptr) coulomb_gradient(slot, s, u, npts);
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < exchange_blocks(slot, a); ++b)
      GXBCHS(
          memory_.find(a + 1 + base, b + 1, kind_exchange + slot.kind_offset, block(a, b).functions(), npts));
  if (slot.exchange_gradient != nullptr) exchange_gradient(slot, s, npts);
  std::array<double, block_rows> potential{};
  std::vector<double> scratch(to_size(block_rows) * max_block_functions);
  for (int a = 0; a < atoms(); ++a)
    for (int c = 0; c < atoms(); ++c)
      for (int e = 0; e < basis_blocks(c); ++e) {
        const Block& rside = block(c, e);
        const ConstMatrixView r = values(r_, c, e, npts);
        ConstMatrixView o;
        bool o_ready = false;
        for (int b = 0; b < basis_blocks(a); ++b) {
          const ConstMatrixView q = values(q_, a, b, npts);
          if (q.columns() == 0 || block_set(a, b) < block_set(c, e)) continue;
          const Block& qside = block(a, b);
          if (class_level(a, b) == 2) continue;  // the second class's own products below
          if (slot.coulomb.columns() > 0 && r.columns() > 0)
            QJRBL(sub(slot.coulomb, qside.first_function, rside.first_function, qside.functions(),
                      rside.functions()),
                  coulomb_potential(s, u.column(0), a, b, c, e, potential), q, r);
          if (slot.exchange.columns() > 0) {
            if (!o_ready) {
              o = exchange_intermediates(s,
                                         memory_.find(c + 1 + base, e + 1, kind_exchange + slot.kind_offset,
                                                      rside.functions(), npts),
                                         a, c, e, scratch);
              o_ready = true;
            }
            QEXBL(sub(slot.exchange, qside.first_function, rside.first_function, qside.functions(),
                      rside.functions()),
                  q, o);
          }
        }
      }
  if (two_classes()) second_class_products(slot, s, npts);
}

MatrixView GridJkBuild::function_columns(std::vector<double>& store, int a, int b, int npts) const {
  return {store.data() + to_size(block_rows) * to_size(block(a, b).first_function), to_size(npts),
          to_size(block(a, b).functions()), to_size(block_rows)};
}

// Before the pair loop: (QD)_n = f_n sum_m Q_m D_mn over the first-class functions m (f_n = 2 for a
// second-class n: the pair and its transpose), the fitted density sum_n R_n (QD)_n, and the products
// Y_n = sum_m D_nm R_m over the second class alone.
void GridJkBuild::begin_second_class(std::span<const GridJkSlot> slots, int npts) {
  second_.resize(slots.size());
  std::size_t functions = 0;
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b) functions += to_size(block(a, b).functions());
  for (std::size_t s = 0; s < slots.size(); ++s) {
    SecondClass& sc = second_[s];
    const GridJkSlot& slot = slots[s];
    const auto columns = [](std::size_t n) { return to_size(block_rows) * n; };
    sc.coulomb.assign(columns(1), 0.0);
    sc.fitted.assign(columns(1), 0.0);
    for (auto* v : {&sc.qd, &sc.y, &sc.o, &sc.o_fitted}) v->assign(columns(functions), 0.0);
    for (int a = 0; a < atoms(); ++a)
      for (int b = 0; b < basis_blocks(a); ++b) {
        const Block& target = block(a, b);
        const MatrixView qd = function_columns(sc.qd, a, b, npts), y = function_columns(sc.y, a, b, npts);
        const double f = class_level(a, b) == 2 ? 2.0 : 1.0;
        for (int c = 0; c < atoms(); ++c)
          for (int e = 0; e < basis_blocks(c); ++e) {
            const Block& source = block(c, e);
            const ConstMatrixView d = sub(slot.density, source.first_function, target.first_function,
                                          source.functions(), target.functions());
            if (class_level(c, e) == 1) {
              const ConstMatrixView q = values(q_, c, e, npts);
              if (q.columns() > 0) RDBLF(qd, q, d, f);
            } else if (class_level(a, b) == 2) {
              const ConstMatrixView r = values(r_, c, e, npts);
              if (r.columns() > 0) RDBL(y, r, d);
            }
          }
        const ConstMatrixView r = values(r_, a, b, npts);
        if (r.columns() == 0) continue;
        for (std::size_t k = 0; k < r.columns(); ++k)
          for (std::size_t g = 0; g < to_size(npts); ++g) sc.fitted[g] += r(g, k) * qd(g, k);
      }
  }
}

// A pair of the second class adds to the second-class potential, and takes the fitted density's
// projection on its integrals into J: twice at the pair's own place when it is not a diagonal
// pair and its two block sets are equal, as the completion of the half form then halves it.
void GridJkBuild::second_class_pair(const GridJkSlot& slot, std::size_t s, const BlockPair& pair,
                                    std::span<const double> c, int npts) {
  if (class_level(pair.i, pair.bi) != 2 || class_level(pair.j, pair.bj) != 2) return;
  SecondClass& sc = second_[s];
  JOPXX(std::span<double>(sc.coulomb.data(), to_size(npts)), pair.a, c);
  if (slot.coulomb.columns() == 0) return;
  std::array<double, 45 * 45> projected{};
  const Block& first = block(pair.i, pair.bi);
  const Block& second = block(pair.j, pair.bj);
  const int ni = first.functions(), nj = second.functions();
  JDFXX(std::span<double>(projected.data(), to_size(ni * nj)),
        std::span<const double>(sc.fitted.data(), to_size(npts)), pair.a);
  const int sets_first = block_set(pair.i, pair.bi), sets_second = block_set(pair.j, pair.bj);
  const int copies =
      (sets_second <= sets_first ? 1 : 0) + (!pair.diagonal() && sets_first <= sets_second ? 1 : 0);
  for (int d = 0; d < nj; ++d)
    for (int k = 0; k < ni; ++k)
      slot.coulomb(to_size(first.first_function + k), to_size(second.first_function + d)) +=
          copies * projected[to_size(k + ni * d)];
}

// The intermediates of the second class: O from the second-class products over second-class
// pairs, and O of (QD) over every pair into the second-class functions.
void GridJkBuild::second_class_exchange(std::size_t s, const BlockPair& pair, int npts) {
  SecondClass& sc = second_[s];
  const bool first = class_level(pair.i, pair.bi) == 2, second = class_level(pair.j, pair.bj) == 2;
  if (first && second) {
    KOPI(function_columns(sc.o, pair.i, pair.bi, npts), function_columns(sc.y, pair.j, pair.bj, npts),
         pair.a);
    if (!pair.diagonal())
      KOPJ(function_columns(sc.o, pair.j, pair.bj, npts), function_columns(sc.y, pair.i, pair.bi, npts),
           pair.a);
  }
  if (first)
    KOPI(function_columns(sc.o_fitted, pair.i, pair.bi, npts), function_columns(sc.qd, pair.j, pair.bj, npts),
         pair.a);
  if (second && !pair.diagonal())
    KOPJ(function_columns(sc.o_fitted, pair.j, pair.bj, npts), function_columns(sc.qd, pair.i, pair.bi, npts),
         pair.a);
}

// The products of the second class: Q (second class) with the second-class potential and R, and
// with the second-class intermediates; R (second class) with the intermediates of QD.
void GridJkBuild::second_class_products(const GridJkSlot& slot, std::size_t s, int npts) {
  SecondClass& sc = second_[s];
  const std::span<double> v(sc.coulomb.data(), to_size(npts));
  for (double& x : v) x = -x;
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b)
      if (class_level(a, b) == 2) {
        GXBCHS(function_columns(sc.o, a, b, npts));
        GXBCHS(function_columns(sc.o_fitted, a, b, npts));
      }
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b) {
      if (class_level(a, b) != 2) continue;
      const Block& qside = block(a, b);
      const ConstMatrixView q = values(q_, a, b, npts), ra = values(r_, a, b, npts);
      for (int c = 0; c < atoms(); ++c)
        for (int e = 0; e < basis_blocks(c); ++e) {
          if (class_level(c, e) != 2) continue;
          const Block& rside = block(c, e);
          const auto at = [&](MatrixView m) {
            return sub(m, qside.first_function, rside.first_function, qside.functions(), rside.functions());
          };
          const ConstMatrixView r = values(r_, c, e, npts);
          if (slot.coulomb.columns() > 0 && q.columns() > 0 && r.columns() > 0 &&
              block_set(a, b) >= block_set(c, e))
            QJRBL(at(slot.coulomb), v, q, r);
          if (slot.exchange.columns() == 0) continue;
          if (q.columns() > 0 && block_set(a, b) >= block_set(c, e))
            QEXBL(at(slot.exchange), q, function_columns(sc.o, c, e, npts));
          if (ra.columns() > 0) QEXBL(at(slot.exchange), ra, function_columns(sc.o_fitted, c, e, npts));
        }
    }
}

// QJRATG: the Coulomb products with one block of each pair differentiated. For a derivative block
// d of parent p and a basis block of the other side, S = f R P (or Q P) over the parent's
// functions, f = -1/2 within a block set and -1 across; GASSBLJ then adds sum_g d(g) S(g) V(g) to
// the gradient of d's atom, V the negated potential. Derivative blocks on the Q side pair with R
// of basis blocks, on the R side with Q; only pairs whose Q-side set is at least the R-side set.
void GridJkBuild::coulomb_gradient(const GridJkSlot& slot, std::size_t s, ConstMatrixView v, int npts) {
  std::array<double, std::size_t{128} * 15> scratch{};
  std::array<double, block_rows> potential{};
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
            GASSBLJ(a, block(a, d).functions(), parent.functions(), npts, qd.data(), S.data(),
                    coulomb_potential(s, v.column(0), a, d, c, e, potential).data(), *slot.coulomb_gradient,
                    layout_.cart_norm_d);
          }
          // d on the R side, block e on the Q side.
          const ConstMatrixView qe = values(q_, c, e, npts);
          if (rd.columns() > 0 && qe.columns() > 0 && block_set(c, e) >= block_set(a, d)) {
            RDBL0F(S, qe, weights(other, parent), factor(block_set(c, e), block_set(a, d)));
            GASSBLJ(a, block(a, d).functions(), parent.functions(), npts, rd.data(), S.data(),
                    coulomb_potential(s, v.column(0), c, e, a, d, potential).data(), *slot.coulomb_gradient,
                    layout_.cart_norm_d);
          }
        }
    }
}

// QEXATG: the exchange products with one block of each pair differentiated. A derivative block d
// on the Q side meets the intermediates O of a basis block (S = f O P over d's parent); a basis
// block on the Q side meets the intermediates of a derivative block (S = f Q P), whose
// integrals carry the derivative; GASSBL adds sum_g X(g) S(g) to the gradient of d's atom.
void GridJkBuild::exchange_gradient(const GridJkSlot& slot, std::size_t s, int npts) {
  std::array<double, std::size_t{128} * 15> scratch{};
  std::vector<double> corrected(to_size(block_rows) * max_block_functions);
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
            RDBL0FT(S, exchange_intermediates(s, intermediates(c, e), a, c, e, corrected),
                    weights(parent, other), factor(block_set(a, d), block_set(c, e)));
            GASSBL(a, block(a, d).functions(), parent.functions(), npts, qd.data(), S.data(),
                   *slot.exchange_gradient, layout_.cart_norm_d);
          }
          // Block e on the Q side, the intermediates of d.
          const ConstMatrixView qe = values(q_, c, e, npts);
          if (qe.columns() > 0 && block_set(c, e) >= block_set(a, d)) {
            RDBL0F(S, qe, weights(other, parent), factor(block_set(c, e), block_set(a, d)));
            GASSBL(a, block(a, d).functions(), parent.functions(), npts,
                   exchange_intermediates(s, od, c, a, d, corrected).data(), S.data(),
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
  begin_shares(slots, points.count);
  if (two_classes()) begin_second_class(slots, points.count);
  pair_loop(slots, points.count);
  for (std::size_t s = 0; s < slots.size(); ++s) final_products(slots[s], s, points.count);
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
