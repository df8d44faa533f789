/*
 * Multiplies grid values by densities or orbital coefficients, one grid block at a time, and keeps
 * the results in resident arrays. A position table, where 0 means unwritten, decides whether a
 * product is placed, added to or skipped, so resetting those words is what starts a new block.
 * QDBIG runs SIGMASBIG and then the CPRC2BIG merges for each density. RCQCBIG does the like for
 * orbitals through RCATB and CPRCJJ.
 */
#include "pseudospectral/scf_side/superblock_products.hpp"

#include <algorithm>

#include "grid_kernels/column_operations.hpp"
#include "grid_kernels/density_pair_kernels.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/setup/density_vectors.hpp"

namespace torvex {

namespace {

constexpr std::size_t column_rows = 128;

const Block& block_of(const GridBasisSet& basis, int a, int b) {
  return basis.atoms[to_size(a)].shells[to_size(b)].block;
}

int block_count(const GridBasisSet& basis, int a) {
  return static_cast<int>(basis.atoms[to_size(a)].shells.size());
}

}  // namespace

// Keeps a reference to `basis`, which must outlive this object. The scan takes nbf_ as the highest
// function end of the blocks; the value arrays stay empty until columns() first needs them.
SuperblockProducts::SuperblockProducts(const GridBasisSet& basis, int blocks)
    : basis_(basis), blocks_(blocks), arrays_(std::size_t{2} * words) {
  for (int a = 0; a < static_cast<int>(basis.atoms.size()); ++a) {
    most_blocks_ = std::max(most_blocks_, block_count(basis, a));
    for (int b = 0; b < block_count(basis, a); ++b)
      nbf_ = std::max(nbf_, block_of(basis, a, b).first_function + block_of(basis, a, b).functions());
  }
  // One half of the table serves `others`, the second half `own`. Each atom gets room for the
  // largest block count, so atoms with fewer blocks leave slots unused.
  tables_.assign(2 * basis.atoms.size() * to_size(most_blocks_) * to_size(blocks) * words, 0);
}

std::int64_t& SuperblockProducts::table(Table t, int a, int j, int i, int w) {
  const int natoms = static_cast<int>(basis_.atoms.size());
  if (a < 0 || a >= natoms || j < 0 || j >= most_blocks_ || i < 1 || i > blocks_ || w < 1 || w > words)
    fatal(" superblock product slot", a + 1, j + 1, i, w, " outside", natoms, most_blocks_, blocks_, words);
  const std::size_t at =
      to_size(a) + to_size(natoms) * (to_size(j) + to_size(most_blocks_) *
                                                       (to_size(i - 1) + to_size(blocks_) * to_size(w - 1)));
  return tables_[at + (t == own ? tables_.size() / 2 : 0)];
}

MatrixView SuperblockProducts::columns(Table t, int a, int j, int i, int w, int npts, bool place) {
  std::int64_t& word = table(t, a, j, i, w);
  std::vector<double>& array = arrays_[to_size(t * words + w - 1)];
  if (array.empty()) array.assign(to_size(nbf_) * to_size(blocks_) * column_rows, 0.0);
  const Block& block = block_of(basis_, a, j);
  // With nbf 10, grid block 2 and first function 3 the offset is (10 + 3) * 128 = 1664.
  const std::size_t at = (to_size(i - 1) * to_size(nbf_) + to_size(block.first_function)) * column_rows;
  const MatrixView view(array.data() + at, to_size(npts), to_size(block.functions()), column_rows);
  // The array still holds values of earlier use after a word is reset, so the columns must be
  // cleared before products are added. Without `place` an unwritten block yields a view of such
  // leftovers, which is why callers test has() first.
  if (word == 0 && place) {
    for (std::size_t c = 0; c < view.columns(); ++c) std::fill_n(&view(0, c), view.rows(), 0.0);
    // Stored as offset plus 1, so that a block at offset 0 differs from an unwritten one.
    word = 1 + static_cast<std::int64_t>(at);
  }
  return view;
}

void SIGMASBIG(const FittedDensityImage& image, int h, int c, int i, ConstMatrixView density, double screen,
               SuperblockProducts& products) {
  const GridBasisSet& basis = image.basis;
  const int natoms = static_cast<int>(basis.atoms.size());
  const auto level = [&](int a, int b) { return image.levels[to_size(a)][to_size(b)]; };
  // Resetting the words is enough to discard the previous products; the values are cleared when a
  // block is next placed.
  for (SuperblockProducts::Table t : {SuperblockProducts::others, SuperblockProducts::own})
    for (int j = 0; j < block_count(basis, c); ++j)
      for (int w : {h, h + 2, h + 4}) products.table(t, c, j, i, w) = 0;
  const auto sub = [&](const Block& rows, const Block& columns) {
    return density.block(to_size(rows.first_function), to_size(columns.first_function),
                         to_size(rows.functions()), to_size(columns.functions()));
  };
  const auto average = [&](const Block& rows, const Block& columns) {
    return AVGDEN(rows.functions(), columns.functions(), rows.first_function, columns.first_function,
                  density);
  };
  for (int b = 0; b < natoms; ++b) {
    const auto t = b == c ? SuperblockProducts::own : SuperblockProducts::others;
    // R D of the pairs whose lower class is the first, and of the pairs of two second-class blocks.
    for (int pass = 1; pass <= image.class_word; ++pass)
      for (int s = 0; s < block_count(basis, b); ++s) {
        if (level(b, s) < pass || !image.r.has(b, s)) continue;
        const Block& source = block_of(basis, b, s);
        const ConstMatrixView r =
            image.r.get(b, s).block(0, 0, to_size(image.npts), to_size(source.functions()));
        for (int u = 0; u < block_count(basis, c); ++u) {
          // Together with the test on the source this admits a pair only in the pass equal to its
          // lower level, so no pair is counted twice: levels 1 and 2 go to pass 1, levels 2 and 2
          // to pass 2.
          if (level(c, u) < pass || (level(b, s) > pass && level(c, u) > pass)) continue;
          const Block& target = block_of(basis, c, u);
          // This test comes before columns() is asked to place the target, so a target whose pairs
          // are all screened out keeps word 0 and later merges skip it.
          if (image.r.maximum(b, s) * average(source, target) < screen) continue;
          RDBL(products.columns(t, c, u, i, pass == 1 ? h : h + 2, image.npts, true), r, sub(source, target));
        }
      }
    // On a grid of one class words h + 2 and h + 4 stay 0, and the merges that read them do
    // nothing.
    if (image.class_word != 2) continue;
    // Q D over the first-class blocks, doubled for a second-class target.
    for (int s = 0; s < block_count(basis, b); ++s) {
      if (level(b, s) != 1 || !image.q.has(b, s)) continue;
      const Block& source = block_of(basis, b, s);
      const ConstMatrixView q =
          image.q.get(b, s).block(0, 0, to_size(image.npts), to_size(source.functions()));
      // Only the source has to be first class here; target blocks of either class are taken.
      for (int u = 0; u < block_count(basis, c); ++u) {
        const Block& target = block_of(basis, c, u);
        if (image.q.maximum(b, s) * average(source, target) < screen) continue;
        RDBLF(products.columns(t, c, u, i, h + 4, image.npts, true), q, sub(source, target),
              level(c, u) >= 2 ? 2.0 : 1.0);
      }
    }
  }
  // Afterwards the others' word h + 4 covers all atoms, while the own table still has the own
  // atom's part alone.
  if (image.class_word == 2)
    CPRC2BIG(products, c, i, SuperblockProducts::own, h + 4, SuperblockProducts::others, h + 4, image.npts,
             basis);
}

void CPRC2BIG(SuperblockProducts& products, int c, int i, SuperblockProducts::Table from, int wfrom,
              SuperblockProducts::Table to, int wto, int npts, const GridBasisSet& basis) {
  for (int j = 0; j < block_count(basis, c); ++j) {
    if (!products.has(from, c, j, i, wfrom)) continue;
    const MatrixView source = products.columns(from, c, j, i, wfrom, npts);
    // Must be read before the next call, which places the target and so makes its word nonzero.
    const bool present = products.has(to, c, j, i, wto);
    const MatrixView target = products.columns(to, c, j, i, wto, npts, true);
    if (present)
      GXBP(target, source);
    else
      GXBC(target, source);
  }
}

void QDBIG(const FittedDensityImage& image, int c, int i, std::span<const ConstMatrixView> densities,
           double screen, SuperblockProducts& products) {
  using T = SuperblockProducts;
  for (std::size_t d = 0; d < densities.size(); ++d) {
    // Only two densities fit: h = 3 would share word 3 with the second-class part of density 1 and
    // ask for word 7, which table() rejects.
    const int h = static_cast<int>(d) + 1;
    SIGMASBIG(image, h, c, i, densities[d], screen, products);
    // The order matters. Let own words h and h + 2 hold a and b, and the others' c and d. The
    // first two merges make them a + b and c + d, the third makes the others' h + 2 equal d + b,
    // and the last makes the others' h equal a + b + c + d. With the third ahead of the second, b
    // would enter that total twice.
    CPRC2BIG(products, c, i, T::own, h + 2, T::own, h, image.npts, image.basis);
    CPRC2BIG(products, c, i, T::others, h + 2, T::others, h, image.npts, image.basis);
    CPRC2BIG(products, c, i, T::own, h + 2, T::others, h + 2, image.npts, image.basis);
    CPRC2BIG(products, c, i, T::own, h, T::others, h, image.npts, image.basis);
  }
}

void RCATB(const OrbitalSource& source, int c, int k, int level, int w, int i, ConstMatrixView C,
           const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, double cutoff, int npts,
           SuperblockVectors& vectors) {
  for_each_slot_block(source, c, k, level, C, slots, cmax, cutoff, npts,
                      [&](ConstMatrixView values, std::span<const double> coefficients) {
                        std::int64_t& word = vectors.table(k, w, i);
                        const std::span<double> column = vectors.column(k, w, i).first(to_size(npts));
                        if (word == 0) {
                          // The position counts from the first column of word w, plus 1 to keep 0
                          // for unwritten. RCBL0 then overwrites, so the column needs no clearing.
                          word = 1 + (column.data() - vectors.column(1, w, 1).data());
                          RCBL0(column, values, coefficients);
                        } else {
                          RCBL(column, values, coefficients);
                        }
                      });
}

void RCQCBIG(const OrbitalSource& r, const OrbitalSource& q, int i, ConstMatrixView C,
             const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, ConstMatrixView previous,
             const OrbitalAtomMaxima* previous_cmax, double cutoff, int npts, SuperblockVectors& vectors) {
  const int natoms = static_cast<int>(r.basis.atoms.size());
  const auto one_set = [&](ConstMatrixView orbitals, const OrbitalAtomMaxima& maxima, int first_word) {
    for (int k = 1; k <= slots.count(); ++k) {
      // Makes the first product of each word overwrite what the previous use of this grid block
      // left.
      for (int w = first_word; w < first_word + 3; ++w) vectors.table(k, w, i) = 0;
      for (int c = 0; c < natoms; ++c) {
        RCATB(r, c, k, 1, first_word, i, orbitals, slots, maxima, cutoff, npts, vectors);
        RCATB(r, c, k, 2, first_word + 1, i, orbitals, slots, maxima, cutoff, npts, vectors);
        RCATB(q, c, k, 1, first_word + 2, i, orbitals, slots, maxima, cutoff, npts, vectors);
      }
      // Has to follow the loop over atoms: inside it, the second-class sum of earlier atoms would
      // be added again for each further atom.
      CPRCJJ(vectors, k, first_word + 1, first_word, i, npts);
    }
  };
  one_set(C, cmax, 1);
  // When this is skipped, words 4 to 6 are not reset either and keep their earlier state.
  if (previous.columns() > 0 && previous_cmax != nullptr) one_set(previous, *previous_cmax, 4);
}

}  // namespace torvex
