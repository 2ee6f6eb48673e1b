// The real-time player of a video or audio element, on the main thread: one AVPlayer per
// element, created lazily, its loading followed, the element's controls sent to it, its clock
// read back into the position, the end detected, and for videos the picture shown at each
// painted frame's display time copied into the native surface. At most four paused, settled
// players are kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "quon/media/video.h"

namespace quon::media::video::macos {

using Lock = std::unique_lock<std::mutex>;

// Paint's pull with a real instant (slot and state locked inside); true when another frame
// should follow.
bool pull_live(Shared& video, NativeSurfaceState& surface,
               std::chrono::steady_clock::time_point instant);
// Drops the slot's player (its platform objects are released on the main thread).
void release_player(Slot& slot);
// True when a player exists afterwards (slot and state locked). An audio element still loading
// asks for its metadata probe. `created` tells whether the player was made just now.
bool ensure_player(Shared& video, Slot& slot, PlaybackState& state, bool* created = nullptr);
// The player's loading status (slot and state locked); false when the player was dropped.
bool poll(Shared& video, Slot& slot, PlaybackState& state);
// Sends the element's mute, seek and rate to the player (slot and state locked).
void apply(Slot& slot, PlaybackState& state);
// Reads the player's clock into the position and handles the end; `live` with the item time of
// the painted frame, else (the audio upkeep) with the player's current time.
void observe(Slot& slot, PlaybackState& state, bool live, double item_time);
// Ends a step: forgets an old seek, releases both locks, and parks a paused, settled player
// (releasing the oldest beyond four). True while the element should keep animating.
bool idle_park(Shared& video, Lock& slot, Lock& state);
void idle_forget(const Shared& video);
// Whether the slot's player has seen its item ready.
bool ready_seen(const Slot& slot);
// The number of videos whose paused player is kept.
size_t idle_count();

// An instant on the host clock, in seconds.
double host_time(std::chrono::steady_clock::time_point instant);
// A preferred transform's (a, b, c, d) as a quarter turn or flip packed in signed bytes from
// the low byte up; the identity 0x01000001 for any other transform.
uint32_t orientation_of(double a, double b, double c, double d);

}  // namespace quon::media::video::macos
