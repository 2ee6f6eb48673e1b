// The real-time player over os/avfoundation's AVPlayer. Every step runs on the main thread with
// the video's slot lock held and its state lock taken inside it; instants are read on the host
// clock, which the simulated desktop steps in tests.
#include "quon/media/video_player.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "os/avfoundation/player.h"
#include "os/dispatch/main_queue.h"
#include "quon/media/video_open.h"
#include "quon/media/video_poster.h"

namespace quon::media::video::macos {

namespace av = os::avfoundation;

namespace {

constexpr int32_t kSeekTimescale = 600000;
constexpr uint32_t kIdentityOrientation = 0x01000001;
constexpr size_t kParkedPlayers = 4;
constexpr double kLoadTimeout = 30;
constexpr double kSeekForgotten = 2;
constexpr double kSeekLanded = 0.25;

std::mutex IDLE_LOCK;
std::vector<std::weak_ptr<Shared>> IDLE_PLAYERS;

double player_now() {
  return av::host_seconds();
}

void seek_player(av::Player& player, double t) {
  player.seek_to_time(av::make_time_with_seconds(t, kSeekTimescale), av::kTimeZero, av::kTimeZero);
}

std::array<int8_t, 4> unpack_orientation(uint32_t packed) {
  return {int8_t(packed & 0xFF), int8_t(packed >> 8 & 0xFF), int8_t(packed >> 16 & 0xFF),
          int8_t(packed >> 24 & 0xFF)};
}

}  // namespace

struct Player {
  Player() = default;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player();

  double load_started = 0;                               // host seconds
  std::optional<std::pair<double, double>> seek_issued;  // (host seconds, target)
  av::PlayerRef player;
  av::PlayerItemRef item;
  av::PlayerItemVideoOutputRef output;
  float applied_rate = 0;
  uint32_t orientation = kIdentityOrientation;
  bool muted_applied = false, ready_seen = false;
};

Player::~Player() {
  if (!player) return;
  if (os::dispatch::is_main()) {
    player->pause();
    return;
  }
  os::dispatch::async_main(
      [p = std::move(player), i = std::move(item), o = std::move(output)]() mutable {
        p->pause();
        p.reset();
        i.reset();
        o.reset();
      });
}

Slot::Slot() : posters(std::make_shared<Posters>()), foreign(std::make_shared<ForeignCell>()) {}
Slot::~Slot() = default;

double host_time(std::chrono::steady_clock::time_point instant) {
  const auto ahead = instant - std::chrono::steady_clock::now();
  return av::host_seconds() + std::chrono::duration<double>(ahead).count();
}

uint32_t orientation_of(double a, double b, double c, double d) {
  const double v[4] = {a, b, c, d};
  int r[4];
  for (int i = 0; i < 4; ++i) {
    const double rounded = std::round(v[i]);
    if (!(std::abs(rounded - v[i]) <= 0.001) || std::abs(rounded) > 1) return kIdentityOrientation;
    r[i] = int(rounded);
  }
  const bool axis = r[1] == 0 && r[2] == 0 && r[0] != 0 && r[3] != 0;
  const bool swap = r[0] == 0 && r[3] == 0 && r[1] != 0 && r[2] != 0;
  if (!axis && !swap) return kIdentityOrientation;
  uint32_t packed = 0;
  for (int i = 0; i < 4; ++i)
    packed |= uint32_t(uint8_t(int8_t(r[i]))) << (8 * i);
  return packed;
}

bool ready_seen(const Slot& slot) {
  return slot.player && slot.player->ready_seen;
}

void release_player(Slot& slot) {
  slot.player.reset();
  slot.shown_time.reset();
}

bool ensure_player(Shared& v, Slot& slot, PlaybackState& state, bool* created) {
  if (created) *created = false;
  if (slot.player) return true;
  if (v.audio && !state.meta && !state.error) {
    if (!slot.poster_requested) request_poster(0, v, slot);
    return false;
  }
  std::expected<av::AssetRef, std::string> asset;
  const foreign::Fetched* fetched = slot.foreign->value();
  const auto* wav = fetched ? std::get_if<std::shared_ptr<foreign::Wav>>(fetched) : nullptr;
  if (wav)
    asset = av::Asset::url_asset(os::foundation::file_url_with_path((*wav)->path()));
  else
    asset = open_url_asset(v.source, v.headers);
  if (!asset) {
    state.fail(std::move(asset.error()));
    return false;
  }
  auto p = std::make_unique<Player>();
  p->item = av::PlayerItem::with_asset(std::move(*asset));
  if (!v.audio) {
    p->output = std::make_shared<av::PlayerItemVideoOutput>(av::PixelBufferAttributes{
        .pixel_format_type = int32_t(os::cv::kPixelFormat420YpCbCr8BiPlanarVideoRange),
        .io_surface_properties = true,
        .metal_compatibility = true,
    });
    p->output->set_suppresses_player_rendering(true);
    p->item->add_output(p->output);
  }
  p->player = av::Player::with_player_item(p->item);
  if (state.position > 0 && !state.pending_seek) state.pending_seek = state.position;
  p->load_started = player_now();
  slot.player = std::move(p);
  slot.shown_time.reset();
  slot.poster_requested = true;
  slot.show_poster = false;
  if (created) *created = true;
  return true;
}

bool poll(Shared& v, Slot& slot, PlaybackState& state) {
  Player& p = *slot.player;
  switch (p.item->status()) {
    case av::ItemStatus::ReadyToPlay: {
      if (p.ready_seen) return true;
      p.ready_seen = true;
      if (!v.audio) {
        const auto tracks = p.item->asset()->tracks_with_media_type(av::MediaType::Video);
        if (!tracks.empty()) {
          const av::Transform& m = tracks.front().preferred_transform;
          p.orientation = orientation_of(m.a, m.b, m.c, m.d);
        }
      }
      if (!state.meta && !state.error) {
        MediaMeta meta;
        meta.duration = seconds_or_zero(p.item->duration());
        meta.frame_interval = 1.0 / 30;
        const av::Size size = p.item->presentation_size();
        if (size.width >= 1 && size.height >= 1)
          meta.size =
              std::pair(uint32_t(std::lround(size.width)), uint32_t(std::lround(size.height)));
        state.apply_meta(meta);
      }
      return true;
    }
    case av::ItemStatus::Failed: {
      const auto error = p.item->error();
      state.fail(error ? error->localized_description : "playback failed");
      release_player(slot);
      return false;
    }
    case av::ItemStatus::Unknown:
      if (player_now() - p.load_started <= kLoadTimeout) return true;
      state.fail(fmt::format("timed out loading after {} s", int(kLoadTimeout)));
      release_player(slot);
      return false;
  }
  return true;
}

void apply(Slot& slot, PlaybackState& state) {
  Player& p = *slot.player;
  if (p.muted_applied != state.muted) {
    p.player->set_muted(state.muted);
    p.muted_applied = state.muted;
  }
  if (!p.ready_seen) return;
  float desired = state.playing ? state.rate : 0;
  if (const std::optional<double> target = std::exchange(state.pending_seek, std::nullopt)) {
    seek_player(*p.player, *target);
    // A paused seek onto the frame already shown changes no picture: nothing is awaited.
    const bool onto_shown =
        !state.playing && state.meta && slot.shown_time &&
        frame_index(*state.meta, *slot.shown_time) == frame_index(*state.meta, *target);
    if (!onto_shown) p.seek_issued = std::pair(player_now(), *target);
  }
  if (p.applied_rate != desired) {
    if (desired > 0)
      p.player->set_rate(desired);
    else
      p.player->pause();
    p.applied_rate = desired;
  }
}

void observe(Slot& slot, PlaybackState& state, bool live, double item_time) {
  Player& p = *slot.player;
  const double cur = seconds_or_zero(p.player->current_time());
  if (!live && p.seek_issued && std::abs(cur - p.seek_issued->second) < kSeekLanded)
    p.seek_issued.reset();
  const bool stopped = p.applied_rate > 0 && p.player->rate() == 0;
  bool end = false;
  if (!p.seek_issued) {
    double position;
    if (state.duration && cur >= *state.duration - 0.001) {
      end = true;
      position = *state.duration;
    } else if (state.playing && !stopped) {
      position = std::max(live ? item_time : cur, 0.0);
    } else {
      position = cur;
    }
    if (state.duration) position = std::clamp(position, 0.0, *state.duration);
    state.position = position;
  }
  if (state.playing && (end || stopped)) {
    if (state.looping) {
      state.position = 0;
      seek_player(*p.player, 0);
      p.player->set_rate(state.rate);
      p.applied_rate = state.rate;
      p.seek_issued = std::pair(player_now(), 0.0);
      ++state.generation;
    } else {
      state.playing = false;
      state.ended = true;
      ++state.generation;
      p.applied_rate = 0;
    }
  }
  if (!state.playing) p.applied_rate = 0;
}

void idle_forget(const Shared& v) {
  std::lock_guard guard(IDLE_LOCK);
  std::erase_if(IDLE_PLAYERS, [&](const std::weak_ptr<Shared>& w) {
    const auto s = w.lock();
    return !s || s.get() == &v;
  });
}

size_t idle_count() {
  std::lock_guard guard(IDLE_LOCK);
  return size_t(std::count_if(IDLE_PLAYERS.begin(), IDLE_PLAYERS.end(),
                              [](const std::weak_ptr<Shared>& w) { return !w.expired(); }));
}

bool idle_park(Shared& v, Lock& slot, Lock& state) {
  Player* p = v.slot.player.get();
  if (p && p->seek_issued && player_now() - p->seek_issued->first > kSeekForgotten)
    p->seek_issued.reset();
  const bool ready = p && p->ready_seen;
  const bool keep = v.state.playing || (p && p->seek_issued) ? true : !ready;
  state.unlock();
  slot.unlock();
  if (keep || !ready) {
    idle_forget(v);
    return keep;
  }
  std::vector<std::shared_ptr<Shared>> evicted;
  {
    std::lock_guard guard(IDLE_LOCK);
    std::erase_if(IDLE_PLAYERS, [&](const std::weak_ptr<Shared>& w) {
      const auto s = w.lock();
      return !s || s.get() == &v;
    });
    IDLE_PLAYERS.push_back(v.weak_from_this());
    while (IDLE_PLAYERS.size() > kParkedPlayers) {
      if (auto oldest = IDLE_PLAYERS.front().lock()) evicted.push_back(std::move(oldest));
      IDLE_PLAYERS.erase(IDLE_PLAYERS.begin());
    }
  }
  for (const std::shared_ptr<Shared>& e : evicted) {
    std::unique_ptr<Player> taken;
    {
      std::lock_guard guard(e->slot_lock);
      taken = std::move(e->slot.player);
      if (taken && !e->slot.shown_time && !e->audio) e->slot.poster_requested = false;
      e->slot.shown_time.reset();
    }
  }
  return false;
}

bool pull_live(Shared& v, NativeSurfaceState& surface,
               std::chrono::steady_clock::time_point instant) {
  Lock slot(v.slot_lock);
  Lock state(v.state_lock);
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
  bool created = false;
  if (!ensure_player(v, v.slot, v.state, &created)) return false;
  if (created) idle_forget(v);
  if (!poll(v, v.slot, v.state)) return false;
  apply(v.slot, v.state);
  Player& p = *v.slot.player;
  if (p.ready_seen) {
    const av::Time item_time =
        p.output ? p.output->item_time_for_host_time(host_time(instant)) : av::Time{};
    if (p.output && p.output->has_new_pixel_buffer_for_item_time(item_time)) {
      av::Time display{};
      if (os::cv::PixelBufferRef buffer =
              p.output->copy_pixel_buffer_for_item_time(item_time, &display)) {
        const uint64_t serial = ++v.state.frame_serial;
        auto pushed =
            surface.push_pixel_buffer(std::move(buffer), serial, unpack_orientation(p.orientation));
        if (!pushed) {
          v.state.fail(std::move(pushed.error()));
          release_player(v.slot);
          return false;
        }
        v.slot.shown_time = seconds_or_zero(display);
        p.seek_issued.reset();
      }
    }
    observe(v.slot, v.state, true, seconds_or_zero(item_time));
  }
  return idle_park(v, slot, state);
}

}  // namespace quon::media::video::macos
