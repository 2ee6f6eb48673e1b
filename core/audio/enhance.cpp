// The clean-up filter chain, in f32, never looking ahead.
#include "core/audio/enhance.h"

#include <algorithm>
#include <cmath>

#include "base/saturating.h"

namespace vorlane::dsp {
namespace {

constexpr float kTwoPiTimes80 = 502.65485f;
constexpr float kMinPeakForGain = 0.02f;
constexpr float kTargetPeak = 0.707f;
constexpr float kMaxGain = 2.5f;
constexpr float kMinUsefulGain = 1.05f;

}  // namespace

std::vector<int16_t> enhance_audio(std::span<const int16_t> samples, uint32_t sample_rate) {
  const size_t n = samples.size();
  if (n == 0) return {};

  std::vector<float> x(n);
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(samples[i]) / 32767.0f;
    sum += x[i];
  }
  const float mean = sum / static_cast<float>(n);
  std::vector<float> d(n);
  for (size_t i = 0; i < n; ++i)
    d[i] = x[i] - mean;

  const float a = std::exp(-kTwoPiTimes80 / static_cast<float>(sample_rate));
  std::vector<float> y(n);
  float prev_y = 0.0f;
  float prev_d = 0.0f;
  float peak = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    y[i] = a * (prev_y + d[i] - prev_d);
    prev_y = y[i];
    prev_d = d[i];
    peak = std::max(peak, std::abs(y[i]));
  }

  float gain = 1.0f;
  if (peak >= kMinPeakForGain) {
    const float g = std::clamp(kTargetPeak / peak, 1.0f, kMaxGain);
    if (g > kMinUsefulGain) gain = g;
  }
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    const float v = gain != 1.0f ? gain * y[i] : y[i];
    out[i] = base::saturating_cast<int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
  }
  return out;
}

}  // namespace vorlane::dsp
