#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

/// Builds the payload of one unformatted record: items one after another, no padding, in the
/// machine's little-endian form; texts blank-padded to their declared width, no terminator.
class RecordWriter {
 public:
  void put(std::int32_t value);
  void put(double value);
  void put(std::span<const std::int32_t> values);
  void put(std::span<const double> values);
  void put_text(std::string_view text, std::size_t width);

  std::span<const std::byte> bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::byte> bytes_;
};

/// Takes the items of one record back out in the order they were written. Reading past the end of
/// the payload is reported through `exhausted()` and yields zeros.
class RecordReader {
 public:
  explicit RecordReader(std::span<const std::byte> payload) : payload_(payload) {}

  void get(std::int32_t& value);
  void get(double& value);
  void get(std::span<std::int32_t> values);
  void get(std::span<double> values);
  void get_text(std::string& text, std::size_t width);

  std::size_t remaining() const { return payload_.size() - position_; }
  bool exhausted() const { return overrun_; }

 private:
  std::span<const std::byte> payload_;
  std::size_t position_ = 0;
  bool overrun_ = false;
};

}  // namespace torvex
