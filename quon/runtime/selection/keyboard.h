// What the keyboard asks of the text selection: activating the focused link of the focused
// text element, the selection's copy, select-all and validity for the built-in commands, and
// what a focus move does to it.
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
// A selection whose text is gone is dropped, never copied: true when one was dropped.
bool drop_unresolved(Core& rt);

// The focus moved to the element with the key (none: nowhere): a move to another element than
// the anchor's drops the selection.
void focus_moved(Core& rt, const std::optional<std::string>& key);

// The text Command+C copies: the selected pieces across elements and rows of virtual lists in
// document order, or what the nearest copy handler above both ends gives; none when nothing is
// selected or the selection copies nothing.
std::optional<std::string> selected_text(const Core& rt);

// Brings the stored virtual ends and the lists' held rows in line with the selection, releasing
// every held row once the selection is gone.
void sync_selection_focus(Core& rt);

// Selects every selectable text of the selection's scope (the scope the last selection lay in
// when there is none, else the window's one scope), rows of virtual lists not mounted included;
// logs "select all {}" with the target's key path. False when there is nothing to select.
bool select_all(Core& rt);

}  // namespace quon::runtime::selection
