/*
 * Sorts the work for integrals between a bra pair on one atom a and a ket pair on two different
 * atoms b and c into uniform groups, and hands each group to a builder that computes it. Ket pairs
 * are screened and gathered by shell class and contraction degree; each such batch is then crossed
 * with the bra atoms of one kind after another. The resulting items are split by correction mode
 * and by how many of their ket primitive pairs are far enough for the classical form. Within a
 * cell, sorting by distance lets runs of items share the same number of classical bra primitive
 * pairs. The far tests made while counting, while filling the arrays and in the radius lists must
 * agree, or the run stops or items land in the wrong group.
 */
#include "two_electron/three_centre/aabc_class.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "runtime/fatal.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"
#include "two_electron/tables/boys_cutoffs.hpp"
#include "two_electron/tables/corrected_quartets.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/three_centre/classical_values.hpp"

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
  // Only p parts standing before the block are subtracted, so the two parts of an sp block share a
  // number when the p part comes first. Blocks s, p part, s part, d give 0, 1, 1, 2.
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

  // The later arrays take their size from weight, so weight must stay declared before them:
  // members are initialised in declaration order.
  explicit KetPrimitivePairs(int d)
      : degree(d),
        centre(static_cast<std::size_t>(3 * max_batch_quartets * d)),
        weight(static_cast<std::size_t>(max_batch_quartets * d)),
        half_inverse(weight.size()),
        first_exponent(weight.size()),
        second_exponent(weight.size()) {}
  // The stride is the batch capacity and not the number of pairs present, so a part-filled batch
  // uses the same addresses. Entry 3 of primitive pair 1 is at 3 + 128 = 131, and with degree 2
  // its y component of the centre is at 131 + 256 = 387.
  std::size_t at(int entry, int q) const {
    return static_cast<std::size_t>(entry) +
           static_cast<std::size_t>(max_batch_quartets) * static_cast<std::size_t>(q);
  }
  std::size_t at(int entry, int q, int x) const {
    return at(entry, q) + static_cast<std::size_t>(max_batch_quartets * degree) * static_cast<std::size_t>(x);
  }
  double distance_squared(int entry, int q, const std::array<double, 3>& a) const {
    double r2 = 0;
    for (int x = 0; x < 3; ++x) {
      const double offset = centre[at(entry, q, x)] - a[static_cast<std::size_t>(x)];
      r2 += offset * offset;
    }
    return r2;
  }
};

/// A batch of ket pairs of one shell-type class and one degree.
struct KetBatch {
  // The pairs are a view of an area owned by run_class, which clears that area only after PROCBC
  // has returned.
  int type = 0;
  int L = 0;
  int degree = 0;
  std::span<const KetPair> pairs;
};

class AabcDriver {
 public:
  AabcDriver(const AabcClassInput& input, const AabcBuilder& builder, std::span<double> trunk)
      : in_(input), builder_(builder), trunk_(trunk) {
    // Positions are stored by atom number, and the table grows to the highest atom met. Both
    // first_function and the bra atom numbers given to the builder depend on it, so it must be
    // filled before run.
    for (const AtomKindBasis& kind : in_.basis.kinds)
      for (std::size_t position = 0; position < kind.atoms.size(); ++position) {
        if (position_.size() <= static_cast<std::size_t>(kind.atoms[position]))
          position_.resize(static_cast<std::size_t>(kind.atoms[position]) + 1, 0);
        position_[static_cast<std::size_t>(kind.atoms[position])] = static_cast<int>(position);
      }
  }

  // Taking lc no higher than lb leaves 15 ket classes. The atom order in run_class makes up for
  // the classes left out.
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
    // The order of visits, ip outside and jp inside, fixes the number q of a primitive pair.
    // run_class counts with this function and ket_primitives fills with it, so a change to the
    // test or the order applies to both.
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
    // Areas are indexed by degree, so a batch has one contraction length throughout; index 0 stays
    // empty.
    std::vector<std::vector<KetPair>> areas(max_ket_degree + 1);
    const int type = pair_type_of(lb, lc);
    const KetBatch shape{type, lb + lc, 0, {}};
    int largest = 0;
    for (int b = 0; b < atom_count(); ++b) {
      const std::vector<PairBlock>& blocks_b = kind_of(b).blocks;
      // With equal l the pairs (b, c) and (c, b) are the same work, so c stops at b. With
      // different l they are distinct, since the higher l sits on b, and both orders are visited.
      // The strip limits c alone.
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
            // A near pair is kept even when its estimate is below the first threshold. It then has
            // size class 0, so aabc_mode gives it no coulomb part and only the exchange part can
            // remain.
            const bool accepted = CorrectedQuartets(in_.levels).every_ket_pair_kept() ||
                                  in_.near(b + 1, c + 1) == 1 || s >= in_.screening.first_threshold;
            if (!accepted) continue;
            if (in_.screen != nullptr &&
                !in_.screen->keeps_ket_pair(in_.screen->shell_of(first_function(b, jb)),
                                            in_.screen->shell_of(first_function(c, jc)))) {
              if (in_.screen->counts != nullptr) ++in_.screen->counts->ket_pairs_skipped;
              continue;
            }
            int degree = 0;
            significant_pairs(b, jb, c, jc, [&](int, int) { ++degree; });
            if (degree > max_ket_degree) fatal("Hey !  Ncon > npcn!", degree, max_ket_degree);
            // No primitive pair passed its cut-off, so the block pair adds nothing and would have
            // no column in the arrays.
            if (degree == 0) continue;
            largest = std::max(largest, degree);
            std::vector<KetPair>& area = areas[static_cast<std::size_t>(degree)];
            area.push_back({b, c, jb, jc, in_.screening.size_class(s)});
            // A full area is processed at once and reused, which keeps a batch within the fixed
            // stride of KetPrimitivePairs.
            if (area.size() == static_cast<std::size_t>(max_batch_quartets)) {
              PROCBC({shape.type, shape.L, degree, area});
              area.clear();
            }
          }
        }
      }
    }
    // Remainders are handed on degree by degree. An area that was just emptied by a full batch is
    // skipped, because PROCABC and the batch code expect work to do.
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
        // Here 2s is 1/p. For alpha = 1 and beta = 3, s = 0.125, the centre is 0.25 R_b + 0.75
        // R_c, and the exponent is -2 * 3 * 0.125 = -0.75 times |R_bc|^2, which equals -alpha beta
        // / p.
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
      // The degree was counted in run_class. A different count here would leave unset columns or
      // write past the columns of this batch, so the run ends.
      if (q != batch.degree) fatal("procbc: contraction degree mismatch.", q, batch.degree);
    }
    return out;
  }

  /// The highest total l of the class with any bra pair, and a ket primitive pair's squared
  /// classical radius from it.
  static int highest_L(const KetBatch& batch) { return batch.L + 8; }
  // Derivative runs take everything exactly: the far counts stay 0 and no radius lists are made.
  bool far_form_on() const { return in_.far_form.enabled && in_.mode == AteiMode::energy; }

  /// One batch (PROCBC): its ket primitive pairs, then every bra atom of every kind; the items
  /// collected in cells by mode and far count, each cell handed on when full and at the end of the
  /// kind.
  void PROCBC(const KetBatch& batch) {
    const KetPrimitivePairs prims = ket_primitives(batch);
    const int d = batch.degree;
    const int Lmax = highest_L(batch);
    // A cell's data take at most a third of the trunk: 8d + 6 words an item, and per far ket
    // primitive pair its multipole values and R-integrals.
    std::vector<std::size_t> limit(static_cast<std::size_t>(d) + 1);
    // The 6 words are the bra atom, two first functions and the ket vector; the 8 per primitive
    // pair are three offsets, distance, weight, half inverse and two exponents. With d = 2, k = 0
    // and a trunk of 6000 words, an item takes 22 words and the limit is 2000 / 22 = 90. The lower
    // bound of 1 lets a cell accept an item even when the trunk is small.
    for (int k = 0; k <= d; ++k) {
      const int words_per_item = 8 * d + 6 + k * (hermite_cumulative_count(Lmax + 1) + Lmax);
      const auto per_item = static_cast<std::size_t>(words_per_item);
      limit[static_cast<std::size_t>(k)] =
          std::max<std::size_t>(1, std::min<std::size_t>(max_batch_quartets, trunk_.size() / 3 / per_item));
    }
    // With s = 1/(2p) on either side, the Boys argument of a bra and a ket primitive pair is R^2 /
    // (2 (s_bra + s_ket)). If R^2 exceeds both 4 T s_bra and 4 T s_ket, the argument exceeds T, so
    // the two sides can be tested apart. For T = 30, s_bra = 0.1 and s_ket = 0.3 the radii are 12
    // and 36; R^2 = 40 passes both and gives 40 / 0.8 = 50.
    const double radius = far_form_on() ? 4 * in_.far_form.T(Lmax) : 0;
    const std::vector<AaRadiusList> radii =
        far_form_on() ? RPOINT(in_.lists, batch.L, in_.far_form) : std::vector<AaRadiusList>{};
    for (int kind = 0; kind < static_cast<int>(in_.basis.kinds.size()); ++kind) {
      // Cells are made afresh for each kind because PROCABC pairs a whole cell with the block
      // pairs of one kind. Six modes by d + 1 far counts are addressed directly; the mode 0 cells
      // stay empty.
      std::vector<std::vector<Item>> cells(6 * (static_cast<std::size_t>(d) + 1));
      const auto cell_of = [&](int mode, int k) -> std::vector<Item>& {
        return cells[static_cast<std::size_t>(mode) + 6 * static_cast<std::size_t>(k)];
      };
      int largest_far = 0;
      for (int a : in_.basis.kinds[static_cast<std::size_t>(kind)].atoms) {
        const Point& ra = in_.coordinates[static_cast<std::size_t>(a)];
        for (int e = 0; e < static_cast<int>(batch.pairs.size()); ++e) {
          const int mode = aabc_mode(in_.levels, in_.near, batch.pairs[static_cast<std::size_t>(e)], a);
          if (mode == 0) continue;
          Item item{e, a};
          if (far_form_on())
            for (int q = 0; q < d; ++q) {
              const double r2 = prims.distance_squared(e, q, ra);
              // A distance equal to the radius is still near. cell_arrays repeats this comparison
              // with the same Lmax and must reach the same count.
              if (r2 <= radius * prims.half_inverse[prims.at(e, q)]) continue;
              ++item.far;
              item.nearest_far = std::min(item.nearest_far, r2);
            }
          largest_far = std::max(largest_far, item.far);
          std::vector<Item>& cell = cell_of(mode, item.far);
          cell.push_back(item);
          // The limit depends on the far count, since far primitive pairs need extra words. It is
          // tested after every push, so the size cannot step over it.
          if (cell.size() == limit[static_cast<std::size_t>(item.far)]) {
            PROCABC(batch, prims, cell, mode, kind, radii);
            cell.clear();
          }
        }
      }
      // What is left goes out before the cells of this kind are dropped. Far counts above
      // largest_far did not occur.
      for (int mode = 1; mode <= 5; ++mode)
        for (int k = 0; k <= largest_far; ++k)
          if (!cell_of(mode, k).empty()) PROCABC(batch, prims, cell_of(mode, k), mode, kind, radii);
    }
  }

  struct Item {
    // The order of the first two fields matters: PROCBC creates items as {entry, atom} and leaves
    // the rest at their defaults. The large starting distance lets the first far pair replace it.
    int entry = 0;              // position in the batch
    int atom = 0;               // the bra atom a
    double nearest_far = 1e30;  // the smallest |P - a|^2 of its far ket primitive pairs
    int far = 0;                // its far ket primitive pairs
  };

  /// The item arrays of a cell: over ket primitive pairs, the k far ones first.
  struct CellArrays {
    // In these arrays the item index runs fastest. PROCABC keeps this object alive while the
    // builder works on the view taken from it.
    std::vector<std::int32_t> bra_atom, ket_first;
    std::vector<double> ket_vector, far_offsets, near_offsets, distances, weights, half_inverses, factors,
        far_auxiliary, far_r;
    AabcItems view() const {
      return {static_cast<int>(bra_atom.size()),
              bra_atom,
              ket_first,
              ket_vector,
              far_offsets,
              near_offsets,
              distances,
              weights,
              half_inverses,
              factors,
              far_auxiliary,
              far_r};
    }
  };

  /// The arrays of a cell whose items have k far ket primitive pairs each, in the cell's order
  /// (GENDAT for k = 0, GENCLDAT otherwise): a ket primitive pair beyond its classical radius
  /// from the item's bra atom takes the next far column, the others the next near column; the far
  /// ones get their multipole [0]^(m) (CLC0MCL3) and R-integrals (CALCR) to the class's highest l.
  CellArrays cell_arrays(const KetBatch& batch, const KetPrimitivePairs& prims, std::span<const Item> cell,
                         int k) const {
    const std::size_t M = cell.size();
    const auto d = static_cast<std::size_t>(batch.degree);
    const auto far = static_cast<std::size_t>(k), near = d - far;
    if (far * M > static_cast<std::size_t>(max_batch_quartets) * static_cast<std::size_t>(max_ket_degree))
      fatal("gencldat: Ugh.  kcl*nb > nbcfmxx*npcn. Bad.");
    const int Lmax = highest_L(batch);
    // This must be the radius PROCBC counted with; another Lmax or factor would change the far
    // counts and end the run below.
    const double radius = k > 0 ? 4 * in_.far_form.T(Lmax) : 0;
    CellArrays out;
    out.bra_atom.resize(M), out.ket_first.resize(2 * M), out.ket_vector.resize(3 * M);
    out.far_offsets.resize(3 * M * far), out.near_offsets.resize(3 * M * near);
    out.distances.resize(M * d), out.weights.resize(M * d);
    out.half_inverses.resize(M * d), out.factors.resize(2 * M * d);
    for (std::size_t m = 0; m < M; ++m) {
      const KetPair& pair = batch.pairs[static_cast<std::size_t>(cell[m].entry)];
      const int e = cell[m].entry;
      const Point& ra = in_.coordinates[static_cast<std::size_t>(cell[m].atom)];
      // The bra atom is stored as its position within its kind, not as its number in the molecule.
      out.bra_atom[m] = position_[static_cast<std::size_t>(cell[m].atom)];
      out.ket_first[m] = first_function(pair.b, pair.block_b);
      out.ket_first[m + M] = first_function(pair.c, pair.block_c);
      for (std::size_t x = 0; x < 3; ++x)
        out.ket_vector[m + M * x] = in_.coordinates[static_cast<std::size_t>(pair.c)][x] -
                                    in_.coordinates[static_cast<std::size_t>(pair.b)][x];
      std::size_t next_far = 0, next_near = 0;
      for (std::size_t q = 0; q < d; ++q) {
        const int iq = static_cast<int>(q);
        const double r2 = prims.distance_squared(e, iq, ra);
        const bool is_far = k > 0 && r2 > radius * prims.half_inverse[prims.at(e, iq)];
        // Far pairs fill columns 0 to k - 1 and near ones k to d - 1. With d = 3, k = 1 and the
        // order near, far, near, the columns are 1, 0, 2. The near offsets have an array of their
        // own and so subtract k again.
        const std::size_t column = is_far ? next_far++ : far + next_near++;
        // Tested before anything is written, because a far count different from k would put an
        // offset outside its array.
        if ((is_far && column >= far) || (!is_far && column >= d))
          fatal("BUG! Scuse me but ikcl should always be", " kcl here:", cell[m].far, k);
        for (std::size_t x = 0; x < 3; ++x) {
          const double offset = prims.centre[prims.at(e, iq, static_cast<int>(x))] - ra[x];
          if (is_far)
            out.far_offsets[m + M * (column + far * x)] = offset;
          else
            out.near_offsets[m + M * (column - far + near * x)] = offset;
        }
        out.distances[m + M * column] = r2;
        out.weights[m + M * column] = prims.weight[prims.at(e, iq)];
        out.half_inverses[m + M * column] = prims.half_inverse[prims.at(e, iq)];
        out.factors[m + M * column] = prims.first_exponent[prims.at(e, iq)];
        // Exponents of the second ket function follow d columns after those of the first.
        out.factors[m + M * (column + d)] = prims.second_exponent[prims.at(e, iq)];
      }
      if (next_far != far) fatal("BUG! Scuse me but ikcl should always be", " kcl here:", next_far, k);
    }
    if (far > 0) {
      // Since the far columns come first, the leading M * k elements of weights and distances are
      // exactly the far ones and can be passed on without copying. The multipole values must be
      // made before the R-integrals, which take them as input.
      const std::size_t rows = M * far;
      const auto U = static_cast<std::size_t>(hermite_cumulative_count(Lmax + 1) - 1);
      out.far_auxiliary.resize(rows * static_cast<std::size_t>(Lmax + 1));
      out.far_r.resize(rows * U);
      CLC0MCL3(std::span(out.weights).first(rows), std::span(out.distances).first(rows),
               MatrixView(out.far_auxiliary.data(), rows, static_cast<std::size_t>(Lmax + 1)), Lmax);
      CALCR(Lmax, ConstMatrixView(out.far_offsets.data(), rows, 3),
            ConstMatrixView(out.far_auxiliary.data(), rows, static_cast<std::size_t>(Lmax + 1)),
            MatrixView(out.far_r.data(), rows, U));
    }
    return out;
  }

  /// One cell (PROCABC): its items (sorted by their nearest far ket primitive pair when they have
  /// far ones), their arrays, then every block pair of the kind through the builder: for each run
  /// of items the most compact bra primitive pairs that may be taken classically with it, the
  /// leading items exactly. Coulomb corrections of size class 1 (modes 2 and 3) take bra pairs up
  /// to ss on hydrogen and up to pp elsewhere; beyond that mode 3 keeps the exchange part and mode
  /// 2 nothing.
  void PROCABC(const KetBatch& batch, const KetPrimitivePairs& prims, std::span<const Item> unsorted,
               int mode, int kind, std::span<const AaRadiusList> radii) {
    // Items of a cell share one kind, so the first atom decides for the whole cell.
    const int type_limit =
        (mode == 2 || mode == 3)
            ? (in_.element_numbers[static_cast<std::size_t>(unsorted.front().atom)] == 1 ? 0 : 2)
            : std::numeric_limits<int>::max();
    const int k = unsorted.front().far;
    std::vector<Item> cell(unsorted.begin(), unsorted.end());
    // exact_entry_counts needs ascending distances, and the groups are ranges of consecutive
    // items. The sort must therefore come before both the counts and the arrays.
    if (k > 0)
      std::stable_sort(cell.begin(), cell.end(),
                       [](const Item& x, const Item& y) { return x.nearest_far < y.nearest_far; });
    const int n = static_cast<int>(cell.size());
    const KindPairs& pairs = in_.lists.kinds[static_cast<std::size_t>(kind)];
    std::vector<std::vector<int>> exact;
    if (k > 0) {
      std::vector<double> far_distances(cell.size());
      for (std::size_t m = 0; m < cell.size(); ++m) far_distances[m] = cell[m].nearest_far;
      exact = exact_entry_counts(radii[static_cast<std::size_t>(kind)], pairs, far_distances);
    } else {
      // Without far ket pairs the counts all equal n, so T[0] = n and each block pair gives one
      // exact group with the whole cell.
      for (const BlockPair& pair : pairs.pairs)
        exact.push_back(std::vector<int>(static_cast<std::size_t>(pair.degree) + 1, n));
    }
    const CellArrays arrays = cell_arrays(batch, prims, cell, k);
    const AabcItems items = arrays.view();
    const auto build = [&](int p, int part, int first, int count, int classical) {
      const BlockPair& pair = pairs.pairs[static_cast<std::size_t>(p)];
      AabcGroup group;
      group.items = count;
      group.first_item = first;
      group.ket_prims = batch.degree;
      group.far_ket_prims = k;
      group.bra_prims = pair.degree;
      group.far_bra_prims = classical;
      group.block_pair = p;
      group.kind = kind;
      group.bra_type = pair.type;
      group.ket_type = batch.type;
      group.code = part;
      builder_(group, items, {pairs, pair}, trunk_);
    };
    for (int p = 0; p < static_cast<int>(pairs.pairs.size()); ++p) {
      const BlockPair& pair = pairs.pairs[static_cast<std::size_t>(p)];
      int part = aabc_part(mode);
      // Past the limit mode 3 falls back to part 1, the part aabc_part gives to the exchange-only
      // mode 1.
      if (pair.type > type_limit) {
        if (mode != 3) continue;
        part = 1;
      }
      const std::vector<int>& T = exact[static_cast<std::size_t>(p)];
      // Items from T[o - 1] up to T[o] take the first o bra primitive pairs classically. For
      // degree 2 and T = {10, 50, 100}, items 10 to 49 have one classical pair, items 50 to 99
      // have two, and the first 10 go to the exact call below. The last count stays n, so the
      // ranges reach the end of the cell.
      for (int o = 1; k > 0 && o <= pair.degree; ++o) {
        const int first = T[static_cast<std::size_t>(o - 1)];
        const int count = T[static_cast<std::size_t>(o)] - first;
        if (count > 0) build(p, part, first, count, o);
      }
      if (T[0] > 0) build(p, part, 0, T[0], 0);
    }
  }

  // Input and builder are held by reference and must outlive the driver.
  const AabcClassInput& in_;
  const AabcBuilder& builder_;
  std::span<double> trunk_;
  std::vector<int> position_;  // per atom: its position among its kind's atoms
};

}  // namespace

// Without an estimate the value is infinite, so a pair passes finite thresholds and gets size
// class 2.
double KetPairScreening::value(int b, int block_b, int c, int block_c) const {
  if (!estimate) return std::numeric_limits<double>::infinity();
  return estimate(b, block_b, c, block_c);
}

// The larger class is tested first, which presumes a second threshold no lower than the first.
// With thresholds 1e-6 and 1e-3, s = 1e-4 gives class 1.
int KetPairScreening::size_class(double s) const {
  if (s >= second_threshold) return 2;
  if (s >= first_threshold) return 1;
  return 0;
}

int OLDBL(const std::vector<PairBlock>& blocks, int block) {
  return basis_block(blocks, block);
}

// The mode packs two choices into 0 to 5: twice the size class for coulomb, plus 1 for exchange.
// Exchange needs a to be one of the ket atoms and the ket pair to be near. Size class 2 with a = b
// and a near pair gives 4 + 1 = 5; with a elsewhere it gives 4. The near flag must be 0 or 1, or
// it would spill into the coulomb part.
int aabc_mode(const JkLevels& levels, const NearPairFlags& near, const KetPair& pair, int a) {
  const CorrectedQuartets quartets(levels);
  const int coulomb = quartets.three_centre_coulomb() ? 2 * pair.size_class : 0;
  const int exchange =
      quartets.three_centre_exchange() && (a == pair.b || a == pair.c) ? near(pair.b + 1, pair.c + 1) : 0;
  return coulomb + exchange;
}

// Modes 4 and 5 map to the same parts as 2 and 3; they differ only in the block pair limit that
// PROCABC applies. A mode outside 0 to 5 throws.
int aabc_part(int mode) {
  static constexpr std::array<int, 6> parts{0, 1, 2, 3, 2, 3};
  return parts.at(static_cast<std::size_t>(mode));
}

AabcFarForm aabc_far_form(double accuracy) {
  const BoysCutoffs table = boys_cutoffs(accuracy);
  AabcFarForm far;
  far.enabled = true;
  for (int m = 0; m < BoysCutoffs::orders; ++m) far.cutoffs[static_cast<std::size_t>(m)] = table[m];
  // One cut-off beyond the table is computed from the last tabulated one, so the cutoffs array
  // needs room for orders + 1 values.
  far.cutoffs[BoysCutoffs::orders] = CALCTCUT(accuracy, BoysCutoffs::orders, table[BoysCutoffs::orders - 1]);
  return far;
}

// An index is sorted so that radius, pair and offset stay matched. Radii 5, 2, 9 give the order 1,
// 0, 2, and equal radii keep their input order.
AaRadiusList sorted_radius_list(std::span<const double> radius, std::span<const int> index,
                                std::span<const int> offset) {
  if (radius.size() > static_cast<std::size_t>(max_kind_radius_entries))
    fatal(" nshp too small in rpoint: ", max_kind_radius_entries, radius.size());
  std::vector<std::size_t> sorted(radius.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](std::size_t x, std::size_t y) { return radius[x] < radius[y]; });
  AaRadiusList list;
  for (std::size_t i : sorted) {
    list.radius.push_back(radius[i]);
    list.pair.push_back(index[i]);
    list.offset.push_back(offset[i]);
  }
  return list;
}

namespace {

/// Every kind's list with the radius scale(pair) / (2p) of each bra primitive pair.
template <typename Scale>
std::vector<AaRadiusList> kind_radius_lists(const AtomPairLists& lists, Scale&& scale) {
  std::vector<AaRadiusList> out;
  for (const KindPairs& kind : lists.kinds) {
    std::vector<double> radius;
    std::vector<int> pair_of, offset_of;
    for (int p = 0; p < static_cast<int>(kind.pairs.size()); ++p) {
      const BlockPair& pair = kind.pairs[static_cast<std::size_t>(p)];
      const double factor = scale(pair);
      const std::span<const double> s = kind.half_inverses(pair);
      for (int o = 0; o < pair.degree; ++o) {
        radius.push_back(factor * s[static_cast<std::size_t>(o)]);
        // The pair number is the position in kind.pairs and the offset the position within that
        // pair; exact_entry_counts uses both directly as indices into its table.
        pair_of.push_back(p);
        offset_of.push_back(o);
      }
    }
    out.push_back(sorted_radius_list(radius, pair_of, offset_of));
  }
  return out;
}

}  // namespace

// The cut-off order follows the total l of the ket class and the block pair, so the lists are made
// anew for each batch.
std::vector<AaRadiusList> RPOINT(const AtomPairLists& lists, int ket_L, const AabcFarForm& far) {
  return kind_radius_lists(lists, [&](const BlockPair& pair) {
    return 4 * far.T(ket_L + pair_angular[static_cast<std::size_t>(pair.type)].L());
  });
}

// Here the radius is 120 s for any l, so no ket class is needed; s = 0.25 gives 30.
std::vector<AaRadiusList> RPOINTN(const AtomPairLists& lists) {
  return kind_radius_lists(lists, [](const BlockPair&) { return 120.0; });
}

// Scales in place, so a second call would multiply the coulomb part by 8 again. The exchange part
// is left alone.
void EIGHTAM(int atoms, GradientParts& parts) {
  Gradient& coulomb = parts[GradientPart::aabc_coulomb];
  for (int direction = 0; direction < 3; ++direction)
    for (int atom = 0; atom < atoms; ++atom) coulomb(atom, direction) *= 8;
}

std::vector<std::vector<int>> exact_entry_counts(const AaRadiusList& list, const KindPairs& kind,
                                                 std::span<const double> sorted_far_distances) {
  const int n = static_cast<int>(sorted_far_distances.size());
  std::vector<std::vector<int>> T;
  for (const BlockPair& pair : kind.pairs)
    T.push_back(std::vector<int>(static_cast<std::size_t>(pair.degree) + 1, n));
  // Both lists ascend: the items before the first whose nearest far pair lies beyond a radius are
  // the ones that must take that primitive pair exactly.
  std::size_t next = 0;
  // The position in the radius list only moves forward, so the merge is one pass over both lists.
  // Radii 2 and 8 against distances 3, 5, 9 give counts 0 and 2, followed by the closing 3. A
  // radius that no distance exceeds keeps n and is exact for all items.
  for (int r = 0; r < n; ++r)
    for (; next < list.radius.size() && list.radius[next] < sorted_far_distances[static_cast<std::size_t>(r)];
         ++next)
      T[static_cast<std::size_t>(list.pair[next])][static_cast<std::size_t>(list.offset[next])] = r;
  // Runs shorter than 40 items are merged by raising the lower count, which moves those items to
  // one classical pair fewer. With n = 100, {20, 50, 100} becomes {50, 50, 100}: 50 exact items
  // and 50 with two classical pairs. Working from the end lets one merge carry on to the next
  // count. Below 40 items only a run of the whole cell survives.
  const int shortest = std::min(n, 40);
  for (std::vector<int>& counts : T)
    for (int o = static_cast<int>(counts.size()) - 2; o >= 0; --o)
      if (counts[static_cast<std::size_t>(o) + 1] - counts[static_cast<std::size_t>(o)] < shortest)
        counts[static_cast<std::size_t>(o)] = counts[static_cast<std::size_t>(o) + 1];
  return T;
}

void AABC(const AabcClassInput& input, const AabcBuilder& builder, std::span<double> trunk) {
  AabcDriver(input, builder, trunk).run();
}

}  // namespace torvex
