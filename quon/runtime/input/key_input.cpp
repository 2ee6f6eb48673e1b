// Key input into the focused text field.
#include "quon/runtime/input/key_input.h"

#include <utility>

#include "quon/element/text_spec.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

std::optional<BoundInput> bound_input(Core& rt) {
  const std::optional<std::string>& focus = rt.input_state.focus;
  if (!focus) return std::nullopt;
  const std::optional<uint32_t> node = input::focus::node_by_key(rt, *focus);
  if (!node || !rt.nodes[*node].input) return std::nullopt;
  element::InputSpec& spec = *rt.nodes[*node].input;
  if (!input::focus::editable(spec)) return std::nullopt;
  // The binding may run application code; it keeps its own reference.
  const auto binding = spec.handlers.binding;
  edit::TextEdit& e = binding ? binding(rt.handler_states()) : spec.edit;
  return BoundInput{*node, &spec, &e};
}

void bring_in_line(const element::InputSpec& spec, edit::TextEdit& e) {
  e.line_mode = spec.single_line ? edit::LineMode::SingleLine : edit::LineMode::MultiLine;
  if (spec.edit.secure && !e.secure) e.set_secure(true);
  if (spec.handlers.reveal) e.revealed = *spec.handlers.reveal;
}

bool key_to_input(Core& rt, const element::KeyEvent& key, bool copy,
                  std::optional<std::string>* rich_slot, const text::TextLayout* layout, Tx& fx) {
  std::optional<BoundInput> bound = bound_input(rt);
  if (!bound) return false;
  input::own(rt).input_click.clear_last();
  // The handlers may replace the node table; they are kept here for the call.
  const element::InputHandlers handlers = bound->spec->handlers;
  const bool no_rebuild = handlers.no_rebuild;
  edit::TextEdit* e = bound->edit;
  bring_in_line(*bound->spec, *e);
  std::optional<std::string> before;
  if (handlers.change) before = e->text;
  if (copy && rich_slot) {
    if (*rich_slot) edit::zero_string(**rich_slot);
    rich_slot->reset();
    if (e->rich && !e->secure) {
      std::string html = e->selected_html();
      if (!html.empty()) *rich_slot = std::move(html);
    }
  }
  edit::EditOutcome outcome = e->key(key, layout);
  if (fx.repeat) outcome.submit = outcome.blur = false;
  fx.rebuild = !no_rebuild;
  input::own(rt).keys.text_key = true;
  finish_edit(rt, handlers, before, std::move(outcome), fx, [&](const std::string& key) {
    host::log_interaction(rt, "submit " + key);
    fx.rebuild.reset();
  });
  if (before) edit::zero_string(*before);
  return true;
}

void finish_edit(Core& rt, const element::InputHandlers& handlers,
                 const std::optional<std::string>& before, edit::EditOutcome outcome, Tx& fx,
                 const std::function<void(const std::string& focus_key)>& log_submit) {
  if (handlers.change) {
    const std::optional<BoundInput> now = bound_input(rt);
    if (!before || !now || now->edit->text != *before) {
      handlers.change(rt.handler_states(), fx);
      // The handler may have moved the edit inside the state: ask the binding again.
      if (std::optional<BoundInput> again = bound_input(rt)) again->edit->edited = true;
    }
  }
  if (outcome.copy) record_key_edit(fx, std::move(*outcome.copy));
  const std::string focus_key = rt.input_state.focus.value_or("");
  if (outcome.blur) input::focus::set_focus(rt, std::nullopt, rt.input_state.focus_visible);
  if (!outcome.submit) return;
  if (handlers.submit) {
    log_submit(focus_key);
    handlers.submit(rt.handler_states(), fx);
  } else {
    input::focus::press_default(rt, fx);
  }
}

text::SharedLayout focused_input_layout(Core& rt) {
  const std::optional<std::string>& focus = rt.input_state.focus;
  if (!focus) return nullptr;
  const std::optional<uint32_t> node = input::focus::node_by_key(rt, *focus);
  if (!node) return nullptr;
  const Node& n = rt.nodes[*node];
  if (!n.text || !n.input) return nullptr;
  element::TextSpec spec = *n.text;
  spec.content = n.input->edit.display().first;
  const float width = (n.rect.w - n.content_inset[0] - n.content_inset[2]) * rt.scale;
  text::LayoutRequest request;
  request.text = spec.content;
  request.spans = spec.spans;
  request.scale = rt.scale;
  request.max_width = width > 0 ? width : 0;
  request.has_limit = true;
  request.font = &spec.font;
  request.wrap = spec.wrap;
  request.align = uint8_t(spec.align);
  request.layout_flag = spec.input_secure;
  request.cacheable = !spec.concealed;
  text::SharedLayout laid = rt.text->layout_cached(request);
  edit::zero_string(spec.content);
  return laid;
}

void record_key_edit(Tx& fx, element::ZeroingText text) {
  fx.copy_rich(element::ClipboardContent::from(std::move(text)));
}

}  // namespace quon::runtime::input
