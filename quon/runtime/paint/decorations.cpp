// A text's decoration rectangles (pill chips, span decorations and rings, highlights,
// strike-throughs, link effects) in layer order, the icons inside pills and the static
// selection; all drawn before the glyphs.
#include <algorithm>

#include "quon/motion/scene/scene.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/core.h"
#include "quon/runtime/motion/tracks.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/elision.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/text_paint.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/text/decoration.h"
#include "quon/text/pill_chips.h"

namespace quon::runtime::paint::text_paint {

namespace {

Color from_text(const text::Color& c) {
  return {c.r, c.g, c.b, c.a};
}

// Rounded plain shapes first, then rounded shapes with a border, then square ones.
uint8_t layer_key(const text::PaintedDeco& d) {
  if (d.radius == 0) return 2;
  return d.has_border ? 1 : 0;
}

Instance deco_record(const TextFrame& t, const text::PaintedDeco& d, float alpha) {
  Instance in;
  in.rect = {d.x, d.y, d.width, d.height};
  in.radii = {d.radius, d.radius, d.radius, d.radius};
  in.fill = t.record_colour(from_text(d.fill), alpha);
  if (d.has_border) {
    in.border = t.record_colour(from_text(d.border_color), alpha);
    in.params[0] = d.border_width;
  }
  in.params[1] = float(kRoundedRect);
  in.params[3] = 1;
  in.clip = t.clip;
  const Box c{t.clip[0], t.clip[1], t.clip[2], t.clip[3]};
  in.fade = pack_fade(t.fade_widths, c, c);
  return in;
}

bool shows_nothing(const Instance& in) {
  return in.fill[3] <= 0.0005f && in.border[3] <= 0.0005f;
}

}  // namespace

void emit_decorations(TextFrame& t,
                      std::span<const std::pair<NodeId, std::pair<uint32_t, uint32_t>>> selection) {
  Core& rt = *t.rt;
  const Node& n = rt.nodes[t.node];
  const TextSpec& spec = *t.spec;
  const text::TextLayout& layout = *t.layout;
  const std::array<float, 2> drawn = t.glyph_origin();
  const bool unscaled = t.scale_motion == 0 && t.S == 1;
  const std::array<float, 2> od = unscaled ? drawn : std::array<float, 2>{0, 0};

  auto& decos = paint::own(rt).decorations;
  decos.clear();
  std::vector<text::PillIcon> icons;

  std::span<const text::Span> spans = spec.spans;
  std::span<const text::TextRing> rings = spec.rings;
  std::span<const text::TextHighlight> highlights = spec.highlights;
  std::span<const text::Strike> strikes = spec.strikes;
  uint32_t shown = uint32_t(spec.content.size());
  std::vector<text::Span> mapped_spans;
  std::vector<text::TextRing> mapped_rings;
  std::vector<text::TextHighlight> mapped_highlights;
  std::vector<text::Strike> mapped_strikes;
  if (t.elision) {
    const auto cut = *t.elision;
    mapped_spans = commit::text_layout::Elision::spans({cut.first, cut.second}, spec.spans);
    mapped_rings = elision::map_rings(cut, spec.rings);
    mapped_highlights = elision::map_highlights(cut, spec.highlights);
    mapped_strikes = elision::map_strikes(cut, spec.strikes);
    spans = mapped_spans;
    rings = mapped_rings;
    highlights = mapped_highlights;
    strikes = mapped_strikes;
    shown = elision::shown_length(cut, shown);
  }

  if (!spec.pills.empty()) {
    // Without pill colours the chip is a faint wash of the pill tint (else the text colour).
    const Color& tint = spec.pill_tint ? *spec.pill_tint : spec.color;
    const text::Color chip =
        spec.pill_style ? text::Color{spec.pill_style->background.r, spec.pill_style->background.g,
                                      spec.pill_style->background.b, spec.pill_style->background.a}
                        : text::Color{tint.r, tint.g, tint.b, 0.2f};
    text::pill_chips::pill_chips(layout, spec.pills, od[0], od[1], chip, decos, icons,
                                 spec.font.size, t.P);
  }
  text::decorations_with_rings(rt.text->fonts(), layout, spans, rings, od[0], od[1], decos, t.P);
  if (!highlights.empty()) {
    text::highlight_decorations(layout, highlights, shown, od[0], od[1], decos, t.P);
  }
  if (!strikes.empty()) {
    text::strike_decorations(rt.text->fonts(), layout, spans, strikes,
                             {t.colour.r, t.colour.g, t.colour.b, t.colour.a}, od[0], od[1], t.P,
                             decos);
  }
  t.link_fx.decos(layout, shown, od[0], od[1], decos, t.P);

  const bool bordered =
      std::any_of(highlights.begin(), highlights.end(),
                  [](const text::TextHighlight& h) { return h.border.has_value(); });
  if ((!rings.empty() || bordered) && decos.size() > 1) {
    std::stable_sort(decos.begin(), decos.end(),
                     [](const auto& a, const auto& b) { return layer_key(a) < layer_key(b); });
  }
  if (od != drawn || t.S != 1) {
    for (text::PaintedDeco& d : decos) {
      d.x = (d.x - od[0]) * t.S + drawn[0];
      d.y = (d.y - od[1]) * t.S + drawn[1];
      d.width *= t.S;
      d.height *= t.S;
      d.radius *= t.S;
      if (d.has_border) d.border_width *= t.S;
    }
  }
  if (t.at.snap != std::array<float, 2>{0, 0}) {
    for (text::PaintedDeco& d : decos) {
      d.x += t.at.snap[0];
      d.y += t.at.snap[1];
    }
  }
  // Bordered decorations fade in with the word they end in, as the glyphs do.
  const scroll::RevealState* reveal = revealing(rt, n, spec);
  const double now = reveal ? rt.scene.store().node_time(n.id) : 0;
  for (const text::PaintedDeco& d : decos) {
    const float a = reveal && d.has_border ? motion::tracks::reveal_alpha(
                                                 reveal->words, reveal->duration, d.reveal, now)
                                           : 1.0f;
    const Instance in = deco_record(t, d, a);
    if (!shows_nothing(in)) paint::own(rt).paint.push_back(in);
  }

  for (const text::PillIcon& icon : icons) {
    if (!icon.icon) continue;
    Color c = t.colour;
    if (icon.color) {
      c = from_text(*icon.color);
    } else if (spec.pill_style && spec.pill_style->text) {
      c = *spec.pill_style->text;
    }
    const std::array<float, 2> p{(icon.x - od[0]) * t.S + t.at.at[0],
                                 (icon.y - od[1]) * t.S + t.at.at[1]};
    const uint32_t raster = uint32_t(std::max(std::round(t.R * float(icon.size)), 1.0f));
    const auto quad = rt.text->icon_quad(*icon.icon, raster, p[0], p[1]);
    if (!quad) continue;
    const Instance in = blend::icon_inst(*quad, p, t.record_colour(c), t.clip, t.fade_widths,
                                         t.S * float(icon.size), 0);
    paint::own(rt).paint.push_back(in);
    if (rt.paint_state.wants_paint_positions && in.uv[2] > 0) {
      paint::own(rt).filtered_icons.push_back({in.uv[0], in.uv[1], in.params[2]});
    }
  }

  if (n.selectable) {
    if (auto r = selection::selectable::range_in(selection, n.id)) {
      if (t.elision) *r = elision::map_selection(*t.elision, *r);
      selection::selectable::push_selection(paint::own(rt).paint, layout, r->first, r->second,
                                            t.at.at, t.record_colour(spec.selection_color), t.clip,
                                            t.fade_widths, t.S, t.P);
    }
  }
}

}  // namespace quon::runtime::paint::text_paint
