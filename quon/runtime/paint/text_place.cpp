// Where a text is placed in its node, and the parts of an editable field: the placeholder,
// the field's selection, the composition underline and the caret.
#include <algorithm>
#include <cmath>
#include <limits>

#include "quon/element/input_spec.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/image.h"
#include "quon/runtime/paint/paint_helpers.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/text_paint.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/text/cursor.h"

namespace quon::runtime::paint::text_paint {

namespace {

float snap_phase(float origin) {
  const float f = origin - std::round(origin);
  return std::fabs(f) >= 0.015625f ? f : 0.0f;
}

bool single_line(const InputSpec& in) {
  return in.single_line != 0 || in.edit.line_mode == edit::LineMode::SingleLine;
}

void placeholder(TextFrame& t, const ContentPaint& c, const InputSpec& in) {
  Core& rt = *t.rt;
  const TextSpec& spec = *t.spec;
  float indent = 0;
  if (!spec.blocks.empty()) {
    const edit::Block& b = spec.blocks.front();
    indent = std::round(b.indent_pt(spec.font.size) * t.P) * t.S;
  }
  const float width = std::max(c.far[0] - c.origin[0], 0.0f);
  const auto layout = rt.text->layout_rich(in.placeholder, {}, spec.font, t.P,
                                           std::max(width - indent, 1.0f) / std::max(t.S, 0.0001f));
  if (!layout) return;
  const Color& pc = in.placeholder_color;
  rt.text->set_glyph_inks({pc.r, pc.g, pc.b, pc.a}, {});
  const std::array<float, 2> to{t.at.at[0] + indent - t.at.snap[0], t.at.at[1] - t.at.snap[1]};
  const std::array<float, 2> from = t.scale_motion == 0 ? to : std::array<float, 2>{0, 0};
  paint::own(rt).glyph_buffer.clear();
  rt.text->glyphs_in_band(*layout, from[0], from[1], false, paint::own(rt).glyph_buffer, t.R, -kInf,
                          kInf, {.offset = t.at.snap});
  const auto fill = t.record_colour(pc);
  const paint_helpers::PlaceImage images = inline_images(rt);
  for (const text::GlyphQuad& q : rt.paint_state.glyph_buffer) {
    auto rec = paint_helpers::glyph_or_image(q, images, fill, t.clip, t.fade_widths);
    if (!rec) continue;
    paint_helpers::zoom_glyph(*rec, to, from, t.S / t.R);
    paint::own(rt).paint.push_back(*rec);
  }
}

void field_selection(TextFrame& t, const InputSpec& in) {
  const edit::TextEdit& e = in.edit;
  const auto [a, b] = e.range();
  if (a == b || e.preedit) return;
  const auto ranges = quon::input::display_ranges(e, uint32_t(a), uint32_t(b));
  const auto fill = t.record_colour(in.selection_color);
  for (const auto& [start, end] : ranges)
    selection::selectable::push_field_selection(paint::own(*t.rt).paint, *t.layout, start, end,
                                                t.at.at, fill, t.clip, t.fade_widths, t.S, t.P);
}

void composition_underline(TextFrame& t) {
  const auto [shown, range] = t.rt->nodes[t.node].input->edit.display();
  if (!range) return;
  const auto fill = t.record_colour(t.colour);
  for (const auto& b : text::cursor::range_boxes(*t.layout, range->first, range->second, true)) {
    const float x = t.at.at[0] + t.S * float(b.left);
    const float y = t.at.at[1] + t.S * float(b.bottom) - t.P;
    paint::own(*t.rt).paint.push_back(paint_helpers::rect_inst(
        {x, y, t.S * float(b.right - b.left), t.P}, fill, t.clip, t.fade_widths, 0));
  }
}

}  // namespace

Placement place(const ContentPaint& c, const PlacementInputs& in) {
  const float P = in.pixel_scale;
  std::array<float, 2> base = c.origin;
  float far_x = c.far[0];
  float k = in.working_scale;
  if (c.fit) {
    base = {c.origin[0] + P * c.fit->offset[0], c.origin[1] + P * c.fit->offset[1]};
    far_x = c.origin[0] + P * (c.fit->offset[0] + in.node_width * c.fit->ratio);
    k = c.fit->ratio;
  }
  Placement out;
  out.left = base[0] + P * k * in.insets[0];
  out.right = far_x - P * k * in.insets[2];
  float x = out.left;
  if (!in.wrap && in.align != TextAlign::Start) {
    const float w = std::ceil(in.layout_width * in.working_scale);
    x = aligns_end(in.align) ? out.right - w : out.left + (out.right - out.left - w) * 0.5f;
  }
  out.at = {x, base[1] + P * k * in.insets[1]};
  if (!c.fit && c.scale_motion == 0 && c.keep_phase) {
    out.snap = {snap_phase(c.origin[0]), snap_phase(c.origin[1])};
  }
  return out;
}

void scroll_field(Placement& at, float scroll, const PlacementInputs& in,
                  std::array<float, 4>& clip) {
  at.at[0] -= scroll * in.working_scale;
  if (in.working_scale * in.layout_width > at.right - at.left) {
    clip[0] = std::max(clip[0], at.left);
    clip[2] = std::min(clip[2], at.right);
  }
}

bool departing(const Core& rt, const Node& node) {
  for (const auto& f : rt.settle_state.text_flights) {
    if (!f.departs_from(node.key_path, node.flight)) continue;
    // The old text's fade-out as the flight draws it: over 0.15 s under reduced motion, else
    // with the flight's progress, quicker when the text reflows.
    if (f.alphas_for(f.to, rt.host_state.reduced_motion, rt.motion_time).first > 0) return true;
  }
  return false;
}

std::array<float, 4> TextFrame::record_colour(const Color& c, float factor) const {
  return blend::premul({c.r, c.g, c.b, c.a}, srgb, opacity * factor);
}

void paint_text(Core& rt, uint32_t node, const ContentPaint& c, const RasterScales& rs,
                const Color& colour,
                std::span<const std::pair<NodeId, std::pair<uint32_t, uint32_t>>> selection,
                uint64_t& painted_glyphs) {
  const Node& n = rt.nodes[node];
  TextFrame t;
  t.rt = &rt;
  t.node = node;
  t.spec = n.text.get();
  t.layout = n.text_layout.get();
  t.P = rt.scale;
  t.S = rs.working;
  t.R = rs.raster;
  t.clip = c.clip;
  t.fade_widths = c.fade_widths;
  t.colour = colour;
  t.opacity = c.opacity;
  t.srgb = rt.paint_state.srgb_blending;
  t.scale_motion = c.scale_motion;
  t.elision = n.elided;
  if (!t.spec->links.empty())
    t.link_fx =
        selection::links::LinkFx::collect(rt, node, selection::links::link_states(rt, node));

  PlacementInputs in;
  in.pixel_scale = t.P;
  in.working_scale = t.S;
  in.node_width = n.abs.x1 - n.abs.x0;
  in.insets = {n.content_inset[0], n.content_inset[1], n.content_inset[2]};
  in.wrap = t.spec->wrap;
  in.align = t.spec->align;
  in.layout_width = t.layout->width;
  t.at = place(c, in);

  const InputSpec* field = n.input ? &*n.input : nullptr;
  if (field && single_line(*field)) {
    const edit::TextEdit& e = field->edit;
    const size_t caret = commit::text_layout::caret_offset(
        e, t.spec->content.size(), e.masked() && e.line_mode == edit::LineMode::MultiLine);
    // Keyed by the key path: two fields sharing a local key in different rows keep their own.
    const float scroll = commit::text_layout::single_line_scroll(
        paint::own(rt).line_scrolls, n.key_path, e, caret, *t.layout, t.P,
        (t.at.right - t.at.left) / std::max(t.S, 0.0001f));
    scroll_field(t.at, scroll, in, t.clip);
  }

  if (std::any_of(t.spec->blocks.begin(), t.spec->blocks.end(),
                  [](const edit::Block& b) { return b.kind != 0; })) {
    emit_blocks(t);
  }

  bool caret_allowed = c.caret.has_value();
  if (field) {
    const edit::TextEdit& e = field->edit;
    const bool leaving = departing(rt, n);
    if (e.text.empty() && !e.preedit && !field->placeholder.empty()) {
      if (leaving) {
        caret_allowed = false;
      } else {
        placeholder(t, c, *field);
      }
    }
    if (e.focused && !leaving) {
      field_selection(t, *field);
      if (e.preedit) composition_underline(t);
    }
    if (!e.focused || leaving) caret_allowed = false;
  }

  emit_decorations(t, selection);
  emit_glyphs(t, painted_glyphs);

  if (caret_allowed && field) {
    paint::own(rt).paint.push_back(paint_helpers::rect_inst(
        *c.caret, t.record_colour(field->caret_color), t.clip, t.fade_widths, 0));
  }
}

}  // namespace quon::runtime::paint::text_paint
