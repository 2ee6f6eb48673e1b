// Selection drags: where a drag through a scope's lines reaches and the selection's focus that
// follows it.
#pragma once

#include <cstdint>
#include <optional>

#include "quon/runtime/selection/selection.h"

namespace quon::runtime::selection {

// A byte offset in a text element.
struct TextPosition {
  uint32_t node = 0;
  uint64_t offset = 0;
};

// Where a selection dragged inside the scope element reaches at the window point: the scope's
// visible texts grouped into lines by their tops (boxes that only touch make two lines), the
// nearest text of the line under the point, or, between lines, the end of the line above when
// the line below comes after the anchor and the start of the line below otherwise.
std::optional<TextPosition> group_point(const Core& rt, uint32_t scope, const ResolvedEnd& anchor,
                                        float x, float y);

// While a selection is dragged: moves its focus to where the window point reaches.
void drag_to(Core& rt, float x, float y);

}  // namespace quon::runtime::selection
