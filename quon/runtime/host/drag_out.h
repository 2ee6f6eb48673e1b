// The drag-out a pointer drag asked for: started by a move past the pressed element's drag-out
// distance, held until the host takes it after the pointer batch, and started there as a
// native drag. Its outcome comes back through the runtime's list of finished drag-outs.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "quon/element/drag_item.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::host::drag_out {

struct Request {
  std::string key;  // the pressed element's keyed path
  element::DragItem item;
  // Window points: the part of the box the clip leaves visible, the element's box, the press.
  std::array<float, 2> visible_origin{}, visible_size{};
  std::array<float, 2> box_origin{}, box_size{};
  std::array<float, 2> press{};
};

// The drag-out step of a pointer move to (x, y): once per press, past the distance, the pressed
// element's provider is asked for an item; with one, an older pending request ends with
// outcome 3, the element's drag starts and the request waits for the host. True when a
// drag-out started (the pointer now belongs to the native drag).
bool pointer_step(Core& rt, float x, float y);

// Takes the pending request; none when there is none or it was ended meanwhile.
std::optional<Request> take(Core& rt);

}  // namespace quon::runtime::host::drag_out
