// What one turn carries from its first steps to its last: the frame's effect records, the
// change and cause bits collected so far and the links to open at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "quon/element/tx.h"
#include "quon/runtime/frame/flags.h"
#include "quon/runtime/frame/turn_fx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::frame {

struct TurnLocal {
  Tx fx;
  TurnFx more;
  bool changed = false;
  bool quiet = false;
  Cause causes = Cause::None;
  bool hover_ran = false;
  bool live_woke = false;
  std::vector<el::tx::UrlRequest> links;
};

// Commits with the cause bits c and records them; the request passes' extra commits pass an
// empty record and no causes of the frame.
void commit_for(Core& rt, Cause c, const Tx& fx, const TurnFx& more);

// Queues the drag end held back for the pointer's flush, as a drag that left (input_helpers.cpp).
void queue_held_drag_end(Core& rt);

// The scroll and reveal request passes that follow the commit decision (requests.cpp).
void request_passes(Core& rt, TurnLocal& t);

}  // namespace quon::runtime::frame
