/*
 * Sorts basis functions into one set per atom plus a common set, lists them set by set, and works
 * out which atom pairs matter for a pair of orbitals. The class words that HODSETKSBL writes
 * decide the sets in CNTRWR2, whose result PIKFUN2 turns into pointers and lists, so the three run
 * in that order. The pair routines share one OrbitalPairTables: they read its centres, partners
 * and near pairs, and write its masks and flags. PAIRLISTIA leaves the tables alone and returns
 * its atoms with a count of function pairs.
 */
#include "lmp2/function_sets.hpp"

#include <algorithm>
#include <span>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {
constexpr int max_sets = 201;
constexpr int max_list_entries = 5000;

// Gates the resets of the pair masks: they touch an entry (a, b) only when both atoms have a
// non-zero entry here.
bool flagged(const JobState& job, int atom) {
  return job.atom_table.table(to_size(atom), 1) != 0;
}
}  // namespace

FunctionSets CNTRWR2(const JobState& job) {
  const int natoms = job.sizes.natoms;
  const int nbf = job.sizes.nbf;
  FunctionSets sets;
  sets.natoms = natoms;
  sets.set_count = natoms + 1;
  sets.counter = natoms + 1;
  // The last entry, natoms + 1, stands for the common set and is no atom number.
  for (int s = 1; s <= natoms + 1; ++s) sets.atom_of_set.push_back(s);
  sets.set_of_function.assign(to_size(nbf), 0);
  const bool print = job.print_levels[PrintLevel::function_sets] > 2;
  if (print) out().list(" Irwr(1:Nfb) ");
  for (int a = 1; a <= natoms; ++a) {
    const int first = job.basis_indices.nast(to_size(a));
    const int count = job.basis_indices.naf(to_size(a));
    // Checked before the loop below writes to set_of_function. The start is a 0-based offset:
    // first 5 and count 3 mean functions 6 to 8, at indices 5 to 7.
    if (first < 0 || count < 0 || first + count > nbf)
      fatal(" cntrwr2: functions of atom", a, " outside nbf:", first, count);
    for (int f = first + 1; f <= first + count; ++f)
      sets.set_of_function[to_size(f - 1)] =
          job.block_set_tables.function_superblock(to_size(f)) != 0 ? a : natoms + 1;
    if (print)
      out().format("(2X,16I4)",
                   std::span<const int>(sets.set_of_function).subspan(to_size(first), to_size(count)));
  }
  if (sets.set_count > max_sets) {
    out().list(" error: ntrwr.gt.mrx in cntrwr ");
    out().list(" ntrwr: ", sets.set_count, "  mrx: ", max_sets);
  }
  return sets;
}

namespace {

// The component offset of a block of z functions: s 0, sp 0, p 1, d 4, f 10, g 20; any other size
// keeps the offset of the block before.
int component_offset(int z, int previous) {
  switch (z) {
    case 1:  // s
    case 4:  // sp
      return 0;
    case 3:
      return 1;
    case 6:
      return 4;
    case 10:
      return 10;
    case 15:
      return 20;
    default:
      return previous;
  }
}

}  // namespace

void PIKFUN2(JobState& job, FunctionSets& sets) {
  const int natoms = job.sizes.natoms;
  const int nbf = job.sizes.nbf;
  const ShellTable& shells = job.shell_table;
  FunctionIndexLists& lists = job.function_index_lists;
  int count = 0;
  int offset = 0;
  sets.counter = 1;
  sets.set_count = natoms + 1;
  // The set of a block: that of its first function.
  auto set_of_block = [&](int atom, int block) {
    // One function can speak for its block because HODSETKSBL gives all functions of a block the
    // same class word, and CNTRWR2 chooses the set from that word.
    const int first = shells.ifstrt(to_size(atom), to_size(block));
    if (first < 1 || first > nbf)
      fatal(" pikfun2: block", block, " of atom", atom, " starts at function", first);
    return sets.set_of_function[to_size(first - 1)];
  };
  for (int s = 1; s <= natoms + 1; ++s) {
    // Holds the number of entries before set s. If set 1 has 4 functions and set 2 none, the
    // pointers run 0, 4, 4, so an empty set shows as two equal pointers.
    lists.set_pointers(to_size(s)) = count;
    int g = 0;
    // Called for every block, in the set or not, because g must move past skipped blocks for g + m
    // to remain the function's number.
    auto take = [&](int z, bool in_set) {
      if (in_set) {
        // The offset outlives the call, so a block of unlisted size takes that of the last block
        // listed, even from an earlier set. A p block (z = 3) gets offset 1 and component numbers
        // 2, 3 and 4.
        offset = component_offset(z, offset);
        if (count + z > max_list_entries || g + z > max_list_entries)
          fatal(" pikfun2: more than", max_list_entries, " listed functions");
        for (int m = 1; m <= z; ++m) {
          ++count;
          lists.function_list(to_size(count)) = g + m;
          // The inverse of function_list. A block belongs to exactly one set, so each function
          // gets its position once over the whole loop on s.
          lists.list_position(to_size(g + m)) = count;
          lists.component_list(to_size(count)) = offset + m;
        }
      }
      g += z;
    };
    for (int a = 1; a <= natoms; ++a)
      for (int b = 1; b <= shells.nsbl(to_size(a)); ++b)
        take(shells.nblkf(to_size(a), to_size(b)), set_of_block(a, b) == s);
    // Derivative functions are numbered after the ordinary functions of all atoms, which is why
    // this is a second pass over the atoms and not part of the first.
    for (int a = 1; a <= natoms; ++a)
      for (int b = shells.nsbl(to_size(a)) + 1; b <= shells.nsbl1(to_size(a)); ++b) {
        // The set comes from the parent, which must be an ordinary block of the same atom, since
        // the class words and sets are laid out for ordinary blocks.
        const int parent = shells.mama(to_size(a), to_size(b));
        if (parent < 1 || parent > shells.nsbl(to_size(a)))
          fatal(" pikfun2: derivative block", b, " of atom", a, " derives from block", parent);
        take(shells.nblkf(to_size(a), to_size(b)), set_of_block(a, parent) == s);
      }
    lists.set_pointers(to_size(s + 1)) = count;
    ++sets.counter;
  }
}

void HODSETKSBL(JobState& job) {
  // An exponent given as 0.3 in double precision lies just under the first limit and so gets word
  // 0; exactly 1.0 is not below its limit and gets word 3.
  constexpr double limits[] = {0.30000001192092896, 0.800000011920929, 1.0, 1.5};
  int function = 0;
  for (int a = 1; a <= job.sizes.natoms; ++a)
    for (int b = 1; b <= job.shell_table.nsbl(to_size(a)); ++b) {
      // A block with no primitives (last below first) keeps this start value and ends with word 4.
      double smallest = 1000000.0;
      const int first = job.shell_table.icstr2(to_size(a), to_size(b));
      const int last = job.shell_table.icend2(to_size(a), to_size(b));
      if (first < 1 || last > max_atom_values)
        fatal(" hodsetksbl: primitives", first, last, " of block", b, " of atom", a, " outside 1 ..",
              max_atom_values);
      for (int p = first; p <= last; ++p)
        smallest = std::min(smallest, job.contraction_tables.z(to_size(p), to_size(a)));
      // Counts the limits that the exponent reaches: 0.9 passes the first two and stops at 1.0,
      // giving word 2. Word 0 sends the block's functions to the common set in CNTRWR2.
      int word = 0;
      while (word < 4 && smallest >= limits[word]) ++word;
      job.block_set_tables.ksbl(to_size(a), to_size(b)) = word;
      for (int m = 0; m < job.shell_table.nblkf(to_size(a), to_size(b)); ++m)
        job.block_set_tables.function_superblock(to_size(++function)) = word;
    }
}

// Counts ordered pairs over the ordinary blocks: atoms of 9 and 5 functions give 45, and an atom
// of 9 with itself gives 81, not the 45 of a triangle.
int BLINDPS(const JobState& job, int a, int b) {
  auto functions = [&](int atom) {
    int n = 0;
    for (int k = 1; k <= job.shell_table.nsbl(to_size(atom)); ++k)
      n += job.shell_table.nblkf(to_size(atom), to_size(k));
    return n;
  };
  return functions(a) * functions(b);
}

void PIKSRT(std::vector<int>& list) {
  for (std::size_t j = 1; j < list.size(); ++j) {
    const int value = list[j];
    std::size_t i = j;
    for (; i > 0 && list[i - 1] > value; --i) list[i] = list[i - 1];
    list[i] = value;
  }
}

// With the switch at 0, PAIRLISTIA accepts an orbital pair only if the two orbitals share a
// centre; at 1 near centres count too.
void BASCUT(OrbitalPairTables& t) {
  t.pair_near_switch = 0;
}

// Leaves both masks as the identity over the flagged atoms. The clearing covers the diagonal of
// the orbital mask as well, so its ones must be set afterwards.
void PAIRLSTAA(const JobState& job, OrbitalPairTables& t) {
  const int natoms = job.sizes.natoms;
  for (int a = 1; a <= natoms; ++a)
    for (int b = 1; b <= natoms; ++b)
      if (flagged(job, a) && flagged(job, b)) t.orbital_atom_mask(to_size(a), to_size(b)) = 0;
  for (int a = 1; a <= natoms; ++a) {
    if (!flagged(job, a)) continue;
    for (int b = 1; b <= natoms; ++b)
      if (flagged(job, b) && b != a) t.pair_atom_mask(to_size(a), to_size(b)) = 0;
    t.pair_atom_mask(to_size(a), to_size(a)) = 1;
    t.orbital_atom_mask(to_size(a), to_size(a)) = 1;
  }
}

namespace {

// Keeps the order of first appearance, which mark_near_pairs relies on to find the common atom in
// front.
void append_distinct(std::vector<int>& atoms, int atom) {
  if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
}

const std::array<int, 2>& centres(const OrbitalPairTables& t, int orbital) {
  if (orbital < 1 || to_size(orbital) > t.orbital_centres.size())
    fatal(" pair lists: orbital", orbital, " has no centres");
  return t.orbital_centres[to_size(orbital - 1)];
}

// The centres of i and k, or (all four one atom) that atom and the centres of the partners.
std::vector<int> collected_atoms(const OrbitalPairTables& t, int i, int k, const std::vector<int>& partners,
                                 bool& one_atom) {
  const auto& ci = centres(t, i);
  const auto& ck = centres(t, k);
  one_atom = ci[0] == ci[1] && ci[0] == ck[0] && ci[0] == ck[1];
  std::vector<int> atoms;
  if (!one_atom) {
    for (int atom : {ci[0], ci[1], ck[0], ck[1]}) append_distinct(atoms, atom);
    return atoms;
  }
  atoms.push_back(ci[0]);
  for (int q : partners)
    for (int atom : centres(t, q)) append_distinct(atoms, atom);
  return atoms;
}

void mark_near_pairs(const OrbitalPairTables& t, FixedTable<std::int32_t, 200, 200>& mask,
                     const std::vector<int>& atoms, bool one_atom) {
  auto near = [&](int x, int y) { return t.near_atom_pairs(to_size(x), to_size(y)); };
  auto set = [&](int x, int y) { mask(to_size(x), to_size(y)) = mask(to_size(y), to_size(x)) = 1; };
  if (!one_atom) {
    for (int x : atoms)
      for (int y : atoms)
        if (x != y && near(x, y) != 0) set(x, y);
    return;
  }
  // The front atom is the common centre that collected_atoms put in first. Only pairs with it are
  // marked, not pairs of partner atoms with each other; without partners the loop does not run.
  const int c = atoms.front();
  for (std::size_t m = 1; m < atoms.size(); ++m) {
    if (near(c, atoms[m]) != 0) set(c, atoms[m]);
    if (near(atoms[m], c) == 1) set(atoms[m], c);
  }
}

// A number outside the table yields an empty list, so callers treat it as an orbital without
// partners. The list is static because a reference to it is returned.
const std::vector<int>& partners_of(const std::vector<std::vector<int>>& table, int p) {
  static const std::vector<int> none;
  return p >= 1 && to_size(p) <= table.size() ? table[to_size(p - 1)] : none;
}

}  // namespace

// The flagged part of the mask goes back to the identity on each call, so marks there do not build
// up from one orbital pair to the next.
void PAIRLSTAN(const JobState& job, OrbitalPairTables& t, int p, int i, int k) {
  const int natoms = job.sizes.natoms;
  for (int a = 1; a <= natoms; ++a)
    for (int b = 1; b <= natoms; ++b)
      if (flagged(job, a) && flagged(job, b)) t.pair_atom_mask(to_size(a), to_size(b)) = a == b ? 1 : 0;
  bool one_atom = false;
  const std::vector<int> atoms = collected_atoms(t, i, k, partners_of(t.orbital_partners, p), one_atom);
  mark_near_pairs(t, t.pair_atom_mask, atoms, one_atom);
}

// The mask is cleared once, before the loop, so the marks of all partners add up. The partner row
// is taken by p itself, while the centres are those of the orbital that corr_orbitals gives for p.
void PAIRLSTANH(const JobState& job, OrbitalPairTables& t, int p) {
  const int natoms = job.sizes.natoms;
  for (int a = 1; a <= natoms; ++a)
    for (int b = 1; b <= natoms; ++b)
      if (flagged(job, a) && flagged(job, b)) t.orbital_atom_mask(to_size(a), to_size(b)) = 0;
  const int orbital = job.lmp2_pair_domains.corr_orbitals(to_size(p));
  for (int q : partners_of(t.orbital_partners, p)) {
    // Inside the partner loop on purpose of the result: with no partners the flagged part stays
    // zero, diagonal included.
    for (int a = 1; a <= natoms; ++a)
      if (flagged(job, a)) t.orbital_atom_mask(to_size(a), to_size(a)) = 1;
    bool one_atom = false;
    const std::vector<int> atoms =
        collected_atoms(t, orbital, q, partners_of(t.orbital_partners, p), one_atom);
    mark_near_pairs(t, t.orbital_atom_mask, atoms, one_atom);
  }
}

// Both flag tables are cleared first, so they describe the current centres alone. An orbital with
// both centres on one atom also gets its own diagonal entry (i, i).
void PAIRSETUP(const JobState& job, OrbitalPairTables& t) {
  const int nc = job.lmp2_pair_domains.correlated_count;
  t.orbital_atom_flags = {};
  t.same_atom_pair_flags = {};
  for (int i = 1; i <= nc; ++i)
    for (int atom : centres(t, i)) t.orbital_atom_flags(to_size(i), to_size(atom)) = 1;
  for (int i = 1; i <= nc; ++i)
    for (int k = 1; k <= nc; ++k) {
      const auto& ci = centres(t, i);
      const auto& ck = centres(t, k);
      if (ci[0] == ci[1] && ci[0] == ck[0] && ci[0] == ck[1])
        t.same_atom_pair_flags(to_size(i), to_size(k)) = 1;
    }
}

AtomPairList PAIRLISTIA(const JobState& job, const OrbitalPairTables& t, int i, int k, int a) {
  constexpr std::size_t max_partner_atoms = 100;
  const auto& ci = centres(t, i);
  const auto& ck = centres(t, k);
  bool share = false;
  for (int x : ci)
    for (int y : ck)
      share = share || x == y || (t.pair_near_switch == 1 && t.near_atom_pairs(to_size(x), to_size(y)) != 0);
  AtomPairList list;
  // An orbital pair that fails the test returns no atoms and a count of 0, without even the pairs
  // of a with itself.
  if (!share) return list;
  bool one_atom = false;
  const std::vector<int> atoms = collected_atoms(t, i, k, partners_of(t.second_partners, i), one_atom);
  if (atoms.size() > max_partner_atoms) {
    GIVEUP();
    out().list("More than 100 atoms with ih ihb");
    out().list("Redimension ial");
    SPLAT();
  }
  // Atom a is left out here because its own pairs are counted separately below. With 5 functions
  // on a and one near atom of 9, the count is 25 + 45 = 70.
  for (int y : atoms)
    if (y != a && t.near_atom_pairs(to_size(a), to_size(y)) != 0) list.atoms.push_back(y);
  PIKSRT(list.atoms);
  list.function_pairs = BLINDPS(job, a, a);
  for (int y : list.atoms) list.function_pairs += BLINDPS(job, a, y);
  return list;
}

}  // namespace torvex
