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
#include "quon/element/text_spec.h"
#include "quon/runtime/types.h"
#include "quon/text/text_layout.h"

namespace quon::runtime::selectable {

using Range = std::pair<uint32_t, uint32_t>;
using Ranges = std::span<const std::pair<NodeId, Range>>;

// Whether two key paths name the same element across a rebuild: the paths up to their last
// keyed segment agree once unkeyed segments are skipped, and what follows it is byte-equal. A
// path without a keyed segment matches nothing.
bool same_keyed_path(std::string_view a, std::string_view b);

// Whether an end whose covered prefix has length `k` survives the text changing from `old_text`
// to `new_text`: with k = 0 the new text must begin with all of the old; otherwise k must be a
// character boundary of both and the first k bytes must agree.
bool kept(std::string_view old_text, std::string_view new_text, uint64_t k);

// [start, end) shrunk to begin and end on copied text, unless nothing copied is left in it.
std::pair<uint64_t, uint64_t> trim_uncopied(std::span<const element::ByteRange> uncopied,
                                            uint64_t start, uint64_t end);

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
