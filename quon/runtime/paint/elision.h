// Byte ranges of the full text carried into the shown text of an elided one, whose cut
// [start, end) is replaced by "…" (3 bytes): highlights, strikes, rings, the selection and the
// shown length.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quon/text/span.h"

namespace quon::runtime::paint::elision {

using Cut = std::pair<uint32_t, uint32_t>;
using Range = std::pair<uint32_t, uint32_t>;

// The range in the shown text, or none when nothing of it is shown: a range reaching into the
// cut takes in the whole ellipsis from that side, one inside the cut disappears.
std::optional<Range> map_range(Cut cut, Range r);

// Every entry whose mapped range is not empty, in order, with its range replaced.
std::vector<text::TextHighlight> map_highlights(Cut cut, std::span<const text::TextHighlight> in);
std::vector<text::Strike> map_strikes(Cut cut, std::span<const text::Strike> in);
std::vector<text::TextRing> map_rings(Cut cut, std::span<const text::TextRing> in);

// The length of the shown text for a full length.
uint32_t shown_length(Cut cut, uint32_t length);

// A selection, end by end: starting inside the cut it starts at the ellipsis, ending inside
// the cut it ends after it.
Range map_selection(Cut cut, Range r);

}  // namespace quon::runtime::paint::elision
