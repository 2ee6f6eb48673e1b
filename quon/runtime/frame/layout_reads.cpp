// The layout-read check: whether a box a view read while it built has moved since, and the
// rectangles of the selection for views that read it whole.
#include <algorithm>
#include <cmath>

#include "quon/runtime/anchor.h"
#include "quon/runtime/commit/key_index.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/selection/rects.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime {

namespace ft = frame;

namespace frame {

namespace {

bool differ(float a, float b) {
  return std::fabs(a - b) > 0.5f;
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

}  // namespace frame

namespace {

bool read_moved(const ReadRecord& r, const std::optional<ReadBox>& seen,
                const std::optional<ReadBox>& current) {
  return r.read.moved(seen, current);
}

}  // namespace

ReadBox frame::read_layout_rect(const Core& rt, std::span<const Node> table, uint32_t index,
                                bool window) {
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

std::optional<ReadBox> frame::resolve_read_target(const Core& rt, std::span<const Node> table,
                                                  const commit::KeyIndex* index,
                                                  std::string_view key) {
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

std::vector<std::optional<ReadBox>> frame::current_read_rects(const Core& rt,
                                                              const std::vector<ReadRecord>& reads,
                                                              std::span<const Node> table,
                                                              const commit::KeyIndex* index) {
  std::vector<std::optional<ReadBox>> out;
  out.reserve(reads.size());
  for (const ReadRecord& r : reads)
    out.push_back(resolve_read_target(rt, table, index, r.key));
  return out;
}

std::vector<Box> frame::selection_rects(const Core& rt) {
  std::vector<Box> out;
  for (const selection::Range& r : selection::selection_ranges(rt))
    selection::rects::range_rects(rt, rt.nodes, r.node, r.start, r.end, out);
  return out;
}

bool frame::check_layout_reads(Core& rt, std::optional<std::vector<ReadRecord>> given,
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
    stale = seen == rt.turn_state.seen_rects.end() || read_moved(list[i], seen->second, current[i]);
  }
  if (!stale && reads_selection)
    stale = ft::boxes_moved(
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

}  // namespace quon::runtime
