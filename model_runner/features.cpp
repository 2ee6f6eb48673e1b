// Log-mel feature extraction as the model was trained on it: pre-emphasis, STFT power with the
// window centred in the FFT buffer, mel filterbank, log, and per-band normalisation over the
// valid frames. All f32 except the filterbank's construction (f64).
#include "model_runner/features.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace vorlane::model_runner {
namespace {

// Slaney mel scale.
constexpr double kFSp = 200.0 / 3.0;
constexpr double kMinLogHz = 1000.0;
const double kMinLogMel = kMinLogHz / kFSp;
const double kLogStep = std::log(6.4) / 27.0;

constexpr float kLogGuard = 5.9604645e-8f;  // 2^-24
constexpr float kStdGuard = 0.00001f;
constexpr float kTwoPi = 6.2831855f;

double hz_to_mel(double f) {
  return f < kMinLogHz ? f / kFSp : kMinLogMel + std::log(f / kMinLogHz) / kLogStep;
}

double mel_to_hz(double m) {
  return m < kMinLogMel ? m * kFSp : kMinLogHz * std::exp((m - kMinLogMel) * kLogStep);
}

constexpr size_t kLanes = RealFft::kLanes;
using F32x8 = float __attribute__((vector_size(32), aligned(4)));

// The short-time transform of one recording, kLanes frames at a time into reused buffers. Frame
// t is the centre-padded recording from t x hop, fft_size values long, times the Hann window
// zero-padded on both sides to fft_size (as torch.stft pads a shorter window).
struct Stft {
  std::span<const float> samples;
  const RealFft* fft = nullptr;
  size_t fft_size = 0, hop = 0, window_length = 0, pad = 0, frames = 0, bins = 0;
  size_t window_offset = 0;  // (fft_size - window_length) / 2
  std::vector<float> window;
  std::vector<float> input;    // fft_size x kLanes
  std::vector<float> power;    // bins x kLanes
  std::vector<float> scratch;  // fft_size x kLanes

  // Frames t .. t + kLanes into `power`; lanes past the last frame hold silence.
  void block(size_t t) {
    const auto n = static_cast<int64_t>(samples.size());
    for (size_t l = 0; l < kLanes; ++l) {
      float* dst = input.data() + l;
      if (t + l >= frames) {
        for (size_t j = 0; j < fft_size; ++j)
          dst[j * kLanes] = 0.0f;
        continue;
      }
      for (size_t j = 0; j < window_offset; ++j)
        dst[j * kLanes] = 0.0f;
      float* windowed = dst + window_offset * kLanes;
      const int64_t start =
          static_cast<int64_t>((t + l) * hop + window_offset) - static_cast<int64_t>(pad);
      if (start >= 0 && start + static_cast<int64_t>(window_length) <= n) {
        const float* src = samples.data() + start;
        for (size_t j = 0; j < window_length; ++j)
          windowed[j * kLanes] = src[j] * window[j];
      } else {
        for (size_t j = 0; j < window_length; ++j) {
          const int64_t at = start + static_cast<int64_t>(j);
          const float v = at >= 0 && at < n ? samples[static_cast<size_t>(at)] : 0.0f;
          windowed[j * kLanes] = v * window[j];
        }
      }
      for (size_t j = window_offset + window_length; j < fft_size; ++j)
        dst[j * kLanes] = 0.0f;
    }
    fft->power_lanes(input, power, scratch);
  }
};

std::expected<Stft, Error> plan_stft(std::span<const float> samples, const RealFft& fft,
                                     size_t fft_size, size_t hop_length, size_t window_length) {
  if (hop_length == 0 || window_length == 0 || window_length > fft_size || fft.len() != fft_size) {
    return std::unexpected(
        Error::audio(fmt::format("unsupported STFT settings: fft {}, hop {}, window {}", fft_size,
                                 hop_length, window_length)));
  }
  const size_t pad = fft_size / 2;
  const size_t padded_len = samples.size() + pad + (fft_size > 1 ? pad : 0);
  if (padded_len < fft_size) {
    return std::unexpected(Error::audio(fmt::format(
        "recording of {} samples is shorter than the FFT length {}", samples.size(), fft_size)));
  }
  Stft s;
  s.samples = samples;
  s.fft = &fft;
  s.fft_size = fft_size;
  s.hop = hop_length;
  s.window_length = window_length;
  s.pad = pad;
  s.window_offset = (fft_size - window_length) / 2;
  s.frames = (padded_len - fft_size) / hop_length + 1;
  s.bins = fft_size / 2 + 1;
  s.window.resize(window_length);
  const float denom = static_cast<float>(window_length > 1 ? window_length - 1 : 1);
  for (size_t j = 0; j < window_length; ++j) {
    s.window[j] = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(j) / denom);
  }
  s.input.resize(fft_size * kLanes);
  s.power.resize(s.bins * kLanes);
  s.scratch.resize(fft_size * kLanes);
  return s;
}

// The bins of each band's non-zero weights; zero weights inside are still skipped.
struct BandRange {
  size_t first = 0, end = 0;
};

std::vector<BandRange> band_ranges(const Matrix& filterbank, size_t bins) {
  std::vector<BandRange> ranges(filterbank.rows);
  for (size_t b = 0; b < filterbank.rows; ++b) {
    const auto w = filterbank.row(b);
    size_t first = 0;
    size_t end = std::min(w.size(), bins);
    while (first < end && w[first] == 0.0f)
      ++first;
    while (end > first && w[end - 1] == 0.0f)
      --end;
    ranges[b] = {first, end};
  }
  return ranges;
}

// Mel energies of the block's frames, as the filterbank product sums them (over bins in order,
// zero weights skipped), then their logs into rows t .. t + valid of `features`.
[[gnu::always_inline]] inline void log_mel_block_on(const Matrix& filterbank,
                                                    const std::vector<BandRange>& ranges,
                                                    const float* power, size_t t, size_t valid,
                                                    Matrix& features) {
  const auto* p = reinterpret_cast<const F32x8*>(power);
  for (size_t b = 0; b < filterbank.rows; ++b) {
    const float* w = filterbank.row(b).data();
    F32x8 acc{};
    for (size_t k = ranges[b].first; k < ranges[b].end; ++k) {
      if (w[k] == 0.0f) continue;
      acc = acc + w[k] * p[k];
    }
    const F32x8 guarded = acc + kLogGuard;
    for (size_t l = 0; l < valid; ++l)
      features.at(t + l, b) = std::log(guarded[l]);
  }
}

// Each band (column) of the first `valid` frames to zero mean and unit standard deviation over
// those frames; the frames after them, padding, become 0. The statistics are summed in f64: an
// f32 running sum over thousands of frames drifts by more than the model's own preprocessing
// (which sums pairwise) differs from exact arithmetic. With fewer than two valid frames there is
// no spread to divide by and the valid frames become 0 as well.
[[gnu::always_inline]] inline void normalise_bands_on(Matrix& features, size_t valid) {
  const size_t bands = features.cols;
  std::fill(features.data.begin() + static_cast<ptrdiff_t>(valid * bands), features.data.end(),
            0.0f);
  if (valid < 2) {
    std::fill(features.data.begin(), features.data.begin() + static_cast<ptrdiff_t>(valid * bands),
              0.0f);
    return;
  }
  std::vector<double> mean(bands, 0.0);
  std::vector<double> scale(bands, 0.0);
  for (size_t t = 0; t < valid; ++t) {
    const float* row = features.row(t).data();
    for (size_t b = 0; b < bands; ++b)
      mean[b] += row[b];
  }
  for (size_t b = 0; b < bands; ++b)
    mean[b] /= static_cast<double>(valid);
  for (size_t t = 0; t < valid; ++t) {
    const float* row = features.row(t).data();
    for (size_t b = 0; b < bands; ++b) {
      const double d = row[b] - mean[b];
      scale[b] += d * d;
    }
  }
  for (size_t b = 0; b < bands; ++b)
    scale[b] = 1.0 / (std::sqrt(scale[b] / static_cast<double>(valid - 1)) + kStdGuard);
  for (size_t t = 0; t < valid; ++t) {
    float* row = features.row(t).data();
    for (size_t b = 0; b < bands; ++b)
      row[b] = static_cast<float>((row[b] - mean[b]) * scale[b]);
  }
}

// Every block's log-mel rows, then the normalisation.
[[gnu::always_inline]] inline void log_mel_on(Stft& stft, const Matrix& filterbank,
                                              const std::vector<BandRange>& ranges, size_t valid,
                                              Matrix& features) {
  for (size_t t = 0; t < stft.frames; t += kLanes) {
    stft.block(t);
    log_mel_block_on(filterbank, ranges, stft.power.data(), t, std::min(kLanes, stft.frames - t),
                     features);
  }
  normalise_bands_on(features, valid);
}

void log_mel_generic(Stft& stft, const Matrix& filterbank, const std::vector<BandRange>& ranges,
                     size_t valid, Matrix& features) {
  log_mel_on(stft, filterbank, ranges, valid, features);
}

[[gnu::target("avx2")]] void log_mel_avx2(Stft& stft, const Matrix& filterbank,
                                          const std::vector<BandRange>& ranges, size_t valid,
                                          Matrix& features) {
  log_mel_on(stft, filterbank, ranges, valid, features);
}

}  // namespace

std::vector<double> mel_points_hz(double mel_min, double mel_max, size_t mel_bands) {
  std::vector<double> hz(mel_bands + 2);
  for (size_t i = 0; i < hz.size(); ++i) {
    const double m =
        mel_min + (mel_max - mel_min) * static_cast<double>(i) / static_cast<double>(mel_bands + 1);
    hz[i] = mel_to_hz(m);
  }
  return hz;
}

Matrix create_mel_filterbank(size_t fft_size, size_t mel_bands, size_t sample_rate) {
  const size_t bins = fft_size / 2 + 1;
  Matrix fb(mel_bands, bins);
  const double sr = static_cast<double>(sample_rate);
  const auto hz = mel_points_hz(0.0, hz_to_mel(sr / 2.0), mel_bands);
  std::vector<double> freq(bins);
  for (size_t k = 0; k < bins; ++k)
    freq[k] = sr * static_cast<double>(k) / static_cast<double>(fft_size);
  std::vector<double> fdiff(mel_bands + 1);
  for (size_t i = 0; i <= mel_bands; ++i)
    fdiff[i] = hz[i + 1] - hz[i];
  for (size_t b = 0; b < mel_bands; ++b) {
    const auto norm = static_cast<float>(2.0 / (hz[b + 2] - hz[b]));
    for (size_t k = 0; k < bins; ++k) {
      const double lower = (freq[k] - hz[b]) / fdiff[b];
      const double upper = (hz[b + 2] - freq[k]) / fdiff[b + 1];
      const auto weight = static_cast<float>(std::max(0.0, std::min(lower, upper)));
      fb.at(b, k) = weight * norm;
    }
  }
  return fb;
}

FeatureCache FeatureCache::from_config(const PreprocessorConfig& config) {
  return FeatureCache{create_mel_filterbank(config.fft_size, config.mel_bands, config.sample_rate),
                      std::make_shared<const RealFft>(config.fft_size)};
}

std::vector<float> downmix_to_mono(std::span<const float> samples, uint16_t channels) {
  if (channels <= 1) return {samples.begin(), samples.end()};
  const float c = static_cast<float>(channels);
  std::vector<float> out;
  out.reserve((samples.size() + channels - 1) / channels);
  for (size_t i = 0; i < samples.size(); i += channels) {
    const size_t end = std::min(samples.size(), i + channels);
    float sum = 0.0f;
    for (size_t j = i; j < end; ++j)
      sum += samples[j];
    out.push_back(sum / c);
  }
  return out;
}

std::vector<float> apply_preemphasis(std::span<const float> samples, float coefficient) {
  std::vector<float> out(samples.size());
  if (samples.empty()) return out;
  out[0] = samples[0];
  for (size_t i = 1; i < samples.size(); ++i)
    out[i] = samples[i] - coefficient * samples[i - 1];
  return out;
}

std::expected<Matrix, Error> compute_power_spectrogram(std::span<const float> samples,
                                                       const RealFft& fft, size_t fft_size,
                                                       size_t hop_length, size_t window_length) {
  auto stft = plan_stft(samples, fft, fft_size, hop_length, window_length);
  if (!stft) return std::unexpected(stft.error());
  Matrix power(stft->bins, stft->frames);
  for (size_t t = 0; t < stft->frames; t += kLanes) {
    stft->block(t);
    const size_t valid = std::min(kLanes, stft->frames - t);
    for (size_t k = 0; k < stft->bins; ++k) {
      for (size_t l = 0; l < valid; ++l)
        power.at(k, t + l) = stft->power[k * kLanes + l];
    }
  }
  return power;
}

std::expected<Features, Error> extract_features(std::vector<float> samples, uint32_t sample_rate,
                                                uint16_t channels, const PreprocessorConfig& config,
                                                const FeatureCache& cache) {
  if (sample_rate != config.sample_rate) {
    return std::unexpected(Error::audio(fmt::format(
        "Audio sample rate {} doesn't match expected {}. Please resample your audio first.",
        sample_rate, config.sample_rate)));
  }
  if (channels > 1) samples = downmix_to_mono(samples, channels);
  // Pre-emphasis in place, from the end so that each step still reads the original sample.
  for (size_t i = samples.size(); i-- > 1;)
    samples[i] = samples[i] - config.preemphasis * samples[i - 1];
  auto stft =
      plan_stft(samples, *cache.fft, config.fft_size, config.hop_length, config.window_length);
  if (!stft) return std::unexpected(stft.error());

  const Matrix& filterbank = cache.mel_filterbank;
  const auto ranges = band_ranges(filterbank, stft->bins);
  Features features{Matrix(stft->frames, filterbank.rows),
                    std::min(stft->frames, samples.size() / config.hop_length)};
  static const bool avx2 = __builtin_cpu_supports("avx2");
  (avx2 ? log_mel_avx2 : log_mel_generic)(*stft, filterbank, ranges, features.valid_frames,
                                          features.values);
  return features;
}

}  // namespace vorlane::model_runner
