// The desktop run's frame loop: sizes, output decisions, stepping, the state log, lines.
#include "quon/window/desktop/frame_loop.h"

#include <fmt/core.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <numeric>

#include "quon/window/desktop/readback.h"

namespace quon::window::desktop {

namespace {

constexpr double kDueSlack = 1e-9;
constexpr int kExtraPasses = 8;

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string json_number(float v) {
  if (!std::isfinite(v)) return "null";
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::expected<std::pair<uint32_t, uint32_t>, std::string> output_pixels(float width, float height,
                                                                        float scale,
                                                                        uint32_t max_side) {
  const double w = std::round(double(width) * scale), h = std::round(double(height) * scale);
  const auto fits = [&](double side) { return side >= 1 && side <= max_side; };  // NaN fails
  if (!fits(w) || !fits(h)) {
    return std::unexpected(fmt::format(
        "--desktop: the output, {}x{} points at --scale {}, must be 1 to {} pixels a side", width,
        height, scale, max_side));
  }
  return std::pair{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

Shot FrameOutputs::shot(uint64_t index) const {
  return {index, dump, video, snapshot};
}

FrameOutputs outputs_for(const OutputPlan& plan, uint64_t i) {
  const bool in_range = plan.first <= i && i < plan.first + plan.count;
  const uint32_t every = std::max(plan.every, 1u);
  FrameOutputs o;
  o.dump = in_range && plan.files && (i - plan.first) % every == 0;
  o.video = in_range && plan.video;
  o.snapshot = plan.snap && plan.snapshot_frame == i;
  o.first_pixels = plan.first_pixels && i == 0;
  return o;
}

std::string frame_file_name(uint64_t frame, uint64_t first) {
  return fmt::format("frame_{:04}.png", frame - first);
}

size_t due_until(std::span<const ScriptEvent> events, size_t next, double t) {
  while (next < events.size() && events[next].time <= t + kDueSlack)
    ++next;
  return next;
}

bool needs_preroll(std::span<const ScriptEvent> events) {
  for (const auto& e : events) {
    if (e.kind == ScriptEvent::Kind::Mark) continue;
    return e.time <= kDueSlack;
  }
  return false;
}

void step_windows(Desk& desk, std::span<DeskWindow* const> windows, const VirtualDesktop& desktop,
                  double t, double dt) {
  desk.settle(desktop, t);
  for (DeskWindow* w : windows)
    w->advance(dt);
  desk.settle(desktop, t);
  for (int pass = 0; pass < kExtraPasses; ++pass) {
    bool stepped = false;
    for (DeskWindow* w : windows) {
      if (w->visible() && w->needs_frame()) {
        w->advance(0);
        stepped = true;
      }
    }
    if (!stepped) return;
    desk.settle(desktop, t);
  }
}

void StateReporter::report(const Desk& desk, size_t windows, double t, WindowStateLog& log) {
  std::lock_guard lock(log.mutex);
  if (last_.size() < windows) last_.resize(windows);
  for (size_t i = 0; i < windows; ++i) {
    WindowState s = desk.window_state(i, t);
    const auto& last = last_[i];
    const bool changed = !last || last->visible != s.visible || last->x != s.x || last->y != s.y ||
                         last->width != s.width || last->height != s.height ||
                         last->focused != s.focused;
    if (!changed) continue;
    last_[i] = s;
    log.entries.push_back(std::move(s));
  }
}

std::string first_pixels_line(double frame_cpu_ms, double gpu_init_ms, double headless_ms,
                              uint64_t pixel_bytes) {
  return fmt::format(
      "quon-first-pixels {{\"frame_cpu_ms\":{},\"gpu_init_ms\":{},\"headless_ms\":{},"
      "\"pixel_bytes\":{}}}\n",
      json_number(frame_cpu_ms), json_number(gpu_init_ms), json_number(headless_ms), pixel_bytes);
}

std::string summary_line(size_t windows, uint64_t frames, double wall_s, double gpu_init_ms,
                         std::span<const double> frame_cpu_ms) {
  const double mean =
      frame_cpu_ms.empty()
          ? 0.0
          : std::accumulate(frame_cpu_ms.begin(), frame_cpu_ms.end(), 0.0) / frame_cpu_ms.size();
  return fmt::format(
      "quon: desktop of {} windows, {} frames in {:.2f} s wall, gpu init {:.1f} ms, frame cpu "
      "mean {:.3f} ms\n",
      windows, frames, wall_s, gpu_init_ms, mean);
}

std::string windows_json(std::span<const WindowState> states) {
  std::string out = "[";
  for (size_t i = 0; i < states.size(); ++i) {
    const WindowState& s = states[i];
    if (i) out += ',';
    out += fmt::format(R"({{"focused":{},"frame":[{},{},{},{}],"key":{},"visible":{}}})", s.focused,
                       json_number(s.x), json_number(s.y), json_number(s.width),
                       json_number(s.height), nlohmann::json(s.key).dump(), s.visible);
  }
  return out + "]";
}

}  // namespace quon::window::desktop
