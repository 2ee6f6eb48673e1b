// What a frame's painting hands the settle step: the kept list, the loop wake and the asks for
// another frame, and the frame's end.
#include <optional>
#include <utility>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::paint {

void keep_list(Core& rt) {
  PaintState& ps = paint::own(rt);
  ++ps.paints_kept;
  ps.glides.keep_frame();
}

FrameAsks take_asks(Core& rt) {
  PaintState& ps = paint::own(rt);
  FrameAsks asks;
  asks.loop_wake = std::exchange(ps.loop_wake, std::nullopt);
  asks.again = std::exchange(ps.another_frame, false) || ps.glides.unsettled;
  return asks;
}

void end_frame(Core& rt, bool again) {
  PaintState& ps = paint::own(rt);
  ps.settled = !again;
  ps.loops_running = ps.scale_settling = false;
}

}  // namespace quon::runtime::paint
