// An allocator that zeroes memory before freeing it, for buffers that may hold secrets.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace base {

template <typename T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() = default;
  template <typename U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}

  T* allocate(size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, size_t n) noexcept {
    // A volatile walk so that the stores are not removed as dead before the free.
    volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(p);
    for (size_t i = 0; i < n * sizeof(T); ++i)
      bytes[i] = 0;
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using ZeroingVector = std::vector<T, ZeroingAllocator<T>>;

}  // namespace base
