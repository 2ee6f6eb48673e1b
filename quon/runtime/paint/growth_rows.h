// Growth rows: the animated heights of growing list rows turned into per-node vertical offsets,
// heights and bottom reveals, and the rows whose content rides up as they grow.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quon/runtime/types.h"

namespace quon::runtime::paint::growth_rows {

// What the paint build reads of a row's growth track.
struct Track {
  float height = 0;  // current
  float target = 0;
  float lift = 0;
  uint8_t ride_kind = 0;  // 1: the content rides up by base + height * factor
  float ride_base = 0, ride_factor = 0;
  uint32_t kind = 0;  // 0: a shrinking row shows no reveal
  bool marker_a = false, marker_b = false;
};

struct Spec {
  float reveal_cap = 0;
  bool reveal_rows = false;
  bool guard_marked_rows = false;
};

struct List {
  uint32_t node = 0;  // the list's node index
  Spec spec{};
  float base = 0, gap = 0, trailing = 0;
  float anchor = 0;  // the list window's scroll anchor offset, points
  std::vector<NodeId> rows{};
  NodeMap<float> row_anchors{};
  std::unordered_set<NodeId, NodeIdHash> measured{};
  std::vector<std::pair<NodeId, float>> shifts{};
};

struct Tables {
  std::vector<float> offsets;  // 0: none
  std::vector<float> heights;  // -1: none
  std::vector<float> reveals;  // -1: none
  std::vector<std::pair<uint32_t, float>> riding;
};

// What is read of the node table: the laid-out height and the parent per node, and the ids.
struct NodeView {
  std::span<const float> heights;
  std::span<const std::optional<uint32_t>> parents;
  std::span<const uint32_t> subtree_ends;  // one past each node's subtree, table order
  std::span<const std::string> key_paths;
};

// Fills the tables for this frame at scale s. index maps a NodeId to its node index. Ride anchors
// whose row no longer rides are removed.
void collect(Tables& out, std::span<const List> lists, const NodeMap<Track>& tracks,
             const NodeMap<uint32_t>& index, const NodeView& nodes,
             NodeMap<std::string>& ride_anchors, std::span<const NodeId> ids, float s);

}  // namespace quon::runtime::paint::growth_rows
