// Loops kept in phase over stalls.
#include "quon/runtime/settle/loop_phase.h"

#include "quon/runtime/motion/loop_clock.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::settle {

void rebase_loops(Core& rt) {
  SettleState& s = settle::own(rt);
  motion::loop_clock::rebase(s.loop_clock, rt.now, rt.motion_time, rt.time_scale, s.loops,
                             rt.scene.store());
}

}  // namespace quon::runtime::settle
