// A plain host tree for the engine's tests and benchmarks: nodes in a vector, a full-key cache.
#pragma once

#include <optional>
#include <vector>

#include "quon/layout/engine/algorithms.h"

namespace quon::layout::testing {

using namespace quon::layout::engine;

struct TestNode {
  Style style;
  std::vector<NodeId> children;
  MeasureFunction measure;  // empty: a leaf measures (0, 0)
  Layout layout;
  std::optional<NodeId> parent;
  std::vector<std::pair<LayoutInput, LayoutOutput>> cache;
};

class TestTree final : public LayoutTree {
 public:
  NodeId add(Style style, std::vector<NodeId> children = {});
  NodeId add_leaf(Style style, MeasureFunction measure);
  TestNode& node(NodeId id) { return nodes_[id]; }
  const Layout& layout(NodeId id) const { return nodes_[id].layout; }
  size_t size() const { return nodes_.size(); }

  void compute(NodeId root, Size<AvailableSpace> available) {
    compute_root_layout(*this, root, available);
  }
  // Clears a node's cache and its ancestors', stopping at one already clear.
  void mark_dirty(NodeId id);

  bool caching = true;
  bool tells_same_styles = true;  // false: the engine reads every child's style
  size_t computations = 0;        // algorithm runs (cache misses)

  uint32_t child_count(NodeId node) const override {
    return uint32_t(nodes_[node].children.size());
  }
  NodeId child(NodeId node, uint32_t index) const override { return nodes_[node].children[index]; }
  Style style(NodeId node) const override { return nodes_[node].style; }
  Display display(NodeId node) const override { return nodes_[node].style.display; }
  bool same_style(NodeId a, NodeId b) const override {
    return tells_same_styles && nodes_[a].style == nodes_[b].style;
  }
  void set_layout(NodeId node, const Layout& layout) override { nodes_[node].layout = layout; }
  LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) override;
  std::optional<LayoutOutput> cache_get(NodeId node, const LayoutInput& input) override;
  void cache_store(NodeId node, const LayoutInput& input, const LayoutOutput& output) override;
  void cache_clear(NodeId node) override { nodes_[node].cache.clear(); }

 private:
  std::vector<TestNode> nodes_;
};

}  // namespace quon::layout::testing
