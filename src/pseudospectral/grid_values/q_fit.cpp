/*
 * Fits Q on the fly: sets of fit shells with a matrix B are read from the grid Q file, checked,
 * and combined with the weights and values of each image. For each set QNOW damps the weights,
 * lets USER pick shells out of R and ZSETDFN evaluate the others, and stores the blocks that pass
 * the cut-off in Q. Both feed one FitTerms, which gathers the transformed columns with their rows
 * of B, so that normally one matrix product serves the whole set. Reading must come first, since
 * the fit indexes with numbers that only the reading checks.
 */
#include "pseudospectral/grid_values/q_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "numerics/blas.hpp"
#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

constexpr int max_fit_entries = 150;     // fit-shell entries of one atom
constexpr int max_positions = 5000;      // component positions of a set, and listed functions
constexpr int max_primitive_slot = 150;  // primitive positions of one atom

/// The file's level code l + 1 as the angular momentum l (a damaged code stays out of range).
int level_of_code(std::int32_t code) {
  // The clamp keeps the subtraction from overflowing at the smallest 32-bit code, which still ends
  // as a negative level. Code 1 gives level 0.
  return std::max(code, std::numeric_limits<std::int32_t>::min() + 1) - 1;
}

// The record length is not tested here; each caller compares it with what it needs.
std::vector<std::byte> next_record(int unit_number, std::string_view routine) {
  std::vector<std::byte> payload;
  if (!unit(unit_number).try_read_record(payload).ok()) RDERROR(unit_number, routine);
  return payload;
}

/// A record of exactly `count` values of type T.
template <class T>
std::vector<T> read_vector(int unit_number, std::size_t count, std::string_view routine) {
  const std::vector<std::byte> payload = next_record(unit_number, routine);
  // The length must match exactly: 56 bytes hold 7 doubles and are refused when 8 are expected.
  if (payload.size() != count * sizeof(T)) RDERROR(unit_number, routine);
  std::vector<T> values(count);
  RecordReader(payload).get(std::span<T>(values));
  // A NaN or an infinity in B, an exponent or a coefficient would spread through the product into
  // Q.
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::ranges::all_of(values, [](double x) { return std::isfinite(x); }))
      fatal(" the grid Q file unit", unit_number, "holds a number that is not finite, in",
            std::string(routine));
  }
  return values;
}

int read_count(int unit_number, std::string_view routine) {
  const std::vector<std::byte> payload = next_record(unit_number, routine);
  RecordReader reader(payload);
  std::int32_t n = 0;
  reader.get(n);
  if (reader.exhausted()) RDERROR(unit_number, routine);
  return n;
}

// Takes the numbers as they stand; read_set_records tests them before they size or index anything.
FitSet read_header(int unit_number) {
  const std::vector<std::byte> payload = next_record(unit_number, "flyq");
  RecordReader reader(payload);
  std::int32_t number = 0, nfit = 0, nset = 0, atom = 0;
  double alpha = 0;
  reader.get(number);
  reader.get(nfit);
  reader.get(nset);
  reader.get(alpha);
  reader.get(atom);
  // One test after the five reads covers them all.
  if (reader.exhausted()) RDERROR(unit_number, "flyq");
  if (!std::isfinite(alpha)) fatal(" the grid Q file unit", unit_number, "holds a damping exponent", alpha);
  FitSet set;
  set.number = number;
  set.nfit = nfit;
  set.nset = nset;
  set.damping_exponent = alpha;
  set.damping_atom = atom;
  return set;
}

[[noreturn]] void bad_set(const FitSet& set, std::string_view what, int value) {
  fatal(" bad fit set", set.number, "on the grid Q file:", std::string(what), value);
}

/// Whether the component codes of the shell whose nc components start at `position` fit it: each
/// code is one of the transformation tables, reads only the shell's own columns, and all together
/// make no more output functions than the shell has columns (QFINAL transforms in place).
bool codes_fit(const FitSet& set, const HarmonicTerms& tables, int position, int nc) {
  const auto top_code = static_cast<int>(tables.component_count.size());
  int outputs = 0;
  for (int m = 0; m < nc; ++m) {
    const int code = set.codes[to_size(position + m)];
    // Code 99 makes no function, and FitTerms::add passes over it in the same way.
    if (code == 99) continue;
    // The range test precedes std::abs, which has no valid result for the smallest int.
    if (code < -top_code || code > top_code) return false;
    const int L = std::abs(code);
    const int read = L >= 3 ? tables.component_count[to_size(L - 1)] : output_functions(code, tables);
    const int made = output_functions(code, tables);
    if (L >= 3 &&
        tables.component_offset[to_size(L - 1)] + made > static_cast<int>(tables.term_counts.size()))
      return false;
    outputs += made;
    // In a shell of 6 columns, a code at m = 3 that reads 4 of them fails, since 3 + 4 = 7 lies
    // past the shell's end.
    if (read < 0 || m + read > nc || outputs > nc) return false;
  }
  return true;
}

/// The ranges of everything a set indexes with, before any of it is used.
void check_set(const FitSet& set, const FitContext& context) {
  const auto positions = static_cast<int>(set.codes.size());
  for (std::size_t a = 0; a < set.entries.size(); ++a) {
    const std::vector<FitShellEntry>& entries = set.entries[a];
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const FitShellEntry& e = entries[k];
      const bool shell_start = e.basis_reference > 0 || e.primitives >= 1;
      if (e.basis_reference > max_primitive_slot) bad_set(set, "basis reference", e.basis_reference);
      if (!shell_start) continue;
      if (e.level < 0 || e.level > 8) bad_set(set, "fit-shell level", e.level + 1);
      if (e.offset < 0 || e.offset + level_components(e.level) > positions)
        bad_set(set, "position offset", e.offset);
      if (!codes_fit(set, context.harmonics, e.offset, level_components(e.level)))
        bad_set(set, "component codes at position", e.offset + 1);
      // The primitives of a contracted shell follow its first entry directly, and SETDFN reads
      // them from there: with 5 entries, the one at k = 3 may count at most 2.
      if (e.basis_reference <= 0 && to_size(e.primitives) > entries.size() - k)
        bad_set(set, "primitive count", e.primitives);
    }
  }
  // A first row of 0 or below is allowed and leaves the shell out of the fit. The last row is
  // tested in FitTerms::add, where the number of functions made is known.
  for (int row : set.first_rows)
    if (row > set.nfit) bad_set(set, "first row", row);
  // A set without columns never looks into its function list, so its offset does not matter.
  if (set.nset > 0) {
    const int offset = context.set_offsets[to_size(set.number - 1)];
    if (offset < 0 || offset + set.nset > static_cast<int>(set.function_list.size()))
      bad_set(set, "list offset", offset);
  }
}

/// Records 2 to 7 of a set whose header is in `set`, checked.
void read_set_records(const JobState& job, int unit_number, FitSet& set, const FitContext& context) {
  // The offset table must reach one entry past the set's own: 11 offsets allow the set numbers 1
  // to 10.
  if (set.number < 1 || to_size(set.number) > context.set_offsets.size() - 1)
    bad_set(set, "set number", set.number);
  if (set.nfit < 0 || set.nset < 0) bad_set(set, "size", std::min(set.nfit, set.nset));
  // There is no upper limit, because QNOW takes an atom number beyond the basis as a set without
  // damping.
  if (set.damping_atom < 1) bad_set(set, "damping atom", set.damping_atom);
  const auto nfit = to_size(set.nfit), nset = to_size(set.nset);
  set.B.assign(nfit * nset, 0.0);
  // B is stored column by column, B(i, c) at c * nfit + i, with one record per column. For nfit =
  // 0 no record is read.
  if (set.nfit >= 1)
    for (std::size_t c = 0; c < nset; ++c) {
      const std::vector<double> column = read_vector<double>(unit_number, nfit, "rdvec");
      std::copy(column.begin(), column.end(), set.B.begin() + static_cast<std::ptrdiff_t>(c * nfit));
    }
  // The exact length ties the file to the basis: a set written for another number of atoms ends
  // the run here.
  const auto natoms = context.basis.atoms.size();
  const std::vector<std::int32_t> counts = read_vector<std::int32_t>(unit_number, natoms, "rdivec");
  set.entries.assign(natoms, {});
  for (std::size_t a = 0; a < natoms; ++a) {
    const int n = counts[a];
    if (n < 0 || n > max_fit_entries) bad_set(set, "fit-shell entries", n);
    // An atom without entries has no records of its own; reading any would take those of the next
    // atom.
    if (n == 0) continue;
    const auto count = to_size(n);
    // Six records of equal count in a fixed order. Exchanging two reads of the same type would
    // pass the length test and mix up the fields unnoticed.
    const std::vector<double> coefficients = read_vector<double>(unit_number, count, "rdvec");
    const std::vector<double> exponents = read_vector<double>(unit_number, count, "rdvec");
    const std::vector<std::int32_t> levels = read_vector<std::int32_t>(unit_number, count, "rdivec");
    const std::vector<std::int32_t> offsets = read_vector<std::int32_t>(unit_number, count, "rdivec");
    const std::vector<std::int32_t> primitives = read_vector<std::int32_t>(unit_number, count, "rdivec");
    const std::vector<std::int32_t> references = read_vector<std::int32_t>(unit_number, count, "rdivec");
    for (std::size_t k = 0; k < count; ++k)
      set.entries[a].push_back({coefficients[k], exponents[k], level_of_code(levels[k]), offsets[k],
                                primitives[k], references[k]});
  }
  const int nlist = read_count(unit_number, "rhsin");
  if (nlist < 0 || nlist > max_positions) bad_set(set, "position count", nlist);
  set.codes.clear();
  set.first_rows.clear();
  if (nlist >= 1) {
    set.codes = read_vector<std::int32_t>(unit_number, to_size(nlist), "rdivec");
    set.first_rows = read_vector<std::int32_t>(unit_number, to_size(nlist), "rdivec");
  }
  const int length = job.sizes.derivative_basis_4;  // the fifth basis-size word
  if (length > max_positions) bad_set(set, "function list length", length);
  set.function_list.clear();
  if (length >= 1) set.function_list = read_vector<std::int32_t>(unit_number, to_size(length), "rdivec");
  // Comes last because it compares the entries with the codes, rows and function list, which are
  // complete only now.
  check_set(set, context);
}

/// The job-state words a set's reading leaves: the fourth basis-size word carries its position
/// count, and the job's function list begins with the set's.
void take_set_words(JobState& job, const FitSet& set) {
  job.sizes.derivative_basis_3 = static_cast<int>(set.codes.size());
  // Entries of the job's list behind the copied ones keep their earlier values.
  std::copy(set.function_list.begin(), set.function_list.end(),
            job.function_index_lists.function_list.values.begin());
}

/// The sum of |B| of a set, at the fit's sum trace above 1.
void trace_set(const FitSet& set, const FitContext& context) {
  if (context.sum_trace_level <= 1) return;
  double sum = 0;
  for (double b : set.B) sum += std::abs(b);
  out().list(" RHSIN sumrhs ", sum);
}

}  // namespace

// The function number is compared as the list stores it, counting from 1, while the column
// returned counts from 0. The first match wins, and -1 means the set does not hold the function.
int FitSet::column_of(int function, int list_offset) const {
  for (int c = 0; c < nset; ++c)
    if (function_list[to_size(list_offset + c)] == function) return c;
  return -1;
}

// set_offsets is a view into the job's own table, so the job must outlive the context.
FitContext fit_context(const JobState& job, const GridBasisSet& basis) {
  const auto& offsets = job.function_index_lists.set_pointers.values;
  return FitContext{.basis = basis,
                    .harmonics = harmonic_terms(job),
                    .weight_cutoff = job.keycut_settings[KeycutSetting::fit_weight_cutoff],
                    .primitive_cutoff = job.keycut_settings[KeycutSetting::primitive_value_cutoff],
                    .q_cutoff = job.keycut_settings[KeycutSetting::q_block_cutoff],
                    .zero_integrals = job.zero_integrals_mode == 1,
                    .set_offsets = std::span<const int>(offsets.data(), offsets.size()),
                    .trace_level = job.print_levels[PrintLevel::q_fit_trace],
                    .sum_trace_level = job.print_levels[PrintLevel::rwr_sum_of_squares]};
}

// Reads the file again at every call; a caller that keeps the sets between images uses the other
// overload.
void FLYQ(JobState& job, int unit_number, const FitContext& context, const GridPoints& points,
          std::span<const double> weights, const GridBlockColumns& R, GridBlockColumns& Q) {
  const std::vector<FitSet> sets = read_fit_sets(job, unit_number, context);
  FLYQ(job, sets, context, points, weights, R, Q);
}

void FLYQ(JobState& job, std::span<const FitSet> sets, const FitContext& context, const GridPoints& points,
          std::span<const double> weights, const GridBlockColumns& R, GridBlockColumns& Q) {
  for (const FitSet& set : sets) {
    take_set_words(job, set);
    trace_set(set, context);
    QNOW(set, context, points, weights, R, Q);
  }
}

std::vector<FitSet> read_fit_sets(JobState& job, int unit_number, const FitContext& context) {
  const int count = job.zmatrix_state.fit_set_count;
  if (count < 1) fatal(" Q fit on the fly asked of unit", unit_number, "but the job has no fit sets");
  Unit& file = unit(unit_number);
  // After the rewind the first record is a set header, wherever an earlier read had stopped.
  if (file.is_open()) file.rewind();
  std::vector<FitSet> sets;
  sets.reserve(to_size(count));
  for (int s = 0; s < count; ++s) {
    FitSet& set = sets.emplace_back(read_header(unit_number));
    read_set_records(job, unit_number, set, context);
    take_set_words(job, set);
  }
  return sets;
}

// Expects the header already in `set` and the file just behind it. Unlike read_fit_sets, which
// leaves the trace to FLYQ, it prints the sum of |B| at once.
void RHSIN(JobState& job, int unit_number, FitSet& set, const FitContext& context) {
  read_set_records(job, unit_number, set, context);
  take_set_words(job, set);
  trace_set(set, context);
}

namespace {

// The column of B (0-based) of each basis function that begins a block, by its 0-based number, or -1:
// one pass over the set's list, where a search per block walked it again for every grid block.
// Downwards, so that a function listed twice keeps its first column, as column_of finds it.
std::vector<int> block_columns_of(const FitSet& set, const GridBasisSet& basis, int list_offset) {
  int first_functions = 0;
  for (const GridAtom& atom : basis.atoms)
    for (const GridShell& shell : atom.shells)
      first_functions = std::max(first_functions, shell.block.first_function + 1);
  std::vector<int> column(to_size(first_functions), -1);
  // With the list 5, 6, 5, function 5 gets column 2 and then column 0, which stays. Numbers above
  // first_functions begin no block and are passed over.
  for (int c = set.nset - 1; c >= 0; --c)
    if (const int function = set.function_list[to_size(list_offset + c)];
        function >= 1 && function <= first_functions)
      column[to_size(function - 1)] = c;
  return column;
}

}  // namespace

void QNOW(const FitSet& set, const FitContext& context, const GridPoints& points,
          std::span<const double> weights, const GridBlockColumns& R, GridBlockColumns& Q) {
  const auto npts = points.x.size();
  // The damped weights, and the test whether the set reaches this block at all.
  std::vector<double> damped(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(npts));
  const auto natoms = static_cast<int>(context.basis.atoms.size());
  // A set without damping also skips the weight test and goes on to the fit.
  if (set.damping_atom <= natoms) {
    const Point& centre = context.basis.atoms[to_size(set.damping_atom - 1)].centre;
    double largest = 0.0;
    for (std::size_t g = 0; g < npts; ++g) {
      const double dx = points.x[g] - centre[0], dy = points.y[g] - centre[1], dz = points.z[g] - centre[2];
      damped[g] *= std::exp(-set.damping_exponent * (dx * dx + dy * dy + dz * dz));
      largest = std::max(largest, damped[g]);
    }
    // Leaving here touches neither the columns nor the maxima of Q.
    if (largest < context.weight_cutoff) return;
  }

  // Starts at zero because the terms are added into it.
  std::vector<double> scratch(to_size(grid_points_per_block) * to_size(std::max(set.nset, 1)), 0.0);
  const MatrixView qtilde(scratch.data(), grid_points_per_block, to_size(set.nset));
  // With zero integrals qtilde stays zero, so the set's blocks get a maximum of 0 and, unless the
  // cut-off is negative, no columns.
  if (!context.zero_integrals) {
    // USER and ZSETDFN normally only gather their shells; the values reach qtilde in
    // add_to_qtilde, which must therefore run before the weights are applied below.
    FitTerms terms(set, context, static_cast<int>(npts), qtilde);
    USER(set, context, R, terms);
    ZSETDFN(set, context, points, terms);
    terms.add_to_qtilde();
  }
  // The shell values went into the product unweighted, so each column takes the damped weight
  // once, here.
  for (std::size_t c = 0; c < qtilde.columns(); ++c)
    for (std::size_t g = 0; g < npts; ++g) qtilde(g, c) *= damped[g];

  if (set.nset < 1) return;
  const std::vector<int> columns =
      block_columns_of(set, context.basis, context.set_offsets[to_size(set.number - 1)]);
  for (int a = 0; a < natoms; ++a) {
    const GridAtom& atom = context.basis.atoms[to_size(a)];
    for (int j = 0; j < static_cast<int>(atom.shells.size()); ++j) {
      const Block& b = atom.shells[to_size(j)].block;
      const int p = columns[to_size(b.first_function)];
      // A block the set does not list keeps its Q and maximum, which another set may have
      // supplied.
      if (p < 0) continue;
      // Only the first function is looked up, so the block's columns must follow one another in
      // the set: 6 columns from p = 10 on are 10 to 15 and need nset of at least 16.
      if (p + b.type > set.nset) bad_set(set, "block beyond its columns", b.first_function + 1);
      // GridBlockColumns::clear keeps the maxima, so without this a block that fails the cut-off
      // would still show the value of an earlier image.
      Q.maximum(a, j) = 0.0;
      double largest = 0.0;
      for (int c = p; c < p + b.type; ++c)
        for (std::size_t g = 0; g < npts; ++g) largest = std::max(largest, std::abs(qtilde(g, to_size(c))));
      // A maximum equal to the cut-off does not pass, whereas an estimate equal to the primitive
      // cut-off does.
      if (!(largest > context.q_cutoff)) continue;
      Q.maximum(a, j) = largest;
      // Replaces what an earlier set stored for this block; the columns of two sets are not
      // summed.
      const MatrixView q = Q.create(a, j, b.type);
      for (int c = 0; c < b.type; ++c)
        std::copy_n(qtilde.column(to_size(p + c)).data(), npts, q.column(to_size(c)).data());
    }
  }
}

void USER(const FitSet& set, const FitContext& context, const GridBlockColumns& R, FitTerms& terms) {
  for (std::size_t a = 0; a < set.entries.size(); ++a) {
    const GridAtom& atom = context.basis.atoms[a];
    for (const FitShellEntry& e : set.entries[a]) {
      if (e.basis_reference <= 0) continue;
      // The basis block the entry stands for: its first primitive, or the first p coefficient of
      // an sp block, whose values are the block's columns from the second on.
      ConstMatrixView V;
      // Ends the search even if the matching block has no columns in R; V then stays empty and the
      // shell adds nothing, as such a block stands for zeros.
      bool found = false;
      for (std::size_t j = 0; j < atom.shells.size() && !found; ++j) {
        const GridShell& shell = atom.shells[j];
        const auto block = static_cast<int>(j);
        if (shell.first_primitive == e.basis_reference) {
          found = true;
          if (R.has(static_cast<int>(a), block)) V = R.get(static_cast<int>(a), block);
        } else if (shell.block.is_sp() && shell.first_primitive + shell.p_offset == e.basis_reference) {
          found = true;
          if (R.has(static_cast<int>(a), block))
            V = R.get(static_cast<int>(a), block).block(0, 1, grid_points_per_block, 3);
        }
      }
      if (V.data() == nullptr) continue;
      // May be less than the columns of V: for an sp block named by its first primitive, level 0
      // takes the s column alone.
      const int nc = level_components(e.level);
      if (to_size(nc) > V.columns()) bad_set(set, "fit-shell level of a basis shell", e.level + 1);
      if (set.first_rows[to_size(e.offset)] > 0)
        terms.add(e.offset, V.block(0, 0, grid_points_per_block, to_size(nc)));
    }
  }
}

void ZSETDFN(const FitSet& set, const FitContext& context, const GridPoints& points, FitTerms& terms) {
  // Stays -1 when every entry refers to a basis shell, and then no table is built.
  int top = -1;
  for (const auto& entries : set.entries)
    for (const FitShellEntry& e : entries)
      if (e.basis_reference <= 0) top = std::max(top, e.level);
  if (top < 0) return;
  if (context.trace_level > 1)
    out().list(" zsetdfn ", top + 1, std::max(monomials_to_level(top), 4), level_components(top));
  // Table and value array are sized for the highest level of the set and serve every atom in turn.
  MonomialTable T(top);
  std::vector<double> values(to_size(grid_points_per_block * level_components(top)), 0.0);
  SETDFN(set, context, points, T,
         MatrixView(values.data(), grid_points_per_block, to_size(level_components(top))), terms);
}

void SETDFN(const FitSet& set, const FitContext& context, const GridPoints& points, MonomialTable& T,
            MatrixView V, FitTerms& terms) {
  std::array<double, grid_points_per_block> e{};
  for (std::size_t a = 0; a < set.entries.size(); ++a) {
    const std::vector<FitShellEntry>& entries = set.entries[a];
    int level = -1;
    for (const FitShellEntry& entry : entries)
      if (entry.basis_reference <= 0) level = std::max(level, entry.level);
    if (level < 0) continue;
    if (context.trace_level > 1) out().list(" setdfn ", static_cast<int>(a) + 1, level + 1);
    // The scaled table already carries the component factors, so DORMATA and the maxima of
    // GETAMXLA need no factors of their own.
    SETXYZA(T, context.basis.levels, level, context.basis.atoms[a].centre, points);
    const SquaredDistances d = GETXYZD(T);
    const std::vector<double> maxima = GETAMXLA(T);

    // A dealiasing shell: its primitives that reach the cut-off, stored then added, and then its
    // term once. Single-primitive shells come first, then the contracted ones; the trace names
    // each single-primitive shell, and each primitive of a contracted one with its entry.
    auto shell_term = [&](std::size_t k, std::size_t count, bool contracted) {
      const FitShellEntry& head = entries[k];
      const int nc = level_components(head.level);
      if (head.level < 0 || nc > 45) fatal(" Illegal call to setrmatx ", nc, head.level + 1);
      // A shell without rows in B is dropped before any of its primitives is evaluated.
      if (set.first_rows[to_size(head.offset)] <= 0) return;
      const MatrixView shell = V.block(0, 0, grid_points_per_block, to_size(nc));
      if (context.trace_level > 1 && !contracted)
        out().list(" setdfn ", static_cast<int>(a) + 1, k + 1, head.level + 1);
      bool any = false;
      for (std::size_t p = k; p < k + count; ++p) {
        if (context.trace_level > 1 && contracted)
          out().list(" setdfn ", static_cast<int>(a) + 1, k + 1, head.level + 1, p + 1);
        const Primitive primitive{entries[p].exponent, entries[p].coefficient, 0.0};
        if (primitive_estimate(primitive, nc, d, maxima) < context.primitive_cutoff) continue;
        // V is shared by all shells and still holds the previous one, so the first primitive that
        // passes must store and the later ones add. If the first of three fails the cut-off, the
        // second stores.
        if (any)
          DORMATA(primitive, nc, T, d, e, shell);
        else
          DORMATA0(primitive, nc, T, d, e, shell);
        any = true;
      }
      // add copies the finished sum, so the next shell may overwrite V.
      if (any) terms.add(head.offset, shell);
    };
    for (std::size_t k = 0; k < entries.size(); ++k)
      if (entries[k].basis_reference <= 0 && entries[k].primitives == 1) shell_term(k, 1, false);
    // Entries with a count below 1 start no shell in either loop; they are read as further
    // primitives of a contracted shell before them.
    for (std::size_t k = 0; k < entries.size(); ++k)
      if (entries[k].basis_reference <= 0 && entries[k].primitives > 1)
        shell_term(k, to_size(entries[k].primitives), true);
  }
}

// Handles one shell on its own, with gathering and product inside the call; the result is added to
// qtilde.
void QFINAL(const FitSet& set, const FitContext& context, int position, ConstMatrixView V, int npts,
            MatrixView qtilde) {
  FitTerms terms(set, context, npts, qtilde);
  terms.add(position, V);
  terms.add_to_qtilde();
}

FitTerms::FitTerms(const FitSet& set, const FitContext& context, int npts, MatrixView qtilde)
    : set_(set), context_(context), npts_(npts), qtilde_(qtilde) {
  rows_.reserve(to_size(std::max(set.nfit, 1)));
}

void FitTerms::add(int position, ConstMatrixView V) {
  // The transformation works on a copy: V may be a block's own R, which later products read.
  const std::size_t nc = V.columns(), K = rows_.size();
  if (K + nc > capacity_) {
    // At least nfit columns at first and at least a doubling later keep the recopying of gathered
    // columns rare.
    const std::size_t capacity = std::max({K + nc, 2 * capacity_, to_size(set_.nfit)});
    auto larger = std::make_unique_for_overwrite<double[]>(grid_points_per_block * capacity);
    if (K > 0) std::copy_n(values_.get(), grid_points_per_block * K, larger.get());
    values_ = std::move(larger);
    capacity_ = capacity;
  }
  // Room is taken for all nc columns, but only those made count. With K = 10, a shell of 6 columns
  // that makes 5 functions fills columns 10 to 15, and the next shell starts at 15.
  const MatrixView W(values_.get() + grid_points_per_block * K, grid_points_per_block, nc);
  for (std::size_t c = 0; c < nc; ++c) std::copy_n(V.column(c).data(), npts_, W.column(c).data());
  int k = 0;
  for (std::size_t m = 0; m < nc; ++m) {
    const int code = set_.codes[to_size(position) + m];
    if (code == 99) continue;
    // TMSTAR works within W and moves k on by the functions it makes; codes_fit has ensured that
    // they do not outnumber the shell's columns.
    TMSTAR(W, 0, npts_ - 1, static_cast<int>(m), k, code, context_.harmonics);
  }
  const int first_row = set_.first_rows[to_size(position)];
  // A shell whose codes are all 99 makes nothing and queues no row.
  if (k == 0 || set_.nset < 1) return;
  if (first_row < 1 || first_row + k - 1 > set_.nfit) bad_set(set_, "first row", first_row);
  // Rows count from 1 in the file and from 0 here: first row 7 with k = 3 queues 6, 7 and 8, one
  // for each column from K on. This pairing is what the product relies on.
  for (int r = 0; r < k; ++r) rows_.push_back(first_row - 1 + r);
  // At this trace level every shell is multiplied at once, so that the printed sum follows qtilde
  // shell by shell.
  if (context_.trace_level > 3) add_to_qtilde();
}

void FitTerms::add_to_qtilde() {
  if (rows_.empty()) return;
  const auto K = static_cast<int>(rows_.size());
  const auto nfit = to_size(set_.nfit), nset = to_size(set_.nset);
  // B_K: B itself from the first row on when the rows follow one another, else gathered.
  const bool one_run =
      std::ranges::adjacent_find(rows_, [](int a, int b) { return b != a + 1; }) == rows_.end();
  std::vector<double> gathered;
  // Starting at the first row and keeping nfit as the leading dimension picks the run out of every
  // column without a copy.
  const double* b = set_.B.data() + rows_.front();
  int ldb = set_.nfit;
  // A gap as in 4, 5, 9 or a repeat as in 4, 4 breaks the run. The rows are then copied in queue
  // order, a repeated one twice, so that they still match the gathered columns.
  if (!one_run) {
    gathered.resize(to_size(K) * nset);
    for (std::size_t c = 0; c < nset; ++c) {
      const double* column = set_.B.data() + c * nfit;
      double* into = gathered.data() + c * to_size(K);
      for (std::size_t i = 0; i < to_size(K); ++i) into[i] = column[rows_[i]];
    }
    b = gathered.data();
    ldb = K;
  }
  // Only the first npts_ rows take part, 128 being just the column spacing; the second 1.0 keeps
  // what qtilde already holds.
  SGEMM('n', 'n', npts_, set_.nset, K, 1.0, values_.get(), grid_points_per_block, b, ldb, 1.0, qtilde_.data(),
        grid_points_per_block);
  // The gathered columns are used up, and the next shell starts again at column 0 in the same
  // memory.
  rows_.clear();
  if (context_.trace_level > 3) {
    double sum = 0;
    for (std::size_t c = 0; c < qtilde_.columns(); ++c)
      for (std::size_t g = 0; g < to_size(npts_); ++g) sum += std::abs(qtilde_(g, c));
    out().format("(A,F20.12)", " qfinal sumq ", sum);
  }
}

}  // namespace torvex
