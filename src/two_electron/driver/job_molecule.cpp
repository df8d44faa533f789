/*
 * Turns a job's state into the inputs of the analytic integral build and turns the results back. A
 * `JobMolecule` copies the per-atom data and derives one index permutation; densities are gathered
 * through it on the way in, and J and K are scattered through it on the way out, so both
 * directions rest on the same `order`. The pair symmetry and the ket-pair estimates are built
 * separately, and both come back empty when their conditions fail.
 */
#include "two_electron/driver/job_molecule.hpp"

#include "basis/basis_view.hpp"
#include "records/units.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/setup/build_blocks.hpp"
#include "two_electron/tables/component_orders.hpp"

namespace torvex {

/// Per function of the job (0-based): the job's function that holds the same component in the
/// integrals' order, shell by shell (d and f reordered, s, p, sp and g as they are).
std::vector<int> integral_order_of(std::span<const std::vector<Block>> blocks) {
  std::vector<int> order;
  for (const std::vector<Block>& atom : blocks)
    for (const Block& b : atom) {
      // The block's first function is the count pushed so far, so the result is right only if
      // blocks are visited in the job's numbering.
      const int first = static_cast<int>(order.size());
      const bool reordered = b.l == 2 || b.l == 3;
      for (int c = 0; c < b.type; ++c)
        order.push_back(first + (reordered ? to_job_order(b.l, IntegralComponent{c}).index : c));
    }
  return order;
}

JobMolecule::JobMolecule(const JobState& job) : overlap_constant(job.math_constants.norm_const) {
  const BasisView view(job);
  for (int a = 0; a < view.atoms(); ++a) {
    blocks.push_back(view.blocks(a));
    // The view counts atoms from 0, the job's tables from 1.
    const std::size_t atom = to_size(a) + 1;
    kinds.push_back(job.basis_primitives.atom_kind(atom) - 1);
    elements.push_back(job.atom_geometry.atomic_number(atom));
    centres.push_back(
        {job.atom_geometry.xyz(atom, 1), job.atom_geometry.xyz(atom, 2), job.atom_geometry.xyz(atom, 3)});
  }
  // Must follow the loop, since it reads the finished `blocks`.
  order = integral_order_of(blocks);
}

// The result holds spans into this object's vectors, so it must not outlive the object.
AnalyticMolecule JobMolecule::view() const {
  return {blocks, kinds, centres, elements, overlap_constant};
}

std::vector<double> JobMolecule::to_integral_order(ConstMatrixView density) const {
  const std::size_t n = order.size();
  std::vector<double> permuted(n * n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i)
      permuted[i + n * j] = density(static_cast<std::size_t>(order[i]), static_cast<std::size_t>(order[j]));
  return permuted;
}

CoulombExchange JobMolecule::to_job_order(const CoulombExchange& built) const {
  const std::size_t n = order.size();
  CoulombExchange out{built.nbf, std::vector<double>(n * n), std::vector<double>(n * n)};
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) {
      // The inverse permutation is never formed: writing to the permuted place undoes the gather.
      // With n = 10, order[i] = 6 and order[j] = 4, the element lands at 6 + 10 * 4 = 46.
      const std::size_t to = static_cast<std::size_t>(order[i]) + n * static_cast<std::size_t>(order[j]);
      out.coulomb[to] = built.coulomb[i + n * j];
      out.exchange[to] = built.exchange[i + n * j];
    }
  return out;
}

const BoysTable& analytic_boys_table() {
  static const BoysTable table = FNU();
  return table;
}

JobPairSymmetry job_pair_symmetry(const JobState& job, const ScfSymmetry& scf) {
  JobPairSymmetry out;
  const int natoms = job.sizes.natoms;
  const bool active = job.int_options[IntOption::analytic_pair_symmetry_off] == 0 &&
                      job.symmetry_control.nfoldop >= 2 && scf.natoms == natoms;
  if (!active) return out;
  const auto n = static_cast<std::size_t>(natoms);
  out.representative.assign(n * n, 0);
  out.factor.assign(n * n, 0.0);
  for (int b = 1; b <= natoms; ++b)
    for (int a = 1; a <= natoms; ++a) {
      const std::size_t at = static_cast<std::size_t>(a - 1) + n * static_cast<std::size_t>(b - 1);
      out.representative[at] =
          job.point_group_tables.isympr(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
      out.factor[at] = scf.pair_symmetry_factor(a, b);
    }
  // The view refers to the vectors of `out`. Moving the result keeps their buffers and the view
  // valid; a copy's view would still refer to the source's vectors.
  out.view = AtomPairSymmetry{true, natoms, out.representative, out.factor};
  return out;
}

PairScreeningFile::PairScreeningFile(const JobState& job) {
  Unit& file = unit(pair_screening_unit);
  if (!file.is_open()) return;
  file.rewind();
  const BuildBlocks blocks(job);
  // Records are read in sequence from the rewound unit, so atom k ends up in rows_[k - 1].
  for (int atom = 1; atom <= blocks.atoms(); ++atom) rows_.push_back(RDSUDO(blocks, atom));
}

std::function<double(int, int, int, int)> PairScreeningFile::estimate() const {
  // An empty function tells the caller there are no estimates; it must be tested before a call, as
  // calling it throws.
  if (rows_.empty()) return {};
  return [this](int b, int block_b, int c, int block_c) {
    return rows_[static_cast<std::size_t>(b)](block_b + 1, c + 1, block_c + 1);
  };
}

}  // namespace torvex
