/*
 * Extends the shell tables of each atom with the blocks that represent first derivatives of its
 * basis blocks. For each source block, BLKSET reserves a new block and moves a cursor, then one of
 * the fill routines writes the primitive shells of that block, reading the ranges BLKSET has just
 * stored. DERIV1 and FAKEDER supply only the choice of blocks; the shared frame build_set starts
 * the cursor, checks the limits, records counts and sizes, and runs SETCOEF last. Atoms are
 * handled in order because each one's first function number comes from the atom before it.
 */
#include "gradient/derivative_basis.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "basis/basis_view.hpp"
#include "basis/block.hpp"
#include "runtime/fatal.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

namespace {

// The per-slot fields of one new primitive shell.
struct ShellFields {
  double z;
  double rcoef;
  // Angular code, one more than the angular momentum: 1 for s, 2 for p.
  int l;
  // A positive link inherited from the source shell, or minus the first slot of the new group.
  int jcont;
  int ishl;
  // Number of functions that precede this shell.
  int nfsh;
};

// Slots and atoms are 1-based. Slots past the table are skipped quietly here because the cursor
// still counts them, and check_limits then ends the run with the full number needed.
void store_shell(JobState& job, int iat, int slot, const ShellFields& f) {
  if (slot < 1 || slot > max_atom_values) return;  // beyond the table: counted, never stored
  job.contraction_tables.z(to_size(slot), to_size(iat)) = f.z;
  job.basis_shell_data.rcoef(to_size(slot), to_size(iat)) = f.rcoef;
  job.contraction_tables.l(to_size(slot), to_size(iat)) = f.l;
  job.shell_derivative_maps.jcont(to_size(slot), to_size(iat)) = f.jcont;
  job.carried.ishl(to_size(slot), to_size(iat)) = f.ishl;
  job.basis_shell_data.nfsh(to_size(slot), to_size(iat)) = f.nfsh;
}

int linked(int jcont, int replacement) {
  return jcont > 0 ? jcont : replacement;
}

// Fills block k from block ib with the given exponent factor and angular-code step.
void fill_shells(JobState& job, int iat, int ib, int k, int ioff, int step, bool copy_coef) {
  // BLKSET stores no ranges for a block past the table, so there is nothing to read for it.
  if (k > max_atom_blocks) return;
  ShellTable& t = job.shell_table;
  // ioff selects the part of the source: 0 for its first shells, the block's iskip2 for the p part
  // of an sp block.
  const int source0 = shell_entry(t.icstr2, iat, ib) + ioff;
  const int dest0 = shell_entry(t.icstr2, iat, k);
  // The range covers one part only; the p part of an sp block has the same length and lies outside
  // icstr2..icend2.
  const int n = shell_entry(t.icend2, iat, ib) - shell_entry(t.icstr2, iat, ib) + 1;
  const int nfsh = shell_entry(t.ifstrt, iat, k) - 1;
  for (int j = 0; j < n; ++j) {
    const int s = source0 + j, d = dest0 + j;
    if (s < 1 || s > max_atom_values) continue;
    const double z = job.contraction_tables.z(to_size(s), to_size(iat));
    const double c = job.basis_shell_data.rcoef(to_size(s), to_size(iat));
    // With z = 1.5 and c = 0.4, the step up gives 1.2 and the step down -0.4.
    const double rcoef = step > 0 ? 2 * z * c : (step < 0 ? -c : c);
    store_shell(job, iat, d,
                {z, rcoef, job.contraction_tables.l(to_size(s), to_size(iat)) + step,
                 linked(job.shell_derivative_maps.jcont(to_size(s), to_size(iat)), -dest0), 0, nfsh});
    if (copy_coef && d >= 1 && d <= max_atom_values)
      job.contraction_tables.coef(to_size(d), to_size(iat)) =
          job.contraction_tables.coef(to_size(s), to_size(iat));
  }
}

// Ends the run when an atom's derivative set does not fit the tables.
void check_limits(int iat, int nblk, int nprim) {
  // Runs after the atom's blocks have been made, so the messages show the size required and not
  // merely the first overflow.
  if (nblk > max_atom_blocks) {
    GIVEUP();
    out().list(" In deriv1, atom ", iat, " has ", nblk, " contracted");
    out().list(" (super)blocks, yet npcb is only ", max_atom_blocks);
    SPLAT();
  }
  if (nprim > max_atom_values) {
    GIVEUP();
    out().list(" In deriv1, atom ", iat, " has ", nprim, " primitive");
    out().list(" shells, yet nsh is only ", max_atom_values);
    SPLAT();
  }
}

// The frame shared by DERIV1 and FAKEDER: per-atom counters, one call per basis block, limits,
// counts and sizes.
template <class MakeBlocks>
void build_set(JobState& job, MakeBlocks&& make_blocks) {
  BasisIndices& bi = job.basis_indices;
  const int natoms = job.sizes.natoms;
  // Derivative functions are numbered on from the basis functions, so the first atom starts at
  // nbf.
  bi.nast1(1) = job.sizes.nbf;
  job.derivative_counts.max_deriv_functions = 0;
  for (int i = 1; i <= natoms; ++i) {
    // Starts behind the atom's own blocks and primitive shells, which are the source and must stay
    // unchanged.
    BlockCursor cursor{job.shell_table.nsbl(to_size(i)), bi.nast1(to_size(i)), bi.nash(to_size(i))};
    for (int b = 1; b <= job.shell_table.nsbl(to_size(i)); ++b) make_blocks(i, b, cursor);
    check_limits(i, cursor.blocks, cursor.primitives);
    job.shell_table.nsbl1(to_size(i)) = job.shell_table.nsbl2(to_size(i)) = cursor.blocks;
    bi.nash1(to_size(i)) = bi.nash2(to_size(i)) = cursor.primitives;
    // Also the starting point of the next atom, so nast1 needs natoms + 1 entries.
    bi.nast1(to_size(i + 1)) = cursor.functions;
    bi.naf1(to_size(i)) = cursor.functions - bi.nast1(to_size(i));
    job.derivative_counts.max_deriv_functions =
        std::max(job.derivative_counts.max_deriv_functions, bi.naf1(to_size(i)));
  }
  // For one atom with a single sp block, nbf is 4 and the derivative blocks add 4 + 6 functions:
  // total is 14 and derivative_basis_1 is 10.
  const int total = bi.nast1(to_size(natoms + 1));
  job.sizes.derivative_basis_1 = total - job.sizes.nbf;
  job.sizes.derivative_basis_2 = 0;
  job.sizes.derivative_basis_4 = total;
  job.sizes.derivative_basis_5 = total;
  // Needs the exponents, raw coefficients, angular codes and final nash1 of all atoms, so it comes
  // after the loop.
  SETCOEF(job, {job.math_constants.norm_l_table.values.data(), job.math_constants.norm_l_table.size});
}

}  // namespace

// Must run before the fill routine for the same block, which reads icstr2 and ifstrt of block k.
// Past the table limit nothing is stored, but the cursor still moves so that the overflow can be
// reported.
int BLKSET(JobState& job, int iat, int ib, BlockCursor& cursor, int ntype, int iskip) {
  ShellTable& t = job.shell_table;
  const int k = cursor.blocks + 1;
  const int icend = cursor.primitives + 1 + (shell_entry(t.icend2, iat, ib) - shell_entry(t.icstr2, iat, ib));
  if (k <= max_atom_blocks) {
    shell_entry(t.nblkf, iat, k) = ntype;
    shell_entry(t.ifstrt, iat, k) = cursor.functions + 1;
    shell_entry(t.mama, iat, k) = ib;
    job.block_set_tables.ksbl(to_size(iat), to_size(k)) =
        job.block_set_tables.ksbl(to_size(iat), to_size(ib));
    shell_entry(t.icstr2, iat, k) = cursor.primitives + 1;
    shell_entry(t.icend2, iat, k) = icend;
    shell_entry(t.iskip2, iat, k) = iskip;
  }
  // Leaves iskip slots after icend for the p part. With 10 primitives so far, a source of 3 and
  // iskip = 3, the s part takes slots 11 to 13, the p part 14 to 16, and the next block starts at
  // 17.
  cursor = {k, cursor.functions + ntype, iskip + icend};
  return k;
}

void UPSET(JobState& job, int iat, int ib, int k, int ioff) {
  fill_shells(job, iat, ib, k, ioff, +1, false);
}
void DOWNSET(JobState& job, int iat, int ib, int k, int ioff) {
  fill_shells(job, iat, ib, k, ioff, -1, false);
}
void SAMESET(JobState& job, int iat, int ib, int k, int ioff) {
  fill_shells(job, iat, ib, k, ioff, 0, true);
}

// Exponents and coefficients cross over: the new s part is made from the source's p part and the
// new p part from its s part. The destination uses the same ioff between its parts as the source,
// so BLKSET must have been given that value as iskip.
void YOYOSET(JobState& job, int iat, int ib, int k, int ioff) {
  if (k > max_atom_blocks) return;
  ShellTable& t = job.shell_table;
  const int s0 = shell_entry(t.icstr2, iat, ib);
  const int d0 = shell_entry(t.icstr2, iat, k);
  const int n = shell_entry(t.icend2, iat, ib) - s0 + 1;
  const int ifstrt = shell_entry(t.ifstrt, iat, k);
  const int source_link = job.shell_derivative_maps.jcont(to_size(s0), to_size(iat));
  for (int j = 0; j < n; ++j) {
    const int s1 = s0 + j, s2 = s0 + ioff + j;
    const int d1 = d0 + j, d2 = d0 + ioff + j;
    if (s2 > max_atom_values) continue;
    const int jcont = job.shell_derivative_maps.jcont(to_size(s1), to_size(iat));
    const double z1 = job.contraction_tables.z(to_size(s1), to_size(iat)),
                 z2 = job.contraction_tables.z(to_size(s2), to_size(iat));
    const double c1 = job.basis_shell_data.rcoef(to_size(s1), to_size(iat)),
                 c2 = job.basis_shell_data.rcoef(to_size(s2), to_size(iat));
    // The s part: the l-1 derivative of the source's p part; the p part: the l+1 derivative of its s part.
    store_shell(job, iat, d1, {z2, -c2, 1, jcont > 0 ? jcont : -d0, source_link, ifstrt - 1});
    // The p functions follow the single s function of the block, so nfsh is one more than for the
    // s part; the fallback link points to the first slot of the p part.
    store_shell(job, iat, d2, {z1, 2 * z1 * c1, 2, jcont > 0 ? jcont : -d0 - ioff, -1, ifstrt});
  }
}

// Covers only the slots added behind the atom's basis shells, and takes the exponents there to be
// positive.
void SETCOEF(JobState& job, std::span<const double> norm_l_table) {
  const double norm_const = job.math_constants.norm_const;
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    const int last = std::min(job.basis_indices.nash1(to_size(i)), max_atom_values);
    for (int j = job.basis_indices.nash(to_size(i)) + 1; j <= last; ++j) {
      const int m = job.contraction_tables.l(to_size(j), to_size(i));
      const double lambda = m - 1;
      const double alpha = job.contraction_tables.z(to_size(j), to_size(i));
      // An angular code outside the table gives a printed coefficient of zero instead of a read
      // past its end.
      const double table = m >= 1 && to_size(m) <= norm_l_table.size() ? norm_l_table[to_size(m - 1)] : 0.0;
      // For lambda = 1 and alpha = 4 the two powers give 2^1.75 / 4^1.25 = 2^-0.75, about 0.595.
      job.contraction_tables.coef(to_size(j), to_size(i)) =
          job.basis_shell_data.rcoef(to_size(j), to_size(i)) * std::sqrt(norm_const * table) *
          std::pow(2.0, lambda + 0.75) / std::pow(alpha, 0.5 * lambda + 0.75);
    }
  }
}

// Stops at the first shell it finds, in atom and then block order. Types above 45 are not passed
// to type_lcode and are reported by size, such as "55-component".
void require_derivative_shells(const JobState& job, std::string_view program) {
  static constexpr const char* names[] = {"s", "p", "d", "f", "g", "h", "i"};
  for (int atom = 1; atom <= job.sizes.natoms; ++atom)
    for (int block = 1; block <= job.shell_table.nsbl(to_size(atom)); ++block) {
      const int type = shell_entry(job.shell_table.nblkf, atom, block);
      if (type <= 6) continue;  // s, p, sp, d
      const int l = type <= 45 ? type_lcode(type) - 1 : 0;
      const std::string functions =
          l >= 3 && l <= 6 ? std::string(names[l]) : std::to_string(type) + "-component";
      DIE(std::string(program) + ": analytic derivatives are built for s, p and d shells; shell " +
          std::to_string(block) + " of atom " + std::to_string(atom) + " holds " + functions + " functions");
    }
}

void DERIV1(JobState& job, const DerivativeBasisOptions& options) {
  build_set(job, [&](int i, int b, BlockCursor& cursor) {
    const int t = shell_entry(job.shell_table.nblkf, i, b);
    auto add = [&](int ntype, int iskip) { return BLKSET(job, i, b, cursor, ntype, iskip); };
    // An s shell has no l-1 term, so it yields only a p block.
    if (t == 1) {
      UPSET(job, i, b, add(3, 0), 0);
    } else if (t == 4) {
      // Distance in slots from the s part to the p part of the source block.
      const int p = shell_entry(job.shell_table.iskip2, i, b);
      // The split form takes p from the s part and s from the p part as separate blocks; the other
      // form puts both into one sp block. Either way they hold 4 functions.
      if (options.sp_split_option == 2) {
        UPSET(job, i, b, add(3, 0), 0);
        DOWNSET(job, i, b, add(1, 0), p);
      } else {
        YOYOSET(job, i, b, add(4, p), p);
      }
      // The d block comes from the p part alone and is needed in both forms.
      UPSET(job, i, b, add(6, 0), p);
    } else {
      const int m = t >= 2 && t <= 45 ? type_lcode(t) : 0;
      // Catches types that have no angular code before l is used for a block size; past this point
      // l is at least 1, so l - 1 is valid.
      if (m < 1) fatal(" bad angular momentum in deriv1, mi= ", t);
      const int l = m - 1;
      DOWNSET(job, i, b, add(cartesian_count(l - 1), 0), 0);
      UPSET(job, i, b, add(cartesian_count(l + 1), 0), 0);
    }
  });
  if (job.print_levels[PrintLevel::derivative_basis] >= 2) {
    if (options.print_shells) options.print_shells(job);
    if (options.print_blocks) options.print_blocks(job);
  }
}

// Angular codes, exponents and raw coefficients pass through unchanged, since SAMESET uses step 0.
// An sp block is split into an s block read from offset 0 and a p block read from its iskip2
// offset.
void FAKEDER(JobState& job, const DerivativeBasisOptions& options) {
  build_set(job, [&](int i, int b, BlockCursor& cursor) {
    const int t = shell_entry(job.shell_table.nblkf, i, b);
    auto add = [&](int ntype) { return BLKSET(job, i, b, cursor, ntype, 0); };
    if (t == 4) {
      SAMESET(job, i, b, add(1), 0);
      SAMESET(job, i, b, add(3), shell_entry(job.shell_table.iskip2, i, b));
    } else {
      SAMESET(job, i, b, add(t), 0);
    }
  });
  if (job.print_levels[PrintLevel::derivative_basis] >= 2 && options.print_shells) options.print_shells(job);
  if (job.print_levels[PrintLevel::derivative_blocks] >= 2 && options.print_blocks) options.print_blocks(job);
}

}  // namespace torvex
