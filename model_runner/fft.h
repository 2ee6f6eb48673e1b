// A forward real FFT of one fixed length, planned once: n real values in, n/2 + 1 complex bins
// out, unscaled (X[k] = sum x[j] e^(-2 pi i jk / n)).
#pragma once

#include <complex>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vorlane::model_runner {

class RealFft {
 public:
  explicit RealFft(size_t n);

  size_t len() const { return n_; }
  // `input` must hold len() values, `output` len()/2 + 1. Safe to call from several threads.
  std::expected<void, std::string> process(std::span<const float> input,
                                           std::span<std::complex<float>> output) const;

  // The power spectra |X[k]|^2 of kLanes inputs at once, one per vector lane, each lane computed
  // with exactly the operations of process() and the product re x re + im x im: input[j x kLanes
  // + l] is value j of input l, power[k x kLanes + l] bin k of input l. `scratch` holds
  // len() x kLanes floats. Sizes are the caller's to get right.
  static constexpr size_t kLanes = 8;
  void power_lanes(std::span<const float> input, std::span<float> power,
                   std::span<float> scratch) const;

 private:
  size_t n_;
  size_t half_;                                // n / 2, the complex transform's length
  bool radix2_;                                // half_ is a power of two and n is even
  std::vector<std::complex<float>> twiddles_;  // e^(-2 pi i k / half), k < half / 2
  std::vector<std::complex<float>> post_;      // e^(-2 pi i k / n), k <= half
  std::vector<size_t> bit_reverse_;
};

}  // namespace vorlane::model_runner
