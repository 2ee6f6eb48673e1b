// Track labels for traces and the tooling's list of animating tracks.
#include "quon/motion/trace/track_label.h"

#include <fmt/format.h>

namespace quon::motion::trace {

std::vector<TrackLabel> track_label(const AnimationStore& store, std::span<const TrackId> tracks,
                                    const KeyPathLookup& key_path) {
  std::vector<TrackLabel> out;
  out.reserve(tracks.size());
  for (const TrackId id : tracks) {
    if (!store.alive(id.index) || store.track_id(id.index).generation != id.generation) continue;
    const NodeId node = store.track_node(id.index);
    std::optional<std::string> path = key_path ? key_path(node) : std::nullopt;
    out.push_back({path ? std::move(*path) : fmt::format("node:{}", node),
                   prop::name(store.track_prop(id.index)), store.is_live(id.index)});
  }
  return out;
}

}  // namespace quon::motion::trace
