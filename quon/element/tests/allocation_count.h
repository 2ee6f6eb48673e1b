// The number of heap allocations made so far on the calling thread (the test and benchmark
// binaries replace the global allocation functions to count them).
#pragma once

#include <cstddef>

namespace quon::testing {

size_t allocation_count();

}  // namespace quon::testing
