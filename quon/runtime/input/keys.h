// Where a key goes: the on_key handlers a press bubbles through, running them, the focused
// element's physical-key handler, and whether a node is a live vertical scroll target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/key_event.h"

namespace quon::runtime {
class Core;
struct KeptNodes;
}  // namespace quon::runtime

namespace quon::runtime::input {

struct InputState;

// The on_key handlers from the node up to the root, innermost first; a disabled node, one
// outside the modal scope or one in a leaving subtree ends the walk before it is collected.
std::vector<Rc<element::KeyHandler>> key_handler_chain(const Core& rt, uint32_t node);

// Calls the handlers in order with the same sink until one takes the event; the sink's mark is
// cleared after each handler that declined.
bool run_key_handlers(const std::vector<Rc<element::KeyHandler>>& chain, States states,
                      const element::KeyEvent& event, Tx& fx);

// Offers the input to the focused element's physical-key handler in a fresh sink carrying the
// input's repeat flag, merged into `fx` whether or not the handler took it; `mark` takes the
// handler's mark when it took the input and `mark` was not 0.
bool focused_key_handler(Core& rt, const element::PhysicalInput& input, Tx& fx, uint8_t& mark);

// Whether the key is the space bar, Enter or Escape, whose auto-repeats the dispatcher drops
// once focus moved away from where the key went down.
bool is_activation_key(const element::KeyEvent& key);

// The focused element's key as handlers see it: the focused link's target, else the focused
// node's own key, else the last segment of the focus key; none without focus.
std::optional<std::string> focus_path(const Core& rt);

// Routes a key press through its stages, from the focused element's key handlers to the
// built-in commands; true when one took it.
bool route_key(Core& rt, const element::KeyEvent& event, bool repeat, Tx& fx);
// Routes one Modifier key event: the key hook, the focused input's own key handler, then a
// release as a key release.
bool route_builtin_key(Core& rt, const element::KeyEvent& event, Tx& fx);
// Routes a key release to the key-release handlers of the element that saw the press and of
// the focused element, each with its ancestors; releases of a composition are swallowed.
bool route_key_up(Core& rt, const element::KeyEvent& event, Tx& fx);
// Notes whether some element of the table has a key-release handler: without one a release
// needs no turn. `kept` holds the nodes that have one, for the table it was made for.
void find_key_up_listeners(Core& rt, KeptNodes& kept);

// The Modifier key events for a change of the held modifiers, one per modifier that went down
// or up (its left key), while the runtime tracks modifiers; remembers the new set.
std::vector<element::KeyEvent> apply_modifier_keys(Core& rt, const element::Modifiers& held);

// The node scrolls vertically now: a scroll viewport, not leaving, enabled, inside the modal
// scope, with scroll state whose largest vertical offset exceeds 0.5 points.
bool can_scroll_y(const Core& rt, uint32_t node);

}  // namespace quon::runtime::input
