// Whether videos play in real time in this process: the application runner switches it on once
// for an ordinary windowed run; headless and recorded runs leave it off.
#pragma once

namespace quon::media::video {

// Sets the process's flag; only the call that set it starts the upkeep of every video.
void enable_playback();
bool playback_enabled();

}  // namespace quon::media::video
