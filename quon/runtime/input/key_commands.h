// The key commands that key routing hands on to: stepper keys and arrow-key moves inside focus
// groups, the built-in commands (select all, copy, the context-menu key, paging) and the
// playground's keyboard. Each answers whether it took the key; until they are given they take
// none.
#pragma once

#include <cstdint>

#include "quon/element/key_event.h"
#include "quon/element/tx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

// Stepper keys of the focused node.
bool stepper_keys(Core& rt, uint32_t node, const element::KeyEvent& key, bool repeat, Tx& fx);
// Arrows, Home, End, PageUp, PageDown and type-ahead inside the node's focus group.
bool group_keys(Core& rt, uint32_t node, const element::KeyEvent& key, bool repeat, Tx& fx);
// Cmd+A, Cmd+C and the context-menu key unless `repeat`, then paging and Home/End scrolling.
bool builtin_commands(Core& rt, const element::KeyEvent& key, bool repeat, Tx& fx);
// Hands the focused key to the playground and sets its keyboard zone from where focus lies.
void sync_playground_focus(Core& rt);

}  // namespace quon::runtime::input
