#pragma once

#include <cstddef>
#include <cstdint>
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

/// A synthetic word index that names one live array in the manager's table and prints.
using WorkHandle = std::int64_t;

// The manager behind every named work array: a table of at most 1000 live arrays with its
// statistics, traces, fill, sentries and reports.
void MEMINIT(const MemorySettings& settings);
WorkHandle FMALLOC(std::string_view name, AllocType type, std::int64_t count, void** data);
void FFREE(WorkHandle& handle);
WorkHandle FMALLOX(std::string_view name, AllocType type, std::int64_t& count, void** data);
void MEMINFO(int flag);
void SENTRIES();
/// Number of arrays live now (for leak checks).
int live_work_arrays();

template <class T>
constexpr AllocType alloc_type_of() {
  if constexpr (std::is_same_v<T, double>) return AllocType::real;
  else if constexpr (std::is_same_v<T, std::int32_t>) return AllocType::integer;
  else {
    static_assert(std::is_same_v<T, char>, "work arrays hold double, std::int32_t or char");
    return AllocType::character;
  }
}

/// A named array of the memory manager: FMALLOC on construction, FFREE when it goes out of scope.
/// Move-only; the storage is aligned for vector loads.
template <class T>
class WorkArray {
 public:
  WorkArray() = default;
  WorkArray(std::string_view name, std::int64_t count) : size_(static_cast<std::size_t>(count)) {
    void* data = nullptr;
    handle_ = FMALLOC(name, alloc_type_of<T>(), count, &data);
    data_ = static_cast<T*>(data);
  }
  WorkArray(WorkArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        handle_(std::exchange(other.handle_, 0)) {}
  WorkArray& operator=(WorkArray&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  ~WorkArray() { release(); }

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
  void release() {
    if (data_ != nullptr) FFREE(handle_);
    data_ = nullptr;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  WorkHandle handle_ = 0;
};

}  // namespace torvex
