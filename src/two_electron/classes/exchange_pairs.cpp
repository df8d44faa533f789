/*
 * Turns atoms and their basis blocks into the shell-pair data that exchange batches read, and
 * moves those data to and from a scratch unit. The path runs from flat shell lists per atom,
 * through atom pairs grouped by row, sorted by distance and cut into chunks, to one unit per chunk
 * and kind pair. Within a unit, shell pairs are ordered by contraction class, the number of
 * primitive pairs that survive the distance cutoff, so that a class is one contiguous run. On the
 * scratch unit the counts and class tables travel in a header record and the long columns in
 * another; the header must be at hand before the columns can be read, because it gives their
 * sizes.
 */
#include "two_electron/classes/exchange_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/pairs/pair_basis.hpp"

namespace torvex {
namespace {

// Searches the kinds in enum order, so the first kind with this function count wins; a count that
// no kind has ends the run.
ShellKind kind_of_functions(int functions) {
  for (int k = 0; k < shell_kind_count; ++k)
    if (shell_kind_functions[static_cast<std::size_t>(k)] == functions) return static_cast<ShellKind>(k);
  fatal("Unknown nblkf value: ", functions);
}

// Reaches the free function `unit` from functions such as WRTAB and RDAB, whose own parameter is
// called `unit` and hides it.
Unit& unit_of(int number) {
  return unit(number);
}

std::size_t at(ShellKind k) {
  return static_cast<std::size_t>(k);
}

}  // namespace

// Everything beyond element 18 shares row 4, so rows stay in 1..4 and fit the 5 by 5 group table
// of list_pairs.
int element_row(int element) {
  return element <= 2 ? 1 : element <= 10 ? 2 : element <= 18 ? 3 : 4;
}

// Flattens each atom's blocks into shells and numbers their primitives as the cutoff table
// expects. An sp block takes two runs of numbers, its s part and then its p part: with 3
// primitives starting at 6, s has 6..8, p has 9..11 and the next block starts at 12.
std::vector<ExchangeAtom> exchange_atoms(std::span<const std::vector<Block>> atom_blocks,
                                         std::span<const int> element_numbers,
                                         std::span<const int> atom_kinds,
                                         std::span<const std::array<double, 3>> centres,
                                         bool derivative_mode) {
  check_pair_basis(atom_blocks, element_numbers);
  std::vector<ExchangeAtom> atoms(atom_blocks.size());
  for (std::size_t a = 0; a < atom_blocks.size(); ++a) {
    ExchangeAtom& atom = atoms[a];
    atom.element = element_numbers[a];
    atom.kind = atom_kinds[a];
    atom.centre = centres[a];
    int primitive = 0;
    for (const Block& b : atom_blocks[a]) {
      const int n = static_cast<int>(b.primitives());
      const ShellKind kind = kind_of_functions(b.functions());
      // In derivative mode an sp block becomes separate s and p shells with their own
      // coefficients, so later steps meet no sp kind and need no ratios.
      if (kind == ShellKind::sp && derivative_mode) {
        atom.shells.push_back({ShellKind::s, b.first_function, primitive, b.exponents, b.coefficients, {}});
        atom.shells.push_back(
            {ShellKind::p, b.first_function + 1, primitive + n, b.p_part_exponents(), b.p_coefficients, {}});
      } else if (kind == ShellKind::sp) {
        // The whole sp shell is described by its p part: function number, primitive numbers (and
        // so the cutoffs), exponents and coefficients. The s part survives only as the ratios
        // below and as the function just before `first_function`.
        ExchangeShell shell{kind, b.first_function + 1, primitive + n, b.p_part_exponents(), b.p_coefficients,
                            {}};
        // One s/p coefficient ratio per primitive; CALCAB turns it into the factor that leads from
        // the p prefactor to the s one.
        for (std::size_t k = 0; k < b.primitives(); ++k)
          shell.sp_ratio.push_back(b.coefficients[k] / b.p_coefficients[k]);
        atom.shells.push_back(std::move(shell));
      } else {
        atom.shells.push_back({kind, b.first_function, primitive, b.exponents, b.coefficients, {}});
      }
      // Advances by both runs of an sp block in either mode, so primitive numbers do not depend on
      // whether the block was split.
      primitive += kind == ShellKind::sp ? 2 * n : n;
    }
  }
  return atoms;
}

// In-place heap sort into ascending key order, with `first` and `second` carried along; both must
// be as long as `key`. It is not stable: the order of equal keys follows from the heap steps, so
// changing a comparison can reorder atom pairs at equal distances and everything built from them.
void SORTPC(std::span<double> key, std::span<int> first, std::span<int> second) {
  const std::size_t n = key.size();
  // The loop below needs at least two entries: with one, `--ir` would reach 0 and step past the
  // exit test at 1.
  if (n < 2) return;
  // 1-based heap positions, as the classic heap sort writes them.
  const auto K = [&](std::size_t i) -> double& { return key[i - 1]; };
  const auto move = [&](std::size_t to, std::size_t from) {
    key[to - 1] = key[from - 1];
    first[to - 1] = first[from - 1];
    second[to - 1] = second[from - 1];
  };
  // `l` above 1 means the heap is still being built. Positions beyond n/2 have no children, so
  // building starts at n/2: for n = 5, l starts at 3 and entries 2 and 1 are sifted down before
  // extraction begins.
  std::size_t l = n / 2 + 1, ir = n;
  for (;;) {
    double taken_key;
    int taken_first, taken_second;
    if (l > 1) {
      --l;
      taken_key = K(l), taken_first = first[l - 1], taken_second = second[l - 1];
    } else {
      // Extraction: the root, the largest key left, moves to the end of the heap, and the entry it
      // displaces is sifted down from the root.
      taken_key = K(ir), taken_first = first[ir - 1], taken_second = second[ir - 1];
      move(ir, 1);
      // With one position left, the entry in hand is the smallest and goes to the front.
      if (--ir == 1) {
        key[0] = taken_key, first[0] = taken_first, second[0] = taken_second;
        return;
      }
    }
    std::size_t i = l, j = 2 * l;
    while (j <= ir) {
      // Follows the larger child, the left one on a tie; an entry equal to that child stops here
      // instead of sinking further.
      if (j < ir && K(j) < K(j + 1)) ++j;
      if (K(j) <= taken_key) break;
      move(i, j);
      i = j;
      j *= 2;
    }
    key[i - 1] = taken_key, first[i - 1] = taken_first, second[i - 1] = taken_second;
  }
}

namespace {

/// The largest contraction and shell count of every kind over the representatives of the atom
/// kinds; in derivative mode there are no sp shells, so their limits go to s and p.
void kind_limits(const ExchangeClassInput& input, ExchangeSetup& setup) {
  // The first atom of a kind stands for all atoms of that kind, so atoms sharing a kind number
  // must carry the same shells.
  std::vector<bool> seen_kind;
  for (const ExchangeAtom& atom : input.atoms) {
    if (static_cast<std::size_t>(atom.kind) >= seen_kind.size())
      seen_kind.resize(static_cast<std::size_t>(atom.kind) + 1);
    if (seen_kind[static_cast<std::size_t>(atom.kind)]) continue;
    seen_kind[static_cast<std::size_t>(atom.kind)] = true;
    std::array<int, shell_kind_count> count{};
    for (const ExchangeShell& s : atom.shells) {
      ++count[at(s.kind)];
      setup.max_primitives[at(s.kind)] =
          std::max(setup.max_primitives[at(s.kind)], static_cast<int>(s.exponents.size()));
    }
    for (std::size_t k = 0; k < count.size(); ++k)
      setup.max_shells[k] = std::max(setup.max_shells[k], count[k]);
  }
  // `present` lists the kinds in enum order. Kind indices elsewhere are positions in this list,
  // not ShellKind values.
  for (int k = 0; k < shell_kind_count; ++k)
    if (setup.max_shells[static_cast<std::size_t>(k)] > 0) setup.present.push_back(static_cast<ShellKind>(k));
}

/// The atom pairs of the class by row group (1,1), (2,1), (2,2), (3,1), ..., each sorted by distance.
void list_pairs(const ExchangeClassInput& input, PairListing listing, ExchangeSetup& setup,
                std::vector<std::size_t>& group_sizes) {
  const int natoms = static_cast<int>(input.atoms.size());
  std::array<std::array<std::vector<std::array<int, 2>>, 5>, 5> groups;
  for (int j = 0; j < natoms; ++j) {
    // Both listings keep i < j, so a pair appears once and the higher atom number comes first.
    const int first = listing == PairListing::every_pair ? 0 : input.strip_first_atom;
    const int last = listing == PairListing::every_pair ? j - 1 : std::min(input.strip_last_atom, j - 1);
    for (int i = first; i <= last; ++i) {
      const ExchangeAtom &J = input.atoms[static_cast<std::size_t>(j)],
                         &I = input.atoms[static_cast<std::size_t>(i)];
      if (J.element <= 0 || I.element <= 0) continue;
      if (listing == PairListing::strip_near_pairs) {
        // The near table takes 1-based atom numbers.
        if (input.near != nullptr && (*input.near)(j + 1, i + 1) != 1) continue;
        // Of symmetry-equivalent pairs, those that do not represent their orbit are dropped here;
        // CALCAB makes up for them with the orbit weight.
        if (input.symmetry.active && !input.symmetry.represents(j, i)) continue;
      }
      const int r = element_row(J.element), s = element_row(I.element);
      groups[static_cast<std::size_t>(std::max(r, s))][static_cast<std::size_t>(std::min(r, s))].push_back(
          {j, i});
    }
  }
  for (std::size_t r = 1; r <= 4; ++r)
    for (std::size_t s = 1; s <= r; ++s) {
      auto& group = groups[r][s];
      std::vector<double> key;
      std::vector<int> js, is;
      for (const auto& p : group) {
        double d2 = 0;
        for (std::size_t c = 0; c < 3; ++c) {
          const double d = input.atoms[static_cast<std::size_t>(p[0])].centre[c] -
                           input.atoms[static_cast<std::size_t>(p[1])].centre[c];
          d2 += d * d;
        }
        key.push_back(d2), js.push_back(p[0]), is.push_back(p[1]);
      }
      // Sorts on squared distances, which gives the same order as distances without the roots.
      SORTPC(key, js, is);
      for (std::size_t e = 0; e < key.size(); ++e) {
        setup.pairs.push_back({js[e], is[e]});
        setup.distance2.push_back(key[e]);
      }
      // Empty groups are recorded too, so the list has ten sizes and a position in it is the group
      // number: (1,1) is 0, (2,1) is 1, (2,2) is 2.
      group_sizes.push_back(key.size());
    }
}

/// The chunk size that keeps one atom pair's set-up within half the trunk, and the chunks of every
/// group: the first chunk of a group takes what the others leave.
void cut_chunks(const ExchangeClassInput& input, const std::vector<std::size_t>& group_sizes,
                ExchangeSetup& setup) {
  const std::size_t largest = *std::max_element(group_sizes.begin(), group_sizes.end());
  if (largest == 0) return;
  // Upper bounds for one atom pair over the kind pairs: P primitive pairs, Q shell pairs, M the
  // longest contraction. Two different kinds count twice, because either atom may hold the first
  // kind.
  long P = 0, Q = 0, M = 0;
  for (std::size_t k = 0; k < shell_kind_count; ++k) {
    const long m1 = setup.max_primitives[k], m2 = setup.max_shells[k];
    P = std::max(P, m1 * m1 * m2 * m2);
    Q = std::max(Q, m2 * m2);
    M = std::max(M, m1);
    for (std::size_t k2 = 0; k2 < k; ++k2) {
      P = std::max(P, 2 * m1 * m2 * setup.max_primitives[k2] * setup.max_shells[k2]);
      Q = std::max(Q, 2 * m2 * setup.max_shells[k2]);
    }
  }
  // The divisor is the trunk words allowed for one atom pair. With just two s shells of 3
  // primitives, P = 36, Q = 4 and M = 3 give 9 + 216 + 4 = 229; a trunk of 100000 words then
  // allows 50000 / 229 = 218 atom pairs.
  const auto cap = static_cast<std::size_t>(static_cast<long>(input.trunk_words / 2) / (M * M + 6 * P + Q));
  if (cap == 0)
    fatal(" the trunk holds the pair data of no atom pair: ", static_cast<std::int64_t>(input.trunk_words));
  // Evens out the chunks of the largest group instead of filling them to the cap: 250 pairs with a
  // cap of 100 need 3 chunks, so the size becomes 84, which can never exceed the cap.
  const std::size_t chunks = (largest + cap - 1) / cap;
  setup.chunk_size = (largest + chunks - 1) / chunks;
  int group = 0;
  std::size_t start = 0;
  for (std::size_t n : group_sizes) {
    if (n > 0) {
      // Rounding up keeps the first chunk between 1 and chunk_size pairs: for 250 pairs and size
      // 84 there are 3 chunks, of 82, 84 and 84.
      const std::size_t count = (n + setup.chunk_size - 1) / setup.chunk_size;
      const std::size_t first = n - (count - 1) * setup.chunk_size;
      setup.chunks.push_back({group, start, first});
      for (std::size_t c = 1; c < count; ++c)
        setup.chunks.push_back({group, start + first + (c - 1) * setup.chunk_size, setup.chunk_size});
    }
    start += n;
    ++group;
  }
}

}  // namespace

// The order matters: the chunk size rests on the kind limits and on the group sizes of the
// listing. With no atom pairs the chunk list stays empty.
ExchangeSetup exchange_setup(const ExchangeClassInput& input, PairListing listing) {
  ExchangeSetup setup;
  kind_limits(input, setup);
  std::vector<std::size_t> group_sizes;
  list_pairs(input, listing, setup, group_sizes);
  cut_chunks(input, group_sizes, setup);
  return setup;
}

namespace {

/// A shell pair found on an atom pair, before sorting: its shells and surviving primitive pairs.
struct FoundShellPair {
  // Position within the chunk, not in the setup's pair list.
  int atom_pair = 0;
  int first_atom = 0, second_atom = 0;
  // Points into the input's shell lists, so the input must outlive the found pairs.
  const ExchangeShell* first = nullptr;
  const ExchangeShell* second = nullptr;
  std::vector<std::array<int, 2>> primitives;  // (pa, pb) kept
  double distance2 = 0;
};

/// The shell pairs of the kind pair on the chunk's atom pairs with their surviving primitive pairs
/// (GETAB): on atom pair (J, I), block of J outer, block of I inner, the shell of the first kind
/// first; equal kinds put the first shell on J.
std::vector<FoundShellPair> GETAB(const ExchangeClassInput& input, const ExchangeSetup& setup,
                                  const PairChunk& chunk, std::array<ShellKind, 2> kinds, int capacity,
                                  KindPairUnit& unit) {
  std::vector<FoundShellPair> found;
  for (std::size_t a = 0; a < chunk.pair_count; ++a) {
    const auto [j, i] = setup.pairs[chunk.first_pair + a];
    const double R2 = setup.distance2[chunk.first_pair + a];
    const ExchangeAtom &J = input.atoms[static_cast<std::size_t>(j)],
                       &I = input.atoms[static_cast<std::size_t>(i)];
    for (const ExchangeShell& bJ : J.shells)
      for (const ExchangeShell& bI : I.shells) {
        // Assumes the first shell sits on J. The empty branch below keeps that and also catches
        // equal kinds, so a pair of equal kinds is found once and never swapped.
        FoundShellPair pair{static_cast<int>(a), j, i, &bJ, &bI, {}, R2};
        if (bJ.kind == kinds[0] && bI.kind == kinds[1]) {
        } else if (bJ.kind == kinds[1] && bI.kind == kinds[0]) {
          // Swaps atoms together with shells, so that `first_atom` still owns `first`; the cutoff
          // lookup, the pair vector and the product centre rely on that.
          pair = {static_cast<int>(a), i, j, &bI, &bJ, {}, R2};
        } else {
          continue;
        }
        const int first_kind = input.atoms[static_cast<std::size_t>(pair.first_atom)].kind;
        const int second_kind = input.atoms[static_cast<std::size_t>(pair.second_atom)].kind;
        for (int pa = 0; pa < static_cast<int>(pair.first->exponents.size()); ++pa)
          for (int pb = 0; pb < static_cast<int>(pair.second->exponents.size()); ++pb)
            if (R2 <= input.cutoffs(first_kind, pair.first->first_primitive + pa, second_kind,
                                    pair.second->first_primitive + pb))
              pair.primitives.push_back({pa, pb});
        const int c = static_cast<int>(pair.primitives.size());
        // A shell pair without a surviving primitive pair has no class and is left out of the
        // unit.
        if (c == 0) continue;
        // Must come before the count below, whose table has columns for classes 1 to `capacity`
        // only.
        if (c > capacity) fatal("Basis set info error: ncmx > npcmx");
        unit.smallest_class = std::min(unit.smallest_class, c);
        unit.largest_class = std::max(unit.largest_class, c);
        // Atom pairs run fastest and class c is column c - 1: in a chunk of 10 pairs, pair 3 with
        // class 2 is entry 3 + 10 * 1 = 13.
        ++unit.pair_class_count[static_cast<std::size_t>(a) +
                                chunk.pair_count * static_cast<std::size_t>(c - 1)];
        found.push_back(std::move(pair));
      }
  }
  return found;
}

/// Orders the shell pairs by class, then atom pair, then discovery (SORTAB), and fills the class
/// tables.
std::vector<const FoundShellPair*> SORTAB(const std::vector<FoundShellPair>& found, KindPairUnit& unit) {
  // The result points into `found`, which must stay alive and unchanged while it is used.
  std::vector<const FoundShellPair*> sorted;
  int prims = 0;
  for (int c = unit.smallest_class; c <= unit.largest_class; ++c) {
    const auto cs = static_cast<std::size_t>(c);
    // All pairs of a class have c primitive pairs, so pair s of the class starts at its primitive
    // offset plus s * c. With 4 pairs of class 1 and 2 of class 3, class 3 starts at shell pair 4
    // and primitive pair 4, and its second pair at primitive pair 7. Class 2, within the range but
    // empty, gets the same starts and a count of 0.
    unit.class_first_shell_pair[cs] = static_cast<int>(sorted.size());
    unit.class_prim_offset[cs] = prims;
    for (int a = 0; a < unit.atom_pairs; ++a)
      for (const FoundShellPair& p : found)
        if (p.atom_pair == a && static_cast<int>(p.primitives.size()) == c) {
          sorted.push_back(&p);
          prims += c;
        }
    unit.class_shell_pairs[cs] = static_cast<int>(sorted.size()) - unit.class_first_shell_pair[cs];
  }
  return sorted;
}

/// The data of every stored shell pair and primitive pair (CALCAB): exponents, 1/(2p), the prefactor
/// (1/(2p))^e sqrt(w) sqrt(8) S ca cb exp(-ab/p R^2), e = la + lb + 3/2 (one more for derivatives),
/// w the atom pair's orbit size under symmetry, the product centre and the sp factors 2p s/p.
void CALCAB(const ExchangeClassInput& input, const std::vector<const FoundShellPair*>& sorted,
            KindPairUnit& unit) {
  // For an s and a p shell e = 0 + 1 + 1.5 = 2.5, or 3.5 in derivative mode.
  const double e = shell_kind_l[at(unit.kinds[0])] + shell_kind_l[at(unit.kinds[1])] +
                   (input.derivative_mode ? 1 : 0) + 1.5;
  for (const FoundShellPair* p : sorted) {
    const ExchangeAtom& A = input.atoms[static_cast<std::size_t>(p->first_atom)];
    const ExchangeAtom& B = input.atoms[static_cast<std::size_t>(p->second_atom)];
    unit.functions.push_back({p->first->first_function, p->second->first_function});
    // Points from the first shell's atom to the second's, so its sign depends on the swap made in
    // GETAB.
    unit.vectors.push_back({B.centre[0] - A.centre[0], B.centre[1] - A.centre[1], B.centre[2] - A.centre[2]});
    // Only the root of the weight goes in, since a quartet multiplies a bra and a ket prefactor:
    // on the same atom pair the two roots give the full w.
    const double w = input.symmetry.active ? input.symmetry.weight(p->first_atom, p->second_atom) : 1.0;
    for (const auto& [pa, pb] : p->primitives) {
      const double a = p->first->exponents[static_cast<std::size_t>(pa)];
      const double b = p->second->exponents[static_cast<std::size_t>(pb)];
      const double sum = a + b, h = 0.5 / sum;
      unit.a.push_back(a);
      unit.b.push_back(b);
      unit.half_inverse.push_back(h);
      // For a = 1 and b = 3, p = 4: h = 0.125, the exponential is exp(-0.75 R^2), and the product
      // centre below lies at (A + 3B) / 4.
      unit.prefactor.push_back(std::pow(h, e) * std::sqrt(w) * std::sqrt(8.0) * input.overlap_constant *
                               p->first->coefficients[static_cast<std::size_t>(pa)] *
                               p->second->coefficients[static_cast<std::size_t>(pb)] *
                               std::exp(-(a * b / sum) * p->distance2));
      std::array<double, 3> P{};
      for (std::size_t c = 0; c < 3; ++c) P[c] = (a * A.centre[c] + b * B.centre[c]) / sum;
      unit.centre.push_back(P);
      // Multiplying the prefactor by this factor gives the s part's: the ratio exchanges the
      // coefficient and 2p removes one power of 1/(2p). For other kinds the column stays empty.
      if (unit.kinds[0] == ShellKind::sp)
        unit.first_sp_factor.push_back(2 * sum * p->first->sp_ratio[static_cast<std::size_t>(pa)]);
      if (unit.kinds[1] == ShellKind::sp)
        unit.second_sp_factor.push_back(2 * sum * p->second->sp_ratio[static_cast<std::size_t>(pb)]);
    }
  }
}

}  // namespace

// Here `i` and `j` are positions in `setup.present`. A kind pair with no surviving shell pair
// gives a unit whose totals are 0.
KindPairUnit kind_pair_unit(const ExchangeClassInput& input, const ExchangeSetup& setup,
                            const PairChunk& chunk, int i, int j) {
  KindPairUnit unit;
  unit.kind_index = {i, j};
  unit.kinds = {setup.present[static_cast<std::size_t>(i)], setup.present[static_cast<std::size_t>(j)]};
  unit.atom_pairs = static_cast<int>(chunk.pair_count);
  unit.class_capacity = setup.max_primitives[at(unit.kinds[0])] * setup.max_primitives[at(unit.kinds[1])];
  // Must be sized and zeroed before GETAB, which increments it in place.
  unit.pair_class_count.assign(chunk.pair_count * static_cast<std::size_t>(unit.class_capacity), 0);
  // Kept in a named local because the pointers that SORTAB hands to CALCAB refer to its elements.
  const std::vector<FoundShellPair> found = GETAB(input, setup, chunk, unit.kinds, unit.class_capacity, unit);
  CALCAB(input, SORTAB(found, unit), unit);
  // Taken from the filled columns; RDAB later sizes its arrays from these two totals.
  unit.shell_pair_total = static_cast<int>(unit.functions.size());
  unit.prim_pair_total = static_cast<int>(unit.a.size());
  return unit;
}

// Copies the counts and class tables without the long columns, which is what RDAB needs to read
// those back. A new scalar or class table in the unit has to be added here as well.
KindPairUnit unit_header(const KindPairUnit& unit) {
  KindPairUnit header;
  header.kind_index = unit.kind_index;
  header.kinds = unit.kinds;
  header.atom_pairs = unit.atom_pairs;
  header.class_capacity = unit.class_capacity;
  header.smallest_class = unit.smallest_class;
  header.largest_class = unit.largest_class;
  header.class_first_shell_pair = unit.class_first_shell_pair;
  header.class_prim_offset = unit.class_prim_offset;
  header.class_shell_pairs = unit.class_shell_pairs;
  header.shell_pair_total = unit.shell_pair_total;
  header.prim_pair_total = unit.prim_pair_total;
  return header;
}

namespace {

/// The columns of a unit's arrays, in the order of its record.
template <class Unit, class Visit>
void visit_unit_columns(Unit& unit, Visit&& visit) {
  // WRTAB and RDAB both go through this one list, so the written and read orders cannot drift
  // apart. A visitor is called with a whole vector, or with a component number and rows of small
  // arrays, which the record holds as one column per component.
  visit(unit.pair_class_count);
  for (std::size_t s = 0; s < 2; ++s) visit(s, unit.functions);
  for (std::size_t c = 0; c < 3; ++c) visit(c, unit.vectors);
  visit(unit.a), visit(unit.b), visit(unit.half_inverse), visit(unit.prefactor);
  for (std::size_t c = 0; c < 3; ++c) visit(c, unit.centre);
  if (unit.kinds[0] == ShellKind::sp) visit(unit.first_sp_factor);
  if (unit.kinds[1] == ShellKind::sp) visit(unit.second_sp_factor);
}

template <class T, std::size_t N>
std::vector<T> column_of(const std::vector<std::array<T, N>>& rows, std::size_t c) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r[c]);
  return out;
}

struct PutColumns {
  RecordWriter& record;
  void operator()(const std::vector<std::int32_t>& v) const { record.put(std::span<const std::int32_t>(v)); }
  void operator()(const std::vector<double>& v) const { record.put(std::span<const double>(v)); }
  template <class T, std::size_t N>
  void operator()(std::size_t c, const std::vector<std::array<T, N>>& rows) const {
    std::vector<T> column = column_of(rows, c);
    // Works on the copied column, so the unit in memory keeps its 0-based numbers.
    if constexpr (std::is_same_v<T, std::int32_t>)
      for (T& f : column) ++f;  // function numbers go to the file 1-based
    record.put(std::span<const T>(column));
  }
};
// Reads as many values as the vectors already hold, so they must have their final sizes
// beforehand.
struct GetColumns {
  RecordReader& record;
  void operator()(std::vector<std::int32_t>& v) const { record.get(std::span<std::int32_t>(v)); }
  void operator()(std::vector<double>& v) const { record.get(std::span<double>(v)); }
  template <class T, std::size_t N>
  void operator()(std::size_t c, std::vector<std::array<T, N>>& rows) const {
    std::vector<T> column(rows.size());
    record.get(std::span<T>(column));
    // Undoes the 1-based shift for the integer columns; floating-point columns are taken as they
    // are.
    for (std::size_t r = 0; r < rows.size(); ++r)
      rows[r][c] = std::is_same_v<T, std::int32_t> ? column[r] - 1 : column[r];
  }
};
}  // namespace

// Writes the columns as a single record. The totals and class tables are not in it; they go
// through KindPairTables and the chunk header record.
void WRTAB(const KindPairUnit& unit) {
  RecordWriter record;
  visit_unit_columns(unit, PutColumns{record});
  if (!unit_of(atom_pair_scratch_unit).try_write_record(record.bytes()).ok())
    WRERROR(atom_pair_scratch_unit, "wrtab");
}

// Needs a unit whose kinds, atom pair count, class capacity and totals are already set, for
// example from read_chunk_header_record. Those give the column lengths; the record itself stores
// none that are checked here.
void RDAB(KindPairUnit& unit) {
  std::vector<std::byte> payload;
  if (!unit_of(atom_pair_scratch_unit).try_read_record(payload).ok())
    DIE("Error reading from unit iodrvab in subr rdab");
  RecordReader record(payload);
  const auto shells = static_cast<std::size_t>(unit.shell_pair_total);
  const auto prims = static_cast<std::size_t>(unit.prim_pair_total);
  unit.pair_class_count.assign(to_size(unit.atom_pairs) * to_size(unit.class_capacity), 0);
  unit.functions.assign(shells, {});
  unit.vectors.assign(shells, {});
  unit.centre.assign(prims, {});
  for (auto* v : {&unit.a, &unit.b, &unit.half_inverse, &unit.prefactor}) v->assign(prims, 0.0);
  if (unit.kinds[0] == ShellKind::sp) unit.first_sp_factor.assign(prims, 0.0);
  if (unit.kinds[1] == ShellKind::sp) unit.second_sp_factor.assign(prims, 0.0);
  visit_unit_columns(unit, GetColumns{record});
  // One check after all the columns, so a record shorter than the header promised ends the run.
  if (record.exhausted()) DIE("Error reading from unit iodrvab in subr rdab");
}

namespace {

// The first index runs fastest, with a stride of all shell kinds rather than just those present,
// so an entry's place does not depend on the basis.
std::size_t kind_pair_entry(std::array<int, 2> kind_index) {
  return static_cast<std::size_t>(kind_index[0]) +
         static_cast<std::size_t>(shell_kind_count) * static_cast<std::size_t>(kind_index[1]);
}

// Classes count from 1, so class c is plane c - 1, and c = 0 must not reach this.
std::size_t class_entry(std::array<int, 2> kind_index, int c) {
  return kind_pair_entry(kind_index) + KindPairTables::kind_pairs * static_cast<std::size_t>(c - 1);
}

// The seven are a, b, 1/(2p), the prefactor and three centre coordinates; two sp shells make it 9.
int primitive_pair_columns(const KindPairUnit& unit) {
  return 7 + (unit.kinds[0] == ShellKind::sp ? 1 : 0) + (unit.kinds[1] == ShellKind::sp ? 1 : 0);
}

// Row numbers of the `counts` tables. They are written to the header record in this order, so
// reordering them changes the record.
enum CountTable : std::size_t { smallest_class, largest_class, prim_pairs, shell_pairs, capacity, columns };

}  // namespace

// Stores a unit's counts under its kind pair, replacing what an earlier chunk left there.
void KindPairTables::record(const KindPairUnit& unit) {
  const std::size_t e = kind_pair_entry(unit.kind_index);
  counts[smallest_class][e] = unit.smallest_class;
  counts[largest_class][e] = unit.largest_class;
  counts[prim_pairs][e] = unit.prim_pair_total;
  counts[shell_pairs][e] = unit.shell_pair_total;
  counts[capacity][e] = unit.class_capacity;
  counts[columns][e] = primitive_pair_columns(unit);
  for (int c = 1; c <= max_contraction_class; ++c) {
    const std::size_t at_class = class_entry(unit.kind_index, c);
    const auto cs = static_cast<std::size_t>(c);
    // Classes outside the unit's range are set to zero, so that no entry of an earlier chunk
    // lingers.
    const bool in_range = c >= unit.smallest_class && c <= unit.largest_class;
    // The shell pair start is stored 1-based, while the primitive offset is a plain count of what
    // comes before: a unit's first class is stored as 1 and 0.
    classes[0][at_class] = in_range ? unit.class_first_shell_pair[cs] + 1 : 0;
    classes[1][at_class] = in_range ? unit.class_prim_offset[cs] : 0;
    classes[2][at_class] = in_range ? unit.class_shell_pairs[cs] : 0;
  }
}

// Inverse of `record` for one kind pair: it restores the counts and class tables and leaves the
// columns empty for RDAB. The atom pair count comes from the caller, as the tables do not hold it.
KindPairUnit KindPairTables::unit(std::array<int, 2> kind_index, int atom_pairs,
                                  std::span<const ShellKind> present) const {
  KindPairUnit unit;
  unit.kind_index = kind_index;
  unit.kinds = {present[static_cast<std::size_t>(kind_index[0])],
                present[static_cast<std::size_t>(kind_index[1])]};
  unit.atom_pairs = atom_pairs;
  const std::size_t e = kind_pair_entry(kind_index);
  unit.smallest_class = counts[smallest_class][e];
  unit.largest_class = counts[largest_class][e];
  unit.prim_pair_total = counts[prim_pairs][e];
  unit.shell_pair_total = counts[shell_pairs][e];
  unit.class_capacity = counts[capacity][e];
  // The clamp keeps the class index inside the tables whatever range was stored; with an empty
  // range the loop does not run.
  for (int c = std::max(unit.smallest_class, 1); c <= std::min(unit.largest_class, max_contraction_class);
       ++c) {
    const std::size_t at_class = class_entry(kind_index, c);
    const auto cs = static_cast<std::size_t>(c);
    unit.class_first_shell_pair[cs] = classes[0][at_class] - 1;
    unit.class_prim_offset[cs] = classes[1][at_class];
    unit.class_shell_pairs[cs] = classes[2][at_class];
  }
  return unit;
}

// Holds the tables of all kind pairs, not just this unit's, with the kind indices 1-based.
// read_chunk_header_record takes the fields in exactly this order.
void write_chunk_header_record(const KindPairUnit& unit, const KindPairTables& tables) {
  RecordWriter record;
  record.put(static_cast<std::int32_t>(unit.atom_pairs));
  record.put(static_cast<std::int32_t>(unit.kind_index[0] + 1));
  record.put(static_cast<std::int32_t>(unit.kind_index[1] + 1));
  for (const auto& table : tables.counts) record.put(std::span<const std::int32_t>(table));
  for (const auto& table : tables.classes) record.put(std::span<const std::int32_t>(table));
  if (!unit_of(atom_pair_scratch_unit).try_write_record(record.bytes()).ok())
    WRERROR(atom_pair_scratch_unit, "abcd");
}

KindPairUnit read_chunk_header_record(KindPairTables& tables, std::span<const ShellKind> present) {
  std::vector<std::byte> payload;
  if (!unit_of(atom_pair_scratch_unit).try_read_record(payload).ok()) RDERROR(atom_pair_scratch_unit, "abcd");
  RecordReader record(payload);
  std::int32_t atom_pairs = 0, k = 0, l = 0;
  record.get(atom_pairs), record.get(k), record.get(l);
  for (auto& table : tables.counts) record.get(std::span<std::int32_t>(table));
  for (auto& table : tables.classes) record.get(std::span<std::int32_t>(table));
  const auto kinds = static_cast<std::int32_t>(present.size());
  // The indices are checked before `tables.unit` uses them to look up `present`; a short record
  // ends the run in the same way. By then `tables` has already been overwritten.
  if (record.exhausted() || k < 1 || k > kinds || l < 1 || l > kinds) RDERROR(atom_pair_scratch_unit, "abcd");
  return tables.unit({k - 1, l - 1}, atom_pairs, present);
}

}  // namespace torvex
