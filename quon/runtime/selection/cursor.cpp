// The pointer cursor.
#include "quon/runtime/selection/cursor.h"

#include <optional>

#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection {

namespace {

bool selectable_static(const Node& n) {
  return !n.input && n.selectable && n.text && !n.text->concealed;
}

const std::optional<cursor::Cursor>& own_cursor(const Node& n) {
  return el::handler_set::handlers_of(n.handlers).cursor;
}

// The element a press or a selection drag in progress holds the cursor to.
std::optional<uint32_t> held_element(const Core& rt) {
  const input::PointerState& p = rt.input_state.pointer;
  if (rt.selection_stage.state.dragging) {
    const ResolvedEnd anchor = resolve_anchor(rt);
    if (!anchor) return std::nullopt;
    if (anchor.kind == ResolvedEnd::Kind::Mounted) return anchor.node;
    if (const ResolvedEnd focus = resolve_focus(rt, anchor);
        focus.kind == ResolvedEnd::Kind::Mounted)
      return focus.node;
    if (const std::optional<std::string_view> scope = end_scope_path(rt, anchor))
      if (const std::optional<uint32_t> n = node_by_key_path(rt, *scope)) return n;
    return anchor.list ? node_by_key_path(rt, *anchor.list) : std::nullopt;
  }
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    if (rt.nodes[i].key_path != *p.press_key || rt.in_exiting_subtree(i)) continue;
    if (rt.nodes[i].disabled || !paint::in_modal_scope(rt, i)) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

// While hover holds its owner (content moves under a still pointer), the cursor stays with it.
std::optional<uint32_t> hover_owner(const Core& rt) {
  const input::PointerState& p = rt.input_state.pointer;
  if (p.hover_held != input::HoverDecision::Held || p.secondary_key || !p.hover_key)
    return std::nullopt;
  return input::live_node_for_input(rt, *p.hover_key);
}

}  // namespace

cursor::Cursor pointer_cursor(const Core& rt) {
  const input::PointerState& p = rt.input_state.pointer;
  const float x = p.x, y = p.y;
  if (!p.inside || x < 0 || y < 0 || x >= rt.viewport[0] || y >= rt.viewport[1])
    return cursor::Kind::Arrow;
  std::optional<uint32_t> e;
  if (p.press_key) {
    e = held_element(rt);
  } else if (const std::optional<uint32_t> owner = hover_owner(rt)) {
    e = owner;
  } else {
    const std::optional<uint32_t> top = input::topmost_hit(rt, x, y);
    e = top && selectable_static(rt.nodes[*top]) ? top : input::pointer_target_at(rt, x, y);
  }
  if (!e) return cursor::Kind::Arrow;
  const Node& n = rt.nodes[*e];
  if (!own_cursor(n) && (n.input || n.role == "textbox")) return cursor::Kind::Text;
  if (!n.input && selectable_static(n) && !rt.selection_stage.state.dragging &&
      selection::links::link_at(rt, *e, x, y))
    return cursor::Kind::Pointer;
  for (std::optional<uint32_t> at = e; at; at = rt.nodes[*at].parent)
    if (const std::optional<cursor::Cursor>& c = own_cursor(rt.nodes[*at])) return *c;
  return cursor::Kind::Arrow;
}

}  // namespace quon::runtime::selection
