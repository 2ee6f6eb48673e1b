// Poster frames and frame-accurate decoding.
#include "quon/media/video_poster.h"

#include "base/fatal.h"
#include "base/thread.h"
#include "os/avfoundation/asset.h"
#include "os/cg/bitmap.h"
#include "os/dispatch/main_queue.h"
#include "quon/media/audio_tick.h"
#include "quon/media/video_open.h"

namespace quon::media::video::macos {

namespace av = os::avfoundation;

namespace {

constexpr int32_t kTimescale = 600000;

std::unique_ptr<av::ImageGenerator> generator_for(const av::AssetRef& asset, bool poster) {
  auto g = av::ImageGenerator::with_asset(asset);
  g->set_applies_preferred_track_transform(true);
  g->set_requested_time_tolerance_before(av::kTimeZero);
  g->set_requested_time_tolerance_after(av::kTimeZero);
  if (poster) g->set_maximum_size({1920, 1920});
  return g;
}

// One worker of a video: opens the medium once and serves the newest request each round.
struct Worker {
  std::weak_ptr<Shared> video;
  MediaSource source;
  HeaderFields headers;
  bool audio = false;
  std::shared_ptr<Posters> posters;
  std::shared_ptr<ForeignCell> foreign;
  std::unique_ptr<av::ImageGenerator> generator;
  std::optional<MediaMeta> meta;

  void run() {
    while (true) {
      std::optional<double> t;
      {
        std::lock_guard guard(posters->lock);
        t = std::exchange(posters->pending, std::nullopt);
        if (!t) posters->running = false;
      }
      if (!t || video.expired()) return;
      PosterResult result;
      if (!meta) {
        auto opened = open(source, headers, audio, *foreign);
        if (opened) {
          meta = opened->meta;
          if (!audio) generator = generator_for(opened->asset, true);
        } else {
          result.value = opened.error();
        }
      }
      if (meta) {
        if (generator) {
          const uint64_t i = frame_index(*meta, *t);
          auto frame = copy_frame(
              *generator, std::min(meta->frame_interval * (double(i) + 0.5), meta->duration));
          if (frame)
            result.value = std::move(*frame);
          else
            result.value = frame.error();
        } else {
          result.value = PosterResult::NoFrame{};
        }
      }
      {
        std::lock_guard guard(posters->lock);
        posters->result = std::move(result);
        posters->meta = meta;
      }
      if (const std::shared_ptr<Shared> v = video.lock()) {
        if (v->audio)
          os::dispatch::async_main([v] { tick_audio(*v); });
        else
          v->wake_all();
      }
    }
  }
};

}  // namespace

void request_poster(double t, Shared& video, Slot& slot) {
  slot.poster_requested = true;
  std::lock_guard guard(slot.posters->lock);
  slot.posters->pending = t;
  if (slot.posters->running) return;
  slot.posters->running = true;
  auto worker = std::make_shared<Worker>();
  worker->video = video.weak_from_this();
  worker->source = video.source;
  worker->headers = video.headers;
  worker->audio = video.audio;
  worker->posters = slot.posters;
  worker->foreign = slot.foreign;
  auto thread = base::spawn_named("quon-media-poster", [worker] { worker->run(); });
  if (!thread) base::fatal("spawn media poster worker");
  thread->detach();
}

void apply_poster(Slot& slot, PlaybackState& state, NativeSurfaceState* surface) {
  PosterResult result;
  std::optional<MediaMeta> meta;
  {
    std::lock_guard guard(slot.posters->lock);
    result = std::exchange(slot.posters->result, PosterResult{});
    meta = slot.posters->meta;
  }
  if (std::holds_alternative<PosterResult::None>(result.value)) return;
  if (auto* message = std::get_if<std::string>(&result.value)) {
    state.fail(std::move(*message));
    return;
  }
  if (!state.meta && !state.error && meta) state.apply_meta(*meta);
  auto* frame = std::get_if<CpuFrame>(&result.value);
  if (!frame || !surface || slot.player || !slot.show_poster) return;
  const uint64_t serial = ++state.frame_serial;
  if (auto pushed = surface->push_bytes(std::move(*frame), serial); !pushed)
    state.fail(std::move(pushed.error()));
}

void poster_if_loading(Shared& video) {
  std::lock_guard slot(video.slot_lock);
  if (video.slot.poster_requested) return;
  {
    std::lock_guard state(video.state_lock);
    if (video.state.meta || video.state.error) return;
  }
  request_poster(0, video, video.slot);
}

std::expected<MediaMeta, std::string> headless_open(Slot& slot, const MediaSource& source,
                                                    const HeaderFields& headers, bool audio) {
  auto opened = open(source, headers, audio, *slot.foreign);
  if (!opened) return std::unexpected(opened.error());
  if (!audio) slot.generator = generator_for(opened->asset, false);
  return opened->meta;
}

std::expected<CpuFrame, std::string> headless_frame_at(Slot& slot, double t,
                                                       const MediaSource& source,
                                                       const HeaderFields& headers) {
  if (!slot.generator) {
    auto asset = open_url_asset(source, headers);
    if (!asset) return std::unexpected(asset.error());
    slot.generator = generator_for(*asset, false);
  }
  return copy_frame(*slot.generator, t);
}

std::expected<CpuFrame, std::string> copy_frame(av::ImageGenerator& generator, double t) {
  auto [image, error] = generator.copy_cg_image_at_time(av::make_time_with_seconds(t, kTimescale));
  if (!image)
    return std::unexpected(error ? error->localized_description
                                 : "The operation could not be completed");
  const size_t w = os::cg::image_width(*image), h = os::cg::image_height(*image);
  if (w == 0 || h == 0) return std::unexpected("decoded an empty frame");
  CpuFrame f;
  f.plane0.assign(w * h * 4, 0);
  auto context = os::cg::bitmap_context_create(
      f.plane0.data(), w, h, 8, w * 4, os::cg::ColorSpace::SRGB,
      os::cg::kBitmapByteOrder32Little | os::cg::kImageAlphaPremultipliedFirst);
  if (!context) return std::unexpected("CGBitmapContextCreate failed");
  os::cg::context_draw_image(*context, {0, 0, double(w), double(h)}, *image);
  f.width = uint32_t(w);
  f.height = uint32_t(h);
  f.bt709_matrix = true;
  return f;
}

}  // namespace quon::media::video::macos
