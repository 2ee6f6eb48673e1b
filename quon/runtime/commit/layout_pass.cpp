// The engine's view of the layout store, and placing the nodes from their slots.
#include "quon/runtime/commit/layout_pass.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "quon/layout/engine/algorithms.h"
#include "quon/runtime/commit/moved_out.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/commit/text_measure.h"

namespace quon::runtime::commit {

namespace {

namespace engine = layout::engine;

// The fewest children whose measures a container keeps, so that a change of one is measured
// alone; below it measuring them all costs about as much as keeping them.
constexpr uint32_t kKeptItemsFrom = 32;

class LayoutStoreView final : public engine::LayoutTree {
 public:
  LayoutStoreView(LayoutStore& store, LayoutCounts& counts, std::span<const Node> nodes,
                  TextMeasure measure)
      : store_(store), counts_(counts), nodes_(nodes), measure_(measure) {}

  uint32_t child_count(engine::NodeId node) const override {
    return store_.heads[node].child_count();
  }
  engine::NodeId child(engine::NodeId node, uint32_t index) const override {
    return store_.children_of(SlotId(node))[index];
  }
  // A container's pass reads each child's style several times, and the child's own pass its
  // own again: the last styles read are kept as the engine takes them, by slot. Styles do not
  // change while the view lays out.
  engine::Style style(engine::NodeId node) const override {
    KeptStyle& kept = styles_[node % kKeptStyles];
    if (kept.node != node) {
      kept.style = store_.slots[node].style.engine_style();
      kept.node = node;
    }
    return kept.style;
  }
  engine::Display display(engine::NodeId node) const override {
    return store_.slots[node].style.display();
  }
  // Inline styles compare field by field; one with a cold part is not looked into.
  bool same_style(engine::NodeId a, engine::NodeId b) const override {
    const layout::CompactStyle &x = store_.slots[a].style, &y = store_.slots[b].style;
    return !x.has_cold() && !y.has_cold() && x == y;
  }
  void set_layout(engine::NodeId node, const engine::Layout& l) override {
    store_.laid_out.push_back(SlotId(node));
    SlotLayout& out = store_.slots[node].layout;
    const SlotLayout was = out;
    out.content_inset = {l.content_inset.left, l.content_inset.top, l.content_inset.right,
                         l.content_inset.bottom};
    out.location = {l.location.x, l.location.y};
    out.size = {l.size.width, l.size.height};
    if (out.content_inset != was.content_inset || out.location != was.location ||
        out.size != was.size)
      store_.relaid_changed.push_back(SlotId(node));
  }
  engine::LayoutOutput compute_child_layout(engine::NodeId node,
                                            const engine::LayoutInput& input) override {
    // The asking run, which the answer's cache entry records. A run's bit is found when it
    // first asks a child: most runs are answered from the cache and ask none.
    CompactCache::Runs asker = redo_askers_;
    if (!frames_.empty()) {
      Frame& parent = frames_.back();
      if (parent.run == 0) parent.run = CompactCache::run_of(*parent.input);
      asker = parent.run;
      if (input.run_mode == engine::RunMode::PerformLayout) ++child_performs_;
    }
    frames_.push_back({&input, frames_.empty() ? redo_run_ : CompactCache::Runs(0)});
    askers_.push_back(asker);
    engine::LayoutOutput out = dispatch(node, input);
    frames_.pop_back();
    askers_.pop_back();
    return out;
  }
  // Asks a slot one of its earlier requests again, for the given askers, as the run `run`.
  engine::LayoutOutput ask_again(SlotId slot, const engine::LayoutInput& input,
                                 CompactCache::Runs askers, CompactCache::Runs run) {
    redo_askers_ = askers;
    redo_run_ = run;
    redo_slot_ = slot;
    engine::LayoutOutput out = compute_child_layout(slot, input);
    redo_askers_ = CompactCache::kAllRuns;
    redo_run_ = 0;
    redo_slot_ = kNoSlot;
    return out;
  }
  // Child layouts performed since the view was made.
  uint64_t child_performs() const { return child_performs_; }

  std::optional<engine::LayoutOutput> cache_get(engine::NodeId node,
                                                const engine::LayoutInput& input) override {
    std::optional<engine::LayoutOutput> hit = store_.slots[node].cache.get(input, askers_.back());
    ++(hit ? counts_.cached : counts_.computed);
    return hit;
  }
  void cache_store(engine::NodeId node, const engine::LayoutInput& input,
                   const engine::LayoutOutput& output) override {
    store_.slots[node].cache.store(input, output, askers_.back());
  }
  void cache_clear(engine::NodeId node) override { store_.slots[node].cache.clear(); }
  // Containers of many children keep their items' measures; asked again for a request whose
  // answer is being checked, the record stands but for the children noted for that run.
  engine::KeptRequest kept_items(engine::NodeId node, const engine::LayoutInput& input) override {
    if (store_.heads[node].child_count() < kKeptItemsFrom) return {};
    RetainedSlot& slot = store_.slots[node];
    engine::KeptRequest out;
    out.record = slot.cache.kept_items(input, true);
    if (frames_.size() == 1 && redo_run_ != 0 && SlotId(node) == redo_slot_) {
      slot.cache.changed_for(redo_run_, changed_);
      out.current = true;
      out.changed = changed_;
    }
    return out;
  }
  std::unique_ptr<engine::GridDetail>* grid_detail(engine::NodeId) override { return nullptr; }

 private:
  engine::LayoutOutput dispatch(engine::NodeId node, const engine::LayoutInput& input) {
    const SlotHead& slot = store_.heads[node];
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

  static constexpr size_t kKeptStyles = 32;
  struct KeptStyle {
    engine::NodeId node = ~engine::NodeId{0};
    engine::Style style;
  };
  mutable std::array<KeptStyle, kKeptStyles> styles_;

  LayoutStore& store_;
  LayoutCounts& counts_;
  std::span<const Node> nodes_;
  TextMeasure measure_;
  struct Frame {
    const engine::LayoutInput* input;
    CompactCache::Runs run;  // 0 until asked for
  };
  std::vector<Frame> frames_;               // the runs under way, outermost first
  std::vector<CompactCache::Runs> askers_;  // per run, the run that asked for it
  CompactCache::Runs redo_askers_ = CompactCache::kAllRuns;
  CompactCache::Runs redo_run_ = 0;  // 0: the run of the request
  SlotId redo_slot_ = kNoSlot;       // the slot asked again
  std::vector<uint32_t> changed_;    // the children a kept record must measure again
  uint64_t child_performs_ = 0;
};

// The slot of the parent of the node owning `slot`: kNoSlot for the root, kBad when the
// table does not say.
constexpr SlotId kBad = kNoSlot - 1;
SlotId parent_slot(const LayoutStore& store, std::span<const Node> nodes, SlotId slot) {
  const uint32_t owner = slot < store.owners.size() ? store.owners[slot] : LayoutStore::kUnclaimed;
  if (owner >= nodes.size() || nodes[owner].layout_slot != slot) return kBad;
  const std::optional<uint32_t> p = nodes[owner].parent;
  if (!p) return kNoSlot;
  if (*p >= nodes.size() || nodes[*p].layout_slot >= store.slots.size()) return kBad;
  return nodes[*p].layout_slot;
}

// Empties the caches from `slot` up to the root.
void clear_from(LayoutStore& store, std::span<const Node> nodes, SlotId slot) {
  for (SlotId s = slot; s < store.slots.size(); s = parent_slot(store, nodes, s))
    store.slots[s].cache.clear();
}

// Asks a stale slot again what was asked of it, as far as `runs` says its answers may have
// changed, and keeps every other answer. Returns the parent's runs that read an answer which
// is now different (all of them when the entries do not tell).
CompactCache::Runs ask_again(LayoutStoreView& view, CompactCache& cache, SlotId slot,
                             CompactCache::Runs runs) {
  const bool complete = cache.complete();
  const std::vector<CompactCache::Asked> asked = cache.asked();
  CompactCache::KeptHold kept = cache.take_kept();
  cache.clear();
  if (asked.empty()) return CompactCache::kAllRuns;
  cache.put_kept(std::move(kept));
  CompactCache::Runs changed = complete ? 0 : CompactCache::kAllRuns;
  for (const CompactCache::Asked& a : asked) {
    if (!a.final && !(runs & a.run)) cache.store(a.input, a.output, a.askers);
  }
  const uint64_t performs = view.child_performs();
  for (const CompactCache::Asked& a : asked) {
    if (a.final || !(runs & a.run)) continue;
    const engine::LayoutOutput out = view.ask_again(slot, a.input, a.askers, a.run);
    if (!CompactCache::same_measure(out, a.output, a.input.axis)) changed |= a.askers;
  }
  // A measure that performed child layouts may have placed them for another size: the final
  // layout is performed again after it, which places them as the parent sees this node.
  const bool final = (runs & CompactCache::kFinalRun) != 0 || view.child_performs() != performs;
  const CompactCache::Asked& last = asked.back();
  if (!last.final) return changed;
  if (!final) {
    cache.store(last.input, last.output, last.askers);
    return changed;
  }
  const engine::LayoutOutput out = view.ask_again(slot, last.input, last.askers, last.run);
  if (!CompactCache::same_final(out, last.output)) changed |= last.askers;
  return changed;
}

// Notes on the parent's records that `child` answers its runs `changed` differently; a child
// its list does not hold leaves the records unsure, so they go.
void note_child(LayoutStore& store, SlotId parent, SlotId child, CompactCache::Runs changed) {
  const std::span<const SlotId> kids = store.children_of(parent);
  const auto at = std::find(kids.begin(), kids.end(), child);
  CompactCache& cache = store.slots[parent].cache;
  if (at == kids.end()) {
    cache.take_kept();
    return;
  }
  cache.note_changed(uint32_t(at - kids.begin()), changed);
}

// Settles every stale cache before the layout runs, children before parents: a slot whose
// own change or a child's changed answers force it is asked again, and its parent learns
// which of its runs read an answer that changed; a slot nothing forces answers as before.
// Absolutely placed boxes are laid out by an ancestor further up, which reads their style:
// a change of theirs empties every cache above. When the table does not name a stale slot's
// parent, every stale cache is emptied instead.
void settle_stale(LayoutStore& store, std::span<const Node> nodes, LayoutStoreView& view) {
  if (store.stale.empty()) return;
  std::vector<SlotId> stale = std::move(store.stale);
  store.stale.clear();
  for (const SlotId slot : stale) {
    if (slot < store.slots.size() && store.slots[slot].cache.stale() &&
        parent_slot(store, nodes, slot) == kBad) {
      for (const SlotId s : stale) {
        if (s < store.slots.size() && store.slots[s].cache.stale()) store.slots[s].cache.clear();
      }
      return;
    }
  }
  for (const SlotId slot : stale) {
    if (slot >= store.slots.size()) continue;
    CompactCache& cache = store.slots[slot].cache;
    if (!cache.stale()) continue;
    const CompactCache::Runs runs = cache.own_change() ? CompactCache::kAllRuns : cache.forced();
    if (runs == 0) {
      cache.settle();
      cache.forget_changed();
      continue;
    }
    const SlotId parent = parent_slot(store, nodes, slot);
    if (parent == kNoSlot) {
      cache.clear();  // the root: the layout lays it out for the present room
      continue;
    }
    const bool style = cache.style_change();
    CompactCache::Runs changed = ask_again(view, cache, slot, runs);
    cache.forget_changed();
    if (style) changed = CompactCache::kAllRuns;
    if (store.slots[slot].style.engine_style().position == layout::engine::Position::Absolute) {
      clear_from(store, nodes, parent);
      continue;
    }
    if (changed == 0) continue;
    CompactCache& above = store.slots[parent].cache;
    if (above.stale()) {
      above.force(changed);
      if (above.has_kept()) note_child(store, parent, slot, changed);
    } else if (!above.empty()) {
      clear_from(store, nodes, parent);
    }
  }
}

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
  store.relaid_changed.clear();
  LayoutCounts counts;
  const std::span<const Node> table = nodes.first(std::min(count, nodes.size()));
  LayoutStoreView view(store, counts, table, measure);
  settle_stale(store, table, view);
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
