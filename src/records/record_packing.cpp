/*
 * Copies numbers and texts byte for byte into and out of the payload of one record. Writing grows
 * the byte vector by the size of each item. Reading moves one shared position forward, so items
 * must be taken out in the order and with the types they were put in. A read past the end fills
 * what is missing with a neutral value and sets a flag; it does not fail.
 */
#include "records/record_packing.hpp"

#include <cstring>

namespace torvex {

namespace {

template <class T>
void append_raw(std::vector<std::byte>& bytes, const T* values, std::size_t count) {
  const std::size_t start = bytes.size();
  bytes.resize(start + count * sizeof(T));
  if (count > 0) std::memcpy(bytes.data() + start, values, count * sizeof(T));
}

}  // namespace

void RecordWriter::put(std::int32_t value) {
  append_raw(bytes_, &value, 1);
}
void RecordWriter::put(double value) {
  append_raw(bytes_, &value, 1);
}
void RecordWriter::put(std::span<const std::int32_t> values) {
  append_raw(bytes_, values.data(), values.size());
}
void RecordWriter::put(std::span<const double> values) {
  append_raw(bytes_, values.data(), values.size());
}

void RecordWriter::put_text(std::string_view text, std::size_t width) {
  const std::size_t start = bytes_.size();
  bytes_.resize(start + width, std::byte{' '});
  std::memcpy(bytes_.data() + start, text.data(), std::min(text.size(), width));
}

namespace {

/// Copies `size` bytes of whole items of `item` bytes out of the payload; the items that it no
/// longer holds read as zeros.
void take(std::span<const std::byte> payload, std::size_t& position, bool& overrun, void* target,
          std::size_t size, std::size_t item) {
  // Rounded down to whole items, so a number cut off by the end reads as zero and not as part of
  // its bytes: with 10 bytes left and 4-byte items, 8 are available and the position stops before
  // the last 2.
  const std::size_t available = (payload.size() - position) / item * item;
  const std::size_t copied = std::min(available, size);
  if (copied > 0) std::memcpy(target, payload.data() + position, copied);
  if (copied < size) {
    std::memset(static_cast<char*>(target) + copied, 0, size - copied);
    overrun = true;
  }
  position += copied;
}

}  // namespace

void RecordReader::get(std::int32_t& value) {
  take(payload_, position_, overrun_, &value, sizeof value, sizeof value);
}
void RecordReader::get(double& value) {
  take(payload_, position_, overrun_, &value, sizeof value, sizeof value);
}
void RecordReader::get(std::span<std::int32_t> values) {
  take(payload_, position_, overrun_, values.data(), values.size_bytes(), sizeof values[0]);
}
void RecordReader::get(std::span<double> values) {
  take(payload_, position_, overrun_, values.data(), values.size_bytes(), sizeof values[0]);
}

void RecordReader::get_text(std::string& text, std::size_t width) {
  text.assign(width, ' ');
  // Texts are counted in single bytes, so whatever remains is kept: width 8 with 3 bytes left
  // gives those 3 and 5 blanks.
  const std::size_t available = payload_.size() - position_;
  const std::size_t copied = std::min(available, width);
  if (copied > 0) std::memcpy(text.data(), payload_.data() + position_, copied);
  if (copied < width) overrun_ = true;  // the missing part reads as blanks
  position_ += copied;
}

}  // namespace torvex
