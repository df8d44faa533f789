/*
 * Converts the job's 1-based tables into the 0-based component tables and per-atom block lists
 * that the point-set integrals read. The constructor of the atom tables fills the block and
 * exponent storage first and then hands out views into it. The two accessors pass on further
 * views, so the object, and for the driver's basis also the job, must outlive their users.
 */
#include "integrals/potential/potential_job.hpp"

#include "basis/basis_bookkeeping.hpp"
#include "basis/basis_view.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

CartesianComponents job_cartesian_components(const JobState& job) {
  CartesianComponents c;
  const auto& exponents = job.angular_tables.cart_exponents;
  const auto& norm = job.angular_tables.cart_norm;
  // The stored tables count components from 1 and shells by l + 1, and store exponents plus one.
  for (int l = 0; l <= max_total_l; ++l) {
    const std::size_t code = to_size(l) + 1;
    for (int c_index = 0; c_index < cartesian_count(l); ++c_index) {
      const std::size_t number = to_size(c_index) + 1;
      // Each degree takes a full stride of 153 rows however few components it has: the first
      // component of l = 2 is row 1 + 153 * 2 = 307.
      const std::size_t row = number + to_size(max_components) * to_size(l);
      for (std::size_t d = 0; d < 3; ++d)
        c.exponents[to_size(l)][to_size(c_index)][d] = exponents(row, d + 1) - 1;
      c.norm[to_size(l)][to_size(c_index)] = norm(number, code);
    }
  }
  return c;
}

PotentialAtoms::PotentialAtoms(const JobState& job, ShellSet shells) {
  const int natoms = job.sizes.natoms;
  const ShellTable& t = job.shell_table;
  const CrudeEstimates crude = CRUDEST(job);
  const BasisView view(job);
  // Both outer vectors get their final size before the loop, so no later growth moves the lists
  // that the shell views refer to.
  blocks.resize(static_cast<std::size_t>(natoms));
  min_exponent.resize(static_cast<std::size_t>(natoms));
  for (int a = 1; a <= natoms; ++a) {
    const auto sa = static_cast<std::size_t>(a);
    const int count = shells == ShellSet::basis ? t.nsbl(sa) : t.nsbl1(sa);
    auto& list = blocks[sa - 1];
    list = view.block_range(a - 1, 1, count);
    // The exponents must all be appended before the view of them is taken below, since growth may
    // reallocate.
    for (int b = 0; b < count; ++b) min_exponent[sa - 1].push_back(crude(a - 1, b));
    AtomShells shell;
    shell.atom = a - 1;
    for (int d = 1; d <= 3; ++d) shell.centre[d - 1] = job.atom_geometry.xyz(sa, static_cast<std::size_t>(d));
    shell.blocks = list;
    // Stays the basis count even when the list also holds the derivative set.
    shell.basis_blocks = t.nsbl(sa);
    shell.min_exponent = min_exponent[sa - 1];
    atoms.push_back(shell);
    atom_flag.push_back(job.atom_table.table(sa, 1));
    atom_weight.push_back(job.point_group_tables.atom_symmetry_array(sa));
  }
}

std::vector<std::span<const Block>> PotentialAtoms::block_lists() const {
  return {blocks.begin(), blocks.end()};
}

PointSetBasis PotentialAtoms::point_set_basis(const JobState& job) const {
  const auto& skip = job.rcut_table.pair_skip_flags.values;
  const auto& r2 = job.atom_pair_table.atom_pair_r2.values;
  return {atoms, atom_flag, atom_weight, {skip.data(), skip.size()}, {r2.data(), r2.size()}};
}

}  // namespace torvex
