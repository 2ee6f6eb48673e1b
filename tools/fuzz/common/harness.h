// The one entry point every fuzz harness defines: it takes one input, must not crash, leak
// memory errors or hang on any of them, and stops with a message when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Defined by harnesses over code that logs; the mutation loop calls it before the first input.
extern "C" void fuzz_quiet_logs() __attribute__((weak));

namespace fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A property of the code under test failed for this input.
[[noreturn]] void fail(std::string_view what);

}  // namespace fuzz
