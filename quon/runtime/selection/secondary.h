// The secondary click: chosen at the press, delivered at the release to the same element (or
// the same link).
#pragma once

#include <optional>
#include <string_view>

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

// The element a secondary click at the point goes to: the nearest from the topmost hit up with
// a secondary-press handler or a link under the point, else the first selectable text met.
std::optional<std::string_view> secondary_target(const Core& rt, float x, float y);

// The secondary button (or Control with the primary) went down at the point.
void secondary_pressed(Core& rt, float x, float y);

// It came up: a secondary press or a secondary link click when the release is over the same
// element or link.
void secondary_released(Core& rt, float x, float y);

}  // namespace quon::runtime::selection
