// What the runtime's own parts ask of sticky placement: a node's sticky setting and where a
// node is shown once scroll offsets are applied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/sticky_spec.h"
#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::scroll::sticky {

// A sticky element held at a distance from the top of its scroll container while the content
// above it changes.
struct Keep {
  std::string key;        // the held element
  std::string container;  // its scroll container
  std::optional<std::string> scope;
  float distance = 0;  // points from the container's top
  uint32_t override_value = 0;
  std::optional<std::string> pinned_path;  // set by the scroll code; growing rows match it
  float dy = 0;  // screen points the recorded position moved by lifts and riding rows
};

// A pending request to bring an element into its scroll container's view.
struct Reveal {
  std::string key;
  std::string container;
  std::optional<std::string> scope;
  bool centre = false;
  std::optional<std::string> target;
  bool follow = false;  // moves on to a growing stack's new last row
};

// The height of the pinned sticky headers covering the container's top for the target (0 when
// none); none when the target sits inside a pinned header and is fully in view, so no reveal
// is needed.
std::optional<double> header_for(const Core& rt, std::string_view container,
                                 std::string_view target);

// Whether a kept entry still holds.
bool find_keep(const Core& rt, const Keep& keep);

// The node's own sticky setting; kept entries that override it come with the scrolling code.
Spec spec_for(std::span<const Node> nodes, uint32_t index);

// A soft edge: its fade width and the line its ramp starts from, device pixels.
struct EdgeFade {
  float width = 0;
  float origin = 0;
  friend bool operator==(const EdgeFade&, const EdgeFade&) = default;
};

// The fade the node would have at one edge (0 left, 1 top, 2 right, 3 bottom) if it were
// painted at its scroll container's level: the container's parent's inherited fade (set 0 the
// outer set, 1 the inner one; a hard edge at no line when there is none), merged with the full
// scroll-edge fades and growing-row bottom fades of the scroll nodes from the container down to
// the node. Reads this frame's paint state of those nodes, so they must have been painted.
EdgeFade edge_fade(const Core& rt, uint32_t node, uint32_t container, uint8_t edge, uint8_t set);

// The node's absolute laid-out rectangle moved by the scroll offsets of the scroll viewports
// above it (points). Anchored nodes already hold their anchored place in the layout.
Box anchored_target(std::span<const Node> nodes, const NodeMap<ScrollState>& scrolls,
                    uint32_t index, float viewport_w, float viewport_h);

}  // namespace quon::runtime::scroll::sticky

namespace quon::runtime::scroll::content_slide {

// Whether the node the key path names has a content slide that has nearly landed: the share of
// its row's growth still to come times the offset it still holds is below half a point (a
// slide no longer tracking its row holds all of its offset). False without such a slide.
bool nearly_landed(const Core& rt, std::string_view key);

}  // namespace quon::runtime::scroll::content_slide
