/*
 * Reads a Hessian from its unformatted file, rotates it between coordinate frames and writes it as
 * text. The reader checks sizes before it copies anything and ends the run on a bad record. The
 * rotation works on blocks of three rows and three columns, one block per atom, and needs a second
 * matrix as workspace. The two writers end the run through CheckedWriter when a write fails.
 */
#include "restart/hessian_block.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "numerics/blas.hpp"
#include "records/units.hpp"
#include "restart/checked_writer.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// The record layer's status for a record that holds less than the statement reads.
constexpr int short_record_status = 5004;
// The Hessian file of the second-derivative program.
constexpr int hessian_unit = 89;

}  // namespace

// Returns the order m from the first record. Elements of H outside the leading m x m part stay
// zero, and for m below 1 the second record is not read.
int RDHESS(MatrixView H) {
  zero(H);
  Unit& file = unit(hessian_unit);
  if (file.is_open()) file.rewind();
  std::vector<std::byte> payload;
  IoStatus status = file.try_read_record(payload);
  if (!status.ok()) RDERROR2(hessian_unit, "rdhess", status.code);
  if (payload.size() < sizeof(std::int32_t)) RDERROR2(hessian_unit, "rdhess", short_record_status);
  std::int32_t m = 0;
  std::memcpy(&m, payload.data(), sizeof m);
  if (m < 1) return m;
  if (static_cast<std::size_t>(m) > H.rows() || static_cast<std::size_t>(m) > H.columns()) {
    GIVEUP();
    out().list(" Hessian of dimension", m, " on unit 89 is larger than", static_cast<int>(H.rows()));
    SPLAT();
  }
  status = file.try_read_record(payload);
  if (!status.ok()) RDERROR2(hessian_unit, "rdhess", status.code);
  const auto order = static_cast<std::size_t>(m);
  // The order is widened to size_t before it is squared, so the byte count is not formed in int.
  if (payload.size() < order * order * sizeof(double)) RDERROR2(hessian_unit, "rdhess", short_record_status);
  // The payload is packed by columns of length m, while H may have more rows, hence one copy per
  // column. For m = 6 the third column starts at byte 96.
  for (std::size_t j = 0; j < order; ++j) {
    std::memcpy(H.column(j).data(), payload.data() + j * order * sizeof(double), order * sizeof(double));
    if (!std::ranges::all_of(H.column(j), [](double x) { return std::isfinite(x); }))
      fatal(" Hessian on unit 89 holds an element that is not a finite number");
  }
  return m;
}

// Replaces H by U H U^T, with U applied to every atom's triple. Mode 0 takes U = R and any other
// mode its transpose, which undoes a mode 0 call when R is orthogonal.
void HESSROT(int mode, const Rotation& R, MatrixView H, MatrixView T, int print_level) {
  const Rotation U = mode == 0 ? R : transposed(R);
  if (print_level > 4) {
    out().list("...hessrot:");
    for (std::size_t i = 0; i < 3; ++i) out().format("(3F12.7)", U[i], U[i + 3], U[i + 6]);
  }
  const int n = static_cast<int>(H.rows());
  const int ldh = leading(H), ldt = leading(T);
  for (int a = 0; 3 * a + 3 <= n; ++a) {
    const std::size_t row = 3 * static_cast<std::size_t>(a);
    SGEMM('n', 'n', 3, n, 3, 1.0, U.data(), 3, &H(row, 0), ldh, 0.0, &T(row, 0), ldt);
  }
  // This pass reads full columns of T, so the row pass must have finished for all atoms first.
  for (int a = 0; 3 * a + 3 <= n; ++a) {
    const std::size_t column = 3 * static_cast<std::size_t>(a);
    SGEMM('n', 't', n, 3, 3, 1.0, &T(0, column), ldt, U.data(), 3, 0.0, &H(0, column), ldh);
  }
}

// Writes the lower triangle in panels of five columns, each headed by its first column number. For
// m = 7 the first panel has rows 1 to 7 and the second, headed 6, has rows 6 and 7.
void OUTHESS(int unit_number, ConstMatrixView H, int m) {
  CheckedWriter file(unit_number, "outhess");
  for (int c = 1; c <= m; c += 5) {
    file.format("(I4,5(1P,E14.6))", c);
    for (int r = c; r <= m; ++r) {
      std::vector<double> row;
      for (int k = c; k <= std::min(r, c + 4); ++k) row.push_back(H(to_size(r - 1), to_size(k - 1)));
      file.format("(I4,5(1P,E14.6))", r, row);
    }
  }
}

void OUTHESC(const JobState& job, int unit_number, ConstMatrixView H, int m, int s) {
  CheckedWriter file(unit_number, "outhesc");
  constexpr std::string_view edit = "(5(1P,E14.6))";
  // An odd s rounds down: s = 9 writes four columns.
  for (int j = 1; j <= std::min(s / 2, static_cast<int>(H.columns())); ++j)
    file.format(edit, H.column(to_size(j - 1)).first(to_size(m)));
  const int natoms = job.sizes.natoms;
  auto by_atom = [&](const FixedTable<double, 200, 3>& table) {
    std::vector<double> values;
    for (int a = 1; a <= natoms; ++a)
      for (std::size_t c = 1; c <= 3; ++c) values.push_back(table(to_size(a), c));
    file.format(edit, values);
  };
  by_atom(job.gradient_saved.second);
  by_atom(job.zmatrix_state.hess_vectors_1);
  by_atom(job.zmatrix_state.hess_vectors_2);
  by_atom(job.zmatrix_state.hess_vectors_3);
}

}  // namespace torvex
