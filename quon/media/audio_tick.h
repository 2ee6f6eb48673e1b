// The upkeep of players no paint pulls: a main-thread step per video, the "quon-audio-tick"
// thread that asks for it every 50 ms while a video needs it, and the walk that real-time
// playback's switch-on makes over every video.
#pragma once

#include <memory>

namespace quon::media::video {
struct Shared;
}  // namespace quon::media::video

namespace quon::media::video::macos {

// Enters a new video in the process's list.
void register_video(const std::shared_ptr<Shared>& video);
// One upkeep step on the main thread; true while the video needs further ticks.
bool tick_one(Shared& video);
void tick_audio(Shared& video);
void tick_all();
void enable_all();
// The tick thread's body.
void start_ticking();
// Whether a tick thread exists.
bool ticker_running();

}  // namespace quon::media::video::macos
