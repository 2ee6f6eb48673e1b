// Video state and frame flow: snapshots, the change protocol, headless frames decoded at the
// quantised position, the failure frame, and the paint signature's fold.
#include "quon/media/video.h"

#include <bit>
#include <cmath>

#include "quon/media/audio_tick.h"
#include "quon/media/headless_clock.h"
#include "quon/media/playback.h"
#include "quon/media/video_player.h"
#include "quon/media/video_poster.h"

namespace quon::media::video {

namespace {

std::atomic<bool> PLAYBACK_ENABLED{false};

// The 32 × 18 opaque dark grey frame a failed video shows once.
CpuFrame failure_frame() {
  CpuFrame f;
  f.width = 32;
  f.height = 18;
  f.plane0.resize(size_t(32) * 18 * 4);
  for (size_t i = 0; i < f.plane0.size(); i += 4) {
    f.plane0[i] = f.plane0[i + 1] = f.plane0[i + 2] = 0x46;
    f.plane0[i + 3] = 0xFF;
  }
  f.bt709_matrix = true;
  return f;
}

// Changes the state with `edit` under its lock, then tells the views.
template <class F>
void control(Shared& v, F&& edit) {
  {
    std::lock_guard guard(v.state_lock);
    edit(v.state);
    ++v.state.generation;
  }
  v.changed(true);
}

}  // namespace

void PlaybackState::fail(std::string message) {
  if (error) return;
  error = std::move(message);
  playing = false;
  ++generation;
}

void PlaybackState::apply_meta(const MediaMeta& m) {
  meta = m;
  duration = m.duration;
  size = m.size;
  position = std::min(position, m.duration);
  if (pending_seek) pending_seek = std::min(*pending_seek, m.duration);
  ++generation;
}

Shared::Shared(MediaSource s, HeaderFields h, bool a)
    : source(std::move(s)), headers(std::move(h)), audio(a) {}

Snapshot Shared::snapshot() {
  std::lock_guard guard(state_lock);
  Snapshot s;
  s.duration = state.duration;
  if (state.error) {
    s.status = Snapshot::Status::Failed;
    s.error = *state.error;
  } else if (!state.meta) {
    s.status = Snapshot::Status::Loading;
  } else if (state.playing) {
    s.status = Snapshot::Status::Playing;
  } else if (state.ended) {
    s.status = Snapshot::Status::Ended;
  } else {
    s.status = Snapshot::Status::Ready;
  }
  s.time = state.position;
  s.size = state.size;
  s.rate = state.rate;
  s.audio = audio;
  s.looping = state.looping;
  s.muted = state.muted;
  return s;
}

void Shared::changed(bool notify) {
  uint64_t generation;
  {
    std::lock_guard guard(state_lock);
    generation = state.generation;
  }
  std::shared_ptr<const std::function<void()>> callback;
  {
    std::lock_guard guard(on_change_lock);
    if (on_change.first && on_change.second != generation) {
      on_change.second = generation;
      callback = on_change.first;
    }
  }
  if (callback && *callback) (*callback)();
  const uint64_t previous = last_notified.exchange(generation);
  if (notify && previous != generation) wake_all();
}

void Shared::wake_all() {
  std::vector<std::shared_ptr<element::live::Wake>> live;
  {
    std::lock_guard guard(wakes_lock);
    for (const auto& w : wakes)
      if (auto s = w.lock()) live.push_back(std::move(s));
  }
  for (const auto& w : live)
    w->signal();
}

VideoRef make(MediaSource source, HeaderFields headers, bool audio) {
  auto v = std::make_shared<Shared>(std::move(source), std::move(headers), audio);
  headless_register(v);
  macos::register_video(v);
  return v;
}

void play(Shared& v) {
  control(v, [](PlaybackState& s) {
    if (s.ended) {
      s.pending_seek = 0.0;
      s.ended = false;
    }
    s.playing = true;
  });
}

void pause(Shared& v) {
  control(v, [](PlaybackState& s) {
    s.playing = false;
    s.anchor.reset();
  });
}

void seek(Shared& v, double seconds) {
  control(v, [&](PlaybackState& s) {
    s.pending_seek = std::max(0.0, seconds);
    s.ended = false;
  });
}

void set_looping(Shared& v, bool looping) {
  control(v, [&](PlaybackState& s) { s.looping = looping; });
}

void set_muted(Shared& v, bool muted) {
  control(v, [&](PlaybackState& s) { s.muted = muted; });
}

void set_rate(Shared& v, float rate) {
  control(v, [&](PlaybackState& s) {
    s.rate = rate;
    s.anchor.reset();
  });
}

void set_on_change(Shared& v, std::function<void()> callback) {
  auto shared = std::make_shared<const std::function<void()>>(std::move(callback));
  std::lock_guard guard(v.on_change_lock);
  v.on_change = {std::move(shared), ~uint64_t{0}};
}

uint64_t frame_index(const MediaMeta& meta, double t) {
  const double frames = std::round(meta.duration / meta.frame_interval);
  const uint64_t n = frames >= 1 ? uint64_t(frames) : 1;
  const double i = std::floor(t / meta.frame_interval + 1e-6);
  if (!(i > 0)) return 0;
  return std::min(uint64_t(i), n - 1);
}

void clock_step(PlaybackState& s, double t) {
  const MediaMeta& meta = *s.meta;
  if (s.pending_seek) {
    s.position = std::min(*std::exchange(s.pending_seek, std::nullopt), meta.duration);
    s.anchor.reset();
  }
  if (!s.playing) return;
  if (!s.anchor || t < s.anchor->first) s.anchor = std::pair(t, s.position);
  const double p = s.anchor->second + std::max(t - s.anchor->first, 0.0) * double(s.rate);
  if (p < meta.duration) {
    s.position = p;
  } else if (meta.duration > 0 && s.looping) {
    s.position = std::fmod(p, meta.duration);
  } else {
    s.position = meta.duration;
    s.playing = false;
    s.ended = true;
    s.anchor.reset();
    ++s.generation;
  }
}

void ensure_metadata(Shared& v) {
  {
    std::lock_guard slot(v.slot_lock);
    {
      std::lock_guard state(v.state_lock);
      if (v.state.meta || v.state.error) return;
    }
    auto opened = macos::headless_open(v.slot, v.source, v.headers, v.audio);
    std::lock_guard state(v.state_lock);
    if (opened)
      v.state.apply_meta(*opened);
    else
      v.state.fail(std::move(opened.error()));
  }
  v.changed(false);
}

Pulled pull_frame(Shared& v, NativeSurfaceState& surface, const PaintClock& clock,
                  const std::shared_ptr<element::live::Wake>& wake) {
  {
    std::lock_guard guard(v.wakes_lock);
    std::erase_if(v.wakes, [](const std::weak_ptr<element::live::Wake>& w) { return w.expired(); });
    const bool known = std::any_of(v.wakes.begin(), v.wakes.end(),
                                   [&](const auto& w) { return w.lock() == wake; });
    if (wake && !known) v.wakes.push_back(wake);
  }
  if (v.audio) {
    if (clock.headless())
      ensure_metadata(v);
    else
      macos::tick_audio(v);
    std::lock_guard guard(v.state_lock);
    return {v.state.generation, false};
  }
  bool wants = false;
  if (clock.headless()) {
    ensure_metadata(v);
    std::lock_guard slot(v.slot_lock);
    std::unique_lock state(v.state_lock);
    if (v.state.meta && !v.state.error) {
      clock_step(v.state, std::get<double>(clock.time));
      const MediaMeta meta = *v.state.meta;
      const uint64_t i = frame_index(meta, v.state.position);
      if (v.state.last_frame != i) {
        state.unlock();
        auto frame = macos::headless_frame_at(
            v.slot, std::min(meta.frame_interval * (double(i) + 0.5), meta.duration), v.source,
            v.headers);
        state.lock();
        v.state.last_frame = i;
        const uint64_t serial = ++v.state.frame_serial;
        if (!frame) {
          v.state.fail(std::move(frame.error()));
        } else if (auto pushed = surface.push_bytes(std::move(*frame), serial); !pushed) {
          v.state.fail(std::move(pushed.error()));
        }
      }
      wants = v.state.playing;
    }
  } else {
    wants = macos::pull_live(v, surface, std::get<1>(clock.time));
  }
  Pulled out;
  {
    std::lock_guard state(v.state_lock);
    if (v.state.error && !v.state.failure_frame_shown) {
      v.state.failure_frame_shown = true;
      (void)surface.push_bytes(failure_frame(), ~uint64_t{0});
    }
    out = {v.state.generation, wants && !v.state.error};
  }
  v.changed(false);
  return out;
}

uint64_t fold(uint64_t signature, uint64_t generation, const NativeSurfaceState& surface) {
  const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(&surface));
  return signature + std::rotr((generation ^ std::rotr(id, 32)) * 0x9E3779B97F4A7C15ull, 33);
}

uint64_t fold_unpulled(uint64_t signature, const element::NativeSurface& surface) {
  if (!surface.state) return signature;
  const std::shared_ptr<Shared> v = surface.state->video();
  if (!v) return signature;
  uint64_t generation;
  {
    std::lock_guard guard(v->state_lock);
    generation = v->state.generation;
  }
  return fold(signature, generation, *surface.state);
}

void enable_playback() {
  if (!PLAYBACK_ENABLED.exchange(true)) macos::enable_all();
}

bool playback_enabled() {
  return PLAYBACK_ENABLED.load();
}

}  // namespace quon::media::video
