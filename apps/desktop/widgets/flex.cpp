// Alignment written into an element's layout style.
#include "apps/desktop/widgets/flex.h"

namespace vorlane::widgets::flex {

namespace {

namespace engine = quon::layout::engine;
using quon::layout::CompactStyle;

// The inline byte holds the keyword in its low four bits (no overflow position).
El aligned(El e, uint8_t CompactStyle::*inline_field, engine::Alignment engine::Style::*full,
           engine::Align keyword) {
  if (e.style.has_cold()) {
    e.style.modify_cold([&](engine::Style& s) { s.*full = engine::Alignment{keyword}; });
  } else {
    e.style.*inline_field = uint8_t(keyword);
  }
  return e;
}

}  // namespace

El items_center(El e) {
  return aligned(std::move(e), &CompactStyle::align_items, &engine::Style::align_items,
                 engine::Align::Center);
}

El content_center(El e) {
  return aligned(std::move(e), &CompactStyle::justify_content, &engine::Style::justify_content,
                 engine::Align::Center);
}

El space_between(El e) {
  return aligned(std::move(e), &CompactStyle::justify_content, &engine::Style::justify_content,
                 engine::Align::SpaceBetween);
}

El wrapping(El e) {
  e.style.modify_cold([](engine::Style& s) { s.flex_wrap = engine::FlexWrap::Wrap; });
  return e;
}

quon::text::Font font(float size, float weight, float line_height, float letter_spacing) {
  quon::text::Font f;
  f.size = size;
  f.weight = weight;
  f.line_height = line_height;
  f.letter_spacing = letter_spacing;
  return f;
}

}  // namespace vorlane::widgets::flex
