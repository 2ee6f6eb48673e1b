// Stable ids and dirty marks of the layout store.
#include "quon/runtime/commit/layout_store.h"

#include <algorithm>

namespace quon::runtime::commit {

NodeId LayoutStore::id_for(const std::string& key) {
  auto [it, fresh] = ids.try_emplace(key, next_id);
  if (fresh) ++next_id;
  return it->second;
}

void LayoutStore::mark_dirty(std::span<const Node> table, uint32_t index) {
  for (std::optional<uint32_t> i = index; i; i = table[*i].parent) {
    if (*i < nodes.size()) nodes[*i].dirty = true;
  }
}

}  // namespace quon::runtime::commit

namespace quon::runtime::commit {

LayoutStore LayoutStore::with_capacity(size_t n) {
  LayoutStore store{Bare{}};
  store.slots.reserve(n);
  store.heads.reserve(n);
  store.owners.reserve(n);
  store.prev_children.reserve(n);
  store.children.reserve(n);
  store.pending.reserve(64);
  store.index.reserve(n);
  return store;
}

void LayoutStore::reset() {
  std::swap(prev_children, children);
  children.clear();
  pending.clear();
  std::ranges::fill(owners, kUnclaimed);
  for (const SlotId slot : stale) {
    if (slot < slots.size() && slots[slot].cache.stale()) slots[slot].cache.clear();
  }
  stale.clear();
  live_count = index.size();
  claimed_count = 0;
  kept_apart = 0;
}

std::pair<SlotId, bool> LayoutStore::set_style(NodeId id, uint32_t node_index,
                                               layout::CompactStyle style, bool text_leaf,
                                               uint64_t text_key, bool force, size_t mark,
                                               bool child_changed, SlotId hint) {
  const uint32_t count = uint32_t(pending.size() - mark);
  const uint32_t start = uint32_t(children.size());
  children.insert(children.end(), pending.begin() + ptrdiff_t(mark), pending.end());
  pending.resize(mark);
  const uint32_t leaf_bit = text_leaf ? RetainedSlot::kTextLeaf : 0;

  const SlotId found = slot_of(id, hint);
  if (found == kNoSlot) {
    SlotId slot;
    if (free_slots.empty()) {
      slot = SlotId(slots.size());
      slots.emplace_back();
      heads.emplace_back();
      owners.push_back(kUnclaimed);
    } else {
      slot = free_slots.back();
      free_slots.pop_back();
    }
    RetainedSlot& s = slots[slot];
    s = RetainedSlot{};
    s.style = std::move(style);
    s.text_key = text_leaf ? text_key : 0;
    heads[slot] = {
        .id = id, .children_start = start, .child_info = count | RetainedSlot::kTouched | leaf_bit};
    owners[slot] = node_index;
    touched.push_back(slot);
    index.emplace(id, slot);
    return {slot, true};
  }

  const SlotId slot = found;
  RetainedSlot& s = slots[slot];
  SlotHead& h = heads[slot];
  const bool claimed_before = owners[slot] != kUnclaimed;
  if (!claimed_before) ++claimed_count;
  const std::vector<SlotId>& before_list = claimed_before ? children : prev_children;
  const uint32_t before_count = h.child_count();
  bool children_differ = before_count != count;
  if (!children_differ) {
    for (uint32_t i = 0; i < count; ++i) {
      if (before_list[h.children_start + i] != children[start + i]) {
        children_differ = true;
        break;
      }
    }
  }
  owners[slot] = node_index;
  // A held pop-up's style is registered anew, so nothing is held any more.
  s.held.reset();
  const bool style_differs = !(s.style == style);
  if (style_differs) s.style = std::move(style);
  h.children_start = start;

  const bool was_touched = (h.child_info & RetainedSlot::kTouched) != 0;
  const bool was_leaf = (h.child_info & RetainedSlot::kTextLeaf) != 0;
  bool changed;
  uint32_t info;
  if (was_leaf != text_leaf) {
    changed = true;
    info = count | RetainedSlot::kTouched | leaf_bit;
  } else if (!text_leaf) {
    changed = style_differs || children_differ;
    info = changed || was_touched ? count | RetainedSlot::kTouched : count;
  } else {
    const bool text_differs = force || text_key != s.text_key;
    changed = style_differs || children_differ || text_differs;
    info = changed || was_touched ? count | RetainedSlot::kTouched | leaf_bit : count | leaf_bit;
  }
  s.text_key = text_leaf ? text_key : 0;
  // The node's own change (style, children, text) lays it out again; a change below it only
  // has the layout ask it again.
  const bool own = changed;
  changed |= child_changed;
  if (changed) {
    if (!s.cache.stale()) stale.push_back(slot);
    s.cache.mark_stale(own, style_differs || was_leaf != text_leaf);
  }
  if (!was_touched && (info & RetainedSlot::kTouched)) touched.push_back(slot);
  h.child_info = info | (h.child_info & RetainedSlot::kPlacedApart);
  return {slot, changed};
}

void LayoutStore::keep_slot(SlotId slot, uint32_t node_index) {
  if (owners[slot] == kUnclaimed) ++claimed_count;
  owners[slot] = node_index;
  SlotHead& h = heads[slot];
  if (h.child_info & RetainedSlot::kPlacedApart) ++kept_apart;
  const uint32_t start = uint32_t(children.size());
  children.insert(children.end(), prev_children.begin() + h.children_start,
                  prev_children.begin() + h.children_start + h.child_count());
  h.children_start = start;
}

void LayoutStore::rebind_ids(std::span<const Node> run, std::span<const NodeId> new_ids,
                             uint32_t base) {
  for (const Node& n : run) {
    const auto at = index.find(n.id);
    if (at == index.end()) continue;
    if (at->second < heads.size() && heads[at->second].id == n.id) heads[at->second].id = 0;
    index.erase(at);
  }
  for (size_t k = 0; k < run.size(); ++k) {
    const SlotId slot = run[k].layout_slot;
    const NodeId id = new_ids[k];
    const auto held = index.find(id);
    if (held != index.end() && held->second != slot) {
      clear_slot(held->second);
      free_slots.push_back(held->second);
      index.erase(held);
      if (live_count > 0) --live_count;
    }
    index.insert_or_assign(id, slot);
    heads[slot].id = id;
    keep_slot(slot, base + uint32_t(k));
  }
}

void LayoutStore::release_orphans(std::span<Node> retained) {
  std::vector<bool> released(slots.size(), false);
  for (auto it = index.begin(); it != index.end();) {
    const SlotId slot = it->second;
    if (owners[slot] != kUnclaimed) {
      ++it;
      continue;
    }
    clear_slot(slot);
    free_slots.push_back(slot);
    released[slot] = true;
    it = index.erase(it);
  }
  // A slot may be handed to another node before the retained table is replaced, so the
  // retained record must not keep pointing at it.
  for (Node& n : retained) {
    if (n.layout_slot < released.size() && released[n.layout_slot] && !index.contains(n.id))
      n.layout_slot = kNoSlot;
  }
}

void LayoutStore::compact(SlotId& held, std::span<Node> nodes) {
  for (SlotId slot : touched) {
    if (slot < heads.size()) heads[slot].child_info &= ~RetainedSlot::kTouched;
  }
  touched.clear();
  for (const SlotId slot : stale) {
    if (slot < slots.size() && slots[slot].cache.stale()) slots[slot].cache.clear();
  }
  stale.clear();
  const size_t live = index.size();
  const size_t cap = slots.capacity();
  if (cap <= 64 || cap < 4 * live) return;
  const size_t m = std::max<size_t>(2 * live, 32);
  std::vector<RetainedSlot> new_slots;
  std::vector<SlotHead> new_heads;
  std::vector<uint32_t> new_owners;
  new_slots.reserve(m);
  new_heads.reserve(m);
  new_owners.reserve(m);
  std::vector<SlotId> remap(slots.size(), kNoSlot);
  for (auto& [id, slot] : index) {
    const SlotId fresh = SlotId(new_slots.size());
    remap[slot] = fresh;
    new_slots.push_back(std::move(slots[slot]));
    new_heads.push_back(heads[slot]);
    clear_slot(slot);
    new_slots.back().cache.clear();
    const uint32_t owner = owners[slot];
    new_owners.push_back(owner);
    if (owner != kUnclaimed && owner < nodes.size()) nodes[owner].layout_slot = fresh;
    slot = fresh;
  }
  if (held < remap.size() && remap[held] != kNoSlot) held = remap[held];
  for (SlotId& c : children) {
    if (c < remap.size()) c = remap[c];
  }
  slots = std::move(new_slots);
  heads = std::move(new_heads);
  owners = std::move(new_owners);
  free_slots.clear();
  index.reserve(m);
  if (children.capacity() > std::max(children.size(), m)) {
    children.shrink_to_fit();
    children.reserve(std::max(children.size(), m));
  }
  prev_children = {};
  prev_children.reserve(m);
  if (pending.capacity() > 64) {
    pending.shrink_to_fit();
    pending.reserve(std::max<size_t>(pending.size(), 64));
  }
}

void LayoutStore::mark_all_dirty() {
  for (const auto& [id, slot] : index)
    slots[slot].cache.clear();
}

void LayoutStore::touch(SlotId slot) {
  SlotHead& h = heads[slot];
  if (h.child_info & RetainedSlot::kTouched) return;
  h.child_info |= RetainedSlot::kTouched;
  touched.push_back(slot);
}

void LayoutStore::clear_slot(SlotId slot) {
  slots[slot] = RetainedSlot{};
  heads[slot] = SlotHead{};
}

}  // namespace quon::runtime::commit
