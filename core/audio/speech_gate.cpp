// The speech gate's measurements over samples normalised by 32767, all in f32.
#include "core/audio/speech_gate.h"

#include <algorithm>
#include <cmath>

namespace vorlane::dsp {
namespace {

constexpr double kMinSeconds = 0.08;
constexpr float kMinPeak = 0.0025f;
constexpr float kMinRms = 0.0006f;
constexpr float kVoicedLevel = 0.004f;
constexpr float kMinVoicedRatio = 0.02f;

}  // namespace

std::expected<SpeechGateStats, SpeechGateReason> speech_gate_reason(
    std::span<const int16_t> samples, uint32_t sample_rate) {
  if (samples.empty() || sample_rate == 0) return std::unexpected(SpeechGateReason::Empty);
  const size_t n = samples.size();

  float peak = 0.0f;
  float sumsq = 0.0f;
  for (int16_t s : samples) {
    const float x = static_cast<float>(s) / 32767.0f;
    peak = std::max(peak, std::abs(x));
    sumsq += x * x;
  }

  const size_t frame = std::max<size_t>(sample_rate / 50, 80);
  size_t frames = 0;
  size_t voiced = 0;
  for (size_t start = 0; start < n; start += frame) {
    const size_t len = std::min(frame, n - start);
    float sum = 0.0f;
    for (size_t i = start; i < start + len; ++i) {
      const float x = static_cast<float>(samples[i]) / 32767.0f;
      sum += x * x;
    }
    const float level = std::min(std::sqrt(sum / static_cast<float>(len)), 1.0f);
    if (level >= kVoicedLevel) ++voiced;
    ++frames;
  }
  const float voiced_ratio =
      frames == 0 ? 0.0f : static_cast<float>(voiced) / static_cast<float>(frames);

  const double duration = static_cast<double>(n) / static_cast<double>(sample_rate);
  if (duration < kMinSeconds) return std::unexpected(SpeechGateReason::TooShort);
  if (peak < kMinPeak) return std::unexpected(SpeechGateReason::NearSilence);
  const float rms = std::sqrt(sumsq / static_cast<float>(n));
  if (rms < kMinRms) return std::unexpected(SpeechGateReason::NearSilence);
  if (voiced_ratio < kMinVoicedRatio) return std::unexpected(SpeechGateReason::SparseEnergy);
  return SpeechGateStats{duration, peak, rms, voiced_ratio};
}

}  // namespace vorlane::dsp
