// The growth tracks of growing stacks' rows.
#include "quon/runtime/scroll/growth.h"

#include <algorithm>

namespace quon::runtime::scroll {

void let_rows_follow(Core& rt, std::span<const std::pair<NodeId, float>> rows, float fraction) {
  NodeMap<quon::motion::GrowTrack>& growth = scroll::own(rt).growth;
  for (const auto& [id, drop] : rows) {
    if (const auto t = growth.find(id); t != growth.end()) {
      t->second.follow_present = true;
      t->second.follow_factor = fraction;
    }
  }
}

void ride_up(Core& rt, NodeId row, float rise) {
  quon::motion::GrowTrack& t = scroll::own(rt).growth.at(row);
  t.ride_up(rise + std::max(t.target - t.current - t.lift(), 0.0f));
}

}  // namespace quon::runtime::scroll
