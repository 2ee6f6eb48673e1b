// The measure pass: memo expansion and the mounting of virtual rows, and the check after
// layout that the mounted rows still cover their viewports.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "quon/element/memo.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/commit/key_diagnostics.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/core.h"
#include "quon/runtime/scroll/upkeep.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::commit {

namespace measure {

namespace {

using layout::engine::LengthPercentage;

thread_local std::unordered_set<std::string> t_row_warned;

void report(Measurement& m, const key_diagnostics::Report& pairs) {
  if (pairs.empty()) return;
  if (m.key_warnings && *m.key_warnings) {
    for (const key_diagnostics::Duplicate& d : pairs)
      (*m.key_warnings)->push_back(d.message);
    return;
  }
  key_diagnostics::warn_once(pairs);
}

void report_rows(Measurement& m, const key_diagnostics::Report& pairs) {
  if (m.key_warnings && *m.key_warnings) {
    for (const key_diagnostics::Duplicate& d : pairs)
      (*m.key_warnings)->push_back(d.message);
    return;
  }
  for (const key_diagnostics::Duplicate& d : pairs) {
    if (t_row_warned.insert(d.key).second) base::log_line("quon: ", d.message);
  }
}

// Renames every later repeat of a key to "{key}#dup{n}" with the smallest n that is neither a
// row's own key nor a name made before.
key_diagnostics::Report repair_row_keys(std::vector<std::string>& keys, std::string_view list) {
  key_diagnostics::Report pairs;
  const std::unordered_set<std::string> own(keys.begin(), keys.end());
  if (own.size() == keys.size()) return pairs;
  std::unordered_set<std::string> seen, made;
  for (std::string& key : keys) {
    if (seen.insert(key).second) continue;
    pairs.push_back(key_diagnostics::duplicate_row_key(key, list));
    for (uint64_t n = 1;; ++n) {
      std::string name = fmt::format("{}#dup{}", key, n);
      if (own.contains(name) || made.contains(name)) continue;
      made.insert(name);
      seen.insert(name);
      key = std::move(name);
      break;
    }
  }
  return pairs;
}

bool points_padding(const LengthPercentage& p) {
  return p.kind == LengthPercentage::Kind::Points;
}

// The viewport's id with its scroll state.
const std::pair<const NodeId, scroll::ScrollState>* scroll_state(const Measurement& m,
                                                                 std::string_view viewport_path) {
  if (!m.paths || !m.scrolls) return nullptr;
  const auto id = m.paths->path_ids.find(viewport_path);
  if (id == m.paths->path_ids.end()) return nullptr;
  const auto it = m.scrolls->find(id->second);
  return it == m.scrolls->end() ? nullptr : &*it;
}

const selection::virtual_selection::HeldSelection* held_of(const Measurement& m,
                                                           const std::string& path) {
  const auto& held = m.core->selection_stage.held_selections;
  const auto it = held.find(path);
  return it == held.end() ? nullptr : &it->second;
}

// A row of the source as mounted rows are built: under its memo tag, keyed, keys repaired.
El build_source_row(Measurement& m, const RowSource& source, const std::string& path,
                    const std::string& key, uint64_t i) {
  El row = quon::memo::in_virtual_row(quon::memo::virtual_row_tag(path, key),
                                      [&] { return source.build(m.state, i); });
  row.key_ = key;
  report(m, key_diagnostics::repair_at(row, fmt::format("{}/{}", path, key)));
  return row;
}

// The rows of the mounted window, built from the row source or kept from the children; the
// children outside the window are parked in the list.
void mount_rows(Measurement& m, El& el, const std::string& path, VirtualList& list,
                const Visit& visit) {
  list.selection_scope = el.selectable ? std::optional<std::string>(path)
                         : visit.scope ? std::optional<std::string>(*visit.scope)
                                       : std::nullopt;
  list.inherited_input = visit.inherited;
  list.no_select = visit.hidden;
  list.parked.clear();
  const selection::virtual_selection::HeldSelection* held = held_of(m, path);
  if (held) selection::drop_held_text(*m.core, path);
  std::vector<El> rows;
  rows.reserve(list.window_end - list.window_start);
  if (list.source) {
    std::vector<bool> quiet;
    quiet.reserve(list.window_end - list.window_start);
    for (uint64_t i = list.window_start; i < list.window_end; ++i)
      quiet.push_back(list.mounts_quietly(i, m.generation));
    const RowSource& source = *list.source;
    hold_outside_rows(m, path, list);
    for (uint64_t i = list.window_start; i < list.window_end; ++i) {
      El row = build_source_row(m, source, path, list.keys[i], i);
      row.quiet_enter = quiet[i - list.window_start];
      rows.push_back(std::move(row));
    }
  } else {
    if (!m.repeat) {
      list.focus_row.reset();
      if (el.focus && el.focus->focus_rows) {
        for (const El& c : el.children_) {
          if (c.key_ && c.focus && c.focus->row_focus) {
            list.focus_row = *c.key_;
            break;
          }
        }
      }
    }
    for (uint64_t j = 0; j < el.children_.size(); ++j) {
      if (j < list.window_start || j >= list.window_end) {
        const El& row = el.children_[j];
        hold_unmounted_row(m, row, path, *row.key_, j, visit.inherited, visit.hidden,
                           held && selection::virtual_selection::holds_row(*held, *row.key_),
                           list.selection_scope);
        list.parked.insert_or_assign(j, std::move(el.children_[j]));
        continue;
      }
      El& row = el.children_[j];
      row.quiet_enter = list.mounts_quietly(j, m.generation);
      rows.push_back(std::move(row));
    }
  }
  el.children_ = std::move(rows);
}

void virtual_steps(Measurement& m, El& el, const std::string& path, const ParentViewport& parent,
                   bool last_pass, const Visit& visit, bool reset_motion) {
  if (!el.growth_)
    base::fatal(fmt::format(
        "`.virtualize(..)` at {} needs `.growth(GrowthSpec)` on the same element", path));
  if (parent.mode == 2) base::fatal("virtual stack must be the direct child of a scroll viewport");

  const auto* viewport = scroll_state(m, parent.path);
  const scroll::ScrollState* state = viewport ? &viewport->second : nullptr;
  const float offset = state ? float(state->offset_y) : 0.0f;
  const bool pinned =
      (reset_motion && (parent.mode & 1) != 0) || (state ? state->pinned : (parent.mode & 1) != 0);

  float extent;
  if (const auto at = node_index_by_path(m, parent.path))
    extent = m.nodes[*at].placed[3];
  else if (std::isfinite(parent.available))
    extent = parent.available;
  else
    extent = m.viewport[1];

  VirtualList& list = (*m.virtuals)[path];
  list.set_estimate(el.row_estimate);
  list.viewport_path = std::string(parent.path);
  list.viewport_mode = parent.mode;
  if (!m.repeat) list.viewport = extent;

  const layout::engine::Style s = el.style.engine_style();
  if (!points_padding(s.padding.top) || !points_padding(s.padding.bottom))
    base::fatal("virtual stack padding must be in points");
  list.pad_top = s.padding.top.value;
  list.pad_bottom = s.padding.bottom.value;
  const float gap = virtual_list::gap_y(el.style);
  if (gap != list.gap) {
    list.gap = gap;
    list.sums_dirty = true;
  }
  Rc<RowSource> source = std::move(el.row_source);
  if (source && !el.children_.empty())
    base::fatal(
        fmt::format("`.virtual_rows(..)` at {} builds its own rows; it takes no children", path));
  list.from_source = bool(source);
  list.source = std::move(source);
  const RowSource* rows = list.source.get();

  float relative = std::max(offset - list.list_top, 0.0f);
  bool unchanged;
  std::vector<std::string> keys;
  if (rows) {
    const uint64_t n = rows->count(m.state);
    unchanged = n == list.keys.size() &&
                (m.rows_settled || (el.row_set && el.row_set == list.row_set) || n == 0);
    if (n == list.keys.size() && !unchanged) {
      unchanged = true;
      for (uint64_t i = 0; i < n && unchanged; ++i)
        unchanged = rows->key(m.state, i) == list.keys[i];
    }
    if (!unchanged) {
      keys.reserve(n);
      for (uint64_t i = 0; i < n; ++i)
        keys.push_back(rows->key(m.state, i));
    }
  } else {
    for (const El& c : el.children_) {
      if (!c.key_) base::fatal("virtual rows require stable keys");
    }
    unchanged = el.children_.size() == list.keys.size();
    for (size_t i = 0; i < el.children_.size() && unchanged; ++i)
      unchanged = *el.children_[i].key_ == list.keys[i];
    if (!unchanged) {
      for (const El& c : el.children_)
        keys.push_back(*c.key_);
    }
  }

  std::optional<VirtualList::Anchor> anchor;
  if (unchanged) {
    if (!pinned) anchor = list.row_at(relative);
  } else {
    const key_diagnostics::Report pairs = repair_row_keys(keys, path);
    if (!rows) {
      for (size_t i = 0; i < keys.size(); ++i)
        el.children_[i].key_ = keys[i];
    }
    if (!pairs.empty()) report_rows(m, pairs);
    anchor = list.set_keys(std::move(keys), m.generation, !pinned, relative);
  }
  list.row_set = el.row_set;

  list.anchor = pinned ? std::nullopt : anchor;
  const float delta = list.anchor_delta();
  relative += delta;
  if (!pinned && state)
    scroll::follow_anchor(*m.core, viewport->first, std::max(double(offset) + delta, 0.0));
  relative = std::max(relative, 0.0f);

  const bool cheap = rows && !m.repeat && !pinned;
  list.select(pinned, cheap ? &list.mounted : nullptr, relative);
  if (last_pass) {
    list.window_start = 0;
    list.window_end = list.keys.size();
    list.window_top = 0;
    list.below = 0;
  }
  for (const std::string& key : list.mounted) {
    const std::optional<uint64_t> i = list.index_of(key);
    if (!i || *i < list.window_start || *i >= list.window_end)
      m.left_window.insert(fmt::format("{}/{}", path, key));
  }
  el.style.set_pad_top(list.window_top + list.pad_top);
  el.style.set_pad_bottom(list.below + list.pad_bottom);
  mount_rows(m, el, path, list, visit);
}

}  // namespace

void hold_outside_rows(Measurement& m, const std::string& path, VirtualList& list) {
  const selection::virtual_selection::HeldSelection* held = held_of(m, path);
  if (!held) return;
  for (const std::string& key : held->held_row_keys) {
    const std::optional<uint64_t> i = list.index_of(key);
    if (!i || (*i >= list.window_start && *i < list.window_end)) continue;
    const El row = build_source_row(m, *list.source, path, key, *i);
    hold_unmounted_row(m, row, path, key, *i, list.inherited_input, list.no_select, true,
                       list.selection_scope);
  }
}

void collect_virtual_inputs(const El& el, std::string_view parent_path, uint32_t index,
                            bool inherited, HeldInputs& inputs) {
  // A memoised part is entered only when it says it holds an input.
  const bool memo_input = el.memo_shared && el.memo_shared->has_input;
  const std::string path = el.key_ ? fmt::format("{}/{}", parent_path, *el.key_)
                                   : fmt::format("{}/#{}", parent_path, index);
  const bool below = inherited || el.disabled;
  if (el.input) inputs.insert_or_assign(path, HeldInput{*el.input, !below});
  uint32_t i = 0;
  if (memo_input) {
    for (const El& c : el.memo_shared->children)
      collect_virtual_inputs(c, path, i++, below, inputs);
  }
  for (const El& c : el.children_)
    collect_virtual_inputs(c, path, i++, below, inputs);
}

void hold_unmounted_row(Measurement& m, const El& row, std::string_view list_path,
                        std::string_view row_key, uint64_t row_index, bool inherited,
                        bool no_select, bool collect_text,
                        const std::optional<std::string>& scope) {
  collect_virtual_inputs(row, list_path, uint32_t(row_index), inherited, m.inputs);
  if (collect_text)
    selection::hold_row_text(*m.core, row, list_path, row_key, row_index, scope, no_select);
}

std::optional<uint32_t> node_index_by_path(const Measurement& m, std::string_view path) {
  if (m.paths && m.ids) {
    const auto id = m.paths->path_ids.find(path);
    if (id != m.paths->path_ids.end()) {
      const auto at = m.ids->find(id->second);
      if (at != m.ids->end() && at->second < m.nodes.size() && m.nodes[at->second].id == id->second)
        return at->second;
    }
  }
  for (uint32_t i = 0; i < m.nodes.size(); ++i) {
    if (m.nodes[i].key_path == path) return i;
  }
  return std::nullopt;
}

void measure_tree(Measurement& m, El& el, std::string_view parent_path, uint32_t index,
                  const ParentViewport& parent, bool last_pass, float available,
                  const Visit& visit) {
  if (!(el.subtree_flags & 1) && !el.memo_shared) return;
  if (el.memo_shared) el.expand_memo();

  const Visit below{visit.inherited || el.disabled, visit.scope, visit.reset_motion,
                    visit.hidden || el.hidden};
  const float bound = virtual_list::height_bound(el.style, available);
  const std::string path = flatten::node_path(parent_path, el.key_, index);
  if (el.virtual_stack) virtual_steps(m, el, path, parent, last_pass, below, visit.reset_motion);

  const uint8_t mode = el.scroll_viewport;
  const virtual_list::ChildBounds bounds =
      virtual_list::child_bounds(el.style, mode != 2, el.children_, bound);
  const ParentViewport here{path, mode, available};
  const Visit next{below.inherited,
                   el.selectable ? std::optional<std::string_view>(path) : visit.scope,
                   visit.reset_motion, below.hidden};
  for (uint32_t i = 0; i < el.children_.size(); ++i) {
    El& child = el.children_[i];
    if (!(child.subtree_flags & 1) && !child.memo_shared) continue;
    measure_tree(m, child, path, i, here, last_pass, virtual_list::ChildBounds::of(bounds, child),
                 next);
  }
}

}  // namespace measure

namespace virtual_rows {

bool reanchor(Core& rt, VirtualLists& lists, const PathIds& paths, std::span<const Node> nodes,
              bool reset_motion) {
  if (lists.empty()) return false;
  std::unordered_map<std::string_view, uint32_t> at;
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    if (lists.contains(nodes[i].key_path)) at.emplace(nodes[i].key_path, i);
  }
  std::unordered_map<std::string_view, uint32_t> viewports;
  for (const auto& [path, list] : lists)
    viewports.emplace(list.viewport_path, 0);
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    const auto v = viewports.find(nodes[i].key_path);
    if (v != viewports.end()) v->second = i + 1;
  }

  bool again = false;
  for (auto& [path, list] : lists) {
    const auto found = at.find(path);
    if (found == at.end()) continue;
    const uint32_t stack = found->second;
    const size_t prefix = path.size() + 1;
    for (uint32_t i = stack + 1; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (!n.parent || *n.parent < stack) break;
      if (*n.parent != stack) continue;
      if (n.key_path.size() > prefix) list.set_height(n.key_path.substr(prefix), n.placed[3]);
    }
    if (const auto v = viewports.find(list.viewport_path); v != viewports.end() && v->second)
      list.viewport = nodes[v->second - 1].placed[3];

    const NodeMap<scroll::ScrollState>& scrolls = rt.scroll_stage.scrolls;
    const scroll::ScrollState* state = nullptr;
    NodeId viewport = 0;
    if (const auto id = paths.path_ids.find(list.viewport_path); id != paths.path_ids.end()) {
      const auto s = scrolls.find(id->second);
      if (s != scrolls.end()) {
        state = &s->second;
        viewport = s->first;
      }
    }
    const bool declared = (list.viewport_mode & 1) != 0;
    const bool pinned = state ? state->pinned || (reset_motion && declared) : declared;
    double offset = state ? state->offset_y : 0.0;
    if (!pinned && list.anchor) {
      const float delta = list.anchor_delta();
      offset = std::max(offset + delta, 0.0);
      if (state) scroll::follow_anchor(rt, viewport, offset);
      list.anchor = list.row_at(std::max(float(offset) - list.list_top, 0.0f));
    }

    const uint64_t n = list.keys.size();
    if (list.window_start == 0 && list.window_end >= n) continue;
    const float top = list.pad_top + list.prefix(list.window_start);
    const float bottom = list.pad_top + list.row_end(list.window_end);
    const float y =
        pinned ? list.max_offset()
               : std::min(std::max(float(offset) - list.list_top, 0.0f), list.max_offset());
    const bool covers_top = list.window_start == 0 || top <= y;
    const bool covers_bottom = list.window_end >= n || bottom >= y + list.viewport;
    if (!covers_top || !covers_bottom) again = true;
  }
  return again;
}

void note_mounted(VirtualLists& lists) {
  for (auto& [path, list] : lists) {
    list.previous = std::move(list.mounted);
    list.mounted.clear();
    for (uint64_t i = list.window_start; i < list.window_end && i < list.keys.size(); ++i)
      list.mounted.insert(list.keys[i]);
  }
}

}  // namespace virtual_rows

}  // namespace quon::runtime::commit
