// An element's layout style packed for speed: the common properties inline, everything else
// in one optional owned full engine style (the cold part), copied deeply with the style.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "quon/layout/engine/style.h"

namespace quon::layout {

class CompactStyle {
 public:
  // Length kinds of the six sizes in `kinds` (two bits each).
  static constexpr uint16_t kPoints = 0, kPercent = 1, kAuto = 2, kKeyword = 3;
  static constexpr uint8_t kAlignUnset = 0xFF;

  // The element default: flex, relative, all sizes auto, no grow, no shrink, basis auto.
  CompactStyle() = default;
  // The style of a layout slot that no element styled: the engine's defaults.
  static CompactStyle engine_default();

  CompactStyle(const CompactStyle& o) { *this = o; }
  CompactStyle& operator=(const CompactStyle& o);
  CompactStyle(CompactStyle&&) noexcept = default;
  CompactStyle& operator=(CompactStyle&&) noexcept = default;

  static CompactStyle from_style(engine::Style style);
  engine::Style to_style() const;
  CompactStyle clone_cold() const;
  // Equality when at least one of the two has a cold part.
  static bool eq_cold(const CompactStyle& a, const CompactStyle& b);
  // Inline styles compare field by field; otherwise eq_cold.
  bool operator==(const CompactStyle& o) const;
  // The slow path of every setter: change the full style, then pack it again.
  void modify_cold(const std::function<void(engine::Style&)>& change);

  void set_width(engine::Dimension v);
  void set_height(engine::Dimension v);
  void set_min_width(engine::Dimension v);
  void set_min_height(engine::Dimension v);
  void set_max_width(engine::Dimension v);
  void set_max_height(engine::Dimension v);
  void set_pad_left(float points);
  void set_pad_right(float points);
  void set_pad_top(float points);
  void set_pad_bottom(float points);
  void set_padding_all(engine::LengthPercentage v);
  void set_margin_left(float points);
  void set_margin_right(float points);
  void set_margin_top(float points);
  void set_margin_bottom(float points);
  void set_margin_x(engine::LengthPercentageAuto v);
  void set_margin_y(engine::LengthPercentageAuto v);
  void set_gap(float column_gap, float row_gap);
  void set_grow(float grow);
  void set_flex_shrink(float shrink);
  void set_aspect_ratio(std::optional<float> ratio);
  void set_absolute_inset(std::optional<float> left, std::optional<float> right,
                          std::optional<float> top, std::optional<float> bottom);

  bool has_cold() const { return cold != nullptr; }
  // What the engine reads: the cold part when there is one, else the decoded inline fields.
  engine::Style engine_style() const { return cold ? *cold : to_style(); }
  engine::Display display() const;
  uint8_t display_code() const { return flags & 0x07; }

  // Inline fields (meaningless while a cold part exists).
  float width = 0, height = 0, min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  float pad_left = 0, pad_right = 0, pad_top = 0, pad_bottom = 0;
  std::unique_ptr<engine::Style> cold;
  uint16_t gap_width = 0, gap_height = 0, grow = 0, shrink = 0;
  uint16_t kinds = 0x0AAA;
  uint8_t flow = 0;
  uint8_t flags = 0x08;
  uint8_t align_items = 0, align_self = kAlignUnset, justify_content = 0, align_content = 0;

 private:
  bool inline_equal(const CompactStyle& o) const;
  void set_size_inline(int index, engine::Dimension v);
};

// The upper 16 bits of an f32, and whether they hold it exactly.
uint16_t f32_upper_half(float v);
bool f32_exact_in_half(float v);
float f32_from_half(uint16_t h);

}  // namespace quon::layout
