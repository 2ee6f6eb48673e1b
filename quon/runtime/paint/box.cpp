// The box phase: an element's outer shadows, its fill, overlay and border ring (one record, or
// a stack when gradients or a native surface lie between fill and overlay), a dashed ring, its
// inset shadows, its effect slot and its focus ring or outline.
#include <algorithm>
#include <cmath>

#include "quon/element/focus.h"
#include "quon/media/video.h"
#include "quon/motion/scene/scene.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/animated.h"
#include "quon/runtime/paint/bands.h"
#include "quon/runtime/paint/box_colors.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/gradients.h"
#include "quon/runtime/paint/opacity.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_slots.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/shadow_paint.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint {

namespace {

namespace prop = quon::motion::prop;

constexpr float kDrawn = 0.0005f;
using animated::kAnimatedShadows;
constexpr size_t kAnimatedStops = 8;

std::array<float, 4> xywh(const Box& b) {
  return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

std::array<float, 4> ltrb(const Box& b) {
  return {b.x0, b.y0, b.x1, b.y1};
}

std::array<float, 4> scaled(const std::array<float, 4>& v, float k) {
  return {v[0] * k, v[1] * k, v[2] * k, v[3] * k};
}

std::array<float, 4> lanes(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}

}  // namespace

bool PaintBuild::focused(const Node& n) const {
  return rt.input_state.focus && *rt.input_state.focus == n.key_path;
}

bool PaintBuild::draws_box(const Visit& v) const {
  return v.on_screen && v.opacity.visible() && v.inh.record_opacity > opacity::kVisible &&
         !v.inh.in_replayed_cache_layer;
}

void PaintBuild::box(Visit& v) {
  const Node& n = rt.nodes[v.node];
  if (!draws_box(v) || !v.pr) return;
  const quon::motion::Scene& scene = rt.scene;
  const VisualCold* vis = n.visual ? &*n.visual : nullptr;
  const FocusSpec* focus = n.focus_spec ? &*n.focus_spec : nullptr;
  const float s = rt.scale, S = v.total_scale, k = s * S;
  const float o = v.inh.record_opacity;
  const bool srgb = rt.paint_state.srgb_blending;
  const auto box = xywh(v.painted);
  const quon::motion::Presented* pr = v.pr;
  const auto radii = scaled(
      {pr->radii.top_left, pr->radii.top_right, pr->radii.bottom_right, pr->radii.bottom_left}, k);
  // Continuous corners travel as negative radii.
  std::array<float, 4> signed_radii = radii;
  if (vis && vis->continuous_corners) {
    for (float& r : signed_radii)
      if (r > 0) r = -r;
  }
  const Box& c = v.clip.clip;
  const auto clip = ltrb(c);
  const auto fade = pack_fade(v.clip.fade_widths, c, c);

  const bool gradient = vis && vis->gradient;
  const bool stops = vis && vis->gradient_stops && vis->gradient_stops->stops.size() >= 2;
  const bool surface = vis && vis->native_surface;

  // Colours.
  box_colors::Sources src;
  src.opacity = o;
  src.srgb = srgb;
  if (focus && focus->highlight && (rt.input_state.focus_visible || rt.input_state.hover_focus) &&
      focused(n)) {
    src.highlight = *focus->highlight;
  }
  src.hover_considered = n.hover_fill.a > 0 || animated::live(scene, n.id, prop::HOVER_COLOR);
  if (src.hover_considered) {
    src.hover = animated::color(scene, n.id, prop::HOVER_COLOR, n.hover_fill);
    src.hover_amount = animated::amount(scene, n.id, prop::HOVER);
  }
  const Color press = vis ? vis->press_fill : Color{};
  src.press_considered = press.a > 0 || animated::live(scene, n.id, prop::PRESS_COLOR);
  if (src.press_considered) {
    src.press = animated::color(scene, n.id, prop::PRESS_COLOR, press);
    src.press_amount = animated::amount(scene, n.id, prop::PRESS);
  }
  const bool asks_material = n.cold && n.cold->material;
  src.material_native = v.native_material_radius.has_value();
  // A material the window does not draw shows as a plain fill of the appearance.
  const Color rest =
      !asks_material || n.fill.a > 0 ? n.fill : box_colors::material_fallback(rt.dark);
  src.fill = animated::color(scene, n.id, prop::FILL_COLOR, rest);
  src.border_width = n.border_width * S * s;
  src.border = animated::color(scene, n.id, prop::BORDER_COLOR, n.border_color);
  src.bottom_explicit = vis && vis->border_color_alt;
  const bool bottom_moving = scene.store().find(n.id, prop::BORDER_BOTTOM_COLOR) &&
                             (animated::live(scene, n.id, prop::BORDER_BOTTOM_COLOR) ||
                              animated::live(scene, n.id, prop::BORDER_COLOR));
  if (src.border_width > 0 && (src.bottom_explicit || bottom_moving)) {
    const Color rest = src.bottom_explicit ? *vis->border_color_alt : n.border_color;
    src.bottom = animated::color(scene, n.id, prop::BORDER_BOTTOM_COLOR, rest);
  }
  src.separate_overlay = gradient || stops || surface;
  const box_colors::Colors col = box_colors::compute(src);

  // 1. Outer shadows, then the ones a sticky header shows while stuck, as strong as it is far
  // from its place (full at 8 points).
  const std::span<const Shadow> shadows =
      vis ? std::span<const Shadow>(vis->shadows) : std::span<const Shadow>{};
  std::span<const Shadow> stuck;
  float stuck_by = 0;
  if (rt.paint_state.any_sticky && n.cold && n.cold->stuck_shadows &&
      v.node < rt.paint_state.sticky_shifts.size()) {
    stuck_by = std::min(std::fabs(rt.paint_state.sticky_shifts[v.node]) * 0.125f, 1.0f);
    if (stuck_by > 0) stuck = *n.cold->stuck_shadows;
  }
  if (!shadows.empty() || !stuck.empty()) {
    shadow_paint::ShadowBox sb;
    if (v.native_material_radius) {
      sb.keep_clear = true;
      sb.clear_radius = *v.native_material_radius;
    } else if (v.blur_slot_radius) {
      sb.keep_clear = true;
      sb.clear_radius = *v.blur_slot_radius;
    } else if (!shadows.empty() && !asks_material) {
      const float a = src.fill.a;
      if (a >= 1 && o >= 1 && !src.separate_overlay) sb.opaque_cover = true;
      if (a >= 1 && o < 1) {
        sb.keep_clear = true;
        const float largest = std::max({0.0f, radii[0], radii[1], radii[2], radii[3]});
        sb.clear_radius = std::min(largest, 0.5f * std::min(box[2], box[3]));
        if (vis && vis->continuous_corners) sb.clear_radius = -sb.clear_radius;
      }
    }
    sb.rect = box;
    sb.radii = radii;
    sb.signed_radii = signed_radii;
    sb.scale = k;
    sb.blur_scale = s;
    sb.opacity = o;
    sb.clip = clip;
    sb.fade = v.clip.fade_widths;
    sb.srgb = srgb;
    for (size_t i = 0; i < shadows.size(); ++i) {
      const Color colour =
          i < kAnimatedShadows
              ? animated::color(scene, n.id, prop::shadow_color(uint8_t(i)), shadows[i].color)
              : shadows[i].color;
      if (!(colour.a > 0) || shadows[i].inset) continue;
      shadow_paint::push_shadow(paint::own(rt).paint, animated::shadow(scene, n.id, shadows[i], i),
                                lanes(colour), sb);
    }
    for (const Shadow& sh : stuck) {
      Color colour = sh.color;
      colour.a *= stuck_by;
      if (!(colour.a > 0) || sh.inset) continue;
      shadow_paint::push_shadow(paint::own(rt).paint, sh, lanes(colour), sb);
    }
  }

  // 2. and 3. The box.
  const bool dashed = vis && vis->dash && col.width > 0 && col.ring_visible;
  auto ring_record = [&](const std::array<float, 4>& fill) {
    Instance in;
    in.rect = box;
    in.radii = signed_radii;
    in.fill = fill;
    in.params = {0, float(kRoundedRect), 0, 1};
    if (!dashed && col.width > 0) {
      in.border = col.border;
      in.params[0] = col.width;
      if (col.bottom) {
        in.params[1] = float(kGradient);
        in.uv = *col.bottom;
      }
    }
    in.clip = clip;
    in.fade = fade;
    return in;
  };
  const auto fill = scaled(col.fill, o);
  if (col.merged) {
    // A dashed ring leaves nothing to this record but the fill.
    if (fill[3] > kDrawn || (col.ring_visible && !dashed)) {
      const Instance in = ring_record(fill);
      if (in.fill == std::array<float, 4>{} && in.kind() == kRoundedRect && col.width > 0) {
        bands::push_ring(paint::own(rt).paint, in);
      } else {
        paint::own(rt).paint.push_back(in);
      }
    }
  } else {
    const bool fold = gradient && gradients::folds_fill(col.merged, o, col.fill[3]);
    if (fill[3] > kDrawn && !fold) {
      Instance in;
      in.rect = box;
      in.radii = signed_radii;
      in.fill = fill;
      in.params = {0, float(kRoundedRect), 0, 1};
      in.clip = clip;
      in.fade = fade;
      paint::own(rt).paint.push_back(in);
    }
    const gradients::Target gt{box, signed_radii, clip, fade, o, k, srgb};
    if (gradient) {
      const Color top = animated::color(scene, n.id, prop::gradient_color(0), vis->gradient->from);
      const Color bottom = animated::color(scene, n.id, prop::gradient_color(1), vis->gradient->to);
      gradients::push_vertical(paint::own(rt).paint, gt, top, bottom, col.fill, fold);
    }
    if (stops) {
      std::vector<GradientStop> current = vis->gradient_stops->stops;
      for (size_t i = 0; i < current.size() && i < kAnimatedStops; ++i)
        current[i].color =
            animated::color(scene, n.id, prop::radial_color(uint8_t(i)), current[i].color);
      gradients::push_stops(paint::own(rt).paint, gt, current, vis->gradient_stops->kind);
    }
    if (surface) push_surface(v, box, signed_radii, o);
    const auto overlay = scaled(col.overlay, o);
    if (overlay[3] > kDrawn || (col.ring_visible && !dashed))
      paint::own(rt).paint.push_back(ring_record(overlay));
  }

  // 4. Dashed ring, from the border colour at the top to the bottom colour.
  if (dashed) {
    Instance in;
    in.rect = box;
    in.radii = signed_radii;
    in.fill = col.border;
    in.border = col.bottom ? *col.bottom : col.border;
    in.params = {col.width, float(kDashedBorder), 0, 1};
    in.uv = {vis->dash->dash * k, vis->dash->gap * k, vis->dash_phase * k, 0};
    in.clip = clip;
    in.fade = fade;
    paint::own(rt).paint.push_back(in);
  }

  // 5. Inset shadows: the element's own, then a stuck header's at its stuck strength.
  auto push_inset = [&](const Shadow& sh, const Color& colour) {
    if (!(colour.a > 0)) return;
    Instance in;
    in.rect = box;
    in.radii = signed_radii;
    in.fill = box_colors::premul(colour, srgb, colour.a * o);
    const float sigma = sh.blur > 0 ? std::max(sh.blur * s * 0.5f, 0.5f) : 0;
    in.params = {sh.spread * k, float(kInsetShadow), sigma, 1};
    in.uv = {sh.x * k, sh.y * k, 0, 0};
    in.clip = clip;
    in.fade = fade;
    paint::own(rt).paint.push_back(in);
  };
  for (size_t i = 0; i < shadows.size(); ++i) {
    if (!shadows[i].inset) continue;
    const Color colour =
        i < kAnimatedShadows
            ? animated::color(scene, n.id, prop::shadow_color(uint8_t(i)), shadows[i].color)
            : shadows[i].color;
    push_inset(animated::shadow(scene, n.id, shadows[i], i), colour);
  }
  for (const Shadow& sh : stuck) {
    if (!sh.inset) continue;
    Color colour = sh.color;
    colour.a *= stuck_by;
    push_inset(sh, colour);
  }

  // 6. The effect slot, over the box and under the focus ring and content.
  if (vis && vis->effect) {
    const paint_slots::SlotTarget target{box, signed_radii, clip, fade};
    const paint_slots::EffectPush pushed =
        paint_slots::push_effect(paint::own(rt).paint, *vis->effect, v.spring_index, target, k, o);
    if (pushed.in_scope) v.effect_in_scope = pushed.index;
  }

  ring(v, box, signed_radii, o);
}

void PaintBuild::push_surface(Visit& v, const std::array<float, 4>& box,
                              const std::array<float, 4>& radii, float opacity) {
  const NativeSurface& ns = *rt.nodes[v.node].visual->native_surface;
  if (ns.state) {
    if (const std::shared_ptr<quon::media::Video> video = ns.state->video()) {
      const media::video::Pulled got =
          media::video::pull_frame(*video, *ns.state, rt.paint_state.video_clock, rt.wake);
      if (got.wants_more) paint::own(rt).video_running = true;
      video_signature = media::video::fold(video_signature, got.generation, *ns.state);
    }
  }
  SurfaceDraw d;
  d.position = uint32_t(rt.paint_state.paint.size());
  d.rect = box;
  d.radii = radii;
  // Settings: the fit as a 16-bit word and a byte, then the mode.
  d.fit = uint16_t(ns.settings[0] | ns.settings[1] << 8);
  d.fit_mode = ns.settings[2];
  d.mode = ns.settings[3];
  d.clip = ltrb(v.clip.clip);
  d.fade = pack_fade(v.clip.fade_widths, v.clip.fade_edges, v.clip.clip);
  d.opacity = opacity;
  // The identity of the shared state; the draw's renderer resolves it while the element lives.
  d.surface = uint64_t(reinterpret_cast<uintptr_t>(ns.state.get()));
  d.state = ns.state;
  paint::own(rt).surface_draws.push_back(d);
}

}  // namespace quon::runtime::paint
