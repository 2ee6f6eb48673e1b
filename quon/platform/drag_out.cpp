// The drag-out source's answers and its stacked dragging items.
#include "quon/platform/drag_out.h"

#include <algorithm>
#include <bit>

namespace quon::platform::drag_out {

uint64_t source_operation_mask(os::appkit::DraggingContext context, uint64_t kept_mask) {
  return context == os::appkit::DraggingContext::WithinApplication ? 0 : kept_mask;
}

bool ignore_modifier_keys(uint64_t kept_mask) {
  return std::popcount(kept_mask) <= 1;
}

void append_dragging_items(const std::vector<std::shared_ptr<os::appkit::Object>>& writers,
                           const std::shared_ptr<os::appkit::Object>& image,
                           os::appkit::DragRect frame, size_t first_index,
                           std::vector<os::appkit::NSDraggingItem>& items) {
  for (size_t i = 0; i < writers.size(); ++i) {
    const double offset = 3.0 * double(std::min<size_t>(first_index + i, 4));
    os::appkit::NSDraggingItem item(writers[i]);
    item.set_dragging_frame({frame.x + offset, frame.y + offset, frame.width, frame.height}, image);
    items.push_back(std::move(item));
  }
}

}  // namespace quon::platform::drag_out
