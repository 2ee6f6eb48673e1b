// The simulated microphone's WAV source.
#include "os/sim/microphone_source.h"

#include "base/guarded.h"

namespace os::sim::microphone_source {
namespace {

base::Guarded<std::optional<std::filesystem::path>> g_source;

}  // namespace

void set_wav_path(std::optional<std::filesystem::path> path) {
  g_source.with([&](auto& source) { source = std::move(path); });
}

std::optional<std::filesystem::path> wav_path() {
  return g_source.with([](const auto& source) { return source; });
}

}  // namespace os::sim::microphone_source
