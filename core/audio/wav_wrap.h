// Packs a cleaned-up recording into the in-memory WAV file given to the speech recogniser.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vorlane::wav {

// enhance_audio at 16000 Hz, then a 16-bit mono 16000 Hz PCM WAV (44-byte header + samples).
std::expected<std::vector<uint8_t>, std::string> wrap_in_wav(std::span<const int16_t> samples);

}  // namespace vorlane::wav
