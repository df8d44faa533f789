/*
 * Moves vectors and matrices between memory and unformatted records, one record for a vector and
 * one for each matrix column. The matrix routines call the vector routines column by column, so
 * reads must follow the order and shapes of the writes. Real transfers that fail end in DIE with a
 * fixed-width message. ROTRD stands apart: it reads one numbered record and splits it into blocks.
 */
#include "storage/vector_records.hpp"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "records/units.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

/// The message of a failed vector transfer: the verb phrase, the unit in 3 columns, the routine,
/// padded with blanks to 80 characters as the package's message buffer is.
std::string transfer_failure_text(std::string_view phrase, int unit_number, std::string_view routine) {
  // Right-aligns the number in three places: 81 becomes a blank and 81, and 1000 becomes three
  // asterisks.
  std::string number = std::to_string(unit_number);
  if (number.size() > 3) number = "***";
  std::string text(phrase);
  text += std::string(3 - number.size(), ' ') + number;
  text += " in subr ";
  text += routine;
  text.resize(80, ' ');
  return text;
}

template <class T>
std::span<const std::byte> bytes_of(std::span<const T> values) {
  return std::as_bytes(values);
}

template <class T>
bool take_record(const std::vector<std::byte>& payload, std::span<T> target) {
  // A longer record is accepted and its tail ignored; a shorter one fails and leaves the target
  // untouched.
  if (payload.size() < target.size_bytes()) return false;
  std::memcpy(target.data(), payload.data(), target.size_bytes());
  return true;
}

}  // namespace

void RDVEC(int unit_number, std::span<double> a) {
  // An empty vector consumes no record, matching WRVEC, which writes none, so the file position
  // stays in step.
  if (a.empty()) return;
  std::vector<std::byte> payload;
  IoStatus status = unit(unit_number).try_read_record(payload);
  if (!status.ok() || !take_record(payload, a))
    DIE(transfer_failure_text("Error reading from unit ", unit_number, "rdvec"));
}

void WRVEC(int unit_number, std::span<const double> a) {
  if (a.empty()) return;
  IoStatus status = unit(unit_number).try_write_record(bytes_of(a));
  if (!status.ok()) DIE(transfer_failure_text("Error writing to unit", unit_number, "wrvec"));
}

void RDVEC2(int unit_number, MatrixView a) {
  // Stepping by the leading dimension but passing only rows() elements leaves any gap between
  // columns untouched.
  for (std::size_t j = 0; j < a.columns(); ++j)
    RDVEC(unit_number, {a.data() + j * a.leading_dimension(), a.rows()});
}

void WRVEC2(int unit_number, ConstMatrixView a) {
  for (std::size_t j = 0; j < a.columns(); ++j)
    WRVEC(unit_number, {a.data() + j * a.leading_dimension(), a.rows()});
}

void RDIVEC(int unit_number, std::span<std::int32_t> a) {
  if (a.empty()) return;
  Unit& u = unit(unit_number);
  std::vector<std::byte> payload = u.read_record();
  if (!take_record(payload, a)) record_file_failure(unit_number, u.file(), "input record too short");
}

void WRIVEC(int unit_number, std::span<const std::int32_t> a) {
  if (a.empty()) return;
  unit(unit_number).write_record(bytes_of(a));
}

void RDIVEC2(int unit_number, BasicMatrixView<std::int32_t> a) {
  for (std::size_t j = 0; j < a.columns(); ++j)
    RDIVEC(unit_number, {a.data() + j * a.leading_dimension(), a.rows()});
}

void WRIVEC2(int unit_number, BasicMatrixView<const std::int32_t> a) {
  for (std::size_t j = 0; j < a.columns(); ++j)
    WRIVEC(unit_number, {a.data() + j * a.leading_dimension(), a.rows()});
}

PairRotation ROTRD(int natoms, int i, int j) {
  constexpr int rotation_unit = 61;
  constexpr std::size_t leading = 3;
  PairRotation rotation;
  std::array<double, leading + 9 + 36 + 100 + 225> record{};
  // Atom pairs are numbered with j running fastest: for natoms 5, i 3 and j 2 the record is 2 + 2
  // * 5 = 12. The value of natoms must match the one used when the records were written.
  std::int64_t number = std::int64_t{j} + std::int64_t{i - 1} * natoms;
  IoStatus status = unit(rotation_unit).try_read_direct(number, std::as_writable_bytes(std::span(record)));
  if (!status.ok()) RDERROR(rotation_unit, "rotrd");
  // The record holds 373 reals; the first three are skipped and not returned.
  const double* next = record.data() + leading;
  // Each call copies one block and moves next past it, so the order p, d, f, g below is the
  // record's layout and must not change.
  auto take = [&next](auto& block) {
    std::memcpy(block.data(), next, sizeof(double) * block.size());
    next += block.size();
  };
  take(rotation.p);
  take(rotation.d);
  take(rotation.f);
  take(rotation.g);
  return rotation;
}

}  // namespace torvex
