/*
 * Copies the job's shell tables into one record per atom, so later changes to those tables do not
 * show here. Function offsets are running sums over basis blocks.
 */
#include "two_electron/setup/build_blocks.hpp"

#include <algorithm>

#include "basis/basis_view.hpp"

namespace torvex {

BuildBlocks::BuildBlocks(const JobState& job) {
  const ShellTable& t = job.shell_table;
  int before = 0;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    Atom atom;
    atom.basis_blocks = t.nsbl(to_size(a));
    atom.first_function = before;
    const int all = std::max(t.nsbl1(to_size(a)), atom.basis_blocks);
    for (int b = 1; b <= all; ++b) {
      atom.functions.push_back(shell_entry(t.nblkf, a, b));
      atom.parent.push_back(b <= atom.basis_blocks ? b : shell_entry(t.mama, a, b));
      // Derivative blocks get no offset and add no functions: basis blocks of 1 and 3 functions
      // give offsets 0 and 1 and a count of 4.
      if (b <= atom.basis_blocks) {
        atom.offsets.push_back(atom.function_count);
        atom.function_count += atom.functions.back();
      }
    }
    before += atom.function_count;
    atoms_.push_back(std::move(atom));
  }
}

int BuildBlocks::largest_block_count() const {
  int largest = 0;
  for (const Atom& a : atoms_) largest = std::max(largest, static_cast<int>(a.functions.size()));
  return largest;
}

}  // namespace torvex
