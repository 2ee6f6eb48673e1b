// What the capture does with one device block: the sample-to-f32 conversion of each accepted
// format, the block's level, and the mono mix appended to the recording up to its cap.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/saturating.h"

namespace vorlane::capture {

inline float to_f32(int16_t x) {
  return static_cast<float>(x) / 32767.0f;
}
inline float to_f32(uint16_t x) {
  return (static_cast<float>(x) - 32768.0f) / 32768.0f;
}
inline float to_f32(float x) {
  return x;
}

// min(RMS over every sample of every channel, 1); 0 for an empty block.
template <typename T>
float block_level(std::span<const T> block) {
  if (block.empty()) return 0.0f;
  float sum = 0.0f;
  for (T x : block) {
    const float v = to_f32(x);
    sum += v * v;
  }
  const float level = std::sqrt(sum / static_cast<float>(block.size()));
  return level < 1.0f ? level : 1.0f;
}

// Appends one 16-bit sample per whole frame (the channels' mean, clamped, scaled by 32767 and
// truncated), stopping at `cap`; a trailing incomplete frame is ignored. Never grows the buffer
// beyond its capacity when cap <= capacity.
template <typename T>
void append_mono(std::span<const T> block, uint16_t channels, size_t cap,
                 std::vector<int16_t>& buffer) {
  if (channels == 0 || buffer.size() >= cap) return;
  const size_t frames = block.size() / channels;
  for (size_t f = 0; f < frames && buffer.size() < cap; ++f) {
    float sum = 0.0f;
    for (uint16_t c = 0; c < channels; ++c)
      sum += to_f32(block[f * channels + c]);
    float m = sum / static_cast<float>(channels);
    m = m < -1.0f ? -1.0f : (m > 1.0f ? 1.0f : m);
    buffer.push_back(base::saturating_cast<int16_t>(m * 32767.0f));  // NaN gives 0
  }
}

}  // namespace vorlane::capture
