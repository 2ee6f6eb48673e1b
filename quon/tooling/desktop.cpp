// The virtual desktop's displays, timeline and run options from the tooling options.
#include "quon/tooling/desktop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "quon/window/desktop/composite.h"

namespace quon::tooling {

namespace {
namespace wd = window::desktop;

// Frame numbers stay below 2^53, up to which doubles still count every frame (some 4.7 million
// years at 60 frames a second), so that sums of two stay far inside 64 bits.
constexpr double kFrameLimit = 9007199254740992.0;

std::string too_far(const char* option) {
  return std::string(option) + " lies beyond the frames a run can count";
}

// The frame at a moment, rounded half away from zero; none past the limit.
std::optional<uint64_t> frame_at(double seconds, double fps) {
  const double frame = std::round(seconds * fps);
  if (!(frame < kFrameLimit)) return std::nullopt;
  return frame > 0 ? static_cast<uint64_t>(frame) : 0;
}
}  // namespace

std::expected<wd::VirtualDesktop, std::string> desktop(const Args& args) {
  const double scale = args.scale.value_or(2.0f);
  wd::VirtualDisplay d;
  d.id = 1;
  d.primary = true;
  d.scale = scale;
  if (args.size) {
    d.width = args.size->first;
    d.height = args.size->second;
  } else if (args.desktop && !args.desktop->empty()) {
    auto pixels = wd::backdrop_size(*args.desktop);
    if (!pixels) return std::unexpected(pixels.error());
    d.width = pixels->first / scale;
    d.height = pixels->second / scale;
  } else {
    d.width = 1920 / scale;
    d.height = 1080 / scale;
  }
  wd::VirtualDesktop desk;
  desk.displays.push_back(d);
  return desk;
}

std::expected<Timeline, std::string> Timeline::of(const Args& args) {
  Timeline t;
  // At least one frame a second; a value that is not a number gives 1.
  t.fps = std::max(args.fps, 1.0);
  t.period = 1.0 / t.fps;
  if (args.start != 0) {
    const auto first = frame_at(std::max(args.start, 0.0), t.fps);
    if (!first) return std::unexpected(too_far("--start"));
    t.first = *first;
  }
  if (args.frames) {
    if (!(double(*args.frames) < kFrameLimit)) return std::unexpected(too_far("--frames"));
    t.count = *args.frames;
  } else if (args.duration.kind == args::DurationChoice::Kind::Seconds) {
    const double count = std::ceil(args.duration.seconds * t.fps - 1e-9);
    if (!(count < kFrameLimit)) return std::unexpected(too_far("--duration"));
    t.count = count > 0 ? static_cast<uint64_t>(count) : 0;
  }
  if (t.count == 0) return std::unexpected(std::string("--frames must be at least 1"));
  t.snapshot = t.first + t.count - 1;
  if (args.at) {
    const auto at = frame_at(*args.at, t.fps);
    if (!at) return std::unexpected(too_far("--at"));
    t.snapshot = *at;
  }
  t.last = std::max(t.first + t.count - 1, t.snapshot);
  return t;
}

std::expected<wd::RunOptions, std::string> desktop_options(const Args& args) {
  if (args.list_scenes)
    return std::unexpected(std::string("--list-scenes lists one window's scenes; drop --desktop"));
  if (!args.desktop || args.desktop->empty())
    return std::unexpected(std::string("--desktop needs a backdrop image"));
  // What the desktop run does not serve yet: say so instead of ignoring the option.
  const std::pair<bool, const char*> unserved[] = {
      {args.script.has_value(), "--script"}, {args.video.has_value(), "--video"},
      {args.strip.has_value(), "--strip"},   {args.tree.has_value(), "--tree"},
      {args.trace.has_value(), "--trace"},
  };
  for (const auto& [given, name] : unserved)
    if (given) return std::unexpected(std::string(name) + " is not available with --desktop yet");
  auto timeline = Timeline::of(args);
  if (!timeline) return std::unexpected(timeline.error());
  wd::RunOptions o;
  o.backdrop = *args.desktop;
  o.size = args.size;
  o.scale = args.scale.value_or(2.0f);
  o.fps = timeline->fps;
  o.plan.first = timeline->first;
  o.plan.count = timeline->count;
  o.plan.every = uint32_t(std::min<uint64_t>(args.every, UINT32_MAX));
  o.plan.snapshot_frame = timeline->snapshot;
  o.plan.first_pixels = args.first_pixels;
  o.last_frame = timeline->last;
  if (args.out) o.out = *args.out;
  if (args.snap && !args.snap->empty()) o.snap = *args.snap;
  return o;
}

}  // namespace quon::tooling
