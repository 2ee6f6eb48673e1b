// Paragraph decorations of rich text: one rounded background behind each run of code-block
// paragraphs, a bar beside each run of quotations, and bullets and numbers before list items.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/image.h"
#include "quon/runtime/paint/paint_helpers.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/text_paint.h"

namespace quon::runtime::paint::text_paint {

namespace {

struct Run {
  bool active = false;
  float top = 0, bottom = 0;
};

struct Blocks {
  TextFrame& t;
  std::array<float, 2> origin;
  float left, right;
  float W = 0, H = 0;
  Run code, quote;

  std::array<float, 4> fill(const text::Color& c, float factor = 1) const {
    return t.record_colour({c.r, c.g, c.b, c.a}, factor);
  }
  void push(const std::array<float, 4>& rect, const std::array<float, 4>& colour, float radius) {
    if (colour[3] <= 0.0005f) return;
    const auto& snap = t.at.snap;
    paint::own(*t.rt).paint.push_back(
        paint_helpers::rect_inst({rect[0] + snap[0], rect[1] + snap[1], rect[2], rect[3]}, colour,
                                 t.clip, t.fade_widths, radius));
  }
  void flush_code() {
    if (!code.active) return;
    code.active = false;
    const float P = t.P, S = t.S;
    const float g = S == 1 ? std::round(2 * P) : 2 * P * S;
    push({left, code.top - g, W, (code.bottom - code.top) + 2 * g},
         fill(t.spec->rich_style.code_background), 6 * P * S);
  }
  void flush_quote() {
    if (!quote.active) return;
    quote.active = false;
    const float P = t.P, S = t.S;
    float g, w, x;
    if (S == 1) {
      g = std::round(2 * P);
      w = std::max(std::round(3 * P), 2.0f);
      x = std::round(origin[0] + 2 * P);
    } else {
      g = 2 * P * S;
      w = std::max(3 * P * S, 2 * S);
      x = origin[0] + 2 * P * S;
    }
    push({x, quote.top + g, w, std::max((quote.bottom - quote.top) - 2 * g, 4 * P * S)},
         fill(t.spec->rich_style.rule), w / 2);
  }
  static void extend(Run& r, float y0, float y1) {
    if (!r.active) r = {true, y0, y1};
    r.bottom = y1;
  }
};

void number_marker(TextFrame& t, const Marker& m, const std::array<float, 2>& origin,
                   const std::array<float, 4>& fill, const Color& colour) {
  Core& rt = *t.rt;
  const float P = t.P, S = t.S, F = t.spec->font.size;
  const std::string label = std::to_string(m.number) + ".";
  text::LayoutRequest req;
  req.text = label;
  req.font = &t.spec->font;
  req.scale = P;
  const auto layout = rt.text->layout_cached(req);
  if (!layout) return;
  const float b = layout->lines.empty() ? 0.8f * F * P : layout->lines.front().baseline;
  float x = origin[0] + ((m.x - std::round(5 * P)) - layout->width) * S;
  float y = m.y - b * S;
  if (S == 1) {
    x = std::round(x);
    y = std::round(y);
  }
  rt.text->set_glyph_inks({colour.r, colour.g, colour.b, colour.a}, {});
  const std::array<float, 2> from =
      t.scale_motion == 0 ? std::array<float, 2>{x, y} : std::array<float, 2>{0, 0};
  paint::own(rt).glyph_buffer.clear();
  rt.text->glyphs_in_band(*layout, from[0], from[1], false, paint::own(rt).glyph_buffer, t.R, -kInf,
                          kInf, {.offset = t.at.snap});
  const paint_helpers::PlaceImage images = inline_images(rt);
  for (const text::GlyphQuad& q : rt.paint_state.glyph_buffer) {
    auto rec = paint_helpers::glyph_or_image(q, images, fill, t.clip, t.fade_widths);
    if (!rec) continue;
    paint_helpers::zoom_glyph(*rec, {x, y}, from, S / t.R);
    paint::own(rt).paint.push_back(*rec);
  }
}

}  // namespace

void emit_blocks(TextFrame& t, std::vector<Marker>* drawn) {
  const TextSpec& spec = *t.spec;
  const text::TextLayout& layout = *t.layout;
  const float P = t.P, S = t.S, F = spec.font.size;
  const float line_height = spec.font.line_height > 0 ? spec.font.line_height : 1.25f * F;
  Blocks b{t, t.glyph_origin(), t.at.left - t.at.snap[0], t.at.right - t.at.snap[0], 0, 0, {}, {}};
  b.W = std::max({b.right - b.left, S * layout.width, 40 * P * S});
  b.H = S * P * line_height;
  const float U = std::max(std::round(1.45f * F), 18.0f);
  std::array<uint32_t, 4> counters{};
  std::vector<Marker> markers;
  const auto& origin = b.origin;
  const auto marker_x = [&](uint8_t level) {
    return std::round(U * float(std::min<uint8_t>(level, 3) + 1) * P);
  };

  if (!layout.lines.empty()) {
    size_t q = 0;
    bool first_line = true;
    for (const text::LayoutLine& line : layout.lines) {
      const edit::Block block = q < spec.blocks.size() ? spec.blocks[q] : edit::Block{};
      const bool continuation =
          std::binary_search(spec.block_values.begin(), spec.block_values.end(), uint32_t(q));
      const float y0 = origin[1] + S * line.top;
      const float y1 = line.bottom > line.top ? origin[1] + S * line.bottom : y0 + b.H;
      if (block.kind == edit::kQuote) {
        b.flush_code();
        Blocks::extend(b.quote, y0, y1);
      } else if (block.kind >= edit::kCodeBlock) {
        b.flush_quote();
        Blocks::extend(b.code, y0, y1);
      } else {
        b.flush_code();
        b.flush_quote();
      }
      if (first_line) {
        const uint8_t l = std::min<uint8_t>(block.level, 3);
        const float y = origin[1] + S * line.baseline;
        if (block.kind == edit::kBulletList) {
          for (uint8_t k = l; k < 4; ++k)
            counters[k] = 0;
          if (!continuation)
            markers.push_back({marker_x(block.level), y, Marker::Kind::Bullet, block.level, 0});
        } else if (block.kind == edit::kNumberedList) {
          for (uint8_t k = l + 1; k < 4; ++k)
            counters[k] = 0;
          if (!continuation) {
            ++counters[l];
            markers.push_back(
                {marker_x(block.level), y, Marker::Kind::Number, block.level, counters[l]});
          }
        } else if (!continuation) {
          counters = {};
        }
      }
      first_line = line.ends_paragraph;
      if (line.ends_paragraph) ++q;
    }
  } else if (!spec.blocks.empty()) {
    const edit::Block block = spec.blocks.front();
    const float y = origin[1] + 0.8f * F * P * S;
    if (block.kind == edit::kBulletList) {
      markers.push_back({marker_x(block.level), y, Marker::Kind::Bullet, block.level, 0});
    } else if (block.kind == edit::kNumberedList) {
      markers.push_back({marker_x(block.level), y, Marker::Kind::Number, block.level, 1});
    } else if (block.kind == edit::kQuote) {
      b.quote = {true, origin[1], origin[1] + b.H};
    } else if (block.kind >= edit::kCodeBlock) {
      b.code = {true, origin[1], origin[1] + b.H};
    }
  }
  b.flush_code();
  b.flush_quote();

  // Markers take the text's marker colour at its own alpha, else a softened text colour.
  const Color& marker_colour = t.spec->marker_color ? *t.spec->marker_color : t.colour;
  const float m = t.spec->marker_color ? marker_colour.a : 0.68f;
  const Color faded{marker_colour.r, marker_colour.g, marker_colour.b, 1};
  if (drawn) *drawn = markers;
  for (const Marker& k : markers) {
    if (k.kind == Marker::Kind::Number) {
      number_marker(t, k, origin, t.record_colour(faded, m), faded);
      continue;
    }
    float d, x, y;
    if (S == 1) {
      d = std::max(std::round(4.5f * P), 3.0f);
      x = std::round((k.x - std::round(7 * P)) + origin[0] - d);
      y = std::round(k.y - 0.34f * F * P - d / 2);
    } else {
      d = std::max(4.5f * P * S, 3 * S);
      x = S * (k.x - std::round(7 * P)) + origin[0] - d;
      y = k.y - S * 0.34f * F * P - d / 2;
    }
    const float radius = k.level <= 1 ? d / 2 : S * P;
    const float factor = k.level == 1 ? 0.65f * m : m;
    b.push({x, y, d, d}, t.record_colour(faded, factor), radius);
  }
}

}  // namespace quon::runtime::paint::text_paint
