// Text flight painting: the captured glyphs slide and scale from where the text was toward where
// it is now while fading out, the new text fades in over them, and both snap to the 1/64-pixel
// grid so that a landed flight draws exactly where the text itself will.
#include <algorithm>
#include <cmath>

#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/text_extent.h"
#include "quon/runtime/turn.h"

namespace quon::runtime {

namespace {

float snap_to(float v, float u) {
  return float(std::round(double(v) / double(u)) * double(u));
}

float srgb_encode(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Moves a record drawn relative to `from` (points) to the same place relative to `to`, scaled
// by k, with the colour faded and the clip replaced (device pixels).
paint::Instance transformed(paint::Instance inst, const FRect& from, const FRect& to, float k,
                            float s, float alpha, const Box& clip) {
  inst.rect[0] = s * (to[0] + (inst.rect[0] / s - from[0]) * k);
  inst.rect[1] = s * (to[1] + (inst.rect[1] / s - from[1]) * k);
  inst.rect[2] *= k;
  inst.rect[3] *= k;
  for (float& c : inst.fill)
    c *= alpha;
  inst.clip = {clip.x0 * s, clip.y0 * s, clip.x1 * s, clip.y1 * s};
  Box device{inst.clip[0], inst.clip[1], inst.clip[2], inst.clip[3]};
  inst.fade = paint::pack_fade({0, 0, 0, 0}, device, device);
  return inst;
}

Box intersect(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

}  // namespace

void paint::paint_text_flights(Core& rt) {
  if (rt.settle_state.text_flights.empty()) return;
  auto leaving = [&](NodeId id) { return rt.scene.leaving(id); };
  std::erase_if(settle::own(rt).text_flights, [&](const TextFlight& f) {
    return std::none_of(rt.nodes.begin(), rt.nodes.end(), [&](const Node& n) {
      return f.lands_on(n.key_path, n.flight) && !leaving(n.id);
    });
  });

  const double t = rt.motion_time;
  const float s = rt.scale > 0 ? rt.scale : 1;
  const float u = 1.0f / (64.0f * s);
  const Box window{0, 0, rt.viewport[0], rt.viewport[1]};
  std::vector<size_t> finished;
  std::vector<text::GlyphQuad> glyphs;
  for (size_t fi = 0; fi < rt.settle_state.text_flights.size(); ++fi) {
    TextFlight& f = settle::own(rt).text_flights[fi];
    size_t ti = 0;
    while (ti < rt.nodes.size() && !f.lands_on(rt.nodes[ti].key_path, rt.nodes[ti].flight))
      ++ti;
    std::optional<settle::TextExtent> extent;
    const auto drawn = ti < rt.nodes.size() ? settle::drawn_box(rt, ti) : std::nullopt;
    if (drawn) extent = settle::text_extent(rt.nodes[ti], *drawn, s);
    if (!extent) {
      finished.push_back(fi);
      continue;
    }
    const Node& target = rt.nodes[ti];
    FRect to{extent->origin[0], extent->origin[1], extent->size[0], extent->size[1]};
    f.drawn_target = to;

    bool done = f.measure(to, rt.host_state.reduced_motion, t);
    float p = f.progress(rt.host_state.reduced_motion, t);
    FRect cur = f.current;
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
      const FRect& sc = f.source_clip;
      Box moved{cur[0] + (sc[0] - f.from[0]) * k, cur[1] + (sc[1] - f.from[1]) * k, 0, 0};
      moved.x1 = moved.x0 + sc[2] * k;
      moved.y1 = moved.y0 + sc[3] * k;
      clip = {moved.x0 + (window.x0 - moved.x0) * p, moved.y0 + (window.y0 - moved.y0) * p,
              moved.x1 + (window.x1 - moved.x1) * p, moved.y1 + (window.y1 - moved.y1) * p};
    }
    f.flight_clip = {clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0};

    if (fade_out > 0) {
      // Under reduced motion the old text stays where it was.
      const FRect& place = rt.host_state.reduced_motion ? f.from : cur;
      float k = place[2] / std::max(f.from[2], 0.01f);
      float cs = f.scale > 0 ? f.scale : s;
      for (const paint::Instance& g : f.instances) {
        paint::Instance inst = g;
        for (size_t i = 0; i < 4; ++i)
          inst.rect[i] = inst.rect[i] / cs * s;
        paint::own(rt).paint.push_back(transformed(inst, f.from, place, k, s, fade_out, clip));
      }
    }

    Color colour = target.text->color;
    if (rt.settle_state.encode_srgb) {
      colour = {srgb_encode(colour.r), srgb_encode(colour.g), srgb_encode(colour.b), colour.a};
    }
    std::array<float, 4> premul =
        paint::blend::premul({colour.r, colour.g, colour.b, colour.a}, false, 1);
    glyphs.clear();
    const Color& tc = target.text->color;
    rt.text->set_glyph_inks(text::Color{tc.r, tc.g, tc.b, tc.a}, target.text->spans);
    rt.text->glyphs_in_band(*target.text_layout, extent->glyph_origin[0] * s,
                            extent->glyph_origin[1] * s, false, glyphs, s, -kUnbounded, kUnbounded);
    float k = cur[2] / std::max(to[2], 0.01f);
    for (const text::GlyphQuad& q : glyphs) {
      if (q.image != 0) continue;  // inline images need the image atlas
      paint::Instance inst = paint::blend::glyph(q, premul, paint::kNoClip, {});
      paint::own(rt).paint.push_back(transformed(inst, to, cur, k, s, fade_in, clip));
    }
    if (done) finished.push_back(fi);
  }
  for (size_t i = finished.size(); i-- > 0;)
    settle::own(rt).text_flights.erase(settle::own(rt).text_flights.begin() +
                                       ptrdiff_t(finished[i]));
}

}  // namespace quon::runtime
