// Focus queries, traversal targets and the focus move.
#include "quon/runtime/input/focus.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "quon/edit/text_edit.h"
#include "quon/runtime/commit/node_checks.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/playground/hooks.h"
#include "quon/runtime/selection/keyboard.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime::input::focus {

namespace {

// The page height slack of PageUp and PageDown, in points.
constexpr float kPageSlack = 0.5f;
// More than this many seconds between typed characters starts a new type-ahead search.
constexpr double kTypeAheadPause = 1.0;

const element::FocusSpec* spec_of(const Node& n) {
  return n.focus_spec ? &*n.focus_spec : nullptr;
}

bool has_text_input(const Node& n) {
  return bool(n.input);
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view label_of(const Node& n) {
  const auto& label = commit::NodeCold::of(n.cold).label;
  return label ? std::string_view(*label) : std::string_view();
}

bool role_is(std::string_view role, std::initializer_list<std::string_view> roles) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Calls the losing element's physical handler with the focus-loss notice; its effects are
// drained and kept with the runtime's.
bool notify_focus_lost(Core& rt) {
  if (!rt.input_state.focus) return false;
  const std::optional<uint32_t> old = node_by_key(rt, *rt.input_state.focus);
  if (!old) return false;
  const element::FocusSpec* f = spec_of(rt.nodes[*old]);
  if (!f || !f->physical_handler) return false;
  // The handler may replace the node table; it keeps its own reference.
  const Rc<element::PhysicalKeyHandler> handler = f->physical_handler;
  Tx fx = frame::new_tx(rt);
  const bool took = handler->call(rt.handler_states(),
                                  element::PhysicalInput{element::PhysicalInput::FocusLost{}}, fx);
  input::drain_requests(rt, fx);
  frame::join_effects(rt, std::move(fx));
  return took;
}

bool live(const Core& rt, uint32_t i) {
  if (rt.in_exiting_subtree(i)) return false;
  for (std::optional<uint32_t> a = i; a; a = rt.nodes[*a].parent)
    if (!rt.scene.contains(rt.nodes[*a].id)) return false;
  return true;
}

}  // namespace

std::optional<uint32_t> indexed_live_node(const Core& rt, std::string_view key) {
  // Live key paths are unique and leaving nodes follow them, so the indexed node, when live,
  // is the first.
  const std::optional<uint32_t> i = commit::index_by_key(rt, key);
  return i && live(rt, *i) ? i : std::nullopt;
}

std::optional<uint32_t> node_by_key(const Core& rt, std::string_view key) {
  if (const std::optional<uint32_t> i = indexed_live_node(rt, key)) return i;
  // The scan answers for what the index does not hold.
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    if (rt.nodes[i].key_path == key && live(rt, i)) return i;
  }
  return std::nullopt;
}

bool is_focusable(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes[index];
  for (std::optional<uint32_t> a = n.parent; a; a = rt.nodes[*a].parent) {
    if (!(rt.nodes[*a].opacity > 0)) return false;
  }
  if (n.disabled != 0) return false;
  if (!paint::in_modal_scope(rt, index)) return false;
  if (rt.in_exiting_subtree(index)) return false;
  return n.opacity > 0 && n.placed[2] > 0 && n.placed[3] > 0;
}

bool editable(const element::InputSpec& input) {
  return bool(input.handlers.binding) || bool(input.hooks[0]);
}

bool editable(const Node& n) {
  return n.input && editable(*n.input);
}

bool tab_stop(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes[index];
  const element::FocusSpec* f = spec_of(n);
  return (f && f->focusable) || editable(n);
}

std::optional<uint32_t> nearest_group(std::span<const Node> nodes, uint32_t index) {
  for (std::optional<uint32_t> a = nodes[index].parent; a; a = nodes[*a].parent) {
    const element::FocusSpec* f = spec_of(nodes[*a]);
    if (f && f->group) return a;
  }
  return std::nullopt;
}

bool group_member_of(const Core& rt, uint32_t index, uint32_t group) {
  const element::FocusSpec* f = spec_of(rt.nodes[index]);
  if (f && f->tab_index < 0) return false;
  return tab_stop(rt, index) && is_focusable(rt, index) && nearest_group(rt.nodes, index) == group;
}

std::vector<uint32_t> tab_order(const Core& rt) {
  // Per group, the member standing for it: (group, chosen member, chosen by rule a or b).
  struct Stop {
    uint32_t group;
    uint32_t member;
    uint8_t rank;  // 0 focused, 1 preferred, 2 first
  };
  std::vector<Stop> stops;
  std::vector<uint32_t> order;
  const std::optional<std::string>& focused = rt.input_state.focus;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    const element::FocusSpec* f = spec_of(n);
    if ((f && f->tab_index < 0) || !tab_stop(rt, i) || !is_focusable(rt, i)) continue;
    const std::optional<uint32_t> g = nearest_group(rt.nodes, i);
    if (!g) {
      order.push_back(i);
      continue;
    }
    const uint8_t rank = focused && n.key_path == *focused ? 0 : (f && f->preferred) ? 1 : 2;
    auto at =
        std::find_if(stops.begin(), stops.end(), [&](const Stop& s) { return s.group == *g; });
    if (at == stops.end()) {
      stops.push_back({*g, i, rank});
      order.push_back(i);
    } else if (rank < at->rank) {
      std::replace(order.begin(), order.end(), at->member, i);
      at->member = i;
      at->rank = rank;
    }
  }
  // The member that replaced its group's first stands where the group's first stood; the
  // table order of the list is restored before the sort.
  std::sort(order.begin(), order.end());
  auto effective = [&](uint32_t i) {
    const element::FocusSpec* f = spec_of(rt.nodes[i]);
    const int32_t t = f ? f->tab_index : 0;
    return t >= 1 ? t : std::numeric_limits<int32_t>::max();
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return effective(a) < effective(b); });
  return order;
}

bool in_arrow_group(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes[index];
  const size_t links = n.text ? n.text->links.size() : 0;
  if (rt.input_state.focused_link && *rt.input_state.focused_link < links) return true;
  const element::FocusSpec* f = spec_of(n);
  if (f && f->highlight) return true;
  const std::optional<uint32_t> g = nearest_group(rt.nodes, index);
  return g && role_is(rt.nodes[*g].role, {"list", "tree", "grid", "menu", "listbox"});
}

void keyboard_access_filter(const Core& rt, std::vector<uint32_t>& order) {
  std::erase_if(order, [&](uint32_t i) {
    const Node& n = rt.nodes[i];
    if (has_text_input(n)) return false;
    const element::FocusSpec* f = spec_of(n);
    if (f && f->keys[element::FocusSpec::kKeyDownSlot]) return false;
    const std::optional<uint32_t> g = nearest_group(rt.nodes, i);
    return !(g && role_is(rt.nodes[*g].role, {"list", "tree", "grid", "listbox"}));
  });
}

TypeAhead type_ahead(Core& rt, std::span<const uint32_t> list, size_t current,
                     std::string_view text) {
  input::InputState& in = input::own(rt);
  const double now = host::runtime_time(rt);
  if (now - in.type_ahead_at > kTypeAheadPause) in.type_ahead.clear();
  in.type_ahead_at = now;
  in.type_ahead += lowered(text);
  const std::string& buffer = in.type_ahead;
  const size_t n = list.size();
  auto starts = [&](size_t position, std::string_view prefix) {
    return lowered(label_of(rt.nodes[list[position]])).starts_with(prefix);
  };
  if (!buffer.empty() &&
      std::all_of(buffer.begin(), buffer.end(), [&](char c) { return c == buffer[0]; })) {
    const std::string_view first(buffer.data(), 1);
    for (size_t i = 0; i < n; ++i) {
      const size_t at = (current + i + 1) % n;
      if (starts(at, first)) return {true, at};
    }
  } else {
    for (size_t at = 0; at < n; ++at)
      if (starts(at, buffer)) return {true, at};
  }
  return {false, n};
}

std::optional<size_t> page_target(const Core& rt, std::span<const uint32_t> list, size_t current,
                                  bool forward) {
  if (current >= list.size()) return std::nullopt;
  float page = std::numeric_limits<float>::infinity();
  for (std::optional<uint32_t> a = rt.nodes[list[current]].parent; a; a = rt.nodes[*a].parent) {
    if (commit::NodeCold::of(rt.nodes[*a].cold).scroll_viewport != 2) {
      page = rt.nodes[*a].rect.h;
      break;
    }
  }
  const Box& here = rt.nodes[list[current]].abs;
  const size_t last = list.size() - 1;
  if (forward) {
    if (here.y1 - here.y0 > page + kPageSlack) return std::min(current + 1, last);
    size_t target = current;
    while (target < last && rt.nodes[list[target + 1]].abs.y1 - here.y0 <= page + kPageSlack)
      ++target;
    return target == current ? std::min(current + 1, last) : target;
  }
  size_t target = current;
  while (target > 0 && here.y1 - rt.nodes[list[target - 1]].abs.y0 <= page + kPageSlack)
    --target;
  if (target == current) return current == 0 ? 0 : current - 1;
  return target;
}

bool sync_input_focus(edit::TextEdit& edit, bool bound, bool focused) {
  if (!bound) {
    edit.focused = focused;
    return false;
  }
  const bool changed = edit.focused != focused;
  edit.focused = focused;
  const bool dropped = !focused && edit.preedit.has_value();
  if (dropped) edit.clear_preedit();
  return changed || dropped;
}

namespace {

bool move_focus(Core& rt, std::optional<std::string> key, bool ring,
                const std::span<const uint32_t>* inputs) {
  input::InputState& in = input::own(rt);
  in.input_click.on_focus_change(key);
  bool result = false;
  if (in.focus != key) {
    in.focused_link.reset();
    in.hover_focus = false;
    in.focus_changed = true;
    result = notify_focus_lost(rt);
    selection::focus_moved(rt, key);
  }
  const auto sync = [&](Node& n) {
    if (!n.input) return;
    const bool focused = key && *key == n.key_path;
    // A bound input's edit lives in the application's state, which the next build copies in.
    if (const auto binding = n.input->handlers.binding)
      result |= sync_input_focus(binding(rt.handler_states()), true, focused);
    result |= sync_input_focus(n.input->edit, editable(*n.input), focused);
  };
  if (inputs) {
    for (const uint32_t i : *inputs)
      sync(rt.nodes.at(i));
  } else {
    for (Node& n : rt.nodes)
      sync(n);
  }
  for (auto& [path, edit] : in.kept_inputs)
    result |= sync_input_focus(edit, true, key && *key == path);
  in.focus = key;
  in.focus_visible = ring;
  if (key) in.last_focused_key = std::move(key);
  playground::note_slot_focus(rt);
  return result;
}

}  // namespace

bool set_focus(Core& rt, std::optional<std::string> key, bool ring) {
  return move_focus(rt, std::move(key), ring, nullptr);
}

bool set_focus(Core& rt, std::optional<std::string> key, bool ring,
               std::span<const uint32_t> inputs) {
  return move_focus(rt, std::move(key), ring, &inputs);
}

bool press_default(Core& rt, Tx& fx) {
  for (uint32_t i = uint32_t(rt.nodes.size()); i-- > 0;) {
    const Node& n = rt.nodes[i];
    const element::FocusSpec* f = spec_of(n);
    if (!f || !f->is_default || !n.handlers || !n.handlers->on_press || !is_focusable(rt, i))
      continue;
    if (fx.repeat) return true;
    host::log_interaction(rt, "default " + n.key_path);
    // The handler may replace the node table; it keeps its own reference.
    const el::handler_set::Action press = n.handlers->on_press;
    press(rt.handler_states(), fx);
    return true;
  }
  return false;
}

void restore_focus_key(Core& rt, bool focused) {
  playground::set_focus_key(rt.playground_focus, rt.input_state.focus);
  if (std::exchange(rt.playground_focus.focused, focused) != focused) frame::want_commit(rt);
}

void clear_focus(Core& rt) {
  set_focus(rt, std::nullopt, true);
  restore_focus_key(rt, false);
}

std::optional<std::string> set_aside(Core& rt) {
  return std::exchange(input::own(rt).focus, std::nullopt);
}

void put_back(Core& rt, std::optional<std::string> key) {
  input::own(rt).focus = std::move(key);
}

std::optional<std::string> playground_filter_key(const Core& rt) {
  for (const Node& n : rt.nodes)
    if (n.key == "playground-filter") return n.key_path;
  return std::nullopt;
}

}  // namespace quon::runtime::input::focus
