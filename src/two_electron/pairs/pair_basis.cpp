/*
 * Regroups the job's per-atom basis into atom kinds with blocks of a single l. pair_basis_of reads
 * blocks, elements and kind numbers from the job, has check_pair_basis enforce the table limits,
 * and passes the result to pair_basis. That function splits each atom's blocks with pair_blocks,
 * keeps those of the first atom of a kind, and demands the same shape of the others. The two
 * option flags are set last, since pair_basis leaves them at their defaults.
 */
#include "two_electron/pairs/pair_basis.hpp"

#include <algorithm>

#include "basis/basis_view.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

// The returned blocks hold spans rather than copies, so the exponents and coefficients they view
// must outlive them.
std::vector<PairBlock> pair_blocks(std::span<const Block> blocks) {
  std::vector<PairBlock> out;
  int primitive = 0;
  for (const Block& b : blocks) {
    const int n = static_cast<int>(b.primitives());
    if (b.is_sp()) {
      out.push_back({0, b.first_function, primitive, SpPart::s, b.exponents, b.coefficients});
      out.push_back(
          {1, b.first_function + 1, primitive + n, SpPart::p, b.p_part_exponents(), b.p_coefficients});
      // An sp block uses up two runs of primitives. With n = 3 starting at 0, s has 0..2, p has
      // 3..5, and the next block begins at 6.
      primitive += 2 * n;
    } else {
      out.push_back({b.l, b.first_function, primitive, SpPart::none, b.exponents, b.coefficients});
      primitive += n;
    }
  }
  return out;
}

void check_pair_basis(std::span<const std::vector<Block>> atom_blocks, std::span<const int> element_numbers) {
  for (std::size_t a = 0; a < atom_blocks.size(); ++a) {
    for (const Block& b : atom_blocks[a])
      if (b.primitives() > static_cast<std::size_t>(max_pair_contraction))
        fatal(" contraction longer than 13 primitives on atom ", static_cast<int>(a) + 1, " length ",
              static_cast<int>(b.primitives()));
    // Element numbers are tested only as far as the list reaches; atoms beyond its end get the
    // contraction check alone.
    if (a < element_numbers.size() && element_numbers[a] > max_pair_element)
      fatal(" element number above 103 on atom ", static_cast<int>(a) + 1, " element ", element_numbers[a]);
  }
}

namespace {

/// Two atoms' blocks alike in number, l, sp part and primitives.
bool same_shape(std::span<const PairBlock> a, std::span<const PairBlock> b) {
  // Exponent and coefficient values are not compared, only the layout. Lists of different length
  // count as unequal.
  return std::ranges::equal(a, b, [](const PairBlock& x, const PairBlock& y) {
    return x.l == y.l && x.sp == y.sp && x.primitives() == y.primitives();
  });
}

}  // namespace

PairBasis pair_basis(std::span<const std::vector<Block>> atom_blocks, std::span<const int> kind_of_atom,
                     double overlap_constant) {
  PairBasis basis;
  basis.overlap_constant = overlap_constant;
  basis.atom_kind.assign(kind_of_atom.begin(), kind_of_atom.end());
  int kinds = 0;
  // The count is the largest kind number plus one, so a number that no atom uses still gets an
  // entry, with no atoms and no blocks.
  for (int k : kind_of_atom) kinds = std::max(kinds, k + 1);
  basis.kinds.resize(to_size(kinds));
  for (std::size_t a = 0; a < kind_of_atom.size(); ++a) {
    AtomKindBasis& kind = basis.kinds[to_size(kind_of_atom[a])];
    const std::vector<PairBlock> split = pair_blocks(atom_blocks[a]);
    if (kind.atoms.empty()) {
      kind.blocks = split;
      // Primitives are numbered without gaps, so the end of the last block is the total.
      kind.primitive_count = split.empty() ? 0 : split.back().first_primitive + split.back().primitives();
    } else if (!same_shape(split, kind.blocks)) {
      // The kind's integrals are made once from its first atom and read for every atom of it.
      fatal(" atom ", static_cast<int>(a) + 1, " does not have the shells of its atom kind ",
            kind_of_atom[a] + 1);
    }
    // The atom number and its first functions are appended in the same pass, so position i means
    // the same atom in both lists.
    kind.atoms.push_back(static_cast<int>(a));
    std::vector<int> first;
    first.reserve(split.size());
    for (const PairBlock& b : split) first.push_back(b.first_function);
    kind.atom_block_first_function.push_back(std::move(first));
  }
  return basis;
}

PairBasis pair_basis_of(const JobState& job, bool derivative_mode) {
  const BasisView view(job);
  const int natoms = view.atoms();
  std::vector<std::vector<Block>> blocks;
  std::vector<int> elements;
  for (int a = 0; a < natoms; ++a) {
    blocks.push_back(view.blocks(a));
    elements.push_back(job.atom_geometry.atomic_number(to_size(a + 1)));
  }
  check_pair_basis(blocks, elements);

  const int kinds = job.basis_primitives.kind_count;
  if (kinds > max_atom_kinds) fatal(" more than 8 atom kinds: ", kinds);
  std::vector<int> kind_of_atom;
  for (int a = 0; a < natoms; ++a) {
    // The job numbers atoms and kinds from 1; here both run from 0, and the message adds 1 back.
    const int k = job.basis_primitives.atom_kind(to_size(a + 1)) - 1;
    if (k < 0 || k >= kinds) fatal(" atom ", a + 1, " has no atom kind: ", k + 1);
    kind_of_atom.push_back(k);
  }
  PairBasis basis = pair_basis(blocks, kind_of_atom, job.math_constants.norm_const);
  basis.derivative_mode = derivative_mode;
  basis.mark_sp_blocks = !holds_own_number(job.int_options, IntOption::keep_sp_parts_apart);
  return basis;
}

}  // namespace torvex
