// Text flights on their way: each frame a flight measures where its text lands now, snaps its
// box to the 1/64-pixel grid so that a landed flight draws exactly where the text itself will,
// fades and opens its clip toward the window, is painted over the list, and ends once it landed
// or nothing lands it any more.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/motion/text_flight.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/text_extent.h"
#include "quon/runtime/turn.h"

namespace quon::runtime::settle {

namespace {

float snap_to(float v, float u) {
  return float(std::round(double(v) / double(u)) * double(u));
}

Box intersect(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

}  // namespace

void fly_text_flights(Core& rt) {
  if (rt.settle_state.text_flights.empty()) return;
  std::vector<motion::TextFlight>& flights = settle::own(rt).text_flights;
  auto leaving = [&](NodeId id) { return rt.scene.leaving(id); };
  std::erase_if(flights, [&](const motion::TextFlight& f) {
    return std::none_of(rt.nodes.begin(), rt.nodes.end(), [&](const Node& n) {
      return f.lands_on(n.key_path, n.flight) && !leaving(n.id);
    });
  });

  const double t = rt.motion_time;
  const float s = rt.scale > 0 ? rt.scale : 1;
  const float u = 1.0f / (64.0f * s);
  const Box window{0, 0, rt.viewport[0], rt.viewport[1]};
  std::vector<size_t> finished;
  for (size_t fi = 0; fi < flights.size(); ++fi) {
    motion::TextFlight& f = flights[fi];
    size_t ti = 0;
    while (ti < rt.nodes.size() && !f.lands_on(rt.nodes[ti].key_path, rt.nodes[ti].flight))
      ++ti;
    std::optional<TextExtent> extent;
    const auto drawn = ti < rt.nodes.size() ? drawn_box(rt, ti) : std::nullopt;
    if (drawn) extent = text_extent(rt.nodes[ti], *drawn, s);
    if (!extent) {
      finished.push_back(fi);
      continue;
    }
    const Node& target = rt.nodes[ti];
    motion::FRect to{extent->origin[0], extent->origin[1], extent->size[0], extent->size[1]};
    f.drawn_target = to;

    bool done = f.measure(to, rt.host_state.reduced_motion, t);
    float p = f.progress(rt.host_state.reduced_motion, t);
    motion::FRect cur = f.current;
    if (std::fabs(cur[2] - to[2]) <= u) cur[2] = to[2];
    if (std::fabs(cur[3] - to[3]) <= u) cur[3] = to[3];
    float x0 = snap_to(cur[0], u), y0 = snap_to(cur[1], u);
    float x1 = snap_to(cur[0] + cur[2], u), y1 = snap_to(cur[1] + cur[3], u);
    cur = {x0, y0, x1 - x0, y1 - y0};
    f.current = cur;
    auto [fade_out, fade_in] = f.alphas_for(to, rt.host_state.reduced_motion, t);
    f.alphas = {fade_out, fade_in};

    Box parent_clip =
        turn::screen_clip_of(target.parent, rt.paint_state.placements, rt.paint_state.turns);
    Box target_clip = intersect(
        is_unbounded(parent_clip)
            ? parent_clip
            : Box{parent_clip.x0 / s, parent_clip.y0 / s, parent_clip.x1 / s, parent_clip.y1 / s},
        window);
    Box clip = target_clip;
    if (!rt.host_state.reduced_motion) {
      // The source clip travels with the text and opens toward the whole window.
      float k = cur[2] / std::max(f.from[2], 0.01f);
      const motion::FRect& sc = f.source_clip;
      Box moved{cur[0] + (sc[0] - f.from[0]) * k, cur[1] + (sc[1] - f.from[1]) * k, 0, 0};
      moved.x1 = moved.x0 + sc[2] * k;
      moved.y1 = moved.y0 + sc[3] * k;
      clip = {moved.x0 + (window.x0 - moved.x0) * p, moved.y0 + (window.y0 - moved.y0) * p,
              moved.x1 + (window.x1 - moved.x1) * p, moved.y1 + (window.y1 - moved.y1) * p};
    }
    f.flight_clip = {clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0};

    paint::paint_text_flight(rt, f, target, extent->glyph_origin, clip);
    if (done) finished.push_back(fi);
  }
  for (size_t i = finished.size(); i-- > 0;)
    flights.erase(flights.begin() + ptrdiff_t(finished[i]));
}

}  // namespace quon::runtime::settle
