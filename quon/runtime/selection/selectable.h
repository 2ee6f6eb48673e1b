// What painting asks of text selection: a node's selected byte range and the rectangles that
// show a selected range of a laid-out text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/display/instance.h"
#include "quon/runtime/types.h"
#include "quon/text/text_layout.h"

namespace quon::runtime::selectable {

using Range = std::pair<uint32_t, uint32_t>;
using Ranges = std::span<const std::pair<NodeId, Range>>;

// The node's selected range [start, end), or none.
std::optional<Range> range_in(Ranges ranges, NodeId node);

// One square record per line box of [start, end) of the layout drawn at `origin` and scaled by
// `scale` (device pixels); `colour` is a record colour.
void push_selection(std::vector<display::Instance>& list, const text::TextLayout& layout,
                    uint32_t start, uint32_t end, std::array<float, 2> origin, float scale,
                    const std::array<float, 4>& colour, const std::array<float, 4>& clip,
                    const std::array<float, 4>& fade_widths, float P);
// The same for a field's selection in display-string offsets.
void push_field_selection(std::vector<display::Instance>& list, const text::TextLayout& layout,
                          std::span<const Range> ranges, std::array<float, 2> origin,
                          const std::array<float, 4>& colour, const std::array<float, 4>& clip,
                          const std::array<float, 4>& fade_widths, float scale, float P);

// The unit a selection grows by around a byte offset of the text.
enum class Unit : uint8_t { Word = 1, Line = 2 };

// The word (Unicode word boundaries) or the line (without its line break) around the offset.
Range unit_at(std::string_view text, uint32_t offset, Unit unit);

}  // namespace quon::runtime::selectable
