// Box colours.
#include "quon/runtime/paint/box_colors.h"

#include <algorithm>

#include "quon/runtime/paint/blend.h"

namespace quon::runtime::paint::box_colors {

namespace {

Rgba over(const Rgba& top, const Rgba& below, float top_alpha) {
  Rgba r;
  for (size_t i = 0; i < 4; ++i)
    r[i] = top[i] + below[i] * (1 - top_alpha);
  return r;
}

// A layer of colour c at progress h laid over v.
void lay(Rgba& v, const Color& c, float amount, bool srgb) {
  const float h = std::clamp(amount, 0.0f, 1.0f);
  if (!(h > 0)) return;
  const float d = h * c.a;
  v = over(premul(c, srgb, d), v, d);
}

}  // namespace

Rgba premul(const Color& c, bool srgb, float k) {
  return blend::premul({c.r, c.g, c.b, 1}, srgb, k);
}

Color material_fallback(bool dark) {
  return dark ? Color{0.16f, 0.16f, 0.17f, 0.94f} : Color{0.96f, 0.96f, 0.97f, 0.94f};
}

Colors compute(const Sources& in) {
  Colors out;
  const float o = in.opacity;
  if (in.highlight) {
    const Rgba h = premul(*in.highlight, in.srgb, in.highlight->a);
    out.overlay = over(h, out.overlay, h[3]);
  }
  if (in.hover_considered) lay(out.overlay, in.hover, in.hover_amount, in.srgb);
  if (in.press_considered) lay(out.overlay, in.press, in.press_amount, in.srgb);

  if (!in.material_native) out.fill = premul(in.fill, in.srgb, in.fill.a);

  out.width = in.border_width;
  if (out.width > 0) {
    out.border = premul(in.border, in.srgb, in.border.a * o);
    if (in.bottom) {
      const Rgba d = premul(*in.bottom, in.srgb, in.bottom->a * o);
      if (in.bottom_explicit || d != out.border) out.bottom = d;
    }
  }
  const float bottom_a = out.bottom ? (*out.bottom)[3] : 0;
  out.ring_visible = std::max(out.border[3], bottom_a) > 0.0005f;

  if (!in.separate_overlay) {
    out.fill = over(out.overlay, out.fill, out.overlay[3]);
    out.merged = true;
  }
  return out;
}

}  // namespace quon::runtime::paint::box_colors
