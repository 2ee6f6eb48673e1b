// What a primary press does to the text selection.
#include "quon/runtime/selection/press.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "quon/runtime/core.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/press_clicks.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/selection/virtual_selection.h"

namespace quon::runtime::selection {

namespace {

// Whether a new click on the text counts on from the last one: the same text within the
// interval and 4 points on each axis; at most a triple click.
uint8_t selection_clicks(const std::optional<ClickRecord>& last, std::string_view path, double now,
                         float x, float y, double interval) {
  if (!last || last->path != path || now - last->time > interval ||
      std::fabs(x - last->x) > input::kClickSlop || std::fabs(y - last->y) > input::kClickSlop)
    return 1;
  return uint8_t(std::min<int>(last->count + 1, 3));
}

}  // namespace

bool press_text(Core& rt, float x, float y, double now) {
  SelectionState& s = selection::own(rt).state;
  const std::optional<uint32_t> top = input::topmost_hit(rt, x, y);
  if (!top || !selectable_element(rt, *top) || selection::links::link_at(rt, *top, x, y)) {
    selection::virtual_selection::clear_held(s);
    sync_virtual_ends(rt);
    s.click.reset();
    return false;
  }
  const std::optional<uint64_t> offset = offset_at_point(rt, *top, x, y);
  if (!offset) return false;
  const Node& n = rt.nodes[*top];
  const uint8_t count = selection_clicks(s.click, n.key_path, now, x, y,
                                         rt.input_state.pointer.double_press_interval);
  s.click = ClickRecord{n.key_path, now, x, y, count};
  const uint8_t granularity = uint8_t(count - 1);
  const ResolvedEnd here{ResolvedEnd::Kind::Mounted, *top};
  bool extended = false;
  if (count == 1 && rt.input_state.selection_shift && s.anchor_path) {
    const ResolvedEnd anchor = resolve_anchor(rt);
    const bool same = anchor.kind == ResolvedEnd::Kind::Mounted && anchor.node == *top;
    const std::optional<std::string_view> anchor_scope =
        anchor ? end_scope_path(rt, anchor) : std::nullopt;
    if (anchor && (same || (anchor_scope && anchor_scope == end_scope_path(rt, here)))) {
      s.granularity = 0;
      s.anchor_unit = {s.anchor_offset, s.anchor_offset};
      s.focus_offset = *offset;
      if (same)
        s.focus.reset();
      else
        s.focus = std::pair{n.key_path, std::string(node_text(rt, *top))};
      s.focus_virtual.reset();
      extended = true;
    }
  }
  if (!extended) {
    const auto [a, b] = unit_at_node(rt, *top, *offset, granularity);
    s.anchor_offset = a;
    s.focus_offset = b;
    s.anchor_unit = {a, b};
    s.granularity = granularity;
    s.anchor_path = n.key_path;
    s.anchor_text = std::string(node_text(rt, *top));
    s.focus.reset();
    s.anchor_virtual.reset();
    s.focus_virtual.reset();
  }
  s.dragging = true;
  after_selection_change(rt);
  return true;
}

void end_drag(Core& rt) {
  selection::own(rt).state.dragging = false;
}

}  // namespace quon::runtime::selection
