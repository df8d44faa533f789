/*
 * Looks up coordinates in the definition table, counts the marks on Cartesian Z-matrix lines, and
 * moves the input Hessian between memory and unit 36. The four lookups hand a match test to one
 * linear search, so they share its rule for duplicates and misses. SAVHESSIN and RDHESSIN must
 * agree on the record layout: a dimension record, then the matrix only when the dimension is
 * positive.
 */
#include "restart/zmatrix_input.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// The record layer's status for a record that holds less than the statement reads.
constexpr int short_record_status = 5004;

int type_of(const ZmatrixState& z, int e) {
  return z.coord_type(to_size(e));
}

int atom_of(const ZmatrixState& z, int e, int k) {
  return z.coord_atoms(to_size(e), to_size(k));
}

// Entries count from 1, which leaves 0 free to mean no match; with duplicates the lowest entry
// wins.
template <class Match>
int first_entry(const ZmatrixState& z, Match match) {
  for (int e = 1; e <= z.ncoord; ++e)
    if (match(e)) return e;
  return 0;
}

}  // namespace

// `direction` must be 1 to 3: direction 2 looks for type 8, while 0 would look for type 6, which
// is an angle.
int IDIDCART(const ZmatrixState& z, int atom, int direction) {
  return first_entry(z, [&](int e) { return type_of(z, e) == direction + 6 && atom_of(z, e, 1) == atom; });
}

int IDIDBON(const ZmatrixState& z, int a, int b) {
  return first_entry(z, [&](int e) {
    const int p = atom_of(z, e, 1);
    const int q = atom_of(z, e, 2);
    return type_of(z, e) == 1 && ((p == a && q == b) || (p == b && q == a));
  });
}

int IDIDANG(const ZmatrixState& z, int a, int b, int c) {
  return first_entry(z, [&](int e) {
    const int t = type_of(z, e);
    const int p = atom_of(z, e, 1);
    const int q = atom_of(z, e, 2);
    const int r = atom_of(z, e, 3);
    return (t == 2 || t == 6) && q == b && ((p == a && r == c) || (p == c && r == a));
  });
}

// For (1, 2, 3, 4) the entries (1, 2, 3, 4), (4, 3, 2, 1) and (4, 2, 3, 1) match; (1, 3, 2, 4)
// does not, as swapping only the middle atoms is not accepted.
int IDIDTOR(const ZmatrixState& z, int a, int b, int c, int d) {
  return first_entry(z, [&](int e) {
    if (type_of(z, e) != 3) return false;
    const int p = atom_of(z, e, 1);
    const int q = atom_of(z, e, 2);
    const int r = atom_of(z, e, 3);
    const int s = atom_of(z, e, 4);
    return (p == a && q == b && r == c && s == d) || (p == d && q == c && r == b && s == a) ||
           (p == d && q == b && r == c && s == a);
  });
}

CartesianCounts CARTIN(const JobState& job) {
  const ZmatrixState& z = job.zmatrix_state;
  CartesianCounts counts;
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    const std::size_t atom = to_size(i);
    if (z.iztyp(atom) < 2) {
      counts.all_cartesian = 0;
      continue;
    }
    for (std::size_t k = 1; k <= 3; ++k) {
      if (z.line_mark_hash(atom, k) != 0) {
        ++counts.hashed;
        if (job.atom_table.table(atom, 4) == 0) ++counts.hashed_ghosts;
      }
      if (z.line_mark_star(atom, k) != 0) ++counts.starred;
      // The sign of a reference only marks negation, so -4 is looked up as variable 4; a variable
      // used by two coordinates counts twice.
      const int reference = z.zmat_varref(atom, k);
      if (reference != 0) {
        const int variable = reference < 0 ? -reference : reference;
        if (z.zvar_class(to_size(variable)) > 1) ++counts.variables;
      }
    }
  }
  return counts;
}

int RDHESSIN(MatrixView h) {
  zero(h);
  Unit& file = unit(input_hessian_unit);
  if (file.is_open()) file.rewind();

  std::vector<std::byte> payload;
  IoStatus status = file.try_read_record(payload);
  if (!status.ok()) RDERROR2(input_hessian_unit, "rdhessin", status.code);
  if (payload.size() < sizeof(std::int32_t)) RDERROR2(input_hessian_unit, "rdhessin", short_record_status);
  std::int32_t m = 0;
  std::memcpy(&m, payload.data(), sizeof m);
  // A dimension of 0 or less comes without a second record, so reading stops here and `h` stays
  // zero.
  if (m < 1) return m;
  const auto n = static_cast<std::int64_t>(h.rows());
  if (m > n || m > static_cast<std::int64_t>(h.columns())) {
    GIVEUP();
    out().list(" input Hessian of dimension", m, " on unit 36 is larger than", n);
    SPLAT();
  }

  status = file.try_read_record(payload);
  if (!status.ok()) RDERROR2(input_hessian_unit, "rdhessin", status.code);
  // Widened before multiplying: m = 50000 gives 2.5e9 elements, beyond a 32-bit int.
  const std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
  if (payload.size() < count * sizeof(double)) RDERROR2(input_hessian_unit, "rdhessin", short_record_status);
  std::vector<double> values(count);
  std::memcpy(values.data(), payload.data(), count * sizeof(double));
  if (!std::ranges::all_of(values, [](double x) { return std::isfinite(x); }))
    fatal(" input Hessian on unit 36 holds an element that is not a finite number");
  // `values` is packed with stride m, whatever the size of `h`: for m = 3, element (1, 2) comes
  // from index 1 + 2*3 = 7.
  for (std::size_t j = 0; j < static_cast<std::size_t>(m); ++j)
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i)
      h(i, j) = values[i + j * static_cast<std::size_t>(m)];
  return m;
}

void SAVHESSIN(ConstMatrixView h, int m) {
  Unit& file = unit(input_hessian_unit);
  if (file.is_open()) file.rewind();
  RecordWriter head;
  head.put(static_cast<std::int32_t>(m));
  IoStatus status = file.try_write_record(head.bytes());
  if (!status.ok()) WRERROR2(input_hessian_unit, "savhessin", status.code);
  if (m < 1) return;
  RecordWriter body;
  // Column by column because `h` may have more than m rows; each span takes only the first m.
  for (std::size_t j = 0; j < static_cast<std::size_t>(m); ++j)
    body.put(std::span<const double>(h.column(j).data(), static_cast<std::size_t>(m)));
  status = file.try_write_record(body.bytes());
  if (!status.ok()) WRERROR2(input_hessian_unit, "savhessin", status.code);
}

}  // namespace torvex
