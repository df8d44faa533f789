/*
 * Turns the shell pairs of a far-field pass into multipole moments about nearby atoms.
 * far_field_shell_pair lists the primitive pairs of one shell pair (PRDATA for two atoms,
 * PRDATAONE for one), gives each a weighted item and a cut-off radius, and hands the items to
 * FarFieldBatches. Batches go through CFDRV, which evaluates each item and lets SUMPRIM add it
 * into the shared moments. Those are complete only after flush_all, since partly filled batches
 * wait until then. The radii go back to the caller separately, as a CutoffGroup.
 */
#include "pseudospectral/far_field/atom_pair_moments.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/fatal.hpp"

namespace torvex {
namespace {

double squared_distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// The coefficient of a primitive: the p part of an sp block, with the s / p ratio beside it.
struct PrimitiveCoefficient {
  double value;
  double ratio;
};
// An sp block is carried by its p coefficient, and value * ratio gives back the s coefficient.
// Other blocks get ratio 0, which make_primitive does not read.
PrimitiveCoefficient coefficient(const Block& block, std::size_t k) {
  if (block.is_sp()) return {block.p_coefficients[k], block.coefficients[k] / block.p_coefficients[k]};
  return {block.coefficients[k], 0.0};
}

FarFieldPrimitive make_primitive(const Block& first, std::size_t ia, const std::array<double, 3>& A,
                                 const Block& second, std::size_t ib, const std::array<double, 3>& B,
                                 double prefactor) {
  const double a = first.exponents[ia], b = second.exponents[ib], p = a + b;
  const auto ca = coefficient(first, ia), cb = coefficient(second, ib);
  FarFieldPrimitive entry;
  for (std::size_t k = 0; k < 3; ++k) entry.centre[k] = (a * A[k] + b * B[k]) / p;
  entry.exponent = p;
  entry.coefficient = prefactor * ca.value * cb.value;
  if (first.is_sp() && second.is_sp()) {
    // With two sp blocks the ratios are crossed: first_ratio belongs to the second block and
    // second_ratio to the first, and primitive_item relies on this. Ratios 2 (first block) and 3
    // (second block) are stored as 3, 2 and 6.
    entry.first_ratio = cb.ratio;
    entry.second_ratio = ca.ratio;
    entry.both_ratio = ca.ratio * cb.ratio;
  } else if (first.is_sp()) {
    entry.first_ratio = ca.ratio;
  } else if (second.is_sp()) {
    entry.first_ratio = cb.ratio;
  }
  return entry;
}

void choose_centres(std::vector<FarFieldPrimitive>& entries, std::span<const std::array<double, 3>> atoms) {
  // Kept from entry to entry, so the order of the list matters for a primitive pair with no atom
  // in range.
  int previous = 1;
  for (FarFieldPrimitive& entry : entries) {
    double nearest = 1000.0;
    for (std::size_t c = 0; c < atoms.size(); ++c) {
      const double d2 = squared_distance(entry.centre, atoms[c]);
      if (d2 < nearest) {
        nearest = d2;
        previous = static_cast<int>(c + 1);
      }
    }
    entry.expansion_centre = previous;
  }
}

void check_count(const std::vector<FarFieldPrimitive>& entries) {
  // Runs before each push, so 169 entries are accepted and the 170th ends the run; two blocks of
  // 13 primitives just fit.
  if (static_cast<int>(entries.size()) >= largest_primitive_pairs) fatal("ncon.gt.npcn in nconab");
}

// The far field keeps density blocks of s, p, sp and d shells only.
void check_block_size(int rows, int columns) {
  if (rows > 6 || columns > 6) {
    out().list("Change rho to 10 ");
    SPLAT();
  }
}

}  // namespace

std::array<double, 36> GETDEN(std::span<const double> stored, int rows, int columns, double cart_norm_d) {
  check_block_size(rows, columns);
  std::array<double, 36> block{};
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r) {
      double d = stored[to_size(r) + to_size(rows) * to_size(c)];
      // Six rows mean a d shell, with the mixed components at 3 to 5. In a d-d block an element
      // mixed in both indices is scaled twice, by cart_norm_d squared.
      if (rows == 6 && r >= 3) d *= cart_norm_d;
      if (columns == 6 && c >= 3) d *= cart_norm_d;
      // The stored block is packed by its own row count, the result by 6: in a 3 x 3 block, row 1
      // of column 2 is read at 7 and written at 13.
      block[to_size(r) + 6 * to_size(c)] = d;
    }
  return block;
}

std::array<double, 36> GETDENO(int rows, int columns) {
  check_block_size(rows, columns);
  return {};
}

int far_field_kind(const Block& block) {
  if (block.type > 6) return 0;
  return block.is_sp() ? 4 : block.l + 1;
}

std::vector<FarFieldPrimitive> PRDATA(const Block& first, const std::array<double, 3>& A, const Block& second,
                                      const std::array<double, 3>& B, double scale,
                                      const FarFieldPassSettings& settings,
                                      std::span<const std::array<double, 3>> atoms) {
  const double r2 = squared_distance(A, B);
  std::vector<FarFieldPrimitive> entries;
  for (std::size_t ia = first.primitives(); ia-- > 0;) {
    bool kept = false;
    for (std::size_t ib = second.primitives(); ib-- > 0;) {
      const double a = first.exponents[ia], b = second.exponents[ib], p = a + b;
      const double prefactor = settings.two_pi / p * std::exp(-(a * b / p) * r2);
      // The scale enters this test but not the stored coefficient. Stopping here loses no larger
      // pair as long as the exponents grow towards lower indices: p and ab/p then both rise, so
      // the prefactor falls. The exit from the outer loop rests on the same order.
      if (prefactor * scale <= settings.pair_cutoff) break;
      check_count(entries);
      entries.push_back(make_primitive(first, ia, A, second, ib, B, prefactor));
      kept = true;
    }
    if (!kept) break;
  }
  choose_centres(entries, atoms);
  return entries;
}

std::vector<FarFieldPrimitive> PRDATAONE(const Block& first, const Block& second,
                                         const std::array<double, 3>& A, const FarFieldPassSettings& settings,
                                         std::span<const std::array<double, 3>> atoms) {
  std::vector<FarFieldPrimitive> entries;
  for (std::size_t ia = 0; ia < first.primitives(); ++ia)
    for (std::size_t ib = 0; ib < second.primitives(); ++ib) {
      check_count(entries);
      entries.push_back(make_primitive(first, ia, A, second, ib, A,
                                       settings.two_pi / (first.exponents[ia] + second.exponents[ib])));
    }
  choose_centres(entries, atoms);
  return entries;
}

void FarFieldBatches::add(int first_kind, int second_kind, const FarFieldItem& item) {
  auto& batch = items_[static_cast<std::size_t>(first_kind - 1)][static_cast<std::size_t>(second_kind - 1)];
  // A full batch is processed when the next item arrives, not when it fills up, so up to 20 items
  // per kind pair can be pending. Kinds count from 1; a kind of 0 would index before the array.
  if (static_cast<int>(batch.size()) == batch_size) flush(first_kind, second_kind);
  batch.push_back(item);
}

void FarFieldBatches::flush_all() {
  for (int k1 = 1; k1 <= far_field_kinds; ++k1)
    for (int k2 = 1; k2 <= far_field_kinds; ++k2) flush(k1, k2);
}

void FarFieldBatches::flush(int first_kind, int second_kind) {
  auto& batch = items_[static_cast<std::size_t>(first_kind - 1)][static_cast<std::size_t>(second_kind - 1)];
  CFDRV(terms_, gamma_half_, first_kind, second_kind, batch, moments_, density_);
  batch.clear();
}

void CFDRV(const MultipoleTerms& terms, const std::array<double, 6>& gamma_half, int first_kind,
           int second_kind, std::span<const FarFieldItem> items, FarFieldMoments& moments, int density) {
  // One buffer serves all items of the batch. SUMPRIM reads moments.term_count() values from it,
  // so that count must not exceed terms.count() + 1.
  std::vector<double> item_terms(static_cast<std::size_t>(terms.count() + 1));
  for (const FarFieldItem& item : items) {
    item_moments(terms, gamma_half, first_kind, second_kind, item, item_terms);
    SUMPRIM(item, item_terms, moments, density);
  }
}

void SUMPRIM(const FarFieldItem& item, std::span<const double> item_terms, FarFieldMoments& moments,
             int density) {
  // The span views storage held by the moments, so the additions below change them directly. An
  // item with a one-centre atom has its centre and pair class ignored.
  const std::span<double> target = item.one_centre_atom != 0
                                       ? moments.one_centre(item.one_centre_atom, item.bin, density)
                                       : moments.two_centre(item.centre, item.bin, item.pair_class, density);
  for (int t = 0; t < moments.term_count(); ++t)
    target[static_cast<std::size_t>(t)] += item_terms[static_cast<std::size_t>(t)];
}

namespace {

// Where a primitive pair's item lies: the centres of its two atoms and every atom's position.
struct ItemCentres {
  const std::array<double, 3>& first;
  const std::array<double, 3>& second;
  std::span<const std::array<double, 3>> atoms;
};

// The item of one primitive pair of a shell pair of far-field kinds (k1, k2): its offsets from the
// expansion centre and the two atoms, and its weights, the density block times the pair's
// coefficient, the s rows and columns of sp blocks with their coefficient ratios.
FarFieldItem primitive_item(const FarFieldPrimitive& entry, const ItemCentres& where,
                            std::array<int, 2> kinds, const std::array<double, 36>& density) {
  const auto [k1, k2] = kinds;
  FarFieldItem item;
  const auto& C = where.atoms[static_cast<std::size_t>(entry.expansion_centre - 1)];
  for (std::size_t k = 0; k < 3; ++k) {
    item.shift[k] = C[k] - entry.centre[k];
    item.from_first[k] = entry.centre[k] - where.first[k];
    item.from_second[k] = entry.centre[k] - where.second[k];
  }
  const std::size_t rows = kind_components(k1).size(), columns = kind_components(k2).size();
  for (std::size_t nu = 0; nu < columns; ++nu)
    for (std::size_t mu = 0; mu < rows; ++mu) {
      const bool s_row = k1 == 4 && mu == 0, s_column = k2 == 4 && nu == 0;
      // The entry's coefficient is built from p coefficients, so an s row or column needs the
      // ratio to become the s one. For sp with s, row 0 takes first_ratio and rows 1 to 3 take 1;
      // for sp with sp, row 0 takes second_ratio except in column 0, which takes both_ratio.
      double factor = 1;
      if (s_row && s_column)
        factor = entry.both_ratio;
      else if (s_row)
        factor = k2 == 4 ? entry.second_ratio : entry.first_ratio;
      else if (s_column)
        factor = entry.first_ratio;
      item.weights[mu + 6 * nu] = entry.coefficient * factor * density[mu + 6 * nu];
    }
  item.inverse_root_exponent = 1 / std::sqrt(entry.exponent);
  return item;
}

}  // namespace

CutoffGroup far_field_shell_pair(const FarFieldShellPair& pair, const FarFieldPassSettings& settings,
                                 std::span<const std::array<double, 3>> atoms, bool raise_to_five,
                                 FarFieldBatches& batches) {
  const AtomShells& i = *pair.first;
  const AtomShells& j = *pair.second;
  const Block& first = i.blocks[static_cast<std::size_t>(pair.first_block)];
  const Block& second = j.blocks[static_cast<std::size_t>(pair.second_block)];
  // Must come before the batches are used: it rules out kind 0, for which they have no place.
  check_block_size(first.type, second.type);
  const int k1 = far_field_kind(first), k2 = far_field_kind(second);
  const bool one_atom = i.atom == j.atom;
  const auto entries =
      one_atom ? PRDATAONE(first, second, i.centre, settings, atoms)
               : PRDATA(first, i.centre, second, j.centre, 10 * pair.density_max, settings, atoms);
  const int l1 = kind_angular_index(k1), l2 = kind_angular_index(k2);
  std::array<double, 36> density{};
  // Copies 36 values whatever the shell sizes, so pair.density must hold the full 6 x 6 block.
  std::copy_n(pair.density.begin(), density.size(), density.begin());

  CutoffGroup group;
  for (const FarFieldPrimitive& entry : entries) {
    FarFieldItem item = primitive_item(entry, {i.centre, j.centre, atoms}, {k1, k2}, density);
    // With an sp block the s coefficient can exceed the p one: a coefficient of 0.2 with
    // first_ratio 3 enters RCUT as 0.6.
    const double magnitude = k1 == 4 || k2 == 4 ? std::max(std::abs(entry.coefficient),
                                                           std::abs(entry.coefficient * entry.first_ratio))
                                                : std::abs(entry.coefficient);
    const double shift = std::sqrt(item.shift[0] * item.shift[0] + item.shift[1] * item.shift[1] +
                                   item.shift[2] * item.shift[2]);
    double radius = RCUT({settings.radius_threshold, shift, l1 + l2 - 1, settings.order, entry.exponent,
                          magnitude, pair.density_max, settings.scale_by_density});
    if (raise_to_five && !one_atom && radius < 5.0) radius = 5.0;
    int truncated = static_cast<int>(radius);
    if (truncated > far_field_bins) truncated = far_field_bins;
    // Bins start at 1, but the group keeps the truncated radius: 0.4 gives bin 1 and a recorded 0,
    // while 7.9 gives 7 for both.
    item.bin = std::clamp(truncated, 1, far_field_bins);
    item.centre = entry.expansion_centre;
    // The + 1 is needed because atoms count from 0 here, while SUMPRIM takes 0 to mean a
    // two-centre item. With one_centre_with_two set, pairs on one atom join the two-centre
    // moments.
    item.one_centre_atom = one_atom && !settings.one_centre_with_two ? i.atom + 1 : 0;
    item.pair_class = pair.pair_class;
    batches.add(k1, k2, item);
    // Centre and radius are pushed together, one per primitive pair in list order, so both vectors
    // stay parallel. If screening leaves no primitive pair, the group is empty.
    group.centres.push_back(entry.expansion_centre);
    group.radii.push_back(truncated);
  }
  return group;
}

}  // namespace torvex
