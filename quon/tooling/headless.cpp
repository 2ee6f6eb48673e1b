// The headless driver's messages and the traffic lights painted into its frames.
#include "quon/tooling/headless.h"

#include <algorithm>
#include <cmath>

#include "base/escape.h"
#include "quon/tooling/headless_run.h"

namespace quon::tooling::headless {

void publish_run(const Args& args, const Plan& plan, std::pair<float, float> size, float scale) {
  HeadlessRun run;
  run.events.reserve(plan.events.size());
  for (const Ev& e : plan.events)
    run.events.push_back(e.to_public());
  run.script = args.script;
  run.fps = plan.timeline.fps;
  run.size = size;
  run.start = double(plan.timeline.start) * plan.timeline.dt;
  run.dumped = plan.timeline.frames;
  run.end = double(plan.timeline.end) * plan.timeline.dt;
  run.scale = scale;
  headless_run::publish(std::move(run));
}

bool dark_of(const std::optional<std::string>& theme) {
  return !theme || *theme != "light";
}

std::string no_scene_message(const std::string& name, const std::vector<std::string>& scenes) {
  std::string list;
  for (const auto& s : scenes) {
    if (!list.empty()) list += ", ";
    list += s;
  }
  return "no scene " + base::debug_quoted(name) + "; scenes: " + list;
}

namespace {

constexpr std::array<std::array<float, 3>, 3> kLightColours{{
    {255, 95, 87},
    {254, 188, 46},
    {40, 200, 64},
}};

// A channel mixed and rounded half away from zero, at most 255.
uint8_t channel(float v) {
  return uint8_t(std::min(std::round(v), 255.0f));
}

}  // namespace

void paint_traffic_lights(uint8_t* pixels, uint32_t width, uint32_t height,
                          const std::array<Rect, 3>& lights, float scale) {
  const auto at = [&](int64_t col, int64_t row) {
    return pixels + (uint64_t(row) * width + uint64_t(col)) * 4;
  };
  // Pixel rows or columns from a to b (ends truncated toward zero), within [0, limit).
  const auto span = [](float a, float b, uint32_t limit) {
    const auto lo = std::max<int64_t>(int64_t(std::trunc(a)), 0);
    const auto hi = std::min<int64_t>(int64_t(std::trunc(b)), int64_t(limit) - 1);
    return std::pair{lo, hi};
  };
  for (size_t i = 0; i < 3; ++i) {
    const Rect& l = lights[i];
    const float cx = (l.x + l.width / 2) * scale, cy = (l.y + l.height / 2) * scale;
    const float r = l.width / 2 * scale;
    const auto [row0, row1] = span(cy - r - 1, cy + r + 1, height);
    const auto [col0, col1] = span(cx - r - 1, cx + r + 1, width);
    for (int64_t row = row0; row <= row1; ++row)
      for (int64_t col = col0; col <= col1; ++col) {
        const float d = std::hypot(float(col) + 0.5f - cx, float(row) + 0.5f - cy);
        const float m = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
        if (!(m > 0)) continue;
        uint8_t* p = at(col, row);
        for (size_t c = 0; c < 3; ++c)
          p[c] = channel(kLightColours[i][c] * m + float(p[c]) * (1 - m));
      }
  }
  // The outline: each pixel of the box's edges once.
  const float left = (lights[0].x - 4) * scale, top = (lights[0].y - 4) * scale;
  const float right = (lights[2].x + lights[2].width + 4) * scale;
  const float bottom = (lights[2].y + lights[2].height + 4) * scale;
  const auto x0 = int64_t(std::trunc(left)), x1 = int64_t(std::trunc(right));
  const auto y0 = int64_t(std::trunc(top)), y1 = int64_t(std::trunc(bottom));
  const auto outline = [&](int64_t col, int64_t row) {
    if (col < 0 || row < 0 || col >= int64_t(width) || row >= int64_t(height)) return;
    constexpr float kTint[3] = {0, 160, 204};
    uint8_t* p = at(col, row);
    for (size_t c = 0; c < 3; ++c)
      p[c] = channel(float(p[c]) * 0.2f + kTint[c]);
  };
  for (int64_t col = x0; col <= x1; ++col) {
    outline(col, y0);
    if (y1 != y0) outline(col, y1);
  }
  for (int64_t row = y0 + 1; row < y1; ++row) {
    outline(x0, row);
    if (x1 != x0) outline(x1, row);
  }
}

}  // namespace quon::tooling::headless
