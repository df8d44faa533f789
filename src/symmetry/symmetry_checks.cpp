/*
 * Tests whether overlap, orbitals and shell densities still follow the point group, and acts on
 * the result when they do not. ZPOPSYM is the entry: it refreshes the operation lists, runs the
 * population check, and goes on to the fold check only if the first one passed. Both checks read
 * their matrices from strips; the fold check has SYMERR rotate every atom-pair block and compare
 * it with the block at the image atoms. A failure ends in one of two ways: SYMMOFF reduces the job
 * state to the identity group and the run goes on, or the state is saved and a ProcessExit is
 * thrown for a restart.
 */
#include "symmetry/symmetry_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "basis/basis_bookkeeping.hpp"
#include "numerics/blas.hpp"
#include "print/matrix_print.hpp"
#include "records/process_exit.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "state/fixed_table.hpp"
#include "storage/job_state_file.hpp"
#include "storage/run_flags.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "symmetry/block_traces.hpp"
#include "symmetry/shell_rotations.hpp"
#include "symmetry/symmetry_file.hpp"

namespace torvex {
namespace {

// Applies to whole-number populations and also to the sums of squares from SYMERR. For the latter,
// one element off by 0.002 gives 4e-6 and fails, while one off by 0.0005 gives 2.5e-7 and passes.
constexpr double check_tolerance = 9.999999974752427e-07;  // 1e-6 in single precision

// Does not return: it leaves through ProcessExit, so callers must have printed their own
// explanation before calling it.
void abort_for_restart(JobState& job) {
  // Must be set before SAVEIT so that the saved state carries it. POPSYM and CHKFOLD read it to
  // tell that the non-Abelian group has already been given up and must not be retried.
  job.flags.symmetry_dropped = 1;
  const std::string slashes(44, '/');
  for (const char* line : {"", slashes.c_str(), "", "Abort program ", "", slashes.c_str(), ""})
    out().format("(A)", line);
  job_log().format("(A)", "Abort program ");
  job_log().format("(A)", "Restart calculation with Abelian point group");
  NEXTUP(job, -1);
  SAVEIT(job);
  throw ProcessExit{0};  // a normal stop: the job driver restarts the chain
}

void switch_symmetry_off(JobState& job, const std::string& plus_line) {
  out().list("           Turn symmetry off");
  out().list(plus_line);
  out().list();
  job_log().format("(A)", "WARNING: turning symmetry off");
  SYMMOFF(job);
}

}  // namespace

// Copies each pair block into scratch, rotates it under every operation k, and subtracts the block
// of A at the image atoms iopmap(a, k), iopmap(b, k). The result is the worst block's sum of
// squares, without a root. It relies on iopmap and on the inverse table matching the current
// operations, and on an image atom carrying the same shells as the original.
double SYMERR(const JobState& job, int mode, ConstMatrixView A) {
  TimePair clock = TIME1();
  const int print = job.print_levels[PrintLevel::symmetry_repair];
  if (print > 4) OUTMAT2(job, " Sym Err  ", A);
  const AtomShellLayout layout = atom_shell_layout(job);
  // At least 1, so that the scratch arrays and their leading dimension stay nonzero when no atom
  // carries functions.
  const int largest = std::max(layout.max_functions, 1);
  std::vector<double> F(to_size(largest * largest)), G(to_size(largest * largest)),
      W(to_size(largest * largest));
  // Entry k - 1 holds operation k. They are built once, outside the pair loops, because every pair
  // needs all of them.
  std::vector<OperationRotations> rotations;
  for (int op = 1; op <= job.basis_label_tables.nsymop; ++op)
    rotations.push_back(operation_rotations(job, op, layout));
  double worst = 0;
  const int nat = job.sizes.natoms;
  for (int ia = 1; ia <= nat; ++ia) {
    for (int ib = 1; ib <= nat; ++ib) {
      const int na = layout.counts[to_size(ia - 1)], nb = layout.counts[to_size(ib - 1)];
      if (print > 1) out().format("(A,16I4)", "Atom pair ia,ib", ia, ib);
      MatrixView f(F.data(), to_size(na), to_size(nb), to_size(largest)),
          g(G.data(), to_size(na), to_size(nb), to_size(largest)),
          w(W.data(), to_size(na), to_size(nb), to_size(largest));
      ConstMatrixView block = A.block(to_size(layout.offsets[to_size(ia - 1)]),
                                      to_size(layout.offsets[to_size(ib - 1)]), to_size(na), to_size(nb));
      for (int j = 0; j < nb; ++j) {
        for (int i = 0; i < na; ++i) f(to_size(i), to_size(j)) = block(to_size(i), to_size(j));
      }
      if (print > 2) {
        out().format("(A,16I4)", " F(ia,ib)ia,ib ", ia, ib);
        print_block(f);
      }
      for (int k = 1; k <= job.basis_label_tables.nsymop; ++k) {
        const int la = job.symmetry_tables.iopmap(to_size(ia), to_size(k)),
                  lb = job.symmetry_tables.iopmap(to_size(ib), to_size(k));
        const int inverse = job.symmetry_group_tables.inverse_operation(to_size(k));
        const auto& types_a = layout.types[to_size(ia - 1)];
        const auto& types_b = layout.types[to_size(ib - 1)];
        // The overlap goes over into its image as R F R^T, but density coefficients go with the
        // inverse transpose of R, which ROTTAM supplies from the inverse operation. For s and p
        // shells R is orthogonal and the two agree; for Cartesian d and higher shells they do not,
        // so the wrong mode would report errors in a symmetric matrix.
        if (mode == 0) {
          ROTMAT(rotations[to_size(k - 1)], types_a, types_b, f, g, w);
        } else {
          ROTTAM(rotations[to_size(inverse - 1)], types_a, types_b, f, g, w);
        }
        ConstMatrixView image = A.block(to_size(layout.offsets[to_size(la - 1)]),
                                        to_size(layout.offsets[to_size(lb - 1)]), to_size(na), to_size(nb));
        double error = 0;
        for (int j = 0; j < nb; ++j) {
          for (int i = 0; i < na; ++i)
            error += (g(to_size(i), to_size(j)) - image(to_size(i), to_size(j))) *
                     (g(to_size(i), to_size(j)) - image(to_size(i), to_size(j)));
        }
        if (print > 2) {
          out().list(" Ftrs ia,ib,nop,iop ", ia, ib, k, inverse);
          print_block(g);
          out().list(" Fcmp la,lb ", la, lb);
          out().list(" sumt ", error);
          print_block(image);
        }
        worst = std::max(worst, error);
      }
    }
  }
  TIME2(clock, "symerr    ");
  return worst;
}

// Truncation alone would turn 2.9999999 into 2, so the neighbours on both sides are tried. For x =
// -1.6 the start is -1, the candidates run from -3 to 1, and -2 wins at distance 0.4. The strict
// comparison settles ties: 2.5 stays 2.
int NEARINT(double x) {
  const int t0 = static_cast<int>(x);
  int best = t0;
  for (int candidate = t0 - 2; candidate <= t0 + 2; ++candidate) {
    if (std::abs(candidate - x) < std::abs(best - x)) best = candidate;
  }
  return best;
}

SymmetryCheck ZPOPSYM(JobState& job, int norb, int quiet) {
  // Called for what it sets in the job state; the returned lists are not needed here.
  SYMSCF(job);
  SymmetryCheck result = POPSYM(job, norb, check_tolerance, quiet);
  // After switched_off the group is already the identity alone, so there is nothing left to fold.
  if (result == SymmetryCheck::passed && job.symmetry_control.isymm > 2 && quiet == 0) {
    result = CHKFOLD(job, check_tolerance);
  }
  return result;
}

namespace {

/// pop(t, s): the squared coefficients of the functions of type t over the orbitals of shell s;
/// type ntypes + 1 and shell nsh + 1 gather the functions and orbitals of no type or shell.
struct ShellPopulations {
  int rows = 0;
  std::vector<double> pop;
  std::vector<int> functions;  // [t]: the functions of type t
  // Column-major with 1-based t and s: with rows = 5, pop(2, 3) is element 1 + 5 * 2 = 11.
  double operator()(int t, int s) const { return pop[to_size((t - 1) + rows * (s - 1))]; }
};

// C holds norb columns of nbf coefficients over the symmetry-typed orthogonal functions. In that
// basis the squares of a normalised orbital sum to 1, so an orbital of one pure type adds 1 to a
// single entry, and one that mixes types spreads fractions over several.
ShellPopulations shell_populations(const JobState& job, std::span<const double> C, int norb) {
  const int nbf = job.sizes.nbf;
  const int ntypes = job.point_group_tables.nsytyp;
  const int nsh = job.gvb_shell_tables.nshells;
  const std::vector<std::int32_t> labels =
      SMALLE(job.keycut_settings[KeycutSetting::small_eigenvalue],
             std::span<const std::int32_t>(job.orbital_symmetry_tables.isosy.values).subspan(0, to_size(nbf)),
             std::span<const double>(job.orthogonalisation_state.overlap_eigenvalues.values)
                 .subspan(0, to_size(nbf)),
             job.print_levels[PrintLevel::small_eigenvalues]);
  ShellPopulations p;
  p.rows = ntypes + 1;
  p.pop.assign(to_size(p.rows * (nsh + 1)), 0.0);
  // One element longer than the row count so that t can be used directly as the index; element 0
  // is unused.
  p.functions.assign(to_size(p.rows + 1), 0);
  // Orbitals outside the shells 1..nsh share the extra column, which population_fault never looks
  // at, so they cannot cause a fault.
  auto shell_of = [&](int j) {
    const int s = job.gvb_shell_tables.shell_of_orbital(to_size(j));
    return s >= 1 && s <= nsh ? s : nsh + 1;
  };
  for (int i = 1; i <= nbf; ++i) {
    int t = labels[to_size(i - 1)];
    // Functions without a valid type still add to the extra row, but they are not counted in
    // functions, so the table's orbital totals leave them out.
    if (t < 1 || t > ntypes) {
      t = ntypes + 1;
    } else {
      ++p.functions[to_size(t)];
    }
    for (int j = 1; j <= norb; ++j) {
      const double c = C[to_size((i - 1) + nbf * (j - 1))];
      p.pop[to_size((t - 1) + p.rows * (shell_of(j) - 1))] += c * c;
    }
  }
  return p;
}

enum class PopulationFault { none, shell, irrep };

/// shell: a population of a type in a shell is not a whole number; irrep: with degenerate
/// representations, the types of one representation hold different counts per image.
PopulationFault population_fault(const JobState& job, const ShellPopulations& population, double tol) {
  const int ntypes = job.point_group_tables.nsytyp;
  const int nsh = job.gvb_shell_tables.nshells;
  PopulationFault fault = PopulationFault::none;
  if (ntypes >= 2) {
    for (int t = 1; t <= ntypes; ++t) {
      for (int s = 1; s <= nsh; ++s) {
        // An orbital that is 0.9 of one type and 0.1 of another leaves both populations 0.1 away
        // from a whole number, far above the tolerance.
        if (std::abs(population(t, s) - NEARINT(population(t, s))) > tol) fault = PopulationFault::shell;
      }
    }
  }
  // Without degenerate representations each type is a representation of its own, so there are no
  // partners to compare.
  if (job.symmetry_state.degenerate_irreps < 1 || ntypes < 2) return fault;
  const auto& pg = job.point_group_tables;
  const bool trace = job.print_levels[PrintLevel::shell_populations] >= 2;
  for (int s = 1; s <= nsh; ++s) {
    std::vector<std::int32_t> ipops(to_size(ntypes)), ipopt(to_size(job.symmetry_state.irrep_count), -1);
    for (int t = 1; t <= ntypes; ++t)
      ipops[to_size(t - 1)] = NEARINT(population(t, s)) / pg.nsyimg(to_size(t));
    if (trace) {
      out().list(" ipops() for Shell number ", s);
      out().format("(16I5)", ipops);
    }
    for (int t = 1; t <= ntypes; ++t) {
      // The first type met for a representation sets the count its partners must match. The start
      // value -1 cannot be mistaken for a count, since those are never negative.
      auto& first = ipopt[to_size(pg.nsyirr(to_size(t)) - 1)];
      if (first == -1) {
        first = ipops[to_size(t - 1)];
      } else if (first != ipops[to_size(t - 1)] && fault != PopulationFault::shell) {
        fault = PopulationFault::irrep;
      }
    }
    if (trace) {
      out().list(" ipopt() for Shell number ", s);
      out().format("(16I5)", ipopt);
    }
  }
  return fault;
}

/// The occupied orbitals of each representation shell by shell, and the shells' occupations.
void print_population_table(const JobState& job, const ShellPopulations& population) {
  const int nsh = job.gvb_shell_tables.nshells;
  out().list();
  out().list("  Irreducible     Total no   No of occupied orbitals ");
  std::string header = "  representation  orbitals ";
  for (int s = 1; s <= nsh; ++s) {
    header.append("  Shell_");
    header.append(std::to_string(s));
  }
  out().list(header);
  for (int t = 1; t <= job.point_group_tables.nsytyp; ++t) {
    std::vector<std::int32_t> counts;
    counts.reserve(to_size(nsh));
    for (int s = 1; s <= nsh; ++s) counts.push_back(NEARINT(population(t, s)));
    std::span<const std::int32_t> all(counts);
    // Seven shells fit on a line. With nine, this line takes seven and the loop below prints the
    // other two, indented by the same 24 columns so that the numbers stay aligned.
    out().format("(2X,A8,7X,I5,2X,7I9)", job.point_group_tables.symmetry_type_name[to_size(t - 1)].view(),
                 population.functions[to_size(t)], all.subspan(0, std::min<std::size_t>(7, all.size())));
    for (std::size_t from = 7; from < all.size(); from += 7) {
      out().format("(2X,8X,7X,5X,2X,7I9)", all.subspan(from, std::min<std::size_t>(7, all.size() - from)));
    }
  }
  out().list("  ------------------------");
  std::vector<double> factors;
  factors.reserve(to_size(nsh));
  for (int s = 1; s <= nsh; ++s) factors.push_back(job.shell_coupling.f(to_size(s)));
  std::span<const double> f(factors);
  out().format("(A,7F9.3)", "  Orbital occupation/shell", f.subspan(0, std::min<std::size_t>(7, f.size())));
  for (std::size_t from = 7; from < f.size(); from += 7) {
    out().format("(26X,7F9.3)", f.subspan(from, std::min<std::size_t>(7, f.size() - from)));
  }
  out().list();
}

}  // namespace

SymmetryCheck POPSYM(JobState& job, int norb, double tol, int quiet) {
  TimePair clock = TIME1();
  const int nbf = job.sizes.nbf;
  std::vector<double> C(to_size(nbf * std::max(norb, 1)));
  RDSTRIP(job, nbf, norb, strip::orthogonal_orbitals, 0, C);
  const ShellPopulations population = shell_populations(job, C, norb);
  const PopulationFault fault = population_fault(job, population, tol);
  // Printed before the fault is acted on, so the output shows the populations that led to it.
  if (quiet == 0) print_population_table(job, population);
  if (fault == PopulationFault::shell) {
    std::string plus(44, '+');  // a blank and 43 plus signs
    plus[0] = ' ';
    out().list();
    out().list(plus);
    out().list("  Population in each shell is not symmetric");
    out().list("            Turning symmetry off");
    out().list(plus);
    out().list();
    job_log().format("(A)", "WARNING: turning symmetry off");
    SYMMOFF(job);
    return SymmetryCheck::switched_off;
  }
  if (fault == PopulationFault::irrep) {
    // A run restarted in an Abelian group has no degenerate representations, so this fault cannot
    // properly occur again; stopping here also prevents an endless chain of restarts.
    if (job.flags.symmetry_dropped != 0) fatal(" Confusion in popsym ");
    const std::string plus(44, '+');
    for (const char* line :
         {"", plus.c_str(), "     Population  in each irreducible ", "     representation is not symmetric ",
          "Restart calculation with Abelian point group", plus.c_str()}) {
      out().format("(A)", line);
    }
    abort_for_restart(job);
    return SymmetryCheck::restart;
  }
  TIME2(clock, "Pop by Sym");
  return SymmetryCheck::passed;
}

// Tests the overlap first, then the density of each shell in turn, and stops at the first failure.
// An overlap failure turns symmetry off at once; only a density failure may lead to a restart.
SymmetryCheck CHKFOLD(JobState& job, double tol) {
  TimePair clock = TIME1();
  const int nbf = job.sizes.nbf;
  std::string plus(38, '+');  // a blank and 37 plus signs
  plus[0] = ' ';
  std::vector<double> A(to_size(nbf * nbf));
  RDSTRIP(job, nbf, nbf, strip::overlap, 0, A);
  const double overlap_error = SYMERR(job, 0, ConstMatrixView(A.data(), to_size(nbf), to_size(nbf)));
  const bool print = job.print_levels[PrintLevel::folding_check] > 1;
  if (print) out().format("(A,E15.8)", " Largest Symmetry error for overlap matrix ", overlap_error);
  if (overlap_error > tol) {
    out().list();
    out().list(plus);
    out().list("    Overlap matrix is not symmetric ");
    switch_symmetry_off(job, plus);
    return SymmetryCheck::switched_off;
  }
  const int norb = job.orbital_counts.total;
  std::vector<double> C(to_size(nbf * std::max(norb, 1)));
  RDSTRIP(job, nbf, norb, strip::orbitals, 0, C);
  if (print) {
    out().list(" Largest Symmetry error for density matrix ");
    out().list(" Shell_#  Max_Error");
  }
  for (int s = 1; s <= job.gvb_shell_tables.nshells; ++s) {
    std::vector<double> W;
    int count = 0;
    for (int j = 1; j <= norb; ++j) {
      if (job.gvb_shell_tables.shell_of_orbital(to_size(j)) != s) continue;
      // Gathers the columns of this shell side by side, so that one matrix product can form its
      // density.
      W.insert(W.end(), C.begin() + static_cast<std::ptrdiff_t>(nbf) * (j - 1),
               C.begin() + static_cast<std::ptrdiff_t>(nbf) * j);
      ++count;
    }
    std::fill(A.begin(), A.end(), 0.0);
    // Occupations are left out, since a common factor per shell does not change whether the
    // density is symmetric. A shell without orbitals keeps the zero matrix and passes with error
    // 0.
    if (count > 0) SGEMM('n', 't', nbf, nbf, count, 1.0, W.data(), nbf, W.data(), nbf, 0.0, A.data(), nbf);
    const double error = SYMERR(job, 1, ConstMatrixView(A.data(), to_size(nbf), to_size(nbf)));
    if (print) out().format("(A,I5,E15.8)", " Largest Symmetry error for density matrix ", s, error);
    if (error <= tol) continue;
    out().list();
    out().list(plus);
    out().list("    Density matrix is not symmetric ");
    out().format("(A,I5)", "        for shell number ", s);
    // A smaller group helps only if the present one has degenerate representations and no restart
    // has been made yet. In the other cases symmetry is given up altogether.
    if (job.flags.symmetry_dropped == 1 || job.symmetry_state.degenerate_irreps == 0) {
      switch_symmetry_off(job, plus);
      return SymmetryCheck::switched_off;
    }
    out().list("     Retry with abelian point group");
    out().list(plus);
    out().list();
    abort_for_restart(job);
    return SymmetryCheck::restart;
  }
  TIME2(clock, "chkfold   ");
  return SymmetryCheck::passed;
}

}  // namespace torvex
