// A failed property ends the run the way a sanitizer does, so both mains keep the input.
#include <cstdio>
#include <cstdlib>

#include "tools/fuzz/common/harness.h"

namespace fuzz {

void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz: property failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace fuzz
