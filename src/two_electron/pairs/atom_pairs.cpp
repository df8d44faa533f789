#include "two_electron/pairs/atom_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "numerics/sorting.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

namespace {

// The primitive pairs of one block pair in the order the exponents give them: the weight
// f w ca cb sqrt(8) K (1/(2p))^(la + lb + 3/2), with f = 1/2 when the block meets itself and w = 2
// for the two orders of distinct primitives of one block (only pb <= pa is kept), then 1/(2p) and
// the two exponents.
struct UnsortedPrimitivePairs {
  std::vector<double> weight, half_inverse, first_exponent, second_exponent;
};

UnsortedPrimitivePairs primitive_pairs_of(const PairBlock& first, const PairBlock& second, bool same_block,
                                          double overlap_constant) {
  UnsortedPrimitivePairs out;
  const bool itself = first.first_function == second.first_function;
  const double power = first.l + second.l + 1.5;
  for (int pa = 0; pa < first.primitives(); ++pa)
    for (int pb = 0; pb < (same_block ? pa + 1 : second.primitives()); ++pb) {
      const double a = first.exponents[static_cast<std::size_t>(pa)];
      const double b = second.exponents[static_cast<std::size_t>(pb)];
      const double h = 1.0 / (2.0 * (a + b));
      const double f = itself ? 0.5 : 1.0, w = (same_block && pa != pb) ? 2.0 : 1.0;
      out.weight.push_back(f * w * first.coefficients[static_cast<std::size_t>(pa)] *
                           second.coefficients[static_cast<std::size_t>(pb)] * std::sqrt(8.0) *
                           overlap_constant * std::pow(h, power));
      out.half_inverse.push_back(h);
      out.first_exponent.push_back(a);
      out.second_exponent.push_back(b);
    }
  return out;
}

// Appends a block pair's primitive pairs to the kind's lists, sorted by 1/(2p).
void append_sorted(const UnsortedPrimitivePairs& pairs, KindPrimitivePairs& pp) {
  for (int s : INDEXX(pairs.half_inverse)) {
    const auto u = static_cast<std::size_t>(s);
    pp.weight.push_back(pairs.weight[u]);
    pp.half_inverse.push_back(pairs.half_inverse[u]);
    pp.first_exponent.push_back(pairs.first_exponent[u]);
    pp.second_exponent.push_back(pairs.second_exponent[u]);
  }
}

// The weight sums of a block pair's sorted primitive pairs, w (2p)^m for m = 0..3, as suffix sums
// in reverse: position n - 1 the first sorted pair, position 0 all of them.
void add_weight_sums(const BlockPair& pair, KindPrimitivePairs& pp) {
  const std::size_t n = static_cast<std::size_t>(pair.degree);
  for (std::size_t m = 0; m < 4; ++m) {
    std::vector<double>& sums = pp.weight_sums[m];
    sums.resize(pair.first_pair + n);
    double running = 0.0;
    for (std::size_t s = 0; s < n; ++s) {
      const std::size_t at = pair.first_pair + s;
      double term = pp.weight[at];
      for (std::size_t r = 0; r < m; ++r) term *= 1.0 / pp.half_inverse[at];
      running = s == 0 ? term : running + term;
      sums[pair.first_pair + n - 1 - s] = running;
    }
  }
}

// The first functions of each block pair's two blocks on every atom of the kind.
void add_atom_pair_offsets(const AtomKindBasis& kind, KindPairs& k) {
  for (const std::vector<int>& firsts : kind.atom_block_first_function) {
    std::vector<std::array<int, 2>> offsets;
    for (const BlockPair& p : k.pairs)
      offsets.push_back({firsts[static_cast<std::size_t>(p.first_block)],
                         firsts[static_cast<std::size_t>(p.second_block)]});
    k.atom_pair_first_function.push_back(std::move(offsets));
  }
}

// Block pairs in enumeration order (the block of higher l first) with their primitive pairs,
// sorted, and their weight sums.
KindPairs pairs_of_kind(const AtomKindBasis& kind, double overlap_constant) {
  KindPairs k;
  const std::size_t nblk = kind.blocks.size();
  for (std::size_t i = 0; i < nblk; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      const bool j_first = kind.blocks[j].l > kind.blocks[i].l;
      const std::size_t b1 = j_first ? j : i, b2 = j_first ? i : j;
      const PairBlock& first = kind.blocks[b1];
      const PairBlock& second = kind.blocks[b2];
      BlockPair pair{static_cast<int>(b1), static_cast<int>(b2), pair_type_of(first.l, second.l), 0,
                     k.primitives.weight.size()};
      const UnsortedPrimitivePairs primitives = primitive_pairs_of(first, second, i == j, overlap_constant);
      pair.degree = static_cast<int>(primitives.weight.size());
      append_sorted(primitives, k.primitives);
      add_weight_sums(pair, k.primitives);
      k.pairs.push_back(pair);
      k.max_pair_type = std::max(k.max_pair_type, pair.type);
    }
  add_atom_pair_offsets(kind, k);
  return k;
}

// The pair classes: per (degree, type), the block pairs of each kind; more than 30 in one class of
// a kind ends the run once all kinds are counted, more than 12 degrees of a type after the Hermite
// degrees are listed.
bool list_degree_classes(AtomPairLists& lists) {
  const std::size_t kinds = lists.kinds.size();
  // members[(degree, type)][kind] = block pairs
  std::map<std::pair<int, int>, std::vector<std::vector<int>>> members;
  int crowded = 0;
  for (std::size_t k = 0; k < kinds; ++k) {
    std::map<std::pair<int, int>, int> tally;
    for (std::size_t ip = 0; ip < lists.kinds[k].pairs.size(); ++ip) {
      const BlockPair& p = lists.kinds[k].pairs[ip];
      auto& entry = members[{p.degree, p.type}];
      entry.resize(kinds);
      const int count = ++tally[{p.degree, p.type}];
      if (count <= max_class_pairs)
        entry[k].push_back(static_cast<int>(ip));
      else
        crowded = std::max(crowded, count);
    }
    if (crowded > 0) {
      GIVEUP();
      out().list("Ooof.  More than npcl pairs on one atom", " with the same angular mom and cont. degree.",
                 " Send Pelmarvison the basis set and geometry.");
      out().list(" increase npcl up to ", crowded);
      SPLAT();
    }
  }
  bool too_many_degrees = false;
  // Walk degrees from the largest down, and for each the types 0..14 present.
  std::vector<int> degrees;
  degrees.reserve(members.size());
  for (const auto& [key, value] : members) degrees.push_back(key.first);
  std::sort(degrees.begin(), degrees.end(), std::greater<>());
  degrees.erase(std::unique(degrees.begin(), degrees.end()), degrees.end());
  bool noticed = false;
  std::array<int, pair_type_count> degree_count{};
  for (int degree : degrees)
    for (int type = 0; type < pair_type_count; ++type) {
      auto found = members.find({degree, type});
      if (found == members.end()) continue;
      auto& classes = lists.degree_classes[static_cast<std::size_t>(type)];
      const int c = ++degree_count[static_cast<std::size_t>(type)];
      if (c > max_type_degrees) {
        if (!noticed) GIVEUP();
        noticed = true;
        out().list(" parameter npcd needs to be > ", c);
        too_many_degrees = true;
        continue;
      }
      classes.push_back({degree, found->second});
    }
  return too_many_degrees;
}

// Offsets of the pair types at their first appearance, and of every block pair of every atom in the
// array of one-centre Hermite blocks.
void lay_out_offsets(AtomPairLists& lists) {
  lists.pair_type_offset.fill(-1);
  lists.pair_type_offset_x10.fill(-1);
  int plain = 0, tenfold = 0;
  for (const KindPairs& k : lists.kinds)
    for (const BlockPair& p : k.pairs) {
      const auto t = static_cast<std::size_t>(p.type);
      if (lists.pair_type_offset[t] >= 0) continue;
      lists.pair_hermite_max = std::max(lists.pair_hermite_max, pair_hermite_1c_count[t]);
      lists.pair_type_max = std::max(lists.pair_type_max, p.type);
      lists.pair_type_offset_x10[t] = tenfold;
      tenfold += 10 * pair_hermite_1c_count[t];
      lists.pair_type_offset[t] = plain;
      plain += pair_hermite_1c_count[t];
    }
  int next = 0;
  for (KindPairs& k : lists.kinds) {
    std::vector<int> types;
    for (const BlockPair& p : k.pairs)
      if (std::find(types.begin(), types.end(), p.type) == types.end()) types.push_back(p.type);
    k.atom_pair_hermite_offset.assign(k.atom_pair_first_function.size(), std::vector<int>(k.pairs.size(), 0));
    for (std::vector<int>& atom : k.atom_pair_hermite_offset)
      for (int type : types)
        for (std::size_t ip = 0; ip < k.pairs.size(); ++ip)
          if (k.pairs[ip].type == type) {
            atom[ip] = next;
            next += pair_hermite_1c_count[static_cast<std::size_t>(type)];
          }
  }
  lists.pair_hermite_total = next;
}

// Adds the Hermite degrees of the one-centre term list of one pair type that the kind has not yet
// seen (PIMAX); 15 or more degrees end the run.
void PIMAX(KindHermiteDegrees& d, std::vector<bool>& seen, int type, bool shifted) {
  for (const TermTuple& term : one_centre_terms(type)) {
    const auto h = static_cast<std::size_t>(term.t);
    if (seen[h]) continue;
    seen[h] = true;
    d.degrees.push_back(term.t);
    d.size += hermite_component_count(term.t);
    d.shifted.push_back(shifted);
  }
  if (d.degrees.size() > static_cast<std::size_t>(max_kind_hermite_degrees)) {
    out().list("Ipdo too large in atpr");
    SPLAT();
  }
}

// Per kind: the degrees of its pair types and, for derivatives, of the types raised and lowered by
// one l. Types above fd have no shifted type and are skipped.
void list_hermite_degrees(KindPairs& k, bool derivative_mode) {
  std::vector<bool> type_marked(pair_type_count, false), degree_seen(20, false);
  k.hermite_degrees = {};
  for (const BlockPair& p : k.pairs) {
    if (type_marked[static_cast<std::size_t>(p.type)]) continue;
    type_marked[static_cast<std::size_t>(p.type)] = true;
    PIMAX(k.hermite_degrees, degree_seen, p.type, false);
  }
  if (!derivative_mode) return;
  for (const BlockPair& p : k.pairs) {
    if (p.type >= static_cast<int>(pair_raise_type.size())) continue;
    const int raised = pair_raise_type[static_cast<std::size_t>(p.type)];
    if (!type_marked[static_cast<std::size_t>(raised)]) {
      type_marked[static_cast<std::size_t>(raised)] = true;
      PIMAX(k.hermite_degrees, degree_seen, raised, true);
    }
    const int lowered = pair_lower_type[static_cast<std::size_t>(p.type)];
    if (lowered == no_shift) continue;
    const auto d = static_cast<std::size_t>(std::abs(lowered));
    if (!type_marked[d]) {
      type_marked[d] = true;
      PIMAX(k.hermite_degrees, degree_seen, static_cast<int>(d), true);
    }
  }
}

void mark_sp_blocks(KindPairs& k, const AtomKindBasis& kind, bool mark) {
  k.sp_flags.assign(kind.blocks.size(), 0);
  if (!mark) return;
  if (kind.blocks.size() > static_cast<std::size_t>(max_pair_blocks)) {
    job_log().list("ic  > npcb", static_cast<int>(kind.blocks.size()), max_pair_blocks);
    SPLAT();
  }
  for (std::size_t b = 0; b < kind.blocks.size(); ++b) k.sp_flags[b] = static_cast<int>(kind.blocks[b].sp);
}

}  // namespace

AtomPairLists ATPR(const PairBasis& basis) {
  AtomPairLists lists;
  // The class tables hold at most 13 x 13 primitive pairs of a block pair.
  for (const AtomKindBasis& kind : basis.kinds)
    for (const PairBlock& b : kind.blocks)
      if (b.primitives() > max_pair_contraction)
        fatal(" contraction longer than 13 primitives on atom ", kind.atoms.front() + 1, " length ",
              b.primitives());
  for (const AtomKindBasis& kind : basis.kinds)
    lists.kinds.push_back(pairs_of_kind(kind, basis.overlap_constant));
  const bool too_many_degrees = list_degree_classes(lists);
  lay_out_offsets(lists);
  for (KindPairs& k : lists.kinds) list_hermite_degrees(k, basis.derivative_mode);
  if (too_many_degrees) SPLAT();
  for (std::size_t k = 0; k < lists.kinds.size(); ++k) {
    KindPairs& kind = lists.kinds[k];
    mark_sp_blocks(kind, basis.kinds[k], basis.mark_sp_blocks);
    kind.exponent_classes = EXPINFO(basis.kinds[k].blocks);
    kind.exponent_classes.pair_places =
        MKSIGAA(kind.exponent_classes, kind.primitives.first_exponent, kind.primitives.second_exponent);
    lists.exponent_class_count_max =
        std::max(lists.exponent_class_count_max, static_cast<int>(kind.exponent_classes.classes.size()));
    for (const ExponentClass& c : kind.exponent_classes.classes)
      lists.exponent_class_size_max =
          std::max(lists.exponent_class_size_max, static_cast<int>(c.first.size()));
  }
  return lists;
}

}  // namespace torvex
