// The dispatch arms that change text inputs: input-method events, pastes and the requests of
// assistive technology, which edit the focused input through one routine.
#pragma once

#include <functional>
#include <optional>

#include "quon/edit/text_edit.h"
#include "quon/element/tx.h"
#include "quon/runtime/input/action.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

// Edits the focused bound input with the operation and turns its outcome into effects: change
// notice, copy, leaving and submitting. False when no bound input has focus.
bool edit_focused_input(Core& rt, Tx& fx,
                        const std::function<edit::EditOutcome(edit::TextEdit&)>& operation);

bool text_input(Core& rt, const ImeEvent& event, Tx& fx);
bool paste_content(Core& rt, const act::PasteContent& paste, Tx& fx);
bool a11y_request(Core& rt, const act::A11y& request, Tx& fx);

// The arms above for the action, none for the other kinds.
std::optional<bool> dispatch_text(Core& rt, const Action& action, Tx& fx);

}  // namespace quon::runtime::input
