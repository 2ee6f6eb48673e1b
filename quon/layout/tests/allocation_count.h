// The number of heap allocations made so far on the calling thread (the test binary replaces
// the global allocation functions to count them).
#pragma once

#include <cstddef>

namespace quon::layout::testing {

size_t allocation_count();

}  // namespace quon::layout::testing
