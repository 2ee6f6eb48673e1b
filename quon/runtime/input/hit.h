// Hit testing against the last paint: which element under a window point takes the pointer,
// and where a window point lies in an element's own coordinates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace quon::runtime {
class Core;
struct Node;
}  // namespace quon::runtime

namespace quon::runtime::paint {
struct Hit;
}  // namespace quon::runtime::paint

namespace quon::runtime::input {

// Whether the element takes pointer input: a pointer handler, an input, a text box, a hit
// region button, a title-bar region, a focusable part, a dismiss handler or selectable text.
bool takes_pointer_input(const Node& n);

// Not leaving, not disabled and inside the modal scope when one is active.
bool available(const Core& rt, uint32_t node);

// The node a hit entry names now; none for an id the table no longer holds.
std::optional<uint32_t> hit_node(const Core& rt, const paint::Hit& hit);

// Whether the entry's rectangle holds the point (window points): through the turn of its node
// while the window has turned elements.
bool entry_holds(const Core& rt, const paint::Hit& hit, float x, float y);

// The topmost hit-list entry under the point (window points) whose element is available and
// takes pointer input; entries that do not take it are passed through.
std::optional<uint32_t> topmost_hit(const Core& rt, float x, float y);

// The index of the topmost hit-list entry whose rectangle holds the point (the turned test for a
// node inside a turn) and that `accept` takes, given its node (none for an id the table no
// longer holds).
std::optional<size_t> topmost_entry(const Core& rt, float x, float y,
                                    const std::function<bool(std::optional<uint32_t>)>& accept);

// The point in the node's local coordinates: from its placed origin, divided by its zoom,
// through its turn when it has one.
std::array<float, 2> local_point(const Core& rt, uint32_t node, float x, float y);

}  // namespace quon::runtime::input
