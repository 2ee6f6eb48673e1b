// The shot handler over the frame writer and the strip.
#include "quon/tooling/shots.h"

#include <fmt/core.h>

#include <cstdio>

#include "quon/render/offscreen.h"
#include "quon/tooling/headless.h"

namespace quon::tooling::shots {

namespace wd = window::desktop;

Shots::Shots(const Args& args, uint64_t first, double fps, float scale, uint32_t w, uint32_t h)
    : writer_(w, h),
      first_(first),
      fps_(fps),
      scale_(scale),
      crops_(strip::pixel_crops(args.crops, scale)),
      gap_(strip::gap(scale)),
      cols_(args.cols) {
  if (args.out) out_ = *args.out;
  if (args.snap && !args.snap->empty()) snap_ = *args.snap;
  if (args.strip) strip_ = *args.strip;
}

std::expected<void, std::string> Shots::start(const Args& args) {
  if (args.video) return writer_.video(*args.video, fps_);
  return {};
}

std::expected<void, std::string> Shots::take(wd::ReadFrame frame) {
  const wd::Shot& shot = frame.shot;
  if (lights)
    headless::paint_traffic_lights(frame.pixels.data(), writer_.width(), writer_.height(), *lights,
                                   scale_);
  // Each output but the last that wants the frame gets a copy; the last takes it.
  const bool png_dump = shot.dump && out_, png_snap = shot.snap && snap_;
  if (shot.dump && strip_)
    tiles_.push_back(strip::tile(frame.pixels, writer_.width(), writer_.height(), crops_, gap_));
  if (png_dump) {
    const auto path = *out_ / wd::frame_file_name(shot.index, first_);
    auto pixels = png_snap || shot.video ? frame.pixels : std::move(frame.pixels);
    if (auto r = writer_.png(path, std::move(pixels)); !r) return r;
  }
  if (png_snap && snap_crop) {
    const auto cut = crop::crop(frame.pixels, writer_.width(), *snap_crop);
    if (auto w = render::write_png(*snap_, snap_crop->width, snap_crop->height, cut); !w)
      return std::unexpected(fmt::format("{}: {}", snap_->string(), w.error()));
  } else if (png_snap) {
    auto pixels = shot.video ? frame.pixels : std::move(frame.pixels);
    if (auto r = writer_.png(*snap_, std::move(pixels)); !r) return r;
  }
  if (shot.video) {
    ++video_frames_;
    if (auto r = writer_.frame(std::move(frame.pixels)); !r) return r;
  }
  return {};
}

std::expected<void, std::string> Shots::finish() {
  auto done = writer_.finish();
  if (!done) return std::unexpected(done.error());
  if (*done) {
    const std::string line = fmt::format("quon: wrote {} ({} frames at {} fps)\n",
                                         (*done)->string(), video_frames_, fps_);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  if (strip_)
    strip::write_strip(*strip_, tiles_, writer_.width(), writer_.height(), crops_, gap_, cols_);
  return {};
}

wd::SinkFactory desktop_sink(const Args& args, uint64_t first, double fps, float scale) {
  return [args, first, fps, scale](
             uint32_t w, uint32_t h) -> std::expected<std::unique_ptr<wd::FrameSink>, std::string> {
    auto shots = std::make_unique<Shots>(args, first, fps, scale, w, h);
    if (auto started = shots->start(args); !started) return std::unexpected(started.error());
    return shots;
  };
}

}  // namespace quon::tooling::shots
