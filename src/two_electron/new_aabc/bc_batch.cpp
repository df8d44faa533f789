/*
 * Prepares the bc side of the (aa|bc) integrals: it expands shell pairs into pair types, tabulates
 * their primitive-pair data, sorts (pair, atom a) combinations into cells and extracts from a cell
 * the entries and factors of one category. BcPairSource::significant_pairs underlies these steps;
 * its visiting order defines the primitive index k, so tables filled by different functions line
 * up only while that order stays the same. The batch position is the other shared key: cell
 * entries and category entries both carry it, and LOADIPART joins them on it. Tables of
 * BcPrimitivePairs have a fixed stride of 128, whereas the category and sub-list arrays use their
 * own entry count.
 */
#include "two_electron/new_aabc/bc_batch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/fatal.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

namespace {

double distance_squared(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  double d = 0;
  for (std::size_t x = 0; x < 3; ++x) d += (a[x] - b[x]) * (a[x] - b[x]);
  return d;
}

// Linear search. The atom has to be in its kind's list; otherwise the result equals the list's
// length, which is no valid index.
int position_in_kind(const PairBasis& basis, int atom) {
  const AtomKindBasis& kind =
      basis.kinds[static_cast<std::size_t>(basis.atom_kind[static_cast<std::size_t>(atom)])];
  return static_cast<int>(std::ranges::find(kind.atoms, atom) - kind.atoms.begin());
}

}  // namespace

double BcPrimitivePairs::distance_squared(int i, int k, const std::array<double, 3>& A) const {
  // The qualification is needed: inside the class the member of the same name hides the free
  // function.
  return torvex::distance_squared(P(i, k), A);
}

bool BcPrimitivePairs::is_far(int i, int k, const std::array<double, 3>& A) const {
  return distance_squared(i, k, A) > radius_squared[at(i, k)];
}

const PairBlock& BcPairSource::block(int atom, int b) const {
  return basis.kinds[static_cast<std::size_t>(basis.atom_kind[static_cast<std::size_t>(atom)])]
      .blocks[static_cast<std::size_t>(b)];
}

// Function offsets are stored by the atom's position within its kind, not by its global number,
// hence the lookup.
int BcPairSource::first_function(int atom, int b) const {
  const AtomKindBasis& kind =
      basis.kinds[static_cast<std::size_t>(basis.atom_kind[static_cast<std::size_t>(atom)])];
  return kind.atom_block_first_function[static_cast<std::size_t>(position_in_kind(basis, atom))]
                                       [static_cast<std::size_t>(b)];
}

// Passes on primitive indices local to the two blocks, while the cut-off table is addressed by the
// kind's numbering, so first_primitive is added for the lookup only. A squared distance equal to
// the cut-off does not count as significant.
void BcPairSource::significant_pairs(const KetPair& pair, const std::function<void(int, int)>& visit) const {
  const PairBlock& pb = block(pair.b, pair.block_b);
  const PairBlock& pc = block(pair.c, pair.block_c);
  const int kb = basis.atom_kind[static_cast<std::size_t>(pair.b)];
  const int kc = basis.atom_kind[static_cast<std::size_t>(pair.c)];
  const double r2 = distance_squared(coordinates[static_cast<std::size_t>(pair.b)],
                                     coordinates[static_cast<std::size_t>(pair.c)]);
  for (int ip = 0; ip < pb.primitives(); ++ip)
    for (int jp = 0; jp < pc.primitives(); ++jp)
      if (r2 < cutoffs(kb, pb.first_primitive + ip, kc, pc.first_primitive + jp)) visit(ip, jp);
}

BcPrimitivePairs bc_primitive_pairs(const BcPairSource& source, std::span<const KetPair> batch, int degree,
                                    int lmax) {
  BcPrimitivePairs out;
  out.pairs = static_cast<int>(batch.size());
  out.degree = degree;
  // Full stride whatever the batch size, so that at(i, k) is valid for each position below 128; a
  // degree of 0 still allocates one column.
  const std::size_t words =
      static_cast<std::size_t>(max_bc_batch) * static_cast<std::size_t>(std::max(degree, 1));
  for (std::vector<double>* v :
       {&out.radius_squared, &out.centre[0], &out.centre[1], &out.centre[2], &out.prefactor,
        &out.half_inverse, &out.alpha, &out.beta, &out.coefficient_product})
    v->assign(words, 0.0);
  const double constant = std::sqrt(8.0) * source.basis.overlap_constant;
  // The cut-off is taken at the batch's highest L, so one far radius per primitive pair serves all
  // the quartets the batch meets.
  const double tcut = source.boys_cutoffs[lmax];
  for (int i = 0; i < out.pairs; ++i) {
    const KetPair& pair = batch[static_cast<std::size_t>(i)];
    const std::array<double, 3>& B = source.coordinates[static_cast<std::size_t>(pair.b)];
    const std::array<double, 3>& C = source.coordinates[static_cast<std::size_t>(pair.c)];
    const double r2 = distance_squared(B, C);
    const double weight = source.symmetry.active
                              ? source.symmetry.weight(std::max(pair.b, pair.c), std::min(pair.b, pair.c))
                              : 1.0;
    const PairBlock& pb = source.block(pair.b, pair.block_b);
    const PairBlock& pc = source.block(pair.c, pair.block_c);
    int k = 0;
    source.significant_pairs(pair, [&](int ip, int jp) {
      // Surplus pairs are counted but not stored, since column k = degree would lie past the
      // tables; the full count then reaches the check below.
      if (k < degree) {
        const double a = pb.exponents[static_cast<std::size_t>(ip)],
                     b = pc.exponents[static_cast<std::size_t>(jp)];
        const double p = a + b;
        const std::size_t at = BcPrimitivePairs::at(i, k);
        // Example: exponents 1.5 and 0.5 give p = 2, so the squared radius equals Tcut, the centre
        // is 0.75 B + 0.25 C and 1/(2p) is 0.25. With |BC|^2 = 4 the exponential is exp(-0.75 * 4
        // / 2) = exp(-1.5).
        out.radius_squared[at] = 2 * tcut / p;
        for (std::size_t x = 0; x < 3; ++x) out.centre[x][at] = (a * B[x] + b * C[x]) / p;
        out.prefactor[at] = constant * weight * std::exp(-a * b * r2 / p);
        out.half_inverse[at] = 0.5 / p;
        out.alpha[at] = a;
        out.beta[at] = b;
        out.coefficient_product[at] =
            pb.coefficients[static_cast<std::size_t>(ip)] * pc.coefficients[static_cast<std::size_t>(jp)];
      }
      ++k;
    });
    if (k != degree) fatal("procbc: contraction degree mismatch.", k, degree);
  }
  return out;
}

std::vector<BcCategory> SORTBC(int lb, int lc, std::span<const KetPair> batch,
                               const std::function<int(int atom, int block)>& sp_flag) {
  std::vector<BcCategory> categories;
  // Counts entries over all categories together, so the limit of 128 applies to the expanded batch
  // and not to a single pair type.
  int stored = 0;
  const auto append = [&](int l1, int l2, const KetPair& pair, int block_b, int block_c, int position) {
    if (++stored > max_bc_batch) {
      job_log().list("Nbcf too large");
      SPLAT();
    }
    const int type = pair_type_of(l1, l2);
    auto found = std::ranges::find(categories, type, &BcCategory::pair_type);
    // The iterator is taken from insert because growing the vector invalidates earlier ones.
    if (found == categories.end()) found = categories.insert(categories.end(), BcCategory{type, {}});
    found->entries.push_back({pair.b, pair.c, block_b, block_c, position});
  };
  for (int i = 0; i < static_cast<int>(batch.size()); ++i) {
    const KetPair& pair = batch[static_cast<std::size_t>(i)];
    const int Bb = pair.block_b, Bc = pair.block_c;
    // The second pass delivers an atom pair in both orders. Where both expanded momenta are equal
    // the two orders give the same pair, and only the one with c <= b is kept.
    const bool ordered = pair.c <= pair.b;
    // Class (0, 1) adds nothing here: its s-p pair arises in class (1, 0) with the atoms
    // exchanged.
    if (lb >= lc && (ordered || lb != lc)) append(lb, lc, pair, Bb, Bc, i);
    const int fb = sp_flag(pair.b, Bb), fc = sp_flag(pair.c, Bc);
    // An s shell on b with an sp shell on c fails both this test and the next, so its p part is
    // not appended; the exchanged order supplies it as (1, 0) through this branch.
    if (fb == 1 && fc == 0 && lb + 1 >= lc) {
      if (ordered || lb + 1 != lc) append(lb + 1, lc, pair, Bb + 1, Bc, i);
    } else if (fc == 1 && fb == 0 && lb >= lc + 1) {
      if (ordered || lc + 1 != lb) append(lb, lc + 1, pair, Bb, Bc + 1, i);
    } else if (fb == 1 && fc == 1) {
      // Example for class (0, 0) with sp shells on atoms 7 and 3: b = 7, c = 3 appends (0, 0), (1,
      // 0) and (1, 1), while b = 3, c = 7 appends only (1, 0). Together the two visits give the
      // four distinct pairs.
      if (ordered || lb + 1 != lc) append(lb + 1, lc, pair, Bb + 1, Bc, i);
      if (ordered || lb != lc) append(lb + 1, lc + 1, pair, Bb + 1, Bc + 1, i);
    }
  }
  return categories;
}

std::vector<int> cell_batch_limits(int degree, int lmax, std::int64_t trunk_words, int cell_entry_cap) {
  const std::int64_t cap =
      cell_entry_cap > 0 && cell_entry_cap <= max_bc_batch ? cell_entry_cap : max_bc_batch;
  const std::int64_t third = trunk_words / 3;
  // Words that each far primitive pair adds to an entry; the 8 per primitive pair and the 6 per
  // entry below are needed in any case.
  const std::int64_t per_far = hermite_cumulative_count(lmax + 1) + lmax;
  std::vector<int> limits(static_cast<std::size_t>(degree) + 1);
  // Example with 3,000,000 trunk words, degree 169 and lmax 8, where 165 Hermite triples make
  // per_far 173: kcl = 0 gives 1000000 / 1358 = 736, capped at 128, and kcl = 169 gives 1000000 /
  // 30595 = 32.
  for (int kcl = 0; kcl <= degree; ++kcl)
    limits[static_cast<std::size_t>(kcl)] =
        static_cast<int>(std::min(cap, third / (8 * std::int64_t{degree} + 6 + kcl * per_far)));
  return limits;
}

void sort_into_cells(const BcPairSource& source, std::span<const KetPair> batch,
                     const BcPrimitivePairs& pairs, int kind, const CellSorting& sorting,
                     const CellFlush& flush) {
  // cells[mode - 1][kcl]
  std::array<std::vector<std::vector<CellEntry>>, 5> cells;
  // kcl runs from 0 to the degree inclusive, as all primitive pairs may be far.
  for (auto& by_far : cells) by_far.resize(static_cast<std::size_t>(pairs.degree) + 1);
  int most_far = 0;
  // Flushes one cell and empties it for reuse. The callback sees a view of the cell, valid only
  // during the call, and empty cells are never passed on.
  const auto hand_on = [&](int mode, int kcl) {
    std::vector<CellEntry>& cell = cells[static_cast<std::size_t>(mode - 1)][static_cast<std::size_t>(kcl)];
    if (cell.empty()) return;
    flush({mode, kcl, kind, cell});
    cell.clear();
  };
  // Atoms form the outer loop, so a cell's entries run by atom first and batch position second;
  // LOADIPART regroups them by category.
  for (int a : source.basis.kinds[static_cast<std::size_t>(kind)].atoms) {
    const std::array<double, 3>& A = source.coordinates[static_cast<std::size_t>(a)];
    for (int i = 0; i < pairs.pairs; ++i) {
      const KetPair& pair = batch[static_cast<std::size_t>(i)];
      const int mode = aabc_mode(sorting.levels, sorting.near, pair, a);
      if (mode == 0) continue;
      int kcl = 0;
      double nearest = no_far_distance;
      // Example: of three primitive pairs, two are far at squared distances 50 and 20, so kcl is 2
      // and nearest is 20. With every_pair_exact set the entry goes to kcl 0 and keeps
      // no_far_distance.
      if (!sorting.every_pair_exact)
        for (int k = 0; k < pairs.degree; ++k) {
          if (!pairs.is_far(i, k, A)) continue;
          ++kcl;
          nearest = std::min(nearest, pairs.distance_squared(i, k, A));
        }
      std::vector<CellEntry>& cell = cells[static_cast<std::size_t>(mode - 1)][static_cast<std::size_t>(kcl)];
      cell.push_back({i, a, nearest});
      most_far = std::max(most_far, kcl);
      // Tested after the push, so a limit of 0 works like 1 and the entry still goes out.
      if (static_cast<int>(cell.size()) >= sorting.limits[static_cast<std::size_t>(kcl)]) hand_on(mode, kcl);
    }
  }
  // most_far spans all modes, so some of the cells visited here are empty, and hand_on skips them.
  for (int mode = 1; mode <= 5; ++mode)
    for (int kcl = 0; kcl <= most_far; ++kcl) hand_on(mode, kcl);
}

BcExponents GETALPBET(const BcPairSource& source, std::span<const KetPair> pairs, int degree) {
  const std::size_t count = pairs.size();
  BcExponents out;
  out.alpha.assign(count * static_cast<std::size_t>(degree), 0.0);
  out.beta.assign(out.alpha.size(), 0.0);
  for (std::size_t j = 0; j < count; ++j) {
    const KetPair& pair = pairs[j];
    const PairBlock& pb = source.block(pair.b, pair.block_b);
    const PairBlock& pc = source.block(pair.c, pair.block_c);
    std::size_t k = 0;
    source.significant_pairs(pair, [&](int ip, int jp) {
      // Same guard as in bc_primitive_pairs, but the stride here is the number of pairs given, not
      // 128.
      if (k < static_cast<std::size_t>(degree)) {
        out.alpha[j + count * k] = pb.exponents[static_cast<std::size_t>(ip)];
        out.beta[j + count * k] = pc.exponents[static_cast<std::size_t>(jp)];
      }
      ++k;
    });
  }
  return out;
}

// Pure offset arithmetic; nothing is allocated. Example with start 0, nherm 4, nterm 5, count 2
// and degree 3, so nc = 6: term coefficients at 24, power tables at 54, 72 and 90, alpha at 120,
// beta at 126, end 132. The next category starts at 54 and overwrites the scratch, so that has to
// be finished with by then.
BcFactorLayout GETUPOINT(std::size_t start, std::size_t nherm, std::size_t nterm, std::size_t count,
                         std::size_t degree) {
  const std::size_t nc = count * degree;
  BcFactorLayout layout;
  layout.scaled_density = start;
  layout.scaled_size = nherm * nc;
  layout.term_coefficients = start + layout.scaled_size;
  layout.power_tables[0] = layout.term_coefficients + nterm * nc;
  layout.power_tables[1] = layout.power_tables[0] + 3 * nc;
  layout.power_tables[2] = layout.power_tables[1] + 3 * nc;
  layout.alpha = layout.power_tables[2] + 5 * nc;
  layout.beta = layout.alpha + nc;
  layout.end = layout.beta + nc;
  layout.next = layout.power_tables[0];
  return layout;
}

BcFactorLayout GETUPOINTD(std::size_t start, std::size_t count, std::size_t degree, std::size_t nterm) {
  // With nherm 0 the scaled block has no words, so the term coefficients begin at start itself.
  BcFactorLayout layout = GETUPOINT(start, 0, nterm, count, degree);
  layout.scaled_density = 0;
  return layout;
}

int QVECMAX(int running, std::span<const TermTuple> terms) {
  // Example: a term of degree 2 has 4 lower triples and 6 components, giving 1 + 12 + 6 = 19.
  // Without terms the running value comes back unchanged.
  for (const TermTuple& term : terms)
    running = std::max(running, 1 + 3 * hermite_cumulative_count(term.t) + hermite_component_count(term.t));
  return running;
}

BcSubList LOADIPART(const BcPairSource& source, const BcCategory& category, const BcCell& cell,
                    const BcPrimitivePairs& pairs, double exponent) {
  BcSubList out;
  out.degree = pairs.degree;
  // The cell's entries by batch position, in cell order, so that the category's order leads.
  int positions = 0;
  // One past the highest batch position in the cell; an empty cell gives 0 and thus an empty
  // sub-list.
  for (const CellEntry& entry : cell.entries) positions = std::max(positions, entry.batch_position + 1);
  std::vector<std::vector<int>> at_position(static_cast<std::size_t>(positions));
  for (int e = 0; e < static_cast<int>(cell.entries.size()); ++e) {
    const int position = cell.entries[static_cast<std::size_t>(e)].batch_position;
    at_position[static_cast<std::size_t>(position)].push_back(e);
  }
  for (int j = 0; j < static_cast<int>(category.entries.size()); ++j) {
    const int position = category.entries[static_cast<std::size_t>(j)].batch_position;
    // The category may hold pairs for which this cell has no entry. Positions past the table are
    // skipped here, and those inside it find an empty bucket.
    if (position < 0 || position >= positions) continue;
    for (const int e : at_position[static_cast<std::size_t>(position)]) {
      const CellEntry& entry = cell.entries[static_cast<std::size_t>(e)];
      if (out.entries.size() == static_cast<std::size_t>(max_bc_batch)) {
        job_log().list("ndo too large", static_cast<int>(out.entries.size()) + 1, max_bc_batch);
        SPLAT();
      }
      // Keeps the index into the cell as well, so data laid out in cell order can still be found
      // from the reordered sub-list.
      out.entries.push_back({j, entry.atom, entry.batch_position, e, entry.nearest_far});
    }
  }
  // The factor depends on the bc pair alone: each category position is checked and its factors
  // formed once, however many atoms a the cell pairs it with.
  const auto ndeg = static_cast<std::size_t>(pairs.degree);
  std::vector<double> factors(category.entries.size() * ndeg);
  std::vector<char> formed(category.entries.size(), 0);
  const std::size_t n = out.entries.size();
  out.ubc.resize(n * ndeg);
  for (std::size_t s = 0; s < n; ++s) {
    const auto j = static_cast<std::size_t>(out.entries[s].category_position);
    if (formed[j] == 0) {
      const BcCategoryEntry& e = category.entries[j];
      int found = 0;
      // Recounted with the category's own blocks, which for a p part differ from those the batch
      // was collected with. The size class is passed as 0 because significant_pairs does not read
      // it.
      source.significant_pairs({e.b, e.c, e.block_b, e.block_c, 0}, [&](int, int) { ++found; });
      if (found != pairs.degree) {
        job_log().list("Kket bad in loadi", found, pairs.degree);
        job_log().list("ibat icat rbc", e.b + 1, e.c + 1,
                       distance_squared(source.coordinates[static_cast<std::size_t>(e.b)],
                                        source.coordinates[static_cast<std::size_t>(e.c)]));
        SPLAT();
      }
      for (std::size_t k = 0; k < ndeg; ++k) {
        const std::size_t at = BcPrimitivePairs::at(out.entries[s].batch_position, static_cast<int>(k));
        // Example: 1/(2p) = 0.25 with exponent 1.5 contributes a factor of 0.125.
        factors[j + category.entries.size() * k] =
            pairs.prefactor[at] * pairs.coefficient_product[at] * std::pow(pairs.half_inverse[at], exponent);
      }
      formed[j] = 1;
    }
    // Spreads the factors from category stride to sub-list stride, so entries that share a bc pair
    // receive identical values.
    for (std::size_t k = 0; k < ndeg; ++k) out.ubc[s + n * k] = factors[j + category.entries.size() * k];
  }
  return out;
}

// The matrix needs entries times degree rows and three columns. Rows follow the order of the
// entries given; for a whole cell, a sub-list entry finds its row through cell_index.
void GETRT(std::span<const CellEntry> entries, const BcPrimitivePairs& pairs,
           std::span<const std::array<double, 3>> coordinates, MatrixView pa) {
  const std::size_t n = entries.size();
  for (std::size_t j = 0; j < n; ++j) {
    const std::array<double, 3>& A = coordinates[static_cast<std::size_t>(entries[j].atom)];
    for (int k = 0; k < pairs.degree; ++k) {
      const std::array<double, 3> P = pairs.P(entries[j].batch_position, k);
      for (std::size_t x = 0; x < 3; ++x) pa(j + n * static_cast<std::size_t>(k), x) = P[x] - A[x];
    }
  }
}

}  // namespace torvex
