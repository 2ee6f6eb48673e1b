// Timeline::of: start, marks, frame rate, dump range, snapshot and last frame, in that order.
#include "quon/tooling/timeline.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/escape.h"

namespace quon::tooling {

namespace {

// Frame numbers stay below 2^53, up to which doubles still count every frame (some 4.7 million
// years at 60 frames a second), so that sums of two stay far inside 64 bits.
constexpr double kFrameLimit = 9007199254740992.0;

std::string too_far(const char* option) {
  return std::string(option) + " lies beyond the frames a run can count";
}

// The frame at a moment, rounded half away from zero, 0 before the start; none past the limit.
std::expected<uint64_t, std::string> frame_at(double seconds, double fps, const char* option) {
  const double frame = std::round(seconds * fps);
  if (!(frame < kFrameLimit) && !std::isnan(frame)) return std::unexpected(too_far(option));
  return frame > 0 ? static_cast<uint64_t>(frame) : 0;
}

const script::Mark* mark_of(const Ev& e) {
  return std::get_if<script::Mark>(&e.kind);
}

std::optional<double> mark_named(std::string_view name, std::span<const Ev> events) {
  for (const Ev& e : events)
    if (const auto* m = mark_of(e); m && m->name == name) return e.time;
  return std::nullopt;
}

std::string mark_names(std::span<const Ev> events) {
  std::string out;
  for (const Ev& e : events)
    if (const auto* m = mark_of(e)) {
      if (!out.empty()) out += ", ";
      out += m->name;
    }
  return out.empty() ? "none" : out;
}

std::string no_mark(std::string_view name, std::span<const Ev> events) {
  return "no mark " + base::debug_quoted(name) + " in the script (marks: " + mark_names(events) +
         ")";
}

// The length of the first UTF-8 character; the scan for a sign starts after it.
size_t first_char(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t n = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
  return std::min(n, text.size());
}

}  // namespace

std::expected<double, std::string> script::mark_time(std::string_view text,
                                                     std::span<const Ev> events) {
  if (const auto exact = mark_named(text, events)) return *exact;
  for (size_t i = first_char(text); i < text.size(); ++i) {
    if (text[i] != '+' && text[i] != '-') continue;
    const std::optional<double> offset = args::parse_decimal(text.substr(i));
    if (!offset || !std::isfinite(*offset)) continue;
    const std::string_view name = text.substr(0, i);
    const auto base = mark_named(name, events);
    if (!base) return std::unexpected(no_mark(name, events));
    return std::max(*base + *offset, 0.0);
  }
  if (text.find_first_of("+-") != std::string_view::npos)
    return std::unexpected("invalid mark time " + base::debug_quoted(text) +
                           ": expected an exact mark name or NAME+SECONDS/NAME-SECONDS (marks: " +
                           mark_names(events) + ")");
  return std::unexpected(no_mark(text, events));
}

std::expected<Timeline, std::string> Timeline::of(const Args& args, std::span<const Ev> events) {
  // 1 and 2: the times the marks name.
  double start_time = args.start;
  if (args.start_mark) {
    auto t = script::mark_time(*args.start_mark, events);
    if (!t) return std::unexpected(t.error());
    start_time = *t;
  }
  std::optional<double> at_mark;
  if (args.at_mark) {
    auto t = script::mark_time(*args.at_mark, events);
    if (!t) return std::unexpected(t.error());
    at_mark = *t;
  }
  // 3: at least one frame a second; a value that is not a number gives 1.
  Timeline t;
  t.fps = args.fps >= 1 ? args.fps : 1;
  t.dt = 1 / t.fps;
  // 4
  auto start = frame_at(start_time, t.fps, "--start");
  if (!start) return std::unexpected(start.error());
  t.start = *start;
  // 5: a second after the last event.
  const double default_end = events.empty() ? 1 : events.back().time + 1;
  // 6
  using Kind = args::DurationChoice::Kind;
  const bool automatic = args.duration.kind == Kind::Auto ||
                         (args.duration.kind == Kind::Unset && (args.video || args.out));
  if (args.frames) {
    if (!(double(*args.frames) < kFrameLimit)) return std::unexpected(too_far("--frames"));
    t.frames = *args.frames;
  } else if (args.duration.kind == Kind::Seconds) {
    auto frames = frame_at(args.duration.seconds, t.fps, "--duration");
    if (!frames) return std::unexpected(frames.error());
    t.frames = std::max<uint64_t>(*frames, 1);
  } else if (automatic) {
    const double end_time = mark_named("end", events).value_or(default_end);
    auto last = frame_at(end_time, t.fps, "the script's end");
    if (!last) return std::unexpected(last.error());
    t.frames = (*last > t.start ? *last - t.start : 0) + 1;
  }
  // 7 and 8
  const double snapshot_time = t.frames > 0     ? double(t.start + t.frames - 1) * t.dt
                               : events.empty() ? 0
                                                : default_end;
  auto at = frame_at(at_mark.value_or(args.at.value_or(snapshot_time)), t.fps, "--at");
  if (!at) return std::unexpected(at.error());
  t.at = *at;
  // 9
  t.end = std::max(t.start + std::max<uint64_t>(t.frames, 1) - 1, t.at);
  return t;
}

}  // namespace quon::tooling
