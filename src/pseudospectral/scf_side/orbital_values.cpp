/*
 * Orbital values at grid points are formed as sums of basis-function columns times coefficients,
 * with small contributions screened out. CMAXI supplies the largest coefficient per slot and atom,
 * and RCQC uses these maxima through RCAT to rebuild the columns in block memory. EQEVEC and
 * DIEVEC instead gather one atom's coefficients into fixed-stride buffers, DIEVEC also consulting
 * the maxima and optionally turning the blocks. The maxima must therefore be taken from the same C
 * and slots before they are used.
 */
#include "pseudospectral/scf_side/orbital_values.hpp"

#include <algorithm>
#include <cmath>

#include "grid_kernels/column_operations.hpp"
#include "integrals/potential/frame_rotation.hpp"
#include "numerics/blas.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

constexpr double negligible_coefficient = 9.999999960041972e-13;  // 1e-12 in single precision

// Slots nfirst + 1 to norb must be columns of C, while rows beyond nbf are allowed. A count of
// zero passes and leaves the callers' slot loops empty.
void check_slots(const OrbitalSlots& slots, int nbf, ConstMatrixView C) {
  if (slots.count() < 0 || slots.count() > OrbitalAtomMaxima::largest_slot_count)
    fatal(" orbital slots outside 0..150:", slots.count());
  if (slots.nfirst < 0 || slots.norb > static_cast<int>(C.columns()) || static_cast<int>(C.rows()) < nbf)
    fatal(" orbital slots", slots.nfirst + 1, " to", slots.norb, " outside the", C.rows(), " x", C.columns(),
          " orbitals");
}

int basis_functions(const BuildBlocks& blocks) {
  return blocks.atoms() == 0 ? 0
                             : blocks.first_function(blocks.atoms()) + blocks.atom_functions(blocks.atoms());
}

}  // namespace

// Entries start at zero, so an atom that CMAXI has not filled is screened out by any positive
// cutoff.
OrbitalAtomMaxima::OrbitalAtomMaxima(int slots, int atoms)
    : slots_(std::max(slots, 1)), values_(to_size(std::max(slots, 1)) * to_size(atoms), 0.0) {
  if (slots > largest_slot_count) fatal(" orbital slots outside 0..150:", slots);
}

void CMAXI(const BuildBlocks& blocks, std::span<const int> include, ConstMatrixView C,
           const OrbitalSlots& slots, OrbitalAtomMaxima& cmax) {
  check_slots(slots, basis_functions(blocks), C);
  for (int a = 1; a <= blocks.atoms(); ++a) {
    if (include[to_size(a - 1)] == 0) continue;
    const int first = blocks.first_function(a), n = blocks.atom_functions(a);
    for (int k = 1; k <= slots.count(); ++k) {
      const double* column = &C(0, to_size(slots.nfirst + k - 1));
      // ISAMAX gives a 1-based position, or 0 for an atom without functions: first = 10 and at = 3
      // read column[12].
      const int at = ISAMAX(n, column + first, 1);
      cmax(k, a) = at == 0 ? 0.0 : std::abs(column[first + at - 1]);
    }
  }
}

void RCAT(const OrbitalSource& source, int c, int k, int level, int kind, ConstMatrixView C,
          const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, double cutoff, int npts,
          BlockMemory& memory) {
  for_each_slot_block(source, c, k, level, C, slots, cmax, cutoff, npts,
                      [&](ConstMatrixView values, std::span<const double> coefficients) {
                        // The first block to pass the screen creates the column and later ones add
                        // to it. If none passes, no column exists, which RCQC has to test for.
                        if (memory.has(k, 1, kind))
                          RCBL(memory.find(k, 1, kind, 1, npts).column(0), values, coefficients);
                        else
                          RCBL0(memory.NEWBLK(k, 1, kind, 1, npts, true).column(0), values, coefficients);
                      });
}

void RCQC(const OrbitalSource& r, const OrbitalSource& q, int atom, const OrbitalValueKinds& kinds,
          ConstMatrixView C, const OrbitalSlots& slots, const OrbitalAtomMaxima& cmax, double cutoff,
          int npts, BlockMemory& memory) {
  // A negative atom selects every atom; atom = 4 gives the range 4 to 5, that one atom only.
  const int first = atom < 0 ? 0 : atom, last = atom < 0 ? static_cast<int>(r.basis.atoms.size()) : atom + 1;
  for (int k = 1; k <= slots.count(); ++k) {
    // Old columns must go first: RCAT adds to a column it finds, so values of an earlier call
    // would otherwise stay in the sum.
    for (int kind : {kinds.r_first, kinds.r_second, kinds.q_first}) memory.IGEN0TXX(kind, k, 1, 1);
    for (int c = first; c < last; ++c) {
      RCAT(r, c, k, 1, kinds.r_first, C, slots, cmax, cutoff, npts, memory);
      RCAT(r, c, k, 2, kinds.r_second, C, slots, cmax, cutoff, npts, memory);
      RCAT(q, c, k, 1, kinds.q_first, C, slots, cmax, cutoff, npts, memory);
    }
    // CPRC: the level-2 values join the level-1 column.
    if (!memory.has(k, 1, kinds.r_second)) continue;
    const MatrixView from = memory.find(k, 1, kinds.r_second, 1, npts);
    // A slot may have passed the screen with level-2 blocks only; its level-1 column is then
    // created from them, so readers need only r_first.
    if (memory.has(k, 1, kinds.r_first))
      GXBP(memory.find(k, 1, kinds.r_first, 1, npts), from);
    else
      GXBC(memory.NEWBLK(k, 1, kinds.r_first, 1, npts, true), from);
  }
}

AtomOrbitalCoefficients EQEVEC(const BuildBlocks& blocks, int a, ConstMatrixView C,
                               const OrbitalSlots& slots) {
  check_slots(slots, basis_functions(blocks), C);
  // Slots lie 62 apart in X, so function index 62 of slot 1 would land on function 0 of slot 2.
  if (blocks.atom_functions(a) > AtomOrbitalCoefficients::function_stride)
    fatal(" atom", a, " has", blocks.atom_functions(a), " functions, more than the 62 of an orbital buffer");
  AtomOrbitalCoefficients out;
  // Zero filling makes the entries past the atom's own functions and blocks read as 0.
  out.X.assign(to_size(AtomOrbitalCoefficients::function_stride * std::max(slots.count(), 1)), 0.0);
  out.M.assign(to_size(AtomOrbitalCoefficients::block_stride * std::max(slots.count(), 1)), 0.0);
  for (int k = 1; k <= slots.count(); ++k) {
    for (int f = 0; f < blocks.atom_functions(a); ++f)
      out.x(f, k) = C(to_size(blocks.first_function(a) + f), to_size(slots.nfirst + k - 1));
    for (int b = 1; b <= blocks.basis_blocks(a); ++b)
      for (int f = 0; f < blocks.functions(a, b); ++f)
        out.m(b, k) = std::max(out.m(b, k), std::abs(out.x(blocks.block_offset(a, b) + f, k)));
  }
  return out;
}

AtomOrbitalCoefficients DIEVEC(const BuildBlocks& blocks, int a, ConstMatrixView C, const OrbitalSlots& slots,
                               const OrbitalAtomMaxima& cmax, const PairRotation* rotation) {
  AtomOrbitalCoefficients out = EQEVEC(blocks, a, C, slots);
  for (int k = 1; k <= slots.count(); ++k) {
    // The whole slot is cleared, maxima included, and the turn is skipped. CMAXI must have covered
    // atom a, since an entry left at zero also ends up here.
    if (cmax(k, a) < negligible_coefficient) {
      for (int f = 0; f < AtomOrbitalCoefficients::function_stride; ++f) out.x(f, k) = 0.0;
      for (int b = 1; b <= AtomOrbitalCoefficients::block_stride; ++b) out.m(b, k) = 0.0;
      continue;
    }
    if (rotation == nullptr) continue;
    for (int b = 1; b <= blocks.basis_blocks(a); ++b) {
      const int n = blocks.functions(a, b), at = blocks.block_offset(a, b);
      std::vector<double> v(to_size(n)), turned(to_size(n));
      for (int f = 0; f < n; ++f) v[to_size(f)] = out.x(at + f, k);
      VXBTD(n, turned, v, *rotation);
      // A turn mixes the functions of a block and can lower its largest value: (1, 0) turned by 45
      // degrees becomes about (0.71, 0.71). The maximum from EQEVEC is therefore reset before it
      // is taken again.
      out.m(b, k) = 0.0;
      for (int f = 0; f < n; ++f) {
        out.x(at + f, k) = turned[to_size(f)];
        out.m(b, k) = std::max(out.m(b, k), std::abs(turned[to_size(f)]));
      }
    }
  }
  return out;
}

}  // namespace torvex
