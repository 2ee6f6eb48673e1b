// Layout computation with the anchor limits, placement and text.
#include "quon/runtime/commit/compute.h"

#include <algorithm>
#include <cmath>

#include "quon/runtime/anchor.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/scroll/sticky.h"

namespace quon::runtime::commit {

namespace {

// A pop-up keeps this far from the window's edges.
constexpr float kEdge = 8;

void clear_up(LayoutStore& store, std::span<const Node> nodes, uint32_t i) {
  for (std::optional<uint32_t> k = i; k; k = nodes[*k].parent)
    store.slots[nodes[*k].layout_slot].cache.clear();
}

// The first node before i keyed like its anchor.
std::optional<uint32_t> anchor_target(std::span<const Node> nodes, uint32_t i) {
  const std::string& key = nodes[i].cold->anchor->key;
  for (uint32_t j = 0; j < i; ++j) {
    if (nodes[j].key == key) return j;
  }
  return std::nullopt;
}

// The zoom an anchored node is shown at: the zooms above its target multiplied, up to the
// first anchored ancestor, whose own anchor zoom joins them. None for a node that zooms
// itself or keeps out of its target's zoom.
float anchor_zoom(std::span<const Node> nodes, uint32_t i) {
  const AnchorSpec* spec = anchor::spec_of(nodes[i]);
  if (!spec || (anchor::keep_unzoomed(*spec) & 1) || nodes[i].zoom != 1 || i == 0) return 1;
  const std::optional<uint32_t> target = anchor_target(nodes, i);
  if (!target) return 1;
  float z = 1;
  for (std::optional<uint32_t> p = nodes[*target].parent; p; p = nodes[*p].parent) {
    z *= nodes[*p].zoom;
    if (nodes[*p].anchored()) {
      z *= anchor_zoom(nodes, *p);
      break;
    }
  }
  return z;
}

// Limits every anchored, fitting node that fits on neither side of its target, keeping the
// maximum it was registered with in its slot.
size_t limit_anchored(LayoutStore& store, std::span<Node> nodes, const ComputeInputs& in) {
  static const NodeMap<scroll::ScrollState> kNoScrolls;
  const NodeMap<scroll::ScrollState>& scrolls = in.scrolls ? *in.scrolls : kNoScrolls;
  const float vw = in.viewport.width, vh = in.viewport.height;
  size_t limited = 0;
  for (uint32_t i = 1; i < nodes.size(); ++i) {
    if (!nodes[i].cold || !nodes[i].cold->anchor || !nodes[i].cold->anchor->fit) continue;
    AnchorSpec spec = *nodes[i].cold->anchor;
    const std::optional<uint32_t> target = anchor_target(nodes, i);
    if (!target) continue;
    Box t = scroll::sticky::anchored_target(nodes, scrolls, *target, vw, vh);
    const float z = std::max(anchor_zoom(nodes, i), 0.001f);
    if (z != 1) {
      t = anchor::zoomed_rect(nodes, scrolls, *target, t, vw, vh);
      spec = anchor::zoomed_gap(spec, z);
    }
    const bool vertical = anchor::vertical(spec);
    const float extent = vertical ? nodes[i].placed[3] : nodes[i].placed[2];
    const float after =
        vertical ? (vh - kEdge) - (t.y1 + spec.gap) : (vw - kEdge) - (t.x1 + spec.gap);
    const float before = vertical ? (t.y0 - spec.gap) - kEdge : (t.x0 - spec.gap) - kEdge;
    const std::optional<float> m = anchor_limit(extent, before, after, z);
    if (!m) continue;
    RetainedSlot& slot = store.slots[nodes[i].layout_slot];
    layout::CompactStyle style = slot.style;
    const layout::engine::Size<layout::engine::Dimension> registered =
        style.engine_style().max_size;
    if (!slot.held)
      slot.held = HeldExtent{vertical ? registered.height : registered.width, vertical};
    if (vertical)
      style.set_max_height(layout::engine::Dimension::points(*m));
    else
      style.set_max_width(layout::engine::Dimension::points(*m));
    store.touch(nodes[i].layout_slot);
    slot.style = std::move(style);
    clear_up(store, nodes, i);
    ++limited;
  }
  return limited;
}

void restyle(LayoutStore& store, std::span<const Node> nodes, uint32_t i,
             layout::CompactStyle style) {
  const SlotId slot = nodes[i].layout_slot;
  if (style == store.slots[slot].style) return;
  store.touch(slot);
  store.slots[slot].style = std::move(style);
  clear_up(store, nodes, i);
}

// A held pop-up gets its registered maximum back, so that the room of this layout decides
// its limit anew (a layout-only pass brings no fresh style from flatten).
void release_held(LayoutStore& store, std::span<const Node> nodes) {
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].anchored()) continue;
    RetainedSlot& slot = store.slots[nodes[i].layout_slot];
    if (!slot.held) continue;
    layout::CompactStyle style = slot.style;
    if (slot.held->vertical)
      style.set_max_height(slot.held->max);
    else
      style.set_max_width(slot.held->max);
    slot.held.reset();
    restyle(store, nodes, i, std::move(style));
  }
}

// An aspect-fit slot holds the size it was fitted to last time; it is offered the room anew
// (a layout-only pass or a remount brings no fresh style from flatten).
void unfit_media(LayoutStore& store, std::span<const Node> nodes) {
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].cold || !nodes[i].cold->fit) continue;
    bool row_parent = true;
    if (const auto p = nodes[i].parent) {
      const auto dir = store.slots[nodes[*p].layout_slot].style.engine_style().flex_direction;
      row_parent = dir == layout::engine::FlexDirection::Row ||
                   dir == layout::engine::FlexDirection::RowReverse;
    }
    restyle(store, nodes, i, flatten::fit_style(nodes[i].cold->fit->style, row_parent));
  }
}

// Replaces the style of every aspect-fit node with the largest box of its ratio inside what
// the first layout gave it.
size_t fit_media(LayoutStore& store, std::span<const Node> nodes) {
  size_t fitted = 0;
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].cold || !nodes[i].cold->fit) continue;
    const Fit& fit = *nodes[i].cold->fit;
    restyle(store, nodes, i,
            flatten::fitted(fit.style, fit.ratio, nodes[i].placed[2], nodes[i].placed[3]));
    ++fitted;
  }
  return fitted;
}

// Moves every anchored node, with its subtree, next to its target; targets come first in the
// table, so a node anchored inside a moved subtree is placed after the move.
void place_anchored(std::span<Node> nodes, const ComputeInputs& in) {
  static const NodeMap<scroll::ScrollState> kNoScrolls;
  const NodeMap<scroll::ScrollState>& scrolls = in.scrolls ? *in.scrolls : kNoScrolls;
  for (uint32_t i = 1; i < nodes.size(); ++i) {
    if (!nodes[i].cold || !nodes[i].cold->anchor) continue;
    const std::optional<uint32_t> target = anchor_target(nodes, i);
    if (!target) continue;
    const Box t = scroll::sticky::anchored_target(nodes, scrolls, *target, in.viewport.width,
                                                  in.viewport.height);
    const auto [x, y] =
        anchor::anchor_position(*nodes[i].cold->anchor, t, nodes[i].placed[2], nodes[i].placed[3],
                                in.viewport.width, in.viewport.height);
    const float dx = x - nodes[i].placed[0], dy = y - nodes[i].placed[1];
    if (dx == 0 && dy == 0) continue;
    nodes[i].placed[0] = x, nodes[i].placed[1] = y;
    for (uint32_t k = i + 1; k < nodes.size() && nodes[k].parent && *nodes[k].parent >= i; ++k) {
      nodes[k].placed[0] += dx;
      nodes[k].placed[1] += dy;
    }
  }
}

// A node's rect and abs from its placed rectangle and its parent's.
inline void place_rect(std::span<Node> nodes, uint32_t i) {
  Node& n = nodes[i];
  const auto& [x, y, w, h] = n.placed;
  float px = 0, py = 0;
  if (n.parent) px = nodes[*n.parent].placed[0], py = nodes[*n.parent].placed[1];
  n.rect = {x - px, y - py, w, h};
  n.abs = {x, y, x + w, y + h};
}

// Lays a text node out for the room its placed rectangle leaves. A record whose layout this
// pass made for the same room and scale keeps it: its text part is the one laid out then, as a
// record restored from the last table holds it. Editable, concealed and live text, whose
// layout changes beside the record, is laid out every time and never marked as laid.
void lay_out_node_text(Node& n, const TextMeasure& measure, LayoutStore& store) {
  if (!n.text) return;
  const float room = std::max(n.placed[2] - n.content_inset[0] - n.content_inset[2], 0.0f);
  const std::array<float, 2> laid{room, measure.scale};
  if (n.text_layout && n.text_laid == laid) {
    ++store.kept_texts;
    return;
  }
  const TextSpec& t = *n.text;
  commit::text_layout::lay_out_text(*measure.text, n, room, measure.scale, t.max_lines);
  if (!n.input && !t.concealed && !t.live) n.text_laid = laid;
}

// The table's indices of the nodes owning `slots`, ascending.
std::vector<uint32_t> owners_of(const LayoutStore& store, std::span<const SlotId> slots,
                                size_t count) {
  std::vector<uint32_t> out;
  out.reserve(slots.size());
  for (const SlotId slot : slots) {
    const uint32_t owner =
        slot < store.owners.size() ? store.owners[slot] : LayoutStore::kUnclaimed;
    if (owner < count) out.push_back(owner);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Asks for the lines of a record the placing walk reads, and for its slot's layout.
void prefetch_place(std::span<const Node> live, uint64_t i) {
  if (i >= live.size()) return;
  const Node& n = live[i];
  __builtin_prefetch(&n.parent);
  __builtin_prefetch(&n.placed_run);
  __builtin_prefetch(&n.text);
  __builtin_prefetch(&n.placed);
  __builtin_prefetch(&n.layout_slot);
}

void prefetch_slot(const LayoutStore& store, std::span<const Node> live, uint64_t i) {
  if (i >= live.size()) return;
  const Node& n = live[i];
  if (n.layout_slot < store.slots.size()) {
    // Both ends: the layout may straddle two lines of the slot.
    const SlotLayout& l = store.slots[n.layout_slot].layout;
    __builtin_prefetch(&l);
    __builtin_prefetch(reinterpret_cast<const char*>(&l) + sizeof(SlotLayout) - 1);
  }
  prefetch_text(n);
}

// Whether the children of node `p` may stand elsewhere than after the last run: it has
// another rectangle, or its slot was touched in this commit, so its children may have been
// another node's.
bool moved_below(const LayoutStore& store, std::span<const Node> live,
                 std::span<const uint8_t> moved, uint32_t p) {
  if (moved[p]) return true;
  const SlotId slot = live[p].layout_slot;
  return slot >= store.slots.size() || (store.heads[slot].child_info & RetainedSlot::kTouched);
}

// Places every node and lays its text out in one walk over the table. A restored subtree is
// stepped over when its root was placed after the store's previous engine run (so that the
// subtree stands as those slots put it), the root stays where it was, no slot below the root
// was written in this run and every text layout in it was made for its present room. Such a
// root is not even read when neither its slot nor an ancestor's got another layout and no
// ancestor's children changed.
void place_all(LayoutStore& store, std::span<Node> live, const ComputeInputs& in,
               uint32_t previous_run) {
  // The nodes whose slots the last engine run wrote, and those it gave another layout.
  const std::vector<uint32_t> relaid =
      in.restored.empty() ? std::vector<uint32_t>{} : owners_of(store, store.laid_out, live.size());
  const std::vector<uint32_t> changed = in.restored.empty()
                                            ? std::vector<uint32_t>{}
                                            : owners_of(store, store.relaid_changed, live.size());
  size_t next_span = 0, next_relaid = 0, next_changed = 0;
  // Per record visited, whether it or an ancestor has another layout than after the last run.
  std::vector<uint8_t> moved(in.restored.empty() ? 0 : live.size(), 0);
  // A few records ahead: the distance covers a miss while the layouts between are looked up.
  // Past a restored subtree the walk goes on at the next one's root, so the records asked for
  // ahead are the roots of the subtrees after it, and the slots of nearer ones.
  constexpr size_t kAhead = 4;
  for (uint32_t i = 0; i < live.size(); ++i) {
    while (next_span < in.restored.size() && in.restored[next_span].new_start < i)
      ++next_span;
    if (next_span < in.restored.size() && in.restored[next_span].new_start == i) {
      if (next_span + 2 * kAhead < in.restored.size())
        prefetch_place(live, in.restored[next_span + 2 * kAhead].new_start);
      if (next_span + kAhead < in.restored.size())
        prefetch_slot(store, live, in.restored[next_span + kAhead].new_start);
    } else if (in.measure.text && i + kAhead < live.size() &&
               (next_span == in.restored.size() ||
                i + kAhead <= in.restored[next_span].new_start)) {
      prefetch_text(live[i + kAhead]);
    }
    Node& n = live[i];
    const bool in_step = n.placed_run != 0 && n.placed_run == previous_run;
    const bool span_root = next_span < in.restored.size() && in.restored[next_span].new_start == i;
    const quon::memo_reuse::ReusedSpan* span = span_root ? &in.restored[next_span] : nullptr;
    const uint64_t end = span ? span->new_start + span->len : 0;
    const bool steps =
        span && in_step && (span->flags & memo_reuse::kTextsLaid) != 0 && end <= live.size();
    while (next_changed < changed.size() && changed[next_changed] < i)
      ++next_changed;
    const bool own_change = next_changed < changed.size() && changed[next_changed] == i;
    const bool parent_moved =
        !moved.empty() && n.parent && moved_below(store, live, moved, *n.parent);
    if (!moved.empty()) moved[i] = own_change || parent_moved;
    if (steps && n.parent && !own_change && !parent_moved && !n.text) {
      while (next_relaid < relaid.size() && relaid[next_relaid] <= i)
        ++next_relaid;
      // The root's layout and its parent's rectangle are as they were and no slot below it was
      // written: the subtree stands where it stood, and only the root learns it is in step.
      if (next_relaid == relaid.size() || relaid[next_relaid] >= end) {
        n.placed_run = store.last_run;
        store.kept_places += end - i - 1;
        store.kept_spans.push_back(i);
        i = uint32_t(end - 1);
        continue;
      }
    }
    const std::array<float, 4> was = n.placed, was_inset = n.content_inset;
    take_slot_layout(store, live, i);
    place_rect(live, i);
    if (in.measure.text) lay_out_node_text(n, in.measure, store);
    if (!steps || was != n.placed || was_inset != n.content_inset) continue;
    while (next_relaid < relaid.size() && relaid[next_relaid] <= i)
      ++next_relaid;
    if (next_relaid < relaid.size() && relaid[next_relaid] < end) continue;
    store.kept_places += end - i - 1;
    store.kept_spans.push_back(i);
    i = uint32_t(end - 1);
  }
}

void place(std::span<Node> nodes, const ComputeInputs& in, bool anchors) {
  place_rects(nodes);
  if (!anchors) return;
  place_anchored(nodes, in);
  place_rects(nodes);
}

}  // namespace

std::optional<float> anchor_limit(float size, float before, float after, float zoom) {
  const float z = std::max(zoom, 0.001f);
  const float s = z * size;
  if (s <= after || s <= before) return std::nullopt;
  return std::max(std::floor(std::max(before, after) - 0.5f), 0.0f) / z;
}

void place_rects(std::span<Node> nodes) {
  for (uint32_t i = 0; i < nodes.size(); ++i)
    place_rect(nodes, i);
}

size_t compute(LayoutStore& store, SlotId root, std::span<Node> nodes, size_t count,
               const ComputeInputs& in) {
  std::span<Node> live = nodes.first(std::min(count, nodes.size()));
  // Most tables hold no anchored and no aspect-fit node: one walk tells, and their steps,
  // each a walk of its own, are left out. A restored subtree whose slots never held such a
  // node is stepped over.
  bool anchors = false, fits = false;
  const bool step_over = store.kept_apart == 0;
  size_t next_span = 0;
  for (uint32_t i = 0; i < live.size(); ++i) {
    while (step_over && next_span < in.restored.size() && in.restored[next_span].new_start < i)
      ++next_span;
    if (step_over && next_span < in.restored.size() && in.restored[next_span].new_start == i) {
      const uint64_t end = in.restored[next_span].new_start + in.restored[next_span].len;
      i = uint32_t(std::min<uint64_t>(end, live.size()) - 1);
      continue;
    }
    const Node& n = live[i];
    if (!n.cold || !(n.cold->anchor || n.cold->fit)) continue;
    anchors |= n.cold->anchor.has_value();
    fits |= n.cold->fit.has_value();
    if (n.layout_slot < store.slots.size())
      store.heads[n.layout_slot].child_info |= RetainedSlot::kPlacedApart;
  }
  store.kept_places = store.kept_texts = 0;
  store.kept_spans.clear();
  if (!anchors && !fits) {
    const uint32_t previous_run = store.last_run;
    lay_out_slots(store, root, in.viewport, live, live.size(), in.measure);
    place_all(store, live, in, previous_run);
    return 0;
  }
  if (anchors) release_held(store, live);
  if (fits) unfit_media(store, live);
  compute_layout(store, root, in.viewport, live, live.size(), in.measure);
  if (fits && fit_media(store, live) > 0)
    compute_layout(store, root, in.viewport, live, live.size(), in.measure);
  place(live, in, anchors);
  const size_t limited = anchors ? limit_anchored(store, live, in) : 0;
  if (limited > 0) {
    compute_layout(store, root, in.viewport, live, live.size(), in.measure);
    place(live, in, anchors);
  }
  if (!in.measure.text) return limited;
  // A few records ahead: the distance covers a miss while the layouts between are looked up.
  constexpr size_t kAhead = 4;
  for (size_t i = 0; i < live.size(); ++i) {
    if (i + kAhead < live.size()) prefetch_text(live[i + kAhead]);
    lay_out_node_text(live[i], in.measure, store);
  }
  return limited;
}

}  // namespace quon::runtime::commit
