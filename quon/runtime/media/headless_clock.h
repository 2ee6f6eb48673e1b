// The headless clocks that a new runtime resets: the video clock (per thread) and the
// recorders' virtual clock.
#pragma once

namespace quon::runtime::media {

// Seconds of the calling thread's headless video clock.
double& headless_video_clock();

}  // namespace quon::runtime::media

namespace quon::runtime::tooling {

// Seconds of the recorders' virtual clock.
double& recorder_clock();
inline void recorder_headless_reset() {
  recorder_clock() = 0;
}

}  // namespace quon::runtime::tooling
