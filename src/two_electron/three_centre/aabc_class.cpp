#include "two_electron/three_centre/aabc_class.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "runtime/fatal.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

using Point = std::array<double, 3>;

double distance_squared(const Point& a, const Point& b) {
  double d = 0;
  for (std::size_t x = 0; x < 3; ++x) d += (a[x] - b[x]) * (a[x] - b[x]);
  return d;
}

/// The block of the basis numbering that a one-l block belongs to (OLDBL): the p part of an sp
/// block shares its number with the s part.
int basis_block(const std::vector<PairBlock>& blocks, int block) {
  int r = block;
  for (int i = 0; i < block; ++i)
    if (blocks[static_cast<std::size_t>(i)].sp == SpPart::p) --r;
  return r;
}

/// The ket primitive pairs of a batch, entry by entry (entry fastest, 128 per primitive pair).
/// For exponents alpha on b and beta on c, p = alpha + beta, s = 1/(2p):
struct KetPrimitivePairs {
  int degree = 0;
  std::vector<double> centre;  // (128, d, 3): P = (alpha R_b + beta R_c) / p
  // sqrt 8 pi^(3/2) e^(-alpha beta / p |R_bc|^2) s^(L_bc + delta + 3/2) c_b c_c, delta 1 for
  // derivatives, times the pair's symmetry weight.
  std::vector<double> weight;
  std::vector<double> half_inverse;  // s
  std::vector<double> first_exponent, second_exponent;

  explicit KetPrimitivePairs(int d)
      : degree(d),
        centre(static_cast<std::size_t>(3 * max_batch_quartets * d)),
        weight(static_cast<std::size_t>(max_batch_quartets * d)),
        half_inverse(weight.size()),
        first_exponent(weight.size()),
        second_exponent(weight.size()) {}
  std::size_t at(int entry, int q) const {
    return static_cast<std::size_t>(entry) +
           static_cast<std::size_t>(max_batch_quartets) * static_cast<std::size_t>(q);
  }
  std::size_t at(int entry, int q, int x) const {
    return at(entry, q) + static_cast<std::size_t>(max_batch_quartets * degree) * static_cast<std::size_t>(x);
  }
};

/// A batch of ket pairs of one shell-type class and one degree.
struct KetBatch {
  int type = 0;
  int L = 0;
  int degree = 0;
  std::span<const KetPair> pairs;
};

class AabcDriver {
 public:
  AabcDriver(const AabcClassInput& input, const AabcBuilder& builder, std::span<double> trunk)
      : in_(input), builder_(builder), trunk_(trunk) {
    for (const AtomKindBasis& kind : in_.basis.kinds)
      for (std::size_t position = 0; position < kind.atoms.size(); ++position) {
        if (position_.size() <= static_cast<std::size_t>(kind.atoms[position]))
          position_.resize(static_cast<std::size_t>(kind.atoms[position]) + 1, 0);
        position_[static_cast<std::size_t>(kind.atoms[position])] = static_cast<int>(position);
      }
  }

  void run() {
    for (int lb = 0; lb <= 4; ++lb)
      for (int lc = 0; lc <= lb; ++lc) run_class(lb, lc);
  }

 private:
  const AtomKindBasis& kind_of(int atom) const {
    return in_.basis.kinds[static_cast<std::size_t>(in_.basis.atom_kind[static_cast<std::size_t>(atom)])];
  }
  const PairBlock& block(int atom, int b) const { return kind_of(atom).blocks[static_cast<std::size_t>(b)]; }
  int first_function(int atom, int b) const {
    return kind_of(atom).atom_block_first_function[static_cast<std::size_t>(
        position_[static_cast<std::size_t>(atom)])][static_cast<std::size_t>(b)];
  }
  int atom_count() const { return static_cast<int>(in_.coordinates.size()); }

  /// The primitive pairs of blocks jb of b and jc of c whose cut-off exceeds |R_bc|^2.
  template <typename Visit>
  void significant_pairs(int b, int jb, int c, int jc, Visit&& visit) const {
    const PairBlock& pb = block(b, jb);
    const PairBlock& pc = block(c, jc);
    const int kb = in_.basis.atom_kind[static_cast<std::size_t>(b)];
    const int kc = in_.basis.atom_kind[static_cast<std::size_t>(c)];
    const double r2 = distance_squared(in_.coordinates[static_cast<std::size_t>(b)],
                                       in_.coordinates[static_cast<std::size_t>(c)]);
    for (int ip = 0; ip < pb.primitives(); ++ip)
      for (int jp = 0; jp < pc.primitives(); ++jp)
        if (in_.cutoffs(kb, pb.first_primitive + ip, kc, pc.first_primitive + jp) > r2) visit(ip, jp);
  }

  /// Pair selection of one ket class and its batches by degree.
  void run_class(int lb, int lc) {
    std::vector<std::vector<KetPair>> areas(max_ket_degree + 1);
    const int type = pair_type_of(lb, lc);
    const KetBatch shape{type, lb + lc, 0, {}};
    int largest = 0;
    for (int b = 0; b < atom_count(); ++b) {
      const std::vector<PairBlock>& blocks_b = kind_of(b).blocks;
      const int c_last = lb == lc ? std::min(b, in_.strip_last_atom) : in_.strip_last_atom;
      for (int c = in_.strip_first_atom; c <= c_last; ++c) {
        if (c == b) continue;
        if (in_.symmetry.active && !in_.symmetry.represents(std::max(b, c), std::min(b, c))) continue;
        const std::vector<PairBlock>& blocks_c = kind_of(c).blocks;
        for (int jb = 0; jb < static_cast<int>(blocks_b.size()); ++jb) {
          if (blocks_b[static_cast<std::size_t>(jb)].l != lb) continue;
          for (int jc = 0; jc < static_cast<int>(blocks_c.size()); ++jc) {
            if (blocks_c[static_cast<std::size_t>(jc)].l != lc) continue;
            const double s = in_.screening.value(b, basis_block(blocks_b, jb), c, basis_block(blocks_c, jc));
            const bool accepted =
                in_.levels.jcor == 2 || in_.near(b + 1, c + 1) == 1 || s >= in_.screening.first_threshold;
            if (!accepted) continue;
            int degree = 0;
            significant_pairs(b, jb, c, jc, [&](int, int) { ++degree; });
            if (degree > max_ket_degree) fatal("Hey !  Ncon > npcn!", degree, max_ket_degree);
            if (degree == 0) continue;
            largest = std::max(largest, degree);
            std::vector<KetPair>& area = areas[static_cast<std::size_t>(degree)];
            area.push_back({b, c, jb, jc, in_.screening.size_class(s)});
            if (area.size() == static_cast<std::size_t>(max_batch_quartets)) {
              PROCBC({shape.type, shape.L, degree, area});
              area.clear();
            }
          }
        }
      }
    }
    for (int d = 1; d <= largest; ++d)
      if (!areas[static_cast<std::size_t>(d)].empty())
        PROCBC({shape.type, shape.L, d, areas[static_cast<std::size_t>(d)]});
  }

  KetPrimitivePairs ket_primitives(const KetBatch& batch) const {
    KetPrimitivePairs out(batch.degree);
    const int delta = in_.mode == AteiMode::derivative ? 1 : 0;
    const double constant = std::sqrt(8.0) * std::pow(std::numbers::pi, 1.5);
    for (int e = 0; e < static_cast<int>(batch.pairs.size()); ++e) {
      const KetPair& k = batch.pairs[static_cast<std::size_t>(e)];
      const PairBlock& pb = block(k.b, k.block_b);
      const PairBlock& pc = block(k.c, k.block_c);
      const Point& rb = in_.coordinates[static_cast<std::size_t>(k.b)];
      const Point& rc = in_.coordinates[static_cast<std::size_t>(k.c)];
      const double r2 = distance_squared(rb, rc);
      const double symmetry =
          in_.symmetry.active ? in_.symmetry.weight(std::max(k.b, k.c), std::min(k.b, k.c)) : 1.0;
      int q = 0;
      significant_pairs(k.b, k.block_b, k.c, k.block_c, [&](int ip, int jp) {
        const double alpha = pb.exponents[static_cast<std::size_t>(ip)];
        const double beta = pc.exponents[static_cast<std::size_t>(jp)];
        const double s = 0.5 / (alpha + beta);
        for (int x = 0; x < 3; ++x)
          out.centre[out.at(e, q, x)] =
              (alpha * rb[static_cast<std::size_t>(x)] + beta * rc[static_cast<std::size_t>(x)]) * 2 * s;
        out.weight[out.at(e, q)] =
            symmetry * constant * std::exp(-2 * alpha * beta * s * r2) * std::pow(s, batch.L + delta + 1.5) *
            pb.coefficients[static_cast<std::size_t>(ip)] * pc.coefficients[static_cast<std::size_t>(jp)];
        out.half_inverse[out.at(e, q)] = s;
        out.first_exponent[out.at(e, q)] = alpha;
        out.second_exponent[out.at(e, q)] = beta;
        ++q;
      });
      if (q != batch.degree) fatal("procbc: contraction degree mismatch.", q, batch.degree);
    }
    return out;
  }

  /// One batch (PROCBC): its ket primitive pairs, then every bra atom of every kind; the items
  /// collected in cells by mode, each cell handed on when full and at the end of the kind.
  void PROCBC(const KetBatch& batch) {
    const KetPrimitivePairs prims = ket_primitives(batch);
    // A cell's data take at most a third of the trunk.
    const std::size_t per_item = static_cast<std::size_t>(8 * batch.degree + 6);
    const auto limit = static_cast<std::size_t>(
        std::max<std::size_t>(1, std::min<std::size_t>(max_batch_quartets, trunk_.size() / 3 / per_item)));
    for (int kind = 0; kind < static_cast<int>(in_.basis.kinds.size()); ++kind) {
      std::array<std::vector<Item>, 6> cells;
      for (int a : in_.basis.kinds[static_cast<std::size_t>(kind)].atoms) {
        for (int e = 0; e < static_cast<int>(batch.pairs.size()); ++e) {
          const int mode = aabc_mode(in_.levels, in_.near, batch.pairs[static_cast<std::size_t>(e)], a);
          if (mode == 0) continue;
          std::vector<Item>& cell = cells[static_cast<std::size_t>(mode)];
          cell.push_back({e, a});
          if (cell.size() == limit) {
            PROCABC(batch, prims, cell, mode, kind);
            cell.clear();
          }
        }
      }
      for (int mode = 1; mode <= 5; ++mode)
        if (!cells[static_cast<std::size_t>(mode)].empty())
          PROCABC(batch, prims, cells[static_cast<std::size_t>(mode)], mode, kind);
    }
  }

  struct Item {
    int entry = 0;  // position in the batch
    int atom = 0;   // the bra atom a
  };

  /// The item arrays of a cell, every ket primitive pair near (GENDAT).
  struct CellArrays {
    std::vector<std::int32_t> bra_atom, ket_first;
    std::vector<double> ket_vector, offsets, distances, weights, half_inverses, factors;
    AabcItems view() const {
      return {static_cast<int>(bra_atom.size()),
              bra_atom,
              ket_first,
              ket_vector,
              {},
              offsets,
              distances,
              weights,
              half_inverses,
              factors,
              {},
              {}};
    }
  };

  CellArrays GENDAT(const KetBatch& batch, const KetPrimitivePairs& prims, std::span<const Item> cell) const {
    const std::size_t M = cell.size();
    const auto d = static_cast<std::size_t>(batch.degree);
    CellArrays out;
    out.bra_atom.resize(M), out.ket_first.resize(2 * M), out.ket_vector.resize(3 * M);
    out.offsets.resize(3 * M * d), out.distances.resize(M * d), out.weights.resize(M * d);
    out.half_inverses.resize(M * d), out.factors.resize(2 * M * d);
    for (std::size_t m = 0; m < M; ++m) {
      const KetPair& k = batch.pairs[static_cast<std::size_t>(cell[m].entry)];
      const int e = cell[m].entry;
      const Point& ra = in_.coordinates[static_cast<std::size_t>(cell[m].atom)];
      out.bra_atom[m] = position_[static_cast<std::size_t>(cell[m].atom)];
      out.ket_first[m] = first_function(k.b, k.block_b);
      out.ket_first[m + M] = first_function(k.c, k.block_c);
      for (std::size_t x = 0; x < 3; ++x)
        out.ket_vector[m + M * x] = in_.coordinates[static_cast<std::size_t>(k.c)][x] -
                                    in_.coordinates[static_cast<std::size_t>(k.b)][x];
      for (std::size_t q = 0; q < d; ++q) {
        const int iq = static_cast<int>(q);
        double r2 = 0;
        for (std::size_t x = 0; x < 3; ++x) {
          const double offset = prims.centre[prims.at(e, iq, static_cast<int>(x))] - ra[x];
          out.offsets[m + M * (q + d * x)] = offset;
          r2 += offset * offset;
        }
        out.distances[m + M * q] = r2;
        out.weights[m + M * q] = prims.weight[prims.at(e, iq)];
        out.half_inverses[m + M * q] = prims.half_inverse[prims.at(e, iq)];
        out.factors[m + M * q] = prims.first_exponent[prims.at(e, iq)];
        out.factors[m + M * (q + d)] = prims.second_exponent[prims.at(e, iq)];
      }
    }
    return out;
  }

  /// One cell (PROCABC): its item arrays, then every block pair of the kind through the builder.
  /// Coulomb corrections of size class 1 (modes 2 and 3) take bra pairs up to ss on hydrogen and
  /// up to pp elsewhere; beyond that mode 3 keeps the exchange part and mode 2 nothing.
  void PROCABC(const KetBatch& batch, const KetPrimitivePairs& prims, std::span<const Item> cell, int mode,
               int kind) {
    const int type_limit =
        (mode == 2 || mode == 3)
            ? (in_.element_numbers[static_cast<std::size_t>(cell.front().atom)] == 1 ? 0 : 2)
            : std::numeric_limits<int>::max();
    const CellArrays arrays = GENDAT(batch, prims, cell);
    const AabcItems items = arrays.view();
    const KindPairs& pairs = in_.lists.kinds[static_cast<std::size_t>(kind)];
    for (int p = 0; p < static_cast<int>(pairs.pairs.size()); ++p) {
      const BlockPair& pair = pairs.pairs[static_cast<std::size_t>(p)];
      int part = aabc_part(mode);
      if (pair.type > type_limit) {
        if (mode != 3) continue;
        part = 1;
      }
      AabcGroup group;
      group.items = items.count;
      group.first_item = 0;
      group.ket_prims = batch.degree;
      group.far_ket_prims = 0;
      group.bra_prims = pair.degree;
      group.far_bra_prims = 0;
      group.block_pair = p;
      group.kind = kind;
      group.bra_type = pair.type;
      group.ket_type = batch.type;
      group.code = part;
      builder_(group, items, {pairs, pair}, trunk_);
    }
  }

  const AabcClassInput& in_;
  const AabcBuilder& builder_;
  std::span<double> trunk_;
  std::vector<int> position_;  // per atom: its position among its kind's atoms
};

}  // namespace

double KetPairScreening::value(int b, int block_b, int c, int block_c) const {
  if (!estimate) return std::numeric_limits<double>::infinity();
  return estimate(b, block_b, c, block_c);
}

int KetPairScreening::size_class(double s) const {
  if (s >= second_threshold) return 2;
  if (s >= first_threshold) return 1;
  return 0;
}

int aabc_mode(const JkLevels& levels, const NearPairFlags& near, const KetPair& pair, int a) {
  const int coulomb = levels.jcor >= 4 ? 2 * pair.size_class : 0;
  const int exchange = levels.kcor >= 2 && (a == pair.b || a == pair.c) ? near(pair.b + 1, pair.c + 1) : 0;
  return coulomb + exchange;
}

int aabc_part(int mode) {
  static constexpr std::array<int, 6> parts{0, 1, 2, 3, 2, 3};
  return parts.at(static_cast<std::size_t>(mode));
}

void AABC(const AabcClassInput& input, const AabcBuilder& builder, std::span<double> trunk) {
  AabcDriver(input, builder, trunk).run();
}

}  // namespace torvex
