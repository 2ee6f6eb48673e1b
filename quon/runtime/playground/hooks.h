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

// Tells the playground whether the focused element is a controls slot (its own key, or the
// focus path's last segment when no element has the path, begins "playground-slot-"); a change
// asks for a rebuild.
void note_slot_focus(Core& rt);

// Whether the element can take focus now, being focusable or a text input bound to the
// application's state, and lies in the side column.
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
  bool was_open = false;
};
// Before applying: syncs the focus zone and clears the focus as the queued kinds ask.
Queued before_apply(Core& rt);
// After applying: a show or replay drops the pointer's remembered keys, and the motion scene's
// nodes when the window swapped between the application's view and the playground's (while the
// playground stays open its window keeps its motion: the old stage leaves as the new one
// enters); a stage that plays asks for a frame now.
void after_apply(Core& rt, const Queued& queued, bool applied);

}  // namespace quon::runtime::playground
