#pragma once

// The job state file as records of typed fields, from the field list itself, so that a mutation can
// set a word of a known table to a value of its kind: the used start of each table (its first rows
// and columns, where the atoms, blocks and labels of a small job lie), a spread beyond it, and the
// boundary values of integers and reals.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/job_state.hpp"

namespace torvex::fuzz {

/// One field of a record: `count` elements of `width` bytes from byte `offset` of the payload,
/// `rows` to a column (1 for a single number). Texts are not listed.
struct StateField {
  std::size_t offset = 0;
  std::size_t count = 0;
  std::size_t width = 4;
  std::size_t rows = 1;
  bool real = false;
};

struct StateRecord {
  std::string entry;
  std::size_t bytes = 0;
  std::vector<StateField> fields;
};

/// The records that a save of `job` writes, in order.
std::vector<StateRecord> state_layout(const JobState& job);

/// A record of the file: where its payload starts and how long it is.
struct FileRecord {
  std::size_t offset = 0;
  std::size_t bytes = 0;
};

/// The records of a sequential file image (4-byte little-endian lengths around each payload).
std::vector<FileRecord> file_records(const std::string& image);

/// The elements of a field a sweep changes: all of a small field; of a large one the used start
/// (the first rows of the first columns) and a spread of single elements beyond it.
std::vector<std::size_t> chosen_elements(const StateField& field);

/// The values a word is set to.
std::vector<std::int32_t> integer_values();
std::vector<double> real_values();

/// One change of one word.
struct WordChange {
  std::size_t record = 0;  // index into the layout and the file's records
  std::size_t field = 0;
  std::size_t element = 0;
  std::int32_t integer = 0;
  double real = 0;
};

/// Applies the change to a file image whose records match the layout.
void apply_change(std::string& image, const std::vector<FileRecord>& records,
                  const std::vector<StateRecord>& layout, const WordChange& change);

/// "entry 13, field 1, element 5 = 7" for the reports.
std::string describe(const std::vector<StateRecord>& layout, const WordChange& change);

}  // namespace torvex::fuzz
