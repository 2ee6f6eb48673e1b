// Host selection: fixed at start from the environment unless a caller chooses one.
#include <atomic>
#include <cstdlib>
#include <string_view>

#include "os/cg/x11.h"
#include "os/coreaudio/hosts.h"

namespace os::coreaudio {
namespace {

std::atomic<int> chosen{-1};

// On the live desktop the real devices are the default; the variable still chooses.
HostKind kind_from_environment() {
  const char* value = std::getenv("VORLANE_AUDIO_HOST");
  if (!value) return cg::x11::attached() ? HostKind::PortAudio : HostKind::Simulated;
  if (std::string_view(value) == "portaudio") return HostKind::PortAudio;
  return HostKind::Simulated;
}

}  // namespace

Host& host(HostKind kind) {
  return kind == HostKind::PortAudio ? portaudio_host() : simulated_host();
}

void select_host(HostKind kind) {
  chosen.store(static_cast<int>(kind));
}

Host& default_host() {
  int kind = chosen.load();
  if (kind < 0) {
    int expected = -1;
    chosen.compare_exchange_strong(expected, static_cast<int>(kind_from_environment()));
    kind = chosen.load();
  }
  return host(static_cast<HostKind>(kind));
}

}  // namespace os::coreaudio
