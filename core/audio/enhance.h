// Recording clean-up before recognition: DC removal, an 80 Hz high-pass and a bounded gain.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorlane::dsp {

// A new array of the same length. Quiet recordings (filtered peak from 0.02 up) are raised
// towards a 0.707 peak by at most 2.5x; gains of 1.05 or less are not applied.
std::vector<int16_t> enhance_audio(std::span<const int16_t> samples, uint32_t sample_rate);

}  // namespace vorlane::dsp
