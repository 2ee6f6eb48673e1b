// Content painting: the order of a node's content, its colour and raster scale, and the shape,
// image and icon records; the text path lives in the text_*.cpp files.
#include "quon/runtime/paint/content.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "quon/motion/ids.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/animated.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/image.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/shape_paint.h"
#include "quon/runtime/paint/text_paint.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint {

namespace {

// The node's track of the property exists and is still running.
bool running(const quon::motion::Scene& scene, NodeId id, quon::motion::PropId prop) {
  const auto& store = scene.store();
  const auto t = store.find(id, prop);
  return t && store.alive(*t) && store.is_live(*t);
}

// Within 2^-9 of a whole number.
bool near_whole(float v) {
  return std::fabs(v - std::round(v)) < 0.001953125f;
}

// The lanes of the node's track of the property, when one exists.
std::optional<std::vector<float>> track_values(const quon::motion::Scene& scene, NodeId id,
                                               quon::motion::PropId prop) {
  const auto& store = scene.store();
  const auto t = store.find(id, prop);
  if (!t || !store.alive(*t)) return std::nullopt;
  std::vector<float> out(store.lane_count(*t));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = store.lane_value(store.first_lane(*t) + uint32_t(i));
  return out;
}

void paint_shape(Core& rt, const Node& n, const ContentPaint& c, float P) {
  const Shape& shape = *n.visual->shape;
  const std::array<float, 2> size{std::max(c.far[0] - c.origin[0], 0.0f),
                                  std::max(c.far[1] - c.origin[1], 0.0f)};
  const std::array<float, 2> frame{std::max(c.frame_max[0] - c.frame_min[0], 0.0f),
                                   std::max(c.frame_max[1] - c.frame_min[1], 0.0f)};
  const float stroke_scale = P * c.scale;
  const std::array<float, 2> origin{c.origin[0] + (size[0] - frame[0]) * 0.5f,
                                    c.origin[1] + (size[1] - frame[1]) * 0.5f};
  const auto trim = track_values(rt.scene, n.id, quon::motion::prop::TRIM);
  const bool part = (trim && trim->size() >= 2) || c.draw_progress < 1;
  if (!part) {
    shape_paint::push_shape(paint::own(rt).paint, shape, origin, {stroke_scale, stroke_scale},
                            rt.paint_state.srgb_blending, c.clip, c.fade_widths, stroke_scale,
                            c.opacity);
    return;
  }
  Shape drawn =
      trim && trim->size() >= 2
          ? shape.trimmed((*trim)[0], (*trim)[0] + c.draw_progress * ((*trim)[1] - (*trim)[0]))
          : shape.trimmed(0, c.draw_progress);
  shape_paint::push_shape(paint::own(rt).paint, drawn, origin, {stroke_scale, stroke_scale},
                          rt.paint_state.srgb_blending, c.clip, c.fade_widths, stroke_scale,
                          c.opacity);
}

void paint_icon(Core& rt, const Node& n, const ContentPaint& c, const Color& colour, float P) {
  const auto place = icon_place(c, P);
  if (!place) return;
  const text::Icon* icon = n.visual->icon->icon;
  const auto quad =
      rt.text->icon_quad(*icon, place->raster, place->position[0], place->position[1]);
  if (!quad) return;
  // The turn's track while it has one, else the element's own turn.
  float turn = n.visual->icon->turn;
  if (const auto t = track_values(rt.scene, n.id, quon::motion::prop::ICON_TURN);
      t && !t->empty()) {
    turn = (*t)[0];
  }
  if (c.loop_sample) {
    if (const auto it = rt.settle_state.loops.find(n.id);
        it != rt.settle_state.loops.end() && it->second.spec().tag() == 7) {
      turn += *c.loop_sample;
    }
  }
  const auto fill = blend::premul({colour.r, colour.g, colour.b, colour.a},
                                  rt.paint_state.srgb_blending, c.opacity);
  const Instance in =
      blend::icon_inst(*quad, place->position, fill, c.clip, c.fade_widths, place->size, turn);
  paint::own(rt).paint.push_back(in);
  if (rt.paint_state.wants_paint_positions && in.uv[2] > 0) {
    paint::own(rt).filtered_icons.push_back({in.uv[0], in.uv[1], in.params[2]});
  }
}

}  // namespace

RasterScales raster_scales(const ContentPaint& c) {
  if (c.fit) return {1, 1, false};
  const auto motion = ScaleMotion(std::min<uint8_t>(c.scale_motion, 2));
  return {c.scale, raster(motion, c.scale), motion == ScaleMotion::Stepped};
}

Color content_colour(const Color& fixed, std::optional<Color> animated, std::optional<Color> hover,
                     float hover_amount) {
  Color c = animated ? *animated : fixed;
  if (hover_amount > 0 && hover) {
    c.r += (hover->r - c.r) * hover_amount;
    c.g += (hover->g - c.g) * hover_amount;
    c.b += (hover->b - c.b) * hover_amount;
    c.a += (hover->a - c.a) * hover_amount;
  }
  return c;
}

std::optional<IconPlace> icon_place(const ContentPaint& c, float P) {
  const RasterScales rs = raster_scales(c);
  const std::array<float, 2> size{std::max(c.far[0] - c.origin[0], 0.0f),
                                  std::max(c.far[1] - c.origin[1], 0.0f)};
  const float frame_w = std::max(c.frame_max[0] - c.frame_min[0], 0.0f);
  const float frame_h = std::max(c.frame_max[1] - c.frame_min[1], 0.0f);
  const float b = std::min(frame_w, frame_h);
  const float q = P * std::max(std::min(c.layout_size[0], c.layout_size[1]), 0.0f);
  float s = b;
  if (!c.fit) {
    const float t = near_whole(q) ? std::clamp(1 - 32 * std::fabs(c.scale - 1), 0.0f, 1.0f) : 0.0f;
    s = b + (std::min(size[0], size[1]) - b) * t;
  }
  if (s <= 0.0001f) return std::nullopt;
  float raster_size;
  if (!c.fit && c.scale_motion != 0) {
    raster_size = std::round(rs.raster * q);
  } else {
    raster_size = std::round(s / std::max(rs.working / std::max(rs.raster, 0.0001f), 0.0001f));
  }
  IconPlace out;
  out.size = s;
  out.raster = uint32_t(std::max(raster_size, 1.0f));
  out.position = {((c.origin[0] + c.far[0]) - s) * 0.5f, ((c.origin[1] + c.far[1]) - s) * 0.5f};
  return out;
}

float image_snap_blend(const ContentPaint& c) {
  if (c.fit) return 0;
  return std::clamp(1 - 32 * std::fabs(c.scale - 1), 0.0f, 1.0f);
}

Instance image_record(const ImageFit& fit, const ImageAtlasPlace& place, uint8_t fit_mode,
                      const std::array<float, 4>& radii, float opacity,
                      const std::array<float, 4>& clip, const std::array<float, 4>& fade_widths) {
  Instance in;
  in.rect = fit.rect;
  in.radii = radii;
  if (fit_mode != 2) {
    const float half = std::min(fit.rect[2], fit.rect[3]) / 2;
    for (float& r : in.radii)
      r = std::min(r, half);
  }
  in.fill = {0, 0, 0, opacity};
  in.params = {float(place.page), float(kImage), place.premultiplied ? 1.0f : 0.0f, 1};
  const auto& [u0, v0, u1, v1] = fit.crop;
  const float aw = float(place.texels[2]), ah = float(place.texels[3]);
  in.uv = {float(place.texels[0]) + std::round(u0 * aw),
           float(place.texels[1]) + std::round(v0 * ah), (u1 - u0) * aw, (v1 - v0) * ah};
  in.clip = clip;
  const Box c{clip[0], clip[1], clip[2], clip[3]};
  in.fade = pack_fade(fade_widths, c, c);
  return in;
}

void paint_content(Core& rt, uint32_t node, const ContentPaint& c,
                   std::span<const std::pair<NodeId, std::pair<uint32_t, uint32_t>>> selection,
                   uint64_t& painted_glyphs) {
  if (node >= rt.nodes.size()) base::fatal("quon: content painting of a node outside the table");
  const Node& n = rt.nodes[node];
  const float P = rt.scale;
  const RasterScales rs = raster_scales(c);
  if (rs.another_frame) paint::own(rt).another_frame = true;

  const bool has_icon = n.visual && n.visual->icon && n.visual->icon->icon;
  std::optional<Color> fixed;
  if (has_icon) {
    fixed = n.visual->icon->icon_color;
  } else if (n.text) {
    fixed = n.text->color;
  }
  // The track's lanes are premultiplied OKLab, which the one colour reader turns back into
  // linear RGBA.
  std::optional<Color> moving;
  if (fixed && running(rt.scene, n.id, quon::motion::prop::TEXT_COLOR))
    moving = animated::color(rt.scene, n.id, quon::motion::prop::TEXT_COLOR, *fixed);
  const std::optional<Color> hover = n.visual ? n.visual->hover_content : std::nullopt;
  const Color colour = fixed ? content_colour(*fixed, moving, hover, c.hover_amount) : Color{};

  if (n.visual && n.visual->shape) paint_shape(rt, n, c, P);
  if (n.visual && n.visual->pixels) paint_image(rt, n, c);
  if (has_icon) {
    paint_icon(rt, n, c, colour, P);
    return;
  }
  if (n.text && n.text_layout) {
    text_paint::paint_text(rt, node, c, rs, colour, selection, painted_glyphs);
  }
}

void PaintBuild::content(Visit& v) {
  // Undrawn nodes paint no content; their children are still visited.
  if (!v.opacity.visible() || v.inh.record_opacity <= opacity::kVisible ||
      v.inh.in_replayed_cache_layer || !v.on_screen) {
    return;
  }
  const Node& n = rt.nodes[v.node];
  const bool has_content = (n.visual && (n.visual->shape || n.visual->icon || n.visual->pixels)) ||
                           (n.text && n.text_layout);
  if (!has_content) return;
  ContentPaint c;
  c.caret = v.caret;
  c.origin = {v.painted.x0, v.painted.y0};
  c.far = {v.painted.x1, v.painted.y1};
  c.frame_min = {v.grid_box.x0, v.grid_box.y0};
  c.frame_max = {v.grid_box.x1, v.grid_box.y1};
  c.layout_size = {n.abs.x1 - n.abs.x0, n.abs.y1 - n.abs.y0};
  const float k = rt.scale * v.total_scale;
  c.radii = {n.radii.top_left * k, n.radii.top_right * k, n.radii.bottom_right * k,
             n.radii.bottom_left * k};
  c.scale = v.total_scale;
  c.opacity = std::min(v.inh.record_opacity, 1.0f);
  c.clip = {v.clip.clip.x0, v.clip.clip.y0, v.clip.clip.x1, v.clip.clip.y1};
  c.fade_widths = v.clip.fade_widths;
  c.hover_amount = v.inh.hover_amount;
  c.keep_phase = v.keep_phase;
  c.scale_motion = uint8_t(v.inh.scale_motion);
  c.fit = v.fit;
  if (const auto loop = rt.settle_state.loops.find(n.id); loop != rt.settle_state.loops.end())
    c.loop_sample = loop->second.sample_at(rt.host_state.reduced_motion,
                                           rt.scene.store().node_time(n.id), rt.motion_time);
  paint_content(rt, v.node, c, paint::own(rt).selection_ranges, paint::own(rt).painted_glyphs);
}

}  // namespace quon::runtime::paint
