// What a text input does with the application: the binding that hands it the edit kept in the
// state, its submit, change and paste handlers, its own key handler, and the settings that shape
// how its edits reach the view.
#pragma once

#include <optional>

#include "quon/edit/text_edit.h"
#include "quon/element/callable.h"
#include "quon/element/clipboard.h"
#include "quon/element/key_event.h"
#include "quon/element/states.h"

namespace quon::element {

namespace el::tx {
struct Tx;
}  // namespace el::tx

struct InputHandlers {
  // The edit kept in the application's state; without one, the input's own edit.
  Fn<edit::TextEdit&(States)> binding;
  Fn<void(States, el::tx::Tx&)> submit;
  Fn<void(States, el::tx::Tx&)> change;
  // May take a paste before the edit sees it.
  Fn<bool(States, const ClipboardContent&, el::tx::Tx&)> paste;
  // Sees every key press first while the input has focus.
  Fn<bool(States, const KeyEvent&, el::tx::Tx&)> on_key;
  bool no_rebuild = false;     // edits need no view rebuild
  bool animate_edits = false;  // what an edit changes may animate
  std::optional<bool> reveal;  // a secure field shows its text
};

}  // namespace quon::element
