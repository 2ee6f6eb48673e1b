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

// Where a kept element lies inside a row of a virtual list: the list's key path, the row's own
// key (empty without one) and the element's layout top below the row's top.
struct KeepRow {
  std::string list;
  std::string row_key;
  float dy = 0;
};

// An element kept at its place on screen while the content around it changes.
struct Keep {
  std::string key;       // key path of the kept element
  std::string viewport;  // key path of its vertical viewport
  std::optional<KeepRow> row;
  // The element's nearest pinned top-sticky ancestor (itself included), and that ancestor's
  // distance below the viewport's top at capture in layout points: it stays pinned there.
  std::optional<std::string> sticky_path;
  float sticky_offset = 0;
  float dy = 0;  // the element's screen y minus the viewport's at capture, screen points
};

// A pending request to bring an element into its viewport's view, re-applied while layout
// still moves.
struct Reveal {
  std::string target;  // the key the reveal was asked for
  std::string viewport;
  std::optional<std::string> scope;
  bool center = false;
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
