#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/format_item.hpp"

namespace torvex {

// Numbered units, as the package's programs address their files.
//
// A unit that is used before it is opened connects to the file named by the environment variable
// FORT<n>, else to "fort.<n>" in the working directory. Formatted units hold text lines; an
// unformatted sequential record is its payload between two 4-byte little-endian lengths; a
// direct-access file is a sequence of bare records of one fixed length (counted in 4-byte units).
//
// A statement without an error branch that fails ends the process through the layer's own report
// (unit, file and cause, on the output and on standard error, status 1). The try_ forms are the
// statements with an error branch: they return the status and leave the reporting to the caller.
//
// Conventions where compilers differ:
// - Reals round to the nearest decimal, an exact tie to even. A negative value that rounds to
//   zero keeps its sign ("-0.000"), as does negative zero.
// - List-directed output: one leading blank, texts as they stand, integers as I12, reals as
//   1PE25.16E3 (17 significant digits: reading the line back gives the same double), logicals
//   as " T"/" F"; an item that would pass column 80 starts a new line.
// - Edit-format input treats blanks inside a numeric field as zeros (BZ) unless BN is given; a
//   record shorter than the field is not padded with zeros. The scale factor does not apply
//   to input.
// - A direct-access record beyond the end of the file was never written and is an error; a
//   record inside the file that was skipped over reads as zeros.
// - Formatted output is buffered (the console is written line by line); every way out flushes.

enum class FileForm { formatted, unformatted };
enum class FileAccess { sequential, direct };
enum class FileStatus { unknown, old, fresh, replace, scratch };
enum class FilePosition { as_is, rewind, append };

struct OpenOptions {
  std::string file;  // empty: the unit's default file
  FileForm form = FileForm::formatted;
  FileAccess access = FileAccess::sequential;
  FileStatus status = FileStatus::unknown;
  FilePosition position = FilePosition::as_is;
  int record_length = 0;  // direct access only, in 4-byte units
};

/// The outcome of a statement with an error branch: 0 success, -1 end of file, > 0 an error.
struct IoStatus {
  int code = 0;
  std::string cause;  // for messages; empty on success

  bool ok() const { return code == 0; }
  bool end_of_file() const { return code == -1; }
};

class Unit {
 public:
  virtual ~Unit() = default;

  virtual int number() const = 0;
  virtual const std::string& file() const = 0;
  virtual bool is_open() const = 0;

  // Formatted output with an edit format such as "(1X,A,I7)", and list-directed output.
  template <class... T>
  void format(std::string_view edit, const T&... items) {
    write_formatted(edit, detail::make_items(items...));
  }
  template <class... T>
  void list(const T&... items) {
    write_list(detail::make_items(items...));
  }
  // The same statements with an error branch: the status comes back, nothing is reported.
  template <class... T>
  IoStatus try_format(std::string_view edit, const T&... items) {
    return try_write_formatted(edit, detail::make_items(items...));
  }
  template <class... T>
  IoStatus try_list(const T&... items) {
    return try_write_list(detail::make_items(items...));
  }
  virtual void write_formatted(std::string_view edit, std::span<const FormatItem> items) = 0;
  virtual void write_list(std::span<const FormatItem> items) = 0;
  virtual IoStatus try_write_formatted(std::string_view edit, std::span<const FormatItem> items) = 0;
  virtual IoStatus try_write_list(std::span<const FormatItem> items) = 0;
  /// Writes `text` as one line, exactly as it stands (the (A) edit format).
  virtual void write_line(std::string_view text) = 0;

  // Formatted input: edit-format reads take one line per record, list-directed reads go on
  // across lines until every target has a value.
  template <class... T>
  void read(std::string_view edit, T&... targets) {
    read_formatted(edit, detail::make_targets(targets...));
  }
  template <class... T>
  IoStatus try_read(std::string_view edit, T&... targets) {
    return try_read_formatted(edit, detail::make_targets(targets...));
  }
  template <class... T>
  void read_list(T&... targets) {
    read_list_directed(detail::make_targets(targets...));
  }
  template <class... T>
  IoStatus try_read_list(T&... targets) {
    return try_read_list_directed(detail::make_targets(targets...));
  }
  virtual void read_formatted(std::string_view edit, std::span<const ReadTarget> targets) = 0;
  virtual IoStatus try_read_formatted(std::string_view edit, std::span<const ReadTarget> targets) = 0;
  virtual void read_list_directed(std::span<const ReadTarget> targets) = 0;
  virtual IoStatus try_read_list_directed(std::span<const ReadTarget> targets) = 0;
  /// Reads the next line whole; end of file gives an IoStatus of -1.
  virtual IoStatus try_read_line(std::string& line) = 0;

  // Unformatted sequential records. A read may take less than the record holds.
  virtual void write_record(std::span<const std::byte> payload) = 0;
  virtual IoStatus try_write_record(std::span<const std::byte> payload) = 0;
  virtual std::vector<std::byte> read_record() = 0;
  virtual IoStatus try_read_record(std::vector<std::byte>& payload) = 0;

  // Direct-access records, numbered from 1. A payload shorter than the record length is padded
  // with zero bytes; a read may take less than the record. Record 0 or a record never written is
  // an error.
  virtual void write_direct(std::int64_t record, std::span<const std::byte> payload) = 0;
  virtual IoStatus try_write_direct(std::int64_t record, std::span<const std::byte> payload) = 0;
  virtual void read_direct(std::int64_t record, std::span<std::byte> payload) = 0;
  virtual IoStatus try_read_direct(std::int64_t record, std::span<std::byte> payload) = 0;
  /// Consecutive whole records from `first` on, as many as `payload` holds, in one read.
  virtual void read_direct_records(std::int64_t first, std::span<std::byte> payload) = 0;
  virtual IoStatus try_read_direct_records(std::int64_t first, std::span<std::byte> payload) = 0;
  /// Record length of a direct-access unit, in 4-byte units.
  virtual int record_length() const = 0;

  virtual void rewind() = 0;
  /// Flushes buffered output; a failure (a full disk) ends the process through the layer's report.
  virtual void flush() = 0;
};

/// The unit with this number; it connects to its default file on first use.
Unit& unit(int number);

/// OPEN with an error branch.
IoStatus try_open_unit(int number, const OpenOptions& options);
/// OPEN without one: a failure ends the process through the layer's report.
void open_unit(int number, const OpenOptions& options);
/// CLOSE; keeps the file unless `delete_file`. Closing a unit that is not open does nothing.
IoStatus try_close_unit(int number, bool delete_file = false);
void close_unit(int number, bool delete_file = false);
/// Writes the buffered output of every open unit; a failure (a full disk) is reported and ends
/// the process.
void flush_all_units();
/// Flushes and closes every open unit, as a normal stop does; a failed flush is reported.
void close_all_units();
/// $FORT<n>, else "fort.<n>".
std::string default_file_name(int number);

/// The console: standard output, for the few lines written before the output file is open.
Unit& console();

/// The layer's own error end: names unit, file and cause on the output unit 6 (if open) and on
/// standard error, and ends the process with status 1.
[[noreturn]] void record_file_failure(int number, std::string_view file, std::string_view cause);

}  // namespace torvex
