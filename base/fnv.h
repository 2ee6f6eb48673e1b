// 64-bit FNV-1a over bytes, usable at compile time: fixed for the program on every machine.
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

inline constexpr uint64_t kFnv64Offset = 0xcbf29ce484222325ULL;

constexpr uint64_t fnv1a64(std::string_view bytes, uint64_t basis = kFnv64Offset) {
  uint64_t h = basis;
  for (char c : bytes) {
    h ^= uint8_t(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace base
