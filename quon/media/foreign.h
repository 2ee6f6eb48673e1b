// Foreign audio decoding: Ogg and Matroska/WebM audio (Vorbis, Opus) decoded whole into a 16-bit
// PCM WAV file in the user's private temporary folder, for the platform player to play.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quon/media/video_slot.h"

namespace quon::media::video::foreign {

std::expected<std::shared_ptr<Wav>, std::string> decode(std::vector<uint8_t> bytes);
// The same for media in a file, read from there rather than copied into memory.
std::expected<std::shared_ptr<Wav>, std::string> decode_file(const std::filesystem::path& path);

// The folder decoded files go to: "quon-audio" in the per-user temporary folder.
std::expected<std::filesystem::path, std::string> folder();

// The last granule position of the Ogg stream whose first page starts with `head`; none when
// the bytes hold no such page with a granule.
std::optional<uint64_t> last_granule(std::span<const uint8_t> bytes, std::string_view head);

}  // namespace quon::media::video::foreign
