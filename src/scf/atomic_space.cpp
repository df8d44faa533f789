/*
 * Turns guess orbitals into atomic-space orbitals, one block per atom, and measures how far the
 * occupied orbitals overlap with atomic guess orbitals. ATSPC1 forms a density, diagonalises each
 * atom's block of it, puts the valence orbitals first and writes the result under
 * strip::atomic_space. ATSPC2 must follow it: it reads that label back, needs the valence counts
 * in AtomicSpace, and rotates the valence orbitals by their overlap with guess orbitals through
 * other atoms. Full matrices travel between these steps in the strip store. GSSPOP stands apart:
 * it reads the store, prints and returns populations.
 */
#include "scf/atomic_space.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "numerics/blas.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "numerics/single_precision.hpp"
#include "numerics/sorting.hpp"
#include "print/orbital_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

constexpr int max_table_functions = 5000;  // lambda, mu and the label list
// Both the upper limit check_guess_tables puts on a type code and the length of the label table in
// print_guess_populations, so the two have to change together.
constexpr int guess_type_codes = 16;
// A natural orbital occupied below this (0.001 in single precision) is not a valence orbital.
constexpr double empty_occupation = widened(0.001f);

/// The function range of one atom: rows and columns offset .. offset + count - 1, 0-based.
struct AtomFunctionRange {
  int offset = 0, count = 0;
  bool flagged = false;  // the atom takes part in the block operations
};
// Only the first atom flag decides `flagged`. Atoms without it are passed over by the block
// products and keep their blocks as they were.
AtomFunctionRange functions_of(const JobState& job, int a) {
  return {job.basis_indices.nast(to_size(a)), job.basis_indices.naf(to_size(a)),
          job.atom_table.table(to_size(a), 1) != 0};
}

/// An nbf x ncol matrix in a vector of its own.
struct Stored {
  // Elements start at zero and lie column by column, so column j begins at values[j * rows]. The
  // views point into `values` and hold only as long as that vector is neither destroyed nor
  // resized.
  Stored(int nrow, int ncol) : rows(nrow), columns(ncol), values(to_size(nrow) * to_size(ncol)) {}
  MatrixView view() { return {values.data(), to_size(rows), to_size(columns)}; }
  ConstMatrixView view() const { return {values.data(), to_size(rows), to_size(columns)}; }
  int rows, columns;
  std::vector<double> values;
};
// The result is a private copy: callers may scale or overwrite it, and the stored label changes
// only through write_label.
Stored read_label(const JobState& job, int label, int ncol) {
  Stored m(job.sizes.nbf, ncol);
  RDSTRIP(job, m.rows, ncol, label, 0, m.values);
  return m;
}
void write_label(JobState& job, int label, Stored& m) {
  WRSTRIP(job, m.rows, m.columns, label, 0, m.values);
}

/// Every atom block fits the 62 x 62 buffers and the tables of 5000 functions; checked before
/// anything is written.
void check_atom_blocks(const JobState& job) {
  if (job.sizes.nbf > max_table_functions)
    fatal(" too many basis functions for the atomic guess ", job.sizes.nbf, max_table_functions);
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const AtomFunctionRange f = functions_of(job, a);
    if (f.count > max_atom_functions)
      fatal(" too many basis functions on atom for the atomic guess ", a, f.count, max_atom_functions);
    // Blocks are addressed directly by offset and count, so a range past nbf would reach outside
    // the matrices.
    if (f.offset < 0 || f.offset + f.count > job.sizes.nbf)
      fatal(" atom functions outside the basis in the atomic guess ", a, f.offset, f.count);
    // The labelling loops write natmco entries from the atom's offset; a larger number would spill
    // into the next atom's labels.
    if (job.orbital_symmetry_tables.natmco(to_size(a)) > f.count)
      fatal(" more atomic canonical orbitals than functions on atom ", a,
            job.orbital_symmetry_tables.natmco(to_size(a)), f.count);
  }
}

/// The three fixed atom-block buffers of the block products, taken once per call.
struct BlockBuffers {
  // With 62 functions per atom at most, one buffer takes 62 x 62 = 3844 doubles and the three
  // together 11532.
  static constexpr std::size_t size = to_size(max_atom_functions) * to_size(max_atom_functions);
  std::vector<double> storage = std::vector<double>(3 * size);
  // The leading dimension is max_atom_functions whatever the size of the atom. The products
  // therefore pass that constant as leading dimension and the atom's own count as the matrix
  // order.
  MatrixView operator[](std::size_t k) {
    return {storage.data() + k * size, to_size(max_atom_functions), to_size(max_atom_functions)};
  }
};

/// C_aa = A_aa B_aa over every flagged atom's diagonal block (A, B, C nbf x nbf; C may be A).
void multiply_atom_blocks(const JobState& job, ConstMatrixView A, ConstMatrixView B, MatrixView C) {
  BlockBuffers buffer;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const AtomFunctionRange f = functions_of(job, a);
    if (!f.flagged || f.count == 0) continue;
    // Both factors are copied out before anything is written back, which is what allows C to be
    // the same matrix as A.
    GETMAA(job, A, buffer[0], a, a);
    GETMAA(job, B, buffer[1], a, a);
    SGEMM("n", "n", f.count, f.count, f.count, 1.0, buffer[0].data(), max_atom_functions, buffer[1].data(),
          max_atom_functions, 0.0, buffer[2].data(), max_atom_functions);
    PUTMAA(job, C, buffer[2], a, a);
  }
}

std::vector<double> diagonal(ConstMatrixView A) {
  std::vector<double> d(A.rows());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = A(i, i);
  return d;
}
void print_labels_and_diagonal(std::string_view title, std::span<const std::int32_t> labels,
                               ConstMatrixView B, std::string_view diagonal_format) {
  out().list(title);
  out().format("(16I5)", labels);
  out().format(diagonal_format, diagonal(B));
}
void print_atomic_space(const JobState& job, ConstMatrixView A, std::span<const double> occupations) {
  out().list(" Atomic Space Orbitals ");
  NUPRTEV(job, A, job.sizes.nbf, 0, occupations);
}

/// Column k of the atomic-space orbitals is column order[k] of the natural orbitals: per atom its
/// valence orbitals, its inner shell, then the rest (0-based functions).
std::vector<int> valence_first_order(const JobState& job, const AtomicOrbitalCounts& counts) {
  std::vector<int> order;
  order.reserve(to_size(job.sizes.nbf));
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const AtomFunctionRange f = functions_of(job, a);
    // An inner shell that lost its occupation to the cut leaves no valence orbitals; the ranges
    // never overlap, so that every column is placed once.
    const int inner = std::min(counts.inner[to_size(a - 1)], f.count);
    // std::clamp requires its lower bound not to exceed the upper one; limiting `inner` to f.count
    // above ensures that.
    const int valence_end = std::clamp(counts.inner_valence[to_size(a - 1)], inner, f.count);
    // With offset 10, count 5, inner 1 and valence_end 3 the three loops append 11, 12, then 10,
    // then 13, 14.
    for (int k = inner; k < valence_end; ++k) order.push_back(f.offset + k);
    for (int k = 0; k < inner; ++k) order.push_back(f.offset + k);
    for (int k = valence_end; k < f.count; ++k) order.push_back(f.offset + k);
  }
  return order;
}

}  // namespace

// A view and not a copy, so writing through it changes M. Rows belong to atom a, columns to atom
// b.
MatrixView atom_block(const JobState& job, MatrixView M, int a, int b) {
  const AtomFunctionRange fa = functions_of(job, a), fb = functions_of(job, b);
  return M.block(to_size(fa.offset), to_size(fb.offset), to_size(fa.count), to_size(fb.count));
}
ConstMatrixView atom_block(const JobState& job, ConstMatrixView M, int a, int b) {
  const AtomFunctionRange fa = functions_of(job, a), fb = functions_of(job, b);
  return M.block(to_size(fa.offset), to_size(fb.offset), to_size(fa.count), to_size(fb.count));
}

// Fills only the top left corner of `blk`. Elements beyond the two atoms' counts keep what an
// earlier atom left there, so callers must compute with the counts and not with the whole buffer.
void GETMAA(const JobState& job, ConstMatrixView M, MatrixView blk, int a, int b) {
  const ConstMatrixView from = atom_block(job, M, a, b);
  for (std::size_t j = 0; j < from.columns(); ++j)
    for (std::size_t i = 0; i < from.rows(); ++i) blk(i, j) = from(i, j);
}

// The way back from GETMAA: only the block of atoms a and b in M is overwritten.
void PUTMAA(const JobState& job, MatrixView M, ConstMatrixView blk, int a, int b) {
  const MatrixView to = atom_block(job, M, a, b);
  for (std::size_t j = 0; j < to.columns(); ++j)
    for (std::size_t i = 0; i < to.rows(); ++i) to(i, j) = blk(i, j);
}

// Replaces the diagonal block of each flagged atom by T_aa^T D_aa T_aa and leaves the blocks
// between different atoms alone. With the symmetric overlap as T this gives S_aa D_aa S_aa; with
// orbitals as T it expresses D in those orbitals.
void XFRMAA(const JobState& job, ConstMatrixView T, MatrixView D) {
  check_atom_blocks(job);
  BlockBuffers buffer;
  constexpr int ld = max_atom_functions;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const AtomFunctionRange f = functions_of(job, a);
    if (!f.flagged || f.count == 0) continue;
    const int n = f.count;
    GETMAA(job, T, buffer[0], a, a);
    GETMAA(job, D, buffer[1], a, a);
    // SGEMM must not write into one of its inputs, so the half product goes to the third buffer.
    // After that the copy of D is no longer needed and its buffer can take the final product.
    SGEMM("t", "n", n, n, n, 1.0, buffer[0].data(), ld, buffer[1].data(), ld, 0.0, buffer[2].data(), ld);
    SGEMM("n", "n", n, n, n, 1.0, buffer[2].data(), ld, buffer[0].data(), ld, 0.0, buffer[1].data(), ld);
    PUTMAA(job, D, buffer[1], a, a);
  }
}

namespace {

// The guess density of the first nocc guess orbitals, inner-shell orbitals counted twice (weight
// 4); label 5 gets it with its atom blocks turned into S_aa D_aa S_aa.
Stored guess_density(JobState& job, const AtomicOrbitalCounts& counts, int nocc) {
  const int nbf = job.sizes.nbf, norb = job.orbital_counts.occupied;
  Stored guess = read_label(job, strip::guess_orbitals, norb);
  // Doubled coefficients give c c^T the weight 2 x 2 = 4. This relies on the inner-shell orbitals
  // standing first among the guess orbitals, and it changes only the copy in memory.
  for (int k = 0; k < std::min(counts.inner_total, norb); ++k)
    for (double& c : guess.view().column(to_size(k))) c *= 2.0;
  Stored density(nbf, nbf);
  SGEMM("n", "t", nbf, nbf, nocc, 1.0, guess.values.data(), nbf, guess.values.data(), nbf, 0.0,
        density.values.data(), nbf);
  const Stored overlap = read_label(job, strip::overlap, nbf);
  if (job.print_levels[PrintLevel::atomic_space] >= 2) {
    double trace = 0;
    // For symmetric matrices the trace of the product is the sum of the elementwise products,
    // which saves a matrix multiplication. It must be taken before XFRMAA overwrites the atom
    // blocks of the density.
    for (std::size_t k = 0; k < density.values.size(); ++k) trace += overlap.values[k] * density.values[k];
    out().list(" Trace(S*D) ", trace);
  }
  XFRMAA(job, overlap.view(), density.view());
  write_label(job, strip::density, density);
  return density;
}

// The natural orbitals past the valence, made canonical in the core Hamiltonian, atom by atom;
// returns their energies. `labels` takes the blocks of the diagonalisation.
std::vector<double> canonical_past_valence(const JobState& job, const AtomicOrbitalCounts& counts,
                                           std::vector<std::int32_t>& labels, Stored& orbitals) {
  const int nbf = job.sizes.nbf, natoms = job.sizes.natoms;
  const int level = job.print_levels[PrintLevel::atomic_space];
  Stored H0 = read_label(job, strip::core_hamiltonian, nbf);
  XFRMAA(job, orbitals.view(), H0.view());
  for (int a = 1; a <= natoms; ++a) {
    const AtomFunctionRange f = functions_of(job, a);
    const int ninval = counts.inner_valence[to_size(a - 1)];
    // Atom 3 gets -5 on the orbitals to be kept and 6 on those to be mixed. The positive label 2a
    // belongs to one atom alone, so no mixing crosses atoms. Functions past natmco keep the -1 set
    // in ATSPC1.
    for (int k = 0; k < job.orbital_symmetry_tables.natmco(to_size(a)); ++k)
      labels[to_size(f.offset + k)] = k < ninval ? 1 - 2 * a : 2 * a;
  }
  if (level >= 2) print_labels_and_diagonal(" Ta*H0*Ta ", labels, H0.view(), "(9F8.2)");
  std::vector<double> energies(to_size(nbf), 0.0);
  ZDIABLK(1, 1, H0.view(), energies, labels, eigen_solver_options(job));
  if (level >= 2) out().format("(9F8.2)", energies);
  // ZDIABLK has replaced H0 by its eigenvectors, so this product applies the rotation. It covers
  // the whole atom block and thus relies on unit columns for the orbitals that are kept.
  multiply_atom_blocks(job, orbitals.view(), H0.view(), orbitals.view());
  return energies;
}

}  // namespace

// Besides returning the atomic space this lowers counts.inner_valence wherever natural orbitals
// turn out empty, so the caller's counts differ afterwards. `nocc` limits the density only; the
// guess label itself is read with all norb columns.
AtomicSpace ATSPC1(JobState& job, AtomicOrbitalCounts& counts, int nocc) {
  const int nbf = job.sizes.nbf, norb = job.orbital_counts.occupied, natoms = job.sizes.natoms;
  const int level = job.print_levels[PrintLevel::atomic_space];
  check_atom_blocks(job);
  // Label 25 holds norb guess orbitals; the density takes the first nocc of them.
  if (norb < 1 || nocc < 0 || nocc > norb)
    fatal(" bad number of guess orbitals in the atomic space ", nocc, norb);
  if (counts.inner.size() != to_size(natoms) || counts.inner_valence.size() != to_size(natoms))
    fatal(" atomic orbital counts not set for every atom ", natoms);
  if (level >= 2) {
    out().list();
    out().list(" +++++ Project atomic vectors ", nocc);
    out().list();
  }

  Stored density = guess_density(job, counts, nocc);

  // Natural orbitals of each atom's block in its atomic canonical orbitals, largest first.
  Stored X = read_label(job, strip::atomic_orbitals, nbf);
  // Functions beyond an atom's canonical orbitals stay at -1 and so remain outside the positive
  // atom blocks that are diagonalised.
  std::vector<std::int32_t> labels(to_size(nbf), -1);
  for (int a = 1; a <= natoms; ++a) {
    const AtomFunctionRange f = functions_of(job, a);
    for (int k = 0; k < job.orbital_symmetry_tables.natmco(to_size(a)); ++k)
      labels[to_size(f.offset + k)] = a;
  }
  // The atom blocks arrive as S D S, so multiplying by X from both sides expresses the density in
  // the atom's canonical orbitals. The eigenvalues of that block are the occupations.
  XFRMAA(job, X.view(), density.view());
  if (level >= 2) print_labels_and_diagonal(" Xa*(S*D*S)*Xa ", labels, density.view(), "(9F8.5)");
  AtomicSpace space;
  space.occupations.assign(to_size(nbf), 0.0);
  // The -1 asks for the largest occupation first, which both the count below and the split into
  // inner and valence orbitals depend on.
  ZDIABLK(1, -1, density.view(), space.occupations, labels, eigen_solver_options(job));
  if (level >= 2) out().format("(9F8.5)", space.occupations);
  for (int a = 1; a <= natoms; ++a) {
    // Natural orbitals past the atom's functions count as empty.
    const AtomFunctionRange f = functions_of(job, a);
    // A reference into the caller's counts: canonical_past_valence, valence_first_order and the
    // valence numbers at the end all work with the lowered value.
    int& ninval = counts.inner_valence[to_size(a - 1)];
    int kept = 0;
    // A plain count is enough because the occupations descend, so the kept orbitals are the
    // leading ones. With ninval = 5 and occupations 4.0, 1.9, 1.0, 0.6 and 0.0004, four are kept.
    for (int k = 0; k < std::min(ninval, f.count); ++k)
      if (space.occupations[to_size(f.offset + k)] >= empty_occupation) ++kept;
    ninval = kept;
  }
  // Starting from a copy of X leaves atoms without the flag with their canonical orbitals, since
  // the block product passes over them.
  Stored orbitals = X;
  multiply_atom_blocks(job, X.view(), density.view(), orbitals.view());

  // With a nonzero option the natural orbitals stay as they are and space.energies remains empty,
  // which is why it is tested before sorting.
  if (job.int_options[IntOption::keep_atomic_natural_orbitals] == 0)
    space.energies = canonical_past_valence(job, counts, labels, orbitals);

  // Each atom's valence orbitals first: label 7.
  const std::vector<int> order = valence_first_order(job, counts);
  if (level >= 2) {
    const std::vector<std::int32_t> shown = one_based(order);
    out().format("(16I5)", shown);
  }
  // Orbitals, occupations and energies must all take the same permutation, or an entry would no
  // longer describe its column.
  SORTMATJ(0, order, orbitals.view());
  SORTVEC(0, order, space.occupations);
  if (!space.energies.empty()) SORTVEC(0, order, space.energies);
  write_label(job, strip::atomic_space, orbitals);
  // These are the leading columns of each atom in the new order. Six kept orbitals with two inner
  // ones give 4; if fewer are kept than the inner shell holds, the difference is negative and
  // becomes 0.
  for (int a = 1; a <= natoms; ++a)
    space.valence.push_back(std::max(0, counts.inner_valence[to_size(a - 1)] - counts.inner[to_size(a - 1)]));
  if (level > 3) print_atomic_space(job, orbitals.view(), space.occupations);
  return space;
}

// Rotates the valence orbitals of each atom among themselves and rewrites strip::atomic_space in
// place. The other orbitals of the atom and the occupations in `space` are not recomputed.
void ATSPC2(JobState& job, AtomicSpace& space, int nocc) {
  const int nbf = job.sizes.nbf, norb = job.orbital_counts.occupied, natoms = job.sizes.natoms;
  const int level = job.print_levels[PrintLevel::atomic_space];
  check_atom_blocks(job);
  // Label 25 holds norb guess orbitals; the density takes the first nocc of them.
  if (norb < 1 || nocc < 0 || nocc > norb)
    fatal(" bad number of guess orbitals in the atomic space ", nocc, norb);
  if (space.valence.size() != to_size(natoms)) fatal(" atomic space orbitals not set up before massaging ");
  if (level > 1) {
    out().list();
    out().list(" +++++ Massage atomic vectors ", nocc);
    out().list();
  }
  Stored orbitals = read_label(job, strip::atomic_space, nbf);
  const Stored overlap = read_label(job, strip::overlap, nbf);
  const Stored guess = read_label(job, strip::guess_orbitals, norb);
  const ConstMatrixView S = overlap.view();

  // Per atom M_a = W^T W, W = c_occ^T S' V_a: the overlaps of the guess orbitals with the atom's
  // valence orbitals V_a through the functions of the other atoms (S' is S without atom a's rows).
  Stored coupling(nbf, nbf);
  std::vector<std::int32_t> labels(to_size(nbf), 0);
  for (int a = 1; a <= natoms; ++a) {
    const AtomFunctionRange f = functions_of(job, a);
    // An atom without the flag gets no valence orbitals here, so its block of `coupling` stays
    // zero.
    const int nv = f.flagged ? std::min(space.valence[to_size(a - 1)], f.count) : 0;
    // Valence orbitals carry the positive label to be mixed: atom 3 gives 5 to its first nv
    // functions and -6 to the others.
    for (int k = 0; k < f.count; ++k) labels[to_size(f.offset + k)] = k < nv ? 2 * a - 1 : -2 * a;
    if (nv == 0) continue;
    const ConstMatrixView V = atom_block(job, std::as_const(orbitals).view(), a, a);
    std::vector<double> sv(to_size(nbf) * to_size(nv));
    // The pointer starts at the atom's first column of S, so S(:, a) V_a is formed from f.count
    // columns alone. Passing nv as the column count takes just the valence part of V.
    SGEMM("n", "n", nbf, nv, f.count, 1.0, S.data() + to_size(nbf) * to_size(f.offset), nbf, V.data(),
          leading(V), 0.0, sv.data(), nbf);
    // Clears the atom's own rows in each column, which turns S into S'. With offset 10 and count 5
    // these are rows 10 to 14. Otherwise the atom's own share in the guess orbitals would enter
    // the coupling.
    for (int j = 0; j < nv; ++j) std::fill_n(sv.begin() + std::ptrdiff_t{j} * nbf + f.offset, f.count, 0.0);
    std::vector<double> w(to_size(std::max(nocc, 1)) * to_size(nv), 0.0);
    // BLAS demands a leading dimension of at least 1 even for an empty matrix, hence the max. With
    // nocc = 0 nothing is summed and M_a comes out zero.
    SGEMM("t", "n", nocc, nv, nbf, 1.0, guess.values.data(), nbf, sv.data(), nbf, 0.0, w.data(),
          std::max(nocc, 1));
    const MatrixView M = atom_block(job, coupling.view(), a, a);
    // Only the top left nv x nv corner of the atom's block is filled, matching the functions that
    // have the positive label.
    SGEMM("t", "n", nv, nv, nocc, 1.0, w.data(), std::max(nocc, 1), w.data(), std::max(nocc, 1), 0.0,
          M.data(), leading(M));
  }
  if (level >= 3) print_labels_and_diagonal("  Va*S*c * c*S*Va ", labels, coupling.view(), "(9F8.2)");
  // From here on the energies are eigenvalues of the overlap matrices M_a; any core Hamiltonian
  // energies from ATSPC1 are discarded.
  space.energies.assign(to_size(nbf), 0.0);
  ZDIABLK(1, 1, coupling.view(), space.energies, labels, eigen_solver_options(job));
  if (level >= 3) out().format("(9F8.2)", space.energies);
  // `coupling` now holds the eigenvectors, and the orbitals can be overwritten because each block
  // is copied out first.
  multiply_atom_blocks(job, orbitals.view(), coupling.view(), orbitals.view());
  write_label(job, strip::atomic_space, orbitals);

  // XFRMAA overwrites its second matrix, so the overlap is copied. The diagonal of the result
  // gives each orbital's norm, 1 for a normalised one; the label has already been written by then.
  Stored check = overlap;
  XFRMAA(job, orbitals.view(), check.view());
  if (level >= 3) {
    out().list(" Xa*S*Xa ");
    out().format("(9F8.5)", diagonal(check.view()));
  }
  if (level > 3) print_atomic_space(job, orbitals.view(), space.occupations);
}

// Lends GSSPOP its three work matrices, which are released on return; the populations are a vector
// of their own and outlive them.
std::vector<double> ZGSSPOP(const JobState& job, const GuessOrbitals& guess) {
  const std::int64_t nbf = job.sizes.nbf;
  // The widest use decides the column count, and the final 1 keeps it from being zero. Using
  // 64-bit values here also keeps the products with nbf from overflowing an int.
  const std::int64_t k = std::max({std::int64_t{job.strips.mtrip}, std::int64_t{guess.count},
                                   std::int64_t{job.orbital_counts.occupied}, std::int64_t{1}});
  WorkArray<double> square("gsspop1", nbf * nbf), left("gsspop2", k * nbf), right("gsspop3", k * nbf);
  const auto n = to_size(job.sizes.nbf);
  return GSSPOP(job, guess,
                {MatrixView(square.data(), n, n), MatrixView(left.data(), n, static_cast<std::size_t>(k)),
                 MatrixView(right.data(), n, static_cast<std::size_t>(k))});
}

namespace {

// The guess tables come from outside: they must describe ng orbitals of known types, and the work
// arrays must hold them.
void check_guess_tables(const JobState& job, const GuessOrbitals& guess, const GuessPopulationWork& work) {
  const int nbf = job.sizes.nbf, norb = job.orbital_counts.occupied, natoms = job.sizes.natoms;
  const int ng = guess.count;
  int listed = 0;
  // The bound on the table's own size lets a table that is too short reach the mismatch message
  // below instead of being read past its end.
  for (int a = 0; a < natoms && a < static_cast<int>(guess.per_atom.size()); ++a) {
    if (guess.per_atom[to_size(a)] < 0) fatal(" bad atomic guess orbital count on atom ", a + 1);
    listed += guess.per_atom[to_size(a)];
  }
  // The parts must agree: per-atom counts 5, 1 and 1 require count = 7 and seven type codes. The
  // limit ng <= nbf lets the guess orbitals fit into the square array and the ng x norb overlaps
  // into the left one.
  if (ng < 1 || ng > nbf || guess.per_atom.size() != to_size(natoms) || listed != ng ||
      guess.type_codes.size() != to_size(ng) || norb < 0 || norb > nbf)
    fatal(" atomic guess orbital tables do not match: ", ng, listed, nbf, norb);
  for (const int code : guess.type_codes)
    if (code < 1 || code > guess_type_codes) fatal(" bad atomic guess orbital type code ", code);

  const std::size_t columns = to_size(std::max(ng, norb));
  // The row count must be exactly nbf, not merely enough, because labels are read as one run of
  // nbf-long columns. `left` and `right` also need room for the larger of ng and norb.
  if (work.square.rows() != to_size(nbf) || work.square.columns() < to_size(nbf) ||
      work.left.rows() != to_size(nbf) || work.left.columns() < columns ||
      work.right.rows() != to_size(nbf) || work.right.columns() < columns)
    fatal(" work arrays too small for the guess populations ");
}

// Each guess orbital over the functions of its own atom.
void print_guess_orbitals(const JobState& job, const GuessOrbitals& guess, ConstMatrixView G) {
  out().list();
  out().list(" Atomic Initial Guess Orbitals");
  out().list();
  int j = 0;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const AtomFunctionRange f = functions_of(job, a);
    for (int k = 0; k < guess.per_atom[to_size(a - 1)]; ++k, ++j) {
      out().list(" Orbitals ", j + 1);
      // Orbitals are stored atom after atom, so j runs on across atoms while the subspan picks the
      // rows of the current one.
      ATPRTEV(job, a, true, G.column(to_size(j)).subspan(to_size(f.offset), to_size(f.count)),
              orbital_print_threshold);
    }
  }
}

// The populations atom by atom, under the names of the guess orbitals' types.
void print_guess_populations(const JobState& job, const GuessOrbitals& guess,
                             std::span<const double> populations) {
  static constexpr std::array<std::string_view, guess_type_codes> orbital_type_labels = {
      " S      ", " X      ", " Y      ", " Z      ", "XX-YY   ", "XZ      ", "3ZZ-R2  ", "YZ      ",
      "XY      ", "        ", "        ", "        ", "        ", "        ", "        ", "        "};
  out().list();
  out().list(" Atomic Initial Guess Populations");
  out().list();
  int j = 0;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const int count = guess.per_atom[to_size(a - 1)];
    std::vector<std::string_view> names;
    names.reserve(to_size(count));
    // Type codes are 1-based: code 5 picks entry 4, "XX-YY". check_guess_tables has already
    // limited them to the table.
    for (int k = 0; k < count; ++k)
      names.push_back(orbital_type_labels[to_size(guess.type_codes[to_size(j + k)] - 1)]);
    out().format("(A,55A8)", job.atom_labels.symbol[to_size(a - 1)].view(), names);
    out().format("(9F8.5)", populations.subspan(to_size(j), to_size(count)));
    j += count;
  }
}

}  // namespace

std::vector<double> GSSPOP(const JobState& job, const GuessOrbitals& guess, const GuessPopulationWork& work) {
  check_guess_tables(job, guess, work);
  const int nbf = job.sizes.nbf, norb = job.orbital_counts.occupied;
  const int ng = guess.count;

  // Y = S C_occ, then O = G^T Y (ng x norb): the overlaps g_j^T S c_i.
  const MatrixView A = work.square, B = work.left, Y = work.right;
  // Three arrays serve five matrices, so the order is fixed: A holds S and later G, B holds C_occ
  // and later O. Y has to be finished before either is reused.
  RDSTRIP(job, nbf, nbf, strip::overlap, 0, {A.data(), to_size(nbf) * to_size(nbf)});
  if (norb > 0) RDSTRIP(job, nbf, norb, strip::orbitals, 0, {B.data(), to_size(nbf) * to_size(norb)});
  SGEMM("n", "n", nbf, norb, nbf, 1.0, A.data(), leading(A), B.data(), leading(B), 0.0, Y.data(), leading(Y));
  RDSTRIP(job, nbf, ng, guess.label, 0, {A.data(), to_size(nbf) * to_size(ng)});
  const ConstMatrixView G(A.data(), to_size(nbf), to_size(ng));
  // Lays O over B with ng as its leading dimension, since C_occ is no longer needed once Y exists.
  const MatrixView O(B.data(), to_size(ng), to_size(norb));
  SGEMM("t", "n", ng, norb, nbf, 1.0, G.data(), nbf, Y.data(), leading(Y), 0.0, O.data(), ng);
  print_guess_orbitals(job, guess, G);

  // pop_j = sum_i (sqrt(2 f(s_i)) O_ji)^2.
  std::vector<double> populations(to_size(ng), 0.0);
  for (int i = 0; i < norb; ++i) {
    const int shell = job.gvb_shell_tables.orbital_shell(to_size(i + 1));
    // The shell number is 1-based and indexes f next, so a value outside 1 to nshells stops here.
    if (shell < 1 || shell > job.gvb_shell_tables.nshells)
      fatal(" occupied orbital without a shell ", i + 1, shell);
    const double scale = std::sqrt(2.0 * job.shell_coupling.f(to_size(shell)));
    for (int g = 0; g < ng; ++g) {
      // Scaling by the root before squaring weights the overlap by 2 f: with f = 1 and O = 0.5 the
      // orbital adds 2 x 0.25 = 0.5 to the population.
      const double scaled = O(to_size(g), to_size(i)) * scale;
      populations[to_size(g)] += scaled * scaled;
    }
  }
  print_guess_populations(job, guess, populations);
  return populations;
}

}  // namespace torvex
