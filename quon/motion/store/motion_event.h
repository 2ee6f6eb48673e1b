// What the animation store reports to its owner after a tick.
#pragma once

#include <cstdint>

#include "quon/motion/ids.h"

namespace quon::motion {

struct MotionEvent {
  enum class Kind : uint8_t {
    Settled,    // a track finished and came to rest
    Completed,  // the request with `token` ended; `finished` false when replaced or cancelled
  };
  Kind kind = Kind::Settled;
  bool finished = false;
  PropId prop = 0;
  TrackId track{};  // Settled only
  uint64_t token = 0;
  NodeId node = 0;

  static MotionEvent settled(PropId prop, TrackId track, NodeId node) {
    return {Kind::Settled, false, prop, track, 0, node};
  }
  static MotionEvent completed(bool finished, PropId prop, uint64_t token, NodeId node) {
    return {Kind::Completed, finished, prop, TrackId{}, token, node};
  }
  friend bool operator==(const MotionEvent&, const MotionEvent&) = default;
};

}  // namespace quon::motion
