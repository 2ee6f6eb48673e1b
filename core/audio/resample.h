// Windowed-sinc resampling of 16-bit mono recordings between any two integer rates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorlane::resample {

// Polyphase Blackman-windowed sinc with its pass band ending at 0.44 x the lower rate. Equal
// rates or a rate of 0 give a copy; n samples give n x to_rate / from_rate samples.
std::vector<int16_t> resample(std::span<const int16_t> samples, uint32_t from_rate,
                              uint32_t to_rate);

}  // namespace vorlane::resample
