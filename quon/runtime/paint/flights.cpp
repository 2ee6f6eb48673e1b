// Text flight painting: the captured glyphs slide and scale from where the text was toward where
// it is now while fading out, and the new text fades in over them, both in the flight's clip.
#include <algorithm>
#include <cmath>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint {

namespace {

float srgb_encode(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Moves a record drawn relative to `from` (points) to the same place relative to `to`, scaled
// by k, with the colour faded and the clip replaced (device pixels).
Instance transformed(Instance inst, const motion::FRect& from, const motion::FRect& to, float k,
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

}  // namespace

void paint_text_flight(Core& rt, const motion::TextFlight& f, const Node& target,
                       std::array<float, 2> glyph_origin, const Box& clip) {
  const float s = rt.scale > 0 ? rt.scale : 1;
  const motion::FRect& to = f.drawn_target;
  const motion::FRect& cur = f.current;
  const float fade_out = f.alphas[0], fade_in = f.alphas[1];
  if (fade_out > 0) {
    // Under reduced motion the old text stays where it was.
    const motion::FRect& place = rt.host_state.reduced_motion ? f.from : cur;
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
  std::vector<text::GlyphQuad> glyphs;
  const Color& tc = target.text->color;
  rt.text->set_glyph_inks(text::Color{tc.r, tc.g, tc.b, tc.a}, target.text->spans);
  rt.text->glyphs_in_band(*target.text_layout, glyph_origin[0] * s, glyph_origin[1] * s, false,
                          glyphs, s, -kUnbounded, kUnbounded);
  float k = cur[2] / std::max(to[2], 0.01f);
  for (const text::GlyphQuad& q : glyphs) {
    if (q.image != 0) continue;  // inline images need the image atlas
    paint::Instance inst = paint::blend::glyph(q, premul, paint::kNoClip, {});
    paint::own(rt).paint.push_back(transformed(inst, to, cur, k, s, fade_in, clip));
  }
}

}  // namespace quon::runtime::paint
