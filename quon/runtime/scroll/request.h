// Scroll requests: a handler's offsets for the viewport that holds a keyed element, set at once
// or reached on a spring glide, and the element-to-top form, corrected while virtual lists
// mount the rows the new offsets show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quon/element/scroll_requests.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::scroll {

namespace scroll_offset {

// The nearest scroll viewport, from the keyed element itself upward, that scrolls on the
// wanted axes (either of them when both are wanted); none when neither is.
std::optional<uint32_t> scroll_parent_of(const Core& rt, std::string_view key, bool want_x,
                                         bool want_y);

}  // namespace scroll_offset

// Applies the requests in order, then commits (at most 3 times) while a virtual list needs
// another row window, moving each element-to-top request's viewport again after each commit.
void apply_scroll_requests(Core& rt, std::span<const element::el::tx::ScrollRequest> requests);

}  // namespace quon::runtime::scroll
