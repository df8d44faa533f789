#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace torvex {

/// Element type codes of the memory manager.
enum class AllocType : int { character = 0, integer = 1, real = 2 };

/// What the memory manager needs of the job (read once per program by MEMINIT).
struct MemorySettings {
  int memory_print_level = 0;  // print_levels(5)
  int log_progress = 0;        // print_levels(2)
  int fill_flag = 0;           // int_options(70): 1 fills new arrays
  int sentry_flag = 0;         // int_options(71): sentry words around arrays
};

/// A synthetic word index that names one live array in the manager's table and prints. Arrays
/// are laid out, for these indices only, in one address space of 8-byte words: each takes its
/// bytes plus 32 bytes of overhead, first fit, and its index is the word after its block start
/// (one more with sentries). The storage itself is a separate heap block aligned to 64 bytes.
using WorkHandle = std::int64_t;

/// What a handle variable holds after FFREE.
inline constexpr WorkHandle freed_work_handle = -16777216;

// The manager behind every named work array: a table of at most 1000 live arrays with its
// statistics, traces, fill, sentries and reports. Counts are elements, sizes 64-bit bytes; a
// negative count, a full table or an exhausted heap ends the process through the fatal path.

/// Empties the table (releasing whatever is left in it) and takes the job's settings.
void MEMINIT(const MemorySettings& settings);
/// A new array of `count` elements named `name` (8 characters, blank-padded); its storage in `data`.
WorkHandle FMALLOC(std::string_view name, AllocType type, std::int64_t count, void** data);
/// Releases the array of `handle` and sets `handle` to freed_work_handle; an unknown handle is fatal.
void FFREE(WorkHandle& handle);
/// FMALLOC for callers that repeat a few request sizes: `count` becomes the granted count.
WorkHandle FMALLOX(std::string_view name, AllocType type, std::int64_t& count, void** data);
/// The statistics; with `flag` > 0 also the live arrays by ascending handle.
void MEMINFO(int flag);
/// Checks the sentry words of every live array and prints the damaged ones.
void SENTRIES();
/// Number of arrays live now (for leak checks).
int live_work_arrays();
/// Releases an array without traces, checks or reports, for arrays left behind by a fatal error
/// while the stack unwinds; an unknown handle is ignored.
void release_work_array_quietly(WorkHandle& handle);

/// The bytes of one element of each type, as the heap layer measured them at MEMINIT: 1, 4, 8.
struct ElementSizes {
  int character = 1;
  int integer = 4;
  int real = 8;
};
ElementSizes get_element_sizes();

/// Sets every element to `value`.
void FZREAL(std::span<double> values, double value);
void FZINT(std::span<std::int32_t> values, std::int32_t value);

template <class T>
constexpr AllocType alloc_type_of() {
  if constexpr (std::is_same_v<T, double>)
    return AllocType::real;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return AllocType::integer;
  else {
    static_assert(std::is_same_v<T, char>, "work arrays hold double, std::int32_t or char");
    return AllocType::character;
  }
}

/// The element count rows x columns of a work array, formed in 64 bits.
constexpr std::int64_t array_size(int rows, int columns) {
  return std::int64_t{rows} * columns;
}

/// A named array of the memory manager: FMALLOC on construction, FFREE when it goes out of scope.
/// Move-only; the storage is aligned to 64 bytes for vector loads. The release can end the process
/// (a damaged sentry word), so the destructor may throw ProcessExit.
template <class T>
class WorkArray {
 public:
  WorkArray() = default;
  WorkArray(std::string_view name, std::int64_t count) {
    void* data = nullptr;
    handle_ = FMALLOC(name, alloc_type_of<T>(), count, &data);
    data_ = static_cast<T*>(data);
    size_ = static_cast<std::size_t>(count);
  }
  /// The same for a count formed in std::size_t, as the matrix views give sizes.
  template <std::unsigned_integral Count>
  WorkArray(std::string_view name, Count count) : WorkArray(name, static_cast<std::int64_t>(count)) {}
  WorkArray(WorkArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        handle_(std::exchange(other.handle_, 0)) {}
  // Releasing the array it replaces may end the process (ProcessExit) on a damaged sentry word.
  WorkArray& operator=(WorkArray&& other) {  // NOLINT(performance-noexcept-move-constructor)
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  ~WorkArray() noexcept(false) { release(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::span<T> span() { return {data_, size_}; }
  std::span<const T> span() const { return {data_, size_}; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  WorkHandle handle() const { return handle_; }

 private:
  // An array given up while a fatal error unwinds the stack is released silently: nothing may
  // be printed after the exit report.
  void release() {
    if (data_ != nullptr) {
      if (std::uncaught_exceptions() > 0)
        release_work_array_quietly(handle_);
      else
        FFREE(handle_);
    }
    data_ = nullptr;
    size_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  WorkHandle handle_ = 0;
};

}  // namespace torvex
