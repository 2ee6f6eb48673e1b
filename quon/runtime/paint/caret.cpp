// Caret geometry of text inputs, and the walk's caret phase: whether a field shows its caret,
// the input rectangle the window reports, and open layers widened over native surfaces.
#include "quon/runtime/paint/caret.h"

#include <algorithm>
#include <cmath>

#include "quon/media/video.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/text_paint.h"

namespace quon::runtime::paint {

CaretPaint caret_from_geometry(const CaretFrame& f, const text::cursor::Rect& g) {
  const float x = f.x0 + f.zoom * float(g.left);
  const float y = f.top + f.zoom * float(g.top);
  const float lh = f.line_height > 0 ? f.line_height : 1.25f * f.font_size;
  const float h = g.bottom > g.top ? f.zoom * float(g.bottom - g.top) : f.zoom * f.scale * lh;
  float bar_x, width;
  if (std::fabs(f.zoom - 1) > 0.00001f) {
    bar_x = x;
    width = f.zoom * 1.5f * f.scale;
  } else {
    float phase = 0;
    if (f.keep_phase) {
      const float d = f.box_left - std::round(f.box_left);
      phase = std::fabs(d) < 1.0f / 64 ? 0 : d;
    }
    bar_x = phase + std::round(x - phase);
    width = std::round(1.5f * f.scale);
  }
  width = std::max(width, 1.0f);
  CaretPaint out;
  out.bar = {bar_x, y + 0.1f * h, width, 0.8f * h};
  out.reported = {x / f.scale, y / f.scale, 2 * f.zoom, h / f.scale};
  return out;
}

float aligned_left(float left, float right, float zoom, float layout_width, TextAlign align,
                   bool fixed_start) {
  if (fixed_start || align == TextAlign::Start) return left;
  const float w = std::ceil(zoom * layout_width);
  return aligns_end(align) ? right - w : left + ((right - left) - w) * 0.5f;
}

namespace paint_helpers {

std::optional<CaretPaint> input_caret(Core& rt, uint32_t node, const Box& box, bool keep_phase,
                                      float zoom, float scale) {
  const Node& n = rt.nodes[node];
  if (!n.text || !n.text_layout || !n.input) return std::nullopt;
  const TextSpec& spec = *n.text;
  const text::TextLayout& layout = *n.text_layout;
  const edit::TextEdit& e = n.input->edit;
  const float k = zoom * scale;
  const float left = box.x0 + k * n.content_inset[0];
  const float right = box.x1 - k * n.content_inset[2];
  const float top = box.y0 + k * n.content_inset[1];
  float x0 = aligned_left(left, right, zoom, layout.width,
                          spec.wrap ? TextAlign::Start : spec.align, false);
  const bool hides_length = e.masked() && e.line_mode == edit::LineMode::MultiLine;
  const size_t caret = commit::text_layout::caret_offset(e, spec.content.size(), hides_length);
  if (n.input->single_line != 0 || e.line_mode == edit::LineMode::SingleLine) {
    // The same key path content painting scrolls the field by.
    const float s = commit::text_layout::single_line_scroll(
        paint::own(rt).line_scrolls, n.key_path, e, caret, layout, scale,
        (right - left) / std::max(zoom, 0.0001f));
    x0 -= zoom * s;
  }
  const auto cursor = text::text_layout::cursor_at(layout, uint32_t(caret), false);
  const auto g = text::cursor::cursor_geometry(cursor, layout, 1.5 * scale);
  CaretFrame f;
  f.x0 = x0;
  f.top = top;
  f.box_left = box.x0;
  f.zoom = zoom;
  f.scale = scale;
  f.keep_phase = keep_phase;
  f.font_size = spec.font.size;
  f.line_height = spec.font.line_height;
  return caret_from_geometry(f, g);
}

}  // namespace paint_helpers

void PaintBuild::caret_and_video(Visit& v) {
  const Node& n = rt.nodes[v.node];
  if (n.visual && n.visual->native_surface && !scopes.empty()) {
    const Box& b = v.painted;
    const Box& c = v.clip.clip;
    for (const LayerScope& s : scopes) {
      auto& r = paint::own(rt).paint[s.begin].rect;
      const float l = std::min(r[0], std::max(b.x0, c.x0));
      const float t = std::min(r[1], std::max(b.y0, c.y0));
      const float right = std::max(r[0] + r[2], std::min(b.x1, c.x1));
      const float bottom = std::max(r[1] + r[3], std::min(b.y1, c.y1));
      r = {l, t, right - l, bottom - t};
    }
  }
  // A video whose element is not drawn still moves the frame's signature on.
  if (n.visual && n.visual->native_surface && !draws_box(v))
    video_signature = media::video::fold_unpulled(video_signature, *n.visual->native_surface);
  if (!n.input) return;
  const edit::TextEdit& e = n.input->edit;
  const bool usable =
      !n.disabled && paint::in_modal_scope(rt, v.node) && !rt.in_exiting_subtree(v.node);
  const bool sized = v.painted.x1 > v.painted.x0 && v.painted.y1 > v.painted.y0;
  bool shown = false;
  if (e.focused && usable && sized && !text_paint::departing(rt, n)) {
    if (const auto caret = paint_helpers::input_caret(rt, v.node, v.painted, v.keep_phase,
                                                      v.total_scale, rt.scale)) {
      v.caret = caret->bar;
      shown = true;
      // A secure field's caret would tell where in the secret the user types.
      if (!e.secure) paint::own(rt).input_rect = caret->reported;
    }
  }
  if (!shown && !rt.paint_state.input_rect && usable) {
    const float s = rt.scale;
    paint::own(rt).input_rect =
        std::array<float, 4>{v.painted.x0 / s, v.painted.y0 / s, (v.painted.x1 - v.painted.x0) / s,
                             (v.painted.y1 - v.painted.y0) / s};
  }
}

}  // namespace quon::runtime::paint
