// The word-wise Fx hash: a fast, non-cryptographic 64-bit hash for in-memory map and cache keys.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace base {

// h := (rotate_left(h, 5) xor w) * 0x517cc1b727220a95 for each 64-bit word w, from h = 0.
class FxHasher {
 public:
  static constexpr uint64_t kSeed = 0x517cc1b727220a95ULL;

  constexpr void add(uint64_t word) { h_ = (std::rotl(h_, 5) ^ word) * kSeed; }
  void add_f32(float value) { add(std::bit_cast<uint32_t>(value)); }
  // The length first, so that ("ab", "c") and ("a", "bc") differ; then 8-byte little-endian
  // words, the last one zero-padded.
  void add_bytes(std::string_view bytes) {
    add(bytes.size());
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, bytes.data() + i, 8);
      add(w);
    }
    if (i < bytes.size()) {
      uint64_t w = 0;
      std::memcpy(&w, bytes.data() + i, bytes.size() - i);
      add(w);
    }
  }
  constexpr uint64_t finish() const { return h_; }

 private:
  uint64_t h_ = 0;
};

constexpr uint64_t fx_hash(uint64_t a) {
  FxHasher h;
  h.add(a);
  return h.finish();
}

constexpr uint64_t fx_hash(uint64_t a, uint64_t b) {
  FxHasher h;
  h.add(a);
  h.add(b);
  return h.finish();
}

}  // namespace base
