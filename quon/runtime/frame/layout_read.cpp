// Layout reads: noting what views read and answering it from the snapshot, the turn's check
// of whether a box read has moved since (with the selection's rectangles for views that read
// it whole), and the delivery of laid-out rectangles to layout-read handlers.
#include "quon/runtime/frame/layout_read.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quon/element/memo.h"
#include "quon/runtime/anchor.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/key_index.h"
#include "quon/runtime/cx.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/input/layout_reports.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/reuse.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/selection/rects.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::frame {

void note_read_at(std::vector<ReadRecord>& reads, std::string_view key, LayoutRead read,
                  std::source_location location) {
  for (const ReadRecord& r : reads)
    if (r.key == key && r.read.same_form(read)) return;
  reads.push_back({std::move(read), std::string(key), location});
}

bool box_moved(const std::optional<ReadBox>& seen, const std::optional<ReadBox>& current) {
  if (seen.has_value() != current.has_value()) return true;
  if (!seen) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::fabs((*seen)[i] - (*current)[i]) > 0.5f) return true;
  return false;
}

std::optional<ReadBox> seen_rect(const SeenRects& seen, std::string_view key) {
  auto it = seen.find(std::string(key));
  if (it == seen.end()) return std::nullopt;
  return it->second;
}

bool LayoutRead::same_form(const LayoutRead& o) const {
  if (form.index() != o.form.index()) return false;
  if (const auto* b = std::get_if<Boxed>(&form)) return b->type == std::get<Boxed>(o.form).type;
  if (const auto* r = std::get_if<std::shared_ptr<const Reader>>(&form))
    return *r == std::get<std::shared_ptr<const Reader>>(o.form);
  return true;
}

bool LayoutRead::moved(const std::optional<ReadBox>& seen,
                       const std::optional<ReadBox>& current) const {
  const SameBoxes* same = nullptr;
  if (const auto* b = std::get_if<Boxed>(&form)) same = &b->same;
  if (const auto* r = std::get_if<std::shared_ptr<const Reader>>(&form); r && *r)
    same = &(*r)->same;
  if (!same || !*same) return box_moved(seen, current);
  if (seen && current) return !(*same)(*seen, *current);
  return seen.has_value() != current.has_value();
}

std::optional<std::array<float, 2>> read_rect(Cx& cx, std::string_view key,
                                              std::source_location location) {
  const std::optional<ReadBox> seen = seen_rect(cx.seen_rects, key);
  // The memoised subtree being built depends on this key's size, and only the size is read:
  // inside a memoised build the read is stale when the size changes.
  const element::memo::StaticReader size = element::memo::size_reader();
  const bool memoised = element::memo::read_layout_with(
      key, size,
      seen ? std::optional(element::memo::Rect{(*seen)[0], (*seen)[1], (*seen)[2], (*seen)[3]})
           : std::nullopt);
  LayoutRead read = LayoutRead::tolerant();
  if (memoised) {
    const element::memo::SizeComparison same =
        *static_cast<const element::memo::SizeComparison*>(size.desc);
    read = LayoutRead::boxed(
        [same](const ReadBox& a, const ReadBox& b) {
          return same(element::memo::Rect{a[0], a[1], a[2], a[3]},
                      element::memo::Rect{b[0], b[1], b[2], b[3]});
        },
        {size.id.hi, size.id.lo});
  }
  {
    ReadList::Mut reads = cx.layout_reads.borrow_mut();
    note_read_at(*reads, key, std::move(read), location);
  }
  if (!seen) return std::nullopt;
  return std::array<float, 2>{(*seen)[2], (*seen)[3]};
}

namespace {

bool differ(float a, float b) {
  return std::fabs(a - b) > 0.5f;
}

bool reads_layout(const Node& n) {
  return n.handlers && (n.handlers->on_drawn_layout_tx || n.handlers->on_layout_tx);
}

}  // namespace

bool boxes_moved(const std::vector<Box>& stored, const std::vector<Box>& fresh) {
  if (stored.size() != fresh.size()) return true;
  for (size_t i = 0; i < stored.size(); ++i) {
    const Box &a = stored[i], &b = fresh[i];
    if (differ(a.x0, b.x0) || differ(a.y0, b.y0) || differ(a.x1, b.x1) || differ(a.y1, b.y1))
      return true;
  }
  return false;
}

ReadBox read_layout_rect(const Core& rt, std::span<const Node> table, uint32_t index, bool window) {
  const Node& n = table[index];
  const auto& scrolls = rt.scroll_stage.scrolls;
  // Scroll offsets of the viewports above, up to and including the first anchored ancestor,
  // whose layout already holds its anchored place; none for an anchored node itself.
  float ox = 0, oy = 0;
  if (window && !n.anchored() && !scrolls.empty()) {
    for (std::optional<uint32_t> p = n.parent; p && *p < table.size(); p = table[*p].parent) {
      if (const auto s = scrolls.find(table[*p].id); s != scrolls.end()) {
        ox += float(s->second.offset_x);
        oy += float(s->second.offset_y);
      }
      if (table[*p].anchored()) break;
    }
  }
  // The nearest anchored node (itself included) is moved to where its target is now.
  float dx = 0, dy = 0;
  for (std::optional<uint32_t> m = index; m && *m < table.size(); m = table[*m].parent) {
    const Node& a = table[*m];
    if (!a.anchored()) continue;
    const auto* spec = anchor::spec_of(a);
    if (a.parent && spec) {
      for (uint32_t t = 0; t < *m; ++t) {
        if (!table[t].key || *table[t].key != spec->key) continue;
        const Box target =
            scroll::sticky::anchored_target(table, scrolls, t, rt.viewport[0], rt.viewport[1]);
        const std::array<float, 2> at =
            anchor::anchor_position(*spec, target, a.abs.x1 - a.abs.x0, a.abs.y1 - a.abs.y0,
                                    rt.viewport[0], rt.viewport[1]);
        dx = at[0] - a.abs.x0;
        dy = at[1] - a.abs.y0;
        break;
      }
    }
    break;
  }
  return {n.abs.x0 - ox + dx, n.abs.y0 - oy + dy, n.abs.x1 - n.abs.x0, n.abs.y1 - n.abs.y0};
}

std::optional<ReadBox> resolve_read_target(const Core& rt, std::span<const Node> table,
                                           const commit::KeyIndex* index, std::string_view key) {
  if (key == kSelectionKey) return std::nullopt;
  const bool window = key.starts_with(kWindowPrefix);
  if (window) key.remove_prefix(kWindowPrefix.size());
  const std::optional<uint32_t> at =
      index ? index->first(table, key) : commit::key_index::scan_first(table, key);
  if (at && *at < table.size()) return read_layout_rect(rt, table, *at, window);
  // A key naming links inside a text: the box around them, moved with their element.
  if (table.data() != rt.nodes.data()) return std::nullopt;
  const std::optional<scroll::Keyed> k = scroll::find_keyed(rt, std::nullopt, key);
  if (!k || k->node >= table.size()) return std::nullopt;
  const ReadBox placed = read_layout_rect(rt, table, k->node, window);
  const float mx = placed[0] - table[k->node].abs.x0, my = placed[1] - table[k->node].abs.y0;
  return ReadBox{k->rect.x0 + mx, k->rect.y0 + my, k->rect.x1 - k->rect.x0,
                 k->rect.y1 - k->rect.y0};
}

std::vector<std::optional<ReadBox>> current_read_rects(const Core& rt,
                                                       const std::vector<ReadRecord>& reads,
                                                       std::span<const Node> table,
                                                       const commit::KeyIndex* index) {
  std::vector<std::optional<ReadBox>> out;
  out.reserve(reads.size());
  for (const ReadRecord& r : reads)
    out.push_back(resolve_read_target(rt, table, index, r.key));
  return out;
}

std::vector<Box> selection_rects(const Core& rt) {
  std::vector<Box> out;
  for (const selection::Range& r : selection::selection_ranges(rt))
    selection::rects::range_rects(rt, rt.nodes, r.node, r.start, r.end, out);
  return out;
}

bool check_layout_reads(Core& rt, std::optional<std::vector<ReadRecord>> given,
                        const BuiltTree* built, bool force) {
  std::vector<ReadRecord> list =
      given ? std::move(*given) : std::exchange(frame::own(rt).layout_reads, {});
  if (list.empty()) {
    frame::own(rt).layout_reads = std::move(list);
    return false;
  }

  std::span<const Node> table = rt.nodes;
  std::optional<commit::KeyIndex> own;
  const commit::KeyIndex* index = nullptr;
  if (built) {
    table = built->nodes;
    if (list.size() > commit::KeyIndex::kBatch) {
      own = commit::KeyIndex::of(table);
      index = &*own;
    }
  } else {
    rt.key_index.prepare(table, rt.generation, list.size());
    if (rt.key_index.usable_for(table, rt.generation)) index = &rt.key_index;
  }
  const std::vector<std::optional<ReadBox>> current = current_read_rects(rt, list, table, index);

  const bool reads_selection = std::any_of(
      list.begin(), list.end(), [](const ReadRecord& r) { return r.key == kSelectionKey; });
  std::vector<Box> selection;
  if (reads_selection) {
    if (built) {
      // Ranges whose key names no built node contribute nothing.
      selection = selection::rects::keyed_range_rects(rt, built->selection, table);
    } else {
      selection = selection_rects(rt);
    }
  }

  bool stale = false;
  for (size_t i = 0; i < std::min(list.size(), current.size()) && !stale; ++i) {
    if (rt.turn_state.seen_rects.empty()) {
      stale = true;
      break;
    }
    const auto seen = rt.turn_state.seen_rects.find(list[i].key);
    stale = seen == rt.turn_state.seen_rects.end() || list[i].read.moved(seen->second, current[i]);
  }
  if (!stale && reads_selection)
    stale = boxes_moved(
        rt.turn_state.selection_boxes ? *rt.turn_state.selection_boxes : std::vector<Box>{},
        selection);

  if (stale || force) {
    if (reads_selection)
      frame::own(rt).selection_boxes = SelectionBoxes::make(std::move(selection));
    for (size_t i = 0; i < std::min(list.size(), current.size()); ++i)
      frame::own(rt).seen_rects.insert_or_assign(list[i].key, current[i]);
  }
  frame::own(rt).layout_reads = std::move(list);
  return stale;
}

bool deliver_layout_reads(Core& rt, bool quiet, bool drawn) {
  TurnState& ts = frame::own(rt);
  NodeMap<ReadBox>& kept = drawn ? ts.drawn_reported : ts.layout_reported;
  // Only commits bring handlers: a table known to hold none has nothing to deliver.
  const std::pair tables{rt.apply_state.commit_count, rt.generation};
  if (ts.no_layout_handlers == tables) {
    kept.clear();
    return false;
  }
  bool handlers = false;
  const NodeMap<ReadBox> last = std::exchange(kept, {});
  NodeMap<ReadBox> fresh;
  fresh.reserve(last.size());
  const std::array<float, 2> offset =
      drawn ? rt.host_state.screen_origin : std::array<float, 2>{0, 0};
  bool queued = false;
  // Runtimes that build every paint list look at every node, as a check.
  const std::vector<uint32_t>& listed =
      paint::kept_nodes(rt, ts.layout_handlers, reads_layout, rt.paint_state.always_build);
  for (const uint32_t i : listed) {
    const Node& n = rt.nodes[i];
    handlers = true;
    if (!(drawn ? bool(n.handlers->on_drawn_layout_tx) : bool(n.handlers->on_layout_tx))) continue;
    if (rt.in_exiting_subtree(i)) continue;
    ReadBox rect = read_layout_rect(rt, rt.nodes, i, true);
    rect[0] += offset[0];
    rect[1] += offset[1];
    if (quiet) {
      fresh[n.id] = rect;
      continue;
    }
    // Slow drift is measured against what the handler last received.
    const auto before = last.find(n.id);
    if (before != last.end() && !box_moved(before->second, rect)) {
      fresh[n.id] = before->second;
      continue;
    }
    input::queue_layout_report(rt, n.key_path, rect, drawn);
    queued = true;
    fresh[n.id] = rect;
  }
  kept = std::move(fresh);
  if (!handlers) ts.no_layout_handlers = tables;
  return queued;
}

}  // namespace quon::runtime::frame
