#include "storage/vector_records.hpp"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "records/units.hpp"
#include "runtime/fatal.hpp"

namespace torvex {
namespace {

/// The DIE text of the real forms: the words, the unit in three columns, the routine, in 80
/// characters.
std::string vector_failure_text(const char* words, int unit_number, const char* routine) {
  std::string number = std::to_string(unit_number);
  if (number.size() > 3) number = "***";
  std::string text = std::string(words) + std::string(3 - number.size(), ' ') + number + routine;
  text.resize(80, ' ');
  return text;
}

/// Reads one record into `values`; false when the read fails or the record is too short.
template <class T>
bool read_values(int unit_number, std::span<T> values, IoStatus& status) {
  std::vector<std::byte> payload;
  status = unit(unit_number).try_read_record(payload);
  if (!status.ok()) return false;
  if (payload.size() < values.size_bytes()) {
    status = {1, "record shorter than the values asked for"};
    return false;
  }
  std::memcpy(values.data(), payload.data(), values.size_bytes());
  return true;
}

}  // namespace

void RDVEC(int unit_number, std::span<double> values) {
  if (values.empty()) return;
  IoStatus status;
  if (!read_values(unit_number, values, status))
    DIE(vector_failure_text("Error reading from unit ", unit_number, " in subr rdvec"));
}

void WRVEC(int unit_number, std::span<const double> values) {
  if (values.empty()) return;
  if (!unit(unit_number).try_write_record(std::as_bytes(values)).ok())
    DIE(vector_failure_text("Error writing to unit", unit_number, " in subr wrvec"));
}

void RDIVEC(int unit_number, std::span<std::int32_t> values) {
  if (values.empty()) return;
  IoStatus status;
  if (!read_values(unit_number, values, status))
    record_file_failure(unit_number, unit(unit_number).file(), status.cause);
}

void WRIVEC(int unit_number, std::span<const std::int32_t> values) {
  if (values.empty()) return;
  unit(unit_number).write_record(std::as_bytes(values));
}

void RDVEC2(int unit_number, MatrixView matrix) {
  if (matrix.rows() == 0) return;
  for (std::size_t j = 0; j < matrix.columns(); ++j) RDVEC(unit_number, matrix.column(j));
}

void WRVEC2(int unit_number, ConstMatrixView matrix) {
  if (matrix.rows() == 0) return;
  for (std::size_t j = 0; j < matrix.columns(); ++j) WRVEC(unit_number, matrix.column(j));
}

void RDIVEC2(int unit_number, IntMatrixView matrix) {
  if (matrix.rows() == 0) return;
  for (std::size_t j = 0; j < matrix.columns(); ++j) RDIVEC(unit_number, matrix.column(j));
}

void WRIVEC2(int unit_number, ConstIntMatrixView matrix) {
  if (matrix.rows() == 0) return;
  for (std::size_t j = 0; j < matrix.columns(); ++j) WRIVEC(unit_number, matrix.column(j));
}

}  // namespace torvex
