// Scroll-position watchers: each is told its viewport's position when the position or the
// watcher changed, inside the watch context of this frame.
#include <vector>

#include "quon/element/scroll_pos.h"
#include "quon/runtime/core.h"
#include "quon/runtime/scroll/reports.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle.h"

namespace quon::runtime::settle {

bool scroll_watchers(Core& rt, bool instant) {
  if (rt.scroll_stage.scrolls.empty()) return false;
  const std::vector<scroll::WatchNotice> notices = scroll::take_watch_notices(rt);
  // Called after the scan: a watcher may change what the scan reads.
  for (const scroll::WatchNotice& notice : notices) {
    watch::Scope scope({notice.jump, instant, rt.motion_time});
    notice.watcher(notice.pos);
  }
  return !notices.empty();
}

}  // namespace quon::runtime::settle
