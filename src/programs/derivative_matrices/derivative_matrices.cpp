/*
 * Forms the derivatives of the overlap, kinetic and attraction matrices in the orbital basis, one
 * record per atom and direction. Both halves follow one path: integrals of an atom's derivative
 * functions against the basis fill a block, which is multiplied by the orbitals, and GASSCIJG
 * combines the products with the atom's coefficient rows into Q. ZGDOLKE writes the records and
 * ZGDNAI adds to them, so it must run second and only once. The scratch is shared throughout: A
 * and B must be loaded for the atom at hand, and each Q stored before the next is formed.
 */
#include "programs/derivative_matrices/derivative_matrices.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gradient/operator_centre.hpp"
#include "integrals/overlap_kinetic/shell_list.hpp"
#include "integrals/potential/potential_job.hpp"
#include "integrals/potential/recursion_tables.hpp"
#include "numerics/blas.hpp"
#include "numerics/single_precision.hpp"
#include "numerics/vector_routines.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex {

namespace {

// The three direction records of Q, each nbf x nocc.
std::span<const double> direction(std::span<const double> q, int c, std::size_t record) {
  // Q holds x, y and z one after the other, so with records of 50 reals direction 2 starts at
  // offset 100.
  return q.subspan(to_size(c) * record, record);
}

// The orbitals of label 6 as the derivative steps read them: all of them and the occupied ones.
struct Orbitals {
  WorkArray<double> occupied;
  WorkArray<double> all;
  ConstMatrixView c_occupied;
  ConstMatrixView c;
};

void read_orbitals(const JobState& job, Orbitals& o) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  o.occupied = WorkArray<double>("evslo", work_size(nbf, nocc));
  o.all = WorkArray<double>("evsl", work_size(nbf, nbf));
  RDSTRIP(job, nbf, nocc, strip::orbitals, 0, o.occupied.span());
  RDSTRIP(job, nbf, nbf, strip::orbitals, 0, o.all.span());
  o.c_occupied = ConstMatrixView(o.occupied.data(), to_size(nbf), to_size(nocc));
  o.c = ConstMatrixView(o.all.data(), to_size(nbf), to_size(nbf));
}

// The scratch of one atom's derivative in the work arrays of the calling step: "den1", "den2" and
// the two "temp" products, the record scratch of the read-add-write when asked for, and Q.
struct ScratchArrays {
  ScratchArrays(const JobState& job, bool with_record)
      : nbf(job.sizes.nbf),
        nocc(job.orbital_counts.occupied),
        rows_b(to_size(job.derivative_counts.max_atom_functions)),
        rows_d(to_size(job.derivative_counts.max_deriv_functions)),
        a("den1", work_size(static_cast<std::int64_t>(rows_b), nocc)),
        b("den2", work_size(static_cast<std::int64_t>(rows_b), nbf)),
        xc("temp", work_size(static_cast<std::int64_t>(rows_d), nbf)),
        xco("temp", work_size(static_cast<std::int64_t>(rows_d), nocc)),
        record(with_record ? WorkArray<double>("temp", work_size(nbf, nocc)) : WorkArray<double>()),
        q("temp", work_size(std::int64_t{3} * nbf, nocc)) {}
  AtomDerivativeScratch view() {
    return {MatrixView(a.data(), rows_b, to_size(nocc)), MatrixView(b.data(), rows_b, to_size(nbf)),
            MatrixView(xc.data(), rows_d, to_size(nbf)), MatrixView(xco.data(), rows_d, to_size(nocc)),
            q.span()};
  }
  // Members are initialised in the order declared here, and the array sizes use these four, so
  // they must stay ahead of the arrays.
  int nbf, nocc;
  std::size_t rows_b, rows_d;
  WorkArray<double> a, b, xc, xco, record, q;
};

}  // namespace

void atom_coefficient_rows(const JobState& job, int atom, ConstMatrixView c_occupied, ConstMatrixView c,
                           const AtomDerivativeScratch& s) {
  const auto slot = to_size(atom + 1);
  PROCUCV(job.basis_indices.nast(slot), job.basis_indices.naf(slot), s.a, s.b, c_occupied, c);
}

OrbitalDerivatives atom_orbital_derivatives(const JobState& job, int atom, ConstMatrixView x,
                                            ConstMatrixView c, ConstMatrixView c_occupied,
                                            const AtomDerivativeScratch& s) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  // The atom's count of derivative functions, hence the rows of X in use; the leading dimensions
  // may be larger. An atom with none skips the products but still gets a zeroed Q, passed on to
  // GASSCIJG.
  const int nd = job.basis_indices.naf1(to_size(atom + 1));
  if (nd > 0) {
    SGEMM('n', 'n', nd, nbf, nbf, 1.0, x.data(), leading(x), c.data(), leading(c), 0.0, s.xc.data(),
          leading(s.xc));
    SGEMM('n', 'n', nd, nocc, nbf, 1.0, x.data(), leading(x), c_occupied.data(), leading(c_occupied), 0.0,
          s.xco.data(), leading(s.xco));
  }
  // Q is a window on s.q and not a copy, so the next call with the same scratch overwrites it. It
  // is zeroed before GASSCIJG so that nothing of the previous atom or matrix is left in it.
  const OrbitalDerivatives q{s.q.first(to_size(3 * nbf * nocc)), nbf, nocc};
  std::fill(q.values.begin(), q.values.end(), 0.0);
  GASSCIJG(job, atom, s.a, s.b, s.xc, s.xco, q);
  return q;
}

void GDOLKE(const JobState& job, MatrixView kinetic, MatrixView overlap, ConstMatrixView c_occupied,
            ConstMatrixView c, const AtomDerivativeScratch& s) {
  const int natoms = job.sizes.natoms, nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  const auto record = to_size(nbf) * to_size(nocc);
  const auto coordinates = atom_coordinates(job);
  const ComponentTables components = job_component_tables(job);
  OverlapShellList list;
  for (int k = 0; k < natoms; ++k) {
    // Cleared for each atom, since in zero-integrals mode OLKE is skipped and these zeros are what
    // gets transformed and written.
    zero(overlap);
    zero(kinetic);
    GETOLBS3(job, k, list);
    if (job.zero_integrals_mode != 1) {
      const OverlapKineticInput input{list, coordinates, components, overlap_kinetic_settings(job)};
      OLKE(input, overlap, kinetic, AtomRange{k, k}, AtomRange{0, natoms - 1}, false);
    }
    atom_coefficient_rows(job, k, c_occupied, c, s);
    // A and B, loaded once, serve both matrices; xc, xco and q are reused, so the three overlap
    // records are written before the kinetic block is transformed.
    for (const auto& [x, unit] : {std::pair{ConstMatrixView(overlap), overlap_derivative_unit},
                                  std::pair{ConstMatrixView(kinetic), hamiltonian_derivative_unit}}) {
      const OrbitalDerivatives q = atom_orbital_derivatives(job, k, x, c, c_occupied, s);
      for (int d = 0; d < 3; ++d)
        WRVECD(unit, direction(q.values, d, record), derivative_record(k, d, natoms));
    }
  }
}

void ZGDOLKE(JobState& job) {
  const int nbf = job.sizes.nbf, nocc = job.orbital_counts.occupied;
  const std::int64_t mxd = job.derivative_counts.max_deriv_functions;
  INITIO6(nocc * nbf);
  Orbitals orbitals;
  read_orbitals(job, orbitals);
  WorkArray<double> kinetic("rke", work_size(mxd, nbf));
  WorkArray<double> overlap("olap", work_size(mxd, nbf));
  // No record scratch is asked for: GDOLKE writes whole records and reads none back, unlike WRNAI
  // in the attraction step.
  ScratchArrays s(job, false);
  GDOLKE(job, MatrixView(kinetic.data(), s.rows_d, to_size(nbf)),
         MatrixView(overlap.data(), s.rows_d, to_size(nbf)), orbitals.c_occupied, orbitals.c, s.view());
}

void WRNAI(int atom, int natoms, std::span<double> scratch, std::span<const double> q) {
  // The length of scratch serves as the record length and as the step between directions in q, so
  // it must be exactly nbf * nocc.
  const std::size_t n = scratch.size();
  for (int c = 0; c < 3; ++c) {
    // Atom 1 of 3 in direction z (c = 2) is record 1 + 1 + 2 * 3 = 8. The read needs a record that
    // exists already: the kinetic part from GDOLKE, perhaps with earlier attraction terms added.
    const int record = derivative_record(atom, c, natoms);
    RDVECD(hamiltonian_derivative_unit, scratch, record);
    ADDNAI(scratch, direction(q, c, n));
    WRVECD(hamiltonian_derivative_unit, scratch, record);
  }
}

void ADDNAI(std::span<double> a, std::span<const double> b) {
  for (std::size_t m = 0; m < a.size(); ++m) a[m] += b[m];
}

void COPYIT3(int p, int o, int t, const double* block, int r0, int c0, std::span<double> w, int rows,
             int columns) {
  // Each point owns a full rows x columns matrix: with rows = 10, columns = 4 and p = 2 the target
  // starts at element 80. The block's values replace what is there rather than add to it.
  double* wp = w.data() + to_size(p) * to_size(rows) * to_size(columns);
  for (int m = 0; m < t; ++m)
    for (int v = 0; v < o; ++v) wp[to_size(r0 + v) + to_size(rows) * to_size(c0 + m)] = block[v + o * m];
}

namespace {

// What the batch loop of the derivative attraction works with.
struct AttractionRun {
  const JobState& job;
  const PointSetBasis& basis;
  const PotentialSettings& settings;
  PotentialFrame frame;
  DiatomicFramePairs* diatomic;
  std::span<double> ints;
  std::span<double> work;
  TimePair* cpu;
};

// GDORK2: the integrals of the derivative blocks of atom i with the basis blocks of atom j, for the
// batch's points p from `first`: W(., ., p) = +Z_p <d mu|1/|r - R_p||nu> and V_k -= sum_p the same.
void GDORK2(const AttractionRun& run, const AtomShells& ai, const AtomShells& aj, int count,
            const BlockPairColumns& columns, std::span<const double> charges, MatrixView attraction,
            std::span<double> w, int w_rows) {
  const JobState& job = run.job;
  const int nbf = job.sizes.nbf;
  // A pair on one atom has no bond axis, and pair_integrals computes it without the diatomic
  // routine, so it is not rotated.
  const bool rotate = run.frame == PotentialFrame::diatomic && ai.atom != aj.atom;
  const int derivative_base = job.basis_indices.nast1(to_size(ai.atom + 1));
  // The largest derivative block with the largest basis block (g with f). Zeroed: with no points
  // SGEMV returns without writing, and the sum over no points is 0.
  double block[15 * 10] = {};
  // An atom's list holds its basis blocks first and its derivative blocks after them.
  for (int bi = ai.basis_blocks; bi < ai.block_count(); ++bi) {
    const Block& a = ai.blocks[to_size(bi)];
    // Turns the 1-based start into a 0-based row within the atom's derivative set: a start of 24
    // with a base of 20 gives row 3.
    const int r0 = job.shell_table.ifstrt(to_size(ai.atom + 1), to_size(bi + 1)) - 1 - derivative_base;
    for (int bj = 0; bj < aj.basis_blocks; ++bj) {
      const int column = columns(bi, bj);
      // A skipped pair leaves its part of W at the zeros set in GDNAI2.
      if (column == BlockPairColumns::not_computed) continue;
      const Block& b = aj.blocks[to_size(bj)];
      const int n = a.type * b.type;
      // Points run fastest: function pair m of point p is at p + batch_points * m, with the full
      // batch length as stride even when count is smaller.
      const double* values = run.ints.data() + static_cast<std::ptrdiff_t>(batch_points) * column;
      for (int p = 0; p < count; ++p) {
        for (int m = 0; m < n; ++m)
          block[m] = charges[to_size(p)] * values[to_size(p) + to_size(batch_points) * to_size(m)];
        if (rotate) run.diatomic->to_molecular_frame(a.type, b.type, {block, to_size(n)});
        COPYIT3(p, a.type, b.type, block, r0, b.first_function, w, w_rows, nbf);
      }
      // The same integrals summed over the points with the opposite sign. Charges 1 and 8 with
      // integrals 0.5 and 0.25 gave W the values 0.5 and 2.0; here the sum is -2.5. The rotation
      // is linear, so it can be applied once to the sum.
      SGEMV('t', count, n, -1.0, values, batch_points, charges.data(), 1, 0.0, block, 1);
      if (rotate) run.diatomic->to_molecular_frame(a.type, b.type, {block, to_size(n)});
      COPYIT2(a.type, b.type, block, r0, b.first_function, attraction);
    }
  }
}

// MKGRADV: the operator-centre term of the batch's nuclei: W(., ., p) through GASSCIJG into the
// records of nucleus first + p.
void MKGRADV(const JobState& job, int atom, int first, int count, ConstMatrixView c_occupied,
             ConstMatrixView c, const AtomDerivativeScratch& s, std::span<double> scratch,
             std::span<const double> w, int w_rows) {
  const int nbf = job.sizes.nbf;
  // Moving all centres together leaves an integral unchanged, so the derivative for a nucleus is
  // minus that for the functions; hence W carries the sign opposite to the attraction block. Each
  // point uses the coefficient rows GDNAI2 loaded for this atom.
  for (int p = 0; p < count; ++p) {
    const ConstMatrixView wp(w.data() + to_size(p) * to_size(w_rows) * to_size(nbf), to_size(w_rows),
                             to_size(nbf));
    const OrbitalDerivatives q = atom_orbital_derivatives(job, atom, wp, c, c_occupied, s);
    WRNAI(first + p, job.sizes.natoms, scratch, q.values);
  }
}

// The batch's points: nuclei start + 1 .. start + count.
void load_nuclei(const JobState& job, int start, int count, PointBatch& batch) {
  const auto& geometry = job.atom_geometry;
  for (int p = 0; p < count; ++p) {
    batch.x[to_size(p)] = geometry.xyz(to_size(start + p + 1), 1);
    batch.y[to_size(p)] = geometry.xyz(to_size(start + p + 1), 2);
    batch.z[to_size(p)] = geometry.xyz(to_size(start + p + 1), 3);
  }
  set_point_groups(batch, count, job.integral_flags.batch_group_length);
}

// The potential integrals of atom i's shells with atom j's over the batch, by the routine of the
// pair's kind and frame: only i's derivative blocks with j's basis blocks, or every block pair when
// `all_pairs`.
void pair_integrals(const AttractionRun& run, int i, int j, bool all_pairs, const PairLoopCall& call) {
  constexpr int skip_ld = PointSetBasis::pair_leading_dimension;
  const AtomShells& ai = run.basis.atoms[to_size(i)];
  const AtomShells& aj = run.basis.atoms[to_size(j)];
  const double r2 = run.basis.pair_r2[to_size(i + skip_ld * j)];
  // One-centre pairs are sorted out first, whatever the frame. For two centres in the diatomic
  // frame all_pairs has no effect here.
  if (i == j && all_pairs)
    NAIAT(ai, call);
  else if (i == j)
    derivative_row_pairs(ai, call);
  else if (run.frame == PotentialFrame::diatomic)
    run.diatomic->integrals(ai, aj, call);
  else if (all_pairs)
    NAIMF(ai, aj, r2, call);
  else
    derivative_row_pairs(ai, aj, r2, call);
}

// GDNAI2 over the nuclei.
void GDNAI2(const AttractionRun& run, ConstMatrixView c_occupied, ConstMatrixView c, MatrixView attraction,
            const AtomDerivativeScratch& s, std::span<double> scratch) {
  const JobState& job = run.job;
  const PointSetBasis& basis = run.basis;
  const int natoms = job.sizes.natoms, nbf = job.sizes.nbf;
  const int w_rows = job.derivative_counts.max_deriv_functions;
  // Stops before any integral is made, since pair_integrals and GDORK2 would otherwise follow a
  // null pointer for pairs of different atoms.
  if (run.frame == PotentialFrame::diatomic && run.diatomic == nullptr)
    fatal(" the diatomic frame is not available for the potential integrals");
  auto batch = std::make_unique<PointBatch>();
  BatchAtomNearest distances;
  auto loop_scratch = std::make_unique<PairLoopScratch>();
  std::vector<Point> centres(to_size(natoms));
  for (int a = 0; a < natoms; ++a) centres[to_size(a)] = basis.atoms[to_size(a)].centre;
  const GridSelection grid;
  const PairLoopCall call{*batch,
                          distances,
                          1,
                          ShellSet::basis_and_derivatives,
                          run.settings,
                          grid,
                          *loop_scratch,
                          run.ints.data(),
                          run.work.data(),
                          run.cpu};
  // GDORK2 reads only the derivative blocks of i with the basis blocks of j: only those are
  // computed, unless the check sums of all block pairs are printed.
  const bool all_pairs = run.settings.check_print_level >= 2;

  for (int start = 0; start < natoms; start += batch_points) {
    const int count = std::min(natoms - start, batch_points);
    WorkArray<double> w("nai ints", work_size(work_size(w_rows, nbf), count));
    load_nuclei(job, start, count, *batch);
    distances = batch_distances(*batch, centres);
    // Sliced from start, so charges[p] belongs to the same nucleus as point p.
    const std::span<const double> charges(job.atom_geometry.charge.values.data() + start, to_size(count));

    for (int i = 0; i < natoms; ++i) {
      // W and the attraction block gather the terms of atom i with all atoms j, so both start from
      // zero for each i. The coefficient rows are loaded once here and serve the count + 1
      // transformations after the j loop.
      std::fill(w.span().begin(), w.span().end(), 0.0);
      atom_coefficient_rows(job, i, c_occupied, c, s);
      zero(attraction);
      for (int j = 0; j < natoms; ++j) {
        pair_integrals(run, i, j, all_pairs, call);
        GDORK2(run, basis.atoms[to_size(i)], basis.atoms[to_size(j)], count, loop_scratch->columns, charges,
               attraction, w.span(), w_rows);
      }
      // Both steps add into unit 78: first to the records of the batch's nuclei, then to those of
      // atom i. The attraction block covers only this batch, so the records become complete only
      // once the last batch has run.
      MKGRADV(job, i, start, count, c_occupied, c, s, scratch, w.span(), w_rows);
      const OrbitalDerivatives q = atom_orbital_derivatives(job, i, attraction, c, c_occupied, s);
      WRNAI(i, natoms, scratch, q.values);
    }
  }
}

}  // namespace

void GDNAI(JobState& job, const PotentialProgramState& boys, ConstMatrixView c_occupied, ConstMatrixView c,
           MatrixView attraction, const AtomDerivativeScratch& s, std::span<double> scratch,
           const DerivativeAttractionServices& services) {
  PotentialProgramState state;
  state.cpu = TimePair{};
  state.frame =
      job.int_options[IntOption::diatomic_frame] <= 0 ? PotentialFrame::molecular : PotentialFrame::diatomic;
  // Every primitive pair while the derivatives run; the potential cut-off stays lowered.
  const double pair_cutoff = job.keycut_settings[KeycutSetting::pair_cutoff];
  job.keycut_settings[KeycutSetting::pair_cutoff] = 0.0;
  job.keycut_settings[KeycutSetting::potential_cutoff] = widened(1.0e-20f);
  // Taken after the cut-off is lowered: -ln(1e-20) is about 46.05.
  state.boys_far_cut = -std::log(job.keycut_settings[KeycutSetting::potential_cutoff]);

  const PotentialAtoms atoms(job, ShellSet::basis_and_derivatives);
  auto sizes = std::make_unique<PotentialWorkSizes>();
  sizes->tables.components = job_cartesian_components(job);
  {
    const std::int64_t mxb = job.derivative_counts.max_atom_functions;
    const std::int64_t mxd = job.derivative_counts.max_deriv_functions;
    // Room per point for two mxb x mxd blocks and one mxb x mxb block: with mxb = 5 and mxd = 10
    // that is 125 values. The counts are 64-bit so that the product is not formed in int.
    WorkArray<double> ints("nai ints", batch_points * (2 * mxb * mxd + mxb * mxb));
    // Must run before work is allocated, whose size uses the column count in sizes.
    NAISIZE(atoms.block_lists(), *sizes);
    WorkArray<double> work("nai work", static_cast<std::int64_t>(batch_points) * sizes->columns);
    PotentialSettings settings = potential_settings(job, state, *sizes);
    // The local state supplies only the far cut here; the tabulated values come from the caller's
    // boys.
    settings.boys = {boys.boys.values().data(), job.math_constants.boys_far_factor, state.boys_far_cut};
    const PointSetBasis basis = atoms.point_set_basis(job);
    // In zero-integrals mode nothing is added, so unit 78 keeps the records as GDOLKE wrote them.
    if (job.zero_integrals_mode != 1) {
      const AttractionRun run{job,         basis,       settings,  state.frame, services.diatomic,
                              ints.span(), work.span(), &state.cpu};
      GDNAI2(run, c_occupied, c, attraction, s, scratch);
    }
  }
  job.keycut_settings[KeycutSetting::pair_cutoff] = pair_cutoff;
}

void ZGDNAI(JobState& job, const PotentialProgramState& boys, const DerivativeAttractionServices& services) {
  const int nbf = job.sizes.nbf;
  const std::int64_t mxd = job.derivative_counts.max_deriv_functions;
  Orbitals orbitals;
  read_orbitals(job, orbitals);
  WorkArray<double> attraction("olap", work_size(mxd, nbf));
  ScratchArrays s(job, true);
  GDNAI(job, boys, orbitals.c_occupied, orbitals.c, MatrixView(attraction.data(), s.rows_d, to_size(nbf)),
        s.view(), s.record.span(), services);
}

}  // namespace torvex
