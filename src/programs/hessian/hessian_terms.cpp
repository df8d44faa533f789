/*
 * Adds one-electron terms to the Hessian in step.h, from overlap and kinetic-energy integrals and
 * from nuclear attraction. Each driver walks over the atoms, computes integrals between one atom's
 * differentiated functions and the functions of every atom, contracts them with density rows, and
 * leaves the final additions to assembly kernels. Nuclear attraction runs in two parts: second
 * derivatives on the left with plain functions on the right, and first derivatives on both sides.
 * Its nuclei are treated in batches of points, and the integral buffer is reused from one atom
 * pair to the next, so each pair must be contracted before the next is computed.
 */
#include "programs/hessian/hessian_terms.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "basis/basis_view.hpp"
#include "integrals/overlap_kinetic/shell_list.hpp"
#include "integrals/potential/potential_job.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

namespace {

MatrixView view(WorkArray<double>& w, int rows, int cols) {
  return {w.data(), to_size(rows), to_size(cols)};
}

// The angular momentum under which the overlap list takes a second-derivative block (an sp block
// lists its s part first): blocks up to g; a larger one is of no class and stays out of the list's
// class pairs.
int overlap_l(int type) {
  const int l = l_of_nblkf(type);
  return l <= 4 ? l : -1;
}

}  // namespace

// Builds a lopsided shell list: side b keeps the full basis, while side a is emptied and then
// filled for the one given atom with its second-derivative blocks. GETOLBS must run first, because
// the reset here discards only what it put on side a.
void GETOLBS2ND(const JobState& job, const SecondDerivativeSet& set, int atom, OverlapShellList& list) {
  GETOLBS(job, list);  // side b: the basis of every atom, in the global numbering
  const int natoms = job.sizes.natoms;
  list.a.reset(natoms);
  const SecondDerivativeAtom& s = set.atoms[to_size(atom)];
  std::copy(s.exponent.begin(), s.exponent.end(), list.a.exponents[to_size(atom)].begin());
  std::copy(s.coefficient.begin(), s.coefficient.end(), list.a.coefficients[to_size(atom)].begin());
  std::vector<OverlapBlock>& blocks = list.a.blocks[to_size(atom)];
  int count = 0;
  for (const SecondDerivativeBlock& b : s.blocks) {
    // Turns the 1-based global function number into a 0-based position within this atom's set:
    // with s.offset = 10, first function 11 gives 0.
    const int offset = b.first_function - s.offset - 1;
    // Counting goes on after the list is full, so that the message below can report the whole
    // number needed while nothing is stored past the limit.
    ++count;
    if (count <= overlap_side_blocks)
      blocks.push_back({b.first_slot - 1, b.last_slot - 1, overlap_l(b.type), offset});
    // An sp block takes two entries. Its p part uses the same exponents range shifted by sp_offset
    // slots and starts one function later, after the single s function.
    if (b.type == 4) {
      ++count;
      if (count <= overlap_side_blocks)
        blocks.push_back({b.first_slot - 1 + b.sp_offset, b.last_slot - 1 + b.sp_offset, 1, offset + 1});
    }
  }
  if (count > overlap_side_blocks) {
    GIVEUP();
    out().list(" too many blocks in basis+derivative set ");
    out().list(" atom: ", atom + 1, "   ", count, overlap_side_blocks);
    SPLAT();
  }
  if (job.print_levels[PrintLevel::overlap_shell_list] >= 2) DUMPOLBS(job, list);
}

// For each atom a, computes overlap (s2) and kinetic (t2) integrals of its second-derivative set
// with the whole basis, then contracts them pair by pair. The row densities we and wd depend on a
// alone and are built once per atom; p is rebuilt within each pair. The four density buffers and
// the two integral buffers belong to the caller and hold nothing needed from before the call.
void ZGDOLKE2ND(const HessianStep& step, MatrixView t2, MatrixView s2, MatrixView p, MatrixView we,
                MatrixView wd) {
  JobState& job = step.job;
  const int natoms = job.sizes.natoms;
  const bool open_shell = step.orbitals.shells > 1;
  const auto coordinates = atom_coordinates(job);
  const ComponentTables components = job_component_tables(job);
  const OverlapKineticSettings settings = overlap_kinetic_settings(job);
  OverlapShellList list;
  for (int a = 0; a < natoms; ++a) {
    // Clearing for each atom removes the previous atom's integrals; it also leaves plain zeros for
    // the assembly when the integral step below is switched off.
    for (std::size_t j = 0; j < s2.columns(); ++j) {
      std::ranges::fill(s2.column(j), 0.0);
      std::ranges::fill(t2.column(j), 0.0);
    }
    GETOLBS2ND(job, step.set, a, list);
    if (job.zero_integrals_mode != 1) {
      const OverlapKineticInput input{list, coordinates, components, settings};
      OLKE(input, s2, t2, {a, a}, {0, natoms - 1}, false);
    }
    if (open_shell) {
      // Row and pair densities carry opposite signs: the energy-weighted row has -4 and its pair
      // block +4, the plain density row +4 and its pair block -4. Changing one factor without its
      // partner breaks the balance between the two assembly calls.
      EWDENALL2NDOP(step.orbitals, a, -4.0, we);
      DENTALL2NDOP(step.orbitals, a, 4.0, wd);
    } else {
      EWDENALL2ND(step.orbitals, a, -4.0, we);
      DENTALL2ND(step.orbitals, a, 4.0, wd);
    }
    for (int b = 0; b < natoms; ++b) {
      // With both functions on the same atom, moving that atom shifts the whole integral without
      // changing its value, so such pairs give no overlap or kinetic contribution.
      if (b == a) continue;
      if (open_shell)
        EWDEN2NDOP(step.orbitals, a, b, 4.0, p);
      else
        EWDEN2ND(step.orbitals, a, b, 4.0, p);
      // The overlap must be assembled before p is refilled, since the same buffer next holds the
      // density for the kinetic term.
      GASSEM2ND(step.basis, a, b, s2, p, step.h);
      GASSEMAT(step.basis, a, b, s2, we, step.h);
      if (open_shell)
        DENTALA2NDOP(step.orbitals, a, b, -4.0, p);
      else
        DENTALA2ND(step.orbitals, a, b, -4.0, p);
      GASSEM2ND(step.basis, a, b, t2, p, step.h);
      GASSEMAT(step.basis, a, b, t2, wd, step.h);
    }
  }
}

// ---- Screening and the pair loops ----

namespace {

// Estimates the size of each block pair from its smallest exponents. Both the factor 1/(ai + aj)
// and the Gaussian decay are largest there, so with a positive prefactor the value bounds the
// exponential estimate of every primitive pair in the blocks. For ai = aj = 0.5 and r2 = 4 the
// exponent is -0.25 * 4 / 1 = -1, giving w = 0.368 times the prefactor.
void crude_flags(const AtomShells& i, const AtomShells& j, double r2, double prefactor, double t1, double t2,
                 std::span<int> skip) {
  std::fill(skip.begin(), skip.end(), 0);
  for (int bi = 0; bi < i.block_count(); ++bi)
    for (int bj = 0; bj < j.block_count(); ++bj) {
      const double ai = i.min_exponent[to_size(bi)], aj = j.min_exponent[to_size(bj)];
      const double w = prefactor / (ai + aj) * std::exp(-ai * aj * r2 / (ai + aj));
      // A pair is dropped only when it lies at or below both thresholds. With thresholds of zero,
      // that happens only once the exponential has underflowed to zero. The index has to match the
      // one used in select.
      skip[to_size(bi + max_blocks_per_atom * bj)] = (w <= t1 && w <= t2) ? 1 : 0;
    }
}

}  // namespace

void PREPREF2NDA(const AtomShells& i, const AtomShells& j, double r2, double prefactor, double t1, double t2,
                 std::span<int> skip) {
  crude_flags(i, j, r2, prefactor, t1, t2, skip);
}

void PREPREF2NDB(const AtomShells& i, const AtomShells& j, double r2, double prefactor, double t1, double t2,
                 std::span<int> skip) {
  crude_flags(i, j, r2, prefactor, t1, t2, skip);
}

// Prepares the skip flags for one atom pair and must run before select reads them. On one centre
// there is no distance decay to screen by, so every flag is cleared and all block pairs stay in.
void FullPairScreening::begin(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call) {
  if (one_centre)
    std::fill(call.scratch.skip.begin(), call.scratch.skip.end(), 0);
  else
    crude_flags(i, j, r2, call.settings.prefactor, threshold_1, threshold_2, call.scratch.skip);
}

// Sets the scale to 1 for every pair, so the screening either keeps a block pair at full weight or
// drops it, and never rescales it.
bool FullPairScreening::select(const AtomShells&, int bi, const AtomShells&, int bj, const PairLoopCall& call,
                               double& scale) const {
  scale = 1.0;
  return call.scratch.skip[to_size(bi + max_blocks_per_atom * bj)] != 1;
}

// Both branches write their primitive pairs to the shared scratch and return the count from the
// called routine. The one-centre form needs neither centres nor distance, and the scale does not
// enter it.
int FullPairScreening::primitive_pairs(const AtomShells& i, int bi, const AtomShells& j, int bj, double r2,
                                       double scale, const PairLoopCall& call) const {
  if (one_centre)
    return NCONAA(i.blocks[to_size(bi)], j.blocks[to_size(bj)], call.settings, call.scratch.pairs);
  return NCONAB(i.blocks[to_size(bi)], j.blocks[to_size(bj)], i.centre, j.centre, r2, scale, call.settings,
                call.scratch.pairs);
}

// Same-atom case of the pair loop: distance zero, one-centre screening and the matching template
// argument have to agree.
void NAIAT2NDA(const AtomShells& i, const AtomShells& j, const PairLoopCall& call) {
  FullPairScreening screening{0.0, 0.0, true};
  point_set_pairs<true>(i, j, 0.0, call, screening);
}

// Two-atom case, with r2 the squared distance between the centres. The zero thresholds keep every
// block pair whose estimate is above zero.
void NAIMF2NDA(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call) {
  FullPairScreening screening{0.0, 0.0, false};
  point_set_pairs<false>(i, j, r2, call, screening);
}

// The second part runs the same loop as the first; the difference lies only in the shells the
// caller passes, which are first-derivative sets on both sides.
void NAIAT2NDB(const AtomShells& i, const AtomShells& j, const PairLoopCall& call) {
  NAIAT2NDA(i, j, call);
}

void NAIMF2NDB(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call) {
  NAIMF2NDA(i, j, r2, call);
}

// Lets NAISIZ1 fill the sizes and returns the larger of its two column counts, so that one work
// array is long enough for either.
int NAISIZE2ND(std::span<const std::span<const Block>> atoms, PotentialWorkSizes& sizes) {
  NAISIZ1(atoms, sizes);
  return std::max(sizes.molecular_frame_columns, sizes.columns);
}

// ---- Point-by-point terms ----

void COPYIT2NDA(int rows, int cols, const double* v, int r, int s, MatrixView m) {
  // Adds to the target and does not overwrite it, so the caller has to clear m before the first
  // block. The source is packed with leading dimension rows: for rows = 3, element (1, 2) is v[7].
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) m(to_size(r + i), to_size(s + j)) += v[i + rows * j];
}

void COPYIT2NDB(int rows, int cols, const double* v, int r, int s, MatrixView m) {
  COPYIT2NDA(rows, cols, v, r, s, m);
}

namespace {

// V(c) = INTS(p, column + c), c < n, for one point; and the charge-weighted sum -sum_p q_p INTS.
void point_values(const BatchPair& pair, int column, int n, int p, double* v) {
  // The point index runs fastest in the integral buffer and its stride is batch_points even when
  // the batch holds fewer nuclei, so neighbouring components lie batch_points apart.
  for (int c = 0; c < n; ++c) v[c] = pair.ints[p + batch_points * (column + c)];
}

// Sums over the filled points only; the rest of a column may be stale when the last batch is
// short. The minus sign comes from the attraction between electrons and positive nuclei: charges 1
// and 8 with integrals 0.5 and 0.25 give -2.5.
void summed_values(const BatchPair& pair, int column, int n, double* v) {
  for (int c = 0; c < n; ++c) {
    const double* col = pair.ints + static_cast<std::ptrdiff_t>(batch_points) * (column + c);
    double s = 0.0;
    for (int p = 0; p < pair.points; ++p) s += pair.charges[to_size(p)] * col[p];
    v[c] = -s;
  }
}

}  // namespace

// Contracts the integrals of one atom pair for the first part, in two ways. Point by point, the
// contributions tied to single nuclei go straight into step.h. Summed over the charges, the
// integrals go into h0, which the caller assembles after all atoms b are done. The rows of h0
// count within the atom's second-derivative set, its columns over the whole basis.
void ORK2NDA(const HessianStep& step, const BatchPair& pair, MatrixView h0, ConstMatrixView wd) {
  const AssemblyBasis::Atom& a = step.basis.atoms[to_size(pair.a)];
  const AssemblyBasis::Atom& b = step.basis.atoms[to_size(pair.b)];
  std::array<double, std::size_t{15} * 15> v{};
  std::array<double, std::size_t{6} * 10> d{};
  for (std::size_t jj = 0; jj < a.second.size(); ++jj) {
    const AssemblyBasis::DerivedBlock& j = a.second[jj];
    const AssemblyBasis::BasisBlock& parent = a.basis[to_size(j.parent)];
    const int tp = parent.type;
    // Only parents of 1, 3, 4 or 6 functions are accepted. The check must precede the kernel
    // lookup, whose result is dereferenced at once, and it keeps the row count within the 6 that d
    // can hold.
    if (tp != 1 && tp != 3 && tp != 4 && tp != 6)
      fatal(" bad input to ork2nda: ", pair.a + 1, j.type, tp, pair.points);
    const SecondDerivativeKernel& kernel = *second_derivative_kernel(tp, j.type);
    for (std::size_t ll = 0; ll < b.basis.size(); ++ll) {
      const int column = (*pair.columns)(static_cast<int>(jj), static_cast<int>(ll));
      // The block pair was left out by the pair loop and has no columns in the buffer, so there is
      // nothing to add.
      if (column == BlockPairColumns::not_computed) continue;
      const int tl = b.basis[ll].type;
      const MatrixView db(d.data(), to_size(tp), to_size(tl));
      // The density rows in wd count from the atom's own first function, hence the subtraction of
      // a.offset, while its columns use the global numbering.
      MAPDENA(tp, tl, parent.first - a.offset, b.basis[ll].first, wd, db);
      const ConstMatrixView xb(v.data(), to_size(j.type), to_size(tl));
      if (!pair.skip_points) {
        for (int p = 0; p < pair.points; ++p) {
          const int nucleus = pair.first_point + p;
          const double q = pair.charges[to_size(p)];
          point_values(pair, column, j.type * tl, p, v.data());
          const BlockSums sums = second_derivative_sums(kernel, tl, xb, db);
          // If the nucleus is atom a itself, the three additions of the other branch would all
          // fall on block (a, a) and come to -q + q + q = q, so one addition does it. For a = 0
          // and a nucleus 2 of charge 6, block (2, 2) gets -6 times the sums, and (0, 2) and (2,
          // 0) get +6 times.
          if (nucleus == pair.a) {
            add_block_sums(step.h, pair.a, pair.a, sums, q);
          } else {
            add_block_sums(step.h, nucleus, nucleus, sums, -q);
            add_block_sums(step.h, pair.a, nucleus, sums, q);
            add_block_sums(step.h, nucleus, pair.a, sums, q);
          }
        }
      }
      // This overwrites v, which the point loop used through the view xb, so it has to come after
      // that loop.
      summed_values(pair, column, j.type * tl, v.data());
      COPYIT2NDA(j.type, tl, v.data(), j.first, b.basis[ll].first, h0);
    }
  }
}

// Second-part counterpart of ORK2NDA, with first derivatives on both sides. Both indices of am
// count within the derivative sets of their own atoms, so am holds a single atom pair. The local
// arrays limit a derivative block to 10 functions and a parent to 6.
void ORK2NDB(const HessianStep& step, const BatchPair& pair, MatrixView am, ConstMatrixView wd) {
  const AssemblyBasis::Atom& a = step.basis.atoms[to_size(pair.a)];
  const AssemblyBasis::Atom& b = step.basis.atoms[to_size(pair.b)];
  std::array<double, std::size_t{10} * 10> v{};
  std::array<double, std::size_t{6} * 6> d{};
  for (std::size_t jj = 0; jj < a.first_derivative.size(); ++jj) {
    const AssemblyBasis::DerivedBlock& j = a.first_derivative[jj];
    const AssemblyBasis::BasisBlock& pa = a.basis[to_size(j.parent)];
    for (std::size_t ll = 0; ll < b.first_derivative.size(); ++ll) {
      const int column = (*pair.columns)(static_cast<int>(jj), static_cast<int>(ll));
      if (column == BlockPairColumns::not_computed) continue;
      const AssemblyBasis::DerivedBlock& l = b.first_derivative[ll];
      const AssemblyBasis::BasisBlock& pb = b.basis[to_size(l.parent)];
      const MatrixView db(d.data(), to_size(pa.type), to_size(pb.type));
      MAPDENA(pa.type, pb.type, pa.first - a.offset, pb.first, wd, db);
      const ConstMatrixView xb(v.data(), to_size(j.type), to_size(l.type));
      if (!pair.skip_points) {
        const FirstDerivativeSide* side_a = first_derivative_side(pa.type, j.type);
        const FirstDerivativeSide* side_b = first_derivative_side(pb.type, l.type);
        // A missing side stops the run before either pointer is dereferenced. If both are missing,
        // the message names the types of side a.
        if (side_a == nullptr || side_b == nullptr) {
          // GASSNAI's own check, with the atoms of its first call.
          const bool a_bad = side_a == nullptr;
          fatal(" bad input to gassnai: ", pair.first_point + 1, a_bad ? j.type : l.type,
                a_bad ? pa.type : pb.type);
        }
        for (int p = 0; p < pair.points; ++p) {
          const int nucleus = pair.first_point + p;
          const double q = pair.charges[to_size(p)];
          point_values(pair, column, j.type * l.type, p, v.data());
          const BlockSums sums = mixed_derivative_sums(*side_a, *side_b, xb, db);
          // No special case is needed when the nucleus is atom a or b: the additions then simply
          // fall on the same block and accumulate there.
          add_block_sums(step.h, nucleus, nucleus, sums, -q);
          add_block_sums(step.h, pair.a, nucleus, sums, q);
          add_block_sums(step.h, nucleus, pair.b, sums, q);
        }
      }
      summed_values(pair, column, j.type * l.type, v.data());
      COPYIT2NDB(j.type, l.type, v.data(), j.first, l.first, am);
    }
  }
}

// ---- Drivers ----

namespace {

// The shells of every atom for the two parts, with their smallest exponents.
struct HessianShells {
  // Each outer vector is indexed by the 0-based atom, and the entries of a block list and its list
  // of smallest exponents correspond one to one.
  std::vector<std::vector<Block>> second, basis, derivative;
  std::vector<std::vector<double>> second_min, basis_min, derivative_min;
  std::vector<Point> centres;

  // Collects the blocks of all atoms once, so that the pair loops need not go back to the job
  // state.
  HessianShells(const JobState& job, const SecondDerivativeSet& set) {
    const BasisView view(job);
    for (int a = 0; a < job.sizes.natoms; ++a) {
      second.push_back(set.blocks(a));
      basis.push_back(view.blocks(a));
      derivative.push_back(view.derivative_blocks(a));
      // Works on the element just appended to each set, so the three push_back calls above must
      // come first.
      for (auto [blocks, mins] : {std::pair{&second, &second_min}, std::pair{&basis, &basis_min},
                                  std::pair{&derivative, &derivative_min}}) {
        mins->emplace_back(blocks->back().size());
        smallest_exponents(blocks->back(), mins->back());
      }
      // The job's geometry table counts atoms and directions from 1, while the centres here count
      // from 0.
      centres.push_back({job.atom_geometry.xyz(to_size(a + 1), 1), job.atom_geometry.xyz(to_size(a + 1), 2),
                         job.atom_geometry.xyz(to_size(a + 1), 3)});
    }
  }
  // The block lists and the exponents must come from the same set; pairing one set's blocks with
  // another's minima would make the screening estimate wrong.
  AtomShells shells(int a, const std::vector<std::vector<Block>>& blocks,
                    const std::vector<std::vector<double>>& mins) const {
    AtomShells s;
    s.atom = a;
    s.centre = centres[to_size(a)];
    s.blocks = blocks[to_size(a)];
    s.basis_blocks = 0;
    s.min_exponent = mins[to_size(a)];
    return s;
  }
  double r2(int a, int b) const {
    double s = 0.0;
    for (int d = 0; d < 3; ++d)
      s += std::pow(centres[to_size(a)][to_size(d)] - centres[to_size(b)][to_size(d)], 2);
    return s;
  }
};

enum class NaiPart { first, second };

// Every atom's blocks: basis, first-derivative and second-derivative sets in turn.
std::vector<std::vector<Block>> all_blocks(const HessianShells& shells, int natoms) {
  std::vector<std::vector<Block>> all(to_size(natoms));
  for (int a = 0; a < natoms; ++a) {
    all[to_size(a)] = shells.basis[to_size(a)];
    all[to_size(a)].insert(all[to_size(a)].end(), shells.derivative[to_size(a)].begin(),
                           shells.derivative[to_size(a)].end());
    all[to_size(a)].insert(all[to_size(a)].end(), shells.second[to_size(a)].begin(),
                           shells.second[to_size(a)].end());
  }
  return all;
}

// Collects the constants for the pair loops. The logarithm reads the potential cut-off from the
// job, so that must be set and positive beforehand; a cut-off of 1e-20 gives about 46.05. The
// settings keep a pointer to sizes and one into the Boys table, so both must outlive them.
PotentialSettings attraction_settings(const JobState& job, const BoysTable& boys,
                                      const PotentialWorkSizes* sizes, NaiPart part) {
  PotentialSettings settings;
  settings.boys = {boys.values().data(), job.math_constants.boys_far_factor,
                   -std::log(job.keycut_settings[KeycutSetting::potential_cutoff])};
  settings.sizes = sizes;
  settings.prefactor = job.math_constants.nai_prefactor;
  // The first part keeps every primitive pair whose bound is positive.
  settings.pair_cutoff = part == NaiPart::first ? 0.0 : job.keycut_settings[KeycutSetting::pair_cutoff];
  settings.check_print_level = job.print_levels[PrintLevel::integral_check_sums];
  return settings;
}

// The nuclei offset .. offset + nb - 1 as the points of one batch, in one group.
void place_nuclei(PointBatch& batch, const HessianShells& shells, int offset, int nb) {
  batch.count = nb;
  for (int k = 0; k < nb; ++k) {
    batch.x[to_size(k)] = shells.centres[to_size(offset + k)][0];
    batch.y[to_size(k)] = shells.centres[to_size(offset + k)][1];
    batch.z[to_size(k)] = shells.centres[to_size(offset + k)][2];
  }
  // One group covering the half-open range 0 to nb, so the whole batch is handled together.
  batch.group_count = 1;
  batch.group_end[0] = 0;
  batch.group_end[1] = nb;
}

// The work of one part on one batch of nuclei: the potential integrals of an atom's blocks with
// every atom's (first part: its second-derivative set against the basis; second part: the
// derivative sets of both), contracted with the atom's density rows and added into the Hessian.
struct AttractionPass {
  // The pass refers to buffers and scratch that its creator owns, so it must not outlive them. The
  // same ints and scratch serve every pair.
  const HessianStep& step;
  const HessianShells& shells;
  NaiPart part;
  const PairLoopCall& call;
  PairLoopScratch& scratch;
  double* ints;
  MatrixView h0, wd, dw, xw;

  void atom(int a, int nb, int offset, std::span<const double> charges) const {
    // The row density is the same in both parts and is rebuilt on each visit to the atom, because
    // wd holds one atom at a time.
    if (step.orbitals.shells > 1)
      DENTALL2NDOP(step.orbitals, a, 4.0, wd);
    else
      DENTALL2ND(step.orbitals, a, 4.0, wd);
    // In the first part h0 gathers the contributions of all atoms b, so it is cleared once per
    // atom and batch, ahead of the loop.
    if (part == NaiPart::first) clear(h0);
    for (int b = 0; b < step.job.sizes.natoms; ++b) {
      const BatchPair pair{a, b, nb, offset, ints, &scratch.columns, charges, false};
      if (part == NaiPart::first) {
        const AtomShells left = shells.shells(a, shells.second, shells.second_min);
        const AtomShells right = shells.shells(b, shells.basis, shells.basis_min);
        if (a == b)
          NAIAT2NDA(left, right, call);
        else
          NAIMF2NDA(left, right, shells.r2(a, b), call);
        ORK2NDA(step, pair, h0, wd);
      } else {
        const AtomShells left = shells.shells(a, shells.derivative, shells.derivative_min);
        const AtomShells right = shells.shells(b, shells.derivative, shells.derivative_min);
        if (a == b)
          NAIAT2NDB(left, right, call);
        else
          NAIMF2NDB(left, right, shells.r2(a, b), call);
        // In the second part h0 describes one atom pair and is assembled at once, so it is cleared
        // for each b.
        clear(h0);
        ORK2NDB(step, pair, h0, wd);
        GASSEMAB(step.basis, a, b, h0, wd, step.h);
      }
    }
    // Runs after the loop because it needs the columns of every atom b in h0. Each batch adds its
    // own nuclei's share to the Hessian.
    if (part == NaiPart::first) GASSEMATA(step.basis, a, h0, wd, dw, xw, step.h);
  }

  static void clear(MatrixView m) {
    for (std::size_t j = 0; j < m.columns(); ++j) std::ranges::fill(m.column(j), 0.0);
  }
};

// Sets up one part and runs it over all batches of nuclei. The first part needs buffers for the
// second-derivative set against the basis, the second for two first-derivative sets, hence the
// different sizes of ints and h0.
void nuclear_attraction_part(const HessianStep& step, const BoysTable& boys, NaiPart part) {
  JobState& job = step.job;
  const int natoms = job.sizes.natoms;
  const int nbf = job.sizes.nbf;
  const int mb = job.derivative_counts.max_atom_functions;
  const int md = job.derivative_counts.max_deriv_functions;
  const int m2 = step.set.max_functions;

  // The potential cut-off stays at the single-precision 1e-20 for the rest of the job.
  job.keycut_settings[KeycutSetting::potential_cutoff] = static_cast<double>(1.0e-20F);
  const HessianShells shells(job, step.set);
  auto sizes = std::make_unique<PotentialWorkSizes>();
  sizes->tables.components = job_cartesian_components(job);
  const std::vector<std::vector<Block>> all = all_blocks(shells, natoms);
  std::vector<std::span<const Block>> lists(all.begin(), all.end());
  // Sizing over all three sets of every atom makes the work space large enough for whichever part
  // is running.
  const int columns = NAISIZE2ND(lists, *sizes);
  const PotentialSettings settings = attraction_settings(job, boys, sizes.get(), part);

  const std::int64_t int_columns =
      part == NaiPart::first ? static_cast<std::int64_t>(mb) * m2 : static_cast<std::int64_t>(md) * md;
  WorkArray<double> ints("nai ints", batch_points * int_columns);
  WorkArray<double> work("nai work", static_cast<std::int64_t>(batch_points) * columns);
  auto batch = std::make_unique<PointBatch>();
  auto scratch = std::make_unique<PairLoopScratch>();
  BatchAtomNearest distances;
  const GridSelection grid;
  TimePair cpu{};
  // The call is put together once, before the loop; batch and distances are then refilled for each
  // group of nuclei before any atom is processed.
  const PairLoopCall call{*batch,      distances, 1,        ShellSet::basis_and_derivatives,
                          settings,    grid,      *scratch, ints.data(),
                          work.data(), &cpu};

  WorkArray<double> h0("h0drivna", part == NaiPart::first ? static_cast<std::int64_t>(m2) * nbf
                                                          : static_cast<std::int64_t>(md) * md);
  WorkArray<double> wd("dendrivn", static_cast<std::int64_t>(mb) * nbf);
  WorkArray<double> dw("dendrivn", 6 * static_cast<std::int64_t>(nbf));
  WorkArray<double> xw("dendrivn", 15 * static_cast<std::int64_t>(nbf));
  const AttractionPass pass{step,
                            shells,
                            part,
                            call,
                            *scratch,
                            ints.data(),
                            part == NaiPart::first ? view(h0, m2, nbf) : view(h0, md, md),
                            view(wd, mb, nbf),
                            view(dw, 6, nbf),
                            view(xw, 15, nbf)};

  // The last batch may be short: with natoms = batch_points + 3, the second pass starts at offset
  // batch_points with nb = 3.
  for (int offset = 0; offset < natoms; offset += batch_points) {
    const int nb = std::min(natoms - offset, batch_points);
    place_nuclei(*batch, shells, offset, nb);
    distances = batch_distances(*batch, shells.centres);
    // Takes nb consecutive charges starting at the batch's first nucleus, with +1 for the 1-based
    // table, so charges[p] belongs to atom offset + p.
    const std::span<const double> charges(&job.atom_geometry.charge(to_size(offset + 1)), to_size(nb));
    for (int a = 0; a < natoms; ++a) pass.atom(a, nb, offset, charges);
  }
}

}  // namespace

// Adds the terms with both derivatives on one function; it also changes the job's potential
// cut-off, as does the second part.
void DRIVENAI2NDA(const HessianStep& step, const BoysTable& boys) {
  nuclear_attraction_part(step, boys, NaiPart::first);
}

// Adds the terms with one derivative on each of the two functions.
void DRIVENAI2NDB(const HessianStep& step, const BoysTable& boys) {
  nuclear_attraction_part(step, boys, NaiPart::second);
}

}  // namespace torvex
