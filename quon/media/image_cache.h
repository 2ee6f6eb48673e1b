// The image cache: content-keyed requests decoded on up to four "quon-images" workers. A key
// whose image is still held somewhere returns that image; a finished job fills the image's
// pixel source and calls the wake callback.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "quon/media/image.h"
#include "quon/media/pixels.h"

namespace quon::media {

using ImageKey = std::array<uint8_t, 32>;

namespace image {

// One image's shared state: what views show, its key and its set-once result.
struct State {
  Pixels pixels;
  ImageKey key{};

  // Sets the result unless it is already set; true when this call set it.
  bool settle(std::variant<std::shared_ptr<const Decoded>, std::string> outcome);
  // Whether the result is set, without blocking.
  bool settled() const;
  // Blocks until the result is set.
  const std::variant<std::shared_ptr<const Decoded>, std::string>& wait() const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable set_;
  std::optional<std::variant<std::shared_ptr<const Decoded>, std::string>> result_;
};

struct Job {
  std::shared_ptr<State> state;
  ImageSource source;
};

// ceil(size × scale) clamped to 1..=1024; 1 for a product that is not finite.
uint32_t icon_pixels(float size, float scale);
// Workers for a machine reporting `cores` (0: unknown): min(cores, 4), else 1.
unsigned worker_count(unsigned cores);
// The decoder's outcome with exceptions turned into "image decoder panicked: {}".
Result<Decoded> decode_guarded(const ImageSource& source);

}  // namespace image

// A shared handle on one image; clones see the same decoding.
class Image {
 public:
  explicit Image(std::shared_ptr<image::State> state) : state_(std::move(state)) {}
  // Level 0's size, or the failure's message; blocks until the image is decoded (and its pixels
  // hold it) or failed.
  std::expected<std::pair<uint32_t, uint32_t>, std::string_view> wait() const;
  const Pixels& pixels() const { return state_->pixels; }
  const std::shared_ptr<image::State>& state() const { return state_; }

 private:
  std::shared_ptr<image::State> state_;
};

class ImageCache {
 public:
  // Starts the workers; one that cannot be started stops with "image worker". `cores` stands
  // in for the machine's parallelism in tests.
  explicit ImageCache(std::function<void()> wake, std::optional<unsigned> cores = std::nullopt);
  // Closes the channel; the workers finish the queued jobs and end.
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  Image request(const ImageKey& key, image::ImageSource source);
  Image request_svg(std::string_view text, float size, float scale);
  Image request_encoded(std::span<const uint8_t> bytes);

  size_t workers() const { return workers_.size(); }
  // Entries in the map, dead ones included until the next sweep.
  size_t entries() const;

 private:
  struct KeyHash {
    size_t operator()(const ImageKey& k) const;
  };

  std::optional<base::Sender<image::Job>> jobs_;
  mutable std::mutex map_lock_;
  std::unordered_map<ImageKey, std::weak_ptr<image::State>, KeyHash> images_;
  std::vector<std::thread> workers_;
};

// The keys of the convenience requests: BLAKE3 of "quon-svg\0", the size (4 bytes, little
// endian) and the text; of "quon-encoded\0" and the bytes.
ImageKey svg_key(std::string_view text, uint32_t size);
ImageKey encoded_key(std::span<const uint8_t> bytes);

}  // namespace quon::media
