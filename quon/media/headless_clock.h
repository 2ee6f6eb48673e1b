// The headless clock of a thread's runtimes: the run clock each headless frame is stepped to,
// and the videos of the thread whose audio elements it steps.
#pragma once

#include <memory>
#include <optional>

namespace quon::media::video {

struct Shared;

// Sets this thread's headless clock to 0 s (an application runtime was constructed).
void headless_reset();
// Steps this thread's audio elements to run time t, while real playback is off.
void headless_frame(double t);
// This thread's headless clock, none before the first reset or frame.
std::optional<double> headless_clock();
// Adds a video to this thread's headless videos.
void headless_register(const std::shared_ptr<Shared>& video);

}  // namespace quon::media::video
