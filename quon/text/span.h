// Rich-text records of a text specification: styled spans, links, pills, highlights, rings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quon::text {

// Straight (not premultiplied) linear RGBA.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};

// A styled run of rich text over the byte range [start, end).
struct Span {
  std::optional<float> weight;
  std::optional<float> size;  // points
  std::optional<Color> color;
  std::optional<Color> background;
  std::optional<Color> underline;
  uint32_t start = 0;
  uint32_t end = 0;
  float background_pad = 0;  // horizontal padding of the background in points (2 for code runs)
  bool monospace = false;
  bool italic = false;
  bool operator==(const Span&) const = default;
};

// How a link looks in one state; the border width is in points and counts only with a border.
struct LinkPaint {
  std::optional<Color> text_color;
  std::optional<Color> background;
  std::optional<Color> border;
  float border_width = 1;
  std::optional<Color> underline;
  bool sets_anything() const { return text_color || background || border || underline; }
  bool operator==(const LinkPaint&) const = default;
};

// A link over the source bytes [start, end). The hover paint also stands in for a missing press
// or focus paint; the idle look comes from the styled spans.
struct Link {
  std::string target;
  std::optional<std::string> help;
  std::optional<std::string> label;
  std::string role;  // "link" for links made from edit marks
  uint32_t start = 0;
  uint32_t end = 0;
  LinkPaint hover_paint;
  std::optional<LinkPaint> press_paint;
  std::optional<LinkPaint> focus_paint;
};

struct Icon;

// An inline chip drawn behind a byte range; `value` is what the input's pill callable gave,
// `icon` an optional icon drawn at the chip's start.
struct PillChip {
  std::string value;
  const Icon* icon = nullptr;
  std::optional<Color> color;
  uint32_t start = 0;
  uint32_t end = 0;
};

struct TextHighlight {
  std::optional<std::string> label;
  uint32_t start = 0;
  uint32_t end = 0;
  std::optional<Color> fill;
  std::optional<Color> border;
  std::optional<Color> text_color;
};

// A ring drawn around a byte range.
struct TextRing {
  uint32_t start = 0;
  uint32_t end = 0;
  Color color;
  float width = 1;   // points
  float radius = 3;  // points
};

struct Strike {
  uint32_t start = 0;
  uint32_t end = 0;
  std::optional<Color> color;
};

namespace span {

// Non-overlapping runs covering the same bytes as the spans, sorted by start; where spans
// overlap, a later span's optional fields replace an earlier one's and the flags combine.
// Adjacent runs with equal styles are merged; empty spans are dropped.
std::vector<Span> flatten_spans(std::span<const Span> spans);

}  // namespace span
}  // namespace quon::text
