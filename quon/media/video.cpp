// Video surfaces: the surface's video, pulled frames and the video signature's fold.
#include "quon/media/video.h"

#include <bit>

namespace quon::media::video {

using quon::media::NativeSurfaceState;
using quon::media::Pulled;

Pulled pull_frame(quon::media::Video& video, NativeSurfaceState& surface, double time,
                  const quon::media::VideoState& state) {
  Pulled out;
  {
    std::lock_guard guard(video.lock);
    if (video.frames) {
      out = video.frames->frame_at(time, state);
      video.counter = out.counter;
    } else {
      out.counter = video.counter;
    }
  }
  surface.make_current(out.counter);
  return out;
}

uint64_t fold(uint64_t signature, uint64_t counter, const NativeSurfaceState& surface) {
  const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(&surface));
  return signature + std::rotl((counter ^ std::rotl(id, 32)) * 0x9E3779B97F4A7C15ull, 31);
}

uint64_t fold_unpulled(uint64_t signature, const NativeSurface& surface) {
  if (!surface.state) return signature;
  const std::shared_ptr<quon::media::Video> v = surface.state->video();
  if (!v) return signature;
  uint64_t counter;
  {
    std::lock_guard guard(v->lock);
    counter = v->counter;
  }
  return fold(signature, counter, *surface.state);
}

double& headless_clock() {
  thread_local double seconds = 0;
  return seconds;
}

void headless_reset() {
  headless_clock() = 0;
}

void headless_frame() {}

}  // namespace quon::media::video
