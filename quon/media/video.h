// Video and audio elements' shared playback records: the state every party publishes into,
// the frame a paint pulls for its clock, the headless clock's stepping, and the fold of each
// video's generation into the frame's paint signature.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quon/element/live.h"
#include "quon/element/media_refs.h"
#include "quon/media/native_surface.h"
#include "quon/media/video_slot.h"

namespace quon::media {

// Where a video's media comes from: a file-system path or a URL string.
struct MediaSource {
  struct File {
    std::filesystem::path path;
  };
  struct Url {
    std::string url;
  };
  std::variant<File, Url> where;
  static MediaSource file(std::filesystem::path p) { return {File{std::move(p)}}; }
  static MediaSource url(std::string u) { return {Url{std::move(u)}}; }
};

}  // namespace quon::media

namespace quon::media::video {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct PlaybackState {
  std::optional<double> pending_seek;
  std::optional<double> duration;
  std::optional<std::pair<double, double>> anchor;  // (clock time, position)
  std::optional<uint64_t> last_frame;
  std::optional<std::string> error;
  std::optional<MediaMeta> meta;  // none: not loaded
  double position = 0;
  uint64_t generation = 0;
  uint64_t frame_serial = 0;
  std::optional<std::pair<uint32_t, uint32_t>> size;
  float rate = 1;
  bool playing = false, looping = false, muted = false, ended = false;
  bool failure_frame_shown = false;

  // Keeps the first failure: stores it, stops playback and moves the generation.
  void fail(std::string message);
  // Metadata arrived: duration and size published, position and seek kept within it.
  void apply_meta(const MediaMeta& meta);
};

struct Snapshot {
  enum class Status : uint8_t { Loading, Ready, Playing, Ended, Failed };
  std::optional<double> duration;
  Status status = Status::Loading;
  std::string error;  // the message when Failed
  double time = 0;
  std::optional<std::pair<uint32_t, uint32_t>> size;
  float rate = 1;
  bool audio = false, looping = false, muted = false;
};

struct Shared : std::enable_shared_from_this<Shared> {
  Shared(MediaSource source, HeaderFields headers, bool audio);

  const MediaSource source;
  const HeaderFields headers;
  std::mutex state_lock;
  PlaybackState state;
  std::mutex wakes_lock;
  std::vector<std::weak_ptr<element::live::Wake>> wakes;
  std::mutex on_change_lock;
  std::pair<std::shared_ptr<const std::function<void()>>, uint64_t> on_change;
  std::atomic<uint64_t> last_notified{0};
  std::mutex slot_lock;
  macos::Slot slot;
  const bool audio;

  Snapshot snapshot();
  // Calls the on-change callback once per generation and, with `notify`, wakes the views once.
  void changed(bool notify);
  void wake_all();
};
using VideoRef = std::shared_ptr<Shared>;

// The time a paint pulls frames at: the run's headless clock in seconds, or a real instant.
struct PaintClock {
  std::variant<double, std::chrono::steady_clock::time_point> time;
  bool headless() const { return std::holds_alternative<double>(time); }
};

struct Pulled {
  uint64_t generation = 0;
  bool wants_more = false;
};

// Creates a video or audio element's record, registered with this thread's headless runtimes
// and with the process's videos.
VideoRef make(MediaSource source, HeaderFields headers = {}, bool audio = false);

// The element's controls: each changes its fields under the state lock, moves the generation,
// and wakes the views.
void play(Shared& video);
void pause(Shared& video);
void seek(Shared& video, double seconds);
void set_looping(Shared& video, bool looping);
void set_muted(Shared& video, bool muted);
void set_rate(Shared& video, float rate);
void set_on_change(Shared& video, std::function<void()> callback);

Pulled pull_frame(Shared& video, NativeSurfaceState& surface, const PaintClock& clock,
                  const std::shared_ptr<element::live::Wake>& wake);

// signature + rotr((generation ^ rotr(identity, 32)) · 0x9E3779B97F4A7C15, 33), wrapping; the
// identity is the surface's shared record's address.
uint64_t fold(uint64_t signature, uint64_t generation, const NativeSurfaceState& surface);
// The fold of the surface's bound video for a surface that was not painted; a surface without
// a video leaves the signature as it is.
uint64_t fold_unpulled(uint64_t signature, const element::NativeSurface& surface);

// Opens the medium on the calling thread when its metadata is not loaded yet (headless runs).
void ensure_metadata(Shared& video);

// The clock step at headless time t (state locked, metadata loaded).
void clock_step(PlaybackState& state, double t);

// The frame index of a media time: floor(t / interval + 1e-6) within 0..N−1, N the rounded
// number of frames in the duration (at least 1).
uint64_t frame_index(const MediaMeta& meta, double t);

}  // namespace quon::media::video
