// What an element accepts as a file drop: its handlers, the filter over one path, and the split
// of dragged paths by them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/callable.h"
#include "quon/element/events.h"
#include "quon/element/states.h"
#include "quon/element/tx.h"
#include "quon/element/vocabulary.h"

namespace quon::element::el::drop {

using Paths = std::span<const std::string>;

struct DropSpec {
  // Receives the accepted paths; without it the element accepts nothing.
  Fn<void(States, Paths, Tx&)> on_drop;
  // True for a path the element takes; without it every path is taken.
  Fn<bool(std::string_view)> filter;
  // An accepting drag (at least one path accepted) starts (true) or stops hovering.
  Fn<void(States, bool, Tx&)> on_drop_hover;
  // Receives the rejected paths of a drop.
  Fn<void(States, Paths, Tx&)> on_reject;
  // A drag the element would reject entirely starts or stops hovering.
  Fn<void(States, bool, Tx&)> on_reject_hover;
  // An accepting drag moves over the element: its position, local and in the window.
  Fn<void(States, const PointerEvent&, Tx&)> on_drop_move;

  struct Split {
    std::vector<std::string> accepted;
    std::vector<std::string> rejected;
  };
  // Both lists keep the order of the paths.
  Split split(Paths paths) const;
};

}  // namespace quon::element::el::drop
