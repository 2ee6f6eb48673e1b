// The number of heap allocations made so far on the calling thread (the test and benchmark
// binaries replace the global allocation functions to count them).
#pragma once

#include <cstddef>

namespace base::testing {

size_t allocation_count();

// Called on the calling thread with every block about to be freed and its usable size, while
// its bytes are still intact; null to stop watching.
using FreeWatch = void (*)(const void* block, size_t usable);
void set_free_watch(FreeWatch watch);

}  // namespace base::testing
