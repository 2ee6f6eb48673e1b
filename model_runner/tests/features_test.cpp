// Log-mel features against the numpy oracle's goldens (tools/audio_goldens.py) and the
// properties the speech model relies on.
#include "model_runner/features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <random>

#include "base/testing/raw_samples.h"

namespace vorlane::model_runner {
namespace {

std::vector<float> read_f32(const std::string& name) {
  return base::testing::read_raw_samples<float>(std::string(VORLANE_SOURCE_DIR) +
                                                "/model_runner/tests/goldens/" + name);
}

const PreprocessorConfig kConfig;

TEST(MelFilterbank, MatchesOracleAndHasContiguousNonNegativeRows) {
  const Matrix fb = create_mel_filterbank(512, 128, 16000);
  ASSERT_EQ(fb.rows, 128u);
  ASSERT_EQ(fb.cols, 257u);
  const auto golden = read_f32("mel_filterbank.f32");
  ASSERT_EQ(golden.size(), fb.data.size());
  // Weights are rounded to f32 before the f32 normalisation, as in the oracle: bit for bit
  // (normalising in f64 first moves some weights by one unit in the last place).
  for (size_t i = 0; i < golden.size(); ++i)
    ASSERT_EQ(fb.data[i], golden[i]) << "index " << i;
  for (size_t b = 0; b < fb.rows; ++b) {
    size_t first = fb.cols, last = 0;
    for (size_t k = 0; k < fb.cols; ++k) {
      EXPECT_GE(fb.at(b, k), 0.0f);
      if (fb.at(b, k) > 0) first = std::min(first, k), last = k;
    }
    ASSERT_LT(first, fb.cols) << "band " << b << " is empty";
    for (size_t k = first; k <= last; ++k)
      EXPECT_GT(fb.at(b, k), 0.0f) << "band " << b << " bin " << k;
  }
}

TEST(MelFilterbank, PointsSpanZeroToNyquist) {
  const double mel_max =
      1000.0 / (200.0 / 3.0) + std::log(8000.0 / 1000.0) / (std::log(6.4) / 27.0);
  const auto hz = mel_points_hz(0.0, mel_max, 128);
  ASSERT_EQ(hz.size(), 130u);
  EXPECT_EQ(hz.front(), 0.0);
  EXPECT_NEAR(hz.back(), 8000.0, 1e-6);
  EXPECT_TRUE(std::is_sorted(hz.begin(), hz.end()));
}

TEST(RealFft, MatchesDirectDftForPlannedAndOddLengths) {
  for (size_t n : {512u, 16u, 2u, 12u, 7u}) {
    RealFft fft(n);
    std::vector<float> x(n);
    for (size_t j = 0; j < n; ++j)
      x[j] = std::sin(0.37f * j) + 0.25f * std::cos(1.9f * j * j);
    std::vector<std::complex<float>> out(n / 2 + 1);
    ASSERT_TRUE(fft.process(x, out));
    for (size_t k = 0; k <= n / 2; ++k) {
      std::complex<double> ref = 0;
      for (size_t j = 0; j < n; ++j)
        ref += double(x[j]) * std::polar(1.0, -2 * M_PI * double(j * k) / n);
      EXPECT_NEAR(out[k].real(), ref.real(), 1e-4) << "n=" << n << " k=" << k;
      EXPECT_NEAR(out[k].imag(), ref.imag(), 1e-4) << "n=" << n << " k=" << k;
    }
  }
}

TEST(RealFft, RefusesBuffersOfAnotherLength) {
  RealFft fft(512);
  std::vector<float> x(256);
  std::vector<std::complex<float>> out(257);
  EXPECT_FALSE(fft.process(x, out));
}

// Each lane of the batched transform is the single transform of that input, bit for bit.
TEST(RealFft, PowerLanesEqualEachInputsOwnTransform) {
  constexpr size_t L = RealFft::kLanes;
  for (size_t n : {512u, 16u, 2u, 12u}) {
    RealFft fft(n);
    std::mt19937 rng(static_cast<unsigned>(n));
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> input(n * L), power((n / 2 + 1) * L), scratch(n * L);
    for (float& v : input)
      v = noise(rng);
    fft.power_lanes(input, power, scratch);
    std::vector<float> one(n);
    std::vector<std::complex<float>> out(n / 2 + 1);
    for (size_t l = 0; l < L; ++l) {
      for (size_t j = 0; j < n; ++j)
        one[j] = input[j * L + l];
      ASSERT_TRUE(fft.process(one, out));
      for (size_t k = 0; k <= n / 2; ++k) {
        const float expected = out[k].real() * out[k].real() + out[k].imag() * out[k].imag();
        ASSERT_EQ(power[k * L + l], expected) << "n=" << n << " lane " << l << " bin " << k;
      }
    }
  }
}

// The features computed the plain way: one frame at a time through RealFft::process, the window
// in the middle of each buffer, a column per frame, the filterbank product over bins in order,
// then log and normalisation per band over the n / 160 valid frames in f64, the rest 0.
Matrix plain_features(std::vector<float> x, const FeatureCache& cache) {
  const auto y = apply_preemphasis(x, kConfig.preemphasis);
  std::vector<float> padded(y.size() + 512, 0.0f);
  std::copy(y.begin(), y.end(), padded.begin() + 256);
  const size_t frames = (padded.size() - 512) / 160 + 1;
  const size_t valid = x.size() / 160;
  const Matrix& fb = cache.mel_filterbank;
  Matrix mel(fb.rows, frames);
  std::vector<float> buffer(512);
  std::vector<std::complex<float>> spectrum(257);
  for (size_t t = 0; t < frames; ++t) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    for (size_t j = 0; j < 400; ++j) {
      const float window = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(j) / 399.0f);
      buffer[56 + j] = padded[t * 160 + 56 + j] * window;
    }
    EXPECT_TRUE(cache.fft->process(buffer, spectrum));
    for (size_t b = 0; b < fb.rows; ++b) {
      float acc = 0.0f;
      for (size_t k = 0; k < 257; ++k) {
        if (fb.at(b, k) == 0.0f) continue;
        const float power =
            spectrum[k].real() * spectrum[k].real() + spectrum[k].imag() * spectrum[k].imag();
        acc = acc + fb.at(b, k) * power;
      }
      mel.at(b, t) = acc;
    }
  }
  Matrix out(frames, fb.rows);
  if (valid < 2) return out;
  for (size_t b = 0; b < fb.rows; ++b) {
    for (size_t t = 0; t < valid; ++t)
      out.at(t, b) = std::log(mel.at(b, t) + 5.9604645e-8f);
    double sum = 0.0, sq = 0.0;
    for (size_t t = 0; t < valid; ++t)
      sum += out.at(t, b);
    const double mean = sum / static_cast<double>(valid);
    for (size_t t = 0; t < valid; ++t)
      sq += (out.at(t, b) - mean) * (out.at(t, b) - mean);
    const double scale = 1.0 / (std::sqrt(sq / static_cast<double>(valid - 1)) + 0.00001f);
    for (size_t t = 0; t < valid; ++t)
      out.at(t, b) = static_cast<float>((out.at(t, b) - mean) * scale);
  }
  return out;
}

// Frame counts around the lane blocks, silence and noise: the same floats as the plain way.
TEST(Features, EqualThePlainComputationBitForBit) {
  const auto cache = FeatureCache::from_config(kConfig);
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.2f);
  for (size_t n : {0u, 100u, 1120u, 1280u, 1281u, 16000u, 48017u}) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
      x[i] = (i / 4000) % 3 == 1 ? 0.0f : 0.3f * std::sin(0.02f * i) + noise(rng);
    const Matrix expected = plain_features(x, cache);
    auto got = extract_features(x, 16000, 1, kConfig, cache);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->values.rows, expected.rows);
    ASSERT_EQ(got->values.cols, expected.cols);
    for (size_t i = 0; i < expected.data.size(); ++i)
      ASSERT_EQ(got->values.data[i], expected.data[i]) << n << " samples, value " << i;
  }
}

TEST(PowerSpectrogram, MatchesOracle) {
  const auto x = read_f32("features.in.f32");
  const auto y = apply_preemphasis(x, 0.97f);
  const auto cache = FeatureCache::from_config(kConfig);
  auto power = compute_power_spectrogram(y, *cache.fft, 512, 160, 400);
  ASSERT_TRUE(power);
  ASSERT_EQ(power->rows, 257u);
  ASSERT_EQ(power->cols, 51u);
  const auto golden = read_f32("power_spectrogram.f32");
  ASSERT_EQ(golden.size(), power->data.size());
  for (size_t i = 0; i < golden.size(); ++i) {
    ASSERT_NEAR(power->data[i], golden[i], 1e-4f * std::max(1.0f, golden[i])) << "index " << i;
  }
}

TEST(Features, MatchOracle) {
  const auto x = read_f32("features.in.f32");
  const auto cache = FeatureCache::from_config(kConfig);
  auto features = extract_features(x, 16000, 1, kConfig, cache);
  ASSERT_TRUE(features);
  ASSERT_EQ(features->values.rows, 51u);
  ASSERT_EQ(features->values.cols, 128u);
  EXPECT_EQ(features->valid_frames, 50u);
  const auto golden = read_f32("features.out.f32");
  ASSERT_EQ(golden.size(), features->values.data.size());
  float worst = 0;
  for (size_t i = 0; i < golden.size(); ++i)
    worst = std::max(worst, std::abs(features->values.data[i] - golden[i]));
  EXPECT_LT(worst, 2e-3f);
}

TEST(Features, FrameCountFollowsHopAndTheLastFrameIsPadding) {
  const auto cache = FeatureCache::from_config(kConfig);
  struct Case {
    size_t samples, frames, valid;
  };
  for (auto c : {Case{16000, 101, 100}, Case{16159, 101, 100}, Case{320, 3, 2}, Case{160, 2, 1},
                 Case{159, 1, 0}, Case{0, 1, 0}}) {
    std::vector<float> x(c.samples);
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = std::sin(0.05f * i);
    auto features = extract_features(x, 16000, 1, kConfig, cache);
    ASSERT_TRUE(features);
    EXPECT_EQ(features->values.rows, c.frames) << c.samples << " samples";
    EXPECT_EQ(features->values.cols, 128u);
    EXPECT_EQ(features->valid_frames, c.valid) << c.samples << " samples";
    for (size_t t = c.valid; t < c.frames; ++t) {
      for (float v : features->values.row(t))
        ASSERT_EQ(v, 0.0f) << c.samples << " samples, padding frame " << t;
    }
  }
}

// Fewer than two valid frames have no spread to normalise by: zeros, never NaN.
TEST(Features, RecordingsShorterThanTwoHopsGiveZerosNotNaN) {
  const auto cache = FeatureCache::from_config(kConfig);
  for (size_t n : {0u, 1u, 159u, 160u, 319u}) {
    std::vector<float> x(n, 0.25f);
    auto features = extract_features(x, 16000, 1, kConfig, cache);
    ASSERT_TRUE(features);
    for (float v : features->values.data)
      ASSERT_EQ(v, 0.0f) << n << " samples";
  }
}

TEST(Features, ValidFramesOfEachBandAreNormalised) {
  const auto x = read_f32("features.in.f32");
  const auto cache = FeatureCache::from_config(kConfig);
  auto features = extract_features(x, 16000, 1, kConfig, cache);
  ASSERT_TRUE(features);
  const Matrix& f = features->values;
  const size_t valid = features->valid_frames;
  for (size_t b = 0; b < f.cols; ++b) {
    double sum = 0, sq = 0;
    for (size_t t = 0; t < valid; ++t)
      sum += f.at(t, b);
    const double mean = sum / valid;
    for (size_t t = 0; t < valid; ++t)
      sq += (f.at(t, b) - mean) * (f.at(t, b) - mean);
    const double sd = std::sqrt(sq / (valid - 1));
    EXPECT_NEAR(mean, 0.0, 1e-5) << "band " << b;
    EXPECT_LT(sd, 1.0) << "band " << b;
    EXPECT_GT(sd, 0.999) << "band " << b;
  }
}

TEST(Features, RefuseOtherSampleRates) {
  const auto cache = FeatureCache::from_config(kConfig);
  auto f = extract_features(std::vector<float>(1000), 44100, 1, kConfig, cache);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().kind(), Error::Kind::Audio);
  EXPECT_EQ(f.error().message(),
            "Audio processing error: Audio sample rate 44100 doesn't match expected 16000. Please "
            "resample your audio first.");
}

TEST(Features, StereoIsMixedDownBeforeAnalysis) {
  const auto x = read_f32("features.in.f32");
  std::vector<float> stereo;
  for (float v : x)
    stereo.insert(stereo.end(), {v, v});
  const auto cache = FeatureCache::from_config(kConfig);
  auto mono = extract_features(x, 16000, 1, kConfig, cache);
  auto both = extract_features(stereo, 16000, 2, kConfig, cache);
  ASSERT_TRUE(mono && both);
  EXPECT_EQ(mono->values.data, both->values.data);
  EXPECT_EQ(mono->valid_frames, both->valid_frames);
}

TEST(Downmix, AveragesGroupsAndKeepsAShortTail) {
  const std::vector<float> x{1, 3, 5, 7, 9};
  EXPECT_EQ(downmix_to_mono(x, 2), (std::vector<float>{2, 6, 4.5f}));
  EXPECT_EQ(downmix_to_mono(x, 1), x);
}

TEST(Preemphasis, SubtractsThePreviousInputSample) {
  const auto y = apply_preemphasis(std::vector<float>{1, 1, 1}, 0.97f);
  ASSERT_EQ(y.size(), 3u);
  EXPECT_EQ(y[0], 1.0f);
  EXPECT_NEAR(y[1], 0.03f, 1e-6f);
  EXPECT_NEAR(y[2], 0.03f, 1e-6f);
  EXPECT_TRUE(apply_preemphasis({}, 0.97f).empty());
}

TEST(PowerSpectrogram, RefusesSettingsOutsideTheSupportedRange) {
  RealFft fft(512);
  std::vector<float> x(1000);
  EXPECT_FALSE(compute_power_spectrogram(x, fft, 512, 0, 400));
  EXPECT_FALSE(compute_power_spectrogram(x, fft, 512, 160, 600));
}

}  // namespace
}  // namespace vorlane::model_runner
