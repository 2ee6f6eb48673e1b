// Live rectangles: each node with a rectangle cell publishes where it was drawn this frame.
#include <cmath>

#include "quon/element/handlers.h"
#include "quon/element/live.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::settle {

bool publish_live_rects(Core& rt) {
  if (!rt.settle_state.rect_watchers) return false;
  bool notified = false;
  for (size_t i = 0; i < rt.nodes.size() && i < rt.paint_state.presented_rects.size(); ++i) {
    const Node& n = rt.nodes[i];
    if (!n.handlers || !n.handlers->live_rect) continue;
    if (rt.in_exiting_subtree(uint32_t(i))) continue;
    // A rectangle with a component that is not a number is not published.
    const auto lanes = live::LiveValue<live::Lanes>::encode(rt.paint_state.presented_rects[i]);
    if (!lanes) continue;
    live::Source& cell = *n.handlers->live_rect;
    const live::Lanes old = cell.value.exchange(*lanes);
    const bool asked = (cell.seq.load(std::memory_order_acquire) & 3) != 0;
    if (!live::same_bits(old, *lanes) || asked) {
      cell.bump_seq(0);
      cell.notify();
      notified = true;
    }
  }
  return notified && rt.host_state.visible &&
         (rt.turn_state.live_pending || (rt.wake && rt.wake->pending()));
}

}  // namespace quon::runtime::settle
