// What a video's slot lock guards: the platform player, the poster record shared with its
// worker, the foreign-audio cell and the headless image generator.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "quon/media/native_surface.h"

namespace os::avfoundation {
class ImageGenerator;
}  // namespace os::avfoundation

namespace quon::media::video {

struct MediaMeta {
  double duration = 0;
  double frame_interval = 1.0 / 30;
  std::optional<std::pair<uint32_t, uint32_t>> size;  // display pixels
};

}  // namespace quon::media::video

namespace quon::media::video::foreign {

// A decoded WAV file; the file goes with the last reference.
class Wav {
 public:
  explicit Wav(std::filesystem::path path) : path_(std::move(path)) {}
  ~Wav();
  Wav(const Wav&) = delete;
  Wav& operator=(const Wav&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct NoForeignAudio {};
// A message, no foreign audio, or the decoded file.
using Fetched = std::variant<std::string, NoForeignAudio, std::shared_ptr<Wav>>;

}  // namespace quon::media::video::foreign

namespace quon::media::video::macos {

// A set-once cell: the first filler computes, concurrent fillers wait for it.
class ForeignCell {
 public:
  template <class F>
  const foreign::Fetched& get_or_fill(F&& fill) {
    std::unique_lock guard(lock_);
    if (!value_ && !filling_) {
      filling_ = true;
      guard.unlock();
      foreign::Fetched v = fill();
      guard.lock();
      value_.emplace(std::move(v));
      filling_ = false;
      ready_.notify_all();
    }
    ready_.wait(guard, [&] { return value_.has_value(); });
    return *value_;
  }
  const foreign::Fetched* value() {
    std::lock_guard guard(lock_);
    return value_ ? &*value_ : nullptr;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::optional<foreign::Fetched> value_;
  bool filling_ = false;
};

struct PosterResult {
  struct None {};
  struct NoFrame {};
  std::variant<None, std::string, NoFrame, CpuFrame> value;
};

struct Posters {
  std::mutex lock;
  std::optional<double> pending;
  PosterResult result;
  std::optional<MediaMeta> meta;
  bool running = false;
};

struct Player;  // the real-time player (os/avfoundation's AVPlayer)

struct Slot {
  Slot();
  ~Slot();
  std::unique_ptr<Player> player;
  std::optional<double> shown_time;
  std::shared_ptr<Posters> posters;
  std::shared_ptr<ForeignCell> foreign;
  std::unique_ptr<os::avfoundation::ImageGenerator> generator;
  bool poster_requested = false;
  bool show_poster = false;
};

}  // namespace quon::media::video::macos
