/*
 * Sorts the RwR matrices into computed ones and symmetry images, chooses the operations for
 * building one of them, and tabulates shell lists by atom. Counts from CNTRWR2 go to SYMRWR0; its
 * classes, with the matrix number in counts.nrwr, go to SYMRWR1. SYMRWR0 reads the pair table
 * isympr as IRATPR leaves it for the whole group, while SYMRWR1 calls IRATPR again with a possibly
 * smaller folding list and overwrites that table, so the classification has to come first. USEIBC
 * and USEIB stand apart from this chain.
 */
#include "symmetry/rwr_symmetry.hpp"

#include <algorithm>
#include <vector>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

namespace {

// Reached from SYMRWR1 when the matrix number exceeds short_range + 1. That number is the single
// long-range matrix, so a higher one would mean a split long-range part, which the class tables
// have no place for.
void long_range_with_symmetry() {
  GIVEUP();
  out().list(" Fatal error in symrwr1 ");
  out().list(" Can not have Long Range splitting of RWR");
  out().list(" When using symmetry");
  SPLAT();
}

}  // namespace

// For 3 atoms this gives short_range 3, count 4 and iarwr = {0, 1, 2, 3, 4}. The last entry, 4, is
// a matrix number and not an atom, so loops that use iarwr as an atom stop at short_range. The
// field nrwr stays 0 here.
RwrCounts CNTRWR2(int natoms) {
  RwrCounts counts;
  counts.short_range = natoms;
  counts.count = natoms + 1;
  if (counts.count > 200) fatal(" error: ntrwr.gt.mrx in cntrwr ");
  counts.iarwr.resize(to_size(counts.count + 1));
  for (int k = 1; k <= counts.count; ++k) counts.iarwr[to_size(k)] = k;
  return counts;
}

void SYMGRID(JobState& job) {
  auto& control = job.symmetry_control;
  const int isymm = control.isymm;
  control.igrdsym = isymm <= 0 ? 0 : isymm == 1 ? 1 : isymm <= 3 ? 2 : 3;
  if (job.print_levels[PrintLevel::symmetry_setup] > 1) {
    out().list(" Grid Sym Flags : isymm,igrdsym ");
    out().list(" Grid Sym Flags : ", isymm, control.igrdsym);
  }
}

namespace {

/// The one subgroup that is the whole group; none or several end the run.
int whole_group(const JobState& job) {
  const auto& groups = job.symmetry_group_tables;
  int whole = 0, found = 0;
  for (int g = 1; g <= groups.subgroup_count; ++g) {
    // A subgroup with as many operations as the group is the group itself, so comparing sizes is
    // enough.
    if (groups.subgroup_size(to_size(g)) == job.basis_label_tables.nsymop) {
      whole = g;
      ++found;
    }
  }
  if (found != 1) fatal(" Fatal error in symrwr0");
  return whole;
}

/// The short-range matrices of unique atoms are irreducible; every one gets its atom's subgroup.
void classify_unique_atoms(const JobState& job, const RwrCounts& counts, RwrClasses& classes, bool trace) {
  const auto& isympr = job.point_group_tables.isympr;
  if (trace) {
    out().list(" IR SR RWRs");
    out().list(" rwr a b sam isympr(a,a) isympr(b,b) isympr(a,b) isymp(b,a)");
  }
  for (int k = 1; k <= counts.short_range; ++k) {
    const int a = counts.iarwr[to_size(k)];
    // IRATPR leaves a positive diagonal entry when no operation carries the atom onto a
    // lower-numbered one. The lowest atom of a class is therefore the unique one.
    if (isympr(to_size(a), to_size(a)) > 0) {
      classes.irreducible.push_back(k);
      // The serial number is the position in the irreducible list. SYMRWR0 has already put the
      // long-range matrix there, so the first unique atom gets 2.
      classes.irrwr[to_size(k)] = static_cast<int>(classes.irreducible.size());
      if (trace) {
        const int v = isympr(to_size(a), to_size(a));
        out().format("(16I5)", std::vector<int>{k, a, a, 1, v, v, v, v});
      }
    }
    // Reducible matrices need their subgroup too: at level 9 SYMRWR1 builds them on their own and
    // looks it up.
    classes.irwrgr[to_size(k)] = job.symmetry_group_tables.pair_subgroup(to_size(a), to_size(a));
  }
  if (trace) {
    out().list(" nirr rwrgrp ");
    for (int k : classes.irreducible) out().list(classes.irrwr[to_size(k)], classes.irwrgr[to_size(k)]);
    out().list(" NON-IR SR RWRs");
    out().list(" rwr a b sam isympr(a,a) isympr(b,b) isympr(a,b) isymp(b,a)");
  }
}

/// Every other short-range matrix is the image of the matrix of the unique atom of its class: the
/// first operation that carries its atom onto a unique one gives that atom and the way back.
void classify_images(const JobState& job, const RwrCounts& counts, RwrClasses& classes, bool trace) {
  const auto& isympr = job.point_group_tables.isympr;
  const auto& iopmap = job.symmetry_tables.iopmap;
  for (int k = 1; k <= counts.short_range; ++k) {
    if (classes.irrwr[to_size(k)] != 0) continue;
    const int a = counts.iarwr[to_size(k)];
    if (trace) out().list(" rwr iop isa jsa isympr(isa,jsa) isympr(jsa,isa)");
    for (int l = 1; l <= job.basis_label_tables.nsymop; ++l) {
      // Example: operation 2 swaps atoms 1 and 2. For matrix 2, an operation that leaves atom 2 in
      // place is passed over because atom 2 is not unique; operation 2 gives b = 1, so irrwr(2)
      // becomes -1 and irwrop(2) the inverse of operation 2.
      const int b = iopmap(to_size(a), to_size(l));
      if (trace) {
        out().format("(16I5)", std::vector<int>{k, l, a, b, isympr(to_size(a), to_size(b)),
                                                isympr(to_size(b), to_size(a))});
      }
      if (isympr(to_size(b), to_size(b)) <= 0) continue;
      // The atom b is about to be stored as a matrix number, which holds only while matrix b
      // belongs to atom b.
      if (b >= static_cast<int>(counts.iarwr.size()) || counts.iarwr[to_size(b)] != b) {
        GIVEUP();
        out().list(" fatal error");
        out().list(" krwr,iarwr(k),iarwr(k)", k, a, b);
        SPLAT();
      }
      classes.irrwr[to_size(k)] = -b;
      // Operation l carries this atom onto the unique one, but the matrix has to be made in the
      // other direction, from the unique atom to this one, hence the inverse.
      classes.irwrop[to_size(k)] = job.symmetry_group_tables.inverse_operation(to_size(l));
      break;
    }
  }
}

void print_classes(const RwrCounts& counts, const RwrClasses& classes) {
  out().list(" symrwr0  nrwr,iarwr,iarwr,irrwr,irwrgr,irwrop");
  for (int k = 1; k <= counts.count; ++k) {
    const int a = counts.iarwr[to_size(k)];
    out().format("(A,10I5)", " symrwr0",
                 std::vector<int>{k, a, a, classes.irrwr[to_size(k)], classes.irwrgr[to_size(k)],
                                  classes.irwrop[to_size(k)]});
  }
}

}  // namespace

RwrClasses SYMRWR0(const JobState& job, const RwrCounts& counts) {
  const int n = counts.count;
  const bool trace = job.print_levels[PrintLevel::symmetry_setup] > 2;
  RwrClasses classes;
  classes.irrwr.assign(to_size(n + 1), 0);
  classes.irwrgr.assign(to_size(n + 1), 0);
  classes.irwrop.assign(to_size(n + 1), 0);
  if (n > counts.short_range + 1) fatal(" Long range splitting disabled with symmetry");

  // The long-range matrix belongs to the whole group.
  classes.irrwr[to_size(n)] = 1;
  // Pushed before the unique atoms so that its place in the list agrees with serial number 1.
  classes.irreducible.push_back(n);
  classes.irwrgr[to_size(n)] = whole_group(job);

  classify_unique_atoms(job, counts, classes, trace);
  classify_images(job, counts, classes, trace);
  if (trace) print_classes(counts, classes);
  // Entry 0 is unused and still 0, so the count starts after it. A zero further on is an atom that
  // no operation carried onto a unique one.
  const auto unclassified = std::count(classes.irrwr.begin() + 1, classes.irrwr.end(), 0);
  if (unclassified > 0) fatal(" Found at least ", static_cast<int>(unclassified), " in above list");
  return classes;
}

// Below level 4 the grid list is operation 1 alone, at levels 4 to 6 it is the full group, and
// from 7 on it depends on the matrix. Folding depends on the matrix from level 6 and is operation
// 1 alone below that. Level 6 thus joins a full grid list with folding by the matrix's own
// subgroup.
RwrOperations SYMRWR1(JobState& job, const RwrCounts& counts, const RwrClasses& classes) {
  auto& control = job.symmetry_control;
  const int isymm = control.isymm, nsymop = job.basis_label_tables.nsymop;
  const int nrwr = counts.nrwr, n = counts.count, ns = counts.short_range;
  const auto& groups = job.symmetry_group_tables;
  RwrOperations result;
  auto& scf = result.scf;
  // Level 9 builds reducible matrices as well; at the lower levels that get here, just the
  // irreducible ones are built. The long-range matrix is excluded because it has its own branches
  // below.
  const bool built_alone = nrwr != n && (isymm == 9 || classes.irrwr[to_size(nrwr)] > 0);
  // The group of the matrix, taken here for the folding lists too: at level 6 the grid lists keep
  // all operations and would otherwise leave it unset.
  const int g = nrwr >= 1 && nrwr <= n ? classes.irwrgr[to_size(nrwr)] : 0;
  auto all_operations = [&] {
    std::vector<int> ops(to_size(nsymop));
    for (int k = 1; k <= nsymop; ++k) ops[to_size(k - 1)] = k;
    return ops;
  };

  // Grid images.
  scf.igrdop = {1};
  if (isymm >= 4 && isymm <= 6) scf.igrdop = all_operations();
  if (isymm >= 7) {
    if (nrwr > ns + 1) long_range_with_symmetry();
    // The long-range matrix gets no grid images, as its symmetry is restored by folding over the
    // full group instead.
    if (nrwr == n) {
      scf.igrdop = {1};
    } else if (built_alone) {
      // The operations of the group are shared out: the complement list of subgroup g drives the
      // grid images, and the subgroup itself does the folding further down.
      const int count = groups.complement_count(to_size(g));
      scf.igrdop.resize(to_size(count));
      for (int k = 1; k <= count; ++k)
        scf.igrdop[to_size(k - 1)] = groups.complement_operations(to_size(k), to_size(g));
    } else {
      result.skip = true;
    }
  }

  // Folding operations.
  scf.ifoldop = {1};
  if (isymm >= 6) {
    if (nrwr > ns + 1) long_range_with_symmetry();
    if (nrwr == n) {
      scf.ifoldop = all_operations();
    } else if (built_alone) {
      const int count = groups.subgroup_size(to_size(g));
      scf.ifoldop.resize(to_size(count));
      for (int k = 1; k <= count; ++k) scf.ifoldop[to_size(k - 1)] = groups.isubgr(to_size(k), to_size(g));
    } else {
      result.skip = true;
    }
  }
  // These counts must match the lists, since GridImages::SYMXYZ divides the fourth point column by
  // ngrdop.
  control.ngrdop = static_cast<std::int32_t>(scf.igrdop.size());
  control.nfoldop = static_cast<std::int32_t>(scf.ifoldop.size());

  if (job.print_levels[PrintLevel::symmetry_setup] > 1) {
    out().list(" symrwr1 : nrwr,ngrdop,lskip ", nrwr, control.ngrdop, result.skip ? 1 : 0);
    out().list(" symrwr1 : igrdop ");
    out().list(scf.igrdop);
    out().list(" symrwr1 : nrwr,nfoldop ", nrwr, control.nfoldop);
    out().list(" symrwr1 : ifoldop ");
    out().list(scf.ifoldop);
  }
  // Runs for a skipped matrix too, with operation 1 as the folding list. From here on isympr and
  // iopspr describe the folding operations of this matrix.
  if (isymm > 0) IRATPR(job, scf.ifoldop, scf);
  if (job.print_levels[PrintLevel::symmetry_setup] > 1) {
    out().list(" RWR Sym Flags :", isymm, control.igrdsym, control.ngrdop, control.nfoldop);
  }
  return result;
}

// A positive code c has c(c+1)/2 Cartesian components, a negative one 2|c|-1 pure ones: 4 gives 10
// and -4 gives 7. Codes -1 and -2 are not in the table and give 0.
int rwr_shell_components(int ll) {
  switch (ll) {
    case 1:
      return 1;
    case 2:
      return 3;
    case 3:
      return 6;
    case 4:
      return 10;
    case 5:
      return 15;
    case -3:
      return 5;
    case -4:
      return 7;
    case -5:
      return 9;
    default:
      return 0;
  }
}

// Example: the shells (atom 1, code 1), (1, 2), (2, -3) give atom 1 two shells with 1 + 3 = 4
// functions and both offsets 0; atom 2 gets one shell with 5 functions, iasrwr 2 and nastrw 4. The
// total, 9, must equal nt. An atom without shells keeps 0 in all four tables, so its nastrw is not
// a running offset.
RwrAtomTables USEIBC(const JobState& job, int nrwr, int nt, std::span<const RwrShell> shells, int mxnafd) {
  const int nat = job.sizes.natoms;
  RwrAtomTables t;
  t.nafrwr.assign(to_size(nat + 1), 0);
  t.ncrwr.assign(to_size(nat + 1), 0);
  t.iasrwr.assign(to_size(nat + 1), 0);
  t.nastrw.assign(to_size(nat + 1), 0);
  t.ll.assign(shells.size() + 1, 0);
  t.mxnafd = mxnafd;
  const bool trace = job.print_levels[PrintLevel::rwr_shell_lists] > 3;
  if (trace) out().list("  nl ia  nc  naf ll   ntt    useibc", nrwr, nt);

  auto out_of_order = [](const char* first) {
    GIVEUP();
    out().list(first);
    out().list(" Sorry but need the atom in order");
    SPLAT();
  };
  int total = 0, current = 0;
  for (int s = 1; s <= static_cast<int>(shells.size()); ++s) {
    const auto [g, ll] = shells[to_size(s - 1)];
    if (g < 1 || g > nat)
      fatal(" Fatal error in useibc: atom ", g, " of shell ", s, " is not in the molecule");
    // Raised before the order checks, so a newly entered atom must show exactly 1.
    t.ncrwr[to_size(g)] += 1;
    if (g != current) {
      if (g < current) out_of_order(" Fatal error 1 in useibc ");
      if (t.ncrwr[to_size(g)] != 1) out_of_order(" Fatal error 2 in useibc ");
      current = g;
      // Both offsets count what comes before the atom, so its first shell and first function are
      // at offset + 1.
      t.iasrwr[to_size(g)] = s - 1;
      t.nastrw[to_size(g)] = total;
    }
    const int m = rwr_shell_components(ll);
    if (m == 0) {
      GIVEUP();
      out().list(" Fatal error 4 in useibc ");
      out().list(" illegal ll ", ll);
      SPLAT();
    }
    t.ll[to_size(s)] = ll;
    t.nafrwr[to_size(g)] += m;
    total += m;
    if (trace) out().list(s, g, t.ncrwr[to_size(g)], t.nafrwr[to_size(g)], ll, total);
  }
  if (total != nt) {
    GIVEUP();
    out().list(" Fatal error 3 in useibc ");
    out().list(" Found  ntt <> nt(nrwr) ", total, nt);
    SPLAT();
  }
  // The unused entry 0 takes part but is 0, so it cannot change the maximum.
  const int largest = *std::max_element(t.nafrwr.begin(), t.nafrwr.end());
  if (largest > mxnafd) fatal(" useibc : fatal internal error 1", largest, mxnafd);
  if (job.print_levels[PrintLevel::rwr_shell_lists] > 1) {
    out().list(" useibc nrwr,ntt,nt(nrwr) ", nrwr, total, nt);
    out().list(" useibc ia nafrwr ncrwr iasrwr nastrw ");
    for (int a = 1; a <= nat; ++a) {
      out().format("(' useibc ',I4,4I7)", a, t.nafrwr[to_size(a)], t.ncrwr[to_size(a)], t.iasrwr[to_size(a)],
                   t.nastrw[to_size(a)]);
    }
  }
  return t;
}

// Each shell is recognised by its first function: codes 1, 2, 3, 4 yield the types 1, 2, because 3
// and 4 are skipped. The arguments mrwr and ibrwr serve the printout only.
std::vector<int> USEIB(const JobState& job, int mrwr, int ibrwr, std::span<const int> component_codes) {
  std::vector<int> ltyib;
  for (int code : component_codes) {
    switch (code) {
      case 1:
        ltyib.push_back(1);
        break;
      case 2:
        ltyib.push_back(2);
        break;
      case 5:
        ltyib.push_back(3);
        break;
      case 11:
        ltyib.push_back(4);
        break;
      case 21:
        ltyib.push_back(5);
        break;
      default:
        break;
    }
  }
  if (job.print_levels[PrintLevel::rwr_shell_lists] > 1) {
    out().list(" useib mrwr,numj,ibrwr(mrwr),nbcib", mrwr, static_cast<int>(component_codes.size()), ibrwr,
               static_cast<int>(ltyib.size()));
    out().list(" (ltyib(i),i=1,nbcib)  ", ltyib);
    out().list(" (iorig(j+ibrwr(mrwr)),j=1,numj)  ",
               std::vector<int>(component_codes.begin(), component_codes.end()));
  }
  return ltyib;
}

}  // namespace torvex
