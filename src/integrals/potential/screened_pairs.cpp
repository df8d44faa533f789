/*
 * Runs the molecular-frame and one-centre pair loops with primitive pairs dropped by multipole
 * cut-offs, or with block densities supplied by the caller. The multipole drivers build a
 * screening object and hand it to a shared pair loop. Its select decides whether a block pair
 * takes part and, when the cut-offs come from the file, reads that pair's entries; its
 * primitive_pairs then turns the entries into skip flags and builds the surviving primitive pairs.
 * The two steps share unscreened_ and entries_, so primitive_pairs is valid only after select has
 * accepted the same block pair. The file is read sequentially, which makes the order of the tests
 * in select part of the file format.
 */
#include "integrals/potential/screened_pairs.hpp"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "integrals/potential/potential_errors.hpp"
#include "numerics/single_precision.hpp"
#include "state/fixed_table.hpp"
#include "storage/vector_records.hpp"

namespace torvex {

namespace {

// A count indexes the 169 entries of a block pair: anything else is a damaged file or table.
void check_entry_count(int n, std::string_view routine) {
  // Zero is valid and leaves the later loops empty. Callers test the count before it sets a loop
  // end or the length of a read into the entry arrays.
  if (n >= 0 && n <= max_primitive_pairs) return;
  fatal(" multipole cut-off count outside 0..169 in " + std::string(routine), n);
}

// The cut-off test of one entry: dropped when its centre has a cut-off and the radius is 0 or
// within it.
int cut_flag(std::int32_t centre, double radius, std::span<const double> centre_cutoff) {
  // Centres are numbered from 1 in the entries, hence the shift by one below.
  if (centre < 1 || centre > static_cast<int>(centre_cutoff.size()))
    fatal(" multipole centre index out of range in the cut-off entries", centre);
  const double x = centre_cutoff[to_size(centre - 1)];
  if (x == 0.0) return 0;
  // With a cut-off of 5.0, radii 4.2 and 0.0 give 1 (dropped) and 6.0 gives 0 (kept); a cut-off of
  // 0.0 has already kept everything.
  return radius <= x || radius == 0.0 ? 1 : 0;
}

// Sets only the count and the skip flags; the centres and radii are used in place from the tables
// and not copied into the entries.
void cut_from_memory(bool unscreened, std::size_t count_index, std::size_t position_index,
                     const MultipoleCutoffs& c, MultipoleEntries& e) {
  e.count = c.counts[count_index];
  check_entry_count(e.count, "cutmultmem");
  // Positions count from 1. When the count is 0 the loop does not run, so the start is not used.
  const int first = c.positions[position_index] - 1;
  for (int k = 0; k < e.count; ++k) {
    e.skip[to_size(k)] = 0;
    if (unscreened) continue;
    e.skip[to_size(k)] = cut_flag(c.centres[to_size(first + k)],
                                  static_cast<double>(c.radii[to_size(first + k)]), c.centre_cutoff);
  }
}

// The choices in which the three multipole drivers differ.
enum class CutoffSource { file, memory, stored };

struct MultipoleRules {
  std::string_view routine;                   // named by a failed read
  bool file_only_without_layouts = false;     // NAIMFMULDEN, NAIATMUL: the stored layout is read too
  const BlockPairDensity* density = nullptr;  // the caller's maxima, else the atom pair's own
};

CutoffSource source_of(const MultipoleCutoffs& c, const MultipoleRules& rules) {
  // Tables in memory take precedence over the stored layout, and the file is the fallback.
  // NAIMFMUL does not allow the stored layout, so without tables in memory it reads the file even
  // if c.stored is set.
  if (c.in_memory != 0) return CutoffSource::memory;
  if (rules.file_only_without_layouts && c.stored != 0) return CutoffSource::stored;
  return CutoffSource::file;
}

void cut(CutoffSource source, bool unscreened, int i, int bi, int j, int bj, const MultipoleCutoffs& c,
         MultipoleEntries& e) {
  switch (source) {
    case CutoffSource::memory:
      CUTMULTMEM(unscreened, i, bi, j, bj, c, e);
      break;
    case CutoffSource::stored:
      CUTMULTMEMST(unscreened, i, bi, j, bj, c, e);
      break;
    case CutoffSource::file:
      // Unlike the two memory cases, this one works on entries that read_multipole_entries has
      // already loaded for the block pair.
      CUTMULT(unscreened, c.centre_cutoff, e);
      break;
  }
}

/// The rules of NAIMFMUL and NAIMFMULDEN. A block pair below f that is not of two current-class
/// blocks is screened; its entries are consumed before the class rules of the grid build are
/// applied, so that reading keeps in step with the writer even for block pairs left out.
class MultipoleScreening {
 public:
  // Keeps a reference to the cut-offs, which must outlive the object; the rules are copied, so a
  // temporary will do, but the density they point to must also stay alive.
  MultipoleScreening(const MultipoleCutoffs& cutoffs, const MultipoleRules& rules)
      : cutoffs_(cutoffs), rules_(rules), source_(source_of(cutoffs, rules)) {}

  void begin(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call) {
    // Works on the same skip table that select tests, so it has to run before the first select of
    // an atom pair.
    PREPREF(i, j, r2, call.settings, call.scratch.skip);
  }
  bool skip_row(const AtomShells&, int, const PairLoopCall&) const { return false; }
  int row_length(int, int nj) const { return nj; }

  bool select(const AtomShells& i, int bi, const AtomShells& j, int bj, const PairLoopCall& call,
              double& pair_scale) {
    // Block pairs rejected here, by the derivative test or by grid_excludes_pair return before the
    // read and so consume no file entries.
    if (call.scratch.skip[to_size(bi + max_blocks_per_atom * bj)] == 1) return false;
    if (i.is_derivative(bi) && j.is_derivative(bj)) return false;
    const int current = call.grid.current_class;
    const bool same = i.class_of(bi) == current && j.class_of(bj) == current;
    // Types 10 and 1 are unscreened whatever their classes; types 6 and 4 are unscreened only if
    // both blocks are of the current class.
    unscreened_ = i.blocks[to_size(bi)].type > 6 || j.blocks[to_size(bj)].type > 6 || same;
    if (grid_excludes_pair(i, bi, j, bj, call)) return false;
    // Stands between the two exclusion tests on purpose: a pair that grid_excludes_block rejects
    // has still consumed its entries. Moving the read below that test would give the next block
    // pair the wrong entries.
    if (!unscreened_ && source_ == CutoffSource::file) read_multipole_entries(rules_.routine, entries_);
    if (grid_excludes_block(i, bi, call) || grid_excludes_block(j, bj, call)) return false;
    pair_scale = same ? 1.0 : scale(i, bi, j, bj, call.grid);
    return true;
  }

  int primitive_pairs(const AtomShells& i, int bi, const AtomShells& j, int bj, double r2, double pair_scale,
                      const PairLoopCall& call) {
    if (unscreened_)
      return NCONAB(i.blocks[to_size(bi)], j.blocks[to_size(bj)], i.centre, j.centre, r2, pair_scale,
                    call.settings, call.scratch.pairs);
    // Unscreened pairs have returned above, so the flag passed is false. With the file as source,
    // entries_ still holds what select read for this pair.
    cut(source_, false, i.atom, bi, j.atom, bj, cutoffs_, entries_);
    return NCONABMUL(i, bi, j, bj, entries_, r2, pair_scale, call.settings, call.scratch.pairs);
  }

 private:
  // The pair scale of NAIMF from the density maximum, before the reset for current-class pairs.
  double scale(const AtomShells& i, int bi, const AtomShells& j, int bj, const GridSelection& g) const {
    // In modes 1 and 2 a pair with no density source keeps density 0 and gets scale 0, while other
    // modes give 1. A density of 0.5 gives about 0.0005 in mode 1 and 5.0 in mode 2.
    if (g.pair_scale_mode != 1 && g.pair_scale_mode != 2) return 1.0;
    double density = 0.0;
    if (rules_.density != nullptr) {
      const BlockPairDensity& d = *rules_.density;
      // With the stored layout, pairs with i.atom <= j.atom are looked up with the block indices
      // exchanged: for leading dimension 10, bi = 2 and bj = 3 read element 23 instead of 32.
      const bool transposed = cutoffs_.stored != 0 && i.atom <= j.atom;
      const int index = transposed ? bj + d.leading_dimension * bi : bi + d.leading_dimension * bj;
      density = d.values[to_size(index)];
    } else if (!g.density_max.empty()) {
      density = g.density_max[to_size(bi + g.density_leading_dimension * bj)];
    }
    return g.pair_scale_mode == 1 ? widened(0.001f) * density : 10.0 * density;
  }

  const MultipoleCutoffs& cutoffs_;
  MultipoleRules rules_;
  CutoffSource source_;
  // Belongs to the block pair last examined; select sets it afresh before it can return true.
  bool unscreened_ = true;
  MultipoleEntries entries_;
};

/// The rules of NAIATMUL: NAIAT's, with the same screening and reading order as the two-centre
/// drivers.
class OneCentreMultipoleScreening {
 public:
  explicit OneCentreMultipoleScreening(const MultipoleCutoffs& cutoffs)
      : cutoffs_(cutoffs), source_(source_of(cutoffs, {"naiatmul", true, nullptr})) {}

  void begin(const AtomShells&, const AtomShells&, double, const PairLoopCall&) {}
  bool skip_row(const AtomShells&, int, const PairLoopCall&) const { return false; }
  // Both blocks are on one atom, so only bj = 0..bi is needed: row 2 has the three columns 0, 1
  // and 2.
  int row_length(int bi, int) const { return bi + 1; }

  bool select(const AtomShells& atom, int bi, const AtomShells&, int bj, const PairLoopCall& call,
              double& pair_scale) {
    pair_scale = 1.0;
    if (atom.is_derivative(bi) && atom.is_derivative(bj)) return false;
    const int current = call.grid.current_class;
    unscreened_ = atom.blocks[to_size(bi)].type > 6 || atom.blocks[to_size(bj)].type > 6 ||
                  (atom.class_of(bi) == current && atom.class_of(bj) == current);
    if (grid_excludes_pair(atom, bi, atom, bj, call)) return false;
    // As in the two-centre case, the read follows the pair exclusion and precedes the block
    // exclusions, so that the file position stays in step.
    if (!unscreened_ && source_ == CutoffSource::file) read_multipole_entries("naiatmul", entries_);
    return !grid_excludes_block(atom, bi, call) && !grid_excludes_block(atom, bj, call);
  }

  int primitive_pairs(const AtomShells& atom, int bi, const AtomShells&, int bj, double, double,
                      const PairLoopCall& call) {
    if (unscreened_)
      return NCONAA(atom.blocks[to_size(bi)], atom.blocks[to_size(bj)], call.settings, call.scratch.pairs);
    cut(source_, false, atom.atom, bi, atom.atom, bj, cutoffs_, entries_);
    return NCONAAMUL(atom, bi, bj, entries_, call.settings, call.scratch.pairs);
  }

 private:
  const MultipoleCutoffs& cutoffs_;
  CutoffSource source_;
  bool unscreened_ = true;
  MultipoleEntries entries_;
};

}  // namespace

// Takes a count record, then the centres, then the radii. The skip flags are left as they were, so
// CUTMULT has to follow before the entries are used for screening.
void read_multipole_entries(std::string_view routine, MultipoleEntries& entries) {
  std::vector<std::byte> payload;
  const IoStatus status = unit(multipole_cutoff_unit).try_read_record(payload);
  std::int32_t n = 0;
  // A record shorter than the count is treated like a failed read; a longer one is accepted and
  // only its leading bytes are used.
  if (!status.ok() || payload.size() < sizeof n) RDERROR(multipole_cutoff_unit, routine);
  std::memcpy(&n, payload.data(), sizeof n);
  check_entry_count(n, routine);
  entries.count = n;
  // Both vector reads are issued for n = 0 too, so the sequence of calls is the same for every
  // block pair.
  RDIVEC(multipole_cutoff_unit, {entries.centre.data(), to_size(n)});
  RDVEC(multipole_cutoff_unit, {entries.radius.data(), to_size(n)});
}

void CUTMULT(bool unscreened, std::span<const double> centre_cutoff, MultipoleEntries& entries) {
  for (int k = 0; k < entries.count; ++k) {
    entries.skip[to_size(k)] = 0;
    if (!unscreened)
      entries.skip[to_size(k)] =
          cut_flag(entries.centre[to_size(k)], entries.radius[to_size(k)], centre_cutoff);
  }
}

void CUTMULTMEM(bool unscreened, int i, int bi, int j, int bj, const MultipoleCutoffs& cutoffs,
                MultipoleEntries& entries) {
  const std::size_t bd = to_size(cutoffs.block_dim), na = to_size(cutoffs.atoms);
  // The index bi runs fastest, then bj, i and j, all from 0. With block_dim = 10 and atoms = 4, bi
  // = 1, bj = 2, i = 3, j = 0 give 1 + 10 * (2 + 10 * 3) = 321.
  const std::size_t index = to_size(bi) + bd * (to_size(bj) + bd * (to_size(i) + na * to_size(j)));
  cut_from_memory(unscreened, index, index, cutoffs, entries);
}

void CUTMULTMEMST(bool unscreened, int i, int bi, int j, int bj, const MultipoleCutoffs& cutoffs,
                  MultipoleEntries& entries) {
  const std::size_t bd = to_size(cutoffs.block_dim), na = to_size(cutoffs.atoms);
  const std::size_t count_index = to_size(bi) + bd * (to_size(bj) + bd * (to_size(i) + na * to_size(j)));
  // Counts are indexed by both atoms, but positions only by j, so the position table has to belong
  // to the atom i in hand. For block_dim = 10, bi = 1, bj = 2, i = 3 and j = 0 the position is
  // element 21, whatever i is.
  cut_from_memory(unscreened, count_index, to_size(bi) + bd * (to_size(bj) + bd * to_size(j)), cutoffs,
                  entries);
}

int NCONABMUL(const AtomShells& i, int bi, const AtomShells& j, int bj, const MultipoleEntries& entries,
              double r2, double pair_scale, const PotentialSettings& settings, PrimitivePairs& pairs) {
  PairOmissions omit{entries.flags()};
  const int ncon = screened_primitive_pairs(i.blocks[to_size(bi)], j.blocks[to_size(bj)], i.centre, j.centre,
                                            r2, pair_scale, settings, pairs, "ncon.gt.npcn in nconab", &omit);
  // The flags are matched to primitive pairs by their order alone, so a differing number of
  // visited pairs means that they belong to another block pair or ordering. The test can only
  // follow the pass, which does the counting.
  if (omit.visited != entries.count) {
    out().list("Ncont doesnt match nconw", entries.count, omit.visited);
    out().list("ia ja icb jcb", i.atom + 1, j.atom + 1, bi + 1, bj + 1);
    SPLAT();
  }
  return ncon;
}

int NCONAAMUL(const AtomShells& atom, int bi, int bj, const MultipoleEntries& entries,
              const PotentialSettings& settings, PrimitivePairs& pairs) {
  PairOmissions omit{entries.flags()};
  const int ncon = NCONAA(atom.blocks[to_size(bi)], atom.blocks[to_size(bj)], settings, pairs, &omit);
  // Same consistency test as in NCONABMUL, with the visited number printed first.
  if (omit.visited != entries.count) {
    out().list("Nconwas nait problem", omit.visited, entries.count);
    SPLAT();
  }
  return ncon;
}

void NAIMFDEN(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
              const BlockPairDensity& density) {
  // Works on a copy, so the caller's grid selection keeps its own density maxima.
  GridSelection grid = call.grid;
  grid.density_max = density.values;
  grid.density_leading_dimension = density.leading_dimension;
  // The initialisers are positional and must follow the member order of PairLoopCall; only the
  // grid differs from the caller's call.
  const PairLoopCall with_density{call.batch, call.distances, call.mode, call.shells, call.settings,
                                  grid,       call.scratch,   call.ints, call.work,   call.cpu};
  NAIMF(i, j, r2, with_density);
}

void NAIMFMUL(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
              const MultipoleCutoffs& cutoffs) {
  MultipoleScreening screening(cutoffs, {"naimfmul", false, nullptr});
  molecular_frame_pairs(i, j, r2, call, screening);
}

void NAIMFMULDEN(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call,
                 const MultipoleCutoffs& cutoffs, const BlockPairDensity& density) {
  // The density replaces the maxima in call.grid for the pair scale, and the stored layout is
  // allowed as a cut-off source.
  MultipoleScreening screening(cutoffs, {"naimfmulden", true, &density});
  molecular_frame_pairs(i, j, r2, call, screening);
}

void NAIATMUL(const AtomShells& atom, const PairLoopCall& call, const MultipoleCutoffs& cutoffs) {
  OneCentreMultipoleScreening screening(cutoffs);
  // The atom stands for both centres at distance 0; the screening takes its blocks from the first
  // argument only.
  point_set_pairs<true>(atom, atom, 0.0, call, screening);
}

}  // namespace torvex
