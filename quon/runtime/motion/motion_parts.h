// Motion-side records the runtime holds: the rewind tape, the flight launches of a commit and
// the text flights being drawn. The motion upkeep of the settle step fills them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "quon/motion/ids.h"

namespace quon::runtime::motion_parts {

// Shared with tooling under its mutex.
struct Tape {
  std::mutex lock;
  std::vector<uint64_t> frames;
};

struct Launches {
  std::vector<motion::NodeId> entries;
};

struct TextFlight {
  std::string key;
  double start = 0;
};

}  // namespace quon::runtime::motion_parts
