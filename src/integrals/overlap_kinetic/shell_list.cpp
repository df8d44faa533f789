/*
 * Lists the contracted Gaussian blocks of the atoms for the two sides of an overlap calculation
 * and turns the plain-basis list into stored overlap and kinetic-energy matrices. The list
 * builders reset both sides, copy an atom's primitives and append blocks that index into them.
 * OLAPKE hands such a list to OLKE with the coordinates, component tables and settings, folds the
 * result on the symmetric path and writes it to the strip store. Job tables are read with 1-based
 * indices while the lists are 0-based, hence the shifts of one.
 */
#include "integrals/overlap_kinetic/shell_list.hpp"

#include <algorithm>

#include "basis/basis_view.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

bool atom_flag(const JobState& job, int atom) {
  return job.atom_table.table(to_size(atom + 1), 1) != 0;
}

// Copies every slot, used or not, so that the first and last of a block index these arrays
// directly: table row 1 lands in slot 0.
void copy_primitives(const JobState& job, int atom, OverlapSide& side) {
  for (int s = 0; s < overlap_primitive_slots; ++s) {
    side.exponents[to_size(atom)][to_size(s)] = job.contraction_tables.z(to_size(s + 1), to_size(atom + 1));
    side.coefficients[to_size(atom)][to_size(s)] =
        job.basis_shell_data.rcoef(to_size(s + 1), to_size(atom + 1));
  }
}

// The contracted blocks of the basis of one atom, offsets in 0..nbf-1. An atom whose flag is 0
// contributes no blocks.
void list_basis(const JobState& job, int atom, OverlapSide& side) {
  // Cleared before the flag is tested, so an atom with flag 0 ends with an empty list and not with
  // earlier blocks.
  side.blocks[to_size(atom)].clear();
  if (!atom_flag(job, atom)) return;
  copy_primitives(job, atom, side);
  const BasisBlockTable& t = job.basis_block_table;
  const int a = atom + 1;
  for (int k = 1; k <= t.ncblk(to_size(a)); ++k) {
    // Kept 1-based because nfsh is addressed with it; the stored block takes first - 1.
    const int first = shell_entry(t.block_first, a, k);
    side.blocks[to_size(atom)].push_back({first - 1, shell_entry(t.block_last, a, k) - 1,
                                          shell_entry(t.block_l1, a, k) - 1,
                                          job.basis_shell_data.nfsh(to_size(first), to_size(a))});
  }
}

// The derivative blocks of one atom, with offsets relative to `base` (a 1-based function number
// that becomes offset 0). An sp block gives its s part and then its p part.
void list_derivative_set(const JobState& job, int atom, int base, OverlapSide& side, const char* message) {
  const ShellTable& t = job.shell_table;
  const int a = atom + 1;
  std::vector<OverlapBlock>& blocks = side.blocks[to_size(atom)];
  blocks.clear();
  int count = 0;
  // The derivative blocks follow the basis blocks in the shell table: with nsbl = 3 and nsbl1 = 5
  // the loop takes k = 4 and 5.
  for (int k = t.nsbl(to_size(a)) + 1; k <= t.nsbl1(to_size(a)); ++k) {
    const int type = shell_entry(t.nblkf, a, k);
    const int first = shell_entry(t.icstr2, a, k), last = shell_entry(t.icend2, a, k);
    const int offset = shell_entry(t.ifstrt, a, k) - base;
    ++count;
    // Counting goes on past the limit while appending stops, so the message below can give the
    // full number of blocks needed.
    if (count <= overlap_side_blocks) blocks.push_back({first - 1, last - 1, l_of_nblkf(type), offset});
    // The p part has its own primitives, iskip2 places after those of the s part, and its
    // functions start after the single s function. With first = 5, last = 6, skip = 2 and offset
    // 0, the s block is {4, 5, 0, 0} and the p block {6, 7, 1, 1}.
    if (type == 4) {
      const int skip = shell_entry(t.iskip2, a, k);
      ++count;
      if (count <= overlap_side_blocks) blocks.push_back({first + skip - 1, last + skip - 1, 1, offset + 1});
    }
  }
  if (count > overlap_side_blocks) {
    GIVEUP();
    out().list(message);
    out().list(" atom: ", a, "   ", count, overlap_side_blocks);
    SPLAT();
  }
}

void maybe_dump(const JobState& job, const OverlapShellList& list) {
  if (job.print_levels[PrintLevel::overlap_shell_list] >= 2) DUMPOLBS(job, list);
}

}  // namespace

// The sp count 4 is caught before type_lcode is asked; the other counts give a code that starts at
// 1 for s, hence the subtraction.
int l_of_nblkf(int functions) {
  if (functions == 4) return 0;
  return type_lcode(functions) - 1;
}

void GETOLBS(const JobState& job, OverlapShellList& list) {
  const int natoms = job.sizes.natoms;
  list.a.reset(natoms);
  list.b.reset(natoms);
  for (int i = 0; i < natoms; ++i) {
    list_basis(job, i, list.a);
    list_basis(job, i, list.b);
  }
  maybe_dump(job, list);
}

void GETOLBS3(const JobState& job, int atom, OverlapShellList& list) {
  const int natoms = job.sizes.natoms;
  list.a.reset(natoms);
  list.b.reset(natoms);
  // Any non-zero flag copies the primitives, as on side b: a block listed without them would meet
  // zero exponents in the one-centre code.
  if (atom_flag(job, atom)) copy_primitives(job, atom, list.a);
  // With nast1 = 12 the base is 13, so a block whose ifstrt is 13 gets offset 0 and one at 16 gets
  // offset 3.
  list_derivative_set(job, atom, job.basis_indices.nast1(to_size(atom + 1)) + 1, list.a,
                      " too many blocks in basis+derivative set ");
  for (int i = 0; i < natoms; ++i) list_basis(job, i, list.b);
  maybe_dump(job, list);
}

// The base nbf + 1 is the same for every atom, so offsets run on from atom to atom instead of
// restarting as in GETOLBS3.
void GETOLBS4(const JobState& job, OverlapShellList& list) {
  const int natoms = job.sizes.natoms;
  list.a.reset(natoms);
  list.b.reset(natoms);
  for (int i = 0; i < natoms; ++i) {
    if (!atom_flag(job, i)) continue;
    for (OverlapSide* side : {&list.a, &list.b}) {
      copy_primitives(job, i, *side);
      list_derivative_set(job, i, job.sizes.nbf + 1, *side, " too many blocks in derivative set ");
    }
  }
  maybe_dump(job, list);
}

void DUMPOLBS(const JobState& job, const OverlapShellList& list) {
  out().list(" ");
  out().list(" Gaussians used in overlap calculation:");
  out().list(" ");
  out().list(" side  ia   icb icstrt_ icend_ ltyfn_ nfbl_");
  // Atoms, primitives and l are printed 1-based, as the job tables count them; the function offset
  // is printed as held, from 0.
  auto rows = [&](const OverlapSide& side, const char* letter) {
    for (int ia = 0; ia < std::min(side.atoms(), job.sizes.natoms); ++ia) {
      int icb = 0;
      for (const OverlapBlock& b : side.blocks[to_size(ia)])
        out().format("(2X,A,6I7)", letter, ia + 1, ++icb, b.first + 1, b.last + 1, b.l + 1, b.offset);
    }
  };
  rows(list.a, "a");
  out().list(" ");
  rows(list.b, "b");
  out().list(" ");
}

std::vector<std::array<double, 3>> atom_coordinates(const JobState& job) {
  std::vector<std::array<double, 3>> xyz(to_size(job.sizes.natoms));
  for (int i = 0; i < job.sizes.natoms; ++i)
    for (int d = 0; d < 3; ++d)
      xyz[to_size(i)][to_size(d)] = job.atom_geometry.xyz(to_size(i + 1), to_size(d + 1));
  return xyz;
}

ComponentTables job_component_tables(const JobState& job) {
  const auto& norm = job.angular_tables.cart_norm;
  const auto& exponents = job.angular_tables.cart_exponents;
  // A job whose angular tables were never filled uses the package's own order and factors.
  if (norm(1, 1) == 0) return standard_component_tables();
  ComponentTables tables{};
  // The stored tables are by angular code l + 1: exponents of code m from row 153 (m - 1) + 1,
  // stored powers + 1; norms in column m.
  for (int l = 0; l <= max_overlap_l; ++l) {
    ComponentClass& c = tables[to_size(l)];
    c.count = cartesian_count(l);
    // For l = 2 the exponents come from rows 307 to 312 and the norms from rows 1 to 6 of column
    // 3.
    for (int k = 0; k < c.count; ++k) {
      for (int d = 0; d < 3; ++d)
        c.powers[to_size(k)][to_size(d)] = exponents(to_size(k + 1 + 153 * l), to_size(d + 1)) - 1;
      c.norm[to_size(k)] = norm(to_size(k + 1), to_size(l + 1));
    }
  }
  return tables;
}

OverlapKineticSettings overlap_kinetic_settings(const JobState& job) {
  OverlapKineticSettings s;
  s.cucon = job.keycut_settings[KeycutSetting::contraction_cutoff];
  s.norm_const = job.math_constants.norm_const;
  s.memory_words = job.integral_flags.olke_memory_words;
  return s;
}

void OLAPKE(JobState& job, MatrixView overlap, MatrixView kinetic, const OverlapMatrixServices& services) {
  int nbf = job.sizes.nbf;
  const int natoms = job.sizes.natoms;
  // These zeros are also the result when zero_integrals_mode is 1, since OLKE is then skipped and
  // the matrices are stored as they stand.
  for (std::size_t j = 0; j < overlap.columns(); ++j) {
    std::fill_n(overlap.column(j).data(), overlap.rows(), 0.0);
    std::fill_n(kinetic.column(j).data(), kinetic.rows(), 0.0);
  }
  OverlapShellList list;
  GETOLBS(job, list);
  if (job.zero_integrals_mode != 1) {
    const auto coordinates = atom_coordinates(job);
    const ComponentTables components = job_component_tables(job);
    const OverlapKineticInput input{list, coordinates, components, overlap_kinetic_settings(job)};
    const bool symmetric =
        job.symmetry_control.isymm == 8 && job.basis_label_tables.nsymop == job.symmetry_control.nfoldop;
    if (symmetric) {
      // Rows of the symmetry-unique atoms, times their weights; the fold completes the matrices.
      for (int i = 0; i < natoms; ++i) {
        // An atom with weight 0 or less is not computed; its rows stay zero until the fold.
        const int weight = job.point_group_tables.atom_symmetry_array(to_size(i + 1));
        if (weight <= 0) continue;
        // Atom ranges include both ends, so {i, i} is one atom and {0, natoms - 1} is all of them.
        OLKE(input, overlap, kinetic, {i, i}, {0, natoms - 1}, false);
        const int first = basis_function_offset(job, i), count = job.basis_indices.naf(to_size(i + 1));
        for (int j = 0; j < nbf; ++j) {
          // Just the rows of atom i are scaled, so the weights of atoms done earlier are not
          // applied twice. With first = 5 and count = 4 these are rows 5 to 8.
          for (int r = first; r < first + count; ++r) {
            overlap(to_size(r), to_size(j)) *= weight;
            kinetic(to_size(r), to_size(j)) *= weight;
          }
        }
      }
      // Calling an empty std::function would throw. The service is needed on this path alone, so a
      // caller without symmetry may leave it unset.
      if (!services.fold) fatal(" olapke: no symmetry fold for the symmetric path");
      services.fold(job, overlap);
      services.fold(job, kinetic);
    } else {
      OLKE(input, overlap, kinetic, {0, natoms - 1}, {0, natoms - 1}, true);
    }
  }
  // The matrix is passed on as one run of nbf * nbf values, so its columns must lie next to each
  // other without gaps.
  auto store = [&](MatrixView a, int label) {
    int rows = nbf, cols = nbf;
    WRSTRIP(job, rows, cols, label, 0, {a.data(), to_size(nbf) * to_size(nbf)});
  };
  store(overlap, 2);
  store(kinetic, 17);
  if (job.ecp_switches.solvation_keep_flag == 1) store(kinetic, 15);
  // The kinetic matrix is all zeros here, and it overwrites labels 1 to 23, among them those just
  // stored.
  if (job.zero_integrals_mode == 1)
    for (int label = 1; label <= 23; ++label) store(kinetic, label);
  // The print service gets a label and no matrix, so it has to come after the stores. It is
  // optional and is skipped when unset.
  if (services.print_stored && job.print_levels[PrintLevel::overlap] > 1)
    services.print_stored(job, "olap      ", 2);
  if (services.print_stored && job.print_levels[PrintLevel::kinetic] > 1)
    services.print_stored(job, "KE        ", 17);
}

// The two matrices last as long as this call; what remains is the stored copies. nbf is widened
// first because its square can pass the int range: 50000 functions need 2.5e9 words.
void ZOLAPKE(JobState& job, const OverlapMatrixServices& services) {
  const std::int64_t nbf = job.sizes.nbf;
  WorkArray<double> s("olaponee", nbf * nbf);
  WorkArray<double> t("h0onee  ", nbf * nbf);
  OLAPKE(job, MatrixView(s.data(), to_size(static_cast<int>(nbf)), to_size(static_cast<int>(nbf))),
         MatrixView(t.data(), to_size(static_cast<int>(nbf)), to_size(static_cast<int>(nbf))), services);
}

}  // namespace torvex
