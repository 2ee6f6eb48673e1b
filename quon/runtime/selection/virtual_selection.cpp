// Gathering the selectable text of a virtual row that is built but not mounted, the stored
// form of an end inside a row, and clearing the selection.
#include "quon/runtime/selection/virtual_selection.h"

#include <algorithm>

#include <fmt/format.h>

#include "quon/element/memo.h"
#include "quon/runtime/commit/flatten.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/selection/selection_state.h"

namespace quon::runtime::selection::virtual_selection {

namespace {

struct Walk {
  std::string_view list_path;
  std::string_view row_key;
  uint64_t row_index = 0;
  uint64_t ordinal = 0;
  std::vector<OffscreenText>& out;
  std::vector<CopyHandler>& copies;
};

// Two pieces inside one flex row sit side by side: they join with a tab.
bool joins_in_a_row(const El& el) {
  if (el.style.display() != layout::engine::Display::Flex) return false;
  const layout::engine::FlexDirection d = el.style.engine_style().flex_direction;
  return d == layout::engine::FlexDirection::Row || d == layout::engine::FlexDirection::RowReverse;
}

// `scope` is the nearest selection scope above the element (the element's own flag makes it
// the scope of its subtree, and makes its own text selectable; a scope does not make the texts
// below it selectable).
void walk(Walk& w, const El& el, const std::string& full, const std::string& inner,
          const std::optional<std::string>& scope) {
  if (el.hidden) return;
  if (el.handlers && el.handlers->copy) w.copies.emplace_back(full, el.handlers->copy);
  const size_t before = w.out.size();
  if (el.selectable && !el.input && el.text && !el.text->concealed) {
    OffscreenText piece{.text = *el.text,
                        .list_path = std::string(w.list_path),
                        .row_key = std::string(w.row_key),
                        .path_in_row = inner,
                        .full_path = full,
                        .key = el.key_,
                        .scope_path = scope,
                        .row_index = w.row_index,
                        .ordinal = w.ordinal++};
    piece.text.apply_case();
    w.out.push_back(std::move(piece));
  }
  const std::optional<std::string> below = el.selectable ? std::optional(full) : scope;
  const bool tab = joins_in_a_row(el);
  uint32_t i = 0;
  auto visit = [&](const El& child) {
    const size_t had = w.out.size();
    walk(w, child, commit::flatten::node_path(full, child.key_, i),
         commit::flatten::node_path(inner, child.key_, i), below);
    ++i;
    if (w.out.size() > had && had > before) w.out[had].tab_before = tab;
  };
  if (el.memo_shared) {
    for (const El& child : el.memo_shared->children)
      visit(child);
  }
  for (const El& child : el.children_)
    visit(child);
}

}  // namespace

std::string VirtualEnd::full_path() const {
  if (path_in_row.empty()) return fmt::format("{}/{}", list_path, row_key);
  return fmt::format("{}/{}/{}", list_path, row_key, path_in_row);
}

void collect_virtual_row_selection(const El& row, std::string_view list_path,
                                   std::string_view row_key, uint64_t row_index,
                                   const std::optional<std::string>& list_scope, bool no_select,
                                   std::vector<OffscreenText>& pieces,
                                   std::vector<CopyHandler>& copy_handlers) {
  if (no_select) return;
  Walk w{list_path, row_key, row_index, 0, pieces, copy_handlers};
  walk(w, row, fmt::format("{}/{}", list_path, row_key), "", list_scope);
}

bool holds_row(const HeldSelection& held, std::string_view row_key) {
  return std::find(held.held_row_keys.begin(), held.held_row_keys.end(), row_key) !=
         held.held_row_keys.end();
}

bool has_row_pieces(const std::vector<OffscreenText>& pieces, std::string_view row_key) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [&](const OffscreenText& p) { return p.row_key == row_key; });
}

std::vector<const OffscreenText*> pieces_of_row(const std::vector<OffscreenText>& pieces,
                                                std::string_view row_key) {
  std::vector<const OffscreenText*> out;
  for (const OffscreenText& p : pieces)
    if (p.row_key == row_key) out.push_back(&p);
  return out;
}

std::vector<const OffscreenText*> pieces_matching_key(const std::vector<OffscreenText>& pieces,
                                                      std::string_view key) {
  std::vector<const OffscreenText*> out;
  for (const OffscreenText& p : pieces)
    if (p.full_path == key || motion::flight::selects(key, p.full_path, p.key)) out.push_back(&p);
  return out;
}

void clear_held(selection::SelectionState& s) {
  s.anchor_path.reset();
  s.focus.reset();
  s.anchor_virtual.reset();
  s.focus_virtual.reset();
  s.row_signatures.clear();
  s.dragging = false;
}

std::vector<uint32_t> ancestor_chain(std::optional<uint32_t> start, std::span<const Node> nodes) {
  std::vector<uint32_t> out;
  if (!start) return out;
  out.push_back(*start);
  while (out.back() < nodes.size() && nodes[out.back()].parent)
    out.push_back(*nodes[out.back()].parent);
  return out;
}

}  // namespace quon::runtime::selection::virtual_selection
