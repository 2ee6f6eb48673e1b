// Where the runtime calls into its playground: the stage key test, the focus zone, the routing
// of keys that stage scripts press, the side column's focus order, the requests drained from a
// handler's effects, the presses a turn takes, and the commit's work around applying requests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/key_event.h"
#include "quon/element/tx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::playground {

// "playground-stage-" then an unsigned 32-bit decimal number: an optional '+', digits only.
bool is_stage(std::string_view key);

// Copies the focused key path to the playground and, when it changed and the focus does not
// follow the pointer, recomputes the focus zone: side column before stage before elsewhere.
void sync_playground_focus(Core& rt);

// Routes a key pressed by a stage script: a focused element off every stage loses the focus for
// the routing and gets it back unless the routing focused something else.
bool route_playground_key(Core& rt, const element::KeyEvent& key, element::el::tx::Tx& fx);

// Whether the element can take focus now and lies in the side column.
bool in_playground_side(const Core& rt, uint32_t node);
// The key paths of the side column's focusable elements, in node order.
std::vector<std::string> playground_side_keys(const Core& rt);

// Moves a drained effect record's playground requests to the playground (dropped without one).
void drain_requests(Core& rt, element::el::tx::Tx& fx);

// Takes the presses the turn's stage steps queued: each is logged "press {}" and queued as a key
// action carrying the stage mark.
void queue_presses(Core& rt);

// The request kinds queued before an apply, as the commit driver reads them.
struct Queued {
  bool moves = false;    // Open, OpenAt, Close, Toggle or Show
  bool replays = false;  // Replay or Variant
};
// Before applying: syncs the focus zone and clears the focus as the queued kinds ask.
Queued before_apply(Core& rt);
// After applying: a show or replay drops the motion scene's nodes and the pointer's remembered
// keys; a stage that plays asks for a frame now.
void after_apply(Core& rt, const Queued& queued, bool applied);

}  // namespace quon::runtime::playground
