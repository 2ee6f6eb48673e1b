// The engine's view of the layout store, and placing the nodes from their slots.
#include "quon/runtime/commit/layout_pass.h"

#include <atomic>

#include "quon/layout/engine/algorithms.h"
#include "quon/runtime/commit/moved_out.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/commit/text_measure.h"

namespace quon::runtime::commit {

namespace {

namespace engine = layout::engine;

class LayoutStoreView final : public engine::LayoutTree {
 public:
  LayoutStoreView(LayoutStore& store, LayoutCounts& counts, std::span<const Node> nodes,
                  TextMeasure measure)
      : store_(store), counts_(counts), nodes_(nodes), measure_(measure) {}

  uint32_t child_count(engine::NodeId node) const override {
    return store_.slots[node].child_count();
  }
  engine::NodeId child(engine::NodeId node, uint32_t index) const override {
    return store_.children_of(SlotId(node))[index];
  }
  engine::Style style(engine::NodeId node) const override {
    return store_.slots[node].style.engine_style();
  }
  engine::Display display(engine::NodeId node) const override {
    return store_.slots[node].style.display();
  }
  void set_layout(engine::NodeId node, const engine::Layout& l) override {
    store_.laid_out.push_back(SlotId(node));
    SlotLayout& out = store_.slots[node].layout;
    out.content_inset = {l.content_inset.left, l.content_inset.top, l.content_inset.right,
                         l.content_inset.bottom};
    out.location = {l.location.x, l.location.y};
    out.size = {l.size.width, l.size.height};
  }
  engine::LayoutOutput compute_child_layout(engine::NodeId node,
                                            const engine::LayoutInput& input) override {
    const RetainedSlot& slot = store_.slots[node];
    if (!measure_.text || !(slot.child_info & RetainedSlot::kTextLeaf) || slot.child_count() != 0)
      return engine::dispatch_child_layout(*this, node, input, nullptr);
    const uint32_t owner = store_.owners[node];
    if (owner >= nodes_.size() || !nodes_[owner].text)
      return engine::dispatch_child_layout(*this, node, input, nullptr);
    const TextSpec& spec = *nodes_[owner].text;
    const engine::MeasureFunction measure = [&](const engine::OptSize& known,
                                                const engine::Size<engine::AvailableSpace>& room) {
      return measure_text(*measure_.text, spec, measure_.scale, known, room);
    };
    return engine::dispatch_child_layout(*this, node, input, &measure);
  }
  std::optional<engine::LayoutOutput> cache_get(engine::NodeId node,
                                                const engine::LayoutInput& input) override {
    std::optional<engine::LayoutOutput> hit = store_.slots[node].cache.get(input);
    ++(hit ? counts_.cached : counts_.computed);
    return hit;
  }
  void cache_store(engine::NodeId node, const engine::LayoutInput& input,
                   const engine::LayoutOutput& output) override {
    store_.slots[node].cache.store(input, output);
  }
  void cache_clear(engine::NodeId node) override { store_.slots[node].cache.clear(); }
  std::unique_ptr<engine::GridDetail>* grid_detail(engine::NodeId) override { return nullptr; }

 private:
  LayoutStore& store_;
  LayoutCounts& counts_;
  std::span<const Node> nodes_;
  TextMeasure measure_;
};

}  // namespace

LayoutCounts compute_layout(LayoutStore& store, SlotId root, float width, float height,
                            std::span<Node> nodes, size_t count) {
  return compute_layout(store, root, Viewport{width, height, false}, nodes, count);
}

LayoutCounts compute_layout(LayoutStore& store, SlotId root, Viewport viewport,
                            std::span<Node> nodes, size_t count, TextMeasure measure) {
  const LayoutCounts counts = lay_out_slots(store, root, viewport, nodes, count, measure);
  for (size_t i = 0; i < count && i < nodes.size(); ++i)
    take_slot_layout(store, nodes, uint32_t(i));
  return counts;
}

LayoutCounts lay_out_slots(LayoutStore& store, SlotId root, Viewport viewport,
                           std::span<const Node> nodes, size_t count, TextMeasure measure) {
  // Numbered across stores, so that a node placed from another store's run never matches.
  static std::atomic<uint32_t> runs{0};
  store.last_run = ++runs;
  store.laid_out.clear();
  LayoutCounts counts;
  LayoutStoreView view(store, counts, nodes.first(std::min(count, nodes.size())), measure);
  engine::compute_root_layout(
      view, root,
      {engine::AvailableSpace::definite(viewport.width),
       viewport.content_height ? engine::AvailableSpace::max_content()
                               : engine::AvailableSpace::definite(viewport.height)});
  return counts;
}

void invalidate_up(LayoutStore& store, std::span<const Node> nodes, uint32_t index) {
  store.slots[nodes[index].layout_slot].cache.clear();
  for (std::optional<uint32_t> i = nodes[index].parent; i; i = nodes[*i].parent) {
    CompactCache& cache = store.slots[nodes[*i].layout_slot].cache;
    if (cache.empty()) break;
    cache.clear();
  }
}

namespace {

bool concealed(const Node& n) {
  return n.text && n.text->concealed;
}

}  // namespace

NodeTable layout_pass(LayoutStore& store, NodeTable& retained, Viewport viewport,
                      TextMeasure measure, LayoutCounts* counts) {
  NodeTable out;
  out.live = retained.live;
  out.nodes.reserve(retained.nodes.size());
  for (size_t i = 0; i < retained.nodes.size(); ++i) {
    Node& n = retained.nodes[i];
    if (i >= retained.live) {
      // Leaving: its slot is gone or belongs to someone else; it keeps its last rectangles.
      out.nodes.push_back(std::move(n));
      n = placeholder(out.nodes.back());
      continue;
    }
    n.text_layout = {};
    if (n.input || concealed(n)) {
      // Editing state and concealed text stay with the retained record.
      out.nodes.push_back(n);
    } else {
      out.nodes.push_back(std::move(n));
      n = placeholder(out.nodes.back());
      forget_old_layout(out.nodes.back());
    }
    out.nodes.back().quiet_enter = 0;
  }
  if (out.live == 0) return out;

  const SlotId root = out.nodes[0].layout_slot;
  layout::CompactStyle style = store.slots[root].style;
  style.set_width(layout::engine::Dimension::points(viewport.width));
  style.set_height(viewport.content_height ? layout::engine::Dimension::auto_()
                                           : layout::engine::Dimension::points(viewport.height));
  store.touch(root);
  store.slots[root].style = std::move(style);
  store.slots[root].cache.clear();

  std::span<Node> live(out.nodes.data(), out.live);
  for (uint32_t i = 0; i < live.size(); ++i) {
    if (concealed(live[i])) invalidate_up(store, live, i);
  }
  const LayoutCounts c = compute_layout(store, root, viewport, live, live.size(), measure);
  if (counts) *counts = c;
  return out;
}

}  // namespace quon::runtime::commit
