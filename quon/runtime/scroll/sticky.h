// What the runtime's own parts ask of sticky placement: a node's sticky setting and where a
// node is shown once scroll offsets are applied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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
  // The held element's nearest pinned top-sticky ancestor (itself included), and that
  // ancestor's distance below the viewport's top at capture: it stays pinned there.
  std::optional<std::string> pinned_path;
  float sticky_offset = 0;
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
  // The reveal left a viewport that sticks to the bottom at its bottom: every commit pins it.
  bool keep_bottom = false;
};

// How far the sticky element is displaced from its layout place by its settings (points;
// positive down or right): pinned at the offset from its viewport's edge, never out of its
// parent's content box (unless the parent is the viewport) and never against the pin's
// direction. 0 without a parent or for a non-finite result.
float displacement(std::span<const Node> nodes, const NodeMap<ScrollState>& scrolls, uint32_t index,
                   const Spec& spec);

// Whether a reveal is needed for the target in the viewport (false when the target sits in a
// pinned header and is fully in view), and the height of the pinned sticky headers covering
// the viewport's top. Without the latest paint's sticky records: (true, 0).
std::pair<bool, double> header_for(const Core& rt, std::string_view viewport,
                                   std::string_view target);

// Whether a kept entry still holds.
bool find_keep(const Core& rt, const Keep& keep);

// The node's effective sticky settings: a kept element pins its sticky ancestor where it was
// captured (top edge); otherwise the element's own, or none.
std::optional<Spec> spec_for(const Core& rt, uint32_t index);

// The node's screen rectangle: its layout rectangle less the scroll offsets of the viewports
// above it (up to an anchored ancestor, whose layout already holds its anchored place), plus
// the sticky displacements of the node and its sticky ancestors.
Box anchored_target(std::span<const Node> nodes, const NodeMap<ScrollState>& scrolls,
                    uint32_t index, float viewport_w, float viewport_h);

// The pinned headers of the kept entries, (path, offset), for the paint build.
void update_sticky(Core& rt);

}  // namespace quon::runtime::scroll::sticky

namespace quon::runtime::scroll::content_slide {

// Whether the node the key path names has a content slide that has nearly landed: the share of
// its row's growth still to come times the offset it still holds is below half a point (a
// slide no longer tracking its row holds all of its offset). False without such a slide.
bool nearly_landed(const Core& rt, std::string_view key);

}  // namespace quon::runtime::scroll::content_slide
