// The resampler on a chosen instruction set, for the tests and benchmarks that compare its
// vector paths; both give the same samples as the default entry point.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorlane::resample {

// Scalar: one output at a time, the form the vector paths must reproduce.
enum class Isa : uint8_t { Scalar, Sse2, Avx2 };

bool isa_supported(Isa isa);

// The default entry point picks AVX2 when the processor has it.
std::vector<int16_t> resample_with(Isa isa, std::span<const int16_t> samples, uint32_t from_rate,
                                   uint32_t to_rate);

}  // namespace vorlane::resample
