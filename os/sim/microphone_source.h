// Where the simulated microphone's sound comes from: a WAV file named by the desktop script.
// The audio layer reads it when it opens a simulated input stream.
#pragma once

#include <filesystem>
#include <optional>

namespace os::sim::microphone_source {

void set_wav_path(std::optional<std::filesystem::path> path);
std::optional<std::filesystem::path> wav_path();

}  // namespace os::sim::microphone_source
