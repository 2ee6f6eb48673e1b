// The resampler: one low-pass kernel per fractional phase, precomputed when there are at most
// 1024 phases. Kernels are built in f64 and applied with f32 accumulation in tap order.
#include "core/audio/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlane::resample {
namespace {

constexpr uint32_t kMaxBankPhases = 1024;
constexpr double kPassBand = 0.44;
constexpr double kHalfWidthZeros = 24.0;

uint32_t gcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// `k` is scratch room for 2 x half values.
void build_kernel(double frac, size_t half, double cutoff, double* k, float* taps) {
  const size_t n = 2 * half;
  const double pi = std::numbers::pi;
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double x = frac + (static_cast<double>(half) - 1.0 - static_cast<double>(i));
    const double u = 2.0 * cutoff * x;
    const double sinc = std::abs(u) < 1e-12 ? 1.0 : std::sin(pi * u) / (pi * u);
    double window = 0.0;
    if (std::abs(x / static_cast<double>(half)) <= 1.0) {
      const double v = pi * x / static_cast<double>(half);
      window = 0.42 + 0.5 * std::cos(v) + 0.08 * std::cos(2.0 * v);
    }
    k[i] = sinc * window;
    sum += k[i];
  }
  for (size_t i = 0; i < n; ++i)
    taps[i] = static_cast<float>(sum != 0.0 ? k[i] / sum : k[i]);
}

int16_t to_i16(float acc) {
  const float r = std::round(acc);  // halves away from zero
  return static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

}  // namespace

std::vector<int16_t> resample(std::span<const int16_t> samples, uint32_t from_rate,
                              uint32_t to_rate) {
  const size_t n = samples.size();
  if (n == 0) return {};
  if (from_rate == 0 || to_rate == 0 || from_rate == to_rate) {
    return {samples.begin(), samples.end()};
  }
  const uint32_t g = gcd(from_rate, to_rate);
  const uint64_t phases = to_rate / g;
  const uint64_t step = from_rate / g;
  const double cutoff = std::min(from_rate, to_rate) * kPassBand / from_rate;
  const auto half = static_cast<size_t>(std::ceil(kHalfWidthZeros / (2.0 * cutoff)));
  const size_t taps = 2 * half;
  const uint64_t out_len = static_cast<uint64_t>(n) * to_rate / from_rate;

  std::vector<double> work(taps);
  std::vector<float> bank;
  if (phases <= kMaxBankPhases) {
    bank.resize(phases * taps);
    for (uint64_t p = 0; p < phases; ++p) {
      build_kernel(static_cast<double>(p) / static_cast<double>(phases), half, cutoff, work.data(),
                   &bank[p * taps]);
    }
  }
  if (out_len == 0) return {};

  std::vector<int16_t> out;
  out.reserve(out_len);
  std::vector<float> scratch(bank.empty() ? taps : 0);
  std::vector<float> input(samples.begin(), samples.end());
  const auto ni = static_cast<int64_t>(n);
  const auto h = static_cast<int64_t>(half);
  for (uint64_t i = 0; i < out_len; ++i) {
    const uint64_t pos = i * step;
    const uint64_t t = pos / phases;
    const uint64_t p = pos - t * phases;
    const float* kernel;
    if (bank.empty()) {
      build_kernel(static_cast<double>(p) / static_cast<double>(phases), half, cutoff, work.data(),
                   scratch.data());
      kernel = scratch.data();
    } else {
      kernel = &bank[p * taps];
    }
    const int64_t first = static_cast<int64_t>(t) - h + 1;  // input index of tap 0
    // Taps whose input index lies outside the signal contribute nothing.
    const int64_t k0 = std::max<int64_t>(0, -first);
    const int64_t k1 = std::min<int64_t>(static_cast<int64_t>(taps), ni - first);
    float acc = 0.0f;
    for (int64_t k = k0; k < k1; ++k)
      acc = acc + kernel[k] * input[first + k];
    out.push_back(to_i16(acc));
  }
  return out;
}

}  // namespace vorlane::resample
