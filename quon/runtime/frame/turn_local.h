// What one turn carries from its first phase to its last: the frame's effect records, the change
// and cause bits collected so far, what the quiet-turn checks read and the links to open at the
// end.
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
  // What the quiet-turn checks read, noted by the phases as the turn goes.
  bool idle_before = false;  // nothing waited for this turn: the host would not have asked for it
  uint64_t commits_before = 0;
  bool timer_due = false;
  bool skip_poll = false;   // the host's immediate wake was taken instead of polling
  bool calm_poll = false;   // the hooks changed and asked nothing, and nothing woke the turn
  bool no_actions = false;  // no action was queued for this turn
  bool committed = false;   // the commit decision committed
  bool reveals = false;     // row or caret reveals waited for the request passes
  bool follow = false;      // the caret was followed after the request passes
  bool resettle = false;    // the hover was asked to settle again
  bool live_changed = false;
  bool animating = false;  // the settle step wants another frame
};

// Commits with the cause bits c and records them; the request passes' extra commits pass an
// empty record and no causes of the frame.
void commit_for(Core& rt, Cause c, const Tx& fx, const TurnFx& more);

// The scroll and reveal request passes that follow the commit decision (requests.cpp).
void request_passes(Core& rt, TurnLocal& t);

}  // namespace quon::runtime::frame
