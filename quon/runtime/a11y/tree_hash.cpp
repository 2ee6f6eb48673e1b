// The string hash: a fast multiplicative hash of the bytes followed by one 0xFF byte.
#include "quon/runtime/a11y/tree_hash.h"

#include <cstring>

namespace quon::runtime::a11y::a11y_tree {
namespace tree_hash {

uint64_t read64(const char* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

uint64_t read32(const char* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

uint64_t mix(uint64_t a, uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return uint64_t(p) ^ uint64_t(p >> 64);
}

}  // namespace tree_hash

uint64_t hash_str(std::string_view s) {
  using tree_hash::read32;
  using tree_hash::read64;
  uint64_t s0 = 0x243f6a8885a308d3ULL, s1 = 0x13198a2e03707344ULL;
  const size_t n = s.size();
  const char* p = s.data();
  if (n <= 16) {
    if (n >= 8) {
      s0 ^= read64(p);
      s1 ^= read64(p + n - 8);
    } else if (n >= 4) {
      s0 ^= read32(p);
      s1 ^= read32(p + n - 4);
    } else if (n > 0) {
      const auto byte = [&](size_t i) { return uint64_t(static_cast<unsigned char>(p[i])); };
      s0 ^= byte(0);
      s1 ^= (byte(n - 1) << 8) | byte(n / 2);
    }
  } else {
    for (size_t off = 0; off < n - 16; off += 16) {
      const uint64_t x = read64(p + off), y = read64(p + off + 8);
      const uint64_t t = tree_hash::mix(s0 ^ x, y ^ 0xa4093822299f31d0ULL);
      s0 = s1;
      s1 = t;
    }
    s0 ^= read64(p + n - 16);
    s1 ^= read64(p + n - 8);
  }
  const uint64_t h = tree_hash::mix(s0, s1) ^ uint64_t(n);
  return std::rotl(h * 0x1427bb2d3769b199ULL + 0x44456f4434471b3bULL, 26);
}

}  // namespace quon::runtime::a11y::a11y_tree
