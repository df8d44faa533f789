/*
 * Clears, adds, symmetrises and stores Hessian matrices. The functions keep no state between calls
 * except the output unit, which stays open and is rewound for the next save. Apart from the
 * clearing, they work on a leading part whose size the caller gives.
 */
#include "programs/hessian/hessian_matrix.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "storage/work_files.hpp"

namespace torvex {

void GRAD2ND0(Hessian& h) {
  std::fill(h.values.begin(), h.values.end(), 0.0);
}

void ADDGRAD2ND(Hessian& total, const Hessian& term, int natoms) {
  const int n = 3 * natoms;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) total(i, j) += term(i, j);
}

void SYMHESS2ND(Hessian& h, int natoms) {
  for (int a = 0; a < natoms; ++a)
    for (int b = 0; b < natoms; ++b) {
      const int r = 3 * a, c = 3 * b;
      // For a = 0, b = 1 the xy element h(0, 4) goes to h(4, 0). The lower elements of block (a,
      // b) itself are written when the loop reaches (b, a), so both orders must be visited.
      h(c + 1, r) = h(r, c + 1);
      h(c + 2, r) = h(r, c + 2);
      h(c + 2, r + 1) = h(r + 1, c + 2);
    }
}

void SYMHESSF(int ld, int n, MatrixView h) {
  (void)ld;  // the view carries it
  // Visits each pair below the diagonal once: 1.0 and 1.2 both become 1.1.
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      const double mean = 0.5 * (h(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) +
                                 h(static_cast<std::size_t>(j), static_cast<std::size_t>(i)));
      h(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) = mean;
      h(static_cast<std::size_t>(j), static_cast<std::size_t>(i)) = mean;
    }
}

void SAVHESS(ConstMatrixView h, int ld, int n) {
  (void)ld;
  // Packing drops the gap between n and the leading dimension, so the record holds n * n
  // consecutive values; a negative n gives an empty buffer.
  std::vector<double> packed(static_cast<std::size_t>(std::max(n, 0)) *
                             static_cast<std::size_t>(std::max(n, 0)));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      packed[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(n)] =
          h(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
  check_finite_result(packed, hessian_unit, "savhess");  // before the file is touched
  Unit& file = unit(hessian_unit);
  if (file.is_open()) file.rewind();
  if (!file.is_open()) {
    OpenOptions options;
    options.form = FileForm::unformatted;
    options.status = FileStatus::replace;
    const IoStatus opened = try_open_unit(hessian_unit, options);
    if (!opened.ok()) WRERROR2(hessian_unit, "savhess", opened.code);
  }
  const std::int32_t order = n;
  std::byte head[sizeof order];
  std::memcpy(head, &order, sizeof order);
  IoStatus status = unit(hessian_unit).try_write_record(head);
  if (!status.ok()) WRERROR2(hessian_unit, "savhess", status.code);
  // For n < 1 the file ends after the order record.
  if (n < 1) return;
  status = unit(hessian_unit).try_write_record(std::as_bytes(std::span<const double>(packed)));
  if (!status.ok()) WRERROR2(hessian_unit, "savhess", status.code);
}

}  // namespace torvex
