// Text positions as window rectangles (points): a focused field's caret, the rectangles that
// cover a byte range of a text node, and selection ranges named by key path so that they can be
// measured against a table committed later.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {
struct Range;
}  // namespace quon::runtime::selection

namespace quon::runtime::selection::rects {

// The caret of the node's focused input on screen, 1.5 points wide, where its row is drawn while
// row heights animate; none without a focused input laid out.
std::optional<Box> caret_rect(const Core& rt, std::span<const Node> table, uint32_t index);

// How far the node is drawn below where the last layout put it because rows of the virtual
// lists it lies in are still growing (points).
float row_shift(const Core& rt, std::span<const Node> table, uint32_t index);

// Appends the rectangles of [start, end) of the node's source text, one or more per line, in
// the layout's order; a range touching an elided stretch covers the ellipsis.
void range_rects(const Core& rt, std::span<const Node> table, uint32_t index, uint64_t start,
                 uint64_t end, std::vector<Box>& out);

// The ranges with their nodes named by key path, in the same order.
std::vector<commit::SelectionRange> keyed_ranges(std::span<const selection::Range> ranges,
                                                 std::span<const Node> table);

// The rectangles of keyed ranges against a table: each range measured on the first node with
// its key path; a range whose path names no node adds nothing.
std::vector<Box> keyed_range_rects(const Core& rt, std::span<const commit::SelectionRange> ranges,
                                   std::span<const Node> table);

}  // namespace quon::runtime::selection::rects
