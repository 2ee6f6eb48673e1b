// The real FFT: the n real values are packed as n/2 complex ones, transformed by an iterative
// radix-2 FFT in the output buffer, and split into the real signal's spectrum. Lengths that are
// not twice a power of two use a direct DFT.
#include "model_runner/fft.h"

#include <fmt/core.h>

#include <cmath>
#include <numbers>

namespace model_runner {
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

}  // namespace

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
  for (size_t size = 2; size <= half_; size *= 2) {
    const size_t stride = half_ / size;
    for (size_t start = 0; start < half_; start += size) {
      for (size_t k = 0; k < size / 2; ++k) {
        const std::complex<float> w = twiddles_[k * stride];
        const std::complex<float> a = z[start + k];
        const std::complex<float> b = cmul(z[start + k + size / 2], w);
        z[start + k] = a + b;
        z[start + k + size / 2] = a - b;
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

}  // namespace model_runner
