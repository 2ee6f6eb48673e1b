// The number of heap allocations made so far on the calling thread (the test and benchmark
// binaries replace the global allocation functions to count them).
#pragma once

#include <cstddef>
#include <string>

namespace base::testing {

size_t allocation_count();

// Called on the calling thread with every block about to be freed and its usable size, while
// its bytes are still intact; null to stop watching.
using FreeWatch = void (*)(const void* block, size_t usable);
void set_free_watch(FreeWatch watch);

// Counts the blocks freed on the calling thread from now on that still hold the needle (kept by
// pointer, so it must outlive the watch), until `freed_with_needle` reads the count and stops.
void watch_freed_needle(const char* needle);
int freed_with_needle();

// From now on counts the allocations of every thread carrying this name (base/thread.h), for
// code that runs on threads the test does not own; the count starts again at zero.
void watch_thread_allocations(const std::string& thread_name);
size_t watched_thread_allocations();

}  // namespace base::testing
