// Where a secondary click goes, and the selection menu it opens on selectable text.
#include "quon/runtime/selection/secondary.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quon/clipboard/content.h"
#include "quon/edit/text_edit.h"
#include "quon/element/handlers.h"
#include "quon/element/shortcut.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/keyboard.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection {

namespace {

bool selectable_static(const Node& n) {
  return !n.input && n.selectable && n.text && !n.text->concealed;
}

bool has_links(const Node& n) {
  return n.text && !n.text->links.empty();
}

// The runtime's own menu on selectable text: the word under the point is selected first when
// the click falls outside the selection, then one "Copy" item copies the selected text.
void selection_menu(Core& rt, uint32_t node, float x, float y) {
  SelectionState& s = selection::own(rt).state;
  if (const std::optional<uint64_t> o = offset_at_point(rt, node, x, y)) {
    const std::optional<std::pair<uint64_t, uint64_t>> in = range_in(selection_ranges(rt), node);
    if (!in || *o < in->first || *o >= in->second) {
      const auto [a, b] = unit_at_node(rt, node, *o, 1);
      SelectionState fresh;
      fresh.anchor_path = rt.nodes[node].key_path;
      fresh.anchor_text = std::string(node_text(rt, node));
      fresh.anchor_offset = a;
      fresh.focus_offset = b;
      fresh.anchor_unit = {a, b};
      fresh.granularity = 1;
      fresh.shift = s.shift;
      fresh.remembered_scope = std::move(s.remembered_scope);
      s = std::move(fresh);
      after_selection_change(rt);
    }
  }
  std::optional<std::string> text = selected_text(rt);
  menus::Item copy{.id = "copy", .title = "Copy", .enabled = text.has_value()};
  if (std::expected<element::Shortcut, element::ShortcutError> k =
          element::Shortcut::from_str("cmd+c"))
    copy.shortcut = *k;
  host::log_interaction(rt, "selection menu " + rt.nodes[node].key_path);
  auto request = Rc<menus::Request>::make();
  request->menu.item(std::move(copy));
  request->anchor = menus::PopupAnchor::point(x, y);
  auto payload = std::make_shared<std::optional<clipboard::ZeroingText>>();
  if (text) {
    payload->emplace(clipboard::zeroing(*text));
    edit::zero_string(*text);
  }
  request->callback =
      menus::Request::Callback([payload](States, std::optional<std::string> item, Tx& fx) {
        if (item == "copy" && *payload)
          fx.copy_rich(element::ClipboardContent::from(std::move(**payload)));
        payload->reset();
      });
  frame::queue_popup(rt, std::move(request));
}

}  // namespace

std::optional<std::string_view> secondary_target(const Core& rt, float x, float y) {
  const auto& hits = rt.paint_state.hits;
  std::optional<uint32_t> top;
  for (size_t i = hits.size(); i-- > 0 && !top;)
    if (input::entry_holds(rt, hits[i], x, y)) {
      top = input::hit_node(rt, hits[i]);
      if (!top) return std::nullopt;
    }
  std::optional<std::string_view> remembered;
  for (std::optional<uint32_t> at = top; at; at = rt.nodes[*at].parent) {
    const Node& n = rt.nodes[*at];
    if (rt.in_exiting_subtree(*at) || n.disabled || !paint::in_modal_scope(rt, *at))
      return remembered;
    if (el::handler_set::handlers_of(n.handlers).on_secondary_press) return n.key_path;
    if (has_links(n) && selection::links::link_at(rt, *at, x, y)) return n.key_path;
    if (!remembered && selectable_static(n)) remembered = n.key_path;
  }
  return remembered;
}

bool open_menu(Core& rt, std::string_view key, float x, float y) {
  const std::optional<uint32_t> at = node_by_key_path(rt, key);
  if (!at || !selectable_static(rt.nodes[*at]) ||
      el::handler_set::handlers_of(rt.nodes[*at].handlers).on_secondary_press)
    return false;
  selection_menu(rt, *at, x, y);
  return true;
}

}  // namespace quon::runtime::selection
