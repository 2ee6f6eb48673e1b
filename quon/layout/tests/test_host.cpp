// The test host's tree and cache.
#include "quon/layout/tests/test_host.h"

namespace quon::layout::testing {
namespace {

bool same_input(const LayoutInput& a, const LayoutInput& b) {
  return a.known_dimensions == b.known_dimensions && a.parent_size == b.parent_size &&
         a.available_space == b.available_space && a.width_indefinite == b.width_indefinite &&
         a.height_indefinite == b.height_indefinite && a.collapsible_top == b.collapsible_top &&
         a.collapsible_bottom == b.collapsible_bottom && a.sizing_mode == b.sizing_mode &&
         a.run_mode == b.run_mode && a.axis == b.axis;
}

}  // namespace

NodeId TestTree::add(Style style, std::vector<NodeId> children) {
  NodeId id = nodes_.size();
  for (NodeId c : children)
    nodes_[c].parent = id;
  nodes_.push_back({std::move(style), std::move(children), {}, {}, std::nullopt, {}});
  return id;
}

NodeId TestTree::add_leaf(Style style, MeasureFunction measure) {
  NodeId id = add(std::move(style));
  nodes_[id].measure = std::move(measure);
  return id;
}

void TestTree::mark_dirty(NodeId id) {
  nodes_[id].cache.clear();
  for (auto p = nodes_[id].parent; p; p = nodes_[*p].parent) {
    if (nodes_[*p].cache.empty()) break;
    nodes_[*p].cache.clear();
  }
}

LayoutOutput TestTree::compute_child_layout(NodeId node, const LayoutInput& input) {
  const MeasureFunction* m = nodes_[node].measure ? &nodes_[node].measure : nullptr;
  return dispatch_child_layout(*this, node, input, m);
}

std::optional<LayoutOutput> TestTree::cache_get(NodeId node, const LayoutInput& input) {
  if (caching) {
    for (auto& [in, out] : nodes_[node].cache)
      if (same_input(in, input)) return out;
  }
  ++computations;
  return std::nullopt;
}

void TestTree::cache_store(NodeId node, const LayoutInput& input, const LayoutOutput& output) {
  if (!caching || input.run_mode == RunMode::HiddenLayout) return;
  auto& c = nodes_[node].cache;
  for (auto& [in, out] : c) {
    if (same_input(in, input)) {
      out = output;
      return;
    }
  }
  c.emplace_back(input, output);
}

}  // namespace quon::layout::testing
