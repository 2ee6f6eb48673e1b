// Scroll-position watchers: each is told its viewport's position when the position or the
// watcher changed, inside the watch context of this frame.
#include <cmath>
#include <utility>

#include "quon/element/scroll_pos.h"
#include "quon/runtime/core.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle.h"

namespace quon::runtime {

namespace {

constexpr float kShownTolerance = 0.05f;  // points: a presented size this close is the layout's
constexpr float kJumpTolerance = 0.01f;

struct Notice {
  el::handler_set::ScrollWatch watcher;
  ScrollPos pos;
  bool jump = false;
};

}  // namespace

bool settle::scroll_watchers(Core& rt, bool instant) {
  if (rt.scroll_stage.scrolls.empty()) return false;
  std::vector<Notice> notices;
  for (const Node& n : rt.nodes) {
    if (!n.handlers || !n.handlers->scroll_watch) continue;
    const auto it = scroll::own(rt).scrolls.find(n.id);
    if (it == rt.scroll_stage.scrolls.end()) continue;
    scroll::ScrollState& s = it->second;
    const float w = n.rect.w, h = n.rect.h;
    float shown_w = w, shown_h = h;
    if (const auto pr = rt.scene.presented(n.id)) {
      if (std::fabs(pr->rect.w - w) > kShownTolerance) shown_w = pr->rect.w;
      if (std::fabs(pr->rect.h - h) > kShownTolerance) shown_h = pr->rect.h;
    }
    const ScrollPos pos{float(s.offset_x),
                        float(s.offset_y) + s.slack.amount() + s.stretch,
                        float(s.max_x),
                        float(s.max_y),
                        w,
                        h,
                        shown_w,
                        shown_h};
    const bool mark = std::exchange(s.moved, false);
    const el::handler_set::ScrollWatch& watcher = n.handlers->scroll_watch;
    if (s.report && *s.report == pos && s.told_to.same(watcher)) continue;
    const bool jump = mark && s.report &&
                      (std::fabs(pos.x - s.report->x) > kJumpTolerance ||
                       std::fabs(pos.y - s.report->y) > kJumpTolerance);
    s.report = pos;
    s.told_to = watcher;
    notices.push_back({watcher, pos, jump});
  }
  // Called after the scan: a watcher may change what the scan reads.
  for (const Notice& notice : notices) {
    watch::Scope scope({notice.jump, instant, rt.motion_time});
    notice.watcher(notice.pos);
  }
  return !notices.empty();
}

}  // namespace quon::runtime
