// Painted values: one element's painted state in one frame, the table of painted properties
// the checker compares between frames, the perceptual colour vector they rest on, their texts
// and the mask of properties an element lets change at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quon/element/color.h"

namespace quon::motion_gate::check::paint {

using element::Color;

// A comparison vector: distances between two of them are Euclidean over the six lanes.
using PaintVec = std::array<float, 6>;

struct Paint {
  std::optional<std::pair<uint64_t, uint64_t>> image;  // the pixel source's signature
  Color fill;
  Color border;
  Color text_color;
  Color shadow;
  Color gradient;
  Color gradient_end;
  Color outline;
  std::optional<std::array<float, 4>> effect;
  float radius = 0;
  float border_width = 0;
  float blur = 0;
  float backdrop_blur = 0;
  float shadow_blur = 0;
  float hover = 0;  // 0 to 1
  float press = 0;  // 0 to 1
  uint32_t z = 0;   // paint order
  uint16_t intent = 0;
  uint16_t at_once = 0;  // bit i: row i of PROPERTIES may change at once
  bool instant = false;
  friend bool operator==(const Paint&, const Paint&) = default;
};

// The six colours by slot: fill, border, text-color, shadow, gradient (first), outline.
inline constexpr size_t kColorSlots = 6;
const Color& color_slot(const Paint& p, size_t slot);

// The element's rectangle in window points (x, y, width, height); weights read the size only.
using Rect = std::array<float, 4>;

struct Property {
  std::string_view name;
  PaintVec (*vector)(const Paint&);
  float (*weight)(const Paint&, const Rect&);
};

// Row i is bit i of `Paint::at_once`.
extern const std::array<Property, 13> PROPERTIES;

// The OKLab toe: lightness made closer to how light it looks.
float toe(float l);

// Toe-corrected OKLab over black, then over white, each lane divided by 0.08 × √2.
PaintVec lab(const Color& c);

// The "image" row's vector of a pixel signature: six lanes of length about 1 together.
PaintVec image_vector(uint64_t p, uint64_t q);

// (x / 1600)^(1/4) within [0.5, 2.5]; 0 below 16.
float salience(float x);

// The text of one property for the evidence dump; empty for a name outside the table.
std::string value(const Paint& p, std::string_view name);

// The exemption mask: the rows a transition may cut when `all` is set, and "blur" when `blur`
// says so (absent: as `all`).
uint16_t at_once(bool all, std::optional<bool> blur);

// The Euclidean distance of two vectors.
float distance(const PaintVec& a, const PaintVec& b);

}  // namespace quon::motion_gate::check::paint
