// The intrinsic size of a leaf that carries text, from the text system: what the layout
// engine asks of a text leaf once padding, border and margins are taken off.
#pragma once

#include "quon/element/text_spec.h"
#include "quon/layout/engine/style.h"
#include "quon/text/text_system.h"

namespace quon::runtime::commit {

// The text system and pixel scale (device pixels per point) text leaves are measured with.
struct TextMeasure {
  text::TextSystem* text = nullptr;
  float scale = 1;
};

// The content size in points of `spec` for the known sizes and the room offered. Widths are
// rounded up to whole device pixels; a line is never shorter than the font's line height.
layout::engine::Size<float> measure_text(
    text::TextSystem& text, const TextSpec& spec, float scale, const layout::engine::OptSize& known,
    const layout::engine::Size<layout::engine::AvailableSpace>& available);

}  // namespace quon::runtime::commit
