// Where a key goes: the on_key handlers a press bubbles through, running them, the focused
// element's physical-key handler, and whether a node is a live vertical scroll target.
#pragma once

#include <cstdint>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/key_event.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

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

// Routes a key press: the on_key handlers from the focused element (the root without focus) up
// to the root. Focus traversal and the built-in keys come with key routing.
bool route_key(Core& rt, const element::KeyEvent& event, bool repeat, Tx& fx);
// Routes a key release to the key-release handlers from the focused element up; logs
// "key-up {}".
bool route_key_up(Core& rt, const element::KeyEvent& event, Tx& fx);

// The node scrolls vertically now: a scroll viewport, not leaving, enabled, inside the modal
// scope, with scroll state whose largest vertical offset exceeds 0.5 points.
bool can_scroll_y(const Core& rt, uint32_t node);

}  // namespace quon::runtime::input
