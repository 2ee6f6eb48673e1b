// Headless stepping: only audio elements are stepped here; videos step when painted.
#include "quon/media/headless_clock.h"

#include <vector>

#include "quon/media/playback.h"
#include "quon/media/video.h"

namespace quon::media::video {

namespace {

struct Headless {
  std::optional<double> clock;
  std::vector<std::weak_ptr<Shared>> videos;
};

Headless& headless() {
  thread_local Headless h;
  return h;
}

}  // namespace

void headless_reset() {
  headless().clock = 0.0;
}

std::optional<double> headless_clock() {
  return headless().clock;
}

void headless_register(const std::shared_ptr<Shared>& video) {
  headless().videos.push_back(video);
}

void headless_frame(double t) {
  Headless& h = headless();
  h.clock = t;
  std::erase_if(h.videos, [](const std::weak_ptr<Shared>& w) { return w.expired(); });
  const std::vector<std::weak_ptr<Shared>> videos = h.videos;
  for (const std::weak_ptr<Shared>& w : videos) {
    const std::shared_ptr<Shared> v = w.lock();
    if (!v || !v->audio || playback_enabled()) continue;
    bool playing;
    {
      std::lock_guard guard(v->state_lock);
      playing = v->state.playing;
    }
    if (playing) ensure_metadata(*v);
    {
      std::lock_guard guard(v->state_lock);
      if (v->state.meta) clock_step(v->state, t);
    }
    v->changed(false);
  }
}

}  // namespace quon::media::video
