// The accessibility tree walk: which retained nodes are exposed, under which exposed parent,
// with which walk context, content hash and id; the focused node; the scroll containers; and
// the comparison of each exposed node's hash with the one last sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/ax/node.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::a11y {

namespace a11y_tree {

// One retained node's walk record: the slot of its nearest exposed ancestor-or-self, the drawn
// scroll offset of its enclosing scroll containers (points), whether it is excluded, and
// whether some ancestor scrolls.
struct Walk {
  uint32_t slot = 0;
  std::array<float, 2> offset{};
  bool skip = false;
  bool inside_scroll = false;
  friend bool operator==(const Walk&, const Walk&) = default;
};

// One exposed node; slot 0 is the window root.
struct Slot {
  std::optional<uint32_t> node;
  std::optional<uint32_t> set_size;
  Walk context;
  uint64_t id = 0;
  uint64_t hash = 0;
  os::ax::Role role = os::ax::Role::Window;
};

// A node as last sent, its content hash and the generation that last confirmed it.
struct Sent {
  os::ax::Node node;
  uint64_t hash = 0;
  uint32_t generation = 0;
};

using SentMap = std::unordered_map<uint64_t, Sent>;

}  // namespace a11y_tree

struct ScrollContainer {
  uint32_t node = 0;
  a11y_tree::Walk walk;
};

struct WalkOutput {
  std::vector<a11y_tree::Slot> slots;
  std::vector<std::pair<uint32_t, uint64_t>> children;  // (parent slot, child id)
  std::vector<ScrollContainer> scroll_containers;
  uint64_t focus = 1;
};

namespace a11y_tree {

WalkOutput walk_nodes(const Core& rt);

}  // namespace a11y_tree

// One flag per slot: changed since it was last sent.
std::vector<uint8_t> node_changed_flags(const std::vector<a11y_tree::Slot>& slots,
                                        const a11y_tree::SentMap& sent, bool full_tree);

}  // namespace quon::runtime::a11y
