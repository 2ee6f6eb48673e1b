// The real-time player of a video or audio element on the main thread. Only the steps the
// frame flow and the audio upkeep call are here; the AVPlayer behind them is not built yet, so
// a playing element without a player shows posters and asks for no frames.
#pragma once

#include <chrono>

#include "quon/media/video.h"

namespace quon::media::video::macos {

// Paint's pull with a real instant (slot and state locked inside); true when another frame
// should follow.
bool pull_live(Shared& video, NativeSurfaceState& surface,
               std::chrono::steady_clock::time_point instant);
// Drops the slot's player (its platform objects are released on the main thread).
void release_player(Slot& slot);
// True when a player exists afterwards (slot and state locked). An audio element still loading
// asks for its metadata probe.
bool ensure_player(Shared& video, Slot& slot, PlaybackState& state);

}  // namespace quon::media::video::macos
