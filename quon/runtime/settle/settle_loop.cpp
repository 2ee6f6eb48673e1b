// The settle loop: kept elements and pending reveals move their viewports against the fresh
// paint, and each pass that moved one paints again, three extra paints at most; afterwards
// what no longer moves lets go.
#include <algorithm>

#include "quon/runtime/core.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/scroll/keeps.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::settle {

namespace {

constexpr uint32_t kExtraPaints = 3;

const scroll::ScrollState* viewport_state(const Core& rt, const std::string& key) {
  const auto id = rt.path_ids.path_ids.find(key);
  return id == rt.path_ids.path_ids.end() ? nullptr : scroll::scroll_state(rt, id->second);
}

// A keep held by a riding row's pinned sticky header goes once the row has nearly landed in a
// viewport latched to its bottom.
void drop_landed_riders(Core& rt) {
  const auto& riding = rt.scroll_stage.riding;
  if (riding.empty() || rt.settle_state.keeps.empty()) return;
  std::erase_if(settle::own(rt).keeps, [&](const scroll::sticky::Keep& k) {
    if (!k.sticky_path) return false;
    const scroll::ScrollState* st = viewport_state(rt, k.viewport);
    if (!st || !st->pinned) return false;
    for (const auto& [row, path] : riding) {
      if (path != *k.sticky_path) continue;
      const auto t = rt.scroll_stage.growth.find(row);
      if (t == rt.scroll_stage.growth.end() || !t->second.follow_present) continue;
      const quon::motion::GrowTrack& g = t->second;
      if ((1 - g.follow_factor) * (g.current - g.target) < 0.5f) return true;
    }
    return false;
  });
}

}  // namespace

bool settle_loop(Core& rt) {
  SettleState& ss = settle::own(rt);
  ss.settle_loop_paints = 0;
  if (ss.keeps.empty() && ss.reveals.empty()) return false;
  bool more = false;
  for (;;) {
    drop_landed_riders(rt);
    bool moved = scroll::sticky::restore_keeps(rt);
    moved = scroll::sticky::reapply_reveals(rt) || moved;
    std::erase_if(ss.keeps, [&](const scroll::sticky::Keep& k) {
      return !scroll::sticky::keep_holds(rt, k);
    });
    if (!moved || ss.settle_loop_paints == kExtraPaints) break;
    more = paint::build(rt) || more;
    ++ss.settle_loop_paints;
  }
  // What still moves is served again next frame; the rest is done.
  if (!ss.keeps.empty() || !ss.reveals.empty()) {
    std::erase_if(ss.keeps, [&](const scroll::sticky::Keep& k) {
      return !motion::subtree_moving(rt, k.viewport);
    });
    std::erase_if(ss.reveals, [&](const scroll::sticky::Reveal& r) {
      return !scroll::sticky::keep_moving(rt, r);
    });
  }
  return more;
}

}  // namespace quon::runtime::settle
