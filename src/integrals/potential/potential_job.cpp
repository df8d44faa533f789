#include "integrals/potential/potential_job.hpp"

#include "basis/basis_bookkeeping.hpp"
#include "basis/basis_view.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

CartesianComponents job_cartesian_components(const JobState& job) {
  CartesianComponents c;
  const auto& exponents = job.angular_tables.cart_exponents;
  const auto& norm = job.angular_tables.cart_norm;
  for (int L = 1; L <= max_total_code; ++L) {
    for (int i = 1; i <= components_of_code(L); ++i) {
      const auto row = to_size(i) + to_size(max_components) * to_size(L - 1);
      for (int d = 1; d <= 3; ++d)
        c.exponents[L][i - 1][d - 1] = exponents(row, static_cast<std::size_t>(d)) - 1;
      c.norm[L][i - 1] = norm(static_cast<std::size_t>(i), static_cast<std::size_t>(L));
    }
  }
  return c;
}

PotentialAtoms::PotentialAtoms(const JobState& job, ShellSet shells) {
  const int natoms = job.sizes.natoms;
  const ShellTable& t = job.shell_table;
  const CrudeEstimates crude = CRUDEST(job);
  const BasisView view(job);
  blocks.resize(static_cast<std::size_t>(natoms));
  min_exponent.resize(static_cast<std::size_t>(natoms));
  for (int a = 1; a <= natoms; ++a) {
    const auto sa = static_cast<std::size_t>(a);
    const int count = shells == ShellSet::basis ? t.nsbl(sa) : t.nsbl1(sa);
    auto& list = blocks[sa - 1];
    list = view.block_range(a - 1, 1, count);
    for (int b = 0; b < count; ++b) min_exponent[sa - 1].push_back(crude(a - 1, b));
    AtomShells shell;
    shell.atom = a - 1;
    for (int d = 1; d <= 3; ++d) shell.centre[d - 1] = job.atom_geometry.xyz(sa, static_cast<std::size_t>(d));
    shell.blocks = list;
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
