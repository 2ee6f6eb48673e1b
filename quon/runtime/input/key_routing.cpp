// Key routing: a key press offered, stage by stage, to the focused element's key handlers, the
// default element, the playground, the application's key hook, the focused text input, Tab
// traversal, a modal's dismiss handler, focus groups, activation and the built-in commands.
#include <algorithm>
#include <string>
#include <utility>

#include "quon/element/focus.h"
#include "quon/element/handlers.h"
#include "quon/element/text_spec.h"
#include "quon/runtime/commit/node_checks.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_commands.h"
#include "quon/runtime/input/key_input.h"
#include "quon/runtime/input/keys.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/playground/hooks.h"
#include "quon/runtime/playground/slot.h"
#include "quon/runtime/selection/keyboard.h"

namespace quon::runtime::input {

namespace {

using K = element::Key::Kind;
using element::KeyEvent;
using element::Modifiers;

bool command_held(const Modifiers& m) {
  return m.cmd || m.ctrl || m.alt || m.logo;
}

bool navigation(K k) {
  switch (k) {
    case K::Left:
    case K::Right:
    case K::Up:
    case K::Down:
    case K::Home:
    case K::End:
    case K::PageUp:
    case K::PageDown:
    case K::Tab:
      return true;
    default:
      return false;
  }
}

bool space_bar(const KeyEvent& e) {
  return e.is(K::Text) && e.key.view() == " ";
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// The first node whose key path is the focus key, in whatever state.
std::optional<uint32_t> focused_node(const Core& rt) {
  const std::optional<std::string>& focus = rt.input_state.focus;
  if (!focus) return std::nullopt;
  if (const std::optional<uint32_t> i = commit::index_by_key(rt, *focus)) return i;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == *focus) return i;
  return std::nullopt;
}

bool bound(const Node& n) {
  return input::focus::editable(n);
}

// The node can take keys now: focusable or a bound input, and focusable in the tree.
bool key_target(const Core& rt, uint32_t node) {
  const Node& n = rt.nodes[node];
  const bool wants = (n.focus_spec && n.focus_spec->focusable) || bound(n);
  return wants && input::focus::is_focusable(rt, node);
}

playground::KeyRecord* playground_of(const Core& rt) {
  return rt.playground ? &rt.playground->keys : nullptr;
}

// The application's key hook, unless the playground shows a story with a state of its own.
std::optional<bool> call_hook(Core& rt, const KeyEvent& key, Tx& fx) {
  const KeySetup& keys = rt.input_state.keys;
  if (!keys.hook) return std::nullopt;
  const playground::KeyRecord* p = playground_of(rt);
  if (p && p->open && p->story_shown && p->story_has_state) return std::nullopt;
  const auto hook = keys.hook;
  const bool took = hook(rt.handler_states(), key, fx);
  if (!took) fx.mark = 0;
  return took;
}

// "key {}" with the key's debug form, redacted while focus is on a concealed field: a secure
// field without a binding passes typed text on to the hook.
void log_key(Core& rt, const KeyEvent& key) {
  const edit::TextEdit* input = focused_input(rt);
  host::log_interaction(rt, input && input->secure ? std::string("key [redacted]")
                                                   : "key " + element::debug_text(key.key));
}

// The focused input's own key handler.
std::optional<bool> input_key_handler(Core& rt, const KeyEvent& key, Tx& fx) {
  const std::optional<uint32_t> node = focused_node(rt);
  if (!node || !rt.nodes[*node].input) return std::nullopt;
  const auto handler = rt.nodes[*node].input->handlers.on_key;
  if (!handler) return std::nullopt;
  const bool took = handler(rt.handler_states(), key, fx);
  if (!took) fx.mark = 0;
  return took;
}

// Tab inside a list item, or without Shift inside a code block, of a multi-line bound editor.
bool tab_into_editor(Core& rt, const KeyEvent& key) {
  const Modifiers& m = key.modifiers;
  if (!key.is(K::Tab) || m.cmd || m.alt || m.ctrl) return false;
  const std::optional<BoundInput> b = bound_input(rt);
  if (!b || b->spec->single_line || b->spec->edit.secure) return false;
  const std::vector<edit::model::ParagraphInfo> paragraphs = b->edit->paragraphs();
  const auto [first, last] = b->edit->selected_paragraphs();
  for (size_t p = first; p <= last && p < paragraphs.size(); ++p) {
    const uint8_t kind = paragraphs[p].block.kind;
    if (kind == edit::kBulletList || kind == edit::kNumberedList) return true;
  }
  return !m.shift && first < paragraphs.size() && paragraphs[first].block.kind == edit::kCodeBlock;
}

size_t link_count(const Node& n) {
  return n.text ? n.text->links.size() : 0;
}

// Tab and Shift+Tab: the links of the focused text first, then the Tab order; none when the
// key goes on.
std::optional<bool> traverse(Core& rt, bool back, Tx& fx) {
  InputState& in = input::own(rt);
  if (const std::optional<uint32_t> node = focused_node(rt); node && in.focused_link) {
    const size_t links = link_count(rt.nodes[*node]);
    const size_t at = *in.focused_link;
    if (!back && at + 1 < links) {
      in.focused_link = at + 1;
      return true;
    }
    if (back && at > 0 && at <= links) {
      in.focused_link = at - 1;
      return true;
    }
  }
  std::vector<uint32_t> order = input::focus::tab_order(rt);
  if (!in.keys.full_keyboard_access[0] && !in.keys.full_keyboard_access[1])
    input::focus::keyboard_access_filter(rt, order);
  if (order.empty()) {
    if (rt.paint_state.modal_node) return true;
    return std::nullopt;
  }
  const size_t n = order.size();
  size_t target = back ? n - 1 : 0;
  if (in.focus) {
    for (size_t p = 0; p < n; ++p) {
      if (rt.nodes[order[p]].key_path != *in.focus) continue;
      target = back ? (p + n - 1) % n : (p + 1) % n;
      break;
    }
  }
  const std::string key = rt.nodes[order[target]].key_path;
  const size_t links = link_count(rt.nodes[order[target]]);
  input::focus::set_focus(rt, key, true);
  fx.reveals.push_back({key, std::nullopt, false, false});
  if (links > 0)
    in.focused_link = back ? links - 1 : 0;
  else
    in.focused_link.reset();
  return true;
}

// Keys the focused text field takes; the others go to the built-in commands.
bool editing_key(Core& rt, const KeyEvent& key) {
  switch (key.key.kind) {
    case K::PageUp:
    case K::PageDown:
    case K::Insert:
    case K::PrintScreen:
    case K::ScrollLock:
    case K::Pause:
    case K::Tab:
    case K::Function:
    case K::ContextMenu:
      return false;
    case K::Command: {
      const char32_t c = key.key.character;
      if (c == U'a' || c == U'c' || c == U'x' || c == U'z') return true;
      if (c != U'b' && c != U'i' && c != U'u') return false;
      const std::optional<BoundInput> b = bound_input(rt);
      return b && b->edit->format_chord(key).has_value();
    }
    case K::Text:
      return !(key.modifiers.cmd || key.modifiers.ctrl) || key.control_binding().has_value();
    default:
      return true;
  }
}

bool edit_key(Core& rt, const KeyEvent& key, Tx& fx) {
  const bool copy = key.is(K::Command) && (key.key.character == U'c' || key.key.character == U'x');
  std::optional<std::string> slot;
  const text::SharedLayout layout = focused_input_layout(rt);
  const bool took = key_to_input(rt, key, copy, &slot, layout.get(), fx);
  if (slot && fx.rich_copy && !fx.rich_copy->clear_after) {
    element::ClipboardContent plain = element::ClipboardContent::from(fx.rich_copy->content.text);
    fx.copy_rich(std::move(plain).with_html(*slot));
  }
  if (slot) edit::zero_string(*slot);
  return took;
}

void set_zone(Core& rt, uint8_t zone) {
  if (std::exchange(rt.playground->keys.zone, zone) != zone) frame::want_commit(rt);
}

void queue_show(Tx& fx, uint32_t entry) {
  playground::Request r = playground::Request::of(playground::Request::Kind::Show);
  r.index = entry;
  fx.playground_requests.push_back(r);
}

// Escape empties the filter field, or leaves an empty one; Down and Enter pick an entry and
// leave it. Keys with a modifier, and every other key, type into the field.
bool filter_keys(Core& rt, const KeyEvent& key, Tx& fx) {
  const Modifiers& m = key.modifiers;
  if (m.shift || m.cmd || m.alt || m.ctrl || m.logo) return false;
  const playground::Slot& p = *rt.playground;
  std::optional<uint32_t> target;
  if (key.is(K::Escape)) {
    if (const std::optional<BoundInput> b = bound_input(rt); b && !b->edit->text.empty()) {
      b->edit->set_text("");
      frame::want_commit(rt);
      return true;
    }
  } else if (key.is(K::Down)) {
    target = p.first_story_row();
  } else if (key.is(K::Enter)) {
    target = p.filter_enter_target();
  } else {
    return false;
  }
  if (target) queue_show(fx, *target);
  input::focus::set_focus(rt, std::nullopt, true);
  return true;
}

// A focused controls slot: Escape and Tab go back to the list; Left stays with the story. The
// shown story's own key handler, the application's key hook for a scene whose stage takes
// keys, already had the key before the playground's commands.
bool slot_keys(Core& rt, const KeyEvent& key) {
  if (key.is(K::Escape) || key.is(K::Tab)) {
    input::focus::set_focus(rt, std::nullopt, true);
    set_zone(rt, playground::kStoryList);
    return true;
  }
  return key.is(K::Left);
}

// Carries out what the playground made of the key; false when it goes on.
bool carry_out(Core& rt, const playground::KeyOutcome& outcome, bool repeat, Tx& fx) {
  using O = playground::KeyOutcome::Kind;
  using R = playground::Request::Kind;
  switch (outcome.kind) {
    case O::Pass:
      return false;
    case O::Swallow:
      return true;
    case O::Request: {
      const R kind = outcome.request.kind;
      if (!(repeat && (kind == R::Replay || kind == R::Trigger)))
        fx.playground_requests.push_back(outcome.request);
      return true;
    }
    case O::Side: {
      const std::vector<std::string> keys = playground::playground_side_keys(rt);
      if (!keys.empty()) input::focus::set_focus(rt, keys.front(), true);
      set_zone(rt, playground::kSide);
      return true;
    }
    case O::Stage:
    case O::List:
      input::focus::set_focus(rt, std::nullopt, true);
      set_zone(rt, outcome.kind == O::Stage ? playground::kStage : playground::kStoryList);
      return true;
    case O::Filter: {
      std::optional<std::string> filter = input::focus::playground_filter_key(rt);
      if (!filter) return false;
      input::focus::set_focus(rt, std::move(filter), true);
      return true;
    }
    case O::Step: {
      const std::vector<std::string> keys = playground::playground_side_keys(rt);
      if (keys.empty()) return true;
      const auto n = ptrdiff_t(keys.size());
      const auto at = rt.input_state.focus
                          ? std::find(keys.begin(), keys.end(), *rt.input_state.focus)
                          : keys.end();
      ptrdiff_t target = outcome.step > 0 ? 0 : n - 1;
      if (at != keys.end()) target = (((at - keys.begin()) + outcome.step) % n + n) % n;
      const std::string& key = keys[size_t(target)];
      input::focus::set_focus(rt, key, true);
      fx.reveals.push_back({key, std::nullopt, false, false});
      return true;
    }
  }
  return false;
}

// The open playground's keys after its toggle chord: the focus zone brought up to date, then
// with a text input focused the filter field's keys, else a focused slot's keys and the
// playground's commands for the zone.
bool playground_keys(Core& rt, const KeyEvent& key, bool repeat, Tx& fx) {
  sync_playground_focus(rt);
  if (focused_input(rt)) {
    const std::optional<uint32_t> node = focused_node(rt);
    return node && rt.nodes[*node].key == "playground-filter" && filter_keys(rt, key, fx);
  }
  if (const std::optional<uint32_t> node = focused_node(rt); node && !rt.input_state.hover_focus) {
    const std::optional<std::string>& own = rt.nodes[*node].key;
    if (own && own->starts_with("playground-slot-") && slot_keys(rt, key)) return true;
  }
  const playground::Slot& p = *rt.playground;
  return carry_out(rt, p.on_key(key, p.keys.zone), repeat, fx);
}

}  // namespace

bool is_activation_key(const KeyEvent& key) {
  return space_bar(key) || key.is(K::Enter) || key.is(K::Escape);
}

// Handlers see the focused link's target, else the node's own key, else the key's last segment.
std::optional<std::string> focus_path(const Core& rt) {
  const std::optional<std::string>& focus = rt.input_state.focus;
  if (!focus) return std::nullopt;
  if (const std::optional<uint32_t> node = focused_node(rt)) {
    const Node& n = rt.nodes[*node];
    const std::optional<size_t> link = rt.input_state.focused_link;
    if (link && *link < link_count(n) && !n.text->links[*link].target.empty())
      return n.text->links[*link].target;
    if (n.key) return *n.key;
  }
  const size_t slash = focus->rfind('/');
  return slash == std::string::npos ? *focus : focus->substr(slash + 1);
}

bool route_key(Core& rt, const KeyEvent& key, bool repeat, Tx& fx) {
  InputState& in = input::own(rt);
  const Modifiers& m = key.modifiers;
  fx.focus_key = focus_path(rt);
  if (key.is(K::Modifier)) return repeat ? false : route_builtin_key(rt, key, fx);
  fx.repeat = repeat;
  const bool ring_before = in.focus_visible;
  if (!command_held(m) && navigation(key.key.kind)) in.focus_visible = true;
  if ((key.is(K::Enter) || key.is(K::Escape)) && wants_text_input(rt)) return true;

  const bool had_focus = in.focus.has_value();
  const std::optional<uint32_t> node = focused_node(rt);
  const bool target = node && key_target(rt, *node);
  const bool input_focused = focused_input(rt) != nullptr;

  // Element key handlers.
  if (target && !input_focused &&
      run_key_handlers(key_handler_chain(rt, *node), rt.handler_states(), key, fx))
    return true;
  // The default press.
  if (key.is(K::Enter) && !command_held(m) && !m.shift && !input_focused &&
      !(node && input::focus::in_arrow_group(rt, *node)) && input::focus::press_default(rt, fx))
    return true;
  // The playground.
  bool offered = false;
  if (const playground::KeyRecord* p = playground_of(rt)) {
    if (p->toggle && !p->toggle_disabled && p->toggle->matches_key(key)) {
      if (!repeat) fx.toggle_playground();
      return true;
    }
    if (p->open && p->app_first && p->app_first(rt.handler_states())) {
      offered = true;
      if (call_hook(rt, key, fx) == true) return true;
    }
    if (p->open && playground_keys(rt, key, repeat, fx)) return true;
  }
  // Nothing focused: the application's key hook.
  if (!had_focus && !offered && call_hook(rt, key, fx) == true) return true;
  // The focused text input's own handler.
  if (input_focused) {
    in.input_click.clear_last();
    if (input_key_handler(rt, key, fx) == true) return true;
  }
  // Tab into a list item or code block of the editor.
  if (tab_into_editor(rt, key)) {
    const text::SharedLayout layout = focused_input_layout(rt);
    key_to_input(rt, key, false, nullptr, layout.get(), fx);
    return true;
  }
  if (!command_held(m)) {
    // Tab traversal.
    if (key.is(K::Tab)) {
      if (const std::optional<bool> took = traverse(rt, m.shift, fx)) return *took;
    } else if (key.is(K::Escape) && rt.paint_state.modal_node) {
      // A modal's dismiss.
      if (repeat) return true;
      const uint32_t root = *rt.paint_state.modal_node;
      const el::handler_set::Action dismiss = root < rt.nodes.size() && rt.nodes[root].handlers
                                                  ? rt.nodes[root].handlers->dismiss
                                                  : el::handler_set::Action{};
      input::focus::set_focus(rt, std::nullopt, in.focus_visible);
      if (dismiss) dismiss(rt.handler_states(), fx);
      return true;
    } else if (target && !(m.shift && (!key.is(K::Text) || blank(key.key.view())))) {
      const uint32_t n = *node;
      const bool text_input = bool(rt.nodes[n].input);
      const StepAnswer step = stepper_keys(rt, n, key, fx);
      if (step == StepAnswer::Taken) return true;
      // Home and End of a stepper that cannot jump skip the group, combobox and activation.
      const bool skip = step == StepAnswer::ToEditing;
      if (!skip && !text_input && group_keys(rt, n, key, ring_before, fx)) return true;
      if (!skip && !text_input && (key.is(K::Up) || key.is(K::Down)) &&
          !input::focus::nearest_group(rt.nodes, n) && rt.nodes[n].role == "combobox") {
        const el::handler_set::Action press =
            rt.nodes[n].handlers ? rt.nodes[n].handlers->on_press : el::handler_set::Action{};
        if (!repeat && press) press(rt.handler_states(), fx);
        return true;
      }
      if (!skip && !text_input &&
          (space_bar(key) || (key.is(K::Enter) && input::focus::in_arrow_group(rt, n)))) {
        const Rc<element::FocusSpec>& f = rt.nodes[n].focus_spec;
        if (f && f->highlight && !in.focus_visible && !in.hover_focus) return true;
        if (!repeat && !selection::activate_focused_link(rt, n, fx)) {
          // The handler may replace the node table; it keeps its own reference.
          const el::handler_set::Action press =
              rt.nodes[n].handlers ? rt.nodes[n].handlers->on_press : el::handler_set::Action{};
          if (press) press(rt.handler_states(), fx);
        }
        return true;
      }
    }
  }
  // Editing keys for the focused text field.
  if (editing_key(rt, key) && edit_key(rt, key, fx)) return true;
  // Something focused: the application's key hook.
  if (had_focus && !offered && call_hook(rt, key, fx) == true) {
    log_key(rt, key);
    return true;
  }
  // Handlers that passed may have replaced the table.
  const std::optional<uint32_t> now = focused_node(rt);
  if (builtin_commands(rt, key, now && key_target(rt, *now) ? now : std::nullopt, repeat, fx))
    return true;
  if (key.is(K::Escape) && !m.shift && !m.cmd && !m.alt && !m.ctrl) {
    playground::KeyRecord* p = playground_of(rt);
    if (p && p->open) {
      sync_playground_focus(rt);
      if (p->zone == playground::kStoryList) {
        fx.close_playground();
      } else {
        input::focus::set_focus(rt, std::nullopt, true);
        p->zone = playground::kStoryList;
      }
      return true;
    }
  }
  return false;
}

bool route_builtin_key(Core& rt, const KeyEvent& key, Tx& fx) {
  InputState& in = input::own(rt);
  if (!in.keys.track_modifiers) return false;
  fx.repeat = false;
  if (!in.focus && call_hook(rt, key, fx) == true) return true;
  if (input_key_handler(rt, key, fx) == true) return true;
  if (in.focus && call_hook(rt, key, fx) == true) {
    log_key(rt, key);
    return true;
  }
  if (!key.key.pressed) return route_key_up(rt, key, fx);
  return false;
}

std::vector<KeyEvent> apply_modifier_keys(Core& rt, const Modifiers& held) {
  KeySetup& keys = input::own(rt).keys;
  std::vector<KeyEvent> out;
  if (!keys.track_modifiers) {
    keys.tracked = held;
    return out;
  }
  const std::pair<bool Modifiers::*, element::Modifier> table[] = {
      {&Modifiers::shift, element::Modifier::ShiftLeft},
      {&Modifiers::ctrl, element::Modifier::ControlLeft},
      {&Modifiers::alt, element::Modifier::AltLeft},
      {&Modifiers::cmd, element::Modifier::SuperLeft},
  };
  for (const auto& [flag, which] : table)
    if (keys.tracked.*flag != held.*flag)
      out.push_back(KeyEvent::modifier(which, held.*flag, held));
  keys.tracked = held;
  return out;
}

}  // namespace quon::runtime::input
