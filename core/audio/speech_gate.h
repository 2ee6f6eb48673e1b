// The speech gate: decides whether a recording holds speech at all.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "core/error.h"

namespace vorlane::dsp {

struct SpeechGateStats {
  double duration_secs = 0;
  float peak = 0;
  float rms = 0;
  float voiced_ratio = 0;
};

// Passes with the measurements, or gives the first failing reason: Empty, TooShort (< 0.08 s),
// NearSilence (peak < 0.0025 or RMS < 0.0006), SparseEnergy (< 2 % of 20 ms frames voiced).
std::expected<SpeechGateStats, SpeechGateReason> speech_gate_reason(
    std::span<const int16_t> samples, uint32_t sample_rate);

}  // namespace vorlane::dsp
