// A text's glyphs: emitted for the band the clip can show, culled against the clip, coloured by
// span, highlight and link, and turned into glyph or inline-image records.
#include <algorithm>
#include <cmath>
#include <limits>

#include "quon/motion/scene/scene.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/motion/tracks.h"
#include "quon/runtime/paint/elision.h"
#include "quon/runtime/paint/image.h"
#include "quon/runtime/paint/paint_helpers.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/text_paint.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint::text_paint {

namespace {

Color from_text(const text::Color& c) {
  return {c.r, c.g, c.b, c.a};
}

}  // namespace

const scroll::RevealState* revealing(const Core& rt, const Node& n, const TextSpec& spec) {
  if (spec.run_offset) return nullptr;
  const auto rv = rt.scroll_stage.reveals.find(n.id);
  return rv != rt.scroll_stage.reveals.end() && !rv->second.words.empty() ? &rv->second : nullptr;
}

void emit_glyphs(TextFrame& t, uint64_t& painted_glyphs) {
  Core& rt = *t.rt;
  const Node& n = rt.nodes[t.node];
  const TextSpec& spec = *t.spec;
  const std::array<float, 2> shown = t.glyph_origin();
  const std::array<float, 2> from = t.scale_motion == 0 ? shown : std::array<float, 2>{0, 0};

  // While a text flight lands on the node, the flight draws its text.
  for (const auto& f : rt.settle_state.text_flights) {
    if (f.lands_on(n.key_path, n.flight)) return;
  }
  rt.text->set_glyph_inks({t.colour.r, t.colour.g, t.colour.b, t.colour.a}, spec.spans);
  const bool highlight_colours =
      std::any_of(spec.highlights.begin(), spec.highlights.end(),
                  [](const text::TextHighlight& h) { return h.text_color.has_value(); });
  // Text revealed word by word fades each glyph in with its word.
  const scroll::RevealState* reveal = revealing(rt, n, spec);
  const double now = reveal ? rt.scene.store().node_time(n.id) : 0;
  const bool per_glyph = !t.link_fx.empty() || highlight_colours || reveal;

  float low = -kInf, high = kInf;
  if (t.S > 0.0001f) {
    const float F = spec.font.size;
    float m = std::max(F, spec.font.line_height > 0 ? spec.font.line_height : 1.25f * F);
    for (const text::Span& s : spec.spans) {
      if (s.size) m = std::max(m, *s.size);
    }
    const float margin = 2 * m * t.P + 2 / std::max(t.R, 0.0001f);
    low = (t.clip[1] - shown[1]) / t.S - margin;
    high = (t.clip[3] - shown[1]) / t.S + margin;
  }

  paint::own(rt).glyph_buffer.clear();
  const text::GlyphEmitOptions emit{.offset = t.at.snap};
  // A text drawn from a run layout starts at its offset in the run, when a glyph starts there;
  // the run is laid out at the pixel scale, so only the working scale zooms it.
  const text::RunLayout* run = spec.run_offset && n.cold ? n.cold->run_layout.get() : nullptr;
  const std::optional<float> run_x = run ? run->x(*spec.run_offset) : std::nullopt;
  float f = t.S / t.R;
  if (run_x) {
    rt.text->glyphs_in(*run, *spec.run_offset, from[0] - *run_x, from[1],
                       paint::own(rt).glyph_buffer, t.P, emit);
    f = t.S;
  } else if (spec.concealed || (n.input && n.input->edit.secure)) {
    // Concealed and secure text never enters the glyph-run cache.
    rt.text->glyphs_in_band(*t.layout, from[0], from[1], per_glyph, paint::own(rt).glyph_buffer,
                            t.R, low, high, emit);
  } else {
    rt.text->glyphs_in_band_cached(*t.layout, from[0], from[1], per_glyph,
                                   paint::own(rt).glyph_buffer, t.R, low, high, emit);
  }

  const bool moved = f != 1 || from != shown;
  const auto g0 = t.record_colour(t.colour);
  const paint_helpers::PlaceImage images = inline_images(rt);
  for (const text::GlyphQuad& q : rt.paint_state.glyph_buffer) {
    const float gx = moved ? shown[0] + f * (q.x - from[0]) : q.x;
    const float gy = moved ? shown[1] + f * (q.y - from[1]) : q.y;
    const float gx1 = gx + f * q.width, gy1 = gy + f * q.height;
    if (!(gy <= t.clip[3] && gy1 >= t.clip[1] && gx <= t.clip[2] && gx1 >= t.clip[0])) continue;

    auto colour = g0;
    if (q.ink > 0 && q.ink <= spec.spans.size() && spec.spans[q.ink - 1].color) {
      colour = t.record_colour(from_text(*spec.spans[q.ink - 1].color));
    }
    if (highlight_colours) {
      for (auto it = spec.highlights.rbegin(); it != spec.highlights.rend(); ++it) {
        if (!it->text_color) continue;
        std::optional<elision::Range> r = elision::Range{it->start, it->end};
        if (t.elision) r = elision::map_range(*t.elision, *r);
        if (r && q.cluster >= r->first && q.cluster < r->second) {
          colour = t.record_colour(from_text(*it->text_color));
          break;
        }
      }
    }
    if (!t.link_fx.empty()) {
      if (const auto c = t.link_fx.glyph_color(q.cluster)) {
        colour = t.record_colour(*c);
      }
    }
    if (reveal) {
      const float a = motion::tracks::reveal_alpha(reveal->words, reveal->duration, q.cluster, now);
      if (!(a > 0)) continue;
      for (float& lane : colour)
        lane *= a;
    }
    ++painted_glyphs;
    auto rec = paint_helpers::glyph_or_image(q, images, colour, t.clip, t.fade_widths);
    if (!rec) continue;
    paint_helpers::zoom_glyph(*rec, shown, from, f);
    paint::own(rt).paint.push_back(*rec);
  }
}

}  // namespace quon::runtime::paint::text_paint
