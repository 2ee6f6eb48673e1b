// The rarely used parts of a retained node, filled by the commit from the element.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/live.h"
#include "quon/motion/scene/scene.h"

namespace quon::runtime::commit {

// One live value bound to a node, in declaration order.
struct LiveBinding {
  enum Kind : uint8_t {
    kOpacity = 0,
    kOffset = 1,
    kScale = 2,
    kFill = 3,
    kFrame = 4,
    kBlur = 5,
    kTrim = 6,
  };
  live::Binding bound;
  motion::ElementSpring transition;
  motion::ElementSpring second;
  uint8_t kind = kOpacity;
};

struct NodeCold {
  std::optional<AnchorSpec> anchor;
  std::vector<LiveBinding> live;
};

}  // namespace quon::runtime::commit
