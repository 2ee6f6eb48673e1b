// Gathering the selectable text of a virtual row that is built but not mounted.
#include "quon/runtime/selection/virtual_selection.h"

#include <algorithm>

#include <fmt/format.h>

#include "quon/element/memo.h"
#include "quon/runtime/commit/flatten.h"

namespace quon::runtime::virtual_selection {

namespace {

struct Walk {
  std::string_view list_path;
  std::string_view row_key;
  uint64_t row_index = 0;
  uint64_t ordinal = 0;
  std::vector<OffscreenText>& out;
};

// Two pieces inside one flex row sit side by side: they join with a tab.
bool joins_in_a_row(const El& el) {
  if (el.style.display() != layout::engine::Display::Flex) return false;
  const layout::engine::FlexDirection d = el.style.engine_style().flex_direction;
  return d == layout::engine::FlexDirection::Row || d == layout::engine::FlexDirection::RowReverse;
}

void walk(Walk& w, const El& el, const std::string& full, const std::string& inner,
          const std::optional<std::string>& scope_above) {
  const std::optional<std::string> scope = el.selectable ? std::optional(full) : scope_above;
  const size_t before = w.out.size();
  if (scope && !el.input && el.text && !el.text->concealed) {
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
  const bool tab = joins_in_a_row(el);
  uint32_t i = 0;
  auto visit = [&](const El& child) {
    const size_t had = w.out.size();
    walk(w, child, commit::flatten::node_path(full, child.key_, i),
         commit::flatten::node_path(inner, child.key_, i), scope);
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

bool holds_row(const HeldSelection& held, std::string_view row_key) {
  return std::find(held.row_keys.begin(), held.row_keys.end(), row_key) != held.row_keys.end();
}

void collect_virtual_row_selection(const El& row, std::string_view list_path,
                                   std::string_view row_key, uint64_t row_index,
                                   const std::optional<std::string>& held_end, bool no_select,
                                   HeldSelection& held) {
  if (no_select) return;
  const std::string row_path = fmt::format("{}/{}", list_path, row_key);
  const size_t first = held.pieces.size();
  Walk w{list_path, row_key, row_index, 0, held.pieces};
  walk(w, row, row_path, "", held.scope);
  if (!held_end || held.pieces.size() == first) return;
  for (size_t k = first; k < held.pieces.size(); ++k) {
    if (held.pieces[k].full_path == *held_end) {
      held.end_piece = k;
      return;
    }
  }
  if (*held_end == row_path) held.end_piece = first;
}

}  // namespace quon::runtime::virtual_selection
