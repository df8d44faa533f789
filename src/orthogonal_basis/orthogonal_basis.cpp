/*
 * Builds the matrix X whose columns are orthonormal combinations of the basis functions grouped by
 * symmetry type, and the matrix U of orbitals orthonormal within each atom. ZCANORTH reads the
 * overlap, hands it to build_orthogonal_basis and stores the results. The order in between is
 * fixed: UNITSH fills U and its component codes, GETSOSH, a copy of U or the older route ZCANOLD
 * supplies the starting columns, CANORTH diagonalises their overlap, RMSMALLE drops weak columns
 * and TESTORTH checks the rest. The columns of X, the labels isosy and the eigenvalues run in
 * parallel, so a routine that moves one must keep the others in step, and nsybf must agree with
 * the labels.
 */
#include "orthogonal_basis/orthogonal_basis.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "numerics/blas.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "numerics/congruence.hpp"
#include "numerics/sorting.hpp"
#include "numerics/vector_routines.hpp"
#include "orthogonal_basis/symmetry_vectors.hpp"
#include "print/matrix_print.hpp"
#include "print/orbital_print.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "symmetry/folding.hpp"
#include "symmetry/symmetry_file.hpp"

namespace torvex {
namespace {

// Absolute bound shared by the norm test of TSTSOSH and the eigenvalue comparisons of EVALSYM.
constexpr double degeneracy_tolerance = 9.999999974752427e-07;  // 1e-6 in single precision
// Below this XDIAGIT gives up instead of scaling by 1/sqrt(e); at the bound itself the factor is
// already about 224.
constexpr double smallest_atomic_eigenvalue = 1.9999999494757503e-05;

int nbf_of(const JobState& job) {
  return job.sizes.nbf;
}

// A view of the job's own table cut to the nbf entries in use, so writing through it changes the
// labels that later steps read.
std::span<std::int32_t> isosy_of(JobState& job) {
  return std::span<std::int32_t>(job.orbital_symmetry_tables.isosy.values).subspan(0, to_size(nbf_of(job)));
}
std::span<const std::int32_t> isosy_of(const JobState& job) {
  return std::span<const std::int32_t>(job.orbital_symmetry_tables.isosy.values)
      .subspan(0, to_size(nbf_of(job)));
}
std::span<double> eigenvalues_of(JobState& job) {
  return std::span<double>(job.orthogonalisation_state.overlap_eigenvalues.values)
      .subspan(0, to_size(nbf_of(job)));
}

// A shell of angular momentum l has (l + 1)(l + 2) / 2 Cartesian functions, and its type is l + 1:
// 6 functions give type 3, 10 give type 4. A size that matches no l up to 8 gives 0.
int type_of_size(int functions) {
  if (functions == 4) return 1;  // sp: the s part
  for (int l = 0; l <= 8; ++l) {
    if ((l + 1) * (l + 2) / 2 == functions) return l + 1;
  }
  return 0;
}

void print_integers(std::span<const std::int32_t> values) {
  out().format("(16I5)", values);
}
void print_reals(std::span<const double> values) {
  out().format("(6F12.6)", values);
}

/// Sorts the columns of X (and the eigenvalues, when given) by isosy ascending, ties by position.
std::vector<int> sort_columns_by_type(JobState& job, MatrixView X, std::span<double> e = {}) {
  auto isosy = isosy_of(job);
  // The order is taken once from the labels and applied to the columns, the eigenvalues and the
  // labels themselves, which keeps the three parallel.
  std::vector<int> order = NINDEXI(isosy);
  SORTMATJ(1, order, X);
  if (!e.empty()) SORTVEC(1, order, e);
  SORTIVEC(1, order, isosy);
  return order;
}

/// The atom of every function (1-based atoms), from the per-atom counts.
std::vector<int> function_atoms(const JobState& job) {
  std::vector<int> atoms;
  for (int a = 1; a <= job.sizes.natoms; ++a)
    atoms.insert(atoms.end(), to_size(job.basis_indices.naf(to_size(a))), a);
  // Forces the length to nbf whatever the per-atom counts add up to; places left over go to the
  // last atom. Counts of 2 and 3 with nbf = 5 give 1, 1, 2, 2, 2.
  atoms.resize(to_size(nbf_of(job)), job.sizes.natoms);
  return atoms;
}

// Shells of more than six functions keep their 2L - 1 spherical components, so 10 functions of
// type 4 keep 7. Six d functions follow the option, and smaller shells keep everything.
int kept_components(int M, int L, const OrthogonalBasisOptions& options) {
  return M > 6 ? 2 * L - 1 : M == 6 ? options.d_components : M;
}

/// The code of the i-th kept component of shell type L: the spherical components numbered in
/// order of l (1 s, 2-4 p, 5-9 d, ...).
int component_code(int L, int i) {
  return (L - 1) * (L - 1) + i;
}

}  // namespace

// Lists the blocks atom by atom in shell order. The position first is a running sum over all
// atoms, counted from 0, while atoms count from 1. A block of four functions stays one entry here
// and has type 1.
std::vector<WorkingBlock> working_blocks(const JobState& job) {
  std::vector<WorkingBlock> blocks;
  int first = 0;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    for (int k = 1; k <= job.shell_table.nsbl(to_size(a)); ++k) {
      const int functions = job.shell_table.nblkf(to_size(a), to_size(k));
      blocks.push_back({a, functions, type_of_size(functions), first});
      first += functions;
    }
  }
  return blocks;
}

// The 0-based position of each atom's first function: counts of 5, 3 and 2 give 0, 5 and 8.
std::vector<int> atom_offsets(const JobState& job) {
  std::vector<int> offsets;
  int offset = 0;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    offsets.push_back(offset);
    offset += job.basis_indices.naf(to_size(a));
  }
  return offsets;
}

namespace {

/// One working block's columns of U: the block's own functions with their contraction factors (up
/// to four functions), or its spherical combinations (d and higher), each with its component code
/// in latmco; a block repeating a true function writes the columns of the block it repeats.
void place_block(JobState& job, MatrixView U, const WorkingBlock& block, int off, int col,
                 const OrthogonalBasisOptions& options) {
  auto& tables = job.orbital_symmetry_tables;
  const int n = block.functions, L = block.type;
  if (n <= 4) {
    for (int i = 1; i <= n; ++i) {
      // In a block of four, L is 1 and i runs to 4, so the codes continue from the s component
      // into the p components.
      tables.latmco(to_size(col + i)) = job.shell_size_tables.component_offset(to_size(L)) + i;
      // The row belongs to this block, but the column may belong to an earlier one. Blocks that
      // share a true function thus fill different rows of the same column, and together they form
      // the contracted function.
      U(to_size(off + i - 1), to_size(col + i - 1)) = tables.dcn_factor(to_size(off + i));
    }
    return;
  }
  const int keep = kept_components(n, L, options);
  // 45 is the size of the largest shell type_of_size recognises, (8 + 1)(8 + 2) / 2, so Z holds
  // the combinations of any type up to 9.
  std::vector<double> Z(std::size_t{45} * 45, 0.0);
  MATZLM(job, "getaosh", L, MatrixView(Z.data(), 45, 45, 45));
  for (int i = 1; i <= n; ++i) {
    // Marked as dropped first and overwritten for the components that are kept. With d_components
    // = 5 the columns of a d block get codes 5 to 9 and the sixth stays zero and dropped.
    tables.latmco(to_size(col + i)) = dropped_column;
    if (i > keep) continue;
    tables.latmco(to_size(col + i)) = component_code(L, i);
    for (int j = 1; j <= n; ++j) {
      U(to_size(off + j - 1), to_size(col + i - 1)) =
          Z[to_size((j - 1) + 45 * (i - 1))] * tables.dcn_factor(to_size(off + j));
    }
  }
}

/// Each atom's columns of U sorted by component code, its unused columns last, and the number of
/// columns it uses in natmco.
void sort_atom_columns(JobState& job, MatrixView U) {
  auto& tables = job.orbital_symmetry_tables;
  const int nbf = nbf_of(job);
  const std::vector<int> offsets = atom_offsets(job);
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    // An atom's columns occupy the same index range as its functions, because UNITSH places a
    // block at the position of its own first function or of an earlier block it repeats.
    const int first = offsets[to_size(a - 1)], count = job.basis_indices.naf(to_size(a));
    std::span<std::int32_t> codes(tables.latmco.values.data() + first, to_size(count));
    // codes is a view into latmco, so the final sort updates the table itself.
    tables.natmco(to_size(a)) = static_cast<std::int32_t>(
        std::count_if(codes.begin(), codes.end(), [](int c) { return c > 0 && c != dropped_column; }));
    const std::vector<int> order = NINDEXI(codes);
    // Takes the full height of U but only this atom's columns; columns never move from one atom to
    // another.
    SORTMATJ(1, order, U.block(0, to_size(first), to_size(nbf), to_size(count)));
    SORTIVEC(1, order, codes);
  }
}

}  // namespace

// Fills U with one column per contracted component. Blocks are placed one after the other, repeats
// of a true function share columns, and each atom's columns are then sorted by component code.
// latmco and natmco are set on the way and are needed later by XDIAGIT and CPATMCO.
void UNITSH(JobState& job, MatrixView U, const OrthogonalBasisOptions& options) {
  const int nbf = nbf_of(job);
  auto& tables = job.orbital_symmetry_tables;
  for (int j = 0; j < nbf; ++j) {
    for (int i = 0; i < nbf; ++i) U(to_size(i), to_size(j)) = 0;
    tables.latmco(to_size(j + 1)) = dropped_column;
  }
  // Indexed by true function number from 1; -1 means that no block has introduced that function
  // yet.
  std::vector<int> column_of_true(to_size(nbf + 1), -1);
  int off = 0;
  for (const WorkingBlock& block : working_blocks(job)) {
    // The entry of the block's first function decides for the whole block. Say it is 3 at position
    // 4 and -3 at position 10: the second block writes its rows from 10 on into the columns from 4
    // on, and the columns from 10 on stay zero and dropped.
    const int K = off < nbf ? tables.ifbtru(to_size(off + 1)) : 0;
    int col = off;
    if (K > 0 && K <= nbf) {
      column_of_true[to_size(K)] = off;
    } else if (K < 0) {
      col = -K <= nbf ? column_of_true[to_size(-K)] : -1;
    }
    // Checked before place_block writes anything. A repeat that comes before the block it repeats
    // still finds -1 and ends here too.
    if (col < 0 || off + block.functions > nbf) fatal(" Confusion in unitsh ");
    place_block(job, U, block, off, col, options);
    off += block.functions;
  }
  // The shell table has to account for exactly nbf functions; otherwise the offsets used by later
  // steps would not match the matrix.
  if (off != nbf) fatal(" Confusion in unitsh ", off, nbf);
  if (job.print_levels[PrintLevel::orthogonal_basis] >= 2) {
    out().list(" unitsh CO ", off);
    print_integers(std::span<const std::int32_t>(tables.latmco.values).subspan(0, to_size(nbf)));
  }
  sort_atom_columns(job, U);
  // Replaced only after the sort. dropped_column ranks behind the real codes, whereas the negative
  // unused_column would have moved the empty columns to the front.
  for (int j = 1; j <= nbf; ++j) {
    if (tables.latmco(to_size(j)) == dropped_column) tables.latmco(to_size(j)) = unused_column;
  }
  if (job.print_levels[PrintLevel::orthogonal_basis] >= 2) {
    out().list(" New latmco ");
    print_integers(std::span<const std::int32_t>(tables.latmco.values).subspan(0, to_size(nbf)));
    out().list(" Value of natmco");
    print_integers(std::span<const std::int32_t>(tables.natmco.values).subspan(0, to_size(job.sizes.natoms)));
  }
}

namespace {

// The symmetry vectors of every symmetry-unique atom, block by block, into the columns of X and
// their codes into isosy; returns the number of vectors placed. The newer form puts the vectors of
// a block that repeats another (ifbtru < 0) over that block's columns.
int place_symmetry_vectors(JobState& job, MatrixView X, const OrthogonalBasisOptions& options, bool older) {
  const int nbf = nbf_of(job);
  auto& tables = job.orbital_symmetry_tables;
  auto isosy = isosy_of(job);
  const std::vector<int> offsets = atom_offsets(job);
  std::vector<int> column_of_true(to_size(nbf + 1), -1);
  int nso = 0;
  const std::vector<WorkingBlock> blocks = working_blocks(job);
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    if (job.point_group_tables.atom_symmetry_array(to_size(a)) <= 0) continue;
    // Counts functions within the atom; w below adds the atom's offset to reach the position in
    // the whole basis.
    int off = 0;
    for (const WorkingBlock& block : blocks) {
      if (block.atom != a) continue;
      // A block of four is handled as an s part and a p part, types 1 and 2. They advance off by 1
      // and then 3 and look up their own ifbtru entries.
      const int parts = block.functions == 4 ? 2 : 1;
      for (int part = 0; part < parts; ++part) {
        const int L = block.type + part;
        const int w = offsets[to_size(a - 1)] + off;
        const int K = tables.ifbtru(to_size(w + 1));
        // New vectors go to the next free columns unless the block repeats a true function.
        int v = nso;
        if (!older) {
          if (K > 0 && K <= nbf) {
            column_of_true[to_size(K)] = nso;
          } else if (K < 0) {
            v = -K <= nbf ? column_of_true[to_size(-K)] : -1;
          }
          if (v < 0) fatal(" Confusion in getsosh ");
        }
        const int M = job.shell_size_tables.component_count(to_size(L));
        // The older form keeps all Cartesian components, so the surplus d combinations are still
        // present and RM6D has to deal with them afterwards.
        const int keep = older ? M : kept_components(M, L, options);
        SymmetryVectors vectors = ZGETNUSV(job, a, L, keep);
        const int nv = vectors.count;
        // Tested before the column block of X is formed, which would otherwise reach beyond the
        // matrix.
        if (v + nv > nbf)
          fatal(older ? " Wrong number of SO's found in getsos" : " Too many SO's found in getsosh", v + nv,
                nbf);
        for (int k = 0; k < nv; ++k) {
          double* column = vectors.vectors.data() + static_cast<std::ptrdiff_t>(vectors.n) * k;
          if (older) {
            // The older form starts from plain unit-length vectors; contraction factors enter
            // later, in RMDECON.
            NORMAL(std::span<double>(column, to_size(vectors.n)));
          } else {
            // The vector holds M components per atom in sequence, so component c sits at c, c + M,
            // c + 2M and so on. The stride M scales it by its contraction factor on each of those
            // atoms at once.
            for (int c = 0; c < M; ++c) {
              SSCAL(vectors.n / M, tables.dcn_factor(to_size(w + c + 1)), column + c, M);
            }
          }
        }
        ADDSV(job, a, M, vectors, off, offsets, X.block(0, to_size(v), to_size(nbf), to_size(nv)));
        for (int k = 0; k < nv; ++k) isosy[to_size(v + k)] = vectors.codes[to_size(k)];
        off += M;
        // A repeated block has written into existing columns and claims no new ones, so the count
        // must not move.
        if (older || K >= 0) nso = v + nv;
      }
    }
  }
  return nso;
}

// Counts the vectors of each symmetry type into nsybf, sorts the columns by type and leaves the
// type (or unused_column) in isosy.
void sort_by_symmetry_type(JobState& job, MatrixView X, int print) {
  const int nbf = nbf_of(job);
  auto& tables = job.orbital_symmetry_tables;
  auto isosy = isosy_of(job);
  const int ntypes = job.point_group_tables.nsytyp;
  for (int t = 1; t <= ntypes; ++t) tables.nsybf(to_size(t)) = 0;
  int unused = 0;
  for (int j = 0; j < nbf; ++j) {
    const int p = isosy[to_size(j)];
    // Each type owns two consecutive codes, an odd and an even one: 1 and 2 belong to type 1, 3
    // and 4 to type 2. Anything outside the range marks an empty column.
    if (p < 1 || p > 2 * ntypes) {
      isosy[to_size(j)] = dropped_column;
      ++unused;
    } else {
      ++tables.nsybf(to_size((p + 1) / 2));
    }
  }
  if (print >= 2) {
    out().list(" nsybf array ", unused);
    print_integers(std::span<const std::int32_t>(tables.nsybf.values).subspan(0, to_size(ntypes)));
  }
  // Sorts by the raw codes, before they are reduced to types. Within a type the odd codes
  // therefore come before the even ones, the order in which FIXSOX looks for partners.
  const std::vector<int> order = sort_columns_by_type(job, X);
  if (print >= 3) {
    out().list(" sorting array ");
    std::vector<std::int32_t> shown(order.begin(), order.end());
    for (auto& x : shown) ++x;
    print_integers(shown);
  }
  for (int j = 0; j < nbf; ++j) {
    const int p = isosy[to_size(j)];
    isosy[to_size(j)] = p < 1 || p > 2 * ntypes ? unused_column : (p + 1) / 2;
  }
  if (print >= 3) {
    out().list(" sorted symmetry vector array ");
    print_integers(isosy);
  }
}

// The non-zero elements of each symmetry vector, type by type.
void print_symmetry_vector_list(const JobState& job, ConstMatrixView X) {
  const int nbf = nbf_of(job);
  const auto isosy = isosy_of(job);
  int announced = 0;
  for (int j = 0; j < nbf; ++j) {
    const int t = isosy[to_size(j)];
    // Relies on the columns being sorted by type: a heading appears when the type rises, and a
    // type without vectors gets none.
    if (t > announced) {
      out().list(" ");
      out().list(" List of SOs for symmetry ",
                 job.point_group_tables.symmetry_type_name[to_size(t - 1)].view(),
                 job.orbital_symmetry_tables.nsybf(to_size(t)));
      announced = t;
    }
    std::vector<std::int32_t> rows;
    std::vector<double> values;
    for (int i = 0; i < nbf; ++i) {
      if (std::abs(X(to_size(i), to_size(j))) > 9.999999960041972e-13) {
        rows.push_back(i + 1);
        values.push_back(X(to_size(i), to_size(j)));
      }
    }
    print_integers(rows);
    out().format("(4F19.16)", values);
  }
  out().list(" ");
}

}  // namespace

// Produces symmetry vectors as columns of X, sorted by type, with the types in isosy and the
// counts in nsybf. Runs that are not symmetric are fatal here, and the caller has to choose
// another starting set.
void GETSOSH(JobState& job, MatrixView X, const OrthogonalBasisOptions& options, bool older) {
  TimePair clock = TIME1();
  RDSYM(job, 1);
  if (job.symmetry_control.isymm == 0) fatal(older ? " Error in getsos " : " Error in getsosh ");
  const int nbf = nbf_of(job);
  auto isosy = isosy_of(job);
  // Only columns that receive a vector are written later, so the others have to be zero and
  // labelled unused from the start.
  for (int j = 0; j < nbf; ++j) {
    for (int i = 0; i < nbf; ++i) X(to_size(i), to_size(j)) = 0;
    isosy[to_size(j)] = unused_column;
  }
  const int nso = place_symmetry_vectors(job, X, options, older);
  const int print = job.print_levels[PrintLevel::orthogonal_basis];
  if (print >= 2) {
    out().list(" number of symmetry vectors found ", nso);
    print_integers(isosy.subspan(0, to_size(nso)));
  }
  const int nfbtru = job.orbital_symmetry_tables.nfbtru;
  // The older form needs a vector for each of the nbf columns. In the newer form contracted blocks
  // share columns, so the number of true functions is the upper limit and empty columns may
  // remain.
  if (older && nso != nbf) fatal(" Wrong number of SO's found in getsos", nso, nbf);
  if (!older && nso > nfbtru) {
    GIVEUP();
    out().list(" Too many SO's found in getsosh");
    out().list(nso, nfbtru);
    SPLAT();
  }
  sort_by_symmetry_type(job, X, print);
  if (job.print_levels[PrintLevel::symmetry_orbitals] >= 2) print_symmetry_vector_list(job, X);
  TIME2(clock, "getsos    ");
}

// Sorts the columns of X by type with the unused ones last, and leaves nsybf to the caller.
void ZSORTSH(JobState& job, MatrixView X) {
  auto isosy = isosy_of(job);
  if (job.print_levels[PrintLevel::orthogonal_basis] >= 3) {
    out().list(" zsortsh: isosy ");
    print_integers(isosy);
  }
  // Unused labels are negative and would sort to the front, so they take the high code
  // dropped_column during the sort and get unused_column back afterwards.
  for (auto& t : isosy) {
    if (t < 0) t = dropped_column;
  }
  sort_columns_by_type(job, X);
  for (auto& t : isosy) {
    if (t == dropped_column) t = unused_column;
  }
  if (job.print_levels[PrintLevel::orthogonal_basis] >= 3) {
    out().list(" zsortsh: isosy ");
    print_integers(isosy);
  }
}

// Checks that the starting columns are normalised atom by atom. The norm adds up x^T S x over the
// one-atom blocks of S and leaves out overlap between atoms, which CANORTH takes care of later. A
// column off by more than about 1e-6 is fatal.
void TSTSOSH(const JobState& job, ConstMatrixView X, ConstMatrixView S) {
  const int nbf = nbf_of(job);
  const auto isosy = isosy_of(job);
  const std::vector<int> offsets = atom_offsets(job);
  std::vector<double> d(to_size(nbf), 0.0);
  double deviation = 0;
  for (int j = 0; j < nbf; ++j) {
    // Unused columns are zero; their norm of 0 would count as an error of 1.
    if (isosy[to_size(j)] < 1) continue;
    double norm = 0;
    for (int a = 1; a <= job.sizes.natoms; ++a) {
      const int first = offsets[to_size(a - 1)], count = job.basis_indices.naf(to_size(a));
      for (int p = first; p < first + count; ++p) {
        for (int q = first; q < first + count; ++q)
          norm += X(to_size(p), to_size(j)) * S(to_size(q), to_size(p)) * X(to_size(q), to_size(j));
      }
    }
    d[to_size(j)] = norm;
    deviation = std::max(deviation, std::abs(norm - 1));
  }
  if (job.print_levels[PrintLevel::orthogonal_basis] > 2) {
    out().list(" tstsosh: index for blocking X*S*X");
    print_integers(isosy);
    out().list(" tstsosh: Diagonal of S ", deviation);
    print_reals(d);
  }
  if (deviation > degeneracy_tolerance) {
    GIVEUP();
    out().list("**********************tstsosh orb");
    NUPRTEV0(job, X, nbf, 0, d, isosy);
    GIVEUP();
    SPLAT();
  }
}

// Canonical orthogonalisation. The overlap of the starting columns, V = X^T S X, is diagonalised,
// and X becomes X V e^(-1/2), so that X^T S X is the unit matrix. Returns the eigenvalues in
// column order; they belong to X only until its columns are moved again.
std::vector<double> CANORTH(const JobState& job, ConstMatrixView S, MatrixView X) {
  const int nbf = nbf_of(job);
  const int print = job.print_levels[PrintLevel::orthogonal_basis];
  std::vector<double> P = congruence(S, X);
  // V is a view of P. ZDIABLK overwrites it with the eigenvectors, so from there on P no longer
  // holds the overlap.
  MatrixView V(P.data(), to_size(nbf), to_size(nbf));
  if (job.print_levels[PrintLevel::transformed_overlap] >= 4) OUTMAT(job, "X*S*X     ", V);
  auto isosy = isosy_of(job);
  if (print >= 3) {
    out().list(" canorth: index for blocking X*S*X");
    print_integers(isosy);
    out().list(" canorth: Diagonal of S ");
    std::vector<double> diagonal;
    diagonal.reserve(to_size(nbf));
    for (int j = 0; j < nbf; ++j) diagonal.push_back(V(to_size(j), to_size(j)));
    print_reals(diagonal);
  }
  std::vector<double> e(to_size(nbf));
  EigenSolverOptions solver;
  solver.convention = job.int_options[IntOption::eigenvector_sign];
  solver.tie_break = job.int_options[IntOption::eigenvector_tie_break];
  solver.print_level = job.print_levels[PrintLevel::block_diagonalisation];
  // The labels in isosy split the matrix into blocks, so an eigenvector combines columns of one
  // symmetry type only.
  ZDIABLK(1, 0, V, e, isosy, solver);
  if (print >= 3) {
    out().list(" canorth: Eigenvalues of S");
    print_reals(e);
  }
  if (job.symmetry_control.isymm > 0) EVALSYM(job, e);
  double emin = 1.0e10;
  for (int j = 0; j < nbf; ++j) {
    // Unused columns are left out because their zero overlap would otherwise look like the
    // smallest eigenvalue.
    if (isosy[to_size(j)] >= 0 && emin > e[to_size(j)]) emin = e[to_size(j)];
  }
  out().format("(A,1P,E12.3)", "  smallest eigenvalue of S: ", emin);
  if (job.print_levels[PrintLevel::overlap_eigenvectors] >= 4) OUTMAT(job, "eigvect S:", V);
  // e^(-1/2); a column whose eigenvalue is not positive has no such factor and is dropped later.
  for (int j = 0; j < nbf; ++j) {
    // An eigenvalue of 4 gives the factor 0.5, which turns a squared norm of 4 into 1. Tiny
    // eigenvalues give huge factors, and RMSMALLE removes those columns afterwards.
    const double scale = isosy[to_size(j)] >= 0 && e[to_size(j)] > 0 ? 1 / std::sqrt(e[to_size(j)]) : 0.0;
    SSCAL(nbf, scale, &V(0, to_size(j)), 1);
  }
  // The product is written into X, so its old content has to be copied first.
  const std::vector<double> X1(X.data(), X.data() + std::ptrdiff_t{nbf} * nbf);
  multiply(ConstMatrixView(X1.data(), to_size(nbf), to_size(nbf)), V, X);
  // An eigenvector and its negative are equally valid; the same option that steers the solver
  // picks the rule that fixes the sign.
  if (job.int_options[IntOption::eigenvector_sign] >= 0) {
    SGN2EVEC(X);
  } else {
    SGNEVEC(X);
  }
  if (print >= 6) {
    out().list();
    out().list("**********************Canonical Orbitals ");
    NUPRTEV0(job, X, nbf, 0, e, isosy);
    out().list();
  }
  return e;
}

namespace {

/// Two eigenvalues that symmetry makes equal differ: fatal, with the two columns (from 1).
[[noreturn]] void unequal_partners(const char* first, int m, double em, const char* second, int m1,
                                   double em1) {
  GIVEUP();
  out().list(" Different eigenvalue in evalsym ");
  out().list(first, m + 1, em);
  out().list(second, m1 + 1, em1);
  SPLAT();
}

/// The two members of each complex pair have one eigenvalue: the real members of a type come
/// before its imaginary members, pair by pair in column order among the type's used columns.
void check_complex_pairs(const JobState& job, std::span<const double> e) {
  const auto isosy = isosy_of(job);
  const auto& pg = job.point_group_tables;
  const int print = job.print_levels[PrintLevel::orthogonal_basis];
  const int nbf = nbf_of(job);
  for (int t = 1; t <= pg.nsytyp; ++t) {
    // Types with nsyimg = 2 hold complex pairs; the others have nothing to compare.
    if (pg.nsyimg(to_size(t)) != 2) continue;
    std::vector<int> columns;
    for (int j = 0; j < nbf; ++j) {
      if (isosy[to_size(j)] == t) columns.push_back(j);
    }
    // Compares neighbours among the type's used columns, first with second, third with fourth.
    // With an odd number the last one stays without a partner and is not tested.
    for (std::size_t k = 0; k + 1 < columns.size(); k += 2) {
      const int m = columns[k], m1 = columns[k + 1];
      if (print > 2) {
        out().list(" evalsym: ereal ", m + 1, e[to_size(m)]);
        out().list(" evalsym: eimag ", m1 + 1, e[to_size(m1)]);
      }
      if (std::abs(e[to_size(m)] - e[to_size(m1)]) > degeneracy_tolerance)
        unequal_partners(" ereal ", m, e[to_size(m)], " eimag ", m1, e[to_size(m1)]);
    }
  }
}

/// Each eigenvalue of a degenerate irrep comes its dimension times: returns the largest spread
/// within a group of partners.
double check_degenerate_irreps(const JobState& job, std::span<const double> e) {
  const auto isosy = isosy_of(job);
  const auto& pg = job.point_group_tables;
  const int print = job.print_levels[PrintLevel::orthogonal_basis];
  const int nbf = nbf_of(job);
  // Keeps the column next to the value, so that a mismatch can still be reported by column after
  // sorting.
  struct Value {
    double e;
    int column;
  };
  double largest = 0;
  for (int k = 1; k <= job.symmetry_state.irrep_count; ++k) {
    std::vector<Value> values;
    for (int j = 0; j < nbf; ++j) {
      // One irrep may spread over several symmetry types; nsyirr collects them, and sorting by
      // value then brings the partners together.
      if (isosy[to_size(j)] > 0 && pg.nsyirr(to_size(isosy[to_size(j)])) == k)
        values.push_back({e[to_size(j)], j});
    }
    std::stable_sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return a.e < b.e; });
    const int d = job.symmetry_state.irrep_dimension(to_size(k));
    if (print > 2) {
      out().list(" Irrep Degeneracy ", k, d);
      std::vector<double> sorted;
      sorted.reserve(values.size());
      for (const Value& v : values) sorted.push_back(v.e);
      print_reals(sorted);
    }
    if (d < 2) continue;
    // Cuts the sorted list into groups of d: six values with d = 3 form the groups 0 to 2 and 3 to
    // 5. An incomplete group at the end is not compared.
    for (std::size_t g = 0; g + to_size(d) <= values.size(); g += to_size(d)) {
      // Differences are taken between neighbours in a group, so the value reported is the largest
      // single step.
      for (std::size_t p = g; p + 1 < g + to_size(d); ++p) {
        const double diff = std::abs(values[p + 1].e - values[p].e);
        largest = std::max(largest, diff);
        if (diff > degeneracy_tolerance)
          unequal_partners(" e1 ", values[p].column, values[p].e, " e2 ", values[p + 1].column,
                           values[p + 1].e);
      }
    }
  }
  return largest;
}

}  // namespace

// Both checks end the run on a mismatch, so returning means that the eigenvalues passed. They look
// at nothing but eigenvalues and labels, which lets CANORTH call this before it scales the
// vectors.
void EVALSYM(const JobState& job, std::span<const double> e) {
  check_complex_pairs(job, e);
  const double largest = check_degenerate_irreps(job, e);
  if (job.print_levels[PrintLevel::orthogonal_basis] >= 2) out().list(" Irrep Degeneracy Error ", largest);
}

// Clears the columns whose overlap eigenvalue lies below the cut, moves them behind the used ones
// and recounts nsybf. It reads the eigenvalues from the job state, so the result of CANORTH has to
// be stored there first. Returns how many used columns were lost, without those that were unused
// before.
int RMSMALLE(JobState& job, MatrixView X) {
  const int nbf = nbf_of(job);
  const double cut = job.keycut_settings[KeycutSetting::small_eigenvalue];
  auto isosy = isosy_of(job);
  auto e = eigenvalues_of(job);
  int nsmall = 0;
  for (int j = 0; j < nbf; ++j) {
    const bool unused = isosy[to_size(j)] < 0;
    // An eigenvalue equal to the cut is kept. Columns that were already unused pass through the
    // clearing as well, so that they are zero and sort with the dropped ones.
    if (!unused && e[to_size(j)] >= cut) continue;
    SSCAL(nbf, 0.0, &X(0, to_size(j)), 1);
    isosy[to_size(j)] = dropped_column;
    e[to_size(j)] = 0;
    if (!unused) ++nsmall;
  }
  const int print = job.print_levels[PrintLevel::orthogonal_basis];
  if (print > 2) {
    out().list(" rmsmalle: isosy  ", nsmall);
    print_integers(isosy);
  }
  // The eigenvalues travel with their columns here, so they stay matched to X in the job state.
  const std::vector<int> order = sort_columns_by_type(job, X, e);
  for (auto& t : isosy) {
    if (t == dropped_column) t = unused_column;
  }
  if (print > 2) {
    std::vector<std::int32_t> shown(order.begin(), order.end());
    for (auto& x : shown) ++x;
    out().list(" rmsmalle: isort  ");
    print_integers(shown);
    out().list(" rmsmalle: isosy  ");
    print_integers(isosy);
    out().list(" rmsmalle: Eigenvalues of S");
    print_reals(e);
  }
  if (job.print_levels[PrintLevel::overlap_eigenvectors] > 3) OUTMAT(job, "eigvect S:", X);
  auto& nsybf = job.orbital_symmetry_tables.nsybf;
  const int ntypes = job.point_group_tables.nsytyp;
  // Recounted from the labels because columns have left their types. Ranges built by adding up
  // nsybf would otherwise point at the wrong columns.
  for (int t = 1; t <= ntypes; ++t) nsybf(to_size(t)) = 0;
  int unused = 0;
  for (int t : isosy) {
    if (t >= 1 && t <= ntypes) {
      ++nsybf(to_size(t));
    } else {
      ++unused;
    }
  }
  if (print >= 2) {
    out().list(" nsybf array ", unused);
    print_integers(std::span<const std::int32_t>(nsybf.values).subspan(0, to_size(ntypes)));
  }
  return nsmall;
}

// Forms T^T S T and compares it with the unit matrix for the columns in use. A deviation above the
// tolerance in a norm or in a pair prints a summary and the offending orbitals and ends the run.
void TESTORTH(const JobState& job, ConstMatrixView S, ConstMatrixView T, int n,
              std::span<const std::int32_t> use) {
  const double tolerance = job.keycut_settings[KeycutSetting::orthonormality];
  // Only the upper triangle and the diagonal are tested.
  const std::vector<double> P = upper_congruence(S, T);
  const int nbf = static_cast<int>(S.rows());
  auto p = [&](int i, int j) { return P[to_size(i + nbf * j)]; };
  int bad_norms = 0, bad_pairs = 0;
  double worst_norm = 0, worst_pair = 0;
  for (int j = 0; j < n; ++j) {
    // Columns labelled negative have been zeroed, so their norm of 0 must not count as an error.
    if (use[to_size(j)] < 0) continue;
    const double w = std::abs(1 - p(j, j));
    if (w > tolerance) ++bad_norms;
    worst_norm = std::max(worst_norm, w);
    for (int i = 0; i < j; ++i) {
      if (use[to_size(i)] < 0) continue;
      const double x = std::abs(p(i, j));
      if (x > tolerance) ++bad_pairs;
      worst_pair = std::max(worst_pair, x);
    }
  }
  auto report = [&] {
    out().list(" Number of non normalized orbitals ", bad_norms);
    out().list(" Largest normalization error       ", worst_norm);
    out().list(" Number of non orthogonal pairs    ", bad_pairs);
    out().list(" Largest orthogonalization error   ", worst_pair);
  };
  if (job.print_levels[PrintLevel::orthonormality_test] >= 2) report();
  if (job.print_levels[PrintLevel::orthonormality_test] >= 4) {
    for (int j = 0; j < n; ++j)
      out().format("(A,I5,A,F15.12)", " orbital ", j + 1, " normalization: ", p(j, j));
  }
  if (bad_norms == 0 && bad_pairs == 0) return;
  report();
  for (int j = 0; j < n; ++j) {
    if (std::abs(1 - p(j, j)) > tolerance) out().list(" orbital ", j + 1, " not normalize: ", p(j, j));
  }
  for (int j = 1; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      if (std::abs(p(i, j)) > tolerance) {
        out().format("(A,I5,A,I5,A,E15.8)", " orbitals ", i + 1, " and ", j + 1,
                     " are not orthogonal: ", p(i, j));
      }
    }
  }
  GIVEUP();
  SPLAT();
}

// Prints the eigenvalues of the plain overlap, once in solver order and once sorted. It works on a
// copy and returns nothing, so neither S nor the job state changes.
void DIAGS(const JobState& job, ConstMatrixView S) {
  const int nbf = nbf_of(job);
  std::vector<double> A(S.data(), S.data() + std::ptrdiff_t{nbf} * nbf), e(to_size(nbf));
  MatrixView V(A.data(), to_size(nbf), to_size(nbf));
  if (job.print_levels[PrintLevel::transformed_overlap] >= 4) OUTMAT(job, " S        ", V);
  // One common label makes the whole matrix a single block, without use of symmetry.
  std::vector<std::int32_t> labels(to_size(nbf), 1);
  out().list(" diags: index for blocking X*S*X");
  print_integers(labels);
  out().list(" diags: Diagonal of S ");
  std::vector<double> diagonal;
  diagonal.reserve(to_size(nbf));
  for (int j = 0; j < nbf; ++j) diagonal.push_back(A[to_size(j + nbf * j)]);
  print_reals(diagonal);
  ZDIABLK(1, 0, V, e, labels);
  out().list(" diags: Eigenvalues of S");
  print_reals(e);
  std::vector<double> sorted = e;
  SORTVEC(1, NINDEXX(e), sorted);
  out().list(" diags: ordered Eigenvalues of S");
  print_reals(sorted);
}

namespace {

// Scales each atomic eigenvector (a column of V with a block key) by 1/sqrt of its eigenvalue; a
// column without a key becomes zero. An eigenvalue below smallest_atomic_eigenvalue ends the run.
void normalise_atomic_vectors(MatrixView V, std::span<const double> e, std::span<const std::int32_t> key) {
  const int n = static_cast<int>(V.rows());
  for (int j = 0; j < n; ++j) {
    double scale = 0;
    if (key[to_size(j)] >= 1) {
      // Unlike CANORTH, which leaves weak columns to be dropped later, a nearly dependent set of
      // functions on one atom is treated as an error in the basis.
      if (e[to_size(j)] < smallest_atomic_eigenvalue) {
        GIVEUP();
        out().list(" Too small eigenvalue found ");
        out().list(" While diagonalizing Saa", j + 1);
        out().list(" Index ");
        print_integers(key);
        out().list(" Eigenvalues of S");
        out().format("(5E15.6)", e);
        out().list(" Eval (n) ", e[to_size(j)]);
        out().list(" Evec ");
        out().format("(5E15.6)", V.column(to_size(j)));
        SPLAT();
      }
      // An eigenvalue of 0.25 gives the factor 2. Columns without a key keep the factor 0 and
      // vanish.
      scale = 1 / std::sqrt(e[to_size(j)]);
    }
    SSCAL(n, scale, &V(0, to_size(j)), 1);
  }
}

// The largest deviation of U^T S_AA U from the unit matrix (diagonal of the keyed columns only),
// printed; the matrix too at print level 5, and level 10 stops the run there.
void check_atomic_orthonormality(const JobState& job, ConstMatrixView one_centre, ConstMatrixView U) {
  const int nbf = static_cast<int>(U.rows());
  const int print = job.print_levels[PrintLevel::atomic_canonical_orbitals];
  std::vector<double> check = congruence(one_centre, U);
  double error = 0;
  for (int j = 0; j < nbf; ++j) {
    // Columns without a component code are zero, so their diagonal of 0 is not an error; their
    // off-diagonal elements are 0 and do no harm in the maximum.
    if (job.orbital_symmetry_tables.latmco(to_size(j + 1)) > 0)
      error = std::max(error, std::abs(check[to_size(j + nbf * j)] - 1));
    for (int i = 0; i < j; ++i)
      error = std::max({error, std::abs(check[to_size(i + nbf * j)]), std::abs(check[to_size(j + nbf * i)])});
  }
  if (print >= 5) OUTMAT2(job, "S(CAO):   ", ConstMatrixView(check.data(), to_size(nbf), to_size(nbf)));
  out().list(" Xdiagit: largest error ", error);
  if (print >= 10) SPLAT();
}

}  // namespace

// Turns the columns of U into orbitals that are orthonormal within each atom, by the same steps as
// CANORTH but with the overlap between atoms removed. latmco must still hold the codes that UNITSH
// set for the columns of U. Returns the eigenvalues in column order.
std::vector<double> XDIAGIT(const JobState& job, ConstMatrixView S, MatrixView U) {
  const int nbf = nbf_of(job);
  const int print = job.print_levels[PrintLevel::atomic_canonical_orbitals];
  const std::vector<int> atoms = function_atoms(job);
  std::vector<double> one_centre(to_size(nbf * nbf));
  for (int q = 0; q < nbf; ++q) {
    for (int p = 0; p < nbf; ++p)
      one_centre[to_size(p + nbf * q)] =
          atoms[to_size(p)] == atoms[to_size(q)] ? S(to_size(p), to_size(q)) : 0.0;
  }
  std::vector<double> A = congruence(ConstMatrixView(one_centre.data(), to_size(nbf), to_size(nbf)), U);
  MatrixView V(A.data(), to_size(nbf), to_size(nbf));
  if (print >= 2) {
    out().list(" Diagonal of S(AM)");
    std::vector<double> diagonal;
    diagonal.reserve(to_size(nbf));
    for (int j = 0; j < nbf; ++j) diagonal.push_back(V(to_size(j), to_size(j)));
    out().format("(5E15.6)", diagonal);
  }
  if (print >= 4) OUTMAT2(job, "S(AM):    ", V);
  // One block per atom and component code.
  std::vector<std::int32_t> key(to_size(nbf));
  for (int j = 0; j < nbf; ++j) {
    const int code = job.orbital_symmetry_tables.latmco(to_size(j + 1));
    // Functions of one atom with the same component code form a block: code 5 gives key 5 on atom
    // 1 and 55 on atom 2. Keys of different atoms stay apart as long as the codes do not exceed
    // 50; the spherical codes end at 49 for l = 6.
    key[to_size(j)] = code >= 1 ? 50 * (atoms[to_size(j)] - 1) + code : unused_column;
  }
  std::vector<double> e(to_size(nbf));
  ZDIABLK(1, 0, V, e, key);
  if (print >= 2) {
    out().list(" Index ");
    print_integers(key);
    out().list(" Eigenvalues of S");
    out().format("(5E15.6)", e);
  }
  normalise_atomic_vectors(V, e, key);
  // Copied because multiply writes the product over U.
  const std::vector<double> U0(U.data(), U.data() + std::ptrdiff_t{nbf} * nbf);
  multiply(ConstMatrixView(U0.data(), to_size(nbf), to_size(nbf)), V, U);
  if (print >= 2) {
    out().list();
    out().list("******************* Canonical Atomic Orbitals");
    NUPRTEV0(job, U, nbf, 0, e, key);
  }
  if (print >= 4)
    check_atomic_orthonormality(job, ConstMatrixView(one_centre.data(), to_size(nbf), to_size(nbf)), U);
  return e;
}

// For a single atom, takes the atomic orbitals as the orthogonal basis and rewrites the symmetry
// tables so that every spherical component is a type of its own. Calling it under other conditions
// than those tested first is fatal.
void CPATMCO(JobState& job, ConstMatrixView C, std::span<const double> atomic_eigenvalues, MatrixView X) {
  if (job.int_options[IntOption::atomic_canonical_orbitals] != 0 || job.sizes.natoms != 1 ||
      job.symmetry_control.isymm != 8) {
    fatal("Illegal call to cpcaoco");
  }
  const int nbf = nbf_of(job);
  for (int j = 0; j < nbf; ++j) {
    for (int i = 0; i < nbf; ++i) X(to_size(i), to_size(j)) = C(to_size(i), to_size(j));
  }
  // The highest shell type present, where a block of four counts as 2 for its p part.
  int nl = 0;
  for (const WorkingBlock& block : working_blocks(job))
    nl = std::max(nl, block.functions == 4 ? 2 : block.type);
  auto& pg = job.point_group_tables;
  auto& tables = job.orbital_symmetry_tables;
  job.basis_label_tables.nsymop = 1;
  job.symmetry_state.degenerate_irreps = 0;
  // Types 1 to nl have 1 + 3 + 5 + ... = nl * nl components: s, p and d shells give nine types.
  pg.nsytyp = nl * nl;
  job.symmetry_state.irrep_count = nl * nl;
  static constexpr std::array<std::string_view, 9> names{"S",   "Px",  "Py",  "Pz",  "Dxxyy",
                                                         "Dxy", "Dxz", "Dyz", "D2zz"};
  int r = 0;
  for (int L = 1; L <= nl; ++L) {
    for (int k = 1; k <= 2 * L - 1; ++k) {
      // r counts in the same order as component_code, (L - 1)^2 + k, which is why the codes in
      // latmco can serve directly as type numbers below.
      ++r;
      pg.nsyirr(to_size(r)) = r;
      job.symmetry_state.irrep_dimension(to_size(r)) = 1;
      pg.nsyimg(to_size(r)) = 1;
      tables.nsybf(to_size(r)) = 0;
      if (r <= 9) {
        pg.symmetry_type_name[to_size(r - 1)].assign(names[to_size(r - 1)]);
      } else {
        // Beyond the nine fixed names the label of the component is used.
        const int position = job.shell_size_tables.component_offset(to_size(L)) + k;
        pg.symmetry_type_name[to_size(r - 1)].assign(
            job.basis_label_tables.labels_1[to_size(position - 1)].view());
      }
    }
  }
  for (int j = 1; j <= nbf; ++j) {
    const int code = tables.latmco(to_size(j));
    if (code > 0 && code <= pg.nsytyp) ++tables.nsybf(to_size(code));
  }
  auto isosy = isosy_of(job);
  std::fill(isosy.begin(), isosy.end(), unused_column);
  int j = 0;
  // Hands out the labels in blocks of ascending type. They match the columns of X because UNITSH
  // sorted the atom's columns by code, and with one atom that covers the whole matrix.
  for (int t = 1; t <= pg.nsytyp; ++t) {
    for (int k = 0; k < tables.nsybf(to_size(t)) && j < nbf; ++k) isosy[to_size(j++)] = t;
  }
  auto e = eigenvalues_of(job);
  // The eigenvalues must match the new columns too, so the atomic ones replace those stored from
  // CANORTH; at least nbf of them are needed.
  std::copy(atomic_eigenvalues.begin(), atomic_eigenvalues.begin() + nbf, e.begin());
  if (job.print_levels[PrintLevel::atomic_canonical_orbitals] >= 2) {
    out().list("*********************Atomic Canonical Orbitals");
    NUPRTEV0(job, X, nbf, 0, e, isosy);
  }
}

// Sets X to the unit matrix, the start in which each function is its own column.
void UNITCO(const JobState& job, MatrixView X) {
  const int nbf = nbf_of(job);
  for (int j = 0; j < nbf; ++j) {
    for (int i = 0; i < nbf; ++i) X(to_size(i), to_size(j)) = i == j ? 1.0 : 0.0;
  }
  if (job.print_levels[PrintLevel::orthogonal_basis] >= 7) {
    OUTMAT2(job, "Unit matri", X);
    out().list("**********************Unit matrix ");
    std::vector<double> codes;
    std::vector<std::int32_t> integers;
    for (int i = 1; i <= nbf; ++i) {
      // The type codes are printed in the place of both eigenvalues and labels.
      integers.push_back(job.function_atom_map.function_type_code(to_size(i)));
      codes.push_back(integers.back());
    }
    NUPRTEV0(job, X, nbf, 0, codes, integers);
  }
}

// Gives the two members of a complex pair the same norm under S before orthogonalisation, as
// EVALSYM later demands equal eigenvalues from them. It needs the column order left by the sort by
// symmetry code, with one half of the type's columns followed by their partners.
void FIXSOX(const JobState& job, ConstMatrixView S, MatrixView X) {
  const int nbf = nbf_of(job);
  const auto& pg = job.point_group_tables;
  std::vector<double> Sx(to_size(nbf));
  // Squared norm x^T S x of column j; Sx is scratch space that each call overwrites.
  auto norm = [&](int j) {
    SGEMV('n', nbf, nbf, 1.0, S.data(), static_cast<int>(S.leading_dimension()), &X(0, to_size(j)), 1, 0.0,
          Sx.data(), 1);
    return SDOT(nbf, &X(0, to_size(j)), 1, Sx.data(), 1);
  };
  int offset = 0;
  for (int t = 1; t <= pg.nsytyp; ++t) {
    const int count = job.orbital_symmetry_tables.nsybf(to_size(t));
    if (pg.nsyimg(to_size(t)) == 2) {
      // With six columns starting at 4 the pairs are 4 and 7, 5 and 8, 6 and 9.
      const int h = count / 2;
      for (int k = 0; k < h; ++k) {
        const int i = offset + k, j = i + h;
        const double sii = norm(i), sjj = norm(j);
        if (job.print_levels[PrintLevel::transformed_overlap] >= 2)
          out().list(" set equal Sii,Sjj ", i + 1, j + 1, sii, sjj);
        // The squared norm grows with the square of the factor, so sii = 4 and sjj = 1 need a
        // factor of 2. sjj must not be 0.
        SSCAL(nbf, std::sqrt(sii / sjj), &X(0, to_size(j)), 1);
      }
    }
    // Moves on for types without pairs as well, since their columns take up space in X.
    offset += count;
  }
}

// Finds the columns that contain the combination xx + yy + zz, which behaves like an s function,
// and labels them unused. nsybf stays as it is, because RMDECON still needs the full column range
// of each type.
void RM6D(JobState& job, MatrixView X) {
  const int nbf = nbf_of(job);
  const auto& types = job.function_atom_map.function_type_code;
  std::vector<int> d_functions;
  for (int f = 1; f <= nbf; ++f) {
    if (types(to_size(f)) >= 5 && types(to_size(f)) <= 7) d_functions.push_back(f - 1);
  }
  if (job.print_levels[PrintLevel::orthogonal_basis] >= 7) {
    out().list(" Number of D functions", static_cast<int>(d_functions.size()) / 3);
    print_integers(std::span<const std::int32_t>(types.values).subspan(0, to_size(nbf)));
  }
  if (job.symmetry_control.isymm < 1) {
    // The unit columns of xx, yy, zz become xx + yy + zz, xx - yy and 2zz - xx - yy.
    for (int j = 0; j < nbf; ++j) {
      // The xx, yy and zz functions of a shell are taken to be adjacent, in that order; neighbours
      // are reached through f - 2 to f + 2.
      for (int f : d_functions) {
        if (std::abs(X(to_size(f), to_size(j))) <= 9.999999747378752e-06) continue;
        const int code = types(to_size(f + 1));
        if (code == 5) {
          X(to_size(f), to_size(j)) = X(to_size(f + 1), to_size(j)) = X(to_size(f + 2), to_size(j)) = 1;
        } else if (code == 6) {
          X(to_size(f - 1), to_size(j)) = 1;
          X(to_size(f), to_size(j)) = -1;
        } else {
          X(to_size(f - 2), to_size(j)) = -1;
          X(to_size(f - 1), to_size(j)) = -1;
          X(to_size(f), to_size(j)) = 2;
        }
        // One function identifies a unit column. Going on would test the elements just written and
        // overwrite them again.
        break;
      }
    }
  }
  auto isosy = isosy_of(job);
  std::vector<double> w(to_size(nbf), 0.0), key(to_size(nbf));
  for (int j = 0; j < nbf; ++j) {
    double sign = 1, content = 0;
    for (int f : d_functions) {
      // The sign of the xx coefficient is applied to its yy and zz as well. For 1, 1, 1 the sum is
      // 3; for 1, -1, 0 and for -1, -1, 2 it is 0. Without the sign, shells with opposite signs on
      // two atoms would cancel and the column would be missed.
      if (types(to_size(f + 1)) == 5) sign = X(to_size(f), to_size(j)) >= 0 ? 1 : -1;
      content += sign * X(to_size(f), to_size(j));
    }
    w[to_size(j)] = content > 9.999999747378752e-06 ? 0.1 : 0.0;
    // Adding 0.1 puts a marked column behind the others of its type but ahead of the next type, as
    // in 2, 2.1, 3.
    key[to_size(j)] = isosy[to_size(j)] + w[to_size(j)];
  }
  const std::vector<int> order = INDEXX(key);
  SORTMATJ(1, order, X);
  // The marks move with the columns. The labels need no sorting when they already ascend, because
  // columns only change places within a type.
  SORTVEC(1, order, w);
  for (int j = 0; j < nbf; ++j) {
    // 0.05 lies halfway between the two possible marks, 0 and 0.1.
    if (w[to_size(j)] > 0.05) isosy[to_size(j)] = unused_column;
  }
  if (job.print_levels[PrintLevel::orthogonal_basis] >= 8) {
    out().list(" Value ");
    print_reals(w);
    out().list(" New value for iSoSy");
    print_integers(isosy);
  }
  if (job.print_levels[PrintLevel::orthogonal_basis] >= 7) {
    out().list("*********************** rm 6d SOs");
    NUPRTEV0(job, X, nbf, 0, w, isosy);
  }
}

namespace {

/// The working functions of each true function (`members`, by true function from 1), and for each
/// working function the true function of which it is the first, 0 for the others (`keep`).
struct TrueFunctionGroups {
  // Slot 0 stays empty, since true functions are numbered from 1.
  std::vector<std::vector<int>> members;
  std::vector<int> keep;
};

TrueFunctionGroups true_function_groups(const JobState& job, int nbf) {
  const auto& tables = job.orbital_symmetry_tables;
  const int ntrue = tables.nfbtru;
  TrueFunctionGroups groups{std::vector<std::vector<int>>(to_size(std::max(ntrue, 0) + 1)),
                            std::vector<int>(to_size(nbf), 0)};
  for (int i = 0; i < nbf; ++i) {
    // Repeats carry the negative number of their true function, hence the magnitude. Entries 1, 2,
    // -1, -2 give members {0, 2} and {1, 3} and keep = 1, 2, 0, 0.
    const int g = std::abs(tables.ifbtru(to_size(i + 1)));
    if (g < 1 || g > ntrue) fatal(" Program error newso > nfbtru ", g, ntrue);
    groups.members[to_size(g)].push_back(i);
  }
  for (int g = 1; g <= ntrue; ++g) {
    const auto& members = groups.members[to_size(g)];
    if (!members.empty()) groups.keep[to_size(members.front())] = g;
  }
  return groups;
}

/// The columns of X that stay: those in use whose largest element lies on the first function of
/// a true function.
std::vector<int> kept_columns(const JobState& job, ConstMatrixView X, std::span<const int> keep) {
  const int nbf = nbf_of(job);
  const auto isosy = isosy_of(job);
  std::vector<int> kept;
  for (int j = 0; j < nbf; ++j) {
    // ISAMAX counts from 1. The column stays if its largest coefficient is on the first function
    // of a group; columns centred on a repeat stand for the same contracted function and are left
    // out.
    const int p = ISAMAX(nbf, &X(0, to_size(j)), 1) - 1;
    if (isosy[to_size(j)] >= 1 && p >= 0 && keep[to_size(p)] >= 1) kept.push_back(j);
  }
  const int ntrue = job.orbital_symmetry_tables.nfbtru;
  // More columns than true functions would mean that the contracted basis is linearly dependent.
  if (static_cast<int>(kept.size()) > ntrue)
    fatal(" Program error newso > nfbtru ", static_cast<int>(kept.size()), ntrue);
  return kept;
}

/// Where each symmetry type's columns start (`offset`, by type from 1) and the type of each
/// column position.
struct SymmetryColumns {
  std::vector<int> type_of_position;
  std::vector<int> offset;
};

SymmetryColumns symmetry_columns(const JobState& job, int nbf) {
  const auto& tables = job.orbital_symmetry_tables;
  const int ntypes = job.point_group_tables.nsytyp;
  // Two extra entries let the offsets be indexed by type from 1. Columns that no type covers keep
  // type 0.
  SymmetryColumns columns{std::vector<int>(to_size(nbf), 0), std::vector<int>(to_size(ntypes + 2), 0)};
  int position = 0;
  for (int t = 1; t <= ntypes; ++t) {
    // Counts of 3 and 2 give offsets 0 and 3 and the position types 1, 1, 1, 2, 2.
    columns.offset[to_size(t)] = position;
    for (int k = 0; k < tables.nsybf(to_size(t)) && position < nbf; ++k)
      columns.type_of_position[to_size(position++)] = t;
  }
  return columns;
}

}  // namespace

// Reduces X from one column per working function to one per true function and restores the
// contraction. Needs the labels as RM6D leaves them and an nsybf that still covers the full range
// of each type.
void RMDECON(JobState& job, MatrixView X) {
  const int nbf = nbf_of(job);
  auto& tables = job.orbital_symmetry_tables;
  auto isosy = isosy_of(job);
  const int print = job.print_levels[PrintLevel::orthogonal_basis];
  if (print >= 2) {
    out().list(" value of iSoSy");
    print_integers(isosy);
  }
  const TrueFunctionGroups groups = true_function_groups(job, nbf);
  if (print >= 2) {
    out().list(" ikeep");
    print_integers(std::vector<std::int32_t>(groups.keep.begin(), groups.keep.end()));
  }
  const std::vector<int> kept = kept_columns(job, X, groups.keep);
  const SymmetryColumns columns = symmetry_columns(job, nbf);
  const int ntypes = job.point_group_tables.nsytyp;
  std::vector<int> used(to_size(ntypes + 2), 0);
  // Each kept column goes to the next free place of its symmetry type, spread back over all the
  // working functions of its true functions with their contraction factors.
  std::vector<double> T(to_size(nbf * nbf), 0.0);
  for (int j : kept) {
    const int t = columns.type_of_position[to_size(j)];
    if (t < 1) continue;
    // Next free column of the type. The kept columns close up at the start of its range, so the
    // gaps collect at the end.
    const int H = columns.offset[to_size(t)] + used[to_size(t)]++;
    for (int m = 0; m < nbf; ++m) {
      if (groups.keep[to_size(m)] < 1) continue;
      // Only the coefficient on the first function of a group is read. A value of 0.5 with factors
      // 0.4 and 0.7 becomes 0.2 and 0.35 on the two members. A row belongs to one group, so plain
      // assignment is enough.
      for (int r : groups.members[to_size(groups.keep[to_size(m)])])
        T[to_size(r + nbf * H)] = X(to_size(m), to_size(j)) * tables.dcn_factor(to_size(r + 1));
    }
  }
  // The places not filled are zero in T and become unused. Filled places keep the label they had.
  for (int t = 1; t <= ntypes; ++t) {
    const int offset = columns.offset[to_size(t)];
    for (int k = used[to_size(t)]; k < tables.nsybf(to_size(t)); ++k) {
      if (offset + k < nbf) isosy[to_size(offset + k)] = unused_column;
    }
  }
  for (int j = 0; j < nbf; ++j) {
    for (int i = 0; i < nbf; ++i) X(to_size(i), to_size(j)) = T[to_size(i + nbf * j)];
  }
  if (print >= 2) {
    out().list(" New value of iSoSy");
    print_integers(isosy);
  }
}

// The older route to the starting columns. RM6D has to come before RMDECON, which skips the
// columns RM6D has labelled unused.
void ZCANOLD(JobState& job, ConstMatrixView S, MatrixView X, const OrthogonalBasisOptions& options) {
  const bool zero_mode = job.zero_integrals_mode == 1;
  if (!zero_mode && job.symmetry_control.isymm != 8) UNITCO(job, X);
  if (job.symmetry_control.isymm > 0) {
    GETSOS(job, X, options);
    FIXSOX(job, S, X);
  } else {
    auto isosy = isosy_of(job);
    // Without symmetry the unit columns from UNITCO all belong to type 1, so its count is nbf.
    std::fill(isosy.begin(), isosy.end(), 1);
    job.orbital_symmetry_tables.nsybf(1) = nbf_of(job);
  }
  if (options.d_components == 5) RM6D(job, X);
  if (!zero_mode && options.recontract == 0) RMDECON(job, X);
}

// Runs the steps in order and leaves labels, eigenvalues and orbital counts in the job state.
// S_values must hold the full nbf x nbf overlap.
OrthogonalBasis build_orthogonal_basis(JobState& job, std::span<const double> S_values,
                                       const OrthogonalBasisOptions& options) {
  const int nbf = nbf_of(job);
  ConstMatrixView S(S_values.data(), to_size(nbf), to_size(nbf));
  OrthogonalBasis result;
  result.X.assign(to_size(nbf * nbf), 0.0);
  result.atomic_orbitals.assign(to_size(nbf * nbf), 0.0);
  MatrixView X(result.X.data(), to_size(nbf), to_size(nbf));
  MatrixView U(result.atomic_orbitals.data(), to_size(nbf), to_size(nbf));
  // With zero integrals only the symmetry orbitals and the counts are made.
  const bool zero_mode = job.zero_integrals_mode == 1;
  // Comes first because the start without symmetry copies U and reads latmco, and XDIAGIT needs
  // both later.
  if (!zero_mode) UNITSH(job, U, options);
  if (job.int_options[IntOption::old_symmetry_orbitals] != 0) {
    ZCANOLD(job, S, X, options);
  } else {
    if (job.symmetry_control.isymm > 0) {
      GETSOSH(job, X, options);
    } else {
      std::copy(result.atomic_orbitals.begin(), result.atomic_orbitals.end(), result.X.begin());
      auto isosy = isosy_of(job);
      int used = 0;
      for (int j = 0; j < nbf; ++j) {
        const int code = job.orbital_symmetry_tables.latmco(to_size(j + 1));
        // Empty atomic columns carry a negative code and pass it on as an unused label; ZSORTSH
        // then moves them to the end.
        isosy[to_size(j)] = code >= 0 ? 1 : unused_column;
        used += code > 0 ? 1 : 0;
      }
      ZSORTSH(job, X);
      job.orbital_symmetry_tables.nsybf(1) = used;
    }
    if (!zero_mode) TSTSOSH(job, X, S);
  }
  if (!zero_mode) {
    const std::vector<double> e = CANORTH(job, S, X);
    // Stored before RMSMALLE runs, since it reads, clears and sorts the eigenvalues in the job
    // state.
    std::ranges::copy(e, eigenvalues_of(job).begin());
    result.small_dropped = RMSMALLE(job, X);
  }
  const auto isosy = isosy_of(job);
  const int dropped =
      static_cast<int>(std::count_if(isosy.begin(), isosy.end(), [](int t) { return t < 0; }));
  // Every negative label counts as dropped, whether the column was never filled or was lost to a
  // small eigenvalue. With nbf = 20, three such labels and 5 occupied orbitals, 17 orbitals remain
  // and 12 are virtual.
  result.canonical_orbitals = nbf - dropped;
  job.orbital_counts.total = result.canonical_orbitals;
  job.orbital_counts.virtual_count = result.canonical_orbitals - job.orbital_counts.occupied;
  out().list(" number of canonical orbitals..... ", result.canonical_orbitals);
  if (job.print_levels[PrintLevel::orthogonal_basis] >= 2) {
    out().list(" no of can orbs with small eval... ", result.small_dropped);
    out().list(" internal no of bas. functions.... ", nbf);
    out().list(" internal no of canonical orbs.... ", result.canonical_orbitals + result.small_dropped);
    out().list(" internal no of unused can orbs... ", dropped);
  }
  // Tests the final X from CANORTH and RMSMALLE, before CPATMCO may replace it.
  if (!zero_mode) TESTORTH(job, S, X, nbf, isosy);
  TimePair clock = TIME1();
  // Overwrites U with the atomic orbitals, so it has to follow the branch that copies U as the
  // start for X.
  const std::vector<double> atomic = zero_mode ? std::vector<double>(to_size(nbf), 0.0) : XDIAGIT(job, S, U);
  // The same three conditions that CPATMCO insists on, tested here so that it is not called in
  // vain.
  if (job.int_options[IntOption::atomic_canonical_orbitals] == 0 && job.sizes.natoms == 1 &&
      job.symmetry_control.isymm == 8) {
    CPATMCO(job, U, atomic, X);
  }
  TIME2(clock, "  atm-CO  ");
  return result;
}

// Entry point that connects the calculation to the strip store: the overlap comes in, and X, its
// transpose and the atomic orbitals go out.
void ZCANORTH(JobState& job, const OrthogonalBasisOptions& options) {
  const int nbf = nbf_of(job);
  std::vector<double> S(to_size(nbf * nbf));
  RDSTRIP(job, nbf, nbf, strip::overlap, 0, S);
  // With isymm = 8 the stored overlap goes through FOLDMAT before use; in the other modes it is
  // used as read.
  if (job.symmetry_control.isymm == 8) {
    const ScfSymmetry scf = SYMSCF(job);
    FOLDMAT(job, scf, strip::overlap, S);
  }
  OrthogonalBasis basis = build_orthogonal_basis(job, S, options);
  int rows = nbf, columns = nbf;
  WRSTRIP(job, rows, columns, strip::orthogonal_basis, 0, basis.X);
  // Transposes X in place, so the plain matrix has to be written before this step.
  TRNSPOZ(MatrixView(basis.X.data(), to_size(nbf), to_size(nbf)), nbf);
  WRSTRIP(job, rows, columns, strip::orthogonal_basis_transpose, 0, basis.X);
  WRSTRIP(job, rows, columns, strip::atomic_orbitals, 0, basis.atomic_orbitals);
}

}  // namespace torvex
