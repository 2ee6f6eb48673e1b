// What the keyboard asks of the text selection: activating the focused link of the focused
// text element.
#pragma once

#include "quon/element/tx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

// Activates the focused text element's focused link; false when no link has focus or its
// activation found no handler.
bool activate_focused_link(Core& rt, Tx& fx);

}  // namespace quon::runtime::selection
