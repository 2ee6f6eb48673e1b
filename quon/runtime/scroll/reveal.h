// Reveal: bringing a keyed element (a mounted node, or a row of a virtual list that is not
// mounted) into its scroll viewport's view by the least scroll, or centred, clear of pinned
// sticky headers; vertically optionally on a glide, then horizontally at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quon/element/scroll_requests.h"
#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::scroll {

// The first node a key names by the key index (when it belongs to the current table) or a
// scan, with the node's rectangle (layout points, before scrolling). Link sub-keys of text
// elements name their whole element here.
struct Keyed {
  uint32_t node = 0;
  Box rect;
};
std::optional<Keyed> find_keyed(const Core& rt, std::optional<std::string_view> scope,
                                std::string_view key);

// Where a row of a virtual list that is not mounted would sit in its viewport's content.
struct RowPlacement {
  std::string viewport;  // key path of the hosting viewport
  double top = 0, height = 0;
  double viewport_height = 0;
  double content_height = 0;
};
// The row the key names in the virtual list at node index `list`, if the node hosts one.
std::optional<RowPlacement> reveal_virtual_row(const Core& rt, uint32_t list, std::string_view key);

// What one vertical reveal run did.
struct RevealRun {
  bool again = false;              // it committed and must run again
  std::optional<float> glide;      // the glide it cancelled, with its velocity (first run only)
  std::optional<NodeId> viewport;  // none: nothing was revealed
  double before = 0;               // the viewport's offset before the run
  double viewport_height = 0;
};
RevealRun reveal(Core& rt, const std::optional<std::string>& scope, const std::string& key,
                 bool center, bool first, bool commit_flag);

// Applies one queued reveal; `instant` is the turn's flag that nothing may animate.
void apply_reveal(Core& rt, const element::el::tx::ScrollReveal& reveal, bool instant);

// Pins the viewport of every pending reveal that left it at its bottom; run after each commit.
void pin_kept_bottoms(Core& rt);

// Whether the node's parent lies inside the scope (any node without a scope or a parent).
bool parent_in_scope(const Core& rt, uint32_t node, const std::optional<std::string>& scope);

// A glide's starting velocity: the running one, unless it points toward the target faster
// than the spring of `duration` could leave |start − target|.
float capped_glide_velocity(float running, double start, double target, double duration);

}  // namespace quon::runtime::scroll
