#include "pseudospectral/grid_jk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "gradient/first_derivative_terms.hpp"
#include "grid_kernels/column_operations.hpp"
#include "grid_kernels/coulomb_kernels.hpp"
#include "grid_kernels/density_pair_kernels.hpp"
#include "grid_kernels/exchange_kernels.hpp"
#include "grid_kernels/gathered_products.hpp"
#include "grid_kernels/pair_block_products.hpp"
#include "integrals/potential/potential_data.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

constexpr int kind_density_product = 3;
constexpr int kind_exchange = 9;
constexpr int kind_coulomb = 41;
constexpr std::size_t max_block_functions = 45;  // the columns of the widest block
// The gradient products: a derivative block, and the weights of its parent against a basis block.
constexpr std::size_t max_derivative_block_functions = 15;
constexpr std::size_t max_basis_block_functions = 10;
/// The per-point columns of one gradient product S: at most one per function of a derivative block.
using GradientColumns = std::array<double, std::size_t{block_rows} * max_derivative_block_functions>;

/// The n x m block of a matrix at rows r0.., columns c0...
template <class View>
View sub(View a, int r0, int c0, int n, int m) {
  return a.block(to_size(r0), to_size(c0), to_size(n), to_size(m));
}

/// The columns of m one after the other into `dense`.
void copy_columns(ConstMatrixView m, std::span<double> dense) {
  for (std::size_t c = 0; c < m.columns(); ++c)
    for (std::size_t r = 0; r < m.rows(); ++r) dense[r + m.rows() * c] = m(r, c);
}

/// out = (a + b) + c point by point in one pass, the terms in that order; no c: out = a + b.
void add_columns(MatrixView out, ConstMatrixView a, ConstMatrixView b, ConstMatrixView c = {}) {
  for (std::size_t k = 0; k < out.columns(); ++k) {
    const std::span<double> t = out.column(k);
    const std::span<const double> x = a.column(k), y = b.column(k);
    if (c.columns() == 0) {
      for (std::size_t g = 0; g < t.size(); ++g) t[g] = x[g] + y[g];
    } else {
      const std::span<const double> z = c.column(k);
      for (std::size_t g = 0; g < t.size(); ++g) t[g] = x[g] + y[g] + z[g];
    }
  }
}

/// The sum of |v| over the points.
double absolute_sum(std::span<const double> v) {
  double sum = 0;
  for (const double x : v) sum += std::abs(x);
  return sum;
}

/// Some value of the block is not zero (a sum of |Q| above zero, without forming the sum).
bool any_value(ConstMatrixView q) {
  for (std::size_t k = 0; k < q.columns(); ++k)
    if (std::ranges::any_of(q.column(k), [](double x) { return std::abs(x) > 0.0; })) return true;
  return false;
}

/// The size of a block of intermediates: the sum of |O| over its points, over the block's
/// functions. (An estimate from every fifth point is no bound: O can be large between the points
/// it reads, and products far above the cut-off were lost.)
double intermediates_size(ConstMatrixView o) {
  return SUMABLK(o, 1) / static_cast<double>(o.columns());
}

/// The factor of a gradient product: -1/2 within a block set and -1 across.
double gradient_factor(int q_set, int r_set) {
  return q_set == r_set ? -0.5 : -1.0;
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
      memory_(page_width, static_cast<int>(basis.atoms.size()), nham),
      exchange_scratch_(to_size(block_rows) * max_block_functions) {
  block_first_column_.resize(basis.atoms.size());
  flat_block_.resize(basis.atoms.size());
  first_block_.push_back(0);
  for (int a = 0; a < atoms(); ++a) {
    first_block_.push_back(first_block_.back() + to_size(blocks(a)));
    for (int b = 0; b < blocks(a); ++b) {
      block_first_column_[to_size(a)].push_back(block_column_count_);
      block_column_count_ += to_size(block(a, b).functions());
      if (b < basis_blocks(a)) flat_block_[to_size(a)].push_back(static_cast<int>(basis_block_count_++));
    }
  }
  // Until told otherwise the build corrects nothing; this also lays out each atom's columns, which
  // the pair loop and the gradients read.
  set_corrections({});
}

ConstMatrixView GridJkBuild::values(const GridBlockColumns& columns, int a, int b, int npts) const {
  if (!columns.has(a, b) || (&columns == &q_ && !q_present_[to_size(a)][to_size(b)])) return {};
  return columns.get(a, b).block(0, 0, to_size(npts), to_size(block(a, b).functions()));
}

// The block memory keeps 1-based indices: a slot's density products under their atom, its
// exchange intermediates under the atom's copy for the slot's Hamiltonian, its potential under the
// Hamiltonian.
MatrixView GridJkBuild::new_products_block(const GridJkSlot& slot, int a, int b, int npts, bool keep) {
  return memory_.NEWBLK(a + 1, b + 1, kind_density_product + slot.kind_offset, block(a, b).functions(), npts,
                        keep);
}

MatrixView GridJkBuild::products_block(const GridJkSlot& slot, int a, int b, int npts) const {
  return memory_.find(a + 1, b + 1, kind_density_product + slot.kind_offset, block(a, b).functions(), npts);
}

MatrixView GridJkBuild::intermediates_block(const GridJkSlot& slot, int a, int b, int npts) const {
  return memory_.find(a + 1 + atoms() * (slot.hamiltonian - 1), b + 1, kind_exchange + slot.kind_offset,
                      block(a, b).functions(), npts);
}

MatrixView GridJkBuild::potential_vector(const GridJkSlot& slot, int npts) const {
  return memory_.find(slot.hamiltonian, 1, kind_coulomb, 1, npts);
}

void GridJkBuild::clear_accumulators(const GridJkSlot& slot, int npts) {
  memory_.NEWBLK(slot.hamiltonian, 1, kind_coulomb, 1, npts, false);
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < exchange_blocks(slot, a); ++b)
      memory_.NEWBLK(a + 1 + atoms() * (slot.hamiltonian - 1), b + 1, kind_exchange + slot.kind_offset,
                     block(a, b).functions(), npts, false);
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
    // The shares of a near pair are kept on both of its atoms.
    for (int a = 0; a < n; ++a)
      for (int c = 0; c < a; ++c)
        if (sets_.near[to_size(a)][to_size(c)] != sets_.near[to_size(c)][to_size(a)])
          fatal(" the near pairs of the grid build are not symmetric: atoms", c + 1, "and", a + 1);
  }
  // The overlap classes of the basis block pairs, taken once: the pair loop asks for one at every
  // block pair of every image.
  overlap_classes_.clear();
  if (sets_.quartets().grid_three_centre_coulomb()) {
    overlap_classes_.resize(basis_block_count_ * basis_block_count_);
    for (int a = 0; a < n; ++a)
      for (int ba = 0; ba < basis_blocks(a); ++ba)
        for (int c = 0; c < n; ++c)
          for (int bc = 0; bc < basis_blocks(c); ++bc)
            overlap_classes_[flat_pair(c, bc, a, ba)] = static_cast<char>(sets_.overlap_class(a, ba, c, bc));
  }
  partners_.assign(to_size(n), {});
  partner_index_.assign(to_size(n), std::vector<int>(to_size(n), -1));
  near_pair_.assign(to_size(n), std::vector<int>(to_size(n), -1));
  block_column_.assign(to_size(n), {});
  atom_columns_.assign(to_size(n), 0);
  share_offset_.assign(to_size(n) + 1, 0);
  own_offset_.assign(to_size(n) + 1, 0);
  basis_columns_.assign(to_size(n), 0);
  restricted_offset_.assign(to_size(n) + 1, 0);
  const bool any = sets_.coulomb() || sets_.exchange();
  int near_pairs = 0;
  for (int a = 0; a < n; ++a) {
    partners_[to_size(a)].push_back(a);
    partner_index_[to_size(a)][to_size(a)] = 0;
    for (int c = 0; c < n; ++c) {
      if (c == a || !any || !sets_.near[to_size(a)][to_size(c)]) continue;
      if (sets_.quartets().grid_near_exchange()) {
        partner_index_[to_size(a)][to_size(c)] = static_cast<int>(partners_[to_size(a)].size());
        partners_[to_size(a)].push_back(c);
      }
      if (sets_.quartets().grid_near_pairs_coulomb() && c < a)
        near_pair_[to_size(a)][to_size(c)] = near_pair_[to_size(c)][to_size(a)] = near_pairs++;
    }
    for (int b = 0; b < blocks(a); ++b) {
      block_column_[to_size(a)].push_back(atom_columns_[to_size(a)]);
      atom_columns_[to_size(a)] += block(a, b).functions();
      if (b < basis_blocks(a)) basis_columns_[to_size(a)] = atom_columns_[to_size(a)];
    }
    const auto partners = static_cast<int>(partners_[to_size(a)].size());
    share_offset_[to_size(a) + 1] = share_offset_[to_size(a)] + partners * atom_columns_[to_size(a)];
    own_offset_[to_size(a) + 1] = own_offset_[to_size(a)] + atom_columns_[to_size(a)];
    restricted_offset_[to_size(a) + 1] =
        restricted_offset_[to_size(a)] + partners * basis_columns_[to_size(a)];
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

std::size_t GridJkBuild::restricted_column(int atom, int partner, int b) const {
  return to_size(restricted_offset_[to_size(atom)] + partner * basis_columns_[to_size(atom)] +
                 block_column_[to_size(atom)][to_size(b)]);
}

MatrixView GridJkBuild::restricted_block(std::vector<double>& store, int atom, int partner, int b,
                                         int npts) const {
  return {store.data() + to_size(block_rows) * restricted_column(atom, partner, b), to_size(npts),
          to_size(block(atom, b).functions()), to_size(block_rows)};
}

ConstMatrixView GridJkBuild::restricted_block(const std::vector<double>& store, int atom, int partner, int b,
                                              int npts) const {
  return {store.data() + to_size(block_rows) * restricted_column(atom, partner, b), to_size(npts),
          to_size(block(atom, b).functions()), to_size(block_rows)};
}

// R by SETRMAT (a block out of reach of every point has none), Q of every block from the Q source
// in block order (a file source reads its image at the first request), with zero R for the
// blocks that have none.
void GridJkBuild::basis_values(const GridPointSet& points) {
  static const std::array<double, std::size_t{block_rows} * max_block_functions> no_values{};
  r_.clear();
  q_.clear();
  for (int a = 0; a < atoms(); ++a) q_present_[to_size(a)].assign(to_size(blocks(a)), false);
  ZSETRMAT(basis_, GridPoints{points.x, points.y, points.z}, primitive_cutoff_, r_);
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < blocks(a); ++b) {
      const int nf = block(a, b).functions();
      const ConstMatrixView r =
          r_.has(a, b) ? values(r_, a, b, points.count)
                       : ConstMatrixView(no_values.data(), to_size(points.count), to_size(nf), block_rows);
      const MatrixView q = q_.create(a, b, nf).block(0, 0, to_size(points.count), to_size(nf));
      q_source_.block_q(a, b, points, r, q);
      // A block whose Q is zero here (the weighted values of a block without R) takes no products.
      q_present_[to_size(a)][to_size(b)] = r_.has(a, b) || any_value(q);
    }
  block_maxima(r_, points.count);
  block_maxima(q_, points.count);
  list_q_blocks(points.count);
  list_r_blocks();
}

std::span<const double> GridJkBuild::density_means(const GridJkSlot& slot, std::size_t s) {
  if (density_means_.size() <= s) density_means_.resize(s + 1);
  DensityMeans& m = density_means_[s];
  if (m.density == slot.density.data() && !m.means.empty()) return m.means;
  m.density = slot.density.data();
  m.means.assign(basis_block_count_ * basis_block_count_, 0.0);
  m.largest.assign(m.means.size(), 0.0);
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b)
      for (int c = 0; c < atoms(); ++c)
        for (int e = 0; e < basis_blocks(c); ++e) {
          const Block& target = block(a, b);
          const Block& source = block(c, e);
          double sum = 0, largest = 0;
          for (int k = 0; k < target.functions(); ++k)
            for (int l = 0; l < source.functions(); ++l) {
              const double x = std::abs(
                  slot.density(to_size(source.first_function + l), to_size(target.first_function + k)));
              sum += x;
              largest = std::max(largest, x);
            }
          const std::size_t source_at = to_size(flat_block_[to_size(c)][to_size(e)]);
          const std::size_t target_at = to_size(flat_block_[to_size(a)][to_size(b)]);
          m.means[source_at + basis_block_count_ * target_at] =
              sum / (target.functions() * source.functions());
          m.largest[target_at + basis_block_count_ * source_at] = largest;
        }
  // The pair densities, in the order of the pair loop: a kept pair has an element of |f D| above
  // the screen, f D exact for f = 1 or 2.
  m.pair_values.clear();
  m.pair_start.assign(m.means.size(), no_pair_density);
  for (int i = 0; i < atoms(); ++i)
    for (int j = 0; j <= i; ++j)
      for (int bi = 0; bi < basis_blocks(i); ++bi)
        for (int bj = 0; bj < (i == j ? bi + 1 : basis_blocks(j)); ++bj) {
          const std::size_t first_at = to_size(flat_block_[to_size(i)][to_size(bi)]);
          const std::size_t second_at = to_size(flat_block_[to_size(j)][to_size(bj)]);
          const double factor = i == j && bi == bj ? 1.0 : 2.0;
          if (!(factor * m.largest[second_at + basis_block_count_ * first_at] > screening_.pair_density))
            continue;
          const Block& first = block(i, bi);
          const Block& second = block(j, bj);
          m.pair_start[second_at + basis_block_count_ * first_at] = m.pair_values.size();
          for (int d = 0; d < second.functions(); ++d)
            for (int c = 0; c < first.functions(); ++c)
              m.pair_values.push_back(factor * slot.density(to_size(first.first_function + c),
                                                            to_size(second.first_function + d)));
        }
  return m.means;
}

std::span<const double> GridJkBuild::pair_density(std::size_t s, int i, int bi, int j, int bj) const {
  const DensityMeans& m = density_means_[s];
  const std::size_t start = m.pair_start[flat_pair(j, bj, i, bi)];
  if (start == no_pair_density) return {};
  return {m.pair_values.data() + start, to_size(block(i, bi).functions() * block(j, bj).functions())};
}

bool GridJkBuild::has_products(const GridJkSlot& slot, int a, int b) const {
  return memory_.has(a + 1, b + 1, kind_density_product + slot.kind_offset);
}

// Y_n(g) = sum_m D_nm R_m(g) for the functions n of every block, block pair by block pair (RDAT),
// over the sources with R on the image in block order: a block is made (stored, not cleared and
// added to) at its first source that passes the screen, and no source leaves none.
void GridJkBuild::density_products(const GridJkSlot& slot, std::size_t s, int npts) {
  const std::span<const double> means = density_means(slot, s);
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b) {
      const Block& target = block(a, b);
      const std::size_t target_at = basis_block_count_ * to_size(flat_block_[to_size(a)][to_size(b)]);
      MatrixView y;
      for (const SourceBlock& from : r_blocks_) {
        if (!(r_.maximum(from.atom, from.block) * means[from.flat + target_at] >=
              screening_.density_products))
          continue;
        const Block& source = block(from.atom, from.block);
        const ConstMatrixView r = values(r_, from.atom, from.block, npts);
        const ConstMatrixView d = sub(slot.density, source.first_function, target.first_function,
                                      source.functions(), target.functions());
        if (y.columns() == 0) {
          y = new_products_block(slot, a, b, npts, true);
          RDBL0(y, r, d);
        } else {
          RDBL(y, r, d);
        }
      }
    }
}

void GridJkBuild::list_r_blocks() {
  r_blocks_.clear();
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b)
      if (r_.has(a, b)) r_blocks_.push_back({a, b, to_size(flat_block_[to_size(a)][to_size(b)])});
}

void GridJkBuild::list_slot_blocks(std::span<const GridJkSlot> slots, int npts) {
  slot_blocks_.resize(slots.size());
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const GridJkSlot& slot = slots[s];
    SlotBlocks& listed = slot_blocks_[s];
    listed.products.assign(first_block_.back(), {});
    listed.intermediates.assign(first_block_.back(), {});
    for (int a = 0; a < atoms(); ++a)
      for (int b = 0; b < blocks(a); ++b) {
        listed.products[block_number(a, b)] = products_block(slot, a, b, npts);
        listed.intermediates[block_number(a, b)] = intermediates_block(slot, a, b, npts);
      }
    listed.potential = potential_vector(slot, npts);
  }
}

// The products Y_n(g) = sum_m D_nm R_m(g) with m restricted to the functions of one atom: for the
// functions n of every atom, once with m on the atom itself and once with m on each near atom.
// For the second class: Y with m and n of the second class, or (QD)_n = f_n sum_m Q_m D_mn over
// the first-class m.
void GridJkBuild::partial_density_products(const GridJkSlot& slot, std::span<const double> means, Shares& sh,
                                           SharedDensity kind, int npts) {
  for (int a = 0; a < atoms(); ++a)
    for (std::size_t p = 0; p < partners_[to_size(a)].size(); ++p) {
      const int from = partners_[to_size(a)][p];
      for (int b = 0; b < basis_blocks(a); ++b) {
        if (kind == SharedDensity::second_class && class_level(a, b) != 2) continue;
        const Block& target = block(a, b);
        const MatrixView y = restricted_block(sh.y, a, static_cast<int>(p), b, npts);
        for (int e = 0; e < basis_blocks(from); ++e) {
          const Block& source = block(from, e);
          const ConstMatrixView d = sub(slot.density, source.first_function, target.first_function,
                                        source.functions(), target.functions());
          if (kind == SharedDensity::fitted) {
            const ConstMatrixView q = values(q_, from, e, npts);
            if (class_level(from, e) == 1 && q.columns() > 0) {
              RDBLF(y, q, d, class_level(a, b) == 2 ? 2.0 : 1.0);
              sh.y_present[to_size(a)][p] = 1;
            }
            continue;
          }
          if (kind == SharedDensity::second_class && class_level(from, e) != 2) continue;
          const ConstMatrixView r = values(r_, from, e, npts);
          if (r.columns() > 0 && (means.empty() || forms_product(means, from, e, a, b))) {
            RDBL(y, r, d);
            sh.y_present[to_size(a)][p] = 1;
          }
        }
      }
    }
  pair_products(sh, npts);
}

// The quartets of a near pair (a, c) meet the products of a restricted to a itself and to c
// together: their sum, formed once, takes one contraction in place of two.
void GridJkBuild::pair_products(Shares& sh, int npts) const {
  for (int a = 0; a < atoms(); ++a)
    for (std::size_t p = 1; p < partners_[to_size(a)].size(); ++p) {
      const bool own = sh.y_present[to_size(a)][0] != 0, partner = sh.y_present[to_size(a)][p] != 0;
      if (!own && !partner) continue;
      for (int b = 0; b < basis_blocks(a); ++b) {
        const MatrixView sum = restricted_block(sh.y_pair, a, static_cast<int>(p), b, npts);
        GXBC(sum, restricted_block(std::as_const(sh.y), a, own ? 0 : static_cast<int>(p), b, npts));
        if (own && partner) GXBP(sum, restricted_block(std::as_const(sh.y), a, static_cast<int>(p), b, npts));
      }
    }
}

void GridJkBuild::clear_shares(Shares& sh, bool coulomb, bool exchange) const {
  const auto columns = [](int n) { return to_size(block_rows) * to_size(n); };
  if (coulomb) {
    for (auto* v : {&sh.self_plain, &sh.self_high}) v->assign(columns(atoms()), 0.0);
    for (auto* v : {&sh.pair_middle, &sh.pair_high, &sh.self_all, &sh.self_plain_all})
      v->assign(columns(1), 0.0);
    int pairs = 0;
    for (const std::vector<int>& row : near_pair_)
      for (int p : row) pairs = std::max(pairs, p + 1);
    sh.near_pairs.assign(columns(pairs), 0.0);
  }
  if (exchange) {
    // The restricted products are formed and read for the basis blocks only.
    sh.y.assign(columns(restricted_offset_.back()), 0.0);
    sh.y_pair.resize(sh.y.size());
    sh.y_present.resize(to_size(atoms()));
    for (int a = 0; a < atoms(); ++a) sh.y_present[to_size(a)].assign(partners_[to_size(a)].size(), 0);
    sh.o.assign(columns(share_offset_.back()), 0.0);
    // Each atom's own share is copied from its first partner's before the others are added.
    sh.own_o.resize(columns(own_offset_.back()));
  }
}

// The share columns of every slot, cleared for a new image.
void GridJkBuild::begin_shares(std::span<const GridJkSlot> slots, int npts) {
  shares_.resize(slots.size());
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const GridJkSlot& slot = slots[s];
    const bool coulomb = sets_.coulomb() && slot.wants_coulomb();
    const bool exchange = sets_.exchange() && slot.wants_exchange();
    clear_shares(shares_[s], coulomb, exchange);
    if (exchange)
      partial_density_products(slot, density_means(slot, s), shares_[s], SharedDensity::all, npts);
  }
}

// The totals the final products read: the one-atom potentials over all atoms, and each atom's
// share against its own Q (the quartets on the atom and on each near pair it is in).
void GridJkBuild::finish_coulomb_shares(Shares& sh, int npts) {
  if (sh.self_all.empty()) return;
  for (int a = 0; a < atoms(); ++a)
    for (std::size_t g = 0; g < to_size(npts); ++g) {
      const double plain = sh.self_plain[to_size(a * block_rows) + g];
      sh.self_plain_all[g] += plain;
      sh.self_all[g] += plain + sh.self_high[to_size(a * block_rows) + g];
    }
}

void GridJkBuild::finish_exchange_shares(Shares& sh, int c, int npts) {
  if (sh.own_o.empty()) return;
  for (int e = 0; e < blocks(c); ++e) {
    const MatrixView own(sh.own_o.data() + to_size(block_rows) * own_column(c, e), to_size(npts),
                         to_size(block(c, e).functions()), to_size(block_rows));
    GXBC(own, share_block(sh.o, c, 0, e, npts));
    for (std::size_t p = 1; p < partners_[to_size(c)].size(); ++p)
      GXBP(own, share_block(sh.o, c, static_cast<int>(p), e, npts));
  }
}

void GridJkBuild::finish_shares(Shares& sh, int npts) {
  finish_coulomb_shares(sh, npts);
  for (int c = 0; c < atoms(); ++c) finish_exchange_shares(sh, c, npts);
}

std::span<const double> GridJkBuild::coulomb_potential(const Shares& sh, std::span<const double> v, int qa,
                                                       int qb, int ra, int rb,
                                                       std::span<double> scratch) const {
  if (!sets_.coulomb()) return v;
  const CorrectedQuartets quartets = sets_.quartets();
  qb = basis_block(qa, qb);
  rb = basis_block(ra, rb);
  std::array<const double*, 3> add{};
  std::size_t count = 0;
  const auto column = [](const std::vector<double>& store, int c) {
    return store.data() + to_size(c * block_rows);
  };
  if (qa == ra) {
    if (!quartets.grid_one_atom_pairs_coulomb()) {
      add[count++] = column(sh.self_plain, qa);
      add[count++] = column(sh.self_high, qa);
    } else {
      add[count++] = sh.self_all.data();
    }
    if (quartets.grid_three_centre_coulomb()) {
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
    if (quartets.grid_three_centre_coulomb()) {
      const int size = overlap_class(qa, qb, ra, rb);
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

int GridJkBuild::potential_kind(int qa, int qb, int ra, int rb) const {
  if (!sets_.quartets().grid_three_centre_coulomb()) return 0;
  qb = basis_block(qa, qb);
  rb = basis_block(ra, rb);
  if (qa == ra)
    return sets_.high_angular[to_size(qa)][to_size(qb)] || sets_.high_angular[to_size(ra)][to_size(rb)] ? 1
                                                                                                        : 0;
  return overlap_class(qa, qb, ra, rb);
}

ConstMatrixView GridJkBuild::exchange_intermediates(const Shares& sh, ConstMatrixView o, int a, int c, int e,
                                                    std::span<double> scratch) const {
  if (!sets_.exchange() || o.columns() == 0) return o;
  const int p = partner_index_[to_size(c)][to_size(a)];
  if (p < 0) return o;
  const MatrixView out(scratch.data(), o.rows(), o.columns(), to_size(block_rows));
  const auto npts = static_cast<int>(o.rows());
  if (p == 0)
    add_columns(out, o,
                ConstMatrixView(sh.own_o.data() + to_size(block_rows) * own_column(c, e), o.rows(),
                                o.columns(), to_size(block_rows)));
  else
    add_columns(out, o, share_block(sh.o, c, 0, e, npts), share_block(sh.o, c, p, e, npts));
  return out;
}

// u(g) += sum D A over the pair's functions: the pair density, both orders at once off the
// diagonal; the same into the share columns of the corrected quartets the pair is in.
void GridJkBuild::coulomb_pair(const GridJkSlot& slot, std::size_t s, const BlockPair& pair, int npts) {
  const std::span<const double> c = pair_density(s, pair.i, pair.bi, pair.j, pair.bj);
  if (two_classes()) second_class_pair(slot, s, pair, c, npts);
  if (c.empty()) return;
  JOPXX(slot_blocks_[s].potential.column(0), pair.a, c);
  if (!sets_.coulomb()) return;
  for_coulomb_shares(shares_[s], pair.i, pair.bi, pair.j, pair.bj, npts,
                     [&](std::span<double> column) { JOPXX(column, pair.a, c); });
}

// The share columns that the quartets of ket pair (i, bi; j, bj) of basis blocks are counted in:
// the one-atom pairs of atom i, plain or of high angular momentum; pairs on two atoms by overlap
// class; the near pair's own.
template <class Add>
void GridJkBuild::for_coulomb_shares(Shares& sh, int i, int bi, int j, int bj, int npts, Add add) const {
  const auto column = [npts](std::vector<double>& store, int k) {
    return std::span<double>(store.data() + to_size(k * block_rows), to_size(npts));
  };
  if (i == j) {
    const bool high =
        sets_.high_angular[to_size(i)][to_size(bi)] || sets_.high_angular[to_size(i)][to_size(bj)];
    add(column(high ? sh.self_high : sh.self_plain, i));
    return;
  }
  if (sets_.quartets().grid_three_centre_coulomb()) {
    const int size = overlap_class(i, bi, j, bj);
    if (size > 0) add(column(size == 2 ? sh.pair_high : sh.pair_middle, 0));
  }
  if (const int p = near_pair_[to_size(i)][to_size(j)]; p >= 0) add(column(sh.near_pairs, p));
}

// O of the first block += A Y of the second (KOPI), O of the second += A Y of the first (KOPJ).
// A block without density products feeds nothing.
void GridJkBuild::exchange_pair(std::size_t s, const BlockPair& pair, bool first, bool second) {
  const SlotBlocks& listed = slot_blocks_[s];
  const std::size_t at_i = block_number(pair.i, pair.bi), at_j = block_number(pair.j, pair.bj);
  if (first)
    if (const ConstMatrixView& y = listed.products[at_j]; y.columns() > 0)
      KOPI(listed.intermediates[at_i], y, pair.a);
  if (second)
    if (const ConstMatrixView& y = listed.products[at_i]; y.columns() > 0)
      KOPJ(listed.intermediates[at_j], y, pair.a);
}

// The intermediates of the corrected exchange quartets of one block pair: on one atom, from the
// products restricted to the atom itself and to each of its near atoms; on a near pair, from the
// products restricted to the pair's two atoms.
void GridJkBuild::exchange_share(Shares& sh, const BlockPair& pair, bool first, bool second) {
  const auto npts = static_cast<int>(pair.a.rows());
  const auto present = [&](int atom, int partner) {
    return sh.y_present[to_size(atom)][to_size(partner)] != 0;
  };
  if (pair.i == pair.j) {
    for (std::size_t p = 0; p < partners_[to_size(pair.i)].size(); ++p) {
      const int q = static_cast<int>(p);
      if (!present(pair.i, q)) continue;
      if (first)
        KOPI(share_block(sh.o, pair.i, q, pair.bi, npts), restricted_block(sh.y, pair.i, q, pair.bj, npts),
             pair.a);
      if (second)
        KOPJ(share_block(sh.o, pair.i, q, pair.bj, npts), restricted_block(sh.y, pair.i, q, pair.bi, npts),
             pair.a);
    }
    return;
  }
  const int pi = partner_index_[to_size(pair.i)][to_size(pair.j)];
  const int pj = partner_index_[to_size(pair.j)][to_size(pair.i)];
  if (pi < 0) return;
  // The products of each side restricted to the pair's two atoms (pair_products).
  const auto pair_present = [&](int atom, int partner) { return present(atom, 0) || present(atom, partner); };
  if (first && pair_present(pair.j, pj))
    KOPI(share_block(sh.o, pair.i, pi, pair.bi, npts), restricted_block(sh.y_pair, pair.j, pj, pair.bj, npts),
         pair.a);
  if (second && pair_present(pair.i, pi))
    KOPJ(share_block(sh.o, pair.j, pj, pair.bj, npts), restricted_block(sh.y_pair, pair.i, pi, pair.bi, npts),
         pair.a);
}

// Every atom pair j <= i, every block pair of it: the potential u of each density and its
// exchange intermediates. A pair with a derivative block (never two) only feeds the
// intermediates of that block, for the exchange gradient.
void GridJkBuild::VORNA1(std::span<const GridJkSlot> slots, int npts) {
  // Pairs with a derivative block serve the exchange gradient, and the projection of the
  // fitted density on second-class pairs.
  const bool derivative_pairs = std::ranges::any_of(slots, [this](const GridJkSlot& s) {
    return s.exchange_gradient != nullptr || (two_classes() && s.coulomb_gradient != nullptr);
  });
  const auto row_blocks = [&](int a) { return derivative_pairs ? blocks(a) : basis_blocks(a); };
  const bool every_pair = every_pair_wanted(slots, derivative_pairs);
  if (left_out_.empty()) {
    left_out_.resize(to_size(atoms()) * to_size(atoms()));
    for (int i = 0; i < atoms(); ++i)
      for (int j = 0; j < i; ++j)
        left_out_[to_size(i) + to_size(atoms()) * to_size(j)] = potentials_.left_out(i, j);
  }
  // What the pair loop asks of the image and its slots is the same for every block pair: it is
  // taken once here, not loaded again behind every kernel call.
  const bool shares = sets_.exchange(), second_class = two_classes();
  struct SlotPart {
    bool coulomb, exchange, exchange_gradient, projection_gradient;
  };
  std::vector<SlotPart> parts(slots.size());
  for (std::size_t s = 0; s < slots.size(); ++s)
    parts[s] = {slots[s].wants_coulomb(), slots[s].wants_exchange(), slots[s].exchange_gradient != nullptr,
                slots[s].coulomb_gradient != nullptr && second_class};
  for (int i = 0; i < atoms(); ++i)
    for (int j = 0; j <= i; ++j) {
      if (left_out_[to_size(i) + to_size(atoms()) * to_size(j)] != 0) continue;
      potentials_.compute(i, j,
                          every_pair ? std::span<const char>{} : wanted_pairs(slots, i, j, derivative_pairs));
      const int rows_i = row_blocks(i), rows_j = row_blocks(j);
      const int basis_i = basis_blocks(i), basis_j = basis_blocks(j);
      // The block pairs with integrals, in the order of the blocks (bi outer), which the sums of
      // the intermediates keep.
      for (const PairPotentials::ComputedPair& computed : potentials_.computed_pairs()) {
        const int bi = computed.bi, bj = computed.bj;
        if (bi >= rows_i || bj >= (i == j ? bi + 1 : rows_j)) continue;
        const bool first_derivative = bi >= basis_i, second_derivative = bj >= basis_j;
        if ((first_derivative && second_derivative) || !in_pair_loop(i, bi) || !in_pair_loop(j, bj)) continue;
        const BlockPair pair{i, bi, j, bj, computed.a};
        if (pair.a.columns() == 0) continue;
        for (std::size_t s = 0; s < slots.size(); ++s) {
          const SlotPart part = parts[s];
          if (first_derivative || second_derivative) {
            if (part.exchange_gradient) {
              exchange_pair(s, pair, first_derivative, second_derivative);
              if (shares) exchange_share(shares_[s], pair, first_derivative, second_derivative);
              if (second_class) second_class_exchange(s, pair, first_derivative, second_derivative, npts);
            }
            if (part.projection_gradient) second_class_projection_gradient(slots[s], s, pair, npts);
            continue;
          }
          if (part.coulomb) coulomb_pair(slots[s], s, pair, npts);
          if (part.exchange) {
            exchange_pair(s, pair, true, !pair.diagonal());
            if (shares) exchange_share(shares_[s], pair, true, !pair.diagonal());
            if (second_class) second_class_exchange(s, pair, true, !pair.diagonal(), npts);
          }
        }
      }
    }
}

bool GridJkBuild::every_pair_wanted(std::span<const GridJkSlot> slots, bool derivative_pairs) const {
  // Asked for without flags, the potentials would form the pairs of the derivative blocks too.
  if (!derivative_pairs && first_block_.back() != basis_block_count_) return false;
  for (std::size_t s = 0; s < slots.size(); ++s) {
    // A pair with a derivative block is wanted by an exchange gradient with the products of its
    // basis block (wanted_pairs), a pair of basis blocks by the exchange with either's.
    if (!slots[s].wants_exchange() || (derivative_pairs && slots[s].exchange_gradient == nullptr)) continue;
    bool every_block = true;
    for (int a = 0; a < atoms() && every_block; ++a)
      for (int b = 0; b < basis_blocks(a) && every_block; ++b) every_block = has_image_products(s, a, b);
    if (every_block) return true;
  }
  return false;
}

std::span<const char> GridJkBuild::wanted_pairs(std::span<const GridJkSlot> slots, int i, int j,
                                                bool derivative_pairs) {
  if (two_classes()) return {};
  // Every flag the pair loop reads is set below: the table is sized once and never cleared.
  wanted_.resize(to_size(max_blocks_per_atom * max_blocks_per_atom));
  // The shares of the corrected exchange quartets of one atom or a near pair read their own
  // restricted products.
  const bool shared = sets_.exchange() && (i == j || partner_index_[to_size(i)][to_size(j)] >= 0);
  const auto row_blocks = [&](int a) { return derivative_pairs ? blocks(a) : basis_blocks(a); };
  for (int bi = 0; bi < row_blocks(i); ++bi)
    for (int bj = 0; bj < (i == j ? bi + 1 : row_blocks(j)); ++bj) {
      const bool first_derivative = bi >= basis_blocks(i), second_derivative = bj >= basis_blocks(j);
      const bool diagonal = i == j && bi == bj;
      bool wanted = false;
      for (std::size_t s = 0; s < slots.size() && !wanted; ++s) {
        const GridJkSlot& slot = slots[s];
        if (first_derivative || second_derivative) {
          wanted = slot.exchange_gradient != nullptr &&
                   (shared || (first_derivative && !second_derivative && has_image_products(s, j, bj)) ||
                    (second_derivative && !first_derivative && has_image_products(s, i, bi)));
          continue;
        }
        wanted = (slot.wants_coulomb() && !pair_density(s, i, bi, j, bj).empty()) ||
                 (slot.wants_exchange() &&
                  (shared || has_image_products(s, j, bj) || (!diagonal && has_image_products(s, i, bi))));
      }
      wanted_[to_size(bi + max_blocks_per_atom * bj)] = wanted ? 1 : 0;
    }
  return wanted_;
}

// The products subtract, so the Coulomb vector and the exchange intermediates are negated first;
// the corrected quartets' share then comes back in with the opposite sign.
void GridJkBuild::FINALS(const GridJkSlot& slot, std::size_t s, int npts) {
  const MatrixView u = SUMCRP(slot, s, npts);
  for (int c = 0; c < atoms(); ++c) finish_exchange_shares(shares_[s], c, npts);
  if (two_classes()) {
    finish_shares(second_[s].potential_shares, npts);
    finish_shares(second_[s].exchange_shares, npts);
    finish_shares(second_[s].fitted_exchange_shares, npts);
  }
  for (int a = 0; a < atoms(); ++a) negate_intermediates(slot, a, npts);
  if (two_classes()) negate_second_class(s, npts);
  if (slot.coulomb_gradient != nullptr) coulomb_gradient(slot, s, u, npts);
  if (slot.exchange_gradient != nullptr) exchange_gradient(slot, s, npts);
  if (slot.coulomb.columns() > 0) JFINAL(slot, s, u, npts);
  if (slot.exchange.columns() > 0)
    for (int c = 0; c < atoms(); ++c) exchange_products(slot, s, c, npts);
  if (two_classes()) second_class_products(slot, s, npts);
}

// The potential u of a slot with the part the pair potentials leave out, negated; the corrected
// quartets' Coulomb shares finished, with that part's share.
MatrixView GridJkBuild::SUMCRP(const GridJkSlot& slot, std::size_t s, int npts) {
  if (potential_part_ != nullptr)
    print_coulomb_vectors(slot.hamiltonian, npts, " sum bef mults crpt(ig,i,ih) ");
  Shares& sh = shares_[s];
  if (potential_part_ != nullptr && !sh.self_plain.empty())
    potential_part_->add_shares(slot.hamiltonian, {sh.self_plain, sh.pair_high});
  finish_coulomb_shares(sh, npts);
  const MatrixView u = potential_vector(slot, npts);
  if (potential_part_ != nullptr) potential_part_->add(slot.hamiltonian, u.column(0));
  print_coulomb_vectors(slot.hamiltonian, npts, " sum crpt(ig,i,ih) ");
  GXBCHS(u);
  print_coulomb_vectors(slot.hamiltonian, npts, " sum crpt(ig,i,ih) fin");
  return u;
}

// The potential of the image is one vector (kind 41): the pair categories that the corrected
// quartets take out are kept as shares, so the kinds 42 to 50 are absent and print 0.
void GridJkBuild::print_coulomb_vectors(int h, int npts, const char* heading) const {
  if (block_sum_level_ < 2) return;
  for (int k = kind_coulomb; k < kind_coulomb + 10; ++k) {
    const double sum = memory_.has(h, 1, k) ? SUMABLK(memory_.find(h, 1, k, 1, npts), 1) : 0.0;
    out().list(heading, k - kind_coulomb + 1, h, sum);
  }
}

void GridJkBuild::negate_intermediates(const GridJkSlot& slot, int a, int npts) {
  for (int b = 0; b < exchange_blocks(slot, a); ++b) GXBCHS(intermediates_block(slot, a, b, npts));
}

// J of every first-class Q-side block against every R-side block: J -= sum_g Q v R, where
// Qmax s Rmax reaches the cut-off, s the sum of |v| of the potential the pair meets.
void GridJkBuild::JFINAL(const GridJkSlot& slot, std::size_t s, ConstMatrixView u, int npts) {
  // The blocks of one atom pair take at most three potentials: each is formed once, with its sum.
  std::array<std::array<double, block_rows>, potential_kinds> potential{};
  std::array<std::span<const double>, potential_kinds> formed;
  std::array<double, potential_kinds> sums{};
  const double whole_sum = absolute_sum(u.column(0));
  for (int a = 0; a < atoms(); ++a)
    for (int c = 0; c < atoms(); ++c) {
      if (!has_qr(c, a)) continue;
      formed = {};
      for (int e = 0; e < basis_blocks(c); ++e) {
        const ConstMatrixView r = values(r_, c, e, npts);
        if (r.columns() == 0) continue;
        const int set = block_set(c, e);
        const double r_maximum = r_.maximum(c, e);
        // The Q-side functions of atom a that meet block e through the same potential, gathered
        // into one product over the points.
        for (std::vector<grid::ProductRow>& rows : coulomb_rows_) rows.clear();
        std::size_t column_step = 0;
        for (const QSideBlock& side : q_side_blocks(a)) {
          if (side.set < set) continue;
          const int b = side.block;
          const auto kind = to_size(potential_kind(a, b, c, e));
          if (formed[kind].empty()) {
            formed[kind] = coulomb_potential(shares_[s], u.column(0), a, b, c, e, potential[kind]);
            sums[kind] = formed[kind].data() == u.data() ? whole_sum : absolute_sum(formed[kind]);
          }
          if (side.maximum * sums[kind] * r_maximum < screening_.coulomb_products) continue;
          const MatrixView j = target(slot, true, a, b, c, e);
          column_step = j.leading_dimension();  // one matrix for the rows of atom a
          for (std::size_t f = 0; f < j.rows(); ++f)
            coulomb_rows_[kind].push_back({side.q.column(f).data(), &j(f, 0)});
        }
        for (std::size_t kind = 0; kind < potential_kinds; ++kind)
          if (!coulomb_rows_[kind].empty()) QJRBL_ROWS(coulomb_rows_[kind], column_step, formed[kind], r);
      }
    }
}

// K -= sum_g Q O over the first-class Q-side blocks of every atom and the blocks of atom c, where
// Qmax times the size of the O met reaches the cut-off. The Q-side blocks that meet the same O are
// gathered, function by function, into one product over the points.
void GridJkBuild::exchange_products(const GridJkSlot& slot, std::size_t s, int c, int npts) {
  const std::span<double> scratch = exchange_scratch_;
  std::vector<grid::ProductRow>& rows = product_rows_;
  for (int e = 0; e < basis_blocks(c); ++e) {
    const ConstMatrixView intermediates = intermediates_block(slot, c, e, npts);
    if (intermediates.columns() == 0) continue;
    const double plain_size = intermediates_size(intermediates);
    // The O of each atom is formed at its first block that takes a product: the plain
    // intermediates, or those with the shares of a near atom in the scratch.
    int o_atom = -1;
    ConstMatrixView o;
    double size = 0;
    std::size_t column_step = 0;
    const auto take_products = [&] {
      if (!rows.empty()) QEXBL_ROWS(rows, column_step, o);
      rows.clear();
    };
    const int set = block_set(c, e);
    for (const QSideBlock& side : q_blocks_) {
      if (side.set < set) continue;
      if (side.atom != o_atom) {
        // The scratch is formed again for the next near atom: the rows that read it go first.
        if (o.data() != intermediates.data()) take_products();
        const ConstMatrixView next =
            exchange_intermediates(shares_[s], intermediates, side.atom, c, e, scratch);
        if (next.data() != o.data()) take_products();
        o = next;
        size = o.data() == intermediates.data() ? plain_size : intermediates_size(o);
        o_atom = side.atom;
      }
      if (size * side.maximum < screening_.exchange_products) continue;
      const MatrixView k = target(slot, false, side.atom, side.block, c, e);
      if (k.leading_dimension() != column_step) take_products();
      column_step = k.leading_dimension();
      for (std::size_t f = 0; f < k.rows(); ++f) rows.push_back({side.q.column(f).data(), &k(f, 0)});
    }
    take_products();
  }
}

void GridJkBuild::list_q_blocks(int npts) {
  q_blocks_.clear();
  q_first_.assign(to_size(atoms()) + 1, 0);
  for (int a = 0; a < atoms(); ++a) {
    q_first_[to_size(a)] = q_blocks_.size();
    for (int b = 0; b < basis_blocks(a); ++b)
      if (const ConstMatrixView q = values(q_, a, b, npts); q.columns() > 0 && class_level(a, b) == 1)
        q_blocks_.push_back({a, b, q, q_.maximum(a, b), block_set(a, b)});
  }
  q_first_.back() = q_blocks_.size();
}

MatrixView GridJkBuild::function_columns(std::vector<double>& store, int a, int b, int npts) const {
  return {store.data() + to_size(block_rows) * to_size(block(a, b).first_function), to_size(npts),
          to_size(block(a, b).functions()), to_size(block_rows)};
}

MatrixView GridJkBuild::target(const GridJkSlot& slot, bool coulomb, int a, int b, int c, int e) {
  const Block& qside = block(a, b);
  const Block& rside = block(c, e);
  if (row_file_ == nullptr)
    return sub(coulomb ? slot.coulomb : slot.exchange, qside.first_function, rside.first_function,
               qside.functions(), rside.functions());
  return sub(row_file_->rows(a, slot.hamiltonian, coulomb), qside.first_function - block(a, 0).first_function,
             rside.first_function, qside.functions(), rside.functions());
}

ConstMatrixView GridJkBuild::staged_pair_weights(const GridJkSlot& slot, bool coulomb, const Block& rows,
                                                 const Block& columns) {
  const int a = row_file_->atom_of(rows.first_function);
  return sub(ConstMatrixView(row_file_->rows(a, slot.hamiltonian, coulomb)),
             rows.first_function - row_file_->first_function(a), columns.first_function, rows.functions(),
             columns.functions());
}

MatrixView GridJkBuild::block_columns(std::vector<double>& store, int a, int b, int npts) const {
  return {store.data() + to_size(block_rows) * block_first_column_[to_size(a)][to_size(b)], to_size(npts),
          to_size(block(a, b).functions()), to_size(block_rows)};
}

// Before the pair loop: (QD)_n = f_n sum_m Q_m D_mn over the first-class functions m (f_n = 2 for a
// second-class n: the pair and its transpose), the fitted density sum_n R_n (QD)_n, and the products
// Y_n = sum_m D_nm R_m over the second class alone.
void GridJkBuild::begin_second_class(std::span<const GridJkSlot> slots, int npts) {
  second_.resize(slots.size());
  std::array<double, std::size_t{block_rows} * max_block_functions> part{};
  for (std::size_t s = 0; s < slots.size(); ++s) {
    SecondClass& sc = second_[s];
    const GridJkSlot& slot = slots[s];
    clear_second_class(slot, sc, npts);
    for (int a = 0; a < atoms(); ++a)
      for (int b = 0; b < basis_blocks(a); ++b)
        second_class_block_products(slot, density_means(slot, s), sc, a, b, npts, part);
    sc.fitted_negated.resize(sc.fitted.size());
    for (std::size_t g = 0; g < sc.fitted.size(); ++g) sc.fitted_negated[g] = -sc.fitted[g];
    if (sets_.coulomb() && slot.wants_coulomb()) finish_shares(sc.fitted_shares, npts);
  }
}

void GridJkBuild::clear_second_class(const GridJkSlot& slot, SecondClass& sc, int npts) {
  std::size_t functions = 0;
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b) functions += to_size(block(a, b).functions());
  const auto columns = [](std::size_t n) { return to_size(block_rows) * n; };
  sc.coulomb.assign(columns(1), 0.0);
  sc.fitted.assign(columns(1), 0.0);
  for (auto* v : {&sc.qd, &sc.y}) v->assign(columns(functions), 0.0);
  for (auto* v : {&sc.o, &sc.o_fitted}) v->assign(columns(block_column_count_), 0.0);
  const bool coulomb = sets_.coulomb() && slot.wants_coulomb();
  const bool exchange = sets_.exchange() && slot.wants_exchange();
  clear_shares(sc.potential_shares, coulomb, false);
  clear_shares(sc.fitted_shares, coulomb, false);
  clear_shares(sc.exchange_shares, false, exchange);
  clear_shares(sc.fitted_exchange_shares, false, exchange);
  if (exchange) {
    partial_density_products(slot, {}, sc.exchange_shares, SharedDensity::second_class, npts);
    partial_density_products(slot, {}, sc.fitted_exchange_shares, SharedDensity::fitted, npts);
  }
}

void GridJkBuild::QDAT(const GridJkSlot& slot, std::span<const double> means, int c, int a, int b,
                       MatrixView qd, int npts) const {
  const Block& target = block(a, b);
  const double f = class_level(a, b) == 2 ? 2.0 : 1.0;
  for (int e = 0; e < basis_blocks(c); ++e) {
    if (class_level(c, e) != 1 || !forms_fitted_product(means, c, e, a, b)) continue;
    const ConstMatrixView q = values(q_, c, e, npts);
    if (q.columns() == 0) continue;
    const Block& source = block(c, e);
    RDBLF(qd, q,
          sub(slot.density, source.first_function, target.first_function, source.functions(),
              target.functions()),
          f);
  }
}

void GridJkBuild::second_class_block_products(const GridJkSlot& slot, std::span<const double> means,
                                              SecondClass& sc, int a, int b, int npts,
                                              std::span<double> part) {
  const bool coulomb = sets_.coulomb() && slot.wants_coulomb();
  const Block& target = block(a, b);
  const MatrixView qd = function_columns(sc.qd, a, b, npts), y = function_columns(sc.y, a, b, npts);
  const ConstMatrixView r = values(r_, a, b, npts);
  const double f = class_level(a, b) == 2 ? 2.0 : 1.0;
  for (int c = 0; c < atoms(); ++c) QDAT(slot, means, c, a, b, qd, npts);
  for (int c = 0; c < atoms(); ++c)
    for (int e = 0; e < basis_blocks(c); ++e) {
      const Block& source = block(c, e);
      const ConstMatrixView d = sub(slot.density, source.first_function, target.first_function,
                                    source.functions(), target.functions());
      if (class_level(c, e) == 1) {
        // This block pair's part of the fitted density, for the shares of its quartets: the
        // pairs that QDAT takes.
        const ConstMatrixView q = values(q_, c, e, npts);
        if (q.columns() == 0 || !coulomb || r.columns() == 0 || !forms_fitted_product(means, c, e, a, b))
          continue;
        const MatrixView x(part.data(), to_size(npts), to_size(target.functions()), to_size(block_rows));
        RDBL0F(x, q, d, f);
        std::array<double, block_rows> share{};
        for (std::size_t g = 0; g < to_size(npts); ++g)
          for (std::size_t k = 0; k < r.columns(); ++k) share[g] += x(g, k) * r(g, k);
        add_fitted_share(sc.fitted_shares, {a, b}, {c, e},
                         std::span<const double>(share.data(), to_size(npts)));
      } else if (class_level(a, b) == 2) {
        const ConstMatrixView rc = values(r_, c, e, npts);
        if (rc.columns() > 0) RDBL(y, rc, d);
      }
    }
  if (r.columns() == 0) return;
  for (std::size_t k = 0; k < r.columns(); ++k)
    for (std::size_t g = 0; g < to_size(npts); ++g) sc.fitted[g] += r(g, k) * qd(g, k);
}

void GridJkBuild::add_fitted_share(Shares& fitted, std::pair<int, int> first, std::pair<int, int> second,
                                   std::span<const double> share) {
  if (first < second) std::swap(first, second);
  for_coulomb_shares(fitted, first.first, first.second, second.first, second.second,
                     static_cast<int>(share.size()), [&](std::span<double> column) {
                       for (std::size_t g = 0; g < column.size(); ++g) column[g] += share[g];
                     });
}

std::span<const double> GridJkBuild::fitted_density(std::size_t s, int i, int bi, int j, int bj, int npts,
                                                    std::span<double> scratch) const {
  const SecondClass& sc = second_[s];
  if (!sets_.coulomb()) return {sc.fitted.data(), to_size(npts)};
  const std::span<const double> w =
      coulomb_potential(sc.fitted_shares, {sc.fitted_negated.data(), to_size(npts)}, i, bi, j, bj, scratch);
  for (std::size_t g = 0; g < w.size(); ++g) scratch[g] = -w[g];
  return {scratch.data(), w.size()};
}

// A pair of the second class adds to the second-class potential, and takes the fitted density's
// projection on its integrals into J: twice at the pair's own place when it is not a diagonal
// pair and its two block sets are equal, as the completion of the half form then halves it.
void GridJkBuild::second_class_pair(const GridJkSlot& slot, std::size_t s, const BlockPair& pair,
                                    std::span<const double> c, int npts) {
  if (class_level(pair.i, pair.bi) != 2 || class_level(pair.j, pair.bj) != 2) return;
  SecondClass& sc = second_[s];
  if (!c.empty()) JOPXX(std::span<double>(sc.coulomb.data(), to_size(npts)), pair.a, c);
  if (sets_.coulomb() && !c.empty())
    for_coulomb_shares(sc.potential_shares, pair.i, pair.bi, pair.j, pair.bj, npts,
                       [&](std::span<double> column) { JOPXX(column, pair.a, c); });
  if (slot.coulomb.columns() == 0) return;
  std::array<double, max_block_functions * max_block_functions> projected{};
  std::array<double, block_rows> scratch{};
  const Block& first = block(pair.i, pair.bi);
  const Block& second = block(pair.j, pair.bj);
  const int ni = first.functions(), nj = second.functions();
  JDFXX(std::span<double>(projected.data(), to_size(ni * nj)),
        fitted_density(s, pair.i, pair.bi, pair.j, pair.bj, npts, scratch), pair.a);
  const int sets_first = block_set(pair.i, pair.bi), sets_second = block_set(pair.j, pair.bj);
  const int copies =
      (sets_second <= sets_first ? 1 : 0) + (!pair.diagonal() && sets_first <= sets_second ? 1 : 0);
  const MatrixView j = target(slot, true, pair.i, pair.bi, pair.j, pair.bj);
  for (int d = 0; d < nj; ++d)
    for (int k = 0; k < ni; ++k) j(to_size(k), to_size(d)) += copies * projected[to_size(k + ni * d)];
}

// The intermediates of the second class: O from the second-class products over second-class
// pairs, and O of (QD) over every pair into the second-class blocks. Only basis blocks carry
// densities, so a derivative block takes intermediates and gives none.
void GridJkBuild::second_class_exchange(std::size_t s, const BlockPair& pair, bool into_first,
                                        bool into_second, int npts) {
  SecondClass& sc = second_[s];
  const bool first = class_level(pair.i, pair.bi) == 2, second = class_level(pair.j, pair.bj) == 2;
  if (into_first && first) {
    if (second)
      KOPI(block_columns(sc.o, pair.i, pair.bi, npts), function_columns(sc.y, pair.j, pair.bj, npts), pair.a);
    KOPI(block_columns(sc.o_fitted, pair.i, pair.bi, npts), function_columns(sc.qd, pair.j, pair.bj, npts),
         pair.a);
  }
  if (into_second && second) {
    if (first)
      KOPJ(block_columns(sc.o, pair.j, pair.bj, npts), function_columns(sc.y, pair.i, pair.bi, npts), pair.a);
    KOPJ(block_columns(sc.o_fitted, pair.j, pair.bj, npts), function_columns(sc.qd, pair.i, pair.bi, npts),
         pair.a);
  }
  if (!sets_.exchange()) return;
  exchange_share(sc.exchange_shares, pair, into_first && first && second, into_second && first && second);
  exchange_share(sc.fitted_exchange_shares, pair, into_first && first, into_second && second);
}

// JCOPYG: X = sum_g rho(g) A(g) of a second-class pair with one derivative block d (parent p)
// and a basis block t, against the weights P(p, t): sum_kl P_kl rho dA_kl/dx through the
// function k of p, which is half the derivative of the projection through both functions.
void GridJkBuild::second_class_projection_gradient(const GridJkSlot& slot, std::size_t s,
                                                   const BlockPair& pair, int npts) {
  if (class_level(pair.i, pair.bi) != 2 || class_level(pair.j, pair.bj) != 2) return;
  const bool first_derivative = pair.bi >= basis_blocks(pair.i);
  const int da = first_derivative ? pair.i : pair.j, d = first_derivative ? pair.bi : pair.bj;
  const int ta = first_derivative ? pair.j : pair.i, t = first_derivative ? pair.bj : pair.bi;
  const Block& parent = block(da, layout_.parent[to_size(da)][to_size(d)]);
  const Block& other = block(ta, t);
  const int nd = block(da, d).functions(), np = parent.functions(), nt = other.functions();
  std::array<double, max_derivative_block_functions * max_derivative_block_functions> projected{};
  std::array<double, max_basis_block_functions * max_basis_block_functions> weights{};
  std::array<double, block_rows> scratch{};
  JDFXX(std::span<double>(projected.data(), to_size(nd * nt)),
        fitted_density(s, pair.i, pair.bi, pair.j, pair.bj, npts, scratch), pair.a);
  if (first_derivative) {
    // X(d, t) by rows of d; the weights (p, t) by rows of p.
    copy_columns(pair_weights(slot, true, parent, other), weights);
    GASSEMJ(da, nd, np, nt, projected.data(), *slot.coulomb_gradient, weights.data(), layout_.cart_norm_d);
  } else {
    // X(t, d) by rows of t; the weights (t, p) by rows of t.
    copy_columns(pair_weights(slot, true, other, parent), weights);
    GASSEMJT(da, nd, np, nt, projected.data(), *slot.coulomb_gradient, weights.data(), layout_.cart_norm_d);
  }
}

// The products subtract: the second-class potential and intermediates are negated first.
void GridJkBuild::negate_second_class(std::size_t s, int npts) {
  SecondClass& sc = second_[s];
  for (double& x : std::span<double>(sc.coulomb.data(), to_size(npts))) x = -x;
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < blocks(a); ++b)
      if (class_level(a, b) == 2) {
        GXBCHS(block_columns(sc.o, a, b, npts));
        GXBCHS(block_columns(sc.o_fitted, a, b, npts));
      }
}

// The products of the second class: Q (second class) with the second-class potential and R, and
// with the second-class intermediates; R (second class) with the intermediates of QD.
void GridJkBuild::second_class_products(const GridJkSlot& slot, std::size_t s, int npts) {
  SecondClass& sc = second_[s];
  const std::span<const double> v(sc.coulomb.data(), to_size(npts));
  std::array<double, block_rows> potential{};
  const std::span<double> scratch = exchange_scratch_;
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b) {
      if (class_level(a, b) != 2) continue;
      const ConstMatrixView q = values(q_, a, b, npts), ra = values(r_, a, b, npts);
      for (int c = 0; c < atoms(); ++c)
        for (int e = 0; e < basis_blocks(c); ++e) {
          if (class_level(c, e) != 2) continue;
          const ConstMatrixView r = values(r_, c, e, npts);
          if (slot.coulomb.columns() > 0 && q.columns() > 0 && r.columns() > 0 &&
              block_set(a, b) >= block_set(c, e))
            QJRBL(target(slot, true, a, b, c, e),
                  coulomb_potential(sc.potential_shares, v, a, b, c, e, potential), q, r);
          if (slot.exchange.columns() == 0) continue;
          if (q.columns() > 0 && block_set(a, b) >= block_set(c, e))
            QEXBL(target(slot, false, a, b, c, e), q,
                  exchange_intermediates(sc.exchange_shares, block_columns(sc.o, c, e, npts), a, c, e,
                                         scratch));
          if (ra.columns() > 0)
            QEXBL(target(slot, false, a, b, c, e), ra,
                  exchange_intermediates(sc.fitted_exchange_shares, block_columns(sc.o_fitted, c, e, npts), a,
                                         c, e, scratch));
        }
    }
}

std::span<const GridJkBuild::ParentGroup> GridJkBuild::parent_groups(int a) {
  if (parent_groups_.empty()) {
    parent_groups_.resize(to_size(atoms()));
    for (int atom = 0; atom < atoms(); ++atom)
      for (int d = basis_blocks(atom); d < blocks(atom); ++d) {
        const int p = layout_.parent[to_size(atom)][to_size(d)];
        std::vector<ParentGroup>& groups = parent_groups_[to_size(atom)];
        // A block of another set or class than its parent's (which the layout never makes) and a
        // parent with more blocks than a group holds are groups of their own.
        const auto same = [&](const ParentGroup& g) {
          const int first = g.members.front();
          return g.parent == p && block_set(atom, first) == block_set(atom, d) &&
                 class_level(atom, first) == class_level(atom, d) &&
                 g.members.size() < MemberColumns::max_members;
        };
        if (const auto group = std::ranges::find_if(groups, same); group != groups.end())
          group->members.push_back(d);
        else
          groups.push_back({p, {d}});
      }
  }
  return parent_groups_[to_size(a)];
}

void GridJkBuild::list_partner_values(int npts) {
  partner_r_.resize(basis_block_count_);
  partner_q_.resize(basis_block_count_);
  partner_atoms_.assign(to_size(atoms()), {});
  for (int c = 0; c < atoms(); ++c) {
    PartnerAtom& partner = partner_atoms_[to_size(c)];
    for (int e = 0; e < basis_blocks(c); ++e) {
      const auto at = to_size(flat_block_[to_size(c)][to_size(e)]);
      partner_r_[at] = values(r_, c, e, npts);
      partner_q_[at] = values(q_, c, e, npts);
      partner.has_r = partner.has_r || partner_r_[at].columns() > 0;
      partner.has_q = partner.has_q || partner_q_[at].columns() > 0;
    }
  }
}

// QJRATG: the Coulomb products with one block of each pair differentiated. For a derivative block
// d of parent p and a basis block of the other side, S = f R P (or Q P) over the parent's
// functions, f = -1/2 within a block set and -1 across; GASSBLJ then adds sum_g d(g) S(g) V(g) to
// the gradient of d's atom, V the negated potential. Derivative blocks on the Q side pair with R
// of basis blocks, on the R side with Q; only pairs whose Q-side set is at least the R-side set.
// On a grid of two classes a second-class Q side pairs with second-class R alone and takes the
// second-class potential. The sum is linear in V S: the potential-weighted values of every partner
// block are gathered and carried to the parent's functions in one product, which d's columns meet
// once per side; the derivative blocks of one parent share that product, each taking the terms
// its own screen passes.
void GridJkBuild::coulomb_gradient(const GridJkSlot& slot, std::size_t s, ConstMatrixView v, int npts) {
  list_partner_values(npts);
  GradientColumns shared_columns{}, own_columns{};
  MemberColumns& q_terms = gradient_terms_.q_side;
  MemberColumns& r_terms = gradient_terms_.r_side;
  const auto weights = [&](const Block& rows, const Block& columns) {
    return pair_weights(slot, true, rows, columns);
  };
  // The potentials of atom a against every atom c, by class level of the Q side and potential
  // kind: each formed once per atom a, with its sum of |V|. The kind (and the near pair, which is
  // the same both ways) is all a potential takes of its blocks, so a on the Q side and a on the R
  // side share one.
  constexpr std::size_t per_atom = potential_kinds * 2;  // kinds, two class levels
  gradient_potentials_.resize(to_size(atoms()) * per_atom * block_rows);
  std::vector<double> sums(to_size(atoms()) * per_atom);
  std::vector<const double*> formed(sums.size());
  // The atom a whose potentials an entry holds (-1: none yet), so that no entry is cleared per atom.
  std::vector<int> formed_for(sums.size(), -1);
  int current = -1;
  // The sum of |v| that every potential equal to v itself takes.
  const std::span<const double> whole = v.column(0);
  const double whole_sum = SUMABLK(ConstMatrixView(whole.data(), whole.size(), 1), 1);
  // The potential that Q side (qa, qb) takes against R side (ra, rb), or none, and its sum; `other`
  // the atom of the two that is not atom a (or a itself).
  const auto potential_of = [&](int qa, int qb, int ra, int rb,
                                int other) -> std::pair<const double*, double> {
    const int q_level = class_level(qa, qb);
    if (class_level(ra, rb) < q_level || block_set(qa, qb) < block_set(ra, rb)) return {nullptr, 0.0};
    const std::size_t at = to_size(other) * per_atom + to_size(q_level - 1) * potential_kinds +
                           to_size(potential_kind(qa, qb, ra, rb));
    if (formed_for[at] != current) {
      formed_for[at] = current;
      const std::span<double> place(gradient_potentials_.data() + at * block_rows, block_rows);
      const std::span<const double> w =
          q_level == 2 ? coulomb_potential(second_[s].potential_shares,
                                           {second_[s].coulomb.data(), to_size(npts)}, qa, qb, ra, rb, place)
                       : coulomb_potential(shares_[s], v.column(0), qa, qb, ra, rb, place);
      formed[at] = w.data();
      sums[at] = w.data() == whole.data() ? whole_sum : SUMABLK(ConstMatrixView(w.data(), w.size(), 1), 1);
    }
    return {formed[at], sums[at]};
  };
  // The Coulomb-product screen: Qmax s Rmax of the two blocks, s the sum of |V|.
  const auto passes = [&](double q_bound, double sum, double r_bound) {
    return q_bound * sum * r_bound >= screening_.coulomb_products;
  };
  for (int a = 0; a < atoms(); ++a) {
    current = a;
    for (const ParentGroup& group : parent_groups(a)) {
      const Block& parent = block(a, group.parent);
      const std::size_t np = to_size(parent.functions()), members = group.members.size();
      const MatrixView shared(shared_columns.data(), to_size(npts), np, block_rows),
          own(own_columns.data(), to_size(npts), np, block_rows);
      q_terms.clear(members, np, true);
      r_terms.clear(members, np, true);
      // The blocks' values, and whether any has them: the potential of a side is formed only then.
      // Their Qmax and Rmax screen them against every partner block.
      std::array<ConstMatrixView, MemberColumns::max_members> qd, rd;
      std::array<double, MemberColumns::max_members> q_maximum{}, r_maximum{};
      bool any_q = false, any_r = false;
      for (std::size_t i = 0; i < members; ++i) {
        qd[i] = values(q_, a, group.members[i], npts);
        rd[i] = values(r_, a, group.members[i], npts);
        q_maximum[i] = q_.maximum(a, group.members[i]);
        r_maximum[i] = r_.maximum(a, group.members[i]);
        any_q = any_q || qd[i].columns() > 0;
        any_r = any_r || rd[i].columns() > 0;
      }
      // Set, class and kind of potential are the parent's: the first block stands for them all.
      const int d0 = group.members.front(), set_d = block_set(a, d0);
      for (int c = 0; c < atoms(); ++c) {
        // A side of atom c without values on the image has no terms and is passed over.
        const PartnerAtom& partner = partner_atoms_[to_size(c)];
        const bool q_side = any_q && partner.has_r, r_side = any_r && partner.has_q;
        if (!q_side && !r_side) continue;
        for (int e = 0; e < basis_blocks(c); ++e) {
          const Block& other = block(c, e);
          const int set_e = block_set(c, e);
          // The blocks on the Q side, block e on the R side.
          const ConstMatrixView& re = partner_r(c, e);
          if (q_side && re.columns() > 0)
            if (const auto [w, size] = potential_of(a, d0, c, e, c); w != nullptr) {
              const double r_maximum_e = r_.maximum(c, e);
              unsigned mask = 0;
              for (std::size_t i = 0; i < members; ++i)
                if (qd[i].columns() > 0 && passes(q_maximum[i], size, r_maximum_e)) mask |= 1u << i;
              if (mask != 0)
                q_terms.terms(mask).add_transposed(re, weights(parent, other), gradient_factor(set_d, set_e),
                                                   w);
            }
          // The blocks on the R side, block e on the Q side.
          const ConstMatrixView& qe = partner_q(c, e);
          if (r_side && qe.columns() > 0)
            if (const auto [w, size] = potential_of(c, e, a, d0, c); w != nullptr) {
              const double q_maximum_e = q_.maximum(c, e);
              unsigned mask = 0;
              for (std::size_t i = 0; i < members; ++i)
                if (rd[i].columns() > 0 && passes(q_maximum_e, size, r_maximum[i])) mask |= 1u << i;
              if (mask != 0)
                r_terms.terms(mask).add(qe, weights(other, parent), gradient_factor(set_e, set_d), w);
            }
        }
      }
      const int np_functions = parent.functions();
      for (std::size_t i = 0; i < members; ++i)
        if (const ConstMatrixView sum = q_terms.sum(i, shared, own); sum.columns() > 0)
          GASSBL(a, block(a, group.members[i]).functions(), np_functions, npts, qd[i].data(), sum.data(),
                 *slot.coulomb_gradient, layout_.cart_norm_d);
      for (std::size_t i = 0; i < members; ++i)
        if (const ConstMatrixView sum = r_terms.sum(i, shared, own); sum.columns() > 0)
          GASSBL(a, block(a, group.members[i]).functions(), np_functions, npts, rd[i].data(), sum.data(),
                 *slot.coulomb_gradient, layout_.cart_norm_d);
    }
  }
}

// QEXATG and REXATG: the exchange products with one block of each pair differentiated. A
// derivative block d on the Q side meets the intermediates O of a basis block (S = f O P over d's
// parent); a basis block on the Q side meets the intermediates of a derivative block (S = f Q P),
// whose integrals carry the derivative; GASSBL adds sum_g X(g) S(g) to the gradient of d's atom.
// On a grid of two classes a second-class Q side meets the second-class intermediates, and R of
// the second class meets the intermediates of QD (REXATG, no block-set test). Unless every
// derivative block joined the pair loop, two first-class blocks take the derivative through the
// Q side alone, in both triangles at full weight. The sum is linear in S: the S of every partner
// that meets the same columns X is summed first, and X meets the sum once.
// The first class's are the slot's listed blocks, not looked up in the block memory again.
ConstMatrixView GridJkBuild::plain_intermediates(std::size_t s, int level, int c, int e, int npts) {
  if (level == 2) return block_columns(second_[s].o, c, e, npts);
  return slot_blocks_[s].intermediates[block_number(c, e)];
}

bool GridJkBuild::meets_corrected(int qa, int c) const {
  return sets_.exchange() && partner_index_[to_size(c)][to_size(qa)] >= 0;
}

void GridJkBuild::begin_near_intermediates(int a) {
  near_first_.assign(partners_[to_size(a)].size() + 1, 0);
  for (std::size_t p = 0; p < partners_[to_size(a)].size(); ++p)
    near_first_[p + 1] = near_first_[p] + to_size(atom_columns_[to_size(partners_[to_size(a)][p])]);
  // The store only grows: each place is written before it is read (its size not formed), and
  // a store that shrank for a smaller atom was cleared again when it grew for the next.
  for (std::vector<double>& store : near_intermediates_)
    if (store.size() < to_size(block_rows) * near_first_.back())
      store.resize(to_size(block_rows) * near_first_.back());
  for (std::vector<double>& sizes : near_size_) sizes.assign(near_first_.back(), not_formed);
}

GridJkBuild::SizedIntermediates GridJkBuild::partner_intermediates(std::size_t s, int level, int a, int c,
                                                                   int e, int npts) {
  const std::size_t functions = to_size(block(c, e).functions());
  if (!meets_corrected(a, c)) {
    const ConstMatrixView o = plain_intermediates(s, level, c, e, npts);
    double& size = plain_size_[to_size(level - 1)][block_first_column_[to_size(c)][to_size(e)]];
    if (size == not_formed) size = intermediates_size(o);
    return {o, size};
  }
  const std::size_t column = near_first_[to_size(partner_index_[to_size(a)][to_size(c)])] +
                             to_size(block_column_[to_size(c)][to_size(e)]);
  double* place = near_intermediates_[to_size(level - 1)].data() + to_size(block_rows) * column;
  const ConstMatrixView o(place, to_size(npts), functions, to_size(block_rows));
  double& size = near_size_[to_size(level - 1)][column];
  if (size == not_formed) {
    exchange_intermediates(level == 2 ? second_[s].exchange_shares : shares_[s],
                           plain_intermediates(s, level, c, e, npts), a, c, e,
                           std::span<double>(place, to_size(block_rows) * functions));
    size = intermediates_size(o);
  }
  return {o, size};
}

// QEXATG and REXATG: the exchange products with one block of each pair differentiated, for every
// derivative block of every atom, the blocks of one parent together.
void GridJkBuild::exchange_gradient(const GridJkSlot& slot, std::size_t s, int npts) {
  list_partner_values(npts);
  for (std::vector<double>& sizes : plain_size_) sizes.assign(block_column_count_, not_formed);
  for (int a = 0; a < atoms(); ++a) {
    begin_near_intermediates(a);
    for (const ParentGroup& group : parent_groups(a)) derivative_block_exchange(slot, s, a, group, npts);
  }
}

// The sums of the exchange products of one parent's derivative blocks, by the columns X that meet
// them: each block's own Q (the terms q_side), and per class level its intermediates as they stand
// (o_side) and as the near quartets of one partner atom correct them (near_side). A term enters
// the blocks whose screens it passes; the blocks share the set, class and columns of the first.
struct GridJkBuild::DerivativeSums {
  const ParentGroup& group;
  GradientTerms& terms;
  GradientColumns shared_columns, own_columns;
  MatrixView shared, own;
  std::array<ConstMatrixView, MemberColumns::max_members> qd;
  /// Each block's Qmax (where it has Q), which screens its terms against every partner block.
  std::array<double, MemberColumns::max_members> q_maximum{};
  /// The size of each block's own intermediates, per class level (the exchange-product screen).
  std::array<std::array<double, 2>, MemberColumns::max_members> own_size{};

  DerivativeSums(const ParentGroup& parent_group, GradientTerms& gathered, std::size_t npts,
                 std::size_t functions)
      : group(parent_group), terms(gathered) {
    shared = MatrixView(shared_columns.data(), npts, functions, block_rows);
    own = MatrixView(own_columns.data(), npts, functions, block_rows);
    terms.q_side.clear(group.members.size(), functions);
    for (MemberColumns& o : terms.o_side) o.clear(group.members.size(), functions);
  }
  std::size_t members() const { return group.members.size(); }
};

void GridJkBuild::assemble_exchange(const GridJkSlot& slot, int a, int d, const double* x,
                                    ConstMatrixView sum, int npts) {
  const Block& parent = block(a, layout_.parent[to_size(a)][to_size(d)]);
  GASSBL(a, block(a, d).functions(), parent.functions(), npts, x, sum.data(), *slot.exchange_gradient,
         layout_.cart_norm_d);
}

// A derivative block d on the Q side meets the intermediates O of a basis block (S = f O P over
// d's parent); a basis block on the Q side meets the intermediates of a derivative block (S = f Q
// P), whose integrals carry the derivative; GASSBL adds sum_g X(g) S(g) to the gradient of d's
// atom. The sum is linear in S: the terms of every partner that meets the same columns X are
// gathered, and X meets their one product, which the blocks of one parent share.
void GridJkBuild::derivative_block_exchange(const GridJkSlot& slot, std::size_t s, int a,
                                            const ParentGroup& group, int npts) {
  DerivativeSums sums(group, gradient_terms_, to_size(npts), to_size(block(a, group.parent).functions()));
  for (std::size_t i = 0; i < sums.members(); ++i) {
    const int d = group.members[i];
    sums.qd[i] = values(q_, a, d, npts);
    if (sums.qd[i].columns() > 0) sums.q_maximum[i] = q_.maximum(a, d);
    for (int level = 1; level <= (two_classes() ? 2 : 1); ++level)
      sums.own_size[i][to_size(level - 1)] = intermediates_size(plain_intermediates(s, level, a, d, npts));
  }
  for (int c = 0; c < atoms(); ++c) partner_atom_exchange(slot, s, a, c, sums, npts);
  for (std::size_t i = 0; i < sums.members(); ++i)
    if (const ConstMatrixView sum = sums.terms.q_side.sum(i, sums.shared, sums.own); sum.columns() > 0)
      assemble_exchange(slot, a, group.members[i], sums.qd[i].data(), sum, npts);
  for (int level = 1; level <= 2; ++level)
    for (std::size_t i = 0; i < sums.members(); ++i)
      if (const ConstMatrixView sum = sums.terms.o_side[to_size(level - 1)].sum(i, sums.shared, sums.own);
          sum.columns() > 0)
        assemble_exchange(slot, a, group.members[i],
                          plain_intermediates(s, level, a, group.members[i], npts).data(), sum, npts);
  for (const int d : group.members)
    if (class_level(a, d) == 2) second_class_exchange_gradient(slot, s, a, d, npts);
}

// The terms of the derivative blocks of one parent of atom a with the basis blocks of atom c. On
// a grid of two classes a second-class Q side meets the second-class intermediates. Unless every
// derivative block joined the pair loop, two first-class blocks take the derivative through the Q
// side alone, in both triangles at full weight. The columns a term gathers stay as they are until
// the products: the plain intermediates and Q in the block memory, the corrected ones of a's
// partners in their store.
void GridJkBuild::partner_atom_exchange(const GridJkSlot& slot, std::size_t s, int a, int c,
                                        DerivativeSums& sums, int npts) {
  const ParentGroup& group = sums.group;
  const Block& parent = block(a, group.parent);
  const auto weights = [&](const Block& rows, const Block& columns) {
    return pair_weights(slot, false, rows, columns);
  };
  GradientTerms& terms = sums.terms;
  const bool q_side_only = two_classes() && !layout_.every_derivative_block;
  // Set, class and pair-loop membership are the parent's: the first block stands for them all.
  const int d0 = group.members.front(), level_d = class_level(a, d0), set_d = block_set(a, d0);
  const bool d_in_pair_loop = in_pair_loop(a, d0);
  bool any_q = false;
  for (std::size_t i = 0; i < sums.members(); ++i) any_q = any_q || sums.qd[i].columns() > 0;
  // The Q sides of atom c meet the blocks' intermediates as c's near quartets correct them.
  const bool near_c = meets_corrected(c, a);
  if (near_c)
    for (MemberColumns& near : terms.near_side) near.clear(sums.members(), to_size(parent.functions()));
  for (int e = 0; e < basis_blocks(c); ++e) {
    const Block& other = block(c, e);
    const int level_e = class_level(c, e), set_e = block_set(c, e);
    const double f = gradient_factor(set_d, set_e);
    // The blocks on the Q side, the intermediates of block e.
    const bool both_first = q_side_only && level_d == 1 && level_e == 1;
    if (any_q && level_e >= level_d && (both_first || set_d >= set_e)) {
      const auto [o, size] = partner_intermediates(s, level_d, a, c, e, npts);
      unsigned mask = 0;
      for (std::size_t i = 0; i < sums.members(); ++i)
        if (sums.qd[i].columns() > 0 && size * sums.q_maximum[i] >= screening_.exchange_products)
          mask |= 1u << i;
      if (mask != 0)
        terms.q_side.terms(mask).add_transposed(o, weights(parent, other), both_first ? -1.0 : f);
    }
    // Block e on the Q side, the blocks' intermediates (the screen by their size as they stand;
    // the near partners' corrected ones are not screened).
    const ConstMatrixView& qe = partner_q(c, e);
    if (qe.columns() > 0 && level_d >= level_e && d_in_pair_loop && set_e >= set_d) {
      const std::size_t level = to_size(level_e - 1);
      unsigned mask = 0;
      for (std::size_t i = 0; i < sums.members(); ++i)
        if (near_c || sums.own_size[i][level] * q_.maximum(c, e) >= screening_.exchange_products)
          mask |= 1u << i;
      if (mask != 0)
        (near_c ? terms.near_side : terms.o_side)[level].terms(mask).add(qe, weights(other, parent), f);
    }
  }
  if (!near_c) return;
  const std::span<double> corrected = exchange_scratch_;
  for (int level = 1; level <= 2; ++level)
    for (std::size_t i = 0; i < sums.members(); ++i) {
      const int d = group.members[i];
      if (const ConstMatrixView sum = terms.near_side[to_size(level - 1)].sum(i, sums.shared, sums.own);
          sum.columns() > 0)
        assemble_exchange(
            slot, a, d,
            exchange_intermediates(level == 2 ? second_[s].exchange_shares : shares_[s],
                                   plain_intermediates(s, level, a, d, npts), c, a, d, corrected)
                .data(),
            sum, npts);
    }
}

// REXATG: R of the second class against the intermediates of QD. Each product reads the one
// scratch of corrected intermediates, so each is carried at once.
void GridJkBuild::second_class_exchange_gradient(const GridJkSlot& slot, std::size_t s, int a, int d,
                                                 int npts) {
  const Block& parent = block(a, layout_.parent[to_size(a)][to_size(d)]);
  GradientColumns r_columns{}, s_columns{};
  const MatrixView r_sum(r_columns.data(), to_size(npts), to_size(parent.functions()), block_rows),
      S(s_columns.data(), to_size(npts), to_size(parent.functions()), block_rows);
  GXBZ(r_sum);
  bool r_terms = false;
  const std::span<double> corrected = exchange_scratch_;
  const auto weights = [&](const Block& rows, const Block& columns) {
    return pair_weights(slot, false, rows, columns);
  };
  const Shares& fitted = second_.empty() ? shares_[s] : second_[s].fitted_exchange_shares;
  const ConstMatrixView rd = values(r_, a, d, npts);
  for (int c = 0; c < atoms(); ++c)
    for (int e = 0; e < basis_blocks(c); ++e) {
      if (class_level(c, e) != 2) continue;
      const Block& other = block(c, e);
      const double f = gradient_factor(block_set(a, d), block_set(c, e));
      // R of d against the intermediates of QD of block e, and R of e against those of d.
      if (rd.columns() > 0) {
        RDBLFT(r_sum,
               exchange_intermediates(fitted, block_columns(second_[s].o_fitted, c, e, npts), a, c, e,
                                      corrected),
               weights(parent, other), f);
        r_terms = true;
      }
      const ConstMatrixView re = values(r_, c, e, npts);
      if (re.columns() > 0) {
        RDBL0F(S, re, weights(other, parent), f);
        assemble_exchange(
            slot, a, d,
            exchange_intermediates(fitted, block_columns(second_[s].o_fitted, a, d, npts), c, a, d, corrected)
                .data(),
            S, npts);
      }
    }
  if (r_terms) assemble_exchange(slot, a, d, rd.data(), r_sum, npts);
}

void GridJkBuild::QRMATEX(GridTask& task) {
  const int npts = task.npts();
  qr_flags_.assign(to_size(atoms()), {});
  task.has_r.assign(to_size(atoms()), {});
  task.has_q.assign(to_size(atoms()), {});
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < blocks(a); ++b) {
      const bool r = values(r_, a, b, npts).columns() > 0, q = values(q_, a, b, npts).columns() > 0;
      task.has_r[to_size(a)].push_back(r);
      task.has_q[to_size(a)].push_back(q);
      if (b >= basis_blocks(a)) continue;
      AtomQrFlags& f = qr_flags_[to_size(a)];
      f.r = f.r || r;
      f.q[to_size(class_level(a, b) - 1)] |= q;
    }
}

void GridJkBuild::QDRS1(std::span<const GridJkSlot> slots, std::span<const std::span<const double>> orbitals,
                        int npts) {
  if (!orbitals.empty() && orbitals.size() != slots.size())
    fatal(" the grid build has", slots.size(), " densities but", orbitals.size(), " orbitals");
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const GridJkSlot& slot = slots[s];
    density_means(slot, s);
    if (!slot.wants_exchange()) continue;
    const bool orbital = !orbitals.empty() && !orbitals[s].empty();
    if (orbital && orbitals[s].size() < slot.density.rows())
      fatal(" the orbital of density", s + 1, " has", orbitals[s].size(), " coefficients, not",
            slot.density.rows());
    if (orbital)
      orbital_density_products(slot, orbitals[s], npts);
    else
      density_products(slot, s, npts);
  }
}

void GridJkBuild::add_block(const GridBlockRecord& block, std::span<const GridJkSlot> slots) {
  GridTask task = begin_task(block, slots);
  values(task);
  density_products(task);
  potentials(task);
  products(task);
  end_task(task);
}

GridTask GridJkBuild::begin_task(const GridBlockRecord& image, std::span<const GridJkSlot> slots) {
  GridTask task;
  task.image = &image;
  task.points = image.points();
  task.slots = slots;
  memory_.IGENT0();
  potentials_.set_points(image);
  return task;
}

void GridJkBuild::values(GridTask& task) {
  basis_values(task.points);
  QRMATEX(task);
}

// A block without Q here takes no products, as in basis_values; one without R but with Q keeps it.
void GridJkBuild::values(GridTask& task, const GridBlockColumns& r, const GridBlockColumns& q) {
  const int npts = task.npts();
  r_ = r;
  q_ = q;
  for (int a = 0; a < atoms(); ++a) {
    q_present_[to_size(a)].assign(to_size(blocks(a)), false);
    for (int b = 0; b < blocks(a); ++b)
      if (q_.has(a, b))
        q_present_[to_size(a)][to_size(b)] =
            r_.has(a, b) || any_value(std::as_const(q_).get(a, b).block(0, 0, to_size(npts),
                                                                        to_size(block(a, b).functions())));
  }
  block_maxima(r_, npts);
  block_maxima(q_, npts);
  list_q_blocks(npts);
  list_r_blocks();
  QRMATEX(task);
}

void GridJkBuild::density_products(GridTask& task, std::span<const std::span<const double>> orbitals) {
  const int npts = task.npts();
  QDRS1(task.slots, orbitals, npts);
  begin_shares(task.slots, npts);
  if (two_classes()) begin_second_class(task.slots, npts);
  print_fitted_density_sums(task.slots, npts);
  for (const GridJkSlot& slot : task.slots) clear_accumulators(slot, npts);
  list_slot_blocks(task.slots, npts);
}

void GridJkBuild::potentials(GridTask& task) {
  VORNA1(task.slots, task.npts());
}

void GridJkBuild::products(GridTask& task) {
  for (std::size_t s = 0; s < task.slots.size(); ++s) {
    if (task.by_atom)
      by_atom_products(task.slots[s], s, task.npts());
    else
      FINALS(task.slots[s], s, task.npts());
  }
}

void GridJkBuild::end_task(GridTask& task) {
  if (row_file_ != nullptr) row_file_->flush();
  if (block_sum_level_ >= 2) SUMGBYBL(task.npts());
  memory_.KILLSV();
  task.slots = {};
}

ConstMatrixView GridJkBuild::r_values(const GridTask& task, int a, int b) const {
  return values(r_, a, b, task.npts());
}

ConstMatrixView GridJkBuild::q_values(const GridTask& task, int a, int b) const {
  return values(q_, a, b, task.npts());
}

ConstMatrixView GridJkBuild::products_of(const GridTask& task, std::size_t s, int a, int b) const {
  const GridJkSlot& slot = task.slots[s];
  if (!has_products(slot, a, b)) return {};
  return products_block(slot, a, b, task.npts());
}

ConstMatrixView GridJkBuild::intermediates_of(const GridTask& task, std::size_t s, int a, int b) const {
  const GridJkSlot& slot = task.slots[s];
  if (!memory_.has(a + 1 + atoms() * (slot.hamiltonian - 1), b + 1, kind_exchange + slot.kind_offset))
    return {};
  return intermediates_block(slot, a, b, task.npts());
}

std::span<const double> GridJkBuild::potential_of(const GridTask& task, std::size_t s) const {
  return potential_vector(task.slots[s], task.npts()).column(0);
}

// Y_n(g) = c_n phi(g), phi(g) = sum_m c_m R_m(g): the products of D = c c^T through the orbital.
void GridJkBuild::orbital_density_products(const GridJkSlot& slot, std::span<const double> orbital,
                                           int npts) {
  std::array<double, block_rows> values_at{};
  const std::span<double> phi(values_at.data(), to_size(npts));
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b) {
      const ConstMatrixView r = values(r_, a, b, npts);
      if (r.columns() > 0)
        RCBL(phi, r, orbital.subspan(to_size(block(a, b).first_function), to_size(block(a, b).functions())));
    }
  for (int a = 0; a < atoms(); ++a)
    for (int b = 0; b < basis_blocks(a); ++b) {
      const Block& target = block(a, b);
      const MatrixView y = new_products_block(slot, a, b, npts, true);
      for (int f = 0; f < target.functions(); ++f) {
        const double c = orbital[to_size(target.first_function + f)];
        for (std::size_t g = 0; g < to_size(npts); ++g) y(g, to_size(f)) = c * phi[g];
      }
    }
}

// Atom i's side of the pair (i, j): the integrals are those of (max, min), and the intermediates
// fed are those of the blocks of atom i only (both blocks of a one-centre pair).
void GridJkBuild::atom_terms(GridTask& task, const AtomTerms& terms) {
  const int big = std::max(terms.i, terms.j), small = std::min(terms.i, terms.j);
  if (small < 0 || big >= atoms())
    fatal(" atom pair", terms.i + 1, terms.j + 1, " outside the", atoms(), " atoms");
  task.by_atom = true;
  const std::span<const GridJkSlot> slots = task.slots;
  for (const GridJkSlot& slot : slots)
    if (slot.coulomb_gradient != nullptr || slot.exchange_gradient != nullptr)
      fatal(" the atom-by-atom grid build forms J and K, not their gradient");
  const std::size_t first = terms.first_slot;
  if (first >= slots.size()) return;
  const std::size_t last = slots.size() - first <= terms.slot_count ? slots.size() : first + terms.slot_count;
  const bool coulomb = terms.coulomb && terms.j <= terms.i;
  const auto slot_range = slots.subspan(first, last - first);
  const bool exchange = terms.exchange && std::ranges::any_of(slot_range, [](const GridJkSlot& slot) {
                          return slot.exchange.columns() > 0;
                        });
  const bool any_coulomb = coulomb && std::ranges::any_of(slot_range, [](const GridJkSlot& slot) {
                             return slot.coulomb.columns() > 0;
                           });
  if (!exchange && !any_coulomb) return;
  if (task.computed_pair != std::pair{big, small}) {
    potentials_.compute(big, small);
    task.computed_pair = {big, small};
  }
  const int npts = task.npts();
  for (int bi = 0; bi < basis_blocks(big); ++bi)
    for (int bj = 0; bj < (big == small ? bi + 1 : basis_blocks(small)); ++bj) {
      const ConstMatrixView a = potentials_.block_pair(bi, bj);
      const BlockPair pair{big, bi, small, bj, a};
      if (pair.a.columns() == 0) continue;
      const bool feeds_first = terms.i == big, feeds_second = big == small ? !pair.diagonal() : !feeds_first;
      for (std::size_t s = first; s < last; ++s) {
        const GridJkSlot& slot = slots[s];
        if (coulomb && slot.coulomb.columns() > 0) coulomb_pair(slot, s, pair, npts);
        if (!exchange || slot.exchange.columns() == 0) continue;
        exchange_pair(s, pair, feeds_first, feeds_second);
        if (sets_.exchange()) exchange_share(shares_[s], pair, feeds_first, feeds_second);
        if (two_classes()) second_class_exchange(s, pair, feeds_first, feeds_second, npts);
      }
    }
}

void GridJkBuild::atom_exchange_products(GridTask& task, int i) {
  task.by_atom = true;
  for (std::size_t s = 0; s < task.slots.size(); ++s) {
    const GridJkSlot& slot = task.slots[s];
    if (slot.exchange.columns() == 0) continue;
    finish_exchange_shares(shares_[s], i, task.npts());
    negate_intermediates(slot, i, task.npts());
    exchange_products(slot, s, i, task.npts());
  }
}

void GridJkBuild::by_atom_products(const GridJkSlot& slot, std::size_t s, int npts) {
  const MatrixView u = SUMCRP(slot, s, npts);
  if (slot.coulomb.columns() > 0) JFINAL(slot, s, u, npts);
  // Every atom has fed the second-class intermediates by now.
  if (two_classes()) {
    finish_shares(second_[s].potential_shares, npts);
    finish_shares(second_[s].exchange_shares, npts);
    finish_shares(second_[s].fitted_exchange_shares, npts);
    negate_second_class(s, npts);
    second_class_products(slot, s, npts);
  }
}

// R and Q live in their own columns, the other kinds in the block memory; an absent block adds
// nothing.
void GridJkBuild::SUMGBYBL(int npts) const {
  for (int k = 1; k <= block_sum_kinds_; ++k) {
    double kind_total = 0;
    for (int a = 0; a < atoms(); ++a) {
      double atom_total = 0;
      for (int b = 0; b < blocks(a); ++b) {
        const int nf = block(a, b).functions();
        ConstMatrixView x;
        if (k == 1) x = values(r_, a, b, npts);
        if (k == 2) x = values(q_, a, b, npts);
        if (k > 2 && memory_.has(a + 1, b + 1, k)) x = memory_.find(a + 1, b + 1, k, nf, npts);
        if (x.columns() == 0) continue;
        const double sum = SUMBLK(x);
        if (block_sum_level_ >= 4) out().list(" sum gbybl-bl ", k, a + 1, b + 1, sum);
        atom_total += sum;
        kind_total += sum;
      }
      if (block_sum_level_ >= 3) out().list(" sum gbybl-at ", k, a + 1, atom_total);
    }
    out().list(" sum gbybl-tot ", k, kind_total);
  }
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
