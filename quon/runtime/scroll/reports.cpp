// The scroll states' reports to watchers and edge notices, with what was last reported.
#include "quon/runtime/scroll/reports.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::scroll {

namespace {

constexpr float kShownTolerance = 0.05f;  // points: a presented size this close is the layout's
constexpr float kJumpTolerance = 0.01f;

}  // namespace

std::vector<WatchNotice> take_watch_notices(Core& rt) {
  std::vector<WatchNotice> notices;
  for (const Node& n : rt.nodes) {
    if (!n.handlers || !n.handlers->scroll_watch) continue;
    const auto it = scroll::own(rt).scrolls.find(n.id);
    if (it == rt.scroll_stage.scrolls.end()) continue;
    ScrollState& s = it->second;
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
  return notices;
}

EdgeChange take_edge_changes(Core& rt, const Node& n) {
  EdgeChange change;
  const auto it = scroll::own(rt).scrolls.find(n.id);
  if (it == rt.scroll_stage.scrolls.end()) return change;
  ScrollState& s = it->second;
  if (n.handlers->on_scroll_end) {
    const bool at_end = s.offset_y >= s.max_y - 1;
    if (s.end_reached != at_end) change.at_end = s.end_reached = at_end;
  }
  if (n.handlers->on_scroll_away) {
    const double end = s.alt_end ? std::min(s.max_y, *s.alt_end) : s.max_y;
    const double remaining = end - s.offset_y;
    const bool far = remaining > double(std::max(n.rect.h, n.handlers->scroll_away_threshold));
    if (s.near_end_far != far) change.far = s.near_end_far = far;
  }
  return change;
}

}  // namespace quon::runtime::scroll
