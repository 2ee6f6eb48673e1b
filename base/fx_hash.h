// The Fx hash: a fast, non-cryptographic hash for small integer keys of in-memory maps.
#pragma once

#include <bit>
#include <cstdint>

namespace base {

class FxHasher {
 public:
  static constexpr uint64_t kSeed = 0x517cc1b727220a95ULL;

  constexpr void add(uint64_t part) { state_ = (std::rotl(state_, 5) ^ part) * kSeed; }
  constexpr uint64_t finish() const { return state_; }

 private:
  uint64_t state_ = 0;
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
