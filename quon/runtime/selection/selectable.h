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

namespace quon::runtime::selection::selectable {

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

// How many of the newest paint records a highlight looks back over for a band to continue.
inline constexpr size_t kLookBack = 256;

// Highlights [start, end) of the layout drawn at `origin` with `s` paint units per layout unit
// (`rho` device pixels per point): one rounded record per line box, fused with the band of a
// neighbouring text on the same line (within 40 points), continued past records of another fill
// painted in between, and started at the left edge of an inline box with its own background.
void push_selection(std::vector<display::Instance>& list, const text::TextLayout& layout,
                    uint32_t start, uint32_t end, std::array<float, 2> origin,
                    const std::array<float, 4>& fill, const std::array<float, 4>& clip,
                    const std::array<float, 4>& fade, float s, float rho);
// A field's selection: one record per line box, never fused.
void push_field_selection(std::vector<display::Instance>& list, const text::TextLayout& layout,
                          uint32_t start, uint32_t end, std::array<float, 2> origin,
                          const std::array<float, 4>& fill, const std::array<float, 4>& clip,
                          const std::array<float, 4>& fade, float s, float rho);

// The offset itself at or past the end of the text (then the length), else the start of the
// character it falls in.
uint32_t floor_boundary(std::string_view text, uint64_t offset);

// The unit around a byte offset by granularity: 0 the offset itself, 1 the word (every word
// boundary of Unicode's segmentation, so spaces and punctuation are units of their own; a hit
// on a line break takes the word before it), 2 and above the line with the line feed ending it.
Range unit_at(std::string_view text, uint64_t offset, uint8_t granularity);

// The selection's (anchor, focus) when a drag from the anchor unit reaches the hit unit: the
// whole anchor unit stays selected whichever way the drag goes.
std::pair<uint64_t, uint64_t> extend(std::pair<uint64_t, uint64_t> anchor,
                                     std::pair<uint64_t, uint64_t> hit);

}  // namespace quon::runtime::selection::selectable
