// The growth tracks of growing stacks' rows and the kept entries that hold content in place
// while rows grow.
#include "quon/runtime/settle/growth.h"

#include <algorithm>

namespace quon::runtime::settle {

void let_rows_follow(Core& rt, std::span<const std::pair<NodeId, float>> rows, float fraction) {
  NodeMap<quon::motion::GrowTrack>& growth = settle::own(rt).growth;
  for (const auto& [id, drop] : rows) {
    if (const auto t = growth.find(id); t != growth.end()) {
      t->second.follow_present = true;
      t->second.follow_factor = fraction;
    }
  }
}

void ride_up(Core& rt, NodeId row, float rise) {
  quon::motion::GrowTrack& t = settle::own(rt).growth.at(row);
  t.ride_up(rise + std::max(t.target - t.current - t.lift(), 0.0f));
}

void drop_keeps_naming(Core& rt, std::string_view viewport, std::span<const Node> nodes) {
  std::erase_if(settle::own(rt).keeps, [&](const scroll::sticky::Keep& k) {
    if (k.viewport != viewport) return false;
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const Node& n) { return n.key_path == k.key; });
  });
}

void hold_drawn(Core& rt, scroll::sticky::Keep keep) {
  std::vector<scroll::sticky::Keep>& keeps = settle::own(rt).keeps;
  std::erase_if(keeps, [&](const scroll::sticky::Keep& k) { return k.viewport == keep.viewport; });
  keeps.push_back(std::move(keep));
}

}  // namespace quon::runtime::settle
