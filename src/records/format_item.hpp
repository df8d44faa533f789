#pragma once

#include <cstdint>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace torvex {

/// One value of an output list: an integer, a real or a text. Texts are views: the list lives only
/// for the statement that prints it.
class FormatItem {
 public:
  using Value = std::variant<std::int64_t, double, std::string_view, bool>;

  FormatItem(int value) : value_(std::int64_t{value}) {}
  FormatItem(long value) : value_(std::int64_t{value}) {}
  FormatItem(long long value) : value_(std::int64_t{value}) {}
  FormatItem(unsigned value) : value_(std::int64_t{value}) {}
  FormatItem(unsigned long value) : value_(static_cast<std::int64_t>(value)) {}
  FormatItem(double value) : value_(value) {}
  FormatItem(float value) : value_(double{value}) {}
  FormatItem(bool value) : value_(value) {}
  FormatItem(std::string_view value) : value_(value) {}
  FormatItem(const char* value) : value_(std::string_view(value)) {}
  FormatItem(const std::string& value) : value_(std::string_view(value)) {}

  const Value& value() const { return value_; }

 private:
  Value value_;
};

namespace detail {

template <class T>
concept ItemRange = std::ranges::input_range<T> && !std::is_convertible_v<T, std::string_view>;

/// Flattens scalars and ranges of scalars (a span of reals prints as its elements, as an array in
/// an output list does) into one list of items.
template <class T>
void append_items(std::vector<FormatItem>& items, const T& value) {
  if constexpr (ItemRange<T>) {
    for (const auto& element : value) append_items(items, element);
  } else {
    items.emplace_back(value);
  }
}

template <class... T>
std::vector<FormatItem> make_items(const T&... values) {
  std::vector<FormatItem> items;
  items.reserve(sizeof...(T));
  (append_items(items, values), ...);
  return items;
}

}  // namespace detail

/// One target of an input list: a reference to an integer, a real or a text.
class ReadTarget {
 public:
  using Value = std::variant<std::int32_t*, std::int64_t*, double*, std::string*>;

  ReadTarget(std::int32_t& target) : target_(&target) {}
  ReadTarget(std::int64_t& target) : target_(&target) {}
  ReadTarget(double& target) : target_(&target) {}
  ReadTarget(std::string& target) : target_(&target) {}

  const Value& target() const { return target_; }

 private:
  Value target_;
};

namespace detail {

template <class T>
void append_targets(std::vector<ReadTarget>& targets, T& value) {
  if constexpr (std::ranges::range<T> && !std::is_same_v<T, std::string>) {
    for (auto& element : value) append_targets(targets, element);
  } else {
    targets.emplace_back(value);
  }
}

template <class... T>
std::vector<ReadTarget> make_targets(T&... values) {
  std::vector<ReadTarget> targets;
  (append_targets(targets, values), ...);
  return targets;
}

}  // namespace detail

}  // namespace torvex
