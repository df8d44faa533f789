/*
 * Builds, for each density or orbital slot, a density on the grid and four reduced versions of it
 * with chosen block pairs removed. fitted_density_atom runs once per atom and only accumulates:
 * products are subtracted into the column of the kind where a pair first drops out.
 * finish_fitted_density then flips the sign of the whole and chains the kinds, so it has to follow
 * the last atom and run just once. FittedColumns hides where the columns live, which lets the same
 * product routines serve the paged block memory and the superblock arrays.
 */
#include "pseudospectral/scf_side/fitted_density.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "grid_kernels/column_operations.hpp"
#include "grid_kernels/density_pair_kernels.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "two_electron/setup/density_vectors.hpp"

namespace torvex {

namespace {

constexpr int kind_whole = 51, kind_no_plain_self = 52, kind_no_self = 53, kind_no_middle_pairs = 54,
              kind_no_large_pairs = 55;
// Kinds map to words by a fixed shift, so kind 51 is word 7 and kind 55 is word 11.
constexpr int first_fitted_word = 7;  // kind 51 in the superblock's vector-slot table
constexpr std::size_t column_rows = 128;

const Block& block_of(const FittedDensityImage& image, int a, int b) {
  return image.basis.atoms[to_size(a)].shells[to_size(b)].block;
}

int block_count(const FittedDensityImage& image, int a) {
  return static_cast<int>(image.basis.atoms[to_size(a)].shells.size());
}

int level(const FittedDensityImage& image, int a, int b) {
  return image.levels[to_size(a)][to_size(b)];
}

// Trims the stored columns to npts rows and the block's own functions; QDRAT2 takes its function
// count from this view.
ConstMatrixView columns_of(const GridBlockColumns& values, const FittedDensityImage& image, int a, int b) {
  return values.get(a, b).block(0, 0, to_size(image.npts), to_size(block_of(image, a, b).functions()));
}

/// The kind a pair lands in by the mode, or 0 when mode 1 leaves it out.
int pair_kind(const FittedDensityImage& image, int mode, int a, int i, int b, int j, int kdef, int kalt) {
  // Each removed pair is booked under one kind only, as the later chain passes the removal on.
  // With first_pair = 0.1 and second_pair = 0.5, an overlap of 0.05 gives 0, 0.3 gives kdef and
  // 0.5 gives kalt.
  if (mode == 1) {
    const double x = image.overlap(a, i, b, j);
    if (x < image.first_pair) return 0;
    return x >= image.second_pair ? kalt : kdef;
  }
  // One block with high angular momentum is enough to send the pair to kalt; kdef takes pairs
  // where neither block has it.
  if (mode == -1)
    return image.high_angular[to_size(a)][to_size(i)] || image.high_angular[to_size(b)][to_size(j)] ? kalt
                                                                                                    : kdef;
  return kdef;
}

bool has_first_class_q(const FittedDensityImage& image, int a) {
  for (int b = 0; b < block_count(image, a); ++b)
    if (level(image, a, b) == 1 && image.q.has(a, b)) return true;
  return false;
}

bool has_r(const FittedDensityImage& image, int a) {
  for (int b = 0; b < block_count(image, a); ++b)
    if (image.r.has(a, b)) return true;
  return false;
}

/// One orbital set's three groups of pair corrections of atom c.
void orbital_corrections(const FittedDensityImage& image, int c, int k, bool add_back, ConstMatrixView C,
                         const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, int slot,
                         FittedColumns& columns) {
  // The three steps mirror those for a density: all atoms against c for the whole, c with itself
  // from level 2, and c against the other atoms from level 4. The add_back flag reaches every
  // step, so the previous orbitals are withdrawn from the same kinds.
  const int natoms = static_cast<int>(image.basis.atoms.size());
  for (int b = 0; b < natoms; ++b)
    QCCRAT(image, b, c, 0, k, add_back, kind_whole, kind_whole, C, slots, cmax, slot, columns);
  if (image.coulomb_level > 1)
    QCCRAT(image, c, c, -1, k, add_back, kind_no_plain_self, kind_no_self, C, slots, cmax, slot, columns);
  if (image.coulomb_level >= 4)
    for (int b = 0; b < natoms; ++b)
      if (b != c)
        QCCRAT(image, c, b, 1, k, add_back, kind_no_middle_pairs, kind_no_large_pairs, C, slots, cmax, slot,
               columns);
}

}  // namespace

// Callers subtract into the returned column without setting it first, so a new one has to start at
// zero. A column already made is returned with its sums intact.
std::span<double> PagedFittedColumns::accumulate(int slot, int kind) {
  if (memory_.has(slot, 1, kind)) return find(slot, kind);
  return memory_.NEWBLK(slot, 1, kind, 1, npts_, false).column(0);
}

std::span<double> PagedFittedColumns::find(int slot, int kind) {
  if (!memory_.has(slot, 1, kind)) return {};
  return memory_.find(slot, 1, kind, 1, npts_).column(0);
}

// For a caller that overwrites all npts values itself, as CPRC does with its copy.
std::span<double> PagedFittedColumns::create(int slot, int kind) {
  return memory_.NEWBLK(slot, 1, kind, 1, npts_, true).column(0);
}

void QDRAT2(const FittedDensityImage& image, int c, const FittedDensitySlot& density, int slot, int kind,
            FittedColumns& columns) {
  // The column is made before any block is tested, so kind 51 exists even if every block is
  // screened out. finish_fitted_density skips slots without it.
  const std::span<double> out = columns.accumulate(slot, kind);
  for (int j = 0; j < block_count(image, c); ++j) {
    if (!image.r.has(c, j) || image.r.maximum(c, j) < image.screen) continue;
    const ConstMatrixView x = density.qd_products(c, j);
    // An empty view marks a block without products, which adds nothing.
    if (x.columns() == 0) continue;
    const ConstMatrixView r = columns_of(image.r, image, c, j);
    for (std::size_t v = 0; v < r.columns(); ++v)
      for (std::size_t g = 0; g < to_size(image.npts); ++g) out[g] -= x(g, v) * r(g, v);
  }
}

void QDRAT(const FittedDensityImage& image, int a, int b, int mode, int kdef, int kalt,
           ConstMatrixView density, int slot, FittedColumns& columns) {
  for (int j = 0; j < block_count(image, b); ++j) {
    if (!image.r.has(b, j)) continue;
    // The Q side admits only level 1 blocks, so a pair of a level 1 and a level 2 block is met in
    // one order only and counts twice. Two level 1 blocks are met in both orders and keep the
    // factor 1.
    const double f = level(image, b, j) >= 2 ? 2.0 : 1.0;
    const Block& rside = block_of(image, b, j);
    for (int i = 0; i < block_count(image, a); ++i) {
      if (level(image, a, i) != 1 || !image.q.has(a, i)) continue;
      const Block& qside = block_of(image, a, i);
      const double average =
          AVGDEN(qside.functions(), rside.functions(), qside.first_function, rside.first_function, density);
      // The estimate multiplies the largest Q, the average density and the largest R. Testing it
      // before accumulate means that a screened pair does not create a column.
      if (image.q.maximum(a, i) * average * image.r.maximum(b, j) < image.screen) continue;
      const int kind = pair_kind(image, mode, a, i, b, j, kdef, kalt);
      if (kind == 0) continue;
      QDRBL(columns.accumulate(slot, kind), columns_of(image.r, image, b, j),
            density.block(to_size(qside.first_function), to_size(rside.first_function),
                          to_size(qside.functions()), to_size(rside.functions())),
            columns_of(image.q, image, a, i), f);
    }
  }
}

void QCCRAT(const FittedDensityImage& image, int a, int b, int mode, int k, bool add_back, int kdef, int kalt,
            ConstMatrixView C, const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, int slot,
            FittedColumns& columns) {
  // The maxima count atoms from 1, hence a + 1 and b + 1. Their product takes the place of the
  // average density in the screening.
  const double cc = cmax(k, a + 1) * cmax(k, b + 1);
  // nfirst is the number of columns of C ahead of the first slot: with nfirst = 4, slot k = 1
  // reads column 4 counted from 0.
  const auto orbital = to_size(slots.nfirst + k - 1);
  // The work columns have a fixed 128 rows, so npts must not exceed that.
  std::array<double, column_rows> r_values{}, q_values{};
  const std::span<double> t1(r_values.data(), to_size(image.npts)), t2(q_values.data(), to_size(image.npts));
  for (int j = 0; j < block_count(image, b); ++j) {
    if (!image.r.has(b, j)) continue;
    // The sign is folded into f. A level 2 block with add_back gives f = -2, and the subtraction
    // below then adds 2 * t1 * t2.
    const double f = (level(image, b, j) >= 2 ? 2.0 : 1.0) * (add_back ? -1.0 : 1.0);
    const Block& rside = block_of(image, b, j);
    for (int i = 0; i < block_count(image, a); ++i) {
      if (level(image, a, i) != 1 || !image.q.has(a, i)) continue;
      const int kind = pair_kind(image, mode, a, i, b, j, kdef, kalt);
      if (kind == 0) continue;
      if (image.q.maximum(a, i) * image.r.maximum(b, j) * cc < image.screen) continue;
      const Block& qside = block_of(image, a, i);
      // The coefficients of a block are read as one contiguous run down the orbital's column,
      // which needs C to be stored by columns.
      RCBL0(t1, columns_of(image.r, image, b, j),
            std::span<const double>(&C(to_size(rside.first_function), orbital), to_size(rside.functions())));
      RCBL0(t2, columns_of(image.q, image, a, i),
            std::span<const double>(&C(to_size(qside.first_function), orbital), to_size(qside.functions())));
      const std::span<double> out = columns.accumulate(slot, kind);
      for (std::size_t g = 0; g < t1.size(); ++g) out[g] -= f * t1[g] * t2[g];
    }
  }
}

void fitted_density_atom(const FittedDensityImage& image, const FittedAtomStep& step,
                         FittedColumns& columns) {
  // With any other class word no column is made, and finishing the slots later finds nothing to
  // do.
  if (image.class_word != 2) return;
  const int natoms = static_cast<int>(image.basis.atoms.size());
  const int c = step.c;
  // These flags only save calls. QDRAT tests every block for Q and R itself, so the sums are the
  // same when atom_flags is false.
  const auto q_side = [&](int a) { return !step.atom_flags || has_first_class_q(image, a); };
  const auto r_side = [&](int a) { return !step.atom_flags || has_r(image, a); };
  for (std::size_t d = 0; d < step.densities.size(); ++d) {
    const FittedDensitySlot& density = step.densities[d];
    const int slot = static_cast<int>(d) + 1;
    // Ready-made products already contain the sum over all Q-side atoms, so one call replaces the
    // loop over b. Both branches cover just the R side of atom c; kind 51 is complete only after
    // every atom has been c.
    if (density.qd_products) {
      QDRAT2(image, c, density, slot, kind_whole, columns);
    } else {
      for (int b = 0; b < natoms; ++b)
        if (q_side(b) && r_side(c))
          QDRAT(image, b, c, 0, kind_whole, kind_whole, density.density, slot, columns);
    }
    if (image.coulomb_level > 1 && q_side(c) && r_side(c))
      QDRAT(image, c, c, -1, kind_no_plain_self, kind_no_self, density.density, slot, columns);
    // Here c is on the Q side and b on the R side. Over all values of c each ordered pair of
    // different atoms still comes up once.
    if (image.coulomb_level >= 4)
      for (int b = 0; b < natoms; ++b)
        if (b != c && q_side(c) && r_side(b))
          QDRAT(image, c, b, 1, kind_no_middle_pairs, kind_no_large_pairs, density.density, slot, columns);
  }
  if (step.orbitals == nullptr) return;
  const FittedOrbitalSlots& o = *step.orbitals;
  for (int k = 1; k <= o.slots.count(); ++k) {
    const int slot = step.orbital_offset + k;
    // Current and previous orbitals write to the same slot with opposite signs, so the slot ends
    // up with the difference of the two.
    orbital_corrections(image, c, k, false, o.C, o.slots, *o.cmax, slot, columns);
    if (o.previous.columns() > 0)
      orbital_corrections(image, c, k, true, o.previous, o.slots, *o.previous_cmax, slot, columns);
  }
}

// A missing destination means that nothing was removed at that level, so the level equals its
// source and becomes a plain copy.
void CPRC(FittedColumns& columns, int s, int kfrom, int kto, int npts) {
  const std::span<const double> from = columns.find(s, kfrom);
  if (from.empty()) return;
  const std::span<double> to = columns.find(s, kto);
  if (to.empty()) {
    std::copy_n(from.begin(), npts, columns.create(s, kto).begin());
    return;
  }
  for (std::size_t g = 0; g < to_size(npts); ++g) to[g] += from[g];
}

void finish_fitted_density(int count, int npts, FittedColumns& columns, int print) {
  for (int s = 1; s <= count; ++s) {
    const std::span<double> whole = columns.find(s, kind_whole);
    if (whole.empty()) continue;
    // Everything was accumulated with a minus sign. Only the whole is turned positive; the other
    // kinds stay negative so that adding the preceding level removes their pairs.
    for (std::size_t g = 0; g < to_size(npts); ++g) whole[g] = -whole[g];
    // The order matters because each step needs a finished source. If the whole is 5 and kinds 52,
    // 53, 55 and 54 hold -1, -0.5, -0.7 and -0.3, they become 4, 3.5, 2.8 and 2.5.
    CPRC(columns, s, kind_whole, kind_no_plain_self, npts);
    CPRC(columns, s, kind_no_plain_self, kind_no_self, npts);
    CPRC(columns, s, kind_no_self, kind_no_large_pairs, npts);
    CPRC(columns, s, kind_no_large_pairs, kind_no_middle_pairs, npts);
  }
  if (print <= 1) return;
  for (int s = 1; s <= count; ++s)
    for (int kind = kind_whole; kind <= kind_no_large_pairs; ++kind) {
      const std::span<const double> v = columns.find(s, kind);
      double sum = 0.0;
      // A column that was never made yields an empty span and is listed with the sum 0.
      for (std::size_t g = 0; g < std::min(v.size(), to_size(npts)); ++g) sum += std::abs(v[g]);
      out().list(" sum qdrx(ig,i,ih) ", kind - 50, s, sum);
    }
}

void QDR(const FittedDensityImage& image, const FittedDensitySlot& density,
         const FittedOrbitalSlots* orbitals, FittedColumns& columns, int print) {
  const int natoms = static_cast<int>(image.basis.atoms.size());
  const std::span<const FittedDensitySlot> densities(&density, 1);
  // Slot 1 belongs to the density, so an offset of 1 puts orbital k in slot k + 1. The levels are
  // finished after the loop because every atom adds to the same columns.
  for (int c = 0; c < natoms; ++c)
    fitted_density_atom(image, {.c = c, .densities = densities, .orbitals = orbitals, .orbital_offset = 1},
                        columns);
  finish_fitted_density(1 + (orbitals != nullptr ? orbitals->slots.count() : 0), image.npts, columns, print);
}

void QDROP(const FittedDensityImage& image, const FittedDensitySlot& closed, const FittedDensitySlot& open,
           FittedColumns& columns, int print) {
  const int natoms = static_cast<int>(image.basis.atoms.size());
  const std::array<FittedDensitySlot, 2> densities = {closed, open};
  // Both densities go through one atom step and land in slots 1 and 2 by their position in the
  // array, closed before open.
  for (int c = 0; c < natoms; ++c) fitted_density_atom(image, {.c = c, .densities = densities}, columns);
  finish_fitted_density(2, image.npts, columns, print);
}

SuperblockVectors::SuperblockVectors(int slots, int blocks)
    : slots_(slots), blocks_(blocks), table_(to_size(slots) * words * to_size(blocks), 0), arrays_(words) {
  if (slots < 0 || blocks < 0) fatal(" superblock vectors of", slots, " slots and", blocks, " blocks");
}

std::int64_t& SuperblockVectors::table(int s, int w, int i) {
  if (s < 1 || s > slots_ || w < 1 || w > words || i < 1 || i > blocks_)
    fatal(" superblock vector slot", s, w, i, " outside", slots_, words, blocks_);
  // The slot runs fastest, then the word, then the block. With 3 slots, (s, w, i) = (2, 7, 2) is
  // element 1 + 3 * (6 + 11) = 52.
  return table_[to_size(s - 1) + to_size(slots_) * (to_size(w - 1) + words * to_size(i - 1))];
}

std::span<double> SuperblockVectors::column(int s, int w, int i) {
  std::vector<double>& array = arrays_[to_size(w - 1)];
  // A word's array is allocated at full size on first use and not resized later, so columns handed
  // out earlier stay valid. With 3 slots, slot 2 of block 2 starts at (3 + 1) * 128 = 512.
  if (array.empty()) array.assign(to_size(slots_) * to_size(blocks_) * column_rows, 0.0);
  const std::size_t at = (to_size(i - 1) * to_size(slots_) + to_size(s - 1)) * column_rows;
  return std::span<double>(array).subspan(at, column_rows);
}

// Only the table is reset. The old numbers stay in the arrays until accumulate zeroes the column
// or create's caller overwrites it.
void SuperblockVectors::clear(int w, int i) {
  for (int s = 1; s <= slots_; ++s) table(s, w, i) = 0;
}

std::span<double> SuperblockFittedColumns::accumulate(int slot, int kind) {
  const int w = kind - kind_whole + first_fitted_word;
  std::int64_t& word = vectors_.table(slot, w, block_);
  const std::span<double> column = vectors_.column(slot, w, block_);
  if (word == 0) {
    std::fill(column.begin(), column.end(), 0.0);
    // The position is taken from slot 1 of block 1 and raised by 1, so that even the first column
    // has a nonzero word and 0 can mean absent. An offset of 512 is stored as 513.
    word = 1 + (column.data() - vectors_.column(1, w, 1).data());
  }
  return column.first(to_size(npts_));
}

std::span<double> SuperblockFittedColumns::find(int slot, int kind) {
  const int w = kind - kind_whole + first_fitted_word;
  // The table is asked first, so a lookup for a column that was not made does not allocate the
  // word's array.
  if (vectors_.table(slot, w, block_) == 0) return {};
  return vectors_.column(slot, w, block_).first(to_size(npts_));
}

std::span<double> SuperblockFittedColumns::create(int slot, int kind) {
  const int w = kind - kind_whole + first_fitted_word;
  const std::span<double> column = vectors_.column(slot, w, block_);
  // Setting the word marks the column as present before it has contents; the caller must fill all
  // npts values before anyone reads it.
  vectors_.table(slot, w, block_) = 1 + (column.data() - vectors_.column(1, w, 1).data());
  return column.first(to_size(npts_));
}

void CPRCJJ(SuperblockVectors& vectors, int s, int wfrom, int wto, int i, int npts) {
  SuperblockFittedColumns columns(vectors, i, npts);
  // Words are turned into kinds for CPRC and back again inside the columns object: word 8 becomes
  // 8 - 7 + 51 = kind 52.
  CPRC(columns, s, wfrom - first_fitted_word + kind_whole, wto - first_fitted_word + kind_whole, npts);
}

void QDRBIGHF(const FittedDensityImage& image, int c, int natoms, int i,
              std::span<const FittedDensitySlot> densities, SuperblockVectors& vectors) {
  SuperblockFittedColumns columns(vectors, i, image.npts);
  // The caller steps c from 0 to natoms - 1 for one block i. Starting elsewhere would add to the
  // sums of an earlier pass, and stopping early would leave the levels negative and unchained.
  if (c == 0)
    for (int w = first_fitted_word; w < first_fitted_word + 5; ++w) vectors.clear(w, i);
  fitted_density_atom(image, {.c = c, .densities = densities, .atom_flags = false}, columns);
  if (c == natoms - 1) finish_fitted_density(static_cast<int>(densities.size()), image.npts, columns, 0);
}

void QDRBIG(const FittedDensityImage& image, int i, const FittedOrbitalSlots& orbitals,
            SuperblockVectors& vectors) {
  SuperblockFittedColumns columns(vectors, i, image.npts);
  // This clears the words for every slot of block i, not just the orbital ones. Levels that
  // QDRBIGHF left for this block in the same SuperblockVectors are dropped, so they have to be
  // used beforehand.
  for (int w = first_fitted_word; w < first_fitted_word + 5; ++w) vectors.clear(w, i);
  const int natoms = static_cast<int>(image.basis.atoms.size());
  // No densities are passed, so the offset of 0 lets the orbitals start at slot 1.
  for (int c = 0; c < natoms; ++c)
    fitted_density_atom(image, {.c = c, .orbitals = &orbitals, .orbital_offset = 0, .atom_flags = false},
                        columns);
  finish_fitted_density(orbitals.slots.count(), image.npts, columns, 0);
}

}  // namespace torvex
