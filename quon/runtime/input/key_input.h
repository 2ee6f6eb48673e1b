// Key input into the focused text field: the bound editor brought in line with the field's
// settings, the key applied, and the editor's answer turned into change notices, copies,
// leaving and submitting; the field's laid-out text for line moves; copied text on the sink.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quon/edit/text_edit.h"
#include "quon/element/input_spec.h"
#include "quon/element/key_event.h"
#include "quon/element/tx.h"
#include "quon/text/text_layout.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

// The focused input bound to the application, and the edit its binding answers now (the
// input's own edit without a binding function); none without a mounted bound input.
struct BoundInput {
  uint32_t node = 0;
  element::InputSpec* spec = nullptr;
  edit::TextEdit* edit = nullptr;
};
std::optional<BoundInput> bound_input(Core& rt);

// Makes the edit follow the input: its line mode, the secure switch (on only) and the reveal
// setting when the input has one.
void bring_in_line(const element::InputSpec& spec, edit::TextEdit& edit);

// What follows an edit of the bound input: the change handler when the text differs from
// `before` (none: always), the copied text on the sink, leaving the field and submitting;
// `log_submit` writes the submit line and prepares the sink just before the submit handler.
void finish_edit(Core& rt, const element::InputHandlers& handlers,
                 const std::optional<std::string>& before, edit::EditOutcome outcome, Tx& fx,
                 const std::function<void(const std::string& focus_key)>& log_submit);

// Gives the key to the focused bound input; false without one. A copy fills `rich_slot` with
// the selection's HTML when the edit is rich and not secure.
bool key_to_input(Core& rt, const element::KeyEvent& key, bool copy,
                  std::optional<std::string>* rich_slot, const text::TextLayout* layout, Tx& fx);

// The focused input's shown text laid out in its content width; none when nothing focused is
// a mounted text input.
text::SharedLayout focused_input_layout(Core& rt);

// Makes the text the sink's pending clipboard write, plain and unnumbered.
void record_key_edit(Tx& fx, element::ZeroingText text);

}  // namespace quon::runtime::input
