// Backdrop blur planning: which kind-13 records of a frame are blurred (at most four), through
// how many half-resolution pyramid levels, the pyramid's size and the "backdrop blur levels"
// uniform the pyramid passes and the backdrop draw read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quon/display/instance.h"

namespace quon::render::backdrop_blur {

using Instance = display::Instance;

// The blur radius reached after 0 to 6 pyramid levels.
inline constexpr std::array<float, 7> kLadder{1.58f, 4.53f, 9.62f, 19.51f, 39.15f, 78.36f, 156.2f};
inline constexpr uint32_t kMaxRecords = 4;
inline constexpr uint64_t kBlockBytes = 2048;
inline constexpr uint64_t kSlotBytes = 256;
inline constexpr uint64_t kLevelsBytes = kBlockBytes * kMaxRecords;

struct Record {
  std::array<float, 2> low{}, high{};  // the blurred region in window pixels
  uint32_t levels = 1;                 // 1 to 6
  uint32_t index = 0;                  // of the kind-13 record in the instance stream
  float t = 1;                         // blend between the last two levels
  std::array<float, 2> origin{};       // the pyramid window's origin
  uint32_t slot = 0;                   // its 2048-byte block in the levels uniform
};

// Level count and blend of one radius (params.x before clamping).
struct Levels {
  uint32_t count;
  float t;
  float margin;
};
Levels levels_for(float radius);

struct Plan {
  std::vector<Record> records;
  std::array<uint32_t, 2> needed{64, 64};  // the pyramid size the records need
};

// Plans the first four kind-13 records (`indices` into `instances`, in stream order) of a
// window of `width` by `height` pixels; records whose region is empty are dropped but count.
Plan plan(std::span<const Instance> instances, std::span<const uint32_t> indices, uint32_t width,
          uint32_t height);

// The pyramid grows to what is needed and never shrinks below its current size while that fits
// the cap of half the window plus 64, rounded to 64.
std::array<uint32_t, 2> pyramid_size(std::array<uint32_t, 2> needed,
                                     std::array<uint32_t, 2> current, uint32_t width,
                                     uint32_t height);

// One `Level` of the uniform: w, region, map, place.
struct Level {
  std::array<float, 4> w, region, map, place;
};
static_assert(sizeof(Level) == 64);

// The first (last slot + 1) x 2048 bytes of the "backdrop blur levels" uniform.
std::vector<std::byte> level_uniform(std::span<const Record> records,
                                     std::array<uint32_t, 2> pyramid, uint32_t width,
                                     uint32_t height);

}  // namespace quon::render::backdrop_blur
