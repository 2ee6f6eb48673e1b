// Paint tracks: finding a node of the last paint's table by id, and starting a paint property's
// track only when it must move.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>

#include "quon/motion/ids.h"
#include "quon/runtime/types.h"

namespace quon::motion {
class Scene;
}  // namespace quon::motion

namespace quon::runtime::paint {

// One run of lookups over a table: follows a cursor while the order holds and builds an index
// on the first miss.
struct LastBuild {
  std::unordered_map<NodeId, size_t, NodeIdHash> index;
  size_t cursor = 0;

  std::optional<size_t> find(std::span<const Node> nodes, NodeId id);
};

namespace paint_tracks {

// True when the property has a track afterwards: it had one, or rest and target differ and a
// track was started at the property's resting value. lanes is 1 or 2.
bool ready_from_rest(quon::motion::Scene& scene, NodeId node, quon::motion::PropId prop,
                     uint32_t lanes, float rest, float target);

}  // namespace paint_tracks

}  // namespace quon::runtime::paint
