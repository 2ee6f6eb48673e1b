// Last-build lookup and ready-from-rest.
#include "quon/runtime/paint/tracks.h"

#include "quon/motion/scene/scene.h"

namespace quon::runtime::paint {

std::optional<size_t> LastBuild::find(std::span<const Node> nodes, NodeId id) {
  if (cursor < nodes.size() && nodes[cursor].id == id) return cursor++;
  if (index.empty()) {
    index.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
      index.insert_or_assign(nodes[i].id, i);
  }
  const auto it = index.find(id);
  if (it == index.end()) return std::nullopt;
  cursor = it->second + 1;
  return it->second;
}

namespace paint_tracks {

bool ready_from_rest(quon::motion::Scene& scene, NodeId node, quon::motion::PropId prop,
                     uint32_t lanes, float rest, float target) {
  const auto slot = scene.slot(node);
  if (slot && scene.prop_tracked(*slot, prop)) return true;
  if (rest == target) return false;
  if (!slot) return false;
  const uint8_t category = quon::motion::prop::category(prop).value_or(0);
  // Holding rest: set it as the track's value, or, where the scene already rests there and
  // so sets nothing, take a track of the resting value.
  if (lanes == 2) {
    scene.set_prop<quon::motion::Pair>(node, prop, category, {rest, rest});
    scene.ensure_prop_track<quon::motion::Pair>(*slot, prop, category);
  } else {
    scene.set_prop<float>(node, prop, category, rest);
    scene.ensure_prop_track<float>(*slot, prop, category);
  }
  return scene.prop_tracked(*slot, prop);
}

}  // namespace paint_tracks

}  // namespace quon::runtime::paint
