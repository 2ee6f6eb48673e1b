// The image cache: the weak map swept on a miss, the job channel and the decode workers.
#include "quon/media/image_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "base/blake3.h"
#include "base/fatal.h"
#include "base/thread.h"

namespace quon::media {

namespace image {

bool State::settle(std::variant<std::shared_ptr<const Decoded>, std::string> outcome) {
  {
    std::lock_guard guard(lock_);
    if (result_) return false;
    result_ = std::move(outcome);
  }
  set_.notify_all();
  return true;
}

bool State::settled() const {
  std::lock_guard guard(lock_);
  return result_.has_value();
}

const std::variant<std::shared_ptr<const Decoded>, std::string>& State::wait() const {
  std::unique_lock guard(lock_);
  set_.wait(guard, [&] { return result_.has_value(); });
  return *result_;
}

uint32_t icon_pixels(float size, float scale) {
  const float product = size * scale;
  if (!std::isfinite(product)) return 1;
  return uint32_t(std::clamp(std::ceil(product), 1.0f, 1024.0f));
}

unsigned worker_count(unsigned cores) {
  return cores == 0 ? 1 : std::min(cores, 4u);
}

Result<Decoded> decode_guarded(const ImageSource& source) {
  try {
    return decode(source);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("image decoder panicked: ") + e.what());
  } catch (...) {
    return std::unexpected(std::string("image decoder panicked: no message"));
  }
}

}  // namespace image

namespace {

void work(const std::shared_ptr<std::mutex>& receiver_lock,
          const std::shared_ptr<base::Receiver<image::Job>>& jobs,
          const std::function<void()>& wake) {
  for (;;) {
    std::optional<image::Job> job;
    {
      std::lock_guard guard(*receiver_lock);
      job = jobs->recv();
    }
    if (!job) return;
    auto outcome = image::decode_guarded(job->source);
    if (outcome) {
      auto decoded = std::make_shared<const image::Decoded>(std::move(*outcome));
      // The pixels first: a thread that waited for the result shows the image at once.
      set_decoded(job->state->pixels, decoded);
      job->state->settle(decoded);
    } else {
      job->state->settle(std::move(outcome.error()));
    }
    if (wake) wake();
  }
}

ImageKey hash_with(std::string_view prefix, std::span<const uint8_t> head,
                   std::span<const uint8_t> body) {
  std::vector<std::byte> all(prefix.size() + 1 + head.size() + body.size());
  std::memcpy(all.data(), prefix.data(), prefix.size());
  if (!head.empty()) std::memcpy(all.data() + prefix.size() + 1, head.data(), head.size());
  if (!body.empty())
    std::memcpy(all.data() + prefix.size() + 1 + head.size(), body.data(), body.size());
  return base::blake3(all);
}

}  // namespace

std::expected<std::pair<uint32_t, uint32_t>, std::string_view> Image::wait() const {
  const auto& result = state_->wait();
  if (const auto* message = std::get_if<std::string>(&result))
    return std::unexpected(std::string_view(*message));
  const image::Mip& base = std::get<0>(result)->mips.front();
  return std::pair(base.width, base.height);
}

size_t ImageCache::KeyHash::operator()(const ImageKey& k) const {
  uint64_t h;
  std::memcpy(&h, k.data(), sizeof h);
  return size_t(h);
}

ImageCache::ImageCache(std::function<void()> wake, std::optional<unsigned> cores) {
  auto [sender, receiver] = base::channel<image::Job>();
  jobs_.emplace(std::move(sender));
  auto shared = std::make_shared<base::Receiver<image::Job>>(std::move(receiver));
  auto receiver_lock = std::make_shared<std::mutex>();
  auto shared_wake = std::make_shared<std::function<void()>>(std::move(wake));
  const unsigned n = image::worker_count(cores.value_or(std::thread::hardware_concurrency()));
  for (unsigned i = 0; i < n; ++i) {
    auto t = base::spawn_named("quon-images", [receiver_lock, shared, shared_wake] {
      work(receiver_lock, shared, *shared_wake);
    });
    if (!t) base::fatal("image worker");
    workers_.push_back(std::move(*t));
  }
}

ImageCache::~ImageCache() {
  jobs_.reset();
  for (std::thread& t : workers_)
    t.join();
}

Image ImageCache::request(const ImageKey& key, image::ImageSource source) {
  std::lock_guard guard(map_lock_);
  if (!images_.empty()) {
    if (auto it = images_.find(key); it != images_.end()) {
      if (auto alive = it->second.lock()) return Image(std::move(alive));
    }
    std::erase_if(images_, [](const auto& kv) { return kv.second.expired(); });
  }
  auto state = std::make_shared<image::State>();
  state->pixels = new_pixels();
  state->key = key;
  images_[key] = state;
  if (!jobs_ || !jobs_->send(image::Job{state, std::move(source)}))
    state->settle(std::string("image worker stopped"));
  return Image(std::move(state));
}

Image ImageCache::request_svg(std::string_view text, float size, float scale) {
  const uint32_t pixels = image::icon_pixels(size, scale);
  return request(svg_key(text, pixels),
                 image::Svg{pixels, std::make_shared<const std::string>(text)});
}

Image ImageCache::request_encoded(std::span<const uint8_t> bytes) {
  return request(encoded_key(bytes), image::Encoded{std::make_shared<const std::vector<uint8_t>>(
                                         bytes.begin(), bytes.end())});
}

size_t ImageCache::entries() const {
  std::lock_guard guard(map_lock_);
  return images_.size();
}

ImageKey svg_key(std::string_view text, uint32_t size) {
  const uint8_t le[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                         uint8_t(size >> 24)};
  return hash_with("quon-svg", le, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

ImageKey encoded_key(std::span<const uint8_t> bytes) {
  return hash_with("quon-encoded", {}, bytes);
}

}  // namespace quon::media
