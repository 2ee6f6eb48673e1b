// The real-time player's entry points, as far as they stand without an AVPlayer: posters are
// applied and requested, failures release nothing, and no frame is asked for.
#include "quon/media/video_player.h"

#include "os/avfoundation/asset.h"
#include "os/dispatch/main_queue.h"
#include "quon/media/video_poster.h"

namespace quon::media::video::macos {

struct Player {};

Slot::Slot() : posters(std::make_shared<Posters>()), foreign(std::make_shared<ForeignCell>()) {}
Slot::~Slot() = default;

bool pull_live(Shared& v, NativeSurfaceState& surface, std::chrono::steady_clock::time_point) {
  std::lock_guard slot(v.slot_lock);
  std::unique_lock state(v.state_lock);
  apply_poster(v.slot, v.state, &surface);
  if (v.state.error) {
    release_player(v.slot);
    return false;
  }
  if (!os::dispatch::is_main()) return false;
  if (!v.slot.player && !v.state.playing) {
    std::optional<double> target = std::exchange(v.state.pending_seek, std::nullopt);
    if (!target) {
      if (v.slot.poster_requested) return false;
      target = v.state.position;
    }
    state.unlock();
    v.slot.show_poster = true;
    request_poster(*target, v, v.slot);
    return false;
  }
  return ensure_player(v, v.slot, v.state);
}

void release_player(Slot& slot) {
  slot.player.reset();
}

bool ensure_player(Shared& v, Slot& slot, PlaybackState& state) {
  if (slot.player) return true;
  if (v.audio && !state.meta && !state.error) {
    if (!slot.poster_requested) request_poster(0, v, slot);
    return false;
  }
  return false;
}

}  // namespace quon::media::video::macos
