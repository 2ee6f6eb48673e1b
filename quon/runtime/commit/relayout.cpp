// The layout-only commit: the retained table laid out again without a view build, and the
// moved-subtree runs that let apply and the memo cache follow the moved records.
#include <algorithm>

#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/compute.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/commit/moved_out.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::commit {

namespace {

bool keeps_a_copy(const Node& n) {
  return n.input || (n.text && n.text->concealed);
}

size_t subtree_size(std::span<const Node> nodes, size_t m) {
  size_t k = m + 1;
  while (k < nodes.size() && nodes[k].parent && *nodes[k].parent >= m)
    ++k;
  return k - m;
}

// Runs of moved records: a whole subtree where nothing inside stayed behind or holds a
// virtual list, else single records along the paths that lead to those.
std::vector<memo_reuse::ReusedSpan> relayout_spans(std::span<const Node> old,
                                                   std::span<const Node> fresh,
                                                   const commit::VirtualLists& lists,
                                                   const commit::PathIds& paths) {
  std::vector<uint8_t> marks(fresh.size(), 0);
  const auto mark_up = [&](std::optional<uint32_t> k) {
    for (; k && *k < marks.size() && !marks[*k]; k = fresh[*k].parent)
      marks[*k] = 1;
  };
  for (const auto& [path, list] : lists) {
    const auto id = paths.path_ids.find(path);
    if (id == paths.path_ids.end()) continue;
    for (uint32_t i = 0; i < fresh.size(); ++i) {
      if (fresh[i].id == id->second) {
        mark_up(i);
        break;
      }
    }
  }
  for (uint32_t k = 0; k < old.size(); ++k) {
    if (!old[k].moved_out) {
      mark_up(k);
      continue;
    }
    const bool has_child = k + 1 < old.size() && old[k + 1].parent == k;
    const std::optional<uint32_t> p = old[k].parent;
    const bool near_root = k == 0 || p == 0u || (p && old[*p].parent == 0u);
    if (has_child && near_root) marks[k] = 1;
  }
  std::vector<memo_reuse::ReusedSpan> out;
  for (size_t m = 0; m < old.size();) {
    if (!old[m].moved_out) {
      ++m;
      continue;
    }
    const size_t len = marks[m] ? 1 : subtree_size(old, m);
    out.push_back({m, m, len, memo_reuse::ReusedSpan::kKeepIds | commit::memo_reuse::kMovedOut});
    m += len;
  }
  return out;
}

}  // namespace

std::optional<CommitRecord> layout_pass(Core& rt, commit::Measurement m) {
  // Each list keeps the row at the top of its viewport in place.
  for (auto& [path, list] : commit::own(rt).virtual_lists) {
    float scroll = 0;
    bool pinned = false;
    const auto id = rt.path_ids.path_ids.find(list.viewport_path);
    const auto state = id == rt.path_ids.path_ids.end() ? rt.scroll_stage.scrolls.end()
                                                        : rt.scroll_stage.scrolls.find(id->second);
    if (state != rt.scroll_stage.scrolls.end()) {
      pinned = state->second.pinned;
      scroll = float(state->second.offset_y);
    } else {
      for (const Node& n : rt.nodes) {
        if (n.key_path != list.viewport_path) continue;
        pinned = (commit::NodeCold::of(n.cold).scroll_viewport & 1) != 0;
        break;
      }
    }
    if (pinned) {
      list.anchor.reset();
      continue;
    }
    const float content =
        list.pad_top + list.prefix(list.keys.size()) + list.pad_bottom - list.viewport;
    const float offset = std::min(std::max(scroll - list.list_top, 0.0f), std::max(content, 0.0f));
    list.anchor = list.row_at(offset);
  }

  commit::LayoutStore store = std::exchange(rt.layout, commit::LayoutStore::with_capacity(0));
  std::vector<Node> fresh = std::move(rt.spare_nodes);
  fresh.clear();
  fresh.reserve(rt.nodes.size());
  const size_t live = std::min(rt.commit_state.live_nodes, rt.nodes.size());
  for (size_t i = 0; i < rt.nodes.size(); ++i) {
    Node& n = rt.nodes[i];
    if (i < live && keeps_a_copy(n)) {
      n.text_layout.reset();
      Node copy = n;
      commit::drop_run_layout(copy);
      copy.quiet_enter = 0;
      fresh.push_back(std::move(copy));
      continue;
    }
    // Leaving nodes come along untouched: their slots may already serve other nodes.
    fresh.push_back(std::move(n));
    n = commit::placeholder(fresh.back());
    if (i >= live) continue;
    commit::forget_old_layout(fresh.back());
  }

  for (auto& [path, list] : commit::own(rt).virtual_lists) {
    const auto id = rt.path_ids.path_ids.find(path);
    if (id == rt.path_ids.path_ids.end()) continue;
    const auto at = rt.commit_state.id_index.find(id->second);
    if (at == rt.commit_state.id_index.end() || at->second >= live) continue;
    for (uint32_t k = at->second + 1; k < live; ++k) {
      Node& row = fresh[k];
      if (!row.parent || *row.parent < at->second) break;
      if (*row.parent != at->second) continue;
      const std::optional<uint64_t> index = row.key ? list.index_of(*row.key) : std::nullopt;
      row.quiet_enter = index && list.mounts_quietly(*index, m.generation) ? 1 : 0;
    }
  }

  std::vector<memo_reuse::ReusedSpan> reused =
      relayout_spans(rt.nodes, fresh, rt.commit_state.virtual_lists, rt.path_ids);

  // Refusing leaves the retained table exactly as it was, old rectangles included: the
  // placeholders still hold them.
  const auto give_up = [&]() -> std::optional<commit::CommitRecord> {
    struct Geometry {
      quon::motion::Rect rect;
      Box abs;
      std::array<float, 4> placed, content_inset;
      uint32_t placed_run;
    };
    std::vector<Geometry> kept(rt.nodes.size());
    for (size_t i = 0; i < rt.nodes.size(); ++i)
      kept[i] = {rt.nodes[i].rect, rt.nodes[i].abs, rt.nodes[i].placed, rt.nodes[i].content_inset,
                 rt.nodes[i].placed_run};
    commit::memo_reuse::restore_moved_nodes(rt.nodes, fresh, reused, {});
    for (size_t i = 0; i < rt.nodes.size(); ++i) {
      rt.nodes[i].rect = kept[i].rect;
      rt.nodes[i].abs = kept[i].abs;
      rt.nodes[i].placed = kept[i].placed;
      rt.nodes[i].content_inset = kept[i].content_inset;
      rt.nodes[i].placed_run = kept[i].placed_run;
    }
    fresh.clear();
    rt.spare_nodes = std::move(fresh);
    rt.layout = std::move(store);
    return std::nullopt;
  };
  if (live == 0) return give_up();

  const commit::SlotId root = fresh[0].layout_slot;
  layout::CompactStyle style = store.slots[root].style;
  style.set_width(layout::engine::Dimension::points(rt.viewport[0]));
  style.set_height(rt.commit_state.content_height
                       ? layout::engine::Dimension::auto_()
                       : layout::engine::Dimension::points(rt.viewport[1]));
  store.touch(root);
  store.slots[root].style = std::move(style);
  store.slots[root].cache.clear();
  std::span<Node> fresh_live(fresh.data(), live);
  for (uint32_t i = 0; i < live; ++i) {
    if (fresh[i].text && fresh[i].text->concealed) commit::invalidate_up(store, fresh_live, i);
  }
  commit::compute(store, root, fresh, live,
                  {{rt.viewport[0], rt.viewport[1], rt.commit_state.content_height},
                   {rt.text.get(), rt.scale},
                   &rt.scroll_stage.scrolls,
                   {}});

  if (commit::virtual_rows::reanchor(rt, commit::own(rt).virtual_lists, rt.path_ids, fresh_live,
                                     false))
    return give_up();
  for (auto& [path, list] : rt.commit_state.virtual_lists) {
    const auto id = rt.path_ids.path_ids.find(list.viewport_path);
    if (id == rt.path_ids.path_ids.end()) continue;
    const auto state = rt.scroll_stage.scrolls.find(id->second);
    if (state == rt.scroll_stage.scrolls.end()) continue;
    const bool pinned = state->second.pinned;
    const float relative = std::max(float(state->second.offset_y) - list.list_top, 0.0f);
    if (list.needs_window(pinned, relative) || list.spare(pinned, relative) > list.viewport)
      return give_up();
  }

  m.left_window.clear();
  commit::CommitRecord record =
      commit::record_of(m, std::move(store), std::move(fresh), std::move(reused));
  record.leaving = record.nodes.size() - live;
  return record;
}

}  // namespace quon::runtime::commit
