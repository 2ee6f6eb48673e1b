// The speech gate, the clean-up filter and the recogniser's WAV packing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "base/testing/raw_samples.h"
#include "core/audio/enhance.h"
#include "core/audio/speech_gate.h"
#include "core/audio/wav_wrap.h"

namespace vorlane {
namespace {

std::vector<int16_t> tone(size_t n, double amplitude, double freq = 440, uint32_t rate = 16000) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] =
        static_cast<int16_t>(amplitude * 32767 * std::sin(2 * std::numbers::pi * freq * i / rate));
  }
  return x;
}

TEST(SpeechGate, RejectsWithTheFirstFailingReason) {
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
    uint32_t rate;
    std::optional<SpeechGateReason> reason;
  };
  std::vector<int16_t> sparse(160000, 0);
  const auto burst = tone(320, 0.5);
  std::copy(burst.begin(), burst.end(), sparse.begin() + 80000);
  const Case cases[] = {
      {"no samples", {}, 16000, SpeechGateReason::Empty},
      {"rate 0", tone(16000, 0.5), 0, SpeechGateReason::Empty},
      {"1279 samples of loud tone", tone(1279, 0.5), 16000, SpeechGateReason::TooShort},
      {"1280 samples of loud tone", tone(1280, 0.5), 16000, std::nullopt},
      {"one second of the constant 40", std::vector<int16_t>(16000, 40), 16000,
       SpeechGateReason::NearSilence},
      {"peak passes, rms does not",
       [] {
         std::vector<int16_t> x(160000, 0);
         x[5] = 200;  // 0.0061 peak, rms far below 0.0006
         return x;
       }(),
       16000, SpeechGateReason::NearSilence},
      {"one loud frame in 10 s of silence", sparse, 16000, SpeechGateReason::SparseEnergy},
      {"short silence is too short first", std::vector<int16_t>(100, 0), 16000,
       SpeechGateReason::TooShort},
  };
  for (const auto& c : cases) {
    auto result = dsp::speech_gate_reason(c.samples, c.rate);
    if (c.reason) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), *c.reason) << c.what;
    } else {
      EXPECT_TRUE(result) << c.what;
    }
  }
}

TEST(SpeechGate, ReportsTheMeasurements) {
  auto stats = dsp::speech_gate_reason(tone(16000, 0.5), 16000);
  ASSERT_TRUE(stats);
  EXPECT_DOUBLE_EQ(stats->duration_secs, 1.0);
  EXPECT_NEAR(stats->peak, 0.5f, 1e-3f);
  EXPECT_NEAR(stats->rms, 0.5f / std::sqrt(2.0f), 1e-3f);
  EXPECT_EQ(stats->voiced_ratio, 1.0f);
}

TEST(SpeechGate, SparseRecordingHasOneVoicedFrameInFiveHundred) {
  std::vector<int16_t> x(160000, 0);
  const auto burst = tone(320, 0.5);
  std::copy(burst.begin(), burst.end(), x.begin() + 320 * 7);  // frame-aligned
  // Make the recording pass by giving it 2 % voiced frames, then take one away.
  for (size_t f = 0; f < 9; ++f)
    std::copy(burst.begin(), burst.end(), x.begin() + 320 * (100 + f));
  auto pass = dsp::speech_gate_reason(x, 16000);
  ASSERT_TRUE(pass);
  EXPECT_FLOAT_EQ(pass->voiced_ratio, 10.0f / 500.0f);
  std::fill(x.begin() + 320 * 108, x.begin() + 320 * 109, 0);
  auto fail = dsp::speech_gate_reason(x, 16000);
  ASSERT_FALSE(fail);
  EXPECT_EQ(fail.error(), SpeechGateReason::SparseEnergy);
}

TEST(SpeechGate, FramesHaveAFloorOf80SamplesAndAShortTail) {
  // 3000 Hz: frames of 80 samples. 400 samples = 5 frames; only the last is loud.
  std::vector<int16_t> x(400, 0);
  for (size_t i = 320; i < 400; ++i)
    x[i] = (i % 2) ? 8000 : -8000;
  auto stats = dsp::speech_gate_reason(x, 3000);
  ASSERT_TRUE(stats);
  EXPECT_FLOAT_EQ(stats->voiced_ratio, 1.0f / 5.0f);
  // 1000 samples at 12 kHz: four 240-sample frames and a 40-sample tail that counts as a fifth,
  // its level taken over its own length.
  std::vector<int16_t> y(1000, 0);
  for (size_t i = 960; i < 1000; ++i)
    y[i] = (i % 2) ? 8000 : -8000;
  auto tail = dsp::speech_gate_reason(y, 12000);
  ASSERT_TRUE(tail);
  EXPECT_FLOAT_EQ(tail->voiced_ratio, 1.0f / 5.0f);
}

TEST(Enhance, ConstantInputBecomesSilence) {
  const auto out = dsp::enhance_audio(std::vector<int16_t>(16000, 1000), 16000);
  ASSERT_EQ(out.size(), 16000u);
  for (int16_t v : out)
    ASSERT_EQ(v, 0);
  EXPECT_TRUE(dsp::enhance_audio({}, 16000).empty());
}

// The filtered peak of a 1 kHz tone is its amplitude times the filter's gain there (~0.9843).
float filtered_peak_of(const std::vector<int16_t>& x) {
  // Reproduce the filter without the gain stage: enhance a tone whose peak stays below 0.02.
  float peak = 0;
  float a = std::exp(-502.65485f / 16000.0f);
  float mean = 0;
  for (int16_t s : x)
    mean += s / 32767.0f;
  mean /= x.size();
  float py = 0, pd = 0;
  for (int16_t s : x) {
    float d = s / 32767.0f - mean;
    float y = a * (py + d - pd);
    py = y, pd = d;
    peak = std::max(peak, std::abs(y));
  }
  return peak;
}

TEST(Enhance, GainRaisesQuietRecordingsWithinBounds) {
  struct Case {
    double amplitude;
    bool gained;
  };
  for (auto c : {Case{0.5, true}, Case{0.7, false}, Case{0.1, true}, Case{0.015, false}}) {
    const auto x = tone(16000, c.amplitude, 1000);
    const float peak = filtered_peak_of(x);
    const auto out = dsp::enhance_audio(x, 16000);
    int16_t out_peak = 0;
    for (int16_t v : out)
      out_peak = std::max<int16_t>(out_peak, static_cast<int16_t>(std::abs(v)));
    float expected_gain = 1.0f;
    if (peak >= 0.02f) {
      const float g = std::clamp(0.707f / peak, 1.0f, 2.5f);
      if (g > 1.05f) expected_gain = g;
    }
    EXPECT_EQ(expected_gain != 1.0f, c.gained) << c.amplitude;
    EXPECT_NEAR(out_peak / 32767.0f, std::min(1.0f, peak * expected_gain), 2e-4f) << c.amplitude;
  }
}

TEST(Enhance, LoudestGainIsTwoAndAHalf) {
  const auto x = tone(16000, 0.1, 1000);
  const auto out = dsp::enhance_audio(x, 16000);
  int16_t out_peak = 0;
  for (int16_t v : out)
    out_peak = std::max<int16_t>(out_peak, static_cast<int16_t>(std::abs(v)));
  EXPECT_NEAR(out_peak / 32767.0f, 2.5f * filtered_peak_of(x), 2e-4f);
}

// Goldens from the f32 numpy oracle (tools/audio_goldens.py): every step in f32 with sums in
// sample order, so the output matches bit for bit; the same chain in f64 differs at some samples.
TEST(Enhance, MatchesOracleBitForBit) {
  struct Case {
    const char* name;
    uint32_t rate;
  };
  for (auto c : {Case{"gain", 16000}, Case{"capped", 16000}, Case{"nogain", 16000},
                 Case{"dc_44100", 44100}}) {
    const std::string stem =
        std::string(VORLANE_SOURCE_DIR) + "/core/tests/goldens/enhance_" + c.name;
    const auto input = base::testing::read_raw_samples<int16_t>(stem + ".in.i16");
    const auto golden = base::testing::read_raw_samples<int16_t>(stem + ".out.i16");
    ASSERT_FALSE(input.empty()) << c.name;
    const auto out = dsp::enhance_audio(input, c.rate);
    ASSERT_EQ(out.size(), golden.size()) << c.name;
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], golden[i]) << c.name << " sample " << i;
  }
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(WrapInWav, EmptyRecordingIsAHeaderAlone) {
  auto wav = wav::wrap_in_wav({});
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->size(), 44u);
  EXPECT_EQ(std::memcmp(wav->data(), "RIFF", 4), 0);
  EXPECT_EQ(le32(*wav, 4), 36u);
  EXPECT_EQ(le32(*wav, 40), 0u);
}

TEST(WrapInWav, HoldsTheEnhancedSamplesAfterTheFixedHeader) {
  const auto x = tone(1600, 0.2);
  auto wav = wav::wrap_in_wav(x);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->size(), 44u + 2 * x.size());
  const uint8_t header[36] = {'R',  'I',  'F', 'F', 0,    0,    0, 0, 'W', 'A', 'V', 'E',
                              'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,   1,   0,
                              0x80, 0x3E, 0,   0,   0x00, 0x7D, 0, 0, 2,   0,   16,  0};
  EXPECT_EQ(std::memcmp(wav->data() + 8, header + 8, 28), 0);
  EXPECT_EQ(le32(*wav, 4), 36u + 2 * x.size());
  EXPECT_EQ(std::memcmp(wav->data() + 36, "data", 4), 0);
  EXPECT_EQ(le32(*wav, 40), 2 * x.size());
  const auto enhanced = dsp::enhance_audio(x, 16000);
  for (size_t i = 0; i < enhanced.size(); ++i) {
    const auto v = static_cast<int16_t>((*wav)[44 + 2 * i] | ((*wav)[45 + 2 * i] << 8));
    ASSERT_EQ(v, enhanced[i]) << i;
  }
}

}  // namespace
}  // namespace vorlane
