// What the keyboard asks of the text selection: activating the focused link of the focused
// text element, and the selection's copy, select-all and validity for the built-in commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quon/element/tx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

// With a focused link inside the node's text, activates it and answers true, whether or not a
// link handler ran, so that the element's own press handler stays out; false without one.
bool activate_focused_link(Core& rt, uint32_t node, Tx& fx);

// Whether the stored ends still resolve to the text they were set on; false without a
// selection.
bool selection_resolves(const Core& rt);

// The selected text across elements and held rows, in document order; none when nothing is
// selected or the selection copies nothing.
std::optional<std::string> selected_text(const Core& rt);

// Refreshes the records derived from the selection after it or the focus changed.
void sync_selection_focus(Core& rt);

// Selects every selectable text of the region the selection last lay in, else of the window;
// logs "select all {}" with the region's key path. False when nothing was selectable.
bool select_all(Core& rt);

}  // namespace quon::runtime::selection
