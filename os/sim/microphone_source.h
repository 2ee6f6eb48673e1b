// Where the simulated microphone's sound comes from: the WAV file the desktop script names, as
// its setup recorded it (the script's playback feeds the simulated audio host itself).
#pragma once

#include <filesystem>
#include <optional>

namespace os::sim::microphone_source {

void set_wav_path(std::optional<std::filesystem::path> path);
std::optional<std::filesystem::path> wav_path();

}  // namespace os::sim::microphone_source
