// Global allocation functions that count each allocation per thread and forward to malloc.
#include "base/testing/allocation_count.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

thread_local size_t t_allocations = 0;
thread_local base::testing::FreeWatch t_free_watch = nullptr;

void release(void* p) {
  if (p && t_free_watch) t_free_watch(p, malloc_usable_size(p));
  std::free(p);
}

void* allocate(size_t n) {
  ++t_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace base::testing {

size_t allocation_count() {
  return t_allocations;
}

void set_free_watch(FreeWatch watch) {
  t_free_watch = watch;
}

}  // namespace base::testing

void* operator new(size_t n) {
  return allocate(n);
}
void* operator new[](size_t n) {
  return allocate(n);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, size_t) noexcept {
  release(p);
}
void operator delete[](void* p, size_t) noexcept {
  release(p);
}
// The non-throwing forms too, so every allocation that reaches free() came from malloc().
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  ++t_allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  ++t_allocations;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
