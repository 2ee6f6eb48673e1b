// The key commands key routing hands on to: stepper keys, arrow-key moves among the members of
// a focus group, and the built-in commands (copy, select all, the context-menu key, paging).
#include "quon/runtime/input/key_commands.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quon/clipboard/content.h"
#include "quon/edit/text_edit.h"
#include "quon/element/events.h"
#include "quon/element/focus.h"
#include "quon/element/handlers.h"
#include "quon/element/text_spec.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_input.h"
#include "quon/runtime/input/keys.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/playground/hooks.h"
#include "quon/runtime/playground/slot.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/selection/keyboard.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/local_point.h"
#include "quon/runtime/selection/selection_state.h"
#include "quon/runtime/selection/virtual_selection.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::input {

namespace key_commands {

using K = element::Key::Kind;
using element::KeyEvent;

bool one_of(std::string_view role, std::initializer_list<std::string_view> roles) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

bool vertical_role(std::string_view r) {
  return one_of(r, {"menu", "listbox", "list", "tree"});
}
bool clamping_role(std::string_view r) {
  return one_of(r, {"list", "tree", "grid"});
}
bool paging_role(std::string_view r) {
  return one_of(r, {"menu", "listbox"});
}
bool type_ahead_role(std::string_view r) {
  return one_of(r, {"menu", "listbox", "list", "tree", "tablist"});
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

enum class Direction : uint8_t { None, Backward, Forward };

Direction direction(K k, bool vertical) {
  if (k == K::Up) return Direction::Backward;
  if (vertical) return k == K::Down ? Direction::Forward : Direction::None;
  if (k == K::Left) return Direction::Backward;
  if (k == K::Right || k == K::Down) return Direction::Forward;
  return Direction::None;
}

// Focus goes to the member, with its ring, revealed; a tab, a radio or any member of a group
// that follows focus is pressed as well.
void move_to_member(Core& rt, uint32_t group, uint32_t member, Tx& fx) {
  const Node& m = rt.nodes[member];
  const bool follows = rt.nodes[group].focus_spec && rt.nodes[group].focus_spec->follows_focus;
  const el::handler_set::Action press =
      (m.role == "tab" || m.role == "radio" || follows) && m.handlers ? m.handlers->on_press
                                                                      : el::handler_set::Action{};
  const std::string key = m.key_path;
  input::focus::set_focus(rt, key, true);
  fx.reveals.push_back({key, std::nullopt, false, false});
  if (press) press(rt.handler_states(), fx);
}

// Where the last paint placed the node, or its layout rectangle when that has no area or the
// node was not painted.
Box painted_or_layout(const Core& rt, uint32_t node) {
  const auto& rects = rt.paint_state.presented_rects;
  if (node < rects.size()) {
    const std::array<float, 4>& r = rects[node];
    if (r[2] > 0 && r[3] > 0) return {r[0], r[1], r[0] + r[2], r[1] + r[3]};
  }
  return rt.nodes[node].abs;
}

bool has_painted_rect(const Core& rt, uint32_t node) {
  const auto& rects = rt.paint_state.presented_rects;
  return node < rects.size() && rects[node][2] > 0 && rects[node][3] > 0;
}

bool plain_command(const element::Modifiers& m) {
  return m.cmd && !m.shift && !m.alt && !(m.ctrl && m.logo);
}

// Cmd+C and Cmd+A; none when the command does not apply to the key.
std::optional<bool> copy_or_select_all(Core& rt, const KeyEvent& key, Tx& fx) {
  if (!key.is(K::Command) || !plain_command(key.modifiers) || focused_input(rt))
    return std::nullopt;
  const char32_t c = key.key.character;
  if (c != U'c' && c != U'a') return std::nullopt;
  const selection::SelectionState& s = rt.selection_stage.state;
  if (c == U'c' && !s.anchor_path) return std::nullopt;
  if (selection::drop_unresolved(rt)) {
    if (c == U'c') return false;
  } else if (c == U'c') {
    const std::string path = *s.anchor_path;
    std::optional<std::string> text = selection::selected_text(rt);
    if (!text) return false;
    host::log_interaction(rt, "copy " + path);
    record_key_edit(fx, clipboard::zeroing(*text));
    edit::zero_string(*text);
    return true;
  }
  return selection::select_all(rt);
}

// The context-menu key and Shift+F10 on the focused element or its focused link.
std::optional<bool> context_menu(Core& rt, const KeyEvent& key, std::optional<uint32_t> node,
                                 Tx& fx) {
  const element::Modifiers& m = key.modifiers;
  const bool menu_key =
      key.is(K::ContextMenu) || (key.is(K::Function) && key.key.number == 10 && m.shift);
  if (!menu_key || m.logo || m.cmd || m.alt || m.ctrl || !node) return std::nullopt;
  const Node& n = rt.nodes[*node];
  const bool bound = input::focus::editable(n);
  if (!((n.focus_spec && n.focus_spec->focusable) || bound) ||
      !input::focus::is_focusable(rt, *node))
    return std::nullopt;

  if (const std::optional<size_t> link = rt.input_state.focused_link;
      link && n.text && n.text->links.size() > *link) {
    const std::vector<selection::links::LinkBox> boxes =
        selection::links::link_boxes(rt, *node, painted_or_layout(rt, *node));
    const auto box =
        std::find_if(boxes.begin(), boxes.end(),
                     [&](const selection::links::LinkBox& b) { return b.link == *link; });
    if (box != boxes.end()) {
      const std::string path = n.key_path;
      if (link_secondary_press(rt, path, *link, fx, box->rect.x0, box->rect.y1)) return true;
    }
  }

  const Box at = painted_or_layout(rt, *node);
  const float wx = at.x0, wy = at.y1;
  std::optional<uint32_t> holder;
  for (std::optional<uint32_t> i = node; i; i = rt.nodes[*i].parent) {
    const Node& h = rt.nodes[*i];
    if (h.disabled || !paint::in_modal_scope(rt, *i)) return false;
    if (h.handlers && h.handlers->on_secondary_press) {
      holder = i;
      break;
    }
  }
  if (!holder) return false;
  float lx = 0, ly = 0;
  if (has_painted_rect(rt, *holder)) {
    const selection::LocalPoint local = selection::node_local_point(rt, *holder, wx, wy);
    const auto& scales = rt.paint_state.presented_scales;
    const float scale = *holder < scales.size() && scales[*holder] > 0 ? scales[*holder] : 1.0f;
    lx = (local.point[0] - local.rect.x0) / scale;
    ly = (local.point[1] - local.rect.y0) / scale;
  } else {
    lx = wx - rt.nodes[*holder].abs.x0;
    ly = wy - rt.nodes[*holder].abs.y0;
  }
  host::log_interaction(rt, "secondary press " + rt.nodes[*holder].key_path);
  const el::handler_set::PointerAction handler = rt.nodes[*holder].handlers->on_secondary_press;
  handler(rt.handler_states(), element::PointerEvent{lx, ly, wx, wy}, fx);
  return true;
}

// The node or an ancestor is a playground stage.
bool inside_stage(const Core& rt, uint32_t node) {
  for (std::optional<uint32_t> i = node; i; i = rt.nodes[*i].parent)
    if (rt.nodes[*i].key && playground::is_stage(*rt.nodes[*i].key)) return true;
  return false;
}

// The first node from `from` up its parents that scrolls vertically now.
std::optional<uint32_t> scrolling_up(const Core& rt, uint32_t from, bool stage_only) {
  for (std::optional<uint32_t> i = from; i; i = rt.nodes[*i].parent)
    if (can_scroll_y(rt, *i)) return stage_only && !inside_stage(rt, *i) ? std::nullopt : i;
  return std::nullopt;
}

// The viewport paging keys scroll: from the focus, else from the pointer, else the first.
std::optional<uint32_t> paging_viewport(const Core& rt) {
  const InputState& in = rt.input_state;
  const bool stage_only =
      rt.playground && rt.playground->keys.open && rt.playground->keys.story_shown;
  if (in.focus) {
    std::string_view prefix = *in.focus;
    for (;;) {
      std::optional<uint32_t> found;
      for (uint32_t i = 0; i < rt.nodes.size() && !found; ++i)
        if (rt.nodes[i].key_path == prefix) found = i;
      if (found) {
        if (const std::optional<uint32_t> v = scrolling_up(rt, *found, stage_only)) return v;
        break;
      }
      const size_t slash = prefix.rfind('/');
      if (slash == std::string_view::npos) break;
      prefix = prefix.substr(0, slash);
    }
  }
  if (in.pointer.inside) {
    for (uint32_t i = uint32_t(rt.nodes.size()); i-- > 0;) {
      const Node& n = rt.nodes[i];
      if (!scroll::is_viewport(n) || !scroll::scrolls_on(n, scroll::kVertical) ||
          rt.in_exiting_subtree(i) || n.disabled || !paint::in_modal_scope(rt, i))
        continue;
      if (stage_only && !inside_stage(rt, i)) continue;
      if (!inside_clip(rt, i, in.pointer.x, in.pointer.y)) continue;
      if (const std::optional<uint32_t> v = scrolling_up(rt, i, stage_only)) return v;
      break;
    }
  }
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (can_scroll_y(rt, i) && (!stage_only || inside_stage(rt, i))) return i;
  return std::nullopt;
}

std::optional<bool> paging(Core& rt, const KeyEvent& key) {
  const element::Modifiers& m = key.modifiers;
  const K k = key.key.kind;
  if ((k != K::Home && k != K::End && k != K::PageUp && k != K::PageDown) || m.cmd || m.alt ||
      m.ctrl)
    return std::nullopt;
  const std::optional<uint32_t> v = paging_viewport(rt);
  if (!v) return false;
  if (!rt.turn_state.content_moving && runtime::motion::pending(rt)) frame::mark_content_moving(rt);
  input::own(rt).pointer.hover_held.reset();
  scroll::clear_keeps(rt);
  scroll::ScrollState* st = scroll::scroll_state(rt, rt.nodes[*v].id);
  if (!st) return false;
  const double page = double(rt.nodes[*v].rect.h * 0.9f);
  const double o = st->offset_y, top = std::max(st->max_y, 0.0);
  double y = k == K::Home ? 0 : k == K::End ? top : k == K::PageUp ? o - page : o + page;
  y = std::clamp(y, 0.0, top);
  st->offset_y = y;
  st->velocity_y = 0;
  st->glide_y.reset();
  st->input_moved = true;
  st->pinned = scroll::sticks_to_end(rt.nodes[*v]) && y >= top - 0.5;
  host::log_interaction(rt, "page " + element::debug_text(key.key));
  return true;
}

}  // namespace key_commands

StepAnswer stepper_keys(Core& rt, uint32_t node, const element::KeyEvent& key, Tx& fx) {
  using key_commands::K;
  const Rc<element::FocusSpec>& f = rt.nodes[node].focus_spec;
  if (!f || !f->on_step) return StepAnswer::Pass;
  int32_t step = 0;
  switch (key.key.kind) {
    case K::Right:
    case K::Up:
      step = 1;
      break;
    case K::Left:
    case K::Down:
      step = -1;
      break;
    case K::PageUp:
      step = 10;
      break;
    case K::PageDown:
      step = -10;
      break;
    case K::Home:
    case K::End: {
      if (!f->on_step_to_end) return StepAnswer::ToEditing;
      // The handler may replace the node table; the focus part is shared.
      const Rc<element::StepToEndHandler> to_end = f->on_step_to_end;
      to_end->call(rt.handler_states(), key.is(K::End), fx);
      return StepAnswer::Taken;
    }
    default:
      return StepAnswer::Pass;
  }
  const Rc<element::StepHandler> on_step = f->on_step;
  on_step->call(rt.handler_states(), step, fx);
  return StepAnswer::Taken;
}

bool group_keys(Core& rt, uint32_t node, const element::KeyEvent& key, bool ring_before, Tx& fx) {
  using key_commands::Direction;
  using key_commands::K;
  if (rt.nodes[node].input) return false;
  const std::optional<uint32_t> group = input::focus::nearest_group(rt.nodes, node);
  if (!group) return false;
  const std::string_view role = rt.nodes[*group].role;
  const K k = key.key.kind;
  const Direction dir = key_commands::direction(k, key_commands::vertical_role(role));

  std::vector<uint32_t> members;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (input::focus::group_member_of(rt, i, *group)) members.push_back(i);
  const auto at = std::find(members.begin(), members.end(), node);
  if (at == members.end()) return false;
  const size_t p = size_t(at - members.begin()), n = members.size();

  InputState& in = input::own(rt);
  if (k == K::Text) {
    if (key_commands::blank(key.key.view()) || !key_commands::type_ahead_role(role)) return false;
    const input::focus::TypeAhead found = input::focus::type_ahead(rt, members, p, key.key.view());
    if (!found.found) return false;
    key_commands::move_to_member(rt, *group, members[found.position], fx);
    return true;
  }
  const bool paging = k == K::PageUp || k == K::PageDown;
  if (paging ? !key_commands::paging_role(role)
             : k != K::Home && k != K::End && dir == Direction::None)
    return false;

  in.type_ahead.clear();
  size_t target = p;
  if (paging) {
    const std::optional<size_t> t = input::focus::page_target(rt, members, p, k == K::PageDown);
    if (!t) return false;
    target = *t;
  } else if (k == K::Home) {
    target = 0;
  } else if (k == K::End) {
    target = n - 1;
  } else {
    const Rc<element::FocusSpec>& f = rt.nodes[node].focus_spec;
    const bool forward = dir == Direction::Forward;
    if (f && f->highlight && !ring_before && !in.hover_focus) {
      // A pointer-opened menu focuses its first item without showing it: the first arrow
      // shows it, or jumps to the last item going back (unless this one is preferred).
      target = forward || f->preferred ? p : n - 1;
    } else if (key_commands::clamping_role(role)) {
      target = forward ? std::min(p + 1, n - 1) : (p == 0 ? 0 : p - 1);
    } else {
      target = forward ? (p + 1) % n : (p + n - 1) % n;
    }
  }
  key_commands::move_to_member(rt, *group, members[target], fx);
  return true;
}

bool builtin_commands(Core& rt, const element::KeyEvent& key, std::optional<uint32_t> node,
                      bool repeat, Tx& fx) {
  if (!repeat) {
    if (const std::optional<bool> took = key_commands::copy_or_select_all(rt, key, fx);
        took == true)
      return true;
    if (const std::optional<bool> took = key_commands::context_menu(rt, key, node, fx); took)
      return *took;
  }
  return key_commands::paging(rt, key).value_or(false);
}

void sync_playground_focus(Core& rt) {
  playground::sync_playground_focus(rt);
}

}  // namespace quon::runtime::input
