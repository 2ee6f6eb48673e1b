// Labels of sampled tracks for tooling: the node's key path (or "node:{id}") and the
// property's name.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quon/motion/store/animation_store.h"

namespace quon::motion::trace {

struct TrackLabel {
  std::string label;
  std::string_view prop;
  bool running = false;
  friend bool operator==(const TrackLabel&, const TrackLabel&) = default;
};

// The runtime's node table: the key path of a node it knows.
using KeyPathLookup = std::function<std::optional<std::string>(NodeId)>;

// One record per entry whose track is still alive with the same generation, in order.
std::vector<TrackLabel> track_label(const AnimationStore& store, std::span<const TrackId> tracks,
                                    const KeyPathLookup& key_path);

}  // namespace quon::motion::trace
