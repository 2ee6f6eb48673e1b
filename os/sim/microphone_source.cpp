// The simulated microphone's WAV source.
#include "os/sim/microphone_source.h"

#include <mutex>

#include "os/sim/sim.h"

namespace os::sim::microphone_source {
namespace {

std::mutex mutex;
std::optional<std::filesystem::path> source;

const os::sim::OnReset reset_source([] {
  std::lock_guard lock(mutex);
  source.reset();
});

}  // namespace

void set_wav_path(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex);
  source = std::move(path);
}

std::optional<std::filesystem::path> wav_path() {
  std::lock_guard lock(mutex);
  return source;
}

}  // namespace os::sim::microphone_source
