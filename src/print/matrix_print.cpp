/*
 * Prints matrices and vectors as formatted tables, and copies transformation matrices between the
 * job's stores and a caller's array. The block printers first compute a sum of squares, then give
 * framed a body that writes the elements; for matrices that body runs through column_blocks, over
 * full rows or a lower triangle. OUTDCN, DCNPRT and MKDCN form a chain that reduces a matrix to
 * the true basis one row at a time before its triangle is printed. Overloads that take a job fetch
 * the condensed flag, labels or atom ranges from it and call the plain ones. MATZLM and MATXLM
 * print nothing and share copy_transformation.
 */
#include "print/matrix_print.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "numerics/single_precision.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

/// The formats of one family of block printers.
struct BlockLayout {
  // Has to equal the repeat counts inside heading and row, because column_blocks cuts its blocks
  // by this number while the formats place the values.
  int columns;                   // columns per block
  std::string_view heading;      // the block's column numbers
  std::string_view row;          // the row number and the row's values
  std::string_view vector_line;  // a whole vector
};

constexpr BlockLayout wide_layout{5, "(5X,5(6X,I3,6X))", "(I4,1X,5(1P,E15.6))", "(5(1P,E15.6))"};
constexpr BlockLayout fixed_layout{6, "(5X,6(3X,I3,6X))", "(I4,1X,6F12.6)", "(6F12.6)"};

void two_blank_line() {
  out().list(" ");
}

/// The frame every block printer shares: the opening line, the title with or without the sum,
/// the body unless condensed, the closing line.
template <class Body>
void framed(std::string_view title, double sum_of_squares, bool condensed, Body body) {
  // The sum arrives already computed, so a condensed print never calls the body and any work done
  // only there is skipped.
  two_blank_line();
  if (condensed) {
    out().format("(2X,A,6X,A,F20.10)", title, "sum of all elements**2 =", sum_of_squares);
  } else {
    out().format("(2X,A)", title);
    body();
  }
  two_blank_line();
}

/// Blocks of columns over element(i, j) (1-based): rows first_row(c)..rows of the block that starts
/// at column c, each row with the block's columns c..last_column(c, i).
template <class Element, class FirstRow, class LastColumn>
void column_blocks(const BlockLayout& layout, int rows, int columns, Element element, FirstRow first_row,
                   LastColumn last_column) {
  std::vector<int> numbers;
  std::vector<double> values;
  // With 12 columns and 5 per block, the blocks are 1-5, 6-10 and 11-12. Elements are requested
  // row by row with j rising, an order that the row cache in DCNPRT depends on.
  for (int c = 1; c <= columns; c += layout.columns) {
    int block_end = std::min(columns, c + layout.columns - 1);
    two_blank_line();
    numbers.clear();
    for (int j = c; j <= block_end; ++j) numbers.push_back(j);
    out().format(layout.heading, numbers);
    for (int i = first_row(c); i <= rows; ++i) {
      values.clear();
      // The row may end before the block does. For a triangle of order 7, the block starting at
      // column 6 prints row 6 with one value and row 7 with two.
      for (int j = c; j <= std::min(block_end, last_column(i)); ++j) values.push_back(element(i, j));
      out().format(layout.row, i, values);
    }
  }
}

double sum_of_squares(ConstMatrixView a) {
  double sum = 0;
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < a.rows(); ++i) sum += a(i, j) * a(i, j);
  return sum;
}

void print_matrix(const BlockLayout& layout, std::string_view title, ConstMatrixView a, bool condensed) {
  framed(title, sum_of_squares(a), condensed, [&] {
    column_blocks(
        layout, static_cast<int>(a.rows()), static_cast<int>(a.columns()),
        [&](int i, int j) { return a(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - 1)); },
        [](int) { return 1; }, [&](int) { return static_cast<int>(a.columns()); });
  });
}

void print_vector(const BlockLayout& layout, std::string_view title, std::span<const double> v,
                  bool condensed) {
  double sum = 0;
  for (double x : v) sum += x * x;
  // The whole vector goes out in one call without row or column numbers; breaking it into lines is
  // left to the format.
  framed(title, sum, condensed, [&] { out().format(layout.vector_line, v); });
}

/// The lower triangle of an order-n matrix: row r of the block at column c holds columns c..r.
template <class Element>
void lower_triangle(int n, Element element) {
  // Starting at row c drops the rows that have no element on or below the diagonal in this block.
  // The element callback is therefore asked only for i >= j.
  column_blocks(
      wide_layout, n, n, element, [](int c) { return c; }, [](int r) { return r; });
}

}  // namespace

// From level 2 upwards the printers write only the title and the sum of squares; below that they
// write the elements.
bool condensed_print(const JobState& job) {
  return job.print_levels[PrintLevel::strip_debug] >= 2;
}

void OUTMAT(std::string_view title, ConstMatrixView a, bool condensed) {
  print_matrix(wide_layout, title, a, condensed);
}
void OUTMAT(const JobState& job, std::string_view title, ConstMatrixView a) {
  OUTMAT(title, a, condensed_print(job));
}
void OUTMAT2(std::string_view title, ConstMatrixView a, bool condensed) {
  print_matrix(fixed_layout, title, a, condensed);
}
void OUTMAT2(const JobState& job, std::string_view title, ConstMatrixView a) {
  OUTMAT2(title, a, condensed_print(job));
}
void OUTVEC(std::string_view title, std::span<const double> v, bool condensed) {
  print_vector(wide_layout, title, v, condensed);
}
void OUTVEC(const JobState& job, std::string_view title, std::span<const double> v) {
  OUTVEC(title, v, condensed_print(job));
}
void OUTVEC2(std::string_view title, std::span<const double> v, bool condensed) {
  print_vector(fixed_layout, title, v, condensed);
}
void OUTVEC2(const JobState& job, std::string_view title, std::span<const double> v) {
  OUTVEC2(title, v, condensed_print(job));
}

void OUTMAT3(char mode, std::string_view title, ConstMatrixView a) {
  two_blank_line();
  out().format("(A)", title);
  std::vector<double> values;
  // Mode 'n' writes the rows of the matrix, any other character its columns. Each row or column
  // starts a new line, and there is neither numbering nor a condensed form.
  bool by_rows = mode == 'n';
  std::size_t lines = by_rows ? a.rows() : a.columns();
  std::size_t length = by_rows ? a.columns() : a.rows();
  for (std::size_t k = 0; k < lines; ++k) {
    values.clear();
    for (std::size_t m = 0; m < length; ++m) values.push_back(by_rows ? a(k, m) : a(m, k));
    out().format("(10F12.6)", values);
  }
}

void OUTSYM(std::string_view title, ConstMatrixView a, bool condensed) {
  // A non-square view is cut to its leading square. The sum covers that whole square, although
  // only the lower triangle is printed, so a different upper triangle changes the sum but not the
  // listed elements.
  int n = static_cast<int>(std::min(a.rows(), a.columns()));
  framed(title, sum_of_squares(a.block(0, 0, static_cast<std::size_t>(n), static_cast<std::size_t>(n))),
         condensed, [&] {
           lower_triangle(n, [&](int i, int j) {
             return a(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - 1));
           });
         });
}
void OUTSYM(const JobState& job, std::string_view title, ConstMatrixView a) {
  OUTSYM(title, a, condensed_print(job));
}

// Computes elements j1..j2 of row i in the true basis and stores them from row[0] on, so row needs
// j2 - j1 + 1 places. The indices i and j are 1-based, while the member table holds 0-based
// function numbers.
void MKDCN(ConstMatrixView a, int dcn_mode, std::span<double> row, int i, int j1, int j2,
           const TrueBasisMap& map, const TrueBasisMembers& members) {
  // Three slots per true function: the members of t = 2 are in slots 3 to 5.
  auto member = [&](int t, int s) {
    return members.members[3 * static_cast<std::size_t>(t - 1) + static_cast<std::size_t>(s)];
  };
  auto count = [&](int t) { return members.counts[static_cast<std::size_t>(t - 1)]; };
  auto f = [&](int k) { return map.factor[static_cast<std::size_t>(k)]; };
  for (int j = j1; j <= j2; ++j) {
    double value = 0;
    // This mode takes one element, that of the first members, and divides out both factors, which
    // must therefore be nonzero. Further members are not looked at.
    if (dcn_mode <= 0) {
      int k = member(i, 0), m = member(j, 0);
      value = a(static_cast<std::size_t>(k), static_cast<std::size_t>(m)) / (f(k) * f(m));
    } else {
      // Here every pair of members contributes, weighted by both factors: two members of i and
      // three of j give six products.
      for (int s = 0; s < count(i); ++s)
        for (int u = 0; u < count(j); ++u) {
          int k = member(i, s), m = member(j, u);
          value += f(k) * a(static_cast<std::size_t>(k), static_cast<std::size_t>(m)) * f(m);
        }
    }
    row[static_cast<std::size_t>(j - j1)] = value;
  }
}

void DCNPRT(std::string_view title, int dcn_mode, ConstMatrixView a, const TrueBasisMap& map, bool condensed,
            std::span<double> row, std::span<std::int32_t> members, std::span<std::int32_t> counts) {
  const int nbf = static_cast<int>(map.number.size());
  const int n = map.true_count;
  // Both tables are caller-supplied scratch and are rebuilt on each call, so counts needs nbf
  // entries and members three times as many. The counts must start at zero because they also serve
  // as the next free slot.
  std::fill(counts.begin(), counts.begin() + nbf, 0);
  std::fill(members.begin(), members.begin() + 3 * std::ptrdiff_t{nbf}, 0);
  for (int k = 0; k < nbf; ++k) {
    // The sign of the map entry is dropped, so only its size assigns the function. With numbers 1,
    // -2, 2, true function 1 gets member 0 and true function 2 gets members 1 and 2.
    int t = std::abs(map.number[static_cast<std::size_t>(k)]);
    // A function outside the true basis, or a fourth member, would index past the table.
    if (t < 1 || t > n || t > nbf || counts[static_cast<std::size_t>(t - 1)] == 3)
      fatal(" dcnprt: bad true-basis map at function ", k + 1);
    members[3 * static_cast<std::size_t>(t - 1) +
            static_cast<std::size_t>(counts[static_cast<std::size_t>(t - 1)]++)] = k;
  }
  // An empty entry would still hold the zero fill, and MKDCN would take it for function 0, so it
  // is refused before any row is built.
  for (int t = 1; t <= n; ++t)
    if (counts[static_cast<std::size_t>(t - 1)] == 0)
      fatal(" dcnprt: true-basis function without members ", t);
  TrueBasisMembers table{members, counts};
  double sum = 0;
  // The sum runs over full rows, not just the triangle, and is needed even for a condensed print.
  // The buffer row must hold n values and is used again below.
  for (int i = 1; i <= n; ++i) {
    MKDCN(a, dcn_mode, row, i, 1, n, map, table);
    for (int j = 0; j < n; ++j) sum += row[static_cast<std::size_t>(j)] * row[static_cast<std::size_t>(j)];
  }
  framed(title, sum, condensed, [&] {
    int cached_row = 0;
    lower_triangle(n, [&](int i, int j) {
      // Each row is built once per block and then served from the buffer. Elements 1..i are
      // enough, since the triangle never asks for j > i. Starting cached_row at 0 discards what
      // the summing loop left behind.
      if (i != cached_row) {
        MKDCN(a, dcn_mode, row, i, 1, i, map, table);
        cached_row = i;
      }
      return row[static_cast<std::size_t>(j - 1)];
    });
  });
}

void OUTDCN(const JobState& job, std::string_view title, int dcn_mode, int strip_label, MatrixView a) {
  const int nbf = job.sizes.nbf;
  // Narrows the view to nbf by nbf but keeps the caller's leading dimension, so elements are still
  // found in a wider array.
  MatrixView square(a.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(nbf),
                    a.leading_dimension());
  // A label of 1 or more loads the matrix from the store and overwrites the caller's array with
  // it; a smaller label prints what the array already holds.
  if (strip_label >= 1) {
    // The store holds the matrix with leading dimension nbf; the caller's array may be wider.
    std::vector<double> stored(static_cast<std::size_t>(nbf) * static_cast<std::size_t>(nbf));
    RDSTRIP(job, nbf, nbf, strip_label, 0, stored);
    for (std::size_t j = 0; j < square.columns(); ++j)
      for (std::size_t i = 0; i < square.rows(); ++i)
        square(i, j) = stored[i + j * static_cast<std::size_t>(nbf)];
  }
  // With this option set, the matrix is printed in the full basis, and neither dcn_mode nor the
  // true-basis map plays a part.
  if (job.int_options[IntOption::full_basis_print] != 0) {
    OUTSYM(job, title, square);
    return;
  }
  WorkArray<double> row("dcnout1", nbf);
  WorkArray<std::int32_t> members("dcnout1", 3 * static_cast<std::int64_t>(nbf));
  WorkArray<std::int32_t> counts("dcnout1", nbf);
  const auto& tables = job.orbital_symmetry_tables;
  TrueBasisMap map{std::span<const std::int32_t>(tables.ifbtru.values.data(), static_cast<std::size_t>(nbf)),
                   std::span<const double>(tables.dcn_factor.values.data(), static_cast<std::size_t>(nbf)),
                   tables.nfbtru};
  DCNPRT(title, dcn_mode, square, map, condensed_print(job), row.span(), members.span(), counts.span());
}

// The spans refer to the job's own tables, so the result must not outlive the job.
AtomFunctions atom_functions(const JobState& job) {
  // Atom a owns the functions nast(a) + 1 .. nast(a) + naf(a).
  return {std::span<const std::int32_t>(job.basis_indices.nast.values),
          std::span<const std::int32_t>(job.basis_indices.naf.values), job.sizes.natoms};
}

void OUTPAIR(std::string_view title, ConstMatrixView a, const AtomFunctions& atoms) {
  two_blank_line();
  double total = 0;
  for (int i = 1; i <= atoms.natoms; ++i) {
    // Runs over ordered pairs, so (1, 2) and (2, 1) each get a line and both enter the total. The
    // offsets count the functions before an atom, which makes them the 0-based start of its block.
    for (int j = 1; j <= atoms.natoms; ++j) {
      std::size_t ai = static_cast<std::size_t>(i - 1), aj = static_cast<std::size_t>(j - 1);
      ConstMatrixView block =
          a.block(static_cast<std::size_t>(atoms.offsets[ai]), static_cast<std::size_t>(atoms.offsets[aj]),
                  static_cast<std::size_t>(atoms.counts[ai]), static_cast<std::size_t>(atoms.counts[aj]));
      double sum = sum_of_squares(block);
      out().format("(A,A,2I5,E20.10)", " outpair ", title, i, j, sum);
      total += sum;
    }
  }
  out().format("(A,A,E20.10)", " outpair Total Sum ", title, total);
}
void OUTPAIR(const JobState& job, std::string_view title, ConstMatrixView a) {
  OUTPAIR(title, a, atom_functions(job));
}

void OUTSPDF(std::string_view title, ConstMatrixView a, int row_offset,
             std::span<const FixedText<4>> labels) {
  // The literal is rounded to single precision first, so the limit is not exactly the double
  // 1.0e-10. Elements at or below it are left out together with their names.
  constexpr double threshold = widened(1.0e-10f);
  two_blank_line();
  out().list(title);
  // Gathered per column, as many as the column has: no fixed buffer.
  std::vector<std::string_view> names;
  std::vector<double> values;
  for (std::size_t j = 0; j < a.columns(); ++j) {
    names.clear();
    values.clear();
    for (std::size_t i = 0; i < a.rows(); ++i) {
      if (std::abs(a(i, j)) > threshold) {
        // Row i of the view is function i + row_offset of the label list, so the list must reach
        // row_offset + a.rows().
        names.push_back(labels[i + static_cast<std::size_t>(row_offset)].view());
        values.push_back(a(i, j));
      }
    }
    out().format("(16(1X,A4))", names);
    out().format("(4F19.16)", values);
  }
}
void OUTSPDF(const JobState& job, std::string_view title, ConstMatrixView a, int row_offset) {
  // One label per basis function, looked up through its type code. A code outside 1..165 leaves
  // the entry as it was constructed.
  std::vector<FixedText<4>> labels(static_cast<std::size_t>(std::max(job.sizes.nbf, 0)));
  for (std::size_t k = 0; k < labels.size(); ++k) {
    int type = job.function_atom_map.function_type_code(k + 1);
    if (type >= 1 && type <= 165)
      labels[k] = job.basis_label_tables.labels_1[static_cast<std::size_t>(type - 1)];
  }
  OUTSPDF(title, a, row_offset, labels);
}

namespace {

/// The ten rows of the periodic table: the elements of each and the format of its line.
struct TableRow {
  int first, last;
  std::string_view integer_format, text_format;
};
// The ranges join without gaps from 1 to 103. A cell is three characters wide, so 48X skips 16
// cells and 30X skips 10, which makes the first rows 18 cells wide like the full ones; 12X starts
// element 58 in the fifth cell.
constexpr TableRow periodic_rows[] = {
    {1, 2, "(3X,1(1X,I2),48X,1(1X,I2))", "(3X,1(1X,A2),48X,1(1X,A2))"},
    {3, 10, "(3X,2(1X,I2),30X,6(1X,I2))", "(3X,2(1X,A2),30X,6(1X,A2))"},
    {11, 18, "(3X,2(1X,I2),30X,6(1X,I2))", "(3X,2(1X,A2),30X,6(1X,A2))"},
    {19, 36, "(3X,18(1X,I2))", "(3X,18(1X,A2))"},
    {37, 54, "(3X,18(1X,I2))", "(3X,18(1X,A2))"},
    {55, 57, "(3X,18(1X,I2))", "(3X,18(1X,A2))"},
    {58, 71, "(3X,12X,14(1X,I2))", "(3X,12X,14(1X,A2))"},
    {72, 86, "(3X,9X,15(1X,I2))", "(3X,9X,15(1X,A2))"},
    {87, 89, "(3X,18(1X,I2))", "(3X,18(1X,A2))"},
    {90, 103, "(3X,12X,14(1X,I2))", "(3X,12X,14(1X,A2))"},
};

// The values are indexed by element number minus one, so at least 103 are needed. The item
// callback turns an entry into what the chosen format can print.
template <class T, class Item>
void periodic_table(std::span<const T> values, bool integers, Item item) {
  out().list();
  for (const TableRow& row : periodic_rows) {
    std::vector<decltype(item(values[0]))> items;
    for (int z = row.first; z <= row.last; ++z)
      items.push_back(item(values[static_cast<std::size_t>(z - 1)]));
    out().format(integers ? row.integer_format : row.text_format, items);
  }
  out().list();
}

}  // namespace

void WRTELMI(std::span<const std::int32_t> values) {
  periodic_table(values, true, [](std::int32_t v) { return v; });
}
void WRTELMA(std::span<const FixedText<2>> values) {
  // The argument is taken by reference so that the view points into the caller's values; a view of
  // a by-value copy would dangle before the line is printed.
  periodic_table(values, false, [](const FixedText<2>& v) { return v.view(); });
}

void PRTMATA(const FixedTable<std::int32_t, 200, 200>& table, int natoms,
             std::span<const FixedText<4>> labels, int unit_number, std::string_view first_text,
             std::string_view last_text) {
  Unit& target = unit(unit_number);
  target.format("(A)", first_text);
  std::vector<std::string_view> names;
  std::vector<std::int32_t> row;
  // Blocks of 14 columns, each repeating all rows: 30 atoms give columns 1-14, 15-28 and 29-30.
  // With no atoms, only the two texts are written.
  for (int first = 1; first <= natoms; first += 14) {
    int last = std::min(natoms, first + 13);
    names.clear();
    for (int j = first; j <= last; ++j) names.push_back(labels[static_cast<std::size_t>(j - 1)].view());
    target.format("(9X,A,13(1X,A))", names);
    for (int i = 1; i <= natoms; ++i) {
      row.clear();
      for (int j = first; j <= last; ++j)
        row.push_back(table(static_cast<std::size_t>(i), static_cast<std::size_t>(j)));
      target.format("(2X,A,14(I5))", labels[static_cast<std::size_t>(i - 1)].view(), row);
    }
  }
  target.format("(A)", last_text);
}

namespace {

/// Copies k rows of `columns` columns between a store (column c starting at the 1-based element
/// offsets(c)) and the caller's array.
void copy_transformation(FixedTable<double, 4917>& store, std::span<const std::int32_t> offsets, int k,
                         int columns, bool get, MatrixView a, std::string_view message) {
  for (int c = 1; c <= columns; ++c) {
    int start = offsets[static_cast<std::size_t>(c - 1)];
    // Checked for each column before it is touched: the start is 1-based, so the last element used
    // is start + k - 1. For k = 6 and start = 10 that is element 15.
    if (start < 1 || start + k - 1 > static_cast<int>(store.size) || k > static_cast<int>(a.rows()))
      fatal(message);
    for (int r = 0; r < k; ++r) {
      double& stored = store(static_cast<std::size_t>(start) + static_cast<std::size_t>(r));
      double& held = a(static_cast<std::size_t>(r), static_cast<std::size_t>(c - 1));
      // The flag get copies from the store into the caller's array; otherwise the array is written
      // into the store.
      if (get)
        held = stored;
      else
        stored = held;
    }
  }
}

int component_count(const JobState& job, int type) {
  // A type outside the size table counts as having no components, which the callers treat as
  // nothing to do.
  if (type < 1 || type > static_cast<int>(job.shell_size_tables.component_count.size)) return 0;
  return job.shell_size_tables.component_count(static_cast<std::size_t>(type));
}

}  // namespace

void MATZLM(JobState& job, std::string_view mode, int type, MatrixView a) {
  // Only the first seven characters count, so trailing blanks in the mode are harmless. An unknown
  // mode is fatal even when the type has no components.
  std::string key(mode.substr(0, std::min<std::size_t>(mode.size(), 7)));
  bool get = key == "getaosh" || key == "getshao";
  bool put = key == "putaosh" || key == "putshao";
  if (!get && !put) fatal(" Illegal call to matzlm ");
  int k = component_count(job, type);
  if (k <= 0) return;
  // Comes after the empty-type return, so a type above 9 is fatal only if it has components. It
  // also keeps the offset slice below within nine types: type 3 starts at element 45 * 2 = 90.
  if (type > 9) fatal(" Illegal call to matzlm ");
  // 45 column offsets per type, into the aosh store or the shao store.
  std::span<const std::int32_t> offsets(
      job.zmatrix_state.matzlm_offsets.values.data() + 45 * std::ptrdiff_t{type - 1}, 45);
  // The last four letters of the mode choose the store; both stores use the same column offsets.
  auto& store = key.substr(3) == "aosh" ? job.basis_tables.matzlm_store_1 : job.basis_tables.matzlm_store_2;
  copy_transformation(store, offsets, k, k, get, a, " Illegal call to matzlm ");
}

void MATXLM(JobState& job, std::string_view mode, int type, MatrixView a) {
  // Three characters decide here, so anything after "get" or "put" is ignored.
  std::string key(mode.substr(0, std::min<std::size_t>(mode.size(), 3)));
  if (key != "get" && key != "put") fatal(" Illegal call to matxlm ");
  int k = component_count(job, type);
  if (k <= 0) return;
  if (type > 9) fatal(" Illegal call to matxlm ");
  // 17 column offsets per type (the table saved beside the store).
  std::span<const std::int32_t> offsets(
      job.cutoff_set_table.matxlm_offsets.values.data() + 17 * std::ptrdiff_t{type - 1}, 17);
  // The matrix is rectangular: k rows, but 2 * type - 1 columns, thus 5 for type 3. Type 9 needs
  // 17, the full width of one offset row.
  copy_transformation(job.basis_tables.matxlm_store, offsets, k, 2 * type - 1, key == "get", a,
                      " Illegal call to matxlm ");
}

}  // namespace torvex
