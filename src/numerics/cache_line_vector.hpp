#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace torvex {

/// An allocator whose every allocation starts on a 64-byte cache line. The grid kernels read
/// columns of 128 points four at a time: from a column that starts on a line, no such load
/// straddles two lines (one that starts 16 bytes in splits every other load, and took the
/// products over the points 1.4 times as long).
template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t alignment{64};

  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
  void deallocate(T* p, std::size_t n) { ::operator delete(p, n * sizeof(T), alignment); }

  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const {
    return true;
  }
};

/// A vector on its own cache lines (see CacheLineAllocator).
template <class T>
using CacheLineVector = std::vector<T, CacheLineAllocator<T>>;

}  // namespace torvex
