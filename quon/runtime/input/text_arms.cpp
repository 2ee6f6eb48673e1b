// Input-method events, pastes and accessibility requests: the dispatch arms that change text
// inputs, around the one routine that edits the focused input.
#include "quon/runtime/input/text_arms.h"

#include <string>
#include <utility>

#include "quon/edit/ime.h"
#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/input/event_log.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_input.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::input {

namespace {

// Accessibility scroll steps: 40 points, or nine tenths of the viewport when paging.
constexpr float kA11yStep = 40, kA11yPage = 0.9f;

edit::Ime to_edit(const ImeEvent& e) {
  using Kind = ImeEvent::Kind;
  edit::Ime out;
  switch (e.kind) {
    case Kind::Enabled:
      out.value = edit::Ime::Enabled{};
      break;
    case Kind::Preedit:
      out.value = edit::Ime::Preedit{e.text, e.cursor};
      break;
    case Kind::Commit:
      out.value = edit::Ime::Commit{e.text};
      break;
    case Kind::Disabled:
      out.value = edit::Ime::Disabled{};
      break;
  }
  return out;
}

std::string_view text_of(const ImeEvent& e) {
  return {e.text.data(), e.text.size()};
}

std::optional<uint32_t> live(const Core& rt, std::string_view key) {
  return input::focus::node_by_key(rt, key);
}

}  // namespace

bool edit_focused_input(Core& rt, Tx& fx,
                        const std::function<edit::EditOutcome(edit::TextEdit&)>& operation) {
  std::optional<BoundInput> bound = bound_input(rt);
  if (!bound) return false;
  input::own(rt).input_click.clear_last();
  // The handlers may replace the node table; they are kept here for the call.
  const element::InputHandlers handlers = bound->spec->handlers;
  edit::TextEdit* e = bound->edit;
  bring_in_line(*bound->spec, *e);
  std::optional<std::string> before;
  if (handlers.change) before = e->text;
  edit::EditOutcome outcome = operation(*e);
  fx.instant = !handlers.animate_edits;
  input::own(rt).keys.input_edited = true;
  finish_edit(rt, handlers, before, std::move(outcome), fx, [&](const std::string& key) {
    event_log::push(rt.log, "submit " + key);
    fx.instant = false;
  });
  if (before) edit::zero_string(*before);
  return true;
}

bool text_input(Core& rt, const ImeEvent& event, Tx& fx) {
  using Kind = ImeEvent::Kind;
  InputState& in = input::own(rt);
  const bool composing_before = wants_text_input(rt);
  const bool hook = bool(in.keys.ime_hook);
  const bool hook_path = (hook && in.window_composition.value_or(false)) ||
                         event.kind == Kind::Enabled || event.kind == Kind::Disabled ||
                         !bound_input(rt);
  bool handled = false;
  if (hook_path) {
    if (!hook) return false;
    if (event.kind == Kind::Preedit) in.window_composition = !event.text.empty();
    if (event.kind == Kind::Commit) in.window_composition = false;
    const auto call = in.keys.ime_hook;
    handled = call(rt.handler_states(), event, fx);
  } else {
    const edit::Ime ime = to_edit(event);
    handled = edit_focused_input(rt, fx, [&](edit::TextEdit& e) { return e.ime(ime); });
  }
  if (handled && (composing_before || !text_of(event).empty())) in.keys.text_by_ime = true;
  return handled;
}

bool paste_content(Core& rt, const act::PasteContent& paste, Tx& fx) {
  const std::optional<BoundInput> field = bound_input(rt);
  if (paste.key) {
    // The paste was meant for a field that no longer has focus, or for no field while one has.
    const std::optional<uint32_t> named = live(rt, *paste.key);
    const bool names_field = named && rt.nodes[*named].input;
    if (field ? *paste.key != *rt.input_state.focus : names_field) return false;
  }
  const element::ClipboardContent& content = paste.content;
  if (field) {
    const auto hook = field->spec->handlers.paste;
    edit_focused_input(rt, fx, [&](edit::TextEdit& e) -> edit::EditOutcome {
      if (hook && hook(rt.handler_states(), content, fx)) return {};
      if (content.html && e.rich && !e.secure)
        return e.insert_html(content.html_view(), content.view(), content.own);
      if (!content.text.empty() || content.text_only()) return e.paste(content.view());
      return {};
    });
    event_log::push(rt.log, "paste field");
    return true;
  }
  // The element's own paste handler: the named one, else the focused one, else the root.
  std::optional<uint32_t> target = paste.key ? live(rt, *paste.key) : std::nullopt;
  if (!target && rt.input_state.focus) target = live(rt, *rt.input_state.focus);
  if (!target && !paste.key && !rt.input_state.focus && !rt.nodes.empty()) target = 0;
  if (!target || !rt.nodes[*target].handlers) return false;
  const el::handler_set::Paste handler = rt.nodes[*target].handlers->on_paste;
  if (!handler || !handler(rt.handler_states(), content, fx)) return false;
  event_log::push(rt.log, "paste window");
  return true;
}

bool a11y_request(Core& rt, const act::A11y& a, Tx& fx) {
  using Kind = A11yRequest::Kind;
  const A11yRequest& r = a.request;
  auto focus_for_edit = [&] {
    if (rt.input_state.focus != a.key) input::focus::set_focus(rt, a.key, true);
    event_log::push(rt.log, "a11y edit " + a.key);
  };
  switch (r.kind) {
    case Kind::Focus:
      event_log::push(rt.log, "a11y focus " + a.key);
      input::focus::set_focus(rt, a.key, true);
      if (r.flag) input::own(rt).focused_link = size_t(r.link);
      return true;
    case Kind::Step: {
      const std::optional<uint32_t> n = live(rt, a.key);
      if (!n || !rt.nodes[*n].focus_spec || !rt.nodes[*n].focus_spec->on_step) return false;
      // The handler may replace the node table; it keeps its own reference.
      const Rc<element::StepHandler> step = rt.nodes[*n].focus_spec->on_step;
      event_log::push(rt.log, "a11y step " + std::to_string(r.amount) + " " + a.key);
      step->call(rt.handler_states(), r.amount, fx);
      return true;
    }
    case Kind::SetValue:
    case Kind::ReplaceText:
      focus_for_edit();
      return edit_focused_input(rt, fx, [&](edit::TextEdit& e) {
        if (r.kind == Kind::SetValue) e.set_selection(0, e.text.size());
        return e.paste(r.text);
      });
    case Kind::SetSelection:
      focus_for_edit();
      return edit_focused_input(rt, fx, [&](edit::TextEdit& e) {
        e.set_selection(e.model_index(r.start), e.model_index(r.end));
        return edit::EditOutcome{};
      });
    case Kind::ScrollIntoView:
      fx.reveals.push_back({a.key, std::nullopt, false, false});
      return true;
    case Kind::ScrollBy: {
      const std::optional<uint32_t> n = live(rt, a.key);
      if (!n) return false;
      const auto& scrolls = rt.scroll_stage.scrolls;
      const auto s = scrolls.find(rt.nodes[*n].id);
      if (s == scrolls.end()) return false;
      const bool page = r.flag != 0;
      if (page && r.dx == 0) {
        frame::queue_page_scroll(rt, a.key, r.dy);
        return true;
      }
      const float step_x = page ? kA11yPage * rt.nodes[*n].rect.w : kA11yStep;
      const float step_y = page ? kA11yPage * rt.nodes[*n].rect.h : kA11yStep;
      frame::queue_scroll_to(
          rt, {a.key, float(s->second.offset_x) + step_x * float(r.dx),
               float(s->second.offset_y) + step_y * float(r.dy), std::nullopt, false});
      return true;
    }
    case Kind::ScrollTo:
      frame::queue_scroll_to(rt, {a.key, r.x, r.y, std::nullopt, false});
      return true;
  }
  return false;
}

std::optional<bool> dispatch_text(Core& rt, const Action& action, Tx& fx) {
  if (const auto* t = std::get_if<act::TextInput>(&action)) return text_input(rt, t->event, fx);
  if (const auto* p = std::get_if<act::PasteContent>(&action)) return paste_content(rt, *p, fx);
  if (const auto* a = std::get_if<act::A11y>(&action)) return a11y_request(rt, *a, fx);
  return std::nullopt;
}

}  // namespace quon::runtime::input
