// The real FFT: the n real values are packed as n/2 complex ones, transformed by an iterative
// radix-2 FFT in the output buffer, and split into the real signal's spectrum. Lengths that are
// not twice a power of two use a direct DFT. The batched power spectra run the same steps on
// vectors whose lanes are separate inputs, so each lane's arithmetic is the single transform's.
#include "model_runner/fft.h"

#include <fmt/core.h>

#include <cmath>
#include <numbers>

namespace vorlane::model_runner {
namespace {

bool is_power_of_two(size_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

std::complex<float> unit(double turns) {
  const double a = -2.0 * std::numbers::pi * turns;
  return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

// Plain complex product; the library operator also handles infinities, at a high cost.
std::complex<float> cmul(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Callers' buffers are only float-aligned.
using F32x8 = float __attribute__((vector_size(32), aligned(4)));
static_assert(sizeof(F32x8) / sizeof(float) == RealFft::kLanes);

// Real and imaginary parts are kept in separate vectors; the statements mirror process().
template <typename V>
[[gnu::always_inline]] inline void power_lanes_on(size_t half, const size_t* bit_reverse,
                                                  const std::complex<float>* twiddles,
                                                  const std::complex<float>* post,
                                                  const float* input, float* power,
                                                  float* scratch) {
  const V* x = reinterpret_cast<const V*>(input);
  V* zr = reinterpret_cast<V*>(scratch);
  V* zi = zr + half;
  V* p = reinterpret_cast<V*>(power);
  for (size_t j = 0; j < half; ++j) {
    zr[bit_reverse[j]] = x[2 * j];
    zi[bit_reverse[j]] = x[2 * j + 1];
  }
  for (size_t size = 2; size <= half; size *= 2) {
    const size_t stride = half / size;
    const size_t span = size / 2;
    for (size_t start = 0; start < half; start += size) {
      for (size_t k = 0; k < span; ++k) {
        const float wr = twiddles[k * stride].real();
        const float wi = twiddles[k * stride].imag();
        const size_t a = start + k;
        const size_t b = a + span;
        const V br = zr[b] * wr - zi[b] * wi;
        const V bi = zr[b] * wi + zi[b] * wr;
        const V ar = zr[a];
        const V ai = zi[a];
        zr[a] = ar + br;
        zi[a] = ai + bi;
        zr[b] = ar - br;
        zi[b] = ai - bi;
      }
    }
  }
  const V zero{};
  const V dc = zr[0] + zi[0];
  const V nyquist = zr[0] - zi[0];
  p[0] = dc * dc + zero * zero;
  p[half] = nyquist * nyquist + zero * zero;
  for (size_t k = 1; k <= half / 2; ++k) {
    const size_t m = half - k;
    auto bin = [&](size_t ia, size_t ib, size_t at, V* out) {
      const V bcr = zr[ib];
      const V bci = -zi[ib];
      const V even_r = (zr[ia] + bcr) * 0.5f;
      const V even_i = (zi[ia] + bci) * 0.5f;
      const V diff_r = zr[ia] - bcr;
      const V diff_i = zi[ia] - bci;
      const V odd_r = diff_i * 0.5f;
      const V odd_i = -diff_r * 0.5f;
      const float pr = post[at].real();
      const float pi = post[at].imag();
      const V re = even_r + (pr * odd_r - pi * odd_i);
      const V im = even_i + (pr * odd_i + pi * odd_r);
      *out = re * re + im * im;
    };
    V pk, pm;
    bin(k, m, k, &pk);
    bin(m, k, m, &pm);
    p[k] = pk;
    p[m] = pm;
  }
}

void power_lanes_generic(size_t half, const size_t* bit_reverse,
                         const std::complex<float>* twiddles, const std::complex<float>* post,
                         const float* input, float* power, float* scratch) {
  power_lanes_on<F32x8>(half, bit_reverse, twiddles, post, input, power, scratch);
}

[[gnu::target("avx2")]] void power_lanes_avx2(size_t half, const size_t* bit_reverse,
                                              const std::complex<float>* twiddles,
                                              const std::complex<float>* post, const float* input,
                                              float* power, float* scratch) {
  power_lanes_on<F32x8>(half, bit_reverse, twiddles, post, input, power, scratch);
}

}  // namespace

void RealFft::power_lanes(std::span<const float> input, std::span<float> power,
                          std::span<float> scratch) const {
  if (!radix2_) {
    std::vector<float> one(n_);
    std::vector<std::complex<float>> spectrum(n_ / 2 + 1);
    for (size_t l = 0; l < kLanes; ++l) {
      for (size_t j = 0; j < n_; ++j)
        one[j] = input[j * kLanes + l];
      (void)process(one, spectrum);
      for (size_t k = 0; k < spectrum.size(); ++k) {
        const float re = spectrum[k].real();
        const float im = spectrum[k].imag();
        power[k * kLanes + l] = re * re + im * im;
      }
    }
    return;
  }
  static const bool avx2 = __builtin_cpu_supports("avx2");
  (avx2 ? power_lanes_avx2 : power_lanes_generic)(half_, bit_reverse_.data(), twiddles_.data(),
                                                  post_.data(), input.data(), power.data(),
                                                  scratch.data());
}

RealFft::RealFft(size_t n) : n_(n), half_(n / 2), radix2_(n % 2 == 0 && is_power_of_two(n / 2)) {
  if (!radix2_) return;
  twiddles_.resize(half_ / 2);
  for (size_t k = 0; k < half_ / 2; ++k)
    twiddles_[k] = unit(static_cast<double>(k) / half_);
  post_.resize(half_ + 1);
  for (size_t k = 0; k <= half_; ++k)
    post_[k] = unit(static_cast<double>(k) / n_);
  bit_reverse_.resize(half_);
  size_t bits = 0;
  while ((size_t{1} << bits) < half_)
    ++bits;
  for (size_t i = 0; i < half_; ++i) {
    size_t r = 0;
    for (size_t b = 0; b < bits; ++b)
      r |= ((i >> b) & 1) << (bits - 1 - b);
    bit_reverse_[i] = r;
  }
}

std::expected<void, std::string> RealFft::process(std::span<const float> input,
                                                  std::span<std::complex<float>> output) const {
  if (input.size() != n_) {
    return std::unexpected(
        fmt::format("input length {} does not match the planned {}", input.size(), n_));
  }
  if (output.size() != n_ / 2 + 1) {
    return std::unexpected(
        fmt::format("output length {} does not match {}", output.size(), n_ / 2 + 1));
  }
  if (!radix2_) {
    for (size_t k = 0; k <= n_ / 2; ++k) {
      std::complex<float> acc = 0;
      for (size_t j = 0; j < n_; ++j)
        acc += input[j] * unit(static_cast<double>(j * k % n_) / n_);
      output[k] = acc;
    }
    return {};
  }

  // z[j] = x[2j] + i x[2j+1], placed in bit-reversed order.
  std::complex<float>* z = output.data();
  for (size_t j = 0; j < half_; ++j)
    z[bit_reverse_[j]] = {input[2 * j], input[2 * j + 1]};
  // Butterflies on the floats directly (std::complex<float> is array-compatible): the packed
  // complex temporaries the compiler makes otherwise cost more than the arithmetic.
  float* d = reinterpret_cast<float*>(z);
  const float* tw = reinterpret_cast<const float*>(twiddles_.data());
  for (size_t size = 2; size <= half_; size *= 2) {
    const size_t stride = half_ / size;
    const size_t span = size / 2;
    for (size_t start = 0; start < half_; start += size) {
      for (size_t k = 0; k < span; ++k) {
        const float wr = tw[2 * k * stride];
        const float wi = tw[2 * k * stride + 1];
        float* a = d + 2 * (start + k);
        float* b = d + 2 * (start + k + span);
        const float br = b[0] * wr - b[1] * wi;
        const float bi = b[0] * wi + b[1] * wr;
        const float ar = a[0];
        const float ai = a[1];
        a[0] = ar + br;
        a[1] = ai + bi;
        b[0] = ar - br;
        b[1] = ai - bi;
      }
    }
  }

  // X[k] = E[k] + e^(-2 pi i k / n) O[k], with E and O the even and odd samples' spectra.
  const std::complex<float> z0 = z[0];
  output[0] = {z0.real() + z0.imag(), 0.0f};
  output[half_] = {z0.real() - z0.imag(), 0.0f};
  for (size_t k = 1; k <= half_ / 2; ++k) {
    const size_t m = half_ - k;
    const std::complex<float> zk = z[k];
    const std::complex<float> zm = z[m];
    auto bin = [&](std::complex<float> a, std::complex<float> b, size_t at) {
      const std::complex<float> bc = std::conj(b);
      const std::complex<float> even = (a + bc) * 0.5f;
      const std::complex<float> diff = a - bc;
      const std::complex<float> odd{diff.imag() * 0.5f, -diff.real() * 0.5f};  // diff / 2i
      return even + cmul(post_[at], odd);
    };
    const std::complex<float> xk = bin(zk, zm, k);
    const std::complex<float> xm = bin(zm, zk, m);
    output[k] = xk;
    output[m] = xm;
  }
  return {};
}

}  // namespace vorlane::model_runner
