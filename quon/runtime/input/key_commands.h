// The key commands that key routing hands on to: stepper keys and arrow-key moves inside focus
// groups, the built-in commands (select all, copy, the context-menu key, paging) and the
// playground's keyboard. Each answers whether it took the key.
#pragma once

#include <cstdint>
#include <optional>

#include "quon/element/key_event.h"
#include "quon/element/tx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

// What the stepper stage made of a key: taken, passed on to the group stage, or (Home and End
// of a stepper that cannot jump to its ends) passed straight on to the editing keys.
enum class StepAnswer : uint8_t { Pass, Taken, ToEditing };

// Stepper keys of the focused node: arrows step by one, PageUp and PageDown by ten, Home and
// End jump to its ends.
StepAnswer stepper_keys(Core& rt, uint32_t node, const element::KeyEvent& key, Tx& fx);
// Arrows, Home, End, PageUp, PageDown and type-ahead inside the node's focus group; the ring
// flag is the focus ring's state before this key.
bool group_keys(Core& rt, uint32_t node, const element::KeyEvent& key, bool ring_before, Tx& fx);
// Cmd+C, Cmd+A and the context-menu key on the focused node unless `repeat`, then paging.
bool builtin_commands(Core& rt, const element::KeyEvent& key, std::optional<uint32_t> node,
                      bool repeat, Tx& fx);
// Hands the focused key to the playground and sets its keyboard zone from where focus lies.
void sync_playground_focus(Core& rt);

}  // namespace quon::runtime::input
