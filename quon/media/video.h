// Videos behind native surfaces as paint sees them: which video feeds a surface, making the
// video's frame for a time the surface's current frame, and folding frame counters into the
// frame's video signature. Decoding belongs to a player that plugs in as `VideoFrames`; until
// one plays a video, the video has no frames and its counter stays where it is.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "quon/element/media_refs.h"
#include "quon/media/native_surface.h"

namespace quon::media {

// The runtime's video state handed to every pull: how the frame's time is read.
struct VideoState {
  bool virtual_clock = false;  // the time is the headless clock's, not a real timestamp
};

// A frame made current and whether another one is already due.
struct Pulled {
  uint64_t counter = 0;
  bool more = false;
};

// What decodes a video: the frame for a time (its counter moves on with every new frame).
class VideoFrames {
 public:
  virtual ~VideoFrames() = default;
  virtual Pulled frame_at(double time, const VideoState& state) = 0;
};

// A video's state shared with the threads that decode it. The counter is the latest frame's,
// moved on by the player even while no surface pulls it.
struct Video {
  mutable std::mutex lock;
  uint64_t counter = 0;
  std::shared_ptr<VideoFrames> frames;  // none: nothing plays the video yet
};

}  // namespace quon::media

namespace quon::media::video {

// Makes the video's frame for the time the surface's current frame.
quon::media::Pulled pull_frame(quon::media::Video& video, quon::media::NativeSurfaceState& surface,
                               double time, const quon::media::VideoState& state);

// signature + rotl((counter ^ rotl(identity, 32)) * 0x9E3779B97F4A7C15, 31), wrapping.
uint64_t fold(uint64_t signature, uint64_t counter, const quon::media::NativeSurfaceState& surface);

// Folds a video's current counter in without pulling a frame, so that a video that moves on
// while its element is not drawn still changes the signature; a surface without a video
// leaves the signature as it is.
uint64_t fold_unpulled(uint64_t signature, const NativeSurface& surface);

// Seconds of the calling thread's headless video clock, the time a headless or recorded run
// steps its videos by.
double& headless_clock();

// Sets the calling thread's headless video clock to 0.
void headless_reset();

// Advances every registered video by one frame of a headless or recorded run. Until a player
// registers videos there is nothing to advance.
void headless_frame();

}  // namespace quon::media::video
