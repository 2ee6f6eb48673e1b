// Audio elements' upkeep and the tick thread.
#include "quon/media/audio_tick.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "base/thread.h"
#include "os/dispatch/main_queue.h"
#include "quon/media/video.h"
#include "quon/media/video_player.h"
#include "quon/media/video_poster.h"

namespace quon::media::video::macos {

namespace {

std::mutex VIDEOS_LOCK;
std::vector<std::weak_ptr<Shared>> VIDEOS;
std::atomic<bool> TICK_WANTED{false};
std::atomic<bool> TICKER_RUNNING{false};

std::vector<std::shared_ptr<Shared>> live_videos() {
  std::lock_guard guard(VIDEOS_LOCK);
  std::erase_if(VIDEOS, [](const std::weak_ptr<Shared>& w) { return w.expired(); });
  std::vector<std::shared_ptr<Shared>> out;
  for (const auto& w : VIDEOS)
    if (auto v = w.lock()) out.push_back(std::move(v));
  return out;
}

}  // namespace

void register_video(const std::shared_ptr<Shared>& video) {
  std::lock_guard guard(VIDEOS_LOCK);
  VIDEOS.push_back(video);
}

bool tick_one(Shared& v) {
  if (!os::dispatch::is_main()) return false;
  Lock slot(v.slot_lock, std::try_to_lock);
  if (!slot.owns_lock()) return true;
  Lock state(v.state_lock);
  apply_poster(v.slot, v.state, nullptr);
  if (v.state.error) {
    release_player(v.slot);
    return false;
  }
  if (!v.slot.player && !v.state.playing) return false;
  bool created = false;
  if (!ensure_player(v, v.slot, v.state, &created)) return false;
  if (created) idle_forget(v);
  if (!poll(v, v.slot, v.state)) return false;
  apply(v.slot, v.state);
  if (!ready_seen(v.slot)) return true;
  observe(v.slot, v.state, false, 0);
  return idle_park(v, slot, state);
}

void tick_audio(Shared& v) {
  if (tick_one(v)) {
    TICK_WANTED.store(true);
    if (!TICKER_RUNNING.exchange(true)) {
      auto thread = base::spawn_named("quon-audio-tick", start_ticking);
      if (!thread) base::fatal("spawn audio tick");
      thread->detach();
    }
  }
  v.changed(true);
}

void tick_all() {
  bool keep = false;
  for (const auto& v : live_videos()) {
    keep = tick_one(*v) || keep;
    v->changed(true);
  }
  TICK_WANTED.store(keep);
}

void enable_all() {
  for (const auto& v : live_videos()) {
    poster_if_loading(*v);
    os::dispatch::async_main([v] { tick_audio(*v); });
  }
}

void start_ticking() {
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (TICK_WANTED.load()) {
      os::dispatch::async_main([] { tick_all(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    TICKER_RUNNING.store(false);
    if (!TICK_WANTED.load() || TICKER_RUNNING.exchange(true)) return;
  }
}

bool ticker_running() {
  return TICKER_RUNNING.load();
}

}  // namespace quon::media::video::macos
