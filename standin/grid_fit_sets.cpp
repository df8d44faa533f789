#include "standin/grid_fit_sets.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "numerics/blas.hpp"
#include "pseudospectral/grid_values/q_fit.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/job_input.hpp"

namespace torvex::standin {

void write_fit_set(int unit_number, const FitSetRecord& set) {
  auto record = [&](const RecordWriter& w) { unit(unit_number).write_record(w.bytes()); };
  auto integers = [&](const auto& values) {
    RecordWriter w;
    for (int v : values) w.put(static_cast<std::int32_t>(v));
    record(w);
  };
  RecordWriter head;
  head.put(static_cast<std::int32_t>(set.number));
  head.put(static_cast<std::int32_t>(set.nfit));
  head.put(static_cast<std::int32_t>(set.nset));
  head.put(set.alpha);
  head.put(static_cast<std::int32_t>(set.damping_atom));
  record(head);
  for (int c = 0; set.nfit > 0 && c < set.nset; ++c) {
    RecordWriter column;
    column.put(std::span<const double>(set.B).subspan(to_size(c * set.nfit), to_size(set.nfit)));
    record(column);
  }
  std::vector<int> counts;
  for (const auto& atom : set.entries) counts.push_back(static_cast<int>(atom.size()));
  integers(counts);
  for (const auto& atom : set.entries) {
    if (atom.empty()) continue;
    RecordWriter coefficients, exponents;
    std::vector<int> levels, offsets, primitives, references;
    for (const FitShellRecord& e : atom) {
      coefficients.put(e.coefficient);
      exponents.put(e.exponent);
      levels.push_back(e.level);
      offsets.push_back(e.offset);
      primitives.push_back(e.primitives);
      references.push_back(e.reference);
    }
    record(coefficients);
    record(exponents);
    integers(levels);
    integers(offsets);
    integers(primitives);
    integers(references);
  }
  integers(std::vector<int>{static_cast<int>(set.codes.size())});
  if (!set.codes.empty()) {
    integers(set.codes);
    integers(set.first_rows);
  }
  if (!set.functions.empty()) integers(set.functions);
}

namespace {

/// The fit shells shared by every set: each basis shell (an sp block as its s and its p part)
/// at the positions of its own functions, copied untransformed, its functions the rows of B.
void basis_fit_shells(const GridBasisSet& basis, int nbf, FitSetRecord& set) {
  set.entries.assign(basis.atoms.size(), {});
  set.codes.assign(to_size(nbf), 0);
  set.first_rows.assign(to_size(nbf), 0);
  for (std::size_t a = 0; a < basis.atoms.size(); ++a)
    for (const GridShell& shell : basis.atoms[a].shells) {
      const Block& b = shell.block;
      auto add = [&](int level, int position, int reference) {
        set.entries[a].push_back({0.0, 0.0, level, position, 1, reference});
        set.first_rows[to_size(position)] = position + 1;
      };
      if (b.is_sp()) {
        add(1, b.first_function, shell.first_primitive);
        add(2, b.first_function + 1, shell.first_primitive + shell.p_offset);
      } else {
        add(b.l + 1, b.first_function, shell.first_primitive);
      }
    }
}

std::vector<double> block_weights(const GridBlock& block) {
  return std::vector<double>(block.w.begin(), block.w.begin() + block.npts);
}

GridPoints block_points(const GridBlock& block) {
  const auto n = to_size(block.npts);
  return {std::span<const double>(block.x).first(n), std::span<const double>(block.y).first(n),
          std::span<const double>(block.z).first(n)};
}

}  // namespace

std::vector<FitSetRecord> grid_fit_sets(const JobState& job, std::span<const GridBlock> grid,
                                        double damping) {
  const GridBasisSet basis = grid_basis_set(job, ShellSet::basis);
  const int nbf = job.sizes.nbf;
  const auto n = to_size(nbf);
  const std::size_t natoms = basis.atoms.size();

  // The normal matrices Phi^T W'_A Phi of every atom, over all points of the grid.
  std::vector<std::vector<double>> normal(natoms, std::vector<double>(n * n, 0.0));
  std::vector<double> phi(grid_points_per_block * n), scaled(grid_points_per_block * n);
  for (const GridBlock& block : grid) {
    GridBlockColumns R(basis.blocks_per_atom());
    ZSETRMAT(basis, block_points(block), 0.0, R);
    std::fill(phi.begin(), phi.end(), 0.0);
    for (int a = 0; a < R.atoms(); ++a)
      for (int j = 0; j < R.blocks(a); ++j) {
        if (!R.has(a, j)) continue;
        const ConstMatrixView r = std::as_const(R).get(a, j);
        const auto first = to_size(basis.atoms[to_size(a)].shells[to_size(j)].block.first_function);
        for (std::size_t m = 0; m < r.columns(); ++m)
          std::copy_n(r.column(m).data(), block.npts, phi.data() + grid_points_per_block * (first + m));
      }
    for (std::size_t a = 0; a < natoms; ++a) {
      const Point& c = basis.atoms[a].centre;
      for (std::size_t g = 0; g < to_size(block.npts); ++g) {
        const double dx = block.x[g] - c[0], dy = block.y[g] - c[1], dz = block.z[g] - c[2];
        const double w = block.w[g] * std::exp(-damping * (dx * dx + dy * dy + dz * dz));
        for (std::size_t f = 0; f < n; ++f)
          scaled[g + grid_points_per_block * f] = w * phi[g + grid_points_per_block * f];
      }
      SGEMM('t', 'n', nbf, nbf, block.npts, 1.0, phi.data(), grid_points_per_block, scaled.data(),
            grid_points_per_block, 1.0, normal[a].data(), nbf);
    }
  }

  const std::vector<double> S = overlap_matrix(basis_of_job(job));
  std::vector<FitSetRecord> sets;
  for (std::size_t a = 0; a < natoms; ++a) {
    FitSetRecord set;
    set.number = static_cast<int>(a) + 1;
    set.nfit = nbf;
    set.damping_atom = set.number;
    set.alpha = damping;
    basis_fit_shells(basis, nbf, set);
    for (int f = 1; f <= nbf; ++f) set.functions.push_back(f);
    const std::vector<GridShell>& shells = basis.atoms[a].shells;
    if (!shells.empty()) {
      const int first = shells.front().block.first_function;
      const int last = shells.back().block.first_function + shells.back().block.type;
      set.nset = last - first;
      set.B.assign(S.begin() + static_cast<std::ptrdiff_t>(n * to_size(first)),
                   S.begin() + static_cast<std::ptrdiff_t>(n * to_size(last)));
      std::vector<int> pivots(n);
      int info = 0;
      SGESV(nbf, set.nset, normal[a].data(), nbf, pivots.data(), set.B.data(), nbf, info);
      if (info != 0)
        throw InputError("the Q fit of atom " + std::to_string(a + 1) + " is singular on this grid");
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

void store_fit_sets(JobState& job, int unit_number, std::span<const FitSetRecord> sets) {
  int offset = 0;
  for (const FitSetRecord& set : sets) {
    write_fit_set(unit_number, set);
    job.function_index_lists.set_pointers(to_size(set.number)) = offset;
    offset += set.nset;
  }
  job.zmatrix_state.fit_set_count = static_cast<int>(sets.size());
  job.sizes.derivative_basis_4 = job.sizes.nbf;
}

void write_q_file(JobState& job, std::span<const GridBlock> grid, int fit_unit, int q_unit) {
  const GridBasisSet basis = grid_basis_set(job, ShellSet::basis);
  const FitContext context = fit_context(job, basis);
  for (const GridBlock& block : grid) {
    GridBlockColumns R(basis.blocks_per_atom()), Q(basis.blocks_per_atom());
    const std::vector<double> w = block_weights(block);
    ZSETRMAT(basis, block_points(block), context.primitive_cutoff, R);
    FLYQ(job, fit_unit, context, block_points(block), w, R, Q);
    int total = 0;
    auto header = [&](int atom, int b, int mi) {
      RecordWriter h;
      for (int v : {atom, b, mi, 0}) h.put(static_cast<std::int32_t>(v));
      unit(q_unit).write_record(h.bytes());
    };
    for (int a = 0; a < Q.atoms(); ++a)
      for (int j = 0; j < Q.blocks(a); ++j) {
        if (!Q.has(a, j)) continue;
        const ConstMatrixView q = std::as_const(Q).get(a, j);
        const int mi = static_cast<int>(q.columns());
        header(a + 1, j + 1, mi);
        RecordWriter data;
        data.put(std::span<const double>(q.data(), grid_points_per_block * to_size(mi)));
        data.put(Q.maximum(a, j));
        unit(q_unit).write_record(data.bytes());
        total += mi;
      }
    header(0, 0, total);
  }
}

}  // namespace torvex::standin
