// What the scroll states tell the settle step's watchers and notices: positions that changed
// since they were reported, and edges reached or left.
#pragma once

#include <optional>
#include <vector>

#include "quon/element/scroll_pos.h"
#include "quon/runtime/core.h"

namespace quon::runtime::scroll {

// A scroll watcher to call with its viewport's position; `jump` when the position jumped.
struct WatchNotice {
  el::handler_set::ScrollWatch watcher;
  ScrollPos pos;
  bool jump = false;
};

// The watchers whose viewport's position or watcher changed since the last report, in table
// order; their viewports take these positions as reported.
std::vector<WatchNotice> take_watch_notices(Core& rt);

// The end-reached and near-end answers of the node's viewport that changed since they were last
// given (each only when the node watches it); none without a scroll state.
struct EdgeChange {
  std::optional<bool> at_end, far;
};
EdgeChange take_edge_changes(Core& rt, const Node& n);

}  // namespace quon::runtime::scroll
