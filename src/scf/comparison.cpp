/*
 * Compares two calculations through their stored matrices and prints the differences. SAVEOJK
 * copies one operand from the current labels, INREDOJK reads the other from an input section, and
 * CMPOJK compares them in the basis functions, the orbitals and the orthogonal basis. The strip
 * labels are the shared state: CMPOJK overwrites both operands' Coulomb labels with Fock matrices,
 * first in basis functions and then in orbitals, so these operands must be supplied again before
 * another comparison. WVCOMP and WVBIORTH instead measure, shell by shell, how well two sets of
 * occupied orbitals overlap.
 */
#include "scf/comparison.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "molecule/stored_matrices.hpp"
#include "numerics/blas.hpp"
#include "numerics/single_precision.hpp"
#include "numerics/singular_values.hpp"
#include "numerics/sorting.hpp"
#include "print/orbital_print.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "text/input_text.hpp"

namespace torvex {
namespace {

constexpr int input_unit = 12;
// Scratch label for the weight density S D S: CMPOJK writes it in the orbital basis and, once that
// comparison is printed, again in the orthogonal basis.
constexpr int weight_label = 10;
// A count that starts just above zero, so that an empty block divides by it harmlessly.
constexpr double empty_count = widened(1.0e-12f);
// Indexed by type code minus 1, and padded to four characters to fill the A4 fields of the tables.
constexpr std::array<std::string_view, 10> type_labels = {"S   ", "X   ", "Y   ", "Z   ", "XX  ",
                                                          "YY  ", "ZZ  ", "XY  ", "XZ  ", "YZ  "};

int size_of(const JobState& job) {
  return job.sizes.nbf;
}

// Loads the whole matrix as one contiguous run of nbf * nbf values, so the view must have leading
// dimension nbf.
void read(const JobState& job, int label, MatrixView a) {
  RDSTRIP(job, size_of(job), size_of(job), label, 0,
          std::span(a.data(), to_size(size_of(job)) * to_size(size_of(job))));
}
void store(JobState& job, int label, ConstMatrixView a) {
  int rows = size_of(job), columns = size_of(job);
  WRSTRIP(job, rows, columns, label, 0, std::span(a.data(), to_size(rows) * to_size(columns)));
}
MatrixView square_view(std::vector<double>& a, int n) {
  return MatrixView(a.data(), to_size(n), to_size(n));
}

/// C = op(A) op(B) for n x n matrices.
void multiply(char ta, char tb, ConstMatrixView A, ConstMatrixView B, MatrixView C) {
  // The order is taken from C, which must not overlap A or B: the product is written while the
  // factors are still being read.
  const int n = static_cast<int>(C.rows());
  SGEMM(ta, tb, n, n, n, 1.0, A.data(), leading(A), B.data(), leading(B), 0.0, C.data(), leading(C));
}

/// The type label of function i (1-based): blanks for a code outside the ten labels.
std::string_view type_label(const JobState& job, int i) {
  const int code = job.function_atom_map.function_type_code(to_size(i));
  // Code 2 reads index 1, the X label; the range test comes first because the code is used as an
  // index.
  return code >= 1 && code <= static_cast<int>(type_labels.size()) ? type_labels[to_size(code - 1)] : "    ";
}

/// The atom (1-based) of function i (1-based).
int atom_of(const JobState& job, int i) {
  // nast counts the functions before the atom: with nast = 5 and naf = 3 the atom owns functions
  // 6, 7 and 8.
  for (int a = 1; a <= job.sizes.natoms; ++a)
    if (i > job.basis_indices.nast(to_size(a)) &&
        i <= job.basis_indices.nast(to_size(a)) + job.basis_indices.naf(to_size(a)))
      return a;
  // 0 marks a function that lies in no atom's range; the tables print it as it is.
  return 0;
}

// INREDOJK relies on this not returning: after an unknown keyword its label would still be 0 and
// would go on to the store.
[[noreturn]] void section_error(std::string_view what) {
  GIVEUP();
  out().list(" error reading wavefunction from .in file");
  out().list(what);
  SPLAT();
}

}  // namespace

// Mode 1 keeps the orbitals, J and K, mode 2 the orthogonal-basis Fock matrix and mode 3 both
// groups; another mode copies nothing. The orbitals are passed with their kept count, the matrices
// with nbf. The copies must be taken before the current labels are overwritten by later work.
void SAVEOJK(JobState& job, int mode) {
  const int n = size_of(job);
  if (mode == 1 || mode == 3) {
    COPYNXN(job, strip::orbitals, strip::compared_orbitals, job.orbital_counts.kept_orbitals);
    COPYNXN(job, strip::coulomb, strip::compared_coulomb, n);
    COPYNXN(job, strip::exchange, strip::compared_exchange, n);
  }
  if (mode == 2 || mode == 3) COPYNXN(job, strip::orthogonal_fock, strip::compared_fock, n);
}

// Lends INREDOJK one nbf x nbf matrix, enough because each block is stored before the next one is
// read.
void ZINREDOJK(JobState& job, ScfRun& run) {
  const int n = size_of(job);
  WorkArray<double> a("amatarch", to_size(n) * to_size(n));
  INREDOJK(job, run, MatrixView(a.data(), to_size(n), to_size(n)));
}

// Finds the section header, then reads keyword lines, each followed by a full matrix, until a line
// whose first word starts with $ or &. The keywords may come in any order, and a keyword left out
// leaves its label untouched.
void INREDOJK(JobState& job, ScfRun& run, MatrixView a) {
  Unit& input = unit(input_unit);
  // Starts from the top of the input, so the section is found wherever earlier reading stopped.
  if (input.is_open()) input.rewind();
  run.comparison_operands = 0;
  for (;;) {
    std::string header;
    // A5 takes the first five characters of a line, so the header must start in column 1. A failed
    // read, such as the end of the input, means that no section was found.
    if (!input.try_read("(A5)", header).ok()) section_error(" start of $nbyn section not found");
    if (header == "$nbyn" || header == "&nbyn") break;
  }
  const int n = size_of(job);
  WordList words;
  for (;;) {
    RDLINE(input_unit, words, false, input_echo_level(job));
    // A line without words ends the run here, and this test must come before words(1) is used.
    if (words.count == 0) section_error(" end of $nbyn section not found");
    const std::string& first = words(1);
    // The marker alone closes the section, whatever word follows it; this is the normal way out.
    if (first.front() == '$' || first.front() == '&') return;
    int label = 0, code = 0;
    if (first == "j-ao") {
      label = strip::other_coulomb;
      code = 1;
    } else if (first == "k-ao") {
      label = strip::other_exchange;
      code = 10;
    } else if (first == "f-co") {
      label = strip::other_fock;
      code = 100;
    } else {
      section_error(" end of $nbyn section not found");
    }
    // The matrix is read column by column, four values to a line: a column of 10 functions takes
    // lines of 4, 4 and 2 values.
    for (int j = 0; j < n; ++j) {
      std::span<double> column = a.column(to_size(j)).first(to_size(n));
      input.read("(4F19.15)", column);
    }
    store(job, label, a);
    // The codes are decimal digits that record what was read: J and K give 11, and all three
    // blocks give 111. A keyword given twice replaces the earlier matrix and adds its code again.
    run.comparison_operands += code;
  }
}

// Replaces the Coulomb matrix in label lj by the Fock matrix F = 2J - K + H and leaves K in its
// label. It must run once per operand, since a second call would take F for J. With J = 1.5, K =
// 0.5 and H = -4 an element becomes 3 - 0.5 - 4 = -1.5.
void FORM2JMK(JobState& job, int lj, int lk, MatrixView A, MatrixView B) {
  read(job, lj, A);
  read(job, lk, B);
  const auto n = to_size(size_of(job));
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) A(i, j) = 2.0 * A(i, j) - B(i, j);
  // B is free for the core Hamiltonian because K has already been subtracted.
  read(job, strip::core_hamiltonian, B);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) A(i, j) += B(i, j);
  store(job, lj, A);
}

// Sorts each element difference by the range class of its two functions and prints, per class, the
// largest difference with its position, then the mean absolute and mean signed differences. A
// signed mean near zero beside a larger absolute mean shows that the errors cancel.
void COMPNXN(const JobState& job, std::string_view title, int la, int lb, MatrixView A, MatrixView B) {
  read(job, la, A);
  read(job, lb, B);
  struct ClassSums {
    int count = 0;
    double absolute = 0, signed_sum = 0, largest = 0;
    int row = 0, column = 0;
  };
  // 0: SR-SR, 1: SR-LR, 2: LR-LR.
  std::array<ClassSums, 3> sums{};
  const int n = size_of(job);
  // A nonzero superblock number marks a short-range function; 0 marks a long-range one.
  const auto short_range = [&](int i) { return job.block_set_tables.function_superblock(to_size(i)) != 0; };
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double d = A(to_size(i - 1), to_size(j - 1)) - B(to_size(i - 1), to_size(j - 1));
      // Both triangles are visited, so mixed pairs count twice: of 3 functions with 2 short-range,
      // SR-SR gets 4 elements, SR-LR 4 and LR-LR 1.
      const int kind = short_range(i) && short_range(j) ? 0 : (short_range(i) || short_range(j) ? 1 : 2);
      ClassSums& s = sums[to_size(kind)];
      ++s.count;
      s.absolute += std::abs(d);
      s.signed_sum += d;
      // The strict test keeps the first of equal differences in column order; a class with no
      // difference above zero prints position 0 0.
      if (std::abs(d) > s.largest) {
        s.largest = std::abs(d);
        s.row = i;
        s.column = j;
      }
    }
  constexpr std::array<std::string_view, 3> largest_names = {"SR-SR max diff", "SR-LR max diff",
                                                             "LR-LR max diff"};
  constexpr std::array<std::string_view, 3> mean_names = {"SR-SR avg diff", "SR-LR avg diff",
                                                          "LR-LR avg diff"};
  for (std::size_t k = 0; k < 3; ++k)
    out().format("(2X,A,1X,A,A,1X,2I5,1P,E13.3)", largest_names[k], title, ":", sums[k].row, sums[k].column,
                 sums[k].largest);
  // An empty class has no mean: it prints 0.
  const auto mean = [](double sum, int count) { return count > 0 ? sum / count : 0.0; };
  // Adds up the sums and counts of the classes, because the average of three class means would
  // give a small class too much weight.
  ClassSums total;
  for (std::size_t k = 0; k < 3; ++k) {
    out().format("(2X,A,1X,A,A,2(1X,1P,E13.3))", mean_names[k], title, ":",
                 mean(sums[k].absolute, sums[k].count), mean(sums[k].signed_sum, sums[k].count));
    total.count += sums[k].count;
    total.absolute += sums[k].absolute;
    total.signed_sum += sums[k].signed_sum;
  }
  out().format("(2X,A,1X,A,A,2(1X,1P,E13.3))", "total avg diff", title, ":",
               mean(total.absolute, total.count), mean(total.signed_sum, total.count));
}

// Prints the signed and absolute sums of differences for each pair of basis blocks, then the
// totals. Pairs are taken once, with the second block at or before the first, so the totals cover
// one triangle of the matrix with its diagonal.
void CMPNXN(const JobState& job, int la, int lb, MatrixView A, MatrixView B) {
  read(job, la, A);
  read(job, lb, B);
  constexpr std::string_view header = "(3X,A,1X,A,1X,A,1X,A,6X,A,6X,A)";
  out().format(header, "at", "bl", "at", "bl", " dif ", " abs dif ");
  out().format(header, "--", "--", "--", "--", "-----", "---------");
  const auto& shells = job.shell_table;
  // The clamp keeps the block number k within the per-atom columns of the shell table.
  const auto blocks = [&](int a) { return std::clamp(shells.nsbl(to_size(a)), 0, max_atom_blocks); };
  // Functions of block k of atom a, 0-based: first .. first + count - 1.
  const auto first = [&](int a, int k) { return shells.ifstrt(to_size(a), to_size(k)) - 1; };
  const auto count = [&](int a, int k) { return shells.nblkf(to_size(a), to_size(k)); };
  const int n = size_of(job);
  double total = 0, total_absolute = 0;
  // Atom i and block k give the columns, atom j and block l the rows. Within one atom l stops at
  // k, so a pair of blocks is not printed a second time in reverse.
  for (int i = 1; i <= job.sizes.natoms; ++i)
    for (int k = 1; k <= blocks(i); ++k)
      for (int j = 1; j <= i; ++j)
        for (int l = 1; l <= (j == i ? k : blocks(j)); ++l) {
          double s = 0, sa = 0;
          for (int c = first(i, k); c < first(i, k) + count(i, k); ++c)
            for (int r = first(j, l); r < first(j, l) + count(j, l); ++r) {
              // Skipping r > c leaves a block paired with itself only its triangle: 3 functions
              // give 6 elements, not 9. With r <= c, the tests r < 0 and c >= n bound both
              // indices.
              if (r > c || r < 0 || c >= n) continue;
              const double d = A(to_size(r), to_size(c)) - B(to_size(r), to_size(c));
              s += d;
              sa += std::abs(d);
            }
          out().format("(2X,4I3,2(1P,E12.4))", i, k, j, l, s, sa);
          total += s;
          total_absolute += sa;
        }
  out().format("(2X,A,8X,2(1P,E12.4))", "tot ", total, total_absolute);
}

// Splits the orbital-basis matrices at the occupied count and prints mean, root mean square and
// largest absolute difference for each part. The virtual-occupied part is not read, which loses
// nothing for symmetric matrices.
void COMPMO(const JobState& job, std::string_view title, int la, int lb, MatrixView A, MatrixView B) {
  read(job, la, A);
  read(job, lb, B);
  // The clamp keeps the split inside the matrix, so the three blocks have valid bounds even for an
  // occupied count outside 0..n.
  const int n = size_of(job), nocc = std::clamp(job.orbital_counts.occupied, 0, n);
  struct Block {
    std::string_view mean_label, rms_label, largest_label;
    int row_first, row_last, column_first, column_last;  // 0-based, half open
  };
  const std::array<Block, 3> blocks = {Block{" Avg(abs) Occ-Occ   error ", "      RMS Occ-Occ   error ",
                                             "      Max Occ-Occ   error ", 0, nocc, 0, nocc},
                                       Block{" Avg(abs) Occ-Virt  error ", "      RMS Occ-Virt  error ",
                                             "      Max Occ-Virt  error ", 0, nocc, nocc, n},
                                       Block{" Avg(abs) Virt-Virt error ", "      RMS Virt-Virt error ",
                                             "      Max Virt-Virt error ", nocc, n, nocc, n}};
  for (const Block& b : blocks) {
    // The largest difference starts below any absolute value, so a block without elements prints
    // -1 as its maximum, while its mean and RMS print 0.
    double count = empty_count, absolute = 0, squares = 0, largest = -1.0;
    for (int j = b.column_first; j < b.column_last; ++j)
      for (int i = b.row_first; i < b.row_last; ++i) {
        const double d = A(to_size(i), to_size(j)) - B(to_size(i), to_size(j));
        count += 1.0;
        absolute += std::abs(d);
        squares += d * d;
        largest = std::max(largest, std::abs(d));
      }
    out().list(" ");
    out().format("(2A,2X,3F12.6)", b.mean_label, title, absolute / count);
    out().format("(2A,2X,3F12.6)", b.rms_label, title, std::sqrt(squares / count));
    out().format("(2A,2X,3F12.6)", b.largest_label, title, largest);
  }
}

namespace {

// The diagonals that COMPCO compares: both operands', their difference d = a - b, and the
// reference column of the orbital-basis forms (the overlap eigenvalues for "CO", the first
// operand's diagonal for "MO").
struct DiagonalComparison {
  // A view, not a copy: the text passed as title must outlive this struct.
  std::string_view title;
  // Selects the row layout: reference values in place of atom and function type, which mean
  // nothing for an orbital index.
  bool by_reference = false;
  std::vector<double> reference, a, b, d;
};

// The 80 largest differences of the diagonal, plain or weighted by the density's diagonal.
void diagonal_table(const JobState& job, const DiagonalComparison& c, ConstMatrixView D,
                    std::string_view heading, std::string_view column, bool weighted) {
  const int n = static_cast<int>(c.d.size());
  out().list(heading);
  out().list(" ibf  ia             ", c.title, "        ", c.title, column);
  out().list("                  icomp=1    icomp=2 ");
  const auto value = [&](int i) {
    return weighted ? D(to_size(i), to_size(i)) * c.d[to_size(i)] : c.d[to_size(i)];
  };
  std::vector<double> key(to_size(n));
  // Negated magnitudes let an ascending index sort put the largest difference first: differences
  // 0.1, -0.5 and 0.3 are listed as functions 2, 3 and 1.
  for (int i = 0; i < n; ++i) key[to_size(i)] = -std::abs(value(i));
  const std::vector<int> order = INDEXX(key);
  for (int r = 0; r < std::min(n, 80); ++r) {
    const int i = order[to_size(r)];
    const std::size_t k = to_size(i);
    if (c.by_reference)
      out().format("(I5,5F12.6)", i + 1, c.reference[k], c.a[k], c.b[k], value(i), D(k, k));
    else
      out().format("(I5,I4,1X,A4,5F12.6)", i + 1, atom_of(job, i + 1), type_label(job, i + 1), c.a[k], c.b[k],
                   value(i), D(k, k));
  }
}

// The `listed` largest differences of the elements p > q, plain or weighted by 2 D(p, q); each
// one found is zeroed in A, B and D for the next.
void off_diagonal_table(const JobState& job, const DiagonalComparison& c, MatrixView A, MatrixView B,
                        MatrixView D, int listed, std::string_view heading, std::string_view column,
                        bool weighted) {
  const int n = static_cast<int>(c.d.size());
  out().list(heading);
  out().list(" ibf  jbf                 ", c.title, "        ", c.title, column);
  out().list("                        icomp=1      icomp=2 ");
  // The factor 2 counts the mirror element (q, p) too. It is the same for each pair, so it does
  // not affect the ranking.
  const auto key = [&](int p, int q) {
    const double diff = A(to_size(p), to_size(q)) - B(to_size(p), to_size(q));
    return weighted ? std::abs(2.0 * D(to_size(p), to_size(q)) * diff) : std::abs(diff);
  };
  for (int r = 0; r < listed; ++r) {
    // The search starts from the first pair below the diagonal, which needs n >= 2; for a smaller
    // n the caller passes listed = 0 and this loop does not run.
    int best_p = 1, best_q = 0;
    for (int p = 1; p < n; ++p)
      for (int q = 0; q < p; ++q)
        if (key(p, q) > key(best_p, best_q)) {
          best_p = p;
          best_q = q;
        }
    const std::size_t p = to_size(best_p), q = to_size(best_q);
    const double diff = A(p, q) - B(p, q);
    // The printed weighted value keeps its sign and leaves out the factor 2 of the key; the
    // unweighted one is a magnitude.
    const double shown = weighted ? diff * D(p, q) : std::abs(diff);
    if (c.by_reference)
      out().format("(2I4,6F12.6)", best_p + 1, best_q + 1, c.reference[p], c.reference[q], A(p, q), B(p, q),
                   shown, D(p, q));
    else
      out().format("(2I4,2X,2A4,4F12.6)", best_p + 1, best_q + 1, type_label(job, best_p + 1),
                   type_label(job, best_q + 1), A(p, q), B(p, q), shown, D(p, q));
    // A zeroed pair has key 0 and cannot beat a remaining nonzero one. The matrices are damaged by
    // this, so a caller that needs them again must reload them.
    A(p, q) = B(p, q) = D(p, q) = 0.0;
  }
}

// The diagonals of A and B and the reference column, printed.
DiagonalComparison compare_diagonals(const JobState& job, std::string_view title, int la, int lb,
                                     ConstMatrixView A, ConstMatrixView B) {
  const int n = size_of(job);
  // Characters 3 and 4 of the title name the basis: "F-CO" gives "CO" and "J-AO" gives "AO", which
  // has no reference column. A title under four characters gives an empty tail.
  const std::string_view tail = title.size() >= 4 ? title.substr(2, 2) : std::string_view{};
  DiagonalComparison c{title,
                       tail == "CO" || tail == "MO",
                       std::vector<double>(to_size(n), 0.0),
                       std::vector<double>(to_size(n)),
                       std::vector<double>(to_size(n)),
                       std::vector<double>(to_size(n))};
  for (int i = 0; i < n; ++i) {
    const std::size_t k = to_size(i);
    c.a[k] = A(k, k);
    c.b[k] = B(k, k);
    c.d[k] = c.a[k] - c.b[k];
  }
  out().list(" ");
  if (tail == "CO") {
    // Needs at least n stored overlap eigenvalues, since the span takes the first n without a
    // check of its own.
    const auto eigenvalues =
        std::span(job.orthogonalisation_state.overlap_eigenvalues.values).first(to_size(n));
    out().list(" Eigenvalue of  S ");
    out().format("(6F12.6)", eigenvalues);
    out().list(" ");
    std::copy(eigenvalues.begin(), eigenvalues.end(), c.reference.begin());
  } else if (tail == "MO") {
    out().list(" ");
    c.reference = c.a;
  }
  out().list(" Diagonal of icomp=1 ", title, la);
  out().format("(6F12.6)", c.a);
  out().list(" ");
  out().list(" Diagonal of icomp=2 ", title, lb);
  out().format("(6F12.6)", c.b);
  out().list(" ");
  out().list(" Difference of Diagonal ");
  out().format("(6F12.6)", c.d);
  out().list(" ");
  return c;
}

}  // namespace

// Lists the largest diagonal and off-diagonal differences between labels la and lb, plain and
// weighted by the density in label ld, and prints the energy and RMS errors. The density must be
// in the same basis as the matrices. A, B and D are work space that returns with zeroed pairs,
// while the labels themselves stay as they were.
void COMPCO(const JobState& job, std::string_view title, int la, int lb, int ld, MatrixView A, MatrixView B,
            MatrixView D) {
  const int n = size_of(job);
  read(job, la, A);
  read(job, lb, B);
  read(job, ld, D);
  const DiagonalComparison c = compare_diagonals(job, title, la, lb, A, B);
  diagonal_table(job, c, D, " Largest difference of Diagonal elements", "      Diff", false);
  out().list(" ");
  diagonal_table(job, c, D, " Largest den*difference of Diagonal elements", "     den*diff", true);
  // This sum of D(i, i) d(i) and the later off-diagonal sum of 2 D(p, q) d(p, q) together make the
  // trace of D times the difference, for symmetric matrices.
  double energy = 0, squares = 0, count = empty_count;
  for (int i = 0; i < n; ++i) {
    energy += D(to_size(i), to_size(i)) * c.d[to_size(i)];
    squares += c.d[to_size(i)] * c.d[to_size(i)];
    count += 1.0;
  }
  out().format("(2A,2X,3F12.6)", " Total Diagonal energy error ", title, energy);
  out().format("(2A,2X,3F12.6)", " RMS Diagonal error ", title, std::sqrt(squares / count));

  // 64-bit arithmetic is needed because n (n - 1) passes the int range near n = 46,000. With n = 9
  // there are 36 pairs and all are listed; with n = 10 there are 45 and the list stops at 40.
  const int listed = static_cast<int>(std::min<long long>(static_cast<long long>(n) * (n - 1) / 2, 40));
  out().list(" ");
  off_diagonal_table(job, c, A, B, D, listed, " Largest difference of off-Diagonal elements ", "      Diff",
                     false);
  out().list(" ");
  // The table above zeroed the pairs it listed, the largest differences of all. Without this
  // reload they would be absent from the error sums and from the weighted table.
  read(job, la, A);
  read(job, lb, B);
  read(job, ld, D);
  // These sums must be complete before the weighted table, which zeroes its pairs in turn.
  double off_energy = 0, off_squares = 0, off_count = empty_count;
  for (int p = 1; p < n; ++p)
    for (int q = 0; q < p; ++q) {
      const double diff = A(to_size(p), to_size(q)) - B(to_size(p), to_size(q));
      off_energy += 2.0 * D(to_size(p), to_size(q)) * diff;
      off_squares += diff * diff;
      off_count += 1.0;
    }
  off_diagonal_table(job, c, A, B, D, listed, " Largest den*difference of off-Diagonal elements ",
                     "   den*diff", true);
  out().format("(2A,2X,3F12.6)", " Total Off-Diagonal energy error ", title, off_energy);
  out().format("(2A,2X,3F12.6)", " RMS Off-Diagonal error ", title, std::sqrt(off_squares / off_count));
  out().list(" ");
}

// Runs the comparison in three bases, reusing labels and work arrays on the way, so the order of
// the steps matters. Both operands' J and K and their orthogonal-basis Fock matrices must be in
// their labels on entry.
void CMPOJK(JobState& job) {
  const int n = size_of(job);
  const std::int64_t square = array_size(n, n);
  // Two arrays under one name, as the memory statistics have always shown them.
  WorkArray<double> a("amatcmps", square), b("bmatcmps", square), c("bmatcmps", square);
  std::vector<double> s(to_size(n) * to_size(n));
  const MatrixView A(a.data(), to_size(n), to_size(n)), B(b.data(), to_size(n), to_size(n)),
      C(c.data(), to_size(n), to_size(n)), S = square_view(s, n);
  const int level = job.print_levels[PrintLevel::run_comparison];
  // The units digit 1 asks for the separate J and K comparisons, the tens digit 1 for the tables
  // by basis block: 1 gives the first, 10 the second and 11 both.
  const bool with_jk = level % 10 == 1, with_blocks = (level / 10) % 10 == 1;
  // Prints a basis-function comparison, weighted by the density itself. A, B and C are
  // overwritten, so nothing may be kept in them across a call.
  const auto compare_ao = [&](std::string_view title, int la, int lb) {
    COMPNXN(job, title, la, lb, A, B);
    if (with_blocks) CMPNXN(job, la, lb, A, B);
    COMPCO(job, title, la, lb, strip::density, A, B, C);
  };
  // Must come before FORM2JMK, which puts Fock matrices into the Coulomb labels.
  if (with_jk) {
    compare_ao("J-AO", strip::other_coulomb, strip::compared_coulomb);
    compare_ao("K-AO", strip::other_exchange, strip::compared_exchange);
  }
  // From here on the two Coulomb labels hold Fock matrices, although their names stay the same.
  FORM2JMK(job, strip::compared_coulomb, strip::compared_exchange, A, B);
  FORM2JMK(job, strip::other_coulomb, strip::other_exchange, A, B);
  compare_ao("F-AO", strip::other_coulomb, strip::compared_coulomb);

  // The weight density S D S, and the orbital-basis forms C^T M C.
  read(job, strip::overlap, S);
  read(job, strip::density, A);
  // The weight becomes S D S because the density transforms inversely to the Fock matrix: for a
  // complete orbital set with C^T S C = 1, the trace of (C^T S D S C)(C^T F C) equals the trace of
  // D F.
  multiply('n', 'n', S, A, B);
  multiply('n', 'n', B, S, A);  // A = S D S
  read(job, strip::comparison_orbitals, C);
  // Uses B for the half product M C and a fresh matrix for the result. M must therefore not be B,
  // and C must still hold the orbitals.
  const auto to_orbitals = [&](ConstMatrixView M, int label) {
    multiply('n', 'n', M, C, B);
    std::vector<double> r(s.size());
    multiply('t', 'n', B, C, square_view(r, n));
    store(job, label, square_view(r, n));
  };
  to_orbitals(A, weight_label);
  // Keeps S D S in the basis functions for the orthogonal-basis step below, because COMPMO and
  // COMPCO load other matrices into A.
  std::vector<double> sds(a.begin(), a.end());
  std::vector<double> f(s.size());
  read(job, strip::compared_coulomb, square_view(f, n));
  // Writes the transformed matrix back over its own label, so the basis-function form of F is gone
  // after this.
  to_orbitals(square_view(f, n), strip::compared_coulomb);
  read(job, strip::other_coulomb, square_view(f, n));
  to_orbitals(square_view(f, n), strip::other_coulomb);
  COMPMO(job, "F-MO", strip::other_coulomb, strip::compared_coulomb, A, B);
  // Loads the weight density into C and so destroys the orbitals; both Fock matrices must have
  // been transformed by now.
  COMPCO(job, "F-MO", strip::other_coulomb, strip::compared_coulomb, weight_label, A, B, C);

  // The orthogonal basis: (label 3) S D S (label 1).
  read(job, strip::orthogonal_basis_transpose, A);
  read(job, strip::orthogonal_basis, C);
  // The saved copy supplies S D S here, since A now holds the left transformation matrix.
  multiply('n', 'n', A, square_view(sds, n), B);
  multiply('n', 'n', B, C, A);
  // The orbital-basis weight in this label is no longer needed once the F-MO tables are printed.
  store(job, weight_label, A);
  // Both orthogonal-basis Fock matrices are compared as stored, without a transformation.
  COMPCO(job, "F-CO", strip::other_fock, strip::compared_fock, weight_label, A, B, C);
}

namespace {

/// O = Cb^T S Ca over the occupied orbitals (nocc x nocc, leading dimension nocc).
std::vector<double> orbital_overlap(const JobState& job, int la, int lb, MatrixView S, MatrixView C,
                                    MatrixView W) {
  const int n = size_of(job), nocc = job.orbital_counts.occupied;
  read(job, strip::overlap, S);
  RDSTRIP(job, n, nocc, la, 0, std::span(C.data(), to_size(n) * to_size(nocc)));
  // W = S Ca must be formed before the next read, because C is reused for the orbitals of lb.
  SGEMM('n', 'n', n, nocc, n, 1.0, S.data(), leading(S), C.data(), n, 0.0, W.data(), n);
  RDSTRIP(job, n, nocc, lb, 0, std::span(C.data(), to_size(n) * to_size(nocc)));
  std::vector<double> O(to_size(nocc) * to_size(nocc));
  // Skipped without occupied orbitals, where the leading dimension nocc would be 0 and BLAS
  // requires at least 1.
  if (nocc > 0) SGEMM('t', 'n', nocc, nocc, n, 1.0, C.data(), n, W.data(), n, 0.0, O.data(), nocc);
  return O;
}

/// The shells' orbital ranges [first, last) within the occupied orbitals; a shell table that runs
/// past them is refused.
std::vector<std::pair<int, int>> shell_ranges(const JobState& job) {
  // Shells lie one after another: counts 2 and 3 give [0, 2) and [2, 5). They may cover fewer than
  // the occupied orbitals, but not more.
  std::vector<std::pair<int, int>> ranges;
  const int nocc = job.orbital_counts.occupied;
  int first = 0;
  const int shells = job.gvb_shell_tables.nshells;
  // Checked before the loop, because the shell number is used as a table index.
  if (shells < 0 || shells > max_atom_values)
    fatal(" shell count out of range in the wavefunction comparison ", shells);
  for (int k = 1; k <= shells; ++k) {
    const int count = job.gvb_shell_tables.shell_orbital_count(to_size(k));
    // A bad count stops the run here, so later code can index the nocc x nocc overlap by these
    // ranges without testing again.
    if (count < 0 || first + count > nocc)
      fatal(" shell ", k, " runs past the occupied orbitals in the wavefunction comparison");
    ranges.emplace_back(first, first + count);
    first += count;
  }
  return ranges;
}

void shell_heading() {
  out().list(" sum of squares of overlap of initial guess and");
  out().list(" final wavefunction for each shell: ");
  out().list(" ");
  out().list(" shell   orbitals    overlap sum");
}

// Squares the diagonal block of a column-major nocc x nocc overlap. For orthonormal sets the sum
// equals the number of orbitals when the shell spans the same space in both, 3.0 for 3 orbitals,
// and is smaller otherwise. Rotations within the shell do not change it.
double shell_sum(std::span<const double> O, int nocc, std::pair<int, int> range) {
  double s = 0;
  for (int c = range.first; c < range.second; ++c)
    for (int r = range.first; r < range.second; ++r) s += O[to_size(r + nocc * c)] * O[to_size(r + nocc * c)];
  return s;
}

}  // namespace

void ZWVCOMP(const JobState& job, int la, int lb) {
  // At least one column is reserved, so the work arrays are not empty when nothing is occupied.
  const int n = size_of(job), nocc = std::max(job.orbital_counts.occupied, 1);
  WorkArray<double> s("olapwvco", to_size(n) * to_size(n));
  WorkArray<double> c("evslwvco", to_size(n) * to_size(nocc));
  WorkArray<double> w("tmpwvcom", to_size(n) * to_size(nocc));
  WVCOMP(job, la, lb, MatrixView(s.data(), to_size(n), to_size(n)),
         MatrixView(c.data(), to_size(n), to_size(nocc)), MatrixView(w.data(), to_size(n), to_size(nocc)));
}

// Compares the sets by overlap sums alone, without a singular value decomposition; S, C and W are
// work space.
void WVCOMP(const JobState& job, int la, int lb, MatrixView S, MatrixView C, MatrixView W) {
  const int nocc = job.orbital_counts.occupied;
  const std::vector<double> O = orbital_overlap(job, la, lb, S, C, W);
  const auto ranges = shell_ranges(job);
  shell_heading();
  for (std::size_t k = 0; k < ranges.size(); ++k)
    out().format("(2X,I4,4X,I4,6X,F12.4)", static_cast<int>(k + 1), ranges[k].second - ranges[k].first,
                 shell_sum(O, nocc, ranges[k]));
  out().list(" ");
}

// Takes the five work arrays of WVBIORTH and releases them on return; the two extra nocc x nocc
// ones receive the singular vectors.
void ZWVBIORTH(const JobState& job, int la, int lb) {
  const int n = size_of(job), nocc = std::max(job.orbital_counts.occupied, 1);
  WorkArray<double> s("olapbior", to_size(n) * to_size(n));
  WorkArray<double> c("evslbior", to_size(n) * to_size(nocc));
  WorkArray<double> w("tmpbiort", to_size(n) * to_size(nocc));
  WorkArray<double> o("uaabiort", to_size(nocc) * to_size(nocc));
  WorkArray<double> v("ubbbiort", to_size(nocc) * to_size(nocc));
  WVBIORTH(job, la, lb, MatrixView(s.data(), to_size(n), to_size(n)),
           MatrixView(c.data(), to_size(n), to_size(nocc)), MatrixView(w.data(), to_size(n), to_size(nocc)),
           MatrixView(o.data(), to_size(nocc), to_size(nocc)),
           MatrixView(v.data(), to_size(nocc), to_size(nocc)));
}

namespace {

// Per shell: its orbital count, the sum of squares of its block of Ca^T S Cb, the mean error per
// orbital and the largest (1 - the smallest singular value squared).
void print_shell_agreement(std::span<const std::pair<int, int>> ranges, std::span<const double> blocked,
                           std::span<const double> w) {
  const int nocc = static_cast<int>(w.size());
  out().list(" shell    no of    sum square  avg error  max error");
  out().list(" -----  orbitals   ----------   per orb   ---------");
  // Keeps the mean error below finite for a shell without orbitals.
  const double tiny = widened(1.0e-13f);
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const int m = ranges[k].second - ranges[k].first;
    const double s = shell_sum(blocked, nocc, ranges[k]);
    double smallest = 100000.0;
    // Pairs w(i) with the shell of orbital i, so this depends on the singular values standing in
    // orbital order; values sorted across shells would be credited to the wrong one.
    for (int i = ranges[k].first; i < ranges[k].second; ++i) smallest = std::min(smallest, w[to_size(i)]);
    // For 3 orbitals and a sum of 2.97 the mean error is 0.03 / 3 = 0.01; a smallest singular
    // value of 0.99 gives a largest error of 1 - 0.9801 = 0.0199.
    out().format("(1X,I4,4X,I4,4X,F10.4,2X,F10.4,2X,F10.4)", static_cast<int>(k + 1), m, s,
                 (m + tiny - s) / (m + tiny), 1.0 - smallest * smallest);
  }
  out().list(" ");
}

// The orbitals of both sets (labels la and lb) rotated to the singular vectors O and V, atom by atom.
void print_rotated_orbitals(const JobState& job, int la, int lb, MatrixView C, ConstMatrixView O,
                            ConstMatrixView V, std::span<const double> w) {
  const int n = size_of(job), nocc = job.orbital_counts.occupied;
  std::vector<double> wa(to_size(n) * to_size(nocc)), wb(to_size(n) * to_size(nocc));
  // C holds one orbital set at a time, so the product for lb is finished before la is read into
  // the same array.
  RDSTRIP(job, n, nocc, lb, 0, std::span(C.data(), to_size(n) * to_size(nocc)));
  SGEMM('n', 'n', n, nocc, nocc, 1.0, C.data(), n, V.data(), leading(V), 0.0, wb.data(), n);
  RDSTRIP(job, n, nocc, la, 0, std::span(C.data(), to_size(n) * to_size(nocc)));
  SGEMM('n', 'n', n, nocc, nocc, 1.0, C.data(), n, O.data(), leading(O), 0.0, wa.data(), n);
  const auto print_atoms = [&](const std::vector<double>& orbitals, int i) {
    for (int a = 1; a <= job.sizes.natoms; ++a) {
      const auto offset = to_size(job.basis_indices.nast(to_size(a))),
                 count = to_size(job.basis_indices.naf(to_size(a)));
      // Column i starts at i * n, and the atom's own functions are the naf values from offset nast
      // within it.
      ATPRTEV(job, a, false, std::span(orbitals).subspan(to_size(i) * to_size(n) + offset, count),
              orbital_print_threshold);
    }
  };
  for (int i = 0; i < nocc; ++i) {
    out().format("(I5,' Final orbital   : SVD Eigenvalue ',F12.6)", i + 1, w[to_size(i)]);
    print_atoms(wb, i);
    out().format("(I5,' Initial orbital : SVD Eigenvalue ',F12.6)", i + 1, w[to_size(i)]);
    print_atoms(wa, i);
  }
}

}  // namespace

// Cuts the overlap of the two occupied sets into shell blocks, decomposes it into singular values
// and prints the agreement of each shell. O and V must be contiguous nocc x nocc matrices. O first
// carries the overlap and after SVDCMP a set of singular vectors.
void WVBIORTH(const JobState& job, int la, int lb, MatrixView S, MatrixView C, MatrixView W, MatrixView O,
              MatrixView V) {
  const int nocc = job.orbital_counts.occupied;
  const std::vector<double> overlap = orbital_overlap(job, la, lb, S, C, W);
  const auto ranges = shell_ranges(job);
  // Maps each orbital to its shell; orbitals after the last range keep 0 and are grouped with the
  // first shell.
  std::vector<int> shell(to_size(nocc), 0);
  for (std::size_t k = 0; k < ranges.size(); ++k)
    for (int i = ranges[k].first; i < ranges[k].second; ++i) shell[to_size(i)] = static_cast<int>(k);
  out().list(" ");
  shell_heading();
  out().list(" ");
  std::copy(overlap.begin(), overlap.end(), O.data());
  double between = 0;
  for (int j = 0; j < nocc; ++j)
    for (int i = 0; i < nocc; ++i) {
      if (shell[to_size(i)] == shell[to_size(j)]) continue;
      // Recorded before the element is cleared, as this is the one place where mixing between
      // shells is reported.
      between = std::max(between, std::abs(O(to_size(i), to_size(j))));
      // Clearing the elements between shells makes the matrix block diagonal, so that a singular
      // vector need not mix orbitals of different shells.
      O(to_size(i), to_size(j)) = 0.0;
    }
  if (ranges.size() > 1) {
    out().format("(A,F12.6)", " Largest overlap between different shell ", between);
    out().list(" ");
  }
  // Above 1 the singular values are printed, above 3 also the matrices and the rotated orbitals.
  const int level = job.print_levels[PrintLevel::shell_overlaps];
  const auto print_rows = [&](std::string_view title, ConstMatrixView M) {
    out().list(title);
    std::vector<double> row(to_size(nocc));
    for (int i = 0; i < nocc; ++i) {
      for (int j = 0; j < nocc; ++j) row[to_size(j)] = M(to_size(i), to_size(j));
      out().format("(6F12.6)", row);
    }
  };
  if (level > 3) print_rows(" Matrix Ca*S*Cb ", O);
  // SVDCMP overwrites O, and the sums of squares per shell need the overlap blocks, so they are
  // copied first.
  std::vector<double> blocked(O.data(), O.data() + to_size(nocc) * to_size(nocc));
  std::vector<double> w(to_size(nocc), 0.0);
  if (nocc > 0) SVDCMP(O, w, V);
  if (level > 1) {
    out().list(" Eigenvalues of Ca*S*Cb ");
    out().format("(6F12.6)", w);
  }
  if (level > 3) {
    print_rows(" Matrix Uaa ", O);
    print_rows(" Matrix Ubb ", V);
  }
  print_shell_agreement(ranges, blocked, w);
  // Comes last because it reads both orbital sets into C again and needs the finished singular
  // vectors in O and V.
  if (level > 3 && nocc > 0) print_rotated_orbitals(job, la, lb, C, O, V, w);
}

}  // namespace torvex
