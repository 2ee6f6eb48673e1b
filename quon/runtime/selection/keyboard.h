// What the keyboard asks of the text selection: activating the focused link of the focused
// text element.
#pragma once

#include <cstdint>

#include "quon/element/tx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

// With a focused link inside the node's text, activates it and answers true, whether or not a
// link handler ran, so that the element's own press handler stays out; false without one.
bool activate_focused_link(Core& rt, uint32_t node, Tx& fx);

}  // namespace quon::runtime::selection
