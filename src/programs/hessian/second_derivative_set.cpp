/*
 * Builds each atom's second-derivative blocks from its basis blocks and keeps them in tables apart
 * from the basis. DERIV2ND walks the atoms in order; for every block to be made, BLKSET2ND first
 * appends an entry and reserves its slots, then a builder fills them from the parent's primitives
 * with a new coefficient and angular code. Function and slot numbers are running sums, so the
 * order of the calls fixes the numbering, and an atom's offset must be set before its first block.
 * The blocks method and PRINT2ND read the finished tables.
 */
#include "programs/hessian/second_derivative_set.hpp"

#include <algorithm>

#include "basis/basis_view.hpp"
#include "runtime/fatal.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

namespace {

struct Source {
  double exponent;
  double coefficient;
  int lcode;
  int map;
};

Source source_slot(const JobState& job, int atom, int slot) {
  const std::size_t a = to_size(atom + 1), s = to_size(slot);
  return {job.contraction_tables.z(s, a), job.basis_shell_data.rcoef(s, a), job.contraction_tables.l(s, a),
          job.shell_derivative_maps.jcont(s, a)};
}

// The slot bounds are inclusive, so slots 4 to 6 give 3. For an sp block this counts one part; the
// p part is read with the same count, starting iskip2 slots further on.
int parent_primitives(const JobState& job, int atom, int parent) {
  return shell_entry(job.shell_table.icend2, atom + 1, parent) -
         shell_entry(job.shell_table.icstr2, atom + 1, parent) + 1;
}

// Fills the slots of a new block from the parent's, with the exponent kept and the coefficient and
// angular index made by `make`.
template <class Make>
void fill_slots(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int block,
                int source_offset, Make make) {
  const SecondDerivativeBlock& b = set.blocks[to_size(block - 1)];
  const int first = shell_entry(job.shell_table.icstr2, atom + 1, parent) + source_offset;
  for (int i = 0; i < parent_primitives(job, atom, parent); ++i) {
    const Source s = source_slot(job, atom, first + i);
    const std::size_t k = to_size(b.first_slot + i - 1);
    set.exponent[k] = s.exponent;
    set.coefficient[k] = make(s).first;
    set.lcode[k] = make(s).second;
    // A positive map word is carried over from the parent. Any other becomes minus the new block's
    // first slot, in the numbering of these tables and not of the basis: with first_slot 7, every
    // such primitive gets -7.
    set.map[k] = s.map > 0 ? s.map : -b.first_slot;
  }
}

// BLKSET2ND goes straight on to append the block after this call, so it relies on SPLAT not
// returning.
void too_many_blocks(int atom, int count) {
  GIVEUP();
  out().list(" In deriv2, atom ", atom + 1, " has ", count, " contracted");
  out().list(" (super)blocks, yet npcb is only ", max_atom_blocks);
  SPLAT();
}

void too_many_slots(int atom, int count) {
  GIVEUP();
  out().list(" In deriv2, atom ", atom + 1, " has ", count);
  out().list("primitive shell, yet nsh is only ", max_atom_values);
  SPLAT();
}

}  // namespace

// The returned blocks point into the exponent and coefficient arrays of this set, so the set must
// outlive them. Their first_function still includes the functions of the earlier atoms; only the
// base changes, from 1 to 0.
std::vector<Block> SecondDerivativeSet::blocks(int atom) const {
  const SecondDerivativeAtom& a = atoms[to_size(atom)];
  std::vector<Block> out;
  for (const SecondDerivativeBlock& b : a.blocks) {
    Block v;
    v.type = b.type;
    v.first_function = b.first_function - 1;
    const std::size_t count = to_size(b.last_slot - b.first_slot + 1);
    v.exponents = {&a.exponent[to_size(b.first_slot - 1)], count};
    v.coefficients = {&a.coefficient[to_size(b.first_slot - 1)], count};
    if (b.type == 4) {
      const std::size_t p = to_size(b.first_slot - 1 + b.sp_offset);
      v.p_coefficients = {&a.coefficient[p], count};
      // Separate p exponents are given only when they differ from the s ones; otherwise
      // p_exponents keeps its default, and both parts share `exponents`.
      if (!std::equal(v.exponents.begin(), v.exponents.end(), &a.exponent[p]))
        v.p_exponents = {&a.exponent[p], count};
      v.l = 1;
    } else {
      v.l = a.lcode[to_size(b.first_slot - 1)] - 1;
    }
    out.push_back(v);
  }
  return out;
}

void PRINT2ND(const SecondDerivativeSet& set) {
  out().list(" ");
  out().list(" second-derivative basis set:");
  for (std::size_t a = 0; a < set.atoms.size(); ++a) {
    const SecondDerivativeAtom& atom = set.atoms[a];
    out().format("(/1X,A,I4,A,I4,A,I5)", "atom", static_cast<int>(a + 1), "  blocks",
                 static_cast<int>(atom.blocks.size()), "  functions", atom.functions);
    out().list("  block type first parent  slots    sp");
    int k = 0;
    for (const SecondDerivativeBlock& b : atom.blocks)
      out().format("(1X,7I6)", ++k, b.type, b.first_function, b.parent, b.first_slot, b.last_slot,
                   b.sp_offset);
    out().list("  slot      exponent   coefficient   l+1   map");
    for (int slot = 0; slot < atom.slots; ++slot)
      out().format("(1X,I5,1P,2E14.6,0P,2I6)", slot + 1, atom.exponent[to_size(slot)],
                   atom.coefficient[to_size(slot)], atom.lcode[to_size(slot)], atom.map[to_size(slot)]);
  }
  out().list(" ");
}

// Both limits are tested before the append, because the builders write into fixed arrays without a
// check of their own. For an sp block `skip` also reserves the p part: with 3 primitives, skip 3
// and no slots used yet, the block gets slots 1 to 3 as its first and last, and the next block
// starts at slot 7.
int BLKSET2ND(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int type, int sp_offset,
              int skip) {
  const int primitives = parent_primitives(job, atom, parent);
  const int number = static_cast<int>(set.blocks.size()) + 1;
  if (number > max_atom_blocks) too_many_blocks(atom, number);
  if (set.slots + primitives + skip > max_atom_values) too_many_slots(atom, set.slots + primitives + skip);
  set.blocks.push_back(
      {type, set.offset + set.functions + 1, parent, set.slots + 1, set.slots + primitives, sp_offset});
  set.functions += type;
  set.slots += primitives + skip;
  return number;
}

// The code stored is l + 1, so adding 2 turns s (1) into d (3) and p (2) into f (4). An exponent
// of 0.5 with coefficient 2 gives 4 x 0.25 x 2 = 2.
void UPSET2ND(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int block,
              int source_offset) {
  fill_slots(job, set, atom, parent, block, source_offset, [](const Source& s) {
    return std::pair{4.0 * s.exponent * s.exponent * s.coefficient, s.lcode + 2};
  });
}

void SAMESET2ND(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int block,
                int source_offset) {
  fill_slots(job, set, atom, parent, block, source_offset, [](const Source& s) {
    return std::pair{-2.0 * s.exponent * s.coefficient, s.lcode};
  });
}

// Valid only for parents with l of at least 2: a d code of 3 becomes 1, an s. DERIV2ND calls it
// for d blocks alone.
void DOWNSET2ND(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int block,
                int source_offset) {
  fill_slots(job, set, atom, parent, block, source_offset, [](const Source& s) {
    return std::pair{2.0 * s.coefficient, s.lcode - 2};
  });
}

void YOYOSET2ND(const JobState& job, SecondDerivativeAtom& set, int atom, int parent, int block,
                int source_offset) {
  const SecondDerivativeBlock& b = set.blocks[to_size(block - 1)];
  const int first = shell_entry(job.shell_table.icstr2, atom + 1, parent) + source_offset;
  // The same offset serves to read the parent's p part and to place the new one, so the block must
  // have been appended with the parent's own skip as its sp_offset.
  const int skip = b.sp_offset;
  for (int i = 0; i < parent_primitives(job, atom, parent); ++i) {
    const Source s = source_slot(job, atom, first + i);
    const Source p = source_slot(job, atom, first + skip + i);
    const std::size_t ks = to_size(b.first_slot + i - 1), kp = to_size(b.first_slot + skip + i - 1);
    set.exponent[ks] = s.exponent;
    set.coefficient[ks] = -2.0 * s.exponent * s.coefficient;
    set.lcode[ks] = 1;
    set.exponent[kp] = p.exponent;
    set.coefficient[kp] = -2.0 * p.exponent * p.coefficient;
    set.lcode[kp] = 2;
    set.map[ks] = s.map > 0 ? s.map : -b.first_slot;
    set.map[kp] = s.map > 0 ? s.map : -(b.first_slot + skip);
  }
}

SecondDerivativeSet DERIV2ND(JobState& job, const SecondDerivativeOptions& options) {
  const int natoms = job.sizes.natoms;
  SecondDerivativeSet set;
  set.atoms.resize(to_size(natoms));
  int functions = 0;
  for (int atom = 0; atom < natoms; ++atom) {
    SecondDerivativeAtom& a = set.atoms[to_size(atom)];
    // BLKSET2ND adds this offset to every first function, so it has to stand before the first
    // block of the atom is appended.
    a.offset = functions;
    const int nblocks = job.shell_table.nsbl(to_size(atom + 1));
    for (int k = 1; k <= nblocks; ++k) {
      const int type = shell_entry(job.shell_table.nblkf, atom + 1, k);
      const int skip = shell_entry(job.shell_table.iskip2, atom + 1, k);
      // The inner BLKSET2ND call is an argument and so finishes before `build` runs: the builder
      // finds the block already in place under the number it is handed.
      auto add = [&](int new_type, int block_skip, int slot_skip, auto build, int source_offset) {
        build(job, a, atom, k, BLKSET2ND(job, a, atom, k, new_type, block_skip, slot_skip), source_offset);
      };
      switch (type) {
        case 1:
          add(1, 0, 0, SAMESET2ND, 0);
          add(6, 0, 0, UPSET2ND, 0);
          break;
        case 3:
          add(3, 0, 0, SAMESET2ND, 0);
          add(10, 0, 0, UPSET2ND, 0);
          break;
        case 4:
          // Both choices give 20 functions, and equally many slots when skip equals the number of
          // primitives; splitting changes the block count from 3 to 4. In the split case the p
          // block reads its source `skip` slots on and has no sp offset of its own.
          if (options.sp_split_option == 2) {
            add(1, 0, 0, SAMESET2ND, 0);
            add(3, 0, 0, SAMESET2ND, skip);
          } else {
            add(4, skip, skip, YOYOSET2ND, 0);
          }
          add(6, 0, 0, UPSET2ND, 0);
          add(10, 0, 0, UPSET2ND, skip);
          break;
        case 6:
          add(1, 0, 0, DOWNSET2ND, 0);
          add(6, 0, 0, SAMESET2ND, 0);
          add(15, 0, 0, UPSET2ND, 0);
          break;
        default:
          fatal(" bad angular momentum in deriv2, mi= ", type);
      }
    }
    functions += a.functions;
    set.max_functions = std::max(set.max_functions, a.functions);
    job.shell_table.nsbl2(to_size(atom + 1)) = static_cast<std::int32_t>(a.blocks.size());
    job.basis_indices.nash2(to_size(atom + 1)) = a.slots;
    job.basis_indices.nast2(to_size(atom + 1)) = a.offset;
    job.basis_indices.naf2(to_size(atom + 1)) = a.functions;
  }
  job.basis_indices.nast2(to_size(natoms + 1)) = functions;
  set.total_functions = functions;
  job.sizes.derivative_basis_5 = functions;
  // Takes the word derivative_basis_4 as already set, which is why DERIV1 has to run first.
  job.sizes.derivative_basis_2 = functions - job.sizes.derivative_basis_4;
  if (job.print_levels[PrintLevel::derivative_basis] >= 2) {
    if (options.print)
      options.print(job, set);
    else
      PRINT2ND(set);
  }
  return set;
}

}  // namespace torvex
