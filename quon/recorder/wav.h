// The WAV file of a simulated recording: 16-bit mono PCM behind the 44-byte header.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "quon/recorder/shared.h"

namespace quon::recorder {

// The 44-byte header of n samples at the rate.
std::string wav_header(uint32_t rate, uint64_t samples);

// Writes n samples of the signal, each clamped to −1 … 1, times 32767, rounded half away from
// zero; "the recording is too long for a WAV file" when the sizes do not fit 32 bits.
std::expected<void, std::string> write_wav(const std::filesystem::path& path, const Signal& signal,
                                           uint32_t rate, uint64_t samples);

}  // namespace quon::recorder
