// Global allocation functions that count each allocation per thread and forward to malloc.
#include "base/testing/allocation_count.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/thread.h"

namespace {

thread_local size_t t_allocations = 0;
thread_local base::testing::FreeWatch t_free_watch = nullptr;
std::atomic<const std::string*> g_watched_thread{nullptr};  // kept for the process's life
std::atomic<size_t> g_watched_allocations{0};

void count() {
  ++t_allocations;
  const std::string* watched = g_watched_thread.load(std::memory_order_acquire);
  if (watched != nullptr && base::current_thread_name() == *watched) {
    g_watched_allocations.fetch_add(1, std::memory_order_relaxed);
  }
}

void release(void* p) {
  if (p && t_free_watch) t_free_watch(p, malloc_usable_size(p));
  std::free(p);
}

void* allocate(size_t n) {
  count();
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

namespace {

thread_local const char* t_needle = nullptr;
thread_local int t_needle_blocks = 0;

void count_needle(const void* block, size_t usable) {
  if (memmem(block, usable, t_needle, std::strlen(t_needle))) ++t_needle_blocks;
}

}  // namespace

void watch_freed_needle(const char* needle) {
  t_needle = needle;
  t_needle_blocks = 0;
  set_free_watch(count_needle);
}

int freed_with_needle() {
  set_free_watch(nullptr);
  return t_needle_blocks;
}

void watch_thread_allocations(const std::string& thread_name) {
  // Names are read by allocations on every thread at any time, so none is ever freed; each
  // is kept once, where the leak checker still sees it.
  static std::mutex mutex;
  static auto* names = new std::vector<std::unique_ptr<const std::string>>();
  std::lock_guard lock(mutex);
  const std::string* kept = nullptr;
  for (const auto& name : *names) {
    if (*name == thread_name) kept = name.get();
  }
  if (kept == nullptr) kept = names->emplace_back(new std::string(thread_name)).get();
  g_watched_thread.store(kept, std::memory_order_release);
  g_watched_allocations.store(0);
}

size_t watched_thread_allocations() {
  return g_watched_allocations.load();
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
  count();
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  count();
  return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
