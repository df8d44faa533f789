/*
 * Turns the job's 1-based shell tables into 0-based Block records for one atom. Both public block
 * lists go through block_range and differ only in the range they ask for. The spans in a Block
 * point straight into the job's tables, so the job must outlive them.
 */
#include "basis/basis_view.hpp"

#include <algorithm>

namespace torvex {

int type_lcode(int functions) {
  // Ten functions match l = 3 and give code 4.
  for (int l = 0; l < 9; ++l)
    if (cartesian_count(l) == functions) return functions == 4 ? 0 : l + 1;
  return 0;
}

int basis_function_offset(const JobState& job, int atom) {
  int offset = 0;
  // The 0-based atom number equals the number of atoms before it, so atom 2 sums naf(1) and
  // naf(2).
  for (int i = 1; i <= atom; ++i) offset += job.basis_indices.naf(static_cast<std::size_t>(i));
  return offset;
}

std::vector<Block> BasisView::block_range(int atom, int first, int last) const {
  const int a = atom + 1;
  const ShellTable& t = job_.shell_table;
  const auto& z = job_.contraction_tables.z;
  const auto& rcoef = job_.basis_shell_data.rcoef;
  const auto& lcode = job_.contraction_tables.l;
  std::vector<Block> out;
  for (int k = first; k <= last; ++k) {
    Block b;
    b.type = shell_entry(t.nblkf, a, k);
    b.first_function = shell_entry(t.ifstrt, a, k) - 1;
    const int start = shell_entry(t.icstr2, a, k);
    const int end = shell_entry(t.icend2, a, k);
    const std::size_t count = end >= start ? static_cast<std::size_t>(end - start + 1) : 0;
    b.exponents = {&z(static_cast<std::size_t>(start), static_cast<std::size_t>(a)), count};
    b.coefficients = {&rcoef(static_cast<std::size_t>(start), static_cast<std::size_t>(a)), count};
    if (b.is_sp()) {
      // The p part lies iskip2 primitives after the s part in the same atom column and has the
      // same length. Its exponents are recorded only if they differ, because an empty p_exponents
      // means shared.
      const int p_start = start + shell_entry(t.iskip2, a, k);
      b.p_coefficients = {&rcoef(static_cast<std::size_t>(p_start), static_cast<std::size_t>(a)), count};
      const double* p_z = &z(static_cast<std::size_t>(p_start), static_cast<std::size_t>(a));
      if (!std::equal(p_z, p_z + count, b.exponents.begin())) b.p_exponents = {p_z, count};
      b.l = 1;
    } else {
      // Without primitives there is no stored code to read, so l follows from the function count.
      b.l = count > 0 ? lcode(static_cast<std::size_t>(start), static_cast<std::size_t>(a)) - 1
                      : type_lcode(b.type) - 1;
    }
    out.push_back(b);
  }
  return out;
}

std::vector<Block> BasisView::blocks(int atom) const {
  return block_range(atom, 1, job_.shell_table.nsbl(static_cast<std::size_t>(atom) + 1));
}

std::vector<Block> BasisView::derivative_blocks(int atom) const {
  const std::size_t a = static_cast<std::size_t>(atom) + 1;
  return block_range(atom, job_.shell_table.nsbl(a) + 1, job_.shell_table.nsbl1(a));
}

}  // namespace torvex
