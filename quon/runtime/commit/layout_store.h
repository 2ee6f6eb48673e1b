// The retained layout nodes of one runtime: styles, results and the stable NodeIds of key
// paths. Holds what anchoring touches; the layout pass of the commit drives it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "quon/layout/compact_style.h"
#include "quon/runtime/types.h"

namespace quon::runtime::commit {

struct LayoutResult {
  float x = 0, y = 0;  // relative to the parent, points
  float width = 0, height = 0;
  std::array<float, 4> insets{};  // left, top, right, bottom
};

struct LayoutNode {
  layout::CompactStyle style;
  LayoutResult result;
  bool dirty = false;
};

struct LayoutStore {
  std::unordered_map<std::string, NodeId> ids;  // stable across commits
  NodeId next_id = 1;
  NodeMap<uint32_t> index_of;  // rebuilt by anchor::resolve_anchors
  float viewport_w = 0, viewport_h = 0;
  std::vector<LayoutNode> nodes;

  // The id kept for a key path, made on first use.
  NodeId id_for(const std::string& key);
  // Marks a layout node and its ancestors dirty, dropping their cached measurements.
  void mark_dirty(std::span<const Node> table, uint32_t index);
};

}  // namespace quon::runtime::commit
