// Files dragged over the window: which element would take the drop and whether it accepts the
// dragged paths, the hover notifications as the drag enters and leaves elements and moves over
// one, and the drop itself. Positions are window points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quon/element/tx.h"
#include "quon/runtime/input/action.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

using DropPoint = std::optional<std::array<float, 2>>;

struct DropTarget {
  std::vector<std::string> accepted;
  std::vector<std::string> rejected;
  uint32_t node = 0;
};

// The element the drop would go to: from the element under the point (the hit need not take
// the pointer; a drop zone painted above it wins) up to the root, then the modal element or
// the root; the first that accepts a path or handles rejections.
std::optional<DropTarget> find_drop_target(const Core& rt, std::span<const std::string> paths,
                                           DropPoint point);

// The target's key path and whether it accepts at least one path.
struct DropAim {
  std::string key;
  bool accepts = false;
  friend bool operator==(const DropAim&, const DropAim&) = default;
};
std::optional<DropAim> drop_target(const Core& rt, std::span<const std::string> paths,
                                   DropPoint point);

// Moves the drop hover to `aim`: "left" for the old element before "entered" for the new one.
// True when a handler ran.
bool set_drop_hover(Core& rt, std::optional<DropAim> aim, DropPoint point, Tx& fx);
// The hover step: the target at the point gets the hover, and its move handler the position.
bool drag_over(Core& rt, std::span<const std::string> paths, DropPoint point, Tx& fx);

// The FileDrag arm of action dispatch.
bool run_file_drag(Core& rt, const act::FileDrag& drag, Tx& fx);

}  // namespace quon::runtime::input
