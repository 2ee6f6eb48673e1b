// Whether videos play for real in this process: a live window switches it on once at start-up;
// headless and recorded runs leave it off and step videos by their own clock.
#pragma once

#include <atomic>

namespace quon::media::video {

inline std::atomic<bool>& playback_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Switches real playback on for the process; true only for the call that did it.
inline bool enable_playback() {
  return !playback_flag().exchange(true);
}

inline bool playback_enabled() {
  return playback_flag().load();
}

}  // namespace quon::media::video
