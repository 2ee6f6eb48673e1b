// The remount fast path: a scroll that only changes which virtual rows are mounted moves the
// retained nodes that stay into the new list as slices, builds the entering rows alone and
// lays out again, without calling the view.
#include <algorithm>
#include <ranges>
#include <source_location>
#include <unordered_set>

#include <fmt/format.h>

#include "quon/element/color.h"
#include "quon/element/memo.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/compute.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/key_diagnostics.h"
#include "quon/runtime/commit/key_path.h"
#include "quon/runtime/commit/layout_pass.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/commit/moved_out.h"
#include "quon/runtime/commit/node_checks.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/core.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/upkeep.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::commit {

namespace {

constexpr uint32_t kNotMoved = 0xFFFFFFFF;

struct Plan {
  std::string path;
  uint32_t stack = 0, end = 0;  // retained indices: the stack and just past its subtree
  std::unordered_map<std::string, std::pair<uint32_t, uint32_t>> mounted;  // key -> range
  std::vector<std::pair<uint64_t, El>> built;                              // entering rows
  std::vector<bool> quiet;  // per window row, from the window's first
  float pad_top = 0, pad_bottom = 0;
  VirtualList* list = nullptr;
};

// The first node after `at`'s subtree: the first whose parent lies before `at`.
uint32_t subtree_end(std::span<const Node> nodes, uint32_t at, uint32_t limit) {
  uint32_t k = at + 1;
  while (k < limit && nodes[k].parent && *nodes[k].parent >= at)
    ++k;
  return k;
}

// Moves retained [first, end) to the end of `fresh`, claiming each record's layout slot.
void move_slice(std::span<Node> retained, uint32_t first, uint32_t end, std::vector<Node>& fresh,
                std::vector<uint32_t>& map, commit::LayoutStore& store,
                std::vector<memo_reuse::ReusedSpan>& reused, bool quiet) {
  const auto new_start = uint32_t(fresh.size());
  for (uint32_t k = first; k < end; ++k) {
    map[k] = uint32_t(fresh.size());
    store.keep_slot(retained[k].layout_slot, uint32_t(fresh.size()));
    Node rec = std::move(retained[k]);
    retained[k] = commit::placeholder(rec);
    if (rec.parent)
      rec.parent = map[*rec.parent] == kNotMoved ? std::nullopt : std::optional(map[*rec.parent]);
    commit::forget_old_layout(rec);
    rec.rect = {};
    rec.placed = {};
    rec.content_inset = {};
    rec.scale_active = 0;
    rec.group_rest_running = 0;
    rec.quiet_enter = k == first && quiet ? 1 : 0;
    fresh.push_back(std::move(rec));
  }
  reused.push_back({first, new_start, end - first,
                    memo_reuse::ReusedSpan::kKeepIds | commit::memo_reuse::kMovedOut});
}

// A row holding a memoised part or a virtual stack needs the measure pass itself.
bool needs_measure(const El& row) {
  return (row.subtree_flags & 1) != 0 || row.memo_shared;
}

// The pin a viewport starts with, as its node declares it.
bool declared_pin(const Node& viewport) {
  return (commit::NodeCold::of(viewport.cold).scroll_viewport & 1) != 0;
}

}  // namespace

bool remount_allowed(const Core& rt) {
  if (rt.commit_state.virtual_lists.empty() || rt.nodes.empty() ||
      rt.commit_state.live_nodes != rt.nodes.size())
    return false;
  if (rt.layout.index.size() != rt.nodes.size()) return false;
  for (const Node& n : rt.nodes)
    if (n.moved_out) return false;
  std::span<const Node> scan(rt.nodes);
  if (!commit::nodes::any_interactive(scan)) return false;
  for (const auto& [path, list] : rt.commit_state.virtual_lists) {
    if (!list.source || list.source->count(rt.commit_state.row_states) != list.keys.size())
      return false;
    if (!commit::index_by_key(rt, path) || !commit::index_by_key(rt, list.viewport_path))
      return false;
    if (commit::key_paths::any_below(std::views::keys(rt.commit_state.virtual_lists), path))
      return false;
  }
  return true;
}

std::variant<CommitRecord, Refusal> remount_virtuals(Core& rt, Measurement m) {
  m.left_window.clear();
  m.inputs.clear();

  std::vector<Plan> plans;
  for (auto& [path, list] : commit::own(rt).virtual_lists) {
    Plan plan;
    plan.path = path;
    plan.list = &list;
    plan.stack = *commit::index_by_key(rt, path);
    plan.end = subtree_end(rt.nodes, plan.stack, uint32_t(rt.nodes.size()));
    for (uint32_t c = plan.stack + 1; c < plan.end;) {
      const uint32_t e = subtree_end(rt.nodes, c, plan.end);
      if (rt.nodes[c].key) plan.mounted.emplace(*rt.nodes[c].key, std::pair{c, e});
      c = e;
    }
    const uint32_t viewport_at = *commit::index_by_key(rt, list.viewport_path);
    list.viewport = rt.nodes[viewport_at].placed[3];
    const NodeId viewport = rt.nodes[viewport_at].id;
    const scroll::ScrollState* state = nullptr;
    if (const auto s = rt.scroll_stage.scrolls.find(viewport); s != rt.scroll_stage.scrolls.end())
      state = &s->second;
    const double offset = state ? state->offset_y : 0.0;
    const bool pinned = state ? state->pinned : declared_pin(rt.nodes[viewport_at]);

    float relative = std::max(float(offset) - list.list_top, 0.0f);
    list.anchor = pinned ? std::nullopt : list.row_at(relative);
    const float delta = list.anchor_delta();
    if (!pinned && state) scroll::follow_anchor(rt, viewport, std::max(offset + delta, 0.0));
    relative = std::max(relative + delta, 0.0f);
    list.select(pinned, &list.mounted, relative);
    for (const std::string& key : list.mounted) {
      const std::optional<uint64_t> i = list.index_of(key);
      if (!i || *i < list.window_start || *i >= list.window_end)
        m.left_window.insert(fmt::format("{}/{}", path, key));
    }
    plan.pad_top = list.window_top + list.pad_top;
    plan.pad_bottom = list.below + list.pad_bottom;
    plans.push_back(std::move(plan));
  }
  std::sort(plans.begin(), plans.end(),
            [](const Plan& a, const Plan& b) { return a.stack < b.stack; });

  std::unordered_set<uint64_t> keep;
  for (const Plan& plan : plans) {
    for (uint64_t i = plan.list->window_start; i < plan.list->window_end; ++i) {
      if (plan.mounted.contains(plan.list->keys[i]))
        keep.insert(quon::memo::virtual_row_tag(plan.path, plan.list->keys[i]));
    }
  }
  quon::memo::Guard guard =
      quon::memo::enter_partial(std::move(rt.memo), keep, rt.dark ? 1 : 0, {}, 0,
                                theme::blends_srgb() ? 1 : 0, {}, {}, rt.scale);
  bool give_up = false;
  for (Plan& plan : plans) {
    const RowSource& source = *plan.list->source;
    plan.list->parked.clear();
    selection::drop_held_text(rt, plan.path);
    commit::measure::hold_outside_rows(m, plan.path, *plan.list);
    for (uint64_t i = plan.list->window_start; i < plan.list->window_end && !give_up; ++i) {
      const std::string& key = plan.list->keys[i];
      if (plan.mounted.contains(key)) continue;
      El row = quon::memo::in_virtual_row(quon::memo::virtual_row_tag(plan.path, key),
                                          [&] { return source.build(m.state, i); });
      row.key_ = key;
      const std::string row_path = fmt::format("{}/{}", plan.path, key);
      commit::key_diagnostics::Report pairs = commit::key_diagnostics::repair_at(row, row_path);
      if (rt.commit_state.key_warnings) {
        for (const auto& d : pairs)
          commit::own(rt).key_warnings->push_back(d.message);
      } else {
        commit::key_diagnostics::warn_once(pairs);
      }
      if (needs_measure(row)) give_up = true;
      plan.built.emplace_back(i, std::move(row));
    }
  }
  quon::memo::Finished finished = guard.finish();
  rt.memo = std::move(finished.cache);
  if (give_up) return commit::Refusal::GiveUp;
  m.reported.flag |= finished.read_layout;
  // Rows kept from the memo cache still depend on the layout reads they made when built.
  for (const quon::memo::ReadNote& r : finished.noted_reads)
    frame::note_read_at(m.reads, r.key_path, frame::LayoutRead::tolerant(),
                        std::source_location::current());

  for (Plan& plan : plans) {
    for (uint64_t i = plan.list->window_start; i < plan.list->window_end; ++i)
      plan.quiet.push_back(plan.list->mounts_quietly(i, m.generation));
  }
  std::vector<bool> marked(rt.nodes.size(), false);
  for (const Plan& plan : plans) {
    for (std::optional<uint32_t> k = plan.stack; k && !marked[*k]; k = rt.nodes[*k].parent)
      marked[*k] = true;
  }

  commit::LayoutStore store = std::exchange(rt.layout, commit::LayoutStore::with_capacity(0));
  store.reset();
  std::vector<Node> fresh = std::move(rt.spare_nodes);
  fresh.clear();
  fresh.reserve(std::max<size_t>(rt.nodes.size(), 32));
  std::vector<uint32_t> map(rt.nodes.size(), kNotMoved);
  std::vector<memo_reuse::ReusedSpan> reused;

  commit::flatten::State& fs = commit::own(rt).flatten_state;
  fs.old = rt.nodes;
  fs.cursor = 0;
  fs.take_over = false;
  fs.matches.clear();
  fs.memo_entries.clear();
  fs.reused.clear();
  fs.stayed = 0;
  fs.flat_spans = nullptr;
  fs.ids = &rt.path_ids;
  fs.id_index = &rt.commit_state.id_index;
  fs.store = &store;

  size_t next_plan = 0;
  for (uint32_t k = 0; k < rt.nodes.size();) {
    if (next_plan < plans.size() && plans[next_plan].stack == k) {
      Plan& plan = plans[next_plan++];
      move_slice(rt.nodes, k, k + 1, fresh, map, store, reused, false);
      const uint32_t stack_at = uint32_t(fresh.size() - 1);
      const size_t mark = store.pending.size();
      auto built = plan.built.begin();
      for (uint64_t i = plan.list->window_start; i < plan.list->window_end; ++i) {
        const std::string& key = plan.list->keys[i];
        const bool quiet = plan.quiet[i - plan.list->window_start];
        if (built != plan.built.end() && built->first == i) {
          const Node& stack = fresh[stack_at];
          commit::flatten::Down down;
          down.parent = stack_at;
          down.sibling = uint32_t(i);
          down.layout_kind = stack.layout_kind;
          const auto dir = store.slots[stack.layout_slot].style.engine_style().flex_direction;
          down.row_parent = dir == layout::engine::FlexDirection::Row ||
                            dir == layout::engine::FlexDirection::RowReverse;
          down.spring = stack.spring;
          down.scale = rt.scale;
          fs.path = stack.key_path;
          const size_t row_at = fresh.size();
          // The row's tree is dropped here once walked, as the plan is not.
          El row = std::move(built->second);
          const commit::flatten::Result r =
              commit::flatten::flatten_with_buf(std::move(row), down, fresh, fs);
          fresh[row_at].quiet_enter = quiet ? 1 : 0;
          store.pending.push_back(r.slot);
          ++built;
        } else {
          const auto [first, end] = plan.mounted.at(key);
          move_slice(rt.nodes, first, end, fresh, map, store, reused, quiet);
          store.pending.push_back(fresh[map[first]].layout_slot);
        }
      }
      Node& stack = fresh[stack_at];
      layout::CompactStyle style = store.slots[stack.layout_slot].style;
      style.set_pad_top(plan.pad_top);
      style.set_pad_bottom(plan.pad_bottom);
      stack.layout_slot =
          store.set_style(stack.id, stack_at, std::move(style), false, 0, true, mark, true).first;
      for (std::optional<uint32_t> a = stack_at; a; a = fresh[*a].parent)
        store.slots[fresh[*a].layout_slot].cache.clear();
      k = plan.end;
    } else if (!marked[k]) {
      const uint32_t end = subtree_end(rt.nodes, k, uint32_t(rt.nodes.size()));
      move_slice(rt.nodes, k, end, fresh, map, store, reused, false);
      k = end;
    } else {
      move_slice(rt.nodes, k, k + 1, fresh, map, store, reused, false);
      ++k;
    }
  }
  fs.path.clear();
  fs.take_over = true;
  fs.store = nullptr;

  if (store.claimed_count != store.live_count) store.release_orphans(rt.nodes);
  commit::compute(store, fresh[0].layout_slot, fresh, fresh.size(),
                  {{rt.viewport[0], rt.viewport[1], rt.commit_state.content_height},
                   {rt.text.get(), rt.scale},
                   &rt.scroll_stage.scrolls,
                   {}});

  if (commit::virtual_rows::reanchor(rt, commit::own(rt).virtual_lists, rt.path_ids, fresh,
                                     false)) {
    commit::memo_reuse::restore_moved_nodes(rt.nodes, fresh, reused, {});
    fresh.clear();
    rt.spare_nodes = std::move(fresh);
    rt.layout = std::move(store);
    return commit::Refusal::Retry;
  }
  commit::own(rt).unmounted_rows = std::move(m.left_window);
  commit::own(rt).unmounted_inputs = std::move(m.inputs);
  commit::CommitRecord record =
      commit::record_of(m, std::move(store), std::move(fresh), std::move(reused));
  return record;
}

}  // namespace quon::runtime::commit
