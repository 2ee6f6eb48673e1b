// The retained layout tree of one runtime: one slot per laid-out node with its compact style,
// cache and last layout, found by NodeId from commit to commit so that caches survive, and
// the children lists that tie the slots into a tree.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "quon/layout/compact_style.h"
#include "quon/layout/engine/tree.h"
#include "quon/runtime/commit/compact_cache.h"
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

using SlotId = uint32_t;
inline constexpr SlotId kNoSlot = 0xFFFFFFFF;

// The last layout the engine wrote for a slot, unrounded, in points.
struct SlotLayout {
  std::array<float, 4> content_inset{};  // left, top, right, bottom
  std::array<float, 2> location{};       // relative to the parent's box
  std::array<float, 2> size{};
};

// The maximum an anchored pop-up was registered with along the axis it was held to (the
// room beside its target), given back before the next layout limits it afresh.
struct HeldExtent {
  layout::engine::Dimension max;
  bool vertical = true;
};

struct RetainedSlot {
  static constexpr uint32_t kCountMask = (1u << 29) - 1;
  // A layout saw the slot's node anchored or aspect-fitted; kept until the slot is released.
  static constexpr uint32_t kPlacedApart = 1u << 29;
  static constexpr uint32_t kTouched = 1u << 30;
  static constexpr uint32_t kTextLeaf = 1u << 31;

  layout::CompactStyle style = layout::CompactStyle::engine_default();
  CompactCache cache;
  SlotLayout layout;
  uint64_t text_key = 0;
  std::shared_ptr<void> detail;  // the engine's grid details of a grid container
  std::optional<HeldExtent> held;
};

// What a kept node's restore checks and claims of its slot, held apart from the slot: a slot
// spans five cache lines, and four heads share one.
struct SlotHead {
  NodeId id = 0;  // the node the index maps to the slot; 0 while it maps none
  uint32_t children_start = 0;
  uint32_t child_info = 0;  // child count and the slot's placed-apart, touched, text-leaf bits

  uint32_t child_count() const { return child_info & RetainedSlot::kCountMask; }
};

struct LayoutStore {
  static constexpr uint32_t kUnclaimed = 0xFFFFFFFF;

  std::vector<RetainedSlot> slots;
  std::vector<SlotHead> heads;   // one per slot, at its index
  std::vector<uint32_t> owners;  // node index in the new table, or kUnclaimed
  std::vector<SlotId> free_slots;
  std::vector<SlotId> prev_children;
  std::vector<SlotId> children;
  std::vector<SlotId> pending;
  std::vector<SlotId> touched;
  // Slots whose caches this commit made stale, children before parents: the next layout asks
  // each of them again what its parent asked, and lays out only what answers differently.
  std::vector<SlotId> stale;
  NodeMap<SlotId> index;
  uint64_t live_count = 0;
  uint64_t claimed_count = 0;
  // The last engine run over the store, numbered across all stores, and the slots it wrote a
  // layout for; a node placed from its slot carries the run it was placed after.
  uint32_t last_run = 0;
  std::vector<SlotId> laid_out;
  // The slots of `laid_out` the run gave another layout than the one they held.
  std::vector<SlotId> relaid_changed;
  // What the last commit's placing walk found still in place: records it did not visit and
  // text layouts it kept.
  uint64_t kept_places = 0;
  uint64_t kept_texts = 0;
  // The new starts of the restored spans that walk stepped over, ascending: each record of
  // such a span stands where the record it was restored from stood.
  std::vector<uint64_t> kept_spans;
  // Slots claimed unchanged since the commit began whose nodes were placed apart once: while
  // there are none, a kept node is neither anchored nor fitted.
  uint64_t kept_apart = 0;

  static LayoutStore with_capacity(size_t n);
  LayoutStore() : LayoutStore(with_capacity(32)) {}
  struct Bare {};
  explicit LayoutStore(Bare) {}
  LayoutStore(LayoutStore&&) noexcept = default;
  LayoutStore& operator=(LayoutStore&&) noexcept = default;

  // Starts a commit: this commit's children lists begin empty and every slot is unclaimed; a
  // cache left stale by a commit that laid nothing out is emptied.
  void reset();
  // The slot the index maps `id` to, or kNoSlot. A `hint` whose slot records the id answers
  // without a lookup.
  SlotId slot_of(NodeId id, SlotId hint = kNoSlot) const {
    if (id != 0 && hint < heads.size() && heads[hint].id == id) return hint;
    const auto found = index.find(id);
    return found == index.end() ? kNoSlot : found->second;
  }
  // Registers a node after its children, which are the entries of `pending` from `mark` on;
  // `hint` is the slot it had last commit, if known. Returns the node's slot and whether it
  // or a child changed.
  std::pair<SlotId, bool> set_style(NodeId id, uint32_t node_index, layout::CompactStyle style,
                                    bool text_leaf, uint64_t text_key, bool force, size_t mark,
                                    bool child_changed, SlotId hint = kNoSlot);
  // Claims a slot unchanged for a node, carrying its children over from the last commit.
  void keep_slot(SlotId slot, uint32_t node_index);
  // Moves the slots of a run of reused nodes to new ids, claiming each for the new index
  // base + its place in the run; a slot that held one of the new ids before is released.
  void rebind_ids(std::span<const Node> run, std::span<const NodeId> new_ids, uint32_t base);
  // Releases every slot no node claimed; retained nodes that held one are left with none.
  void release_orphans(std::span<Node> retained);
  // Clears the touched marks and renumbers the slots densely once the table is too sparse.
  void compact(SlotId& held, std::span<Node> nodes);
  // Drops every cache, so that the next layout computes everything again.
  void mark_all_dirty();
  void touch(SlotId slot);
  // Empties a slot and its head.
  void clear_slot(SlotId slot);
  std::span<const SlotId> children_of(SlotId slot) const {
    const SlotHead& h = heads[slot];
    return std::span<const SlotId>(children).subspan(h.children_start, h.child_count());
  }

  // Kept for anchoring until the layout pass drives the slots.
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
