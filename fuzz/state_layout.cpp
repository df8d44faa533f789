/*
 * Turns the job state's field list into records of typed fields and changes single words of a
 * saved file by them. A visitor notes the size and offset of what the list hands it, while the
 * file image is parsed on its own into payload positions. Both lists share one index: a change
 * takes its type and offset from the layout and the payload's start from the file.
 */
#include "state_layout.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "state/job_state_fields.hpp"

namespace torvex::fuzz {
namespace {

constexpr std::size_t small_field = 64;
constexpr std::size_t used_rows = 24;     // of a one-column table, or of the first column
constexpr std::size_t used_columns = 8;   // of a table of several columns
constexpr std::size_t rows_a_column = 6;  // taken from each further column

/// Collects the records and their fields as the field list describes them.
class LayoutVisitor {
 public:
  void entry(std::string_view label) { label_ = label; }

  template <class... Items>
  void record(const Items&... items) {
    StateRecord r{label_, 0, {}};
    (add(r, items), ...);
    // A record with no listed field is kept too, since leaving it out would shift the index
    // against the file's records.
    records.push_back(std::move(r));
  }
  template <class T, std::size_t N>
  void nbf_record(int nbf, const FixedTable<T, N>&) {
    if (nbf > 0) column<T>(static_cast<std::size_t>(nbf));
  }
  // With three atoms this gives three records of R elements, block_columns C records of three, and
  // atom_matrix three records of three.
  template <class T, std::size_t R, std::size_t C>
  void per_atom(int natoms, const FixedTable<T, R, C>&) {
    for (int i = 1; i <= natoms; ++i) column<T>(R);
  }
  template <class T, std::size_t R, std::size_t C>
  void block_columns(int natoms, const FixedTable<T, R, C>&) {
    if (natoms <= 0) return;
    for (std::size_t k = 1; k <= C; ++k) column<T>(static_cast<std::size_t>(natoms));
  }
  template <class T, std::size_t R, std::size_t C>
  void atom_matrix(int natoms, const FixedTable<T, R, C>&) {
    for (int j = 1; j <= natoms; ++j) column<T>(static_cast<std::size_t>(natoms));
  }

  std::vector<StateRecord> records;

 private:
  template <class T>
  void column(std::size_t n) {
    StateRecord r{label_, n * sizeof(T), {}};
    r.fields.push_back({0, n, sizeof(T), n, std::is_same_v<T, double>});
    records.push_back(std::move(r));
  }
  template <class T>
  static void add(StateRecord& r, const T& item) {
    if constexpr (std::is_arithmetic_v<T>) {
      // The offset is the byte count before this item: an int followed by a double gets 0 and 4,
      // with no alignment padding between them.
      r.fields.push_back({r.bytes, 1, sizeof(T), 1, std::is_same_v<T, double>});
    } else if constexpr (requires { item.values; }) {
      using V = std::decay_t<decltype(item.values[0])>;
      if constexpr (std::is_arithmetic_v<V> && sizeof(V) >= 4)
        r.fields.push_back({r.bytes, T::size, sizeof(V), T::rows, std::is_same_v<V, double>});
    }
    r.bytes += sizeof(T);  // texts take their room and are not changed
  }
  std::string label_;
};

}  // namespace

std::vector<StateRecord> state_layout(const JobState& job) {
  LayoutVisitor v;
  visit_job_state_main(job, v);
  if (job.symmetry_control.isymm > 0) visit_job_state_symmetry(job, v);
  return v.records;
}

std::vector<FileRecord> file_records(const std::string& image) {
  std::vector<FileRecord> records;
  for (std::size_t at = 0; at + 4 <= image.size();) {
    std::uint32_t length = 0;
    std::memcpy(&length, image.data() + at, 4);
    records.push_back({at + 4, length});
    // Steps over both lengths and the payload: 12 bytes of payload at 4 put the next length at 20
    // and its payload at 24.
    at += 8 + length;
  }
  return records;
}

std::vector<std::size_t> chosen_elements(const StateField& field) {
  std::vector<std::size_t> chosen;
  const std::size_t n = field.count;
  if (n <= small_field) {
    for (std::size_t k = 0; k < n; ++k) chosen.push_back(k);
    return chosen;
  }
  // For 300 elements in columns of 100 the choice is 0 to 23, 100 to 105, 200 to 205, then 64, 256
  // and 299. The sweep numbers its states in this order.
  const std::size_t rows = field.rows;
  for (std::size_t k = 0; k < std::min(rows, used_rows); ++k) chosen.push_back(k);
  const std::size_t columns = n / rows;
  for (std::size_t c = 1; c < std::min(columns, used_columns); ++c)
    for (std::size_t k = 0; k < std::min(rows, rows_a_column); ++k) chosen.push_back(k + c * rows);
  for (std::size_t k = 64; k < n; k *= 4) chosen.push_back(k);  // the spread beyond
  chosen.push_back(n - 1);
  return chosen;
}

// These values and their order enter the sweep's fingerprint, so changing them makes it refuse
// older progress files.
std::vector<std::int32_t> integer_values() {
  return {-1,  0,   1,   7,    36,   37,    150,
          151, 200, 201, 5000, 5001, 10001, std::numeric_limits<std::int32_t>::max()};
}

std::vector<double> real_values() {
  return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(), -1.0, 0.0,
          1.0e300};
}

void apply_change(std::string& image, const std::vector<FileRecord>& records,
                  const std::vector<StateRecord>& layout, const WordChange& change) {
  const StateField& f = layout[change.record].fields[change.field];
  // Indices are not checked here. A payload at 24, field offset 4 and element 2 of width 8 give
  // byte 44, which need not be aligned, hence the memcpy.
  char* word = image.data() + records[change.record].offset + f.offset + change.element * f.width;
  if (f.real) {
    std::memcpy(word, &change.real, sizeof change.real);
  } else {
    std::memcpy(word, &change.integer, sizeof change.integer);
  }
}

std::string describe(const std::vector<StateRecord>& layout, const WordChange& change) {
  const StateRecord& r = layout[change.record];
  const StateField& f = r.fields[change.field];
  char value[32];
  if (f.real) {
    std::snprintf(value, sizeof value, "%g", change.real);
  } else {
    std::snprintf(value, sizeof value, "%d", change.integer);
  }
  // Numbers are printed from 1, as the sweep's --only option takes them; the record number tells
  // apart records that share an entry label.
  return "entry " + r.entry + " (record " + std::to_string(change.record + 1) + "), field " +
         std::to_string(change.field + 1) + ", element " + std::to_string(change.element + 1) + " = " + value;
}

}  // namespace torvex::fuzz
