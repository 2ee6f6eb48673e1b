// Span backgrounds, underlines, rings, highlights and strike-throughs as decoration boxes.
#include "quon/text/decoration.h"

#include <algorithm>

#include "quon/text/cursor.h"

namespace quon::text {

namespace {

// The face metrics of the line's first glyph run in the range, for line positions.
FaceMetrics line_metrics_of(const FontCollection& fonts, const TextLayout& l, uint32_t line,
                            uint32_t start) {
  const LayoutLine& ln = l.lines[line];
  const LayoutRun* pick = nullptr;
  for (uint32_t r = ln.item_begin; r < ln.item_end; ++r) {
    const LayoutRun& run = l.runs[r];
    if (run.inline_box) continue;
    if (!pick || (run.start <= start && start < run.end)) pick = &run;
  }
  if (!pick || pick->face >= fonts.face_count()) return FaceMetrics{};
  return fonts.face(pick->face).metrics(pick->size_px);
}

uint32_t last_byte(uint32_t start, uint32_t end) {
  return end > start ? end - 1 : start;
}

}  // namespace

void decorations_with_rings(const FontCollection& fonts, const TextLayout& layout,
                            std::span<const Span> spans, std::span<const TextRing> rings, float ox,
                            float oy, std::vector<PaintedDeco>& out, float P) {
  for (const Span& s : spans) {
    if (s.start >= s.end) continue;
    auto boxes = cursor::range_boxes(layout, s.start, s.end, true);
    if (s.background) {
      float pad = s.background_pad * P;
      for (const auto& b : boxes) {
        PaintedDeco d;
        d.x = ox + static_cast<float>(b.left) - pad;
        d.y = oy + static_cast<float>(b.top);
        d.width = static_cast<float>(b.right - b.left) + 2 * pad;
        d.height = static_cast<float>(b.bottom - b.top);
        d.fill = *s.background;
        d.radius = kDecoRadius * P;
        d.reveal = last_byte(s.start, s.end);
        out.push_back(d);
      }
    }
    if (s.underline) {
      for (const auto& b : boxes) {
        FaceMetrics m = line_metrics_of(fonts, layout, b.line, s.start);
        const LayoutLine& ln = layout.lines[b.line];
        PaintedDeco d;
        d.x = ox + static_cast<float>(b.left);
        d.y = oy + ln.baseline + m.underline_offset;
        d.width = static_cast<float>(b.right - b.left);
        d.height = std::max(m.underline_thickness, P);
        d.fill = *s.underline;
        d.reveal = last_byte(s.start, s.end);
        out.push_back(d);
      }
    }
  }
  for (const TextRing& ring : rings) {
    if (ring.start >= ring.end) continue;
    for (const auto& b : cursor::range_boxes(layout, ring.start, ring.end, true)) {
      PaintedDeco d;
      d.has_border = 1;
      d.border_color = ring.color;
      d.border_width = ring.width * P;
      d.x = ox + static_cast<float>(b.left) - kRingPad * P;
      d.y = oy + static_cast<float>(b.top);
      d.width = static_cast<float>(b.right - b.left) + 2 * kRingPad * P;
      d.height = static_cast<float>(b.bottom - b.top);
      d.radius = std::max(ring.radius * P, 0.5f);
      d.reveal = last_byte(ring.start, ring.end);
      out.push_back(d);
    }
  }
}

void highlight_decorations(const TextLayout& layout, std::span<const TextHighlight> highlights,
                           uint32_t shown_length, float ox, float oy, std::vector<PaintedDeco>& out,
                           float P) {
  for (const TextHighlight& h : highlights) {
    uint32_t end = std::min(h.end, shown_length);
    if (h.start >= end || (!h.fill && !h.border)) continue;
    for (const auto& b : cursor::range_boxes(layout, h.start, end, true)) {
      PaintedDeco d;
      if (h.border) {
        d.has_border = 1;
        d.border_color = *h.border;
        d.border_width = P;
      }
      d.x = ox + static_cast<float>(b.left);
      d.y = oy + static_cast<float>(b.top);
      d.width = static_cast<float>(b.right - b.left);
      d.height = static_cast<float>(b.bottom - b.top);
      d.fill = h.fill.value_or(Color{});
      d.radius = kDecoRadius * P;
      d.reveal = last_byte(h.start, end);
      out.push_back(d);
    }
  }
}

void strike_decorations(const FontCollection& fonts, const TextLayout& layout,
                        std::span<const Span> spans, std::span<const Strike> strikes,
                        const Color& color, float ox, float oy, float P,
                        std::vector<PaintedDeco>& out) {
  for (const Strike& s : strikes) {
    if (s.start >= s.end) continue;
    Color c = color;
    if (s.color) {
      c = *s.color;
    } else {
      for (const Span& sp : spans) {
        if (sp.start <= s.start && s.start < sp.end && sp.color) {
          c = *sp.color;
          break;
        }
      }
    }
    for (const auto& b : cursor::range_boxes(layout, s.start, s.end, true)) {
      FaceMetrics m = line_metrics_of(fonts, layout, b.line, s.start);
      const LayoutLine& ln = layout.lines[b.line];
      PaintedDeco d;
      float h = std::max(m.strike_thickness, P);
      d.x = ox + static_cast<float>(b.left);
      d.y = oy + ln.baseline - m.strike_offset - h * 0.5f;
      d.width = static_cast<float>(b.right - b.left);
      d.height = h;
      d.fill = c;
      d.reveal = last_byte(s.start, s.end);
      out.push_back(d);
    }
  }
}

}  // namespace quon::text
