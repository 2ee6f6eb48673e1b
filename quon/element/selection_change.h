// What an element's selection-change handler is told: the selection as it concerns the
// element (none once the element holds no part of it), whether the element held part of it
// before, and whether the press that makes it is still held.
#pragma once

#include <memory>

namespace quon::runtime::selection {
struct TextSelection;  // the selection code's shared snapshot
}  // namespace quon::runtime::selection

namespace quon::element {

struct SelectionChange {
  std::shared_ptr<const runtime::selection::TextSelection> selection;
  bool had_selection = false;
  bool dragging = false;
};

}  // namespace quon::element
